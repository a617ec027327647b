// Line records and the two list procedures that add and remove them.
//
// Records are carved from blocks of a megabyte taken from the system, so that
// a text costs little more than its records and loading a file does not go to
// the heap once per line. A record given back goes to its block's own list
// for reuse; a block whose records have all been given back goes back to the
// system, except one kept for the next lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "editing.h"
#include "memblock.h"
#include "state.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// The head of a block of records; the records follow it.
struct block {
  block* next;        // the next block with a record to hand out
  block* prev;        // the block before it in that list
  row* given_back;    // records given back, linked through `down`
  int live;           // records of this block in use
  int carved;         // records carved so far, counted from the block's start
  std::size_t ready;  // bytes from the block's start made present
  bool fresh;         // records not carved yet are still zero, as mapped
  bool open;          // on the list of blocks with a record to hand out
};

constexpr std::size_t FIRST_RECORD =
    (sizeof(block) + alignof(row) - 1) / alignof(row) * alignof(row);  // offset of record 0
constexpr int PER_BLOCK = static_cast<int>((con::BLOCK_BYTES - FIRST_RECORD) / sizeof(row));
constexpr std::size_t READY_STEP = 64 * 1024;  // bytes made present at a time while carving

block* open_blocks = nullptr;  // blocks with a record to hand out, the one to use first
block* spare = nullptr;        // an empty block kept back for the next lines

// Find the block a record was carved from.
block* block_of(const row* r) {
  return reinterpret_cast<block*>(reinterpret_cast<std::uintptr_t>(r) &
                                  ~(std::uintptr_t{con::BLOCK_BYTES} - 1));
}

// Point at the i-th record of a block.
row* record_at(block* blk, int i) {
  return reinterpret_cast<row*>(reinterpret_cast<char*>(blk) + FIRST_RECORD + i * sizeof(row));
}

// Put a block at the front of the open list.
void open_block(block* blk) {
  blk->prev = nullptr;
  blk->next = open_blocks;
  if (open_blocks) open_blocks->prev = blk;
  open_blocks = blk;
  blk->open = true;
}

// Take a block off the open list.
void close_block(block* blk) {
  if (blk->prev) blk->prev->next = blk->next;
  else open_blocks = blk->next;
  if (blk->next) blk->next->prev = blk->prev;
  blk->next = blk->prev = nullptr;
  blk->open = false;
}

// Put an empty block on the open list: the spare one, or a new one from the system.
block* new_block() {
  block* blk = spare;
  spare = nullptr;
  if (!blk) {
    blk = static_cast<block*>(con::take_block());
    if (!blk) return nullptr;
    blk->ready = 0;
    blk->fresh = true;
    ASAN_POISON_MEMORY_REGION(record_at(blk, 0), PER_BLOCK * sizeof(row));
  }
  blk->given_back = nullptr;
  blk->live = 0;
  blk->carved = 0;
  open_block(blk);
  return blk;
}

// Hand out a record of block blk that is not in use, zeroed.
row* take_from(block* blk) {
  row* r;
  if (blk->given_back) {
    r = blk->given_back;
    ASAN_UNPOISON_MEMORY_REGION(r, sizeof *r);
    blk->given_back = r->down;
    std::memset(r, 0, sizeof *r);
  } else {
    r = record_at(blk, blk->carved++);
    std::size_t end = FIRST_RECORD + blk->carved * sizeof(row);
    if (end > blk->ready) {
      std::size_t n = std::min(READY_STEP, con::BLOCK_BYTES - blk->ready);
      con::prefault(reinterpret_cast<char*>(blk) + blk->ready, n);
      blk->ready += n;
    }
    ASAN_UNPOISON_MEMORY_REGION(r, sizeof *r);
    if (!blk->fresh) std::memset(r, 0, sizeof *r);
  }
  ++blk->live;
  if (!blk->given_back && blk->carved == PER_BLOCK) close_block(blk);
  return r;
}

}  // namespace

// Take a record: text all zero, the line-end byte at 124, no links.
row* new_record() {
  block* blk = open_blocks ? open_blocks : new_block();
  if (!blk) return nullptr;
  row* r = take_from(blk);
  r->a[LINE_LEN] = LINE_END;
  return r;
}

// Give a record back; its block goes back to the system once it is empty.
void free_record(row* r) {
  if (!r) return;
  block* blk = block_of(r);
  r->down = blk->given_back;
  blk->given_back = r;
  ASAN_POISON_MEMORY_REGION(r, sizeof *r);
  if (!blk->open) open_block(blk);
  if (--blk->live > 0) return;
  close_block(blk);
  if (!spare) {
    blk->fresh = false;
    spare = blk;
  } else {
    ASAN_UNPOISON_MEMORY_REGION(blk, con::BLOCK_BYTES);
    con::give_block(blk);
  }
}

// Insert a new empty line below l and renumber the lines below it.
row* insert_below(row* l) {
  row* r = new_record();
  if (!r) return nullptr;
  r->down = l->down;
  l->down = r;
  r->up = l;
  r->rct = l->rct + 1;
  for (row* p = r->down; p; p = p->down) ++p->rct;
  if (r->down) r->down->up = r;
  return r;
}

// Unlink and free a line that is not the last record, renumbering below it.
void remove_line(row* r) {
  for (row* p = r->down; p; p = p->down) --p->rct;
  if (r == page) page = r->down;
  if (r == hd) {
    hd = r->down;
    hd->up = nullptr;
  } else {
    r->up->down = r->down;
    r->down->up = r->up;
  }
  free_record(r);
}

// Release every record of the text.
void free_list() {
  for (row* p = hd; p;) {
    row* next = p->down;
    free_record(p);
    p = next;
  }
  hd = t = page = nullptr;
}

// Return the line number of a line of the text.
long number_of(const row* r) { return r->rct; }

// Find the line numbered n, walking from the nearest of the first line, the
// current line and the first line shown.
row* line_at(long n) {
  if (!hd || n < 1) return nullptr;
  row* p = hd;
  for (row* near : {t, page})
    if (near && std::labs(near->rct - n) < std::labs(p->rct - n)) p = near;
  while (p && p->rct > n) p = p->up;
  while (p && p->rct < n) p = p->down;
  return p;
}
