// Large aligned blocks of memory, mapped from the system.
#include "memblock.h"

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>

namespace con {

// Map twice the size and keep the aligned block inside, unmapping the rest.
void* take_block() {
  constexpr std::size_t span = 2 * BLOCK_BYTES;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned = (start + BLOCK_BYTES - 1) & ~(std::uintptr_t{BLOCK_BYTES} - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  std::uintptr_t tail = aligned + BLOCK_BYTES, end = start + span;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  return reinterpret_cast<void*>(aligned);
}

// Unmap a block.
void give_block(void* block) { ::munmap(block, BLOCK_BYTES); }

// Ask the system to fault the pages in now, all at once.
void prefault(void* p, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
  ::madvise(p, n, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

namespace {

bool huge_pages = false;  // rooms taken with `huge` ask for huge pages

std::size_t whole_pages(std::size_t n) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (std::max<std::size_t>(n, 1) + page - 1) / page * page;
}

}  // namespace

void* take_room(std::size_t n, std::size_t* size, bool huge) {
  const std::size_t bytes = whole_pages(n);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  *size = bytes;
#ifdef MADV_HUGEPAGE
  if (huge && huge_pages) ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: ignored where not supported
#else
  (void)huge;
#endif
  return p;
}

void* resize_room(void* room, std::size_t size, std::size_t n, std::size_t* new_size) {
  const std::size_t bytes = whole_pages(n);
  void* p = ::mremap(room, size, bytes, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return nullptr;
  *new_size = bytes;
  return p;
}

void ask_for_huge_pages(bool ask) { huge_pages = ask; }

void give_room(void* room, std::size_t size) {
  if (room) ::munmap(room, size);
}

// Without these the heap maps every array past a threshold of its own and
// unmaps it when it is freed, and trims its free end soon: the next big
// command then takes the same memory from the system again, page fault by
// page fault.
void keep_freed_heap() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most this heap accepts
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::size_t machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) : 0;
}

}  // namespace con
