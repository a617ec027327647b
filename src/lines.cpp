// The line list: its records, the procedures that change it and tell its
// observers, and the line numbers it keeps.
//
// Records are carved from blocks of a megabyte taken from the system, so that
// a text costs little more than its records and loading a file does not go to
// the heap once per line. A record given back goes to its block's own list
// for reuse; a block whose records have all been given back goes back to the
// system, except one kept for the next lines.
#include "lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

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

row* t = nullptr;
row* hd = nullptr;
row* page = nullptr;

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

// ---- the observers and the watch on changes ----------------------------------
//
// Each change is told to the observers, and to the watch that check_changes
// reads. The watch keeps the sum of a hash of every line it is not told has
// changed: a line's hash leaves the sum when change_line or remove_line is
// told of it, and a new line's joins it. A line whose bytes changed without
// that leaves the sum wrong. Until check_changes is first asked about a list
// the watch is off, and a change costs one test.

namespace {

constexpr int MOST_OBSERVERS = 4;
list_observer* observers[MOST_OBSERVERS];
int observer_count = 0;

bool watching = false;                 // the watch is on
std::uint64_t expected = 0;            // the sum the lines not told of must give
std::unordered_set<const row*> told;   // lines changed or removed since the last check

// A hash of a line's bytes and its length.
std::uint64_t hash_of(const row* r) {
  std::uint64_t h = 0x9E3779B97F4A7C15u * (static_cast<std::uint16_t>(r->cct) + 1u);
  for (int i = 0; i < LINE_LEN + 1; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, r->a + i, std::min(8, LINE_LEN + 1 - i));
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 29;
  }
  return h;
}

// Take r out of the watch's sum: its bytes may change from now on.
void unwatch(const row* r) {
  if (watching && told.insert(r).second) expected -= hash_of(r);
}

void stop_watching() {
  watching = false;
  told.clear();
}

}  // namespace

void observe_list(list_observer* o) {
  if (observer_count == MOST_OBSERVERS) std::abort();  // more than the list was made for
  observers[observer_count++] = o;
}

// Note that r's bytes are about to change; give r, for writing them.
row* change_line(row* r, change what) {
  unwatch(r);
  for (int i = 0; i < observer_count; ++i) observers[i]->changing(r, what);
  return r;
}

const char* check_changes() {
  std::uint64_t all = 0, untold = 0;
  for (const row* p = hd; p; p = p->down) {
    const std::uint64_t h = hash_of(p);
    all += h;
    if (told.empty() || !told.count(p)) untold += h;
  }
  const bool wrong = watching && untold != expected;
  watching = true;
  expected = all;
  told.clear();
  return wrong ? "a line changed without change_line" : nullptr;
}

// ---- line numbers ------------------------------------------------------------
//
// No record holds its number. The list knows the number of a few lines: the
// first (1), the last (the count of lines) and a handful of lines it was
// recently asked about or that were recently added, among them wherever the
// cursor and the view were last seen. The number of any other line is found
// by walking from it, up and down at once, to the nearest of these; since the
// cursor, the view and the lines being edited move by small steps, that walk
// is short. Adding or removing a line adjusts the few known numbers below it
// instead of renumbering the lines below it.

namespace {

struct known_line {
  const row* line;  // null when the slot is free
  long number;
};

constexpr int KNOWN = 8;  // lines whose numbers are kept besides the first and the last
constexpr int CURSOR = 0, VIEW = 1;  // the slots kept for t and page; the others take turns

known_line known[KNOWN];
int next_slot = 2;      // the slot the next other line takes
row* last_line = nullptr;  // the last line of the text
long count = 0;          // lines in the text

// Note the number of a line in the slot for it.
void note(const row* r, long n) {
  int slot;
  if (r == t) slot = CURSOR;
  else if (r == page) slot = VIEW;
  else {
    for (slot = 2; slot < KNOWN && known[slot].line != r; ++slot) {}
    if (slot == KNOWN) {
      slot = next_slot;
      next_slot = next_slot + 1 < KNOWN ? next_slot + 1 : 2;
    }
  }
  known[slot] = {r, n};
}

// The number of a line when it is one of those known; 0 when it is not.
long known_number(const row* r) {
  if (r == hd) return 1;
  if (r == last_line) return count;
  for (const known_line& k : known)
    if (k.line == r) return k.number;
  return 0;
}

void forget_all() {
  for (known_line& k : known) k = {nullptr, 0};
  next_slot = 2;
}

}  // namespace

