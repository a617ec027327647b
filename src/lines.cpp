// The line list: the lines of the text in order, each held as a record or
// only as where its bytes lie in the file read; the procedures that add and
// remove lines; and the records themselves.
//
// A line the user has not touched costs eight bytes: its origin, in an
// array of the text's lines (the spine) that has a gap where lines were last
// added or removed, so that adding and removing where the cursor is moves
// nothing. A line becomes a record when something asks for it (up, down,
// line_at: a command, the screen, the cursor), and the array then holds the
// record's address instead. Each record knows its index; adding or removing
// a line moves the indices of the records below it, of which there are few:
// between keys (lines_settle) the records of lines that were only looked at
// go back to being origins, and only the records of lines added or changed,
// and those of the cursor and the view, stay.
//
// Records are carved from blocks of two megabytes taken from the system. A
// record given back goes to its block's own list for reuse; a block whose
// records have all been given back goes back to the system, except up to sixteen kept
// for the next lines.
#include "lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "cp437.h"
#include "linefile.h"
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
// Where leaks are looked for, the leak checker reads the blocks too: the
// records in them hold the only pointers to their tables of characters.
#if defined(__SANITIZE_ADDRESS__)
#define SCRED_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRED_LEAK_CHECKED 1
#endif
#endif
#ifdef SCRED_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#define LEAK_CHECK_READS(addr, size) __lsan_register_root_region(addr, size)
#define LEAK_CHECK_FORGETS(addr, size) __lsan_unregister_root_region(addr, size)
#else
#define LEAK_CHECK_READS(addr, size) ((void)(addr), (void)(size))
#define LEAK_CHECK_FORGETS(addr, size) ((void)(addr), (void)(size))
#endif

row* t = nullptr;
row* hd = nullptr;
row* page = nullptr;

