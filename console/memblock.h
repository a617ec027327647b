// Memory straight from the system: large aligned blocks, for allocators that
// carve many small records out of them, and rooms of any size that grow in
// place, for arrays too big for the heap.
#pragma once

#include <cstddef>

namespace con {

// Size, and alignment, of a block: a record finds its block by rounding
// its address down.
constexpr std::size_t BLOCK_BYTES = std::size_t{2} << 20;

// Map a block of BLOCK_BYTES bytes aligned to BLOCK_BYTES; null when the
// system has no memory for it. Its bytes read as zero.
void* take_block();

// Give a block from take_block back to the system.
void give_block(void* block);

// Make the n bytes at p (p on a page boundary, within a block) present in
// one go, instead of page by page as they are first written. A hint only:
// nothing happens where the system cannot do it.
void prefault(void* p, std::size_t n);

// Map a room of at least n bytes, reading as zero; its size in *size; null
// when the system has none. The system gives a page only when it is first
// written, and takes no account of the rest beforehand. With `huge` (a room
// that will be written whole), and once ask_for_huge_pages(true), the room
// asks for huge pages where the system has them for the asking.
void* take_room(std::size_t n, std::size_t* size, bool huge = false);
// Make a room of `size` bytes at least n bytes long, keeping what it holds
// (it may move); its new size in *size; null when the system has no memory
// for it, the room then as it was.
void* resize_room(void* room, std::size_t size, std::size_t n, std::size_t* new_size);
// Give a room back.
void give_room(void* room, std::size_t size);
// Whether rooms taken with `huge` ask for huge pages. They do not: on a
// system whose huge pages are made on the fault that asks for one, a load
// of a file's bytes took from 0.5 to 3 times as long as without, from one
// run to the next; the benchmark measures both.
void ask_for_huge_pages(bool ask);

// Have the heap keep what is freed for the next allocations rather than
// give it back to the system at once, for a program whose big commands
// allocate and free tens of megabytes one after the other: arrays of up to
// 32 MB come from the heap, not a mapping of their own, and the heap gives
// back its free end only past 64 MB. Called once, at the start.
void keep_freed_heap();

// The machine's memory, in bytes (its physical pages); 0 when it cannot tell.
std::size_t machine_memory();

}  // namespace con
