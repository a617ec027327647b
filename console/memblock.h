// Large aligned blocks of memory straight from the system, for allocators
// that carve many small records out of them.
#pragma once

#include <cstddef>

namespace con {

constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;  // size, and alignment, of a block

// Map a block of BLOCK_BYTES bytes aligned to BLOCK_BYTES; null when the
// system has no memory for it. Its bytes read as zero.
void* take_block();

// Give a block from take_block back to the system.
void give_block(void* block);

// Make the n bytes at p (p on a page boundary, within a block) present in
// one go, instead of page by page as they are first written. A hint only:
// nothing happens where the system cannot do it.
void prefault(void* p, std::size_t n);

}  // namespace con