namespace {

// The head of a block of records; the records follow it.
struct block {
  block* next;        // the next block with a record to hand out
  block* prev;        // the block before it in that list
  row* given_back;    // records given back, linked through `older`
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
block* spare = nullptr;        // empty blocks kept back for the next lines, linked through `next`
int spares = 0;
constexpr int MOST_SPARES =
    16;  // 32 MB: the 100,000 lines of a big block undone and done again find their blocks at hand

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
  if (blk) {
    spare = blk->next;
    --spares;
  }
  if (!blk) {
    blk = static_cast<block*>(con::take_block());
    if (!blk) return nullptr;
    LEAK_CHECK_READS(blk, con::BLOCK_BYTES);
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
    blk->given_back = r->older;
    std::memset(static_cast<void*>(r), 0, sizeof *r);
  } else {
    r = record_at(blk, blk->carved++);
    std::size_t end = FIRST_RECORD + blk->carved * sizeof(row);
    if (end > blk->ready) {
      std::size_t n = std::min(READY_STEP, con::BLOCK_BYTES - blk->ready);
      con::prefault(reinterpret_cast<char*>(blk) + blk->ready, n);
      blk->ready += n;
    }
    ASAN_UNPOISON_MEMORY_REGION(r, sizeof *r);
    if (!blk->fresh) std::memset(static_cast<void*>(r), 0, sizeof *r);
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

// Give a record back, and its table; its block goes back to the system once it is empty.
void free_record(row* r) {
  if (!r) return;
  delete[] r->wide;
  r->wide = nullptr;
  block* blk = block_of(r);
  r->older = blk->given_back;
  blk->given_back = r;
  ASAN_POISON_MEMORY_REGION(r, sizeof *r);
  if (!blk->open) open_block(blk);
  if (--blk->live > 0) return;
  close_block(blk);
  if (spares < MOST_SPARES) {
    blk->fresh = false;
    blk->next = spare;
    spare = blk;
    ++spares;
  } else {
    ASAN_UNPOISON_MEMORY_REGION(blk, con::BLOCK_BYTES);
    LEAK_CHECK_FORGETS(blk, con::BLOCK_BYTES);
    con::give_block(blk);
  }
}

// ---- the places of a line ----------------------------------------------------------

namespace {
constexpr int IN_USE = LINE_LEN;  // a table's last entry: nonzero once an entry may be in use
}  // namespace

place place_of(char32_t c) {
  if (c < 0x80) return {static_cast<char>(c), 0};
  const int byte = con::cp437_from_unicode(c);
  if (byte >= 0x80) return {static_cast<char>(byte), 0};
  return {STAND_IN, c};
}

char32_t character_of(place p) {
  if (p.wide) return p.wide;
  const auto byte = static_cast<unsigned char>(p.byte);
  return byte < 0x80 ? byte : con::cp437_to_unicode(byte);
}

char32_t wide_at(const row* r, int i) { return r->wide && i < LINE_LEN ? r->wide[i] : 0; }
place place_at(const row* r, int i) { return {r->a[i], wide_at(r, i)}; }
bool has_wide(const row* r) { return r->wide && r->wide[IN_USE]; }

bool make_wide(row* r) {
  if (!r->wide) r->wide = new (std::nothrow) char32_t[LINE_LEN + 1]();
  return r->wide != nullptr;
}

void clear_wide(row* r) {
  if (has_wide(r)) std::memset(r->wide, 0, (LINE_LEN + 1) * sizeof(char32_t));
}

bool put_place(row* r, int i, place p) {
  if (p.wide) {
    if (!make_wide(r)) return false;
    r->wide[i] = p.wide;
    r->wide[IN_USE] = 1;
  } else if (r->wide) {
    r->wide[i] = 0;
  }
  r->a[i] = p.byte;
  return true;
}

void move_places(row* r, int to, int from, int n) {
  if (n <= 0) return;
  std::memmove(r->a + to, r->a + from, static_cast<std::size_t>(n));
  if (has_wide(r)) std::memmove(r->wide + to, r->wide + from, static_cast<std::size_t>(n) * sizeof(char32_t));
}

bool copy_places(row* to, int at, const row* from, int i, int n) {
  if (n <= 0) return true;
  bool wide = false;
  for (int k = 0; has_wide(from) && k < n && !wide; ++k) wide = from->wide[i + k] != 0;
  if (wide) {
    if (!make_wide(to)) return false;
    std::memmove(to->wide + at, from->wide + i, static_cast<std::size_t>(n) * sizeof(char32_t));
    to->wide[IN_USE] = 1;
  } else if (has_wide(to)) {
    std::memset(to->wide + at, 0, static_cast<std::size_t>(n) * sizeof(char32_t));
  }
  std::memmove(to->a + at, from->a + i, static_cast<std::size_t>(n));
  return true;
}

void fill_places(row* r, int at, int n, char byte) {
  if (n <= 0) return;
  std::memset(r->a + at, byte, static_cast<std::size_t>(n));
  if (has_wide(r)) std::memset(r->wide + at, 0, static_cast<std::size_t>(n) * sizeof(char32_t));
}

bool same_places(const row* x, int i, const row* y, int j, int n) {
  if (n <= 0) return true;
  if (std::memcmp(x->a + i, y->a + j, static_cast<std::size_t>(n)) != 0) return false;
  if (!has_wide(x) && !has_wide(y)) return true;
  for (int k = 0; k < n; ++k)
    if (wide_at(x, i + k) != wide_at(y, j + k)) return false;
  return true;
}

// ---- the observers and the watch on changes ----------------------------------
//
// Each change is told to the observers, and to the watch that check_changes
// reads. The watch keeps the sum of a hash of every record it is not told
// has changed: a record's hash leaves the sum when change_line or
// remove_line is told of it, or when it goes back to being an origin, and a
// new record's joins it. A record whose bytes changed without that leaves
// the sum wrong. A line that is no record has no bytes to change. Until
// check_changes is first asked about a list the watch is off, and a change
// costs one test.

namespace {

constexpr int MOST_OBSERVERS = 4;
list_observer* observers[MOST_OBSERVERS];
int observer_count = 0;

bool watching = false;                 // the watch is on
std::uint64_t expected = 0;            // the sum the records not told of must give
std::unordered_set<const row*> told;   // records changed or removed since the last check

// A hash of a line's bytes, its length and the characters of its table.
std::uint64_t hash_of(const row* r) {
  std::uint64_t h = 0x9E3779B97F4A7C15u * (static_cast<std::uint16_t>(r->cct) + 1u);
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 29;
  };
  for (int i = 0; i < LINE_LEN + 1; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, r->a + i, std::min(8, LINE_LEN + 1 - i));
    mix(w);
  }
  if (has_wide(r))
    for (int i = 0; i < LINE_LEN; ++i)
      if (r->wide[i]) mix(static_cast<std::uint64_t>(i) << 32 | r->wide[i]);
  return h;
}

// Take r out of the watch's sum: its bytes may change from now on.
void unwatch(const row* r) {
  if (watching && told.insert(r).second) expected -= hash_of(r);
}

// A new record joins the watch's sum.
void watch(const row* r) {
  if (watching && !told.count(r)) expected += hash_of(r);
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

// ---- the spine: every line of the text, in order ---------------------------------
//
// Each slot is a record's address (bit 0 clear: records are aligned) or a
// line's origin (bit 0 set: a known origin). Slots [0, gap) are the first
// lines, slots [gap + room - count, room) the rest.

namespace {

static_assert(sizeof(origin) == sizeof(std::uint64_t) && alignof(row) % 2 == 0);

struct spine_t {
  std::uint64_t* slot = nullptr;
  std::size_t bytes = 0;  // the room's size in bytes
  long room = 0;          // slots the room holds
  long count = 0;         // lines of the text
  long gap = 0;           // index of the first slot of the gap
} spine;

linefile::source text_bytes;  // the file the text was read from; empty for a new text

// The records the list holds, in two lists, each the one linked last first:
// those of lines added or changed, which stay records, and those of lines
// only looked at, which lines_settle looks through to let go.
row* changed_records = nullptr;
row* looked_at_records = nullptr;
long live_count = 0;  // records on both

constexpr long KEEP_RECORDS = 512;  // records of untouched lines kept between keys before they go back
long records_kept = KEEP_RECORDS;
constexpr unsigned char TOUCHED = 1;    // `kept`: added or changed since it became a record
constexpr unsigned char LOOKED_AT = 2;  // `kept`: on the list of records of lines only looked at

// A record's `at` is its slot's place in the spine, gap and all, so that an
// insertion or a removal at the gap moves no record's place: the slots after
// the gap keep theirs, and their indices follow from the gap's size. Only the
// slots the gap moves over change places (move_gap).
long place_of_index(long i) { return i < spine.gap ? i : i + spine.room - spine.count; }
long index_of(const row* r) { return r->at < spine.gap ? r->at : r->at - (spine.room - spine.count); }
std::uint64_t& slot_at(long i) { return spine.slot[place_of_index(i)]; }
bool is_record(std::uint64_t s) { return (s & 1) == 0; }
row* record_of(std::uint64_t s) { return reinterpret_cast<row*>(static_cast<std::uintptr_t>(s)); }
std::uint64_t slot_of(const row* r) { return reinterpret_cast<std::uintptr_t>(r); }
origin origin_of(std::uint64_t s) { return origin::of_bits(s); }
std::uint64_t slot_of(origin o) { return o.bits(); }

// Move the gap to index i; the records of the slots it passes over move with
// their slots.
void move_gap(long i) {
  const long gap_slots = spine.room - spine.count;
  if (gap_slots == 0) {
    spine.gap = i;
    return;
  }
  if (i < spine.gap) {
    std::memmove(spine.slot + i + gap_slots, spine.slot + i, static_cast<std::size_t>(spine.gap - i) * 8);
    for (long k = i + gap_slots; k < spine.gap + gap_slots; ++k)
      if (is_record(spine.slot[k])) record_of(spine.slot[k])->at = k;
  } else if (i > spine.gap) {
    std::memmove(spine.slot + spine.gap, spine.slot + spine.gap + gap_slots,
                 static_cast<std::size_t>(i - spine.gap) * 8);
    for (long k = spine.gap; k < i; ++k)
      if (is_record(spine.slot[k])) record_of(spine.slot[k])->at = k;
  }
  spine.gap = i;
}

// Put a slot in at index i; false without memory for it.
bool spine_insert(long i, std::uint64_t s) {
  if (spine.count == spine.room) {
    move_gap(spine.count);
    const long want = spine.room + spine.room / 8 + 1024;
    void* p = spine.slot ? con::resize_room(spine.slot, spine.bytes, static_cast<std::size_t>(want) * 8, &spine.bytes)
                         : con::take_room(static_cast<std::size_t>(want) * 8, &spine.bytes);
    if (!p) return false;
    spine.slot = static_cast<std::uint64_t*>(p);
    spine.room = static_cast<long>(spine.bytes / 8);
  }
  move_gap(i);
  spine.slot[i] = s;
  ++spine.gap;
  ++spine.count;
  return true;
}

// Make room for n more slots; false without memory for them.
bool spine_room(long n) {
  if (spine.room - spine.count >= n) return true;
  move_gap(spine.count);
  const long want = std::max(spine.room + spine.room / 8 + 1024, spine.count + n + spine.count / 8 + 1024);
  void* p = spine.slot ? con::resize_room(spine.slot, spine.bytes, static_cast<std::size_t>(want) * 8, &spine.bytes)
                       : con::take_room(static_cast<std::size_t>(want) * 8, &spine.bytes);
  if (!p) return false;
  spine.slot = static_cast<std::uint64_t*>(p);
  spine.room = static_cast<long>(spine.bytes / 8);
  return true;
}

// Take the slot at index i out.
void spine_erase(long i) {
  move_gap(i);
  --spine.count;  // the slot after the gap joins it
}

// The list a record that the list holds is on.
row*& records_of(const row* r) { return (r->kept & LOOKED_AT) ? looked_at_records : changed_records; }

void link_live(row* r) {
  if (r->kept & TOUCHED) r->kept &= static_cast<unsigned char>(~LOOKED_AT);
  else r->kept |= LOOKED_AT;
  row*& first = records_of(r);
  r->older = first;
  r->newer = nullptr;
  if (first) first->newer = r;
  first = r;
  ++live_count;
}

void unlink_live(row* r) {
  if (r->newer) r->newer->older = r->older;
  else records_of(r) = r->older;
  if (r->older) r->older->newer = r->newer;
  --live_count;
}

// Call f on every record the list holds.
template <typename F>
void each_record(F f) {
  for (row* first : {changed_records, looked_at_records})
    for (row* r = first; r;) {
      row* older = r->older;  // f may free r
      f(r);
      r = older;
    }
}

// Tell whether a record may go back to being its origin: no one holds it
// (the cursor's line, the view's, the first), its text was not changed nor
// the line added, and it is what its origin reads as (blanks or zero bytes
// after its text aside, which no save writes).
bool may_go(const row* r) {
  if (r == t || r == page || r == hd || (r->kept & TOUCHED) || !r->from.known()) return false;
  return linefile::reads_as_origin(text_bytes, r);
}

// Let the records of lines only looked at go back to being origins.
void let_go(long keep) {
  for (row* r = looked_at_records; r && live_count > keep;) {
    row* older = r->older;
    if (may_go(r)) {
      if (watching && !told.erase(r)) expected -= hash_of(r);
      spine.slot[r->at] = slot_of(r->from);
      unlink_live(r);
      free_record(r);
    }
    r = older;
  }
}

// The record of line i (from 0), made from its origin when the list holds
// none; null without memory for it.
row* record_at_index(long i) {
  const std::uint64_t s = slot_at(i);
  if (is_record(s)) return record_of(s);
  row* r = new_record();
  if (!r) return nullptr;
  if (linefile::decode(text_bytes, origin_of(s), r) == linefile::decoded::no_memory) {
    free_record(r);
    return nullptr;
  }
  r->at = place_of_index(i);
  link_live(r);
  slot_at(i) = slot_of(r);
  watch(r);
  return r;
}

// The lines, for the save: each its record or its origin.
class spine_lines final : public linefile::text_lines {
 public:
  long count() const override { return spine.count; }
  row* record(long i, origin* from) const override {
    const std::uint64_t s = slot_at(i);
    if (is_record(s)) return record_of(s);
    *from = origin_of(s);
    return nullptr;
  }
} the_lines;

}  // namespace

row* node::down() const {
  const long i = index_of(this);
  return i + 1 < spine.count ? record_at_index(i + 1) : nullptr;
}
row* node::up() const {
  const long i = index_of(this);
  return i > 0 ? record_at_index(i - 1) : nullptr;
}

// ---- the text as a whole ---------------------------------------------------------

const linefile::source& text_source() { return text_bytes; }
bool text_is_utf8() { return text_bytes.utf8; }
void set_saved_form(linefile::form f) { text_bytes.saves = f; }
const linefile::text_lines& text_lines() { return the_lines; }

line_ref line_ref_at(long i) {
  const std::uint64_t s = slot_at(i);
  if (is_record(s)) return {record_of(s), record_of(s)->from};
  return {nullptr, origin_of(s)};
}

// Take over the lines read from a file, and their bytes.
void adopt_text(linefile::source&& s, linefile::line_table&& lines) {
  free_list();
  stop_watching();
  text_bytes = s;
  s = linefile::source{};
  spine.slot = lines.line;
  spine.bytes = lines.bytes;
  spine.room = static_cast<long>(lines.bytes / 8);
  spine.count = spine.gap = lines.count;
  lines = linefile::line_table{};
  hd = spine.count > 0 ? record_at_index(0) : nullptr;
}

// Take over records made elsewhere, and the bytes they were read from. Each
// is a record of the list from now on; those that are what their origins
// read as go back to being origins between keys, as records looked at do.
// False, with the text, the records and the bytes as they were, without
// memory for the lines.
bool adopt_records(linefile::source&& s, std::vector<row*>& rows) {
  const long n = static_cast<long>(rows.size());
  std::size_t bytes = 0;
  void* p = con::take_room((static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 8 + 1024) * 8, &bytes);
  if (!p) return false;
  free_list();
  stop_watching();
  text_bytes = s;
  s = linefile::source{};
  spine.slot = static_cast<std::uint64_t*>(p);
  spine.bytes = bytes;
  spine.room = static_cast<long>(bytes / 8);
  for (long i = 0; i < n; ++i) {
    row* r = rows[static_cast<std::size_t>(i)];
    spine.slot[i] = slot_of(r);
    r->at = i;
    r->kept = r->from.known() ? 0 : TOUCHED;
    link_live(r);
  }
  spine.count = spine.gap = n;
  rows.clear();
  hd = n > 0 ? record_at_index(0) : nullptr;
  return true;
}

// Start a text of one empty line (a new one); its record, or null without memory.
row* start_text() {
  free_list();
  return append_line();
}

// Add an empty line at the end of the text; its record, or null without memory.
row* append_line() {
  row* r = new_record();
  if (!r) return nullptr;
  if (!spine_insert(spine.count, slot_of(r))) {
    free_record(r);
    return nullptr;
  }
  r->at = place_of_index(spine.count - 1);
  r->kept |= TOUCHED;
  link_live(r);
  if (spine.count == 1) hd = r;
  watch(r);
  return r;
}

// Insert a new empty line below l.
row* insert_below(row* l) {
  const long i = index_of(l) + 1;
  row* r = new_record();
  if (!r) return nullptr;
  if (!spine_insert(i, slot_of(r))) {
    free_record(r);
    return nullptr;
  }
  r->at = place_of_index(i);
  r->kept |= TOUCHED;
  link_live(r);
  watch(r);
  for (int k = 0; k < observer_count; ++k) observers[k]->inserted(r);
  return r;
}

bool room_for_lines(long n) { return spine_room(n); }

// Link records made elsewhere below l, all at once.
bool insert_records_below(row* l, row* const* records, long n) {
  if (n <= 0) return true;
  if (!spine_room(n)) return false;
  const long i = index_of(l) + 1;
  move_gap(i);
  for (long k = 0; k < n; ++k) spine.slot[i + k] = slot_of(records[k]);
  spine.gap += n;
  spine.count += n;
  for (long k = 0; k < n; ++k) {
    row* r = records[k];
    r->at = i + k;  // before the gap: its place is its index
    r->kept |= TOUCHED;
    link_live(r);
    watch(r);
  }
  for (int o = 0; o < observer_count; ++o) observers[o]->coming(n);
  for (long k = 0; k < n; ++k)
    for (int o = 0; o < observer_count; ++o) observers[o]->inserted(records[k]);
  return true;
}

const row* read_line_at(long i, line_copy& scratch) {
  const std::uint64_t s = slot_at(i);
  if (is_record(s)) return record_of(s);
  linefile::decode(text_bytes, origin_of(s), &scratch.line);  // a line_copy has its table
  scratch.line.at = place_of_index(i);
  return &scratch.line;
}

// Unlink and free a run of lines, telling of them from the bottom up.
void remove_lines(long first, long n) {
  if (n <= 0) return;
  const long from = first - 1, to = from + n;  // indices [from, to)
  line_copy scratch;
  for (int o = 0; o < observer_count; ++o) observers[o]->coming(n);
  for (long i = to - 1; i >= from; --i) {
    const row* r = read_line_at(i, scratch);
    if (r != &scratch.line) unwatch(r);
    for (int o = 0; o < observer_count; ++o) observers[o]->removing(r);
  }
  if (page && index_of(page) >= from && index_of(page) < to)
    page = to < spine.count ? record_at_index(to) : record_at_index(from - 1);
  move_gap(from);  // first: the gap's move writes the places of the records it passes over
  for (long i = from; i < to; ++i) {
    const std::uint64_t s = slot_at(i);
    if (!is_record(s)) continue;
    row* r = record_of(s);
    unlink_live(r);
    free_record(r);
  }
  spine.count -= n;  // the n slots after the gap join it
  if (from == 0) hd = record_at_index(0);
}

// Note that r's bytes are about to change (it stays a record from now on);
// give r, for writing them.
row* change_line(row* r, change what) {
  if (what == change::content && !(r->kept & TOUCHED)) {
    if (r->kept & LOOKED_AT) {  // it goes over to the records that stay
      unlink_live(r);
      r->kept |= TOUCHED;
      link_live(r);
    } else {
      r->kept |= TOUCHED;
    }
  }
  unwatch(r);
  for (int i = 0; i < observer_count; ++i) observers[i]->changing(r, what);
  return r;
}

// Unlink and free a line that is not the only one.
void remove_line(row* r) {
  unwatch(r);
  for (int k = 0; k < observer_count; ++k) observers[k]->removing(r);
  if (r == page) page = r->down() ? r->down() : r->up();
  spine_erase(index_of(r));
  unlink_live(r);
  if (r == hd) hd = record_at_index(0);
  free_record(r);
}

// Release every record of the text, and its bytes.
void free_list() {
  for (int i = 0; i < observer_count; ++i) observers[i]->dropping();
  stop_watching();
  each_record(free_record);
  changed_records = looked_at_records = nullptr;
  live_count = 0;
  con::give_room(spine.slot, spine.bytes);
  spine = spine_t{};
  hd = t = page = nullptr;
  linefile::release(text_bytes);
}

// Start with no text, as the program does.
void lines_reset() {
  free_list();
  records_kept = KEEP_RECORDS;
}

// Between keys: the records of lines only looked at go back to being origins,
// once there are many.
void lines_settle() {
  if (live_count > records_kept) let_go(records_kept / 2);
}

void keep_records(long n) { records_kept = n < 0 ? KEEP_RECORDS : n; }

long records_held() { return live_count; }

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

// ---- line numbers ------------------------------------------------------------

// Return the line number of a line of the text.
long number_of(const row* r) { return index_of(r) + 1; }

// The last line of the text and the number of lines.
row* last_of_text() { return spine.count > 0 ? record_at_index(spine.count - 1) : nullptr; }
long lines_in_text() { return spine.count; }

// Find the line numbered n.
row* line_at(long n) {
  if (n < 1 || n > spine.count) return nullptr;
  return record_at_index(n - 1);
}

// Check what the list holds against itself: each record it holds sits in the
// spine at its index, whole (its length in range, its line-end byte), and
// the first line is hd. Gives the first thing wrong, or null when there is
// none.
const char* check_numbers() {
  long n = 0;
  for (const row* first : {changed_records, looked_at_records})
    for (const row* r = first; r; r = r->older) {
      ++n;
      if (first == looked_at_records ? !(r->kept & LOOKED_AT) || (r->kept & TOUCHED) : (r->kept & LOOKED_AT))
        return "a record is on the wrong list of records";
      if (r->at < 0 || r->at >= spine.room || (r->at >= spine.gap && r->at < spine.gap + spine.room - spine.count))
        return "a record's place is not a line's";
      const std::uint64_t s = spine.slot[r->at];
      if (!is_record(s) || record_of(s) != r) return "a record is not where its index says";
      if (r->cct < 0 || r->cct > LINE_LEN) return "a line's length is out of range";
      if (r->a[LINE_LEN] != LINE_END) return "a line's line-end byte is overwritten";
    }
  if (n != live_count) return "the count of records is wrong";
  if (spine.count > 0 && slot_at(0) != slot_of(hd)) return "the first line is not hd";
  for (long i = 0; i < spine.count; i += 1 + spine.count / 64) {
    const std::uint64_t s = slot_at(i);
    if (is_record(s) ? index_of(record_of(s)) != i : !origin_of(s).known())
      return "a line of the text is neither record nor origin";
  }
  return nullptr;
}

const char* check_places() {
  for (const row* first : {changed_records, looked_at_records})
    for (const row* r = first; r; r = r->older) {
      if (!r->wide) continue;
      for (int i = 0; i < LINE_LEN; ++i) {
        const char32_t c = r->wide[i];
        if (c == 0) continue;
        if (!text_bytes.utf8) return "a text of bytes holds a character apart";
        if (!r->wide[IN_USE]) return "a table in use says it is not";
        if (r->a[i] != STAND_IN) return "a character apart has a byte other than the stand-in";
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || place_of(c).wide != c)
          return "a character apart is one a byte holds, or none";
      }
    }
  return nullptr;
}

const char* check_changes() {
  std::uint64_t all = 0, untold = 0;
  for (const row* first : {changed_records, looked_at_records})
    for (const row* r = first; r; r = r->older) {
      const std::uint64_t h = hash_of(r);
      all += h;
      if (told.empty() || !told.count(r)) untold += h;
    }
  const bool wrong = watching && untold != expected;
  watching = true;
  expected = all;
  told.clear();
  return wrong ? "a line changed without change_line" : nullptr;
}