// Take over a list built elsewhere: first..last, n lines.
void adopt_list(row* first, row* last, long n) {
  stop_watching();
  hd = first;
  last_line = last;
  count = n;
  forget_all();
}

// Insert a new empty line below l.
row* insert_below(row* l) {
  long n = number_of(l);
  row* r = new_record();
  if (!r) return nullptr;
  r->down = l->down;
  l->down = r;
  r->up = l;
  if (r->down) r->down->up = r;
  else last_line = r;
  ++count;
  for (known_line& k : known)
    if (k.line && k.number > n) ++k.number;
  note(r, n + 1);
  if (watching && !told.count(r)) expected += hash_of(r);
  for (int i = 0; i < observer_count; ++i) observers[i]->inserted(r);
  return r;
}

// Unlink and free a line that is not the only one.
void remove_line(row* r) {
  unwatch(r);
  for (int i = 0; i < observer_count; ++i) observers[i]->removing(r);
  long n = number_of(r);
  for (known_line& k : known) {
    if (k.line == r) k = {nullptr, 0};
    else if (k.line && k.number > n) --k.number;
  }
  if (r == page) page = r->down ? r->down : r->up;
  if (r == hd) {
    hd = r->down;
    hd->up = nullptr;
  } else if (r == last_line) {
    last_line = r->up;
    last_line->down = nullptr;
  } else {
    r->up->down = r->down;
    r->down->up = r->up;
  }
  --count;
  // The line that takes its place has its number now: removing a run of lines costs no walks.
  if (r->down) note(r->down, n);
  else note(r->up, n - 1);
  free_record(r);
}

// Release every record of the text.
void free_list() {
  for (int i = 0; i < observer_count; ++i) observers[i]->dropping();
  for (row* p = hd; p;) {
    row* next = p->down;
    free_record(p);
    p = next;
  }
  hd = t = page = nullptr;
  adopt_list(nullptr, nullptr, 0);
}

// Start with no text, as the program does.
void lines_reset() { free_list(); }

// At the end of the program: the system takes the records back with the
// process, so they are not freed one by one; a build that looks for leaks
// frees them all, so that a record lost from the list still shows.
void release_at_exit() {
#if defined(__SANITIZE_ADDRESS__)
  free_list();
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  free_list();
#endif
#endif
}

// Return the line number of a line of the text: walk from it up and down at
// once to the nearest line whose number is known.
long number_of(const row* r) {
  long n = known_number(r);
  if (n == 0) {
    const row* above = r;
    const row* below = r;
    for (long d = 1; n == 0 && (above || below); ++d) {
      if (above && (above = above->up)) {
        long k = known_number(above);
        if (k) n = k + d;
      }
      if (n == 0 && below && (below = below->down)) {
        long k = known_number(below);
        if (k) n = k - d;
      }
    }
  }
  note(r, n);
  return n;
}

// The last line of the text and the number of lines.
row* last_of_text() { return last_line; }
long lines_in_text() { return count; }

// Find the line numbered n, walking from the nearest line whose number is known.
row* line_at(long n) {
  if (!hd || n < 1 || n > count) return nullptr;
  const row* from = hd;
  long at = 1;
  auto consider = [&](const row* r, long k) {
    if (r && std::labs(k - n) < std::labs(at - n)) {
      from = r;
      at = k;
    }
  };
  consider(last_line, count);
  for (const known_line& k : known) consider(k.line, k.number);
  while (at > n) from = from->up, --at;
  while (at < n) from = from->down, ++at;
  row* p = const_cast<row*>(from);
  note(p, n);
  return p;
}

// Check the line numbers the list keeps against a walk of the whole list:
// the count, the last line and every known number. Gives the first
// disagreement, or null when there is none.
const char* check_numbers() {
  long n = 0;
  const row* last = nullptr;
  for (const row* p = hd; p; p = p->down) {
    ++n;
    last = p;
    for (const known_line& k : known)
      if (k.line == p && k.number != n) return "a known line number is wrong";
  }
  if (n != count) return "the count of lines is wrong";
  if (last != last_line) return "the last line is wrong";
  for (const known_line& k : known)
    if (k.line && (k.number < 1 || k.number > n)) return "a known line is not in the list";
  return nullptr;
}
