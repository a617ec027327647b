// Large aligned blocks of memory straight from the system, for allocators
// that carve many small records out of them.
#pragma once

#include <cstddef>

namespace con {

// Size, and alignment, of a block: the size of a huge page, so that the
// system can back a block with one page instead of 512.
constexpr std::size_t BLOCK_BYTES = std::size_t{2} << 20;

// Map a block of BLOCK_BYTES bytes aligned to BLOCK_BYTES; null when the
// system has no memory for it. Its bytes read as zero. Where the system has
// huge pages for the asking, the block asks for one.
void* take_block();

// Give a block from take_block back to the system.
void give_block(void* block);

// Make the n bytes at p (p on a page boundary, within a block) present in
// one go, instead of page by page as they are first written. A hint only:
// nothing happens where the system cannot do it.
void prefault(void* p, std::size_t n);

}  // namespace con
