// Undo and redo: the history of changes to the text.
//
// A step is what one command (or one word of typing) did to the text: a list
// of records, each a line's bytes changed, a line inserted or a line removed,
// at the line number it had then. A record keeps the bytes it takes to go
// either way: a changed line its bytes before and after, an inserted line its
// bytes once the step ended, a removed line its bytes as it went. Undo walks
// a step's records backwards putting the old bytes back; redo walks them
// forwards. Each costs in proportion to the step, plus finding its lines.
#include "undo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lines.h"
#include "state.h"
#include "view.h"

constexpr std::size_t FIRST_LIMIT = std::size_t{64} << 20;  // the bound the history starts with
std::size_t undo_limit = FIRST_LIMIT;

namespace {

// The block marks, as a step finds and leaves them.
struct marks {
  int x1;
  long y1;
  int x2;
  long y2;
  bool operator==(const marks&) const = default;
};

// A cursor position by line number.
struct spot {
  long line;  // line number
  int arr;    // index in the line
};

// Some bytes of a step's pool standing for one line: its bytes, then for
// each character of its table an entry of WIDE_ENTRY bytes (the place, then
// the character).
struct bytes {
  std::uint32_t at;    // offset in the pool
  short n;             // bytes kept: up to the line's last byte that is not zero
  short cct;           // the line's length
  origin from;         // where the line's bytes lie in the file read
  std::uint8_t wides;  // entries after the bytes
};
constexpr std::size_t WIDE_ENTRY = 1 + sizeof(char32_t);

enum class kind : std::uint8_t { change, insert, remove };

// One change to the list.
struct record {
  kind what;
  long line;     // the line's number when the change was made
  bytes before;  // change, remove: the line's bytes before
  bytes after;   // change, insert: the line's bytes after
};

// What one command did to the text.
struct step {
  std::vector<record> records;  // in the order they were made
  std::string pool;             // the records' bytes
  spot cursor_before;           // where the cursor stood before the command
  spot cursor_after;            // and after it
  marks marks_before;           // the block marks before the command
  marks marks_after;            // and after it
  bool near_before = true;      // the first change lay at the cursor's line or beside it
  bool near_after = true;       // the last change lay at the cursor's line after it, or beside it
  bool typing = false;          // a run of typed characters on one line
  const row* typed_line = nullptr;  // while open: the line typed on
  int typed_arr = 0;                // while open: the index the last character left the cursor at
  int typed_ins = 1;                // while open: the typing mode
  char last_typed = 0;              // while open: the last character typed
  std::size_t held = 0;             // memory the step holds, once closed
};

std::deque<step> history;  // oldest first; the first `applied` are in the text
std::size_t applied = 0;   // steps in the text: undo takes back history[applied - 1]
long saved_at = -1;        // the `applied` at which the text is as last saved or opened; -1 none
long clean_at = 0;         // the `applied` at which the text is as its file (or, new, as it
                           // started); -1 when no step leads back there
std::size_t held = 0;      // memory the closed steps hold
bool open = false;         // history.back() still takes records
std::unordered_map<const row*, std::size_t> pending;  // open step's lines whose bytes after are read on closing
const row* newest = nullptr;  // of those, the line inserted last, or null: a paste fills it at once
// Lines just inserted one below the other, whose bytes after are read on
// closing too, without a place in `pending` each: the line at index
// first_at + i is rows[i], with record first_record + i, for as long as
// nothing else was inserted or removed (the run then joins `pending`).
struct inserted_run {
  long first_at = 0;
  std::size_t first_record = 0;
  std::vector<const row*> rows;
  bool holds(const row* r) const {
    const long i = number_of(r) - 1 - first_at;
    return i >= 0 && i < static_cast<long>(rows.size()) && rows[static_cast<std::size_t>(i)] == r;
  }
} run;

// The run's lines join `pending`: the list is about to move their indices.
void end_run() {
  for (std::size_t i = 0; i < run.rows.size(); ++i) pending[run.rows[i]] = run.first_record + i;
  run.rows.clear();
}
bool replaying = false;    // undo or redo is changing the list: nothing is recorded
bool fresh = false;        // the history has had no step since it started

// The key being handled.
bool in_key = false;        // between undo_key_begin and undo_key_end
int key_typed = -1;         // the character the key enters, or -1
const row* key_line = nullptr;  // the cursor's line when the key began
int key_arr = 0;            // the cursor's index when the key began
marks key_marks{};          // the marks when the key began
bool key_failed = false;    // recording ran out of memory during the key

marks marks_now() { return {xx1, yy1, xx2, yy2}; }

void set_marks(const marks& m) {
  xx1 = m.x1;
  yy1 = m.y1;
  xx2 = m.x2;
  yy2 = m.y2;
}

// Keep a line's bytes and the characters of its table in a step's pool.
bytes keep(step& s, const row* r) {
  int n = LINE_LEN;
  for (std::uint64_t w = 0; n >= 8; n -= 8) {  // eight zero bytes at a time, then one
    std::memcpy(&w, r->a + n - 8, 8);
    if (w) break;
  }
  while (n > 0 && r->a[n - 1] == 0) --n;
  bytes b{static_cast<std::uint32_t>(s.pool.size()), static_cast<short>(n), r->cct, r->from, 0};
  s.pool.append(r->a, static_cast<std::size_t>(n));
  for (int i = 0; has_wide(r) && i < LINE_LEN; ++i) {
    if (!r->wide[i]) continue;
    char entry[WIDE_ENTRY];
    entry[0] = static_cast<char>(i);
    std::memcpy(entry + 1, &r->wide[i], sizeof(char32_t));
    s.pool.append(entry, WIDE_ENTRY);
    ++b.wides;
  }
  return b;
}

// The k-th character entry of some kept bytes: its place and character.
std::pair<int, char32_t> wide_entry(const step& s, const bytes& b, int k) {
  const char* e = s.pool.data() + b.at + b.n + static_cast<std::size_t>(k) * WIDE_ENTRY;
  char32_t c;
  std::memcpy(&c, e + 1, sizeof c);
  return {static_cast<unsigned char>(e[0]), c};
}

// The character of the table at place i of some kept bytes, or 0.
char32_t wide_in(const step& s, const bytes& b, int i) {
  for (int k = 0; k < b.wides; ++k)
    if (const auto [at, c] = wide_entry(s, b, k); at == i) return c;
  return 0;
}

// Write kept bytes into an empty record that has the table they need.
void fill_from(row* r, const step& s, const bytes& b) {
  std::memcpy(r->a, s.pool.data() + b.at, static_cast<std::size_t>(b.n));
  for (int k = 0; k < b.wides; ++k) {
    const auto [i, c] = wide_entry(s, b, k);
    put_place(r, i, {r->a[i], c});
  }
  r->cct = b.cct;
  r->from = b.from;
}

// Give a line the bytes a step kept; false, with the line as it was,
// without memory for the table they need.
bool put(row* r, const step& s, const bytes& b) {
  if (b.wides && !make_wide(r)) return false;
  change_line(r);
  std::memset(r->a, 0, LINE_LEN);
  clear_wide(r);
  fill_from(r, s, b);
  return true;
}

bool same(const step& s, const bytes& x, const bytes& y) {
  return x.n == y.n && x.cct == y.cct && x.wides == y.wides &&
         std::memcmp(s.pool.data() + x.at, s.pool.data() + y.at, x.n + x.wides * WIDE_ENTRY) == 0;
}

// Give a line another line's places; false, with it as it was, without
// memory for the table they need.
bool copy_line(row* to, const row* from) {
  if (has_wide(from) && !make_wide(to)) return false;
  change_line(to);
  copy_places(to, 0, from, 0, LINE_LEN);
  to->cct = from->cct;
  to->from = from->from;
  return true;
}

// Drop the steps from index `from` on, which are not in the text.
void drop_from(std::size_t from) {
  for (std::size_t i = from; i < history.size(); ++i) held -= history[i].held;
  history.erase(history.begin() + static_cast<std::ptrdiff_t>(from), history.end());
  if (saved_at > static_cast<long>(from)) saved_at = -1;
  if (clean_at > static_cast<long>(from)) clean_at = -1;
}

// Forget every step.
void clear_all() {
  history.clear();
  pending.clear();
  run.rows.clear();
  newest = nullptr;
  applied = 0;
  held = 0;
  open = false;
  saved_at = -1;
  clean_at = -1;
}

// Drop the oldest step.
void drop_oldest() {
  held -= history.front().held;
  history.pop_front();
  --applied;
  if (saved_at >= 0) --saved_at;
  if (clean_at >= 0) --clean_at;
}

// Close the open step: read the bytes its lines ended with, drop it when it
// changed nothing, and keep the history within its bound.
void close_step() {
  if (!open) return;
  open = false;
  step& s = history.back();
  try {
    for (const auto& [line, index] : pending) s.records[index].after = keep(s, line);
    for (std::size_t i = 0; i < run.rows.size(); ++i) s.records[run.first_record + i].after = keep(s, run.rows[i]);
  } catch (const std::bad_alloc&) {
    clear_all();
    return;
  }
  pending.clear();
  run.rows.clear();
  newest = nullptr;
  s.cursor_after = {number_of(t), arr};
  s.marks_after = marks_now();
  s.near_after = std::labs(s.records.back().line - s.cursor_after.line) <= 1;
  s.typed_line = nullptr;
  bool changed = s.marks_before != s.marks_after;
  for (const record& r : s.records)
    changed |= r.what != kind::change || !same(s, r.before, r.after);
  if (!changed) {
    history.pop_back();
    --applied;
    return;
  }
  // What a step does not use of its room goes back, but for a big step
  // that uses most of it: copying megabytes to save a few costs more.
  auto trim = [](auto& v, std::size_t unit) {
    if (v.capacity() * unit < (std::size_t{1} << 20) || v.capacity() - v.size() > v.size() / 2) v.shrink_to_fit();
  };
  trim(s.records, sizeof(record));
  trim(s.pool, 1);
  s.held = sizeof(step) + s.records.capacity() * sizeof(record) + s.pool.capacity();
  if (s.held > undo_limit) {
    clear_all();
    return;
  }
  held += s.held;
  while (held > undo_limit) drop_oldest();
}

// Give the open step for a record, starting one when there is none.
step& current() {
  if (open) return history.back();
  drop_from(applied);
  history.emplace_back();
  ++applied;
  open = true;
  fresh = false;
  step& s = history.back();
  const row* line = in_key ? key_line : t;
  s.cursor_before = {number_of(line), in_key ? key_arr : arr};
  s.marks_before = in_key ? key_marks : marks_now();
  s.typing = in_key && key_typed >= 0;
  s.typed_line = t;
  s.typed_arr = s.cursor_before.arr;
  s.typed_ins = ins;
  return s;
}

// Add a record to the open step; on running out of memory, forget the
// history (a step with a part of its command missing could not be undone
// truly) and record nothing more during this key.
template <typename F>
void record_safely(F add) {
  if (replaying || key_failed) return;
  try {
    add();
  } catch (const std::bad_alloc&) {
    clear_all();
    key_failed = true;
  }
}

// Note in a new step where its first change lies.
void first_record(step& s, long line) {
  if (s.records.size() == 1) s.near_before = std::labs(line - s.cursor_before.line) <= 1;
}

// ---- putting records into effect ---------------------------------------------

// Insert a line of the given bytes so that it gets number n.
bool insert_at(long n, const step& s, const bytes& b) {
  if (n <= 1) {  // above the first line: a new second line takes the first one's bytes
    row* r = insert_below(hd);
    if (!r) return false;
    return copy_line(r, hd) && put(hd, s, b);
  }
  row* above = line_at(n - 1);
  if (!above) return false;
  row* r = insert_below(above);
  if (!r) return false;
  t = r;
  return put(r, s, b);
}

// Remove line n, which is not the only one.
bool remove_at(long n) {
  row* r = line_at(n);
  if (!r || (!r->up() && !r->down())) return false;
  if (t == r) t = r->down() ? r->down() : r->up();
  remove_line(r);
  return true;
}

bool set_bytes(long n, const step& s, const bytes& b) {
  row* r = line_at(n);
  if (!r) return false;
  t = r;
  return put(r, s, b);
}

bool take_back(const step& s, const record& r) {
  switch (r.what) {
    case kind::change: return set_bytes(r.line, s, r.before);
    case kind::insert: return remove_at(r.line);
    case kind::remove: return insert_at(r.line, s, r.before);
  }
  return false;
}

bool do_again(const step& s, const record& r) {
  switch (r.what) {
    case kind::change: return set_bytes(r.line, s, r.after);
    case kind::insert: return insert_at(r.line, s, r.after);
    case kind::remove: return remove_at(r.line);
  }
  return false;
}

// ---- runs of lines -------------------------------------------------------------
//
// A block command inserts or removes many lines one below the other; its
// records are replayed as one run, in one pass over the list, rather than
// line by line. A run, in the order replayed, is either lines put in at
// L, L+1, ... or all at L (each above the one before), or lines taken out
// at L, L-1, ... or all at L.

enum class effect : std::uint8_t { put_in, take_out, other };

// What replaying a record does to the list: undo takes back, redo does again.
effect effect_of(const record& r, bool undoing) {
  if (r.what == kind::change) return effect::other;
  return (r.what == kind::insert) == undoing ? effect::take_out : effect::put_in;
}

// How many records from `at` on (stepping by `dir`, within [0, size)) are
// one run with the record at `at`; `same` tells whether its lines are all
// at one line (else they go one by one).
template <typename Records>
long run_length(const Records& rs, long at, long dir, bool undoing, bool& same) {
  const long size = static_cast<long>(rs.size());
  const effect e = effect_of(rs[static_cast<std::size_t>(at)], undoing);
  same = false;
  if (e == effect::other) return 1;
  const long step_line = e == effect::put_in ? 1 : -1;  // lines one by one
  long k = at + dir, m = 1;
  const long first = rs[static_cast<std::size_t>(at)].line;
  if (k >= 0 && k < size && effect_of(rs[static_cast<std::size_t>(k)], undoing) == e)
    same = rs[static_cast<std::size_t>(k)].line == first;
  for (; k >= 0 && k < size; k += dir, ++m) {
    const record& r = rs[static_cast<std::size_t>(k)];
    if (effect_of(r, undoing) != e || r.line != (same ? first : first + m * step_line)) break;
  }
  return m;
}

// A record made from kept bytes, no line of the list yet; null without memory.
row* record_from(const step& s, const bytes& b) {
  row* r = new_record();
  if (!r) return nullptr;
  if (b.wides && !make_wide(r)) {
    free_record(r);
    return nullptr;
  }
  fill_from(r, s, b);
  return r;
}

// Put in m lines of kept bytes so that the first gets number n, in one
// pass; false, with the list as it was, without memory.
bool insert_run_at(long n, const step& s, const std::vector<const bytes*>& lines) {
  const long m = static_cast<long>(lines.size());
  std::vector<row*> made;
  auto give_back = [&made] {
    for (row* r : made) free_record(r);
    return false;
  };
  try {
    made.reserve(static_cast<std::size_t>(m) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Above the first line, the first line takes the run's first bytes and
  // a new line after the run takes its own.
  const bool above_first = n <= 1;
  for (long k = above_first ? 1 : 0; k < m; ++k) {
    row* r = record_from(s, *lines[static_cast<std::size_t>(k)]);
    if (!r) return give_back();
    made.push_back(r);
  }
  row* above = above_first ? hd : line_at(n - 1);
  if (!above) return give_back();
  if (above_first) {
    row* r = new_record();
    if (!r) return give_back();
    made.push_back(r);
    if (has_wide(hd) && !make_wide(r)) return give_back();
    copy_places(r, 0, hd, 0, LINE_LEN);
    r->cct = hd->cct;
    r->from = hd->from;
    if (lines[0]->wides && !make_wide(hd)) return give_back();
  }
  if (!insert_records_below(above, made.data(), static_cast<long>(made.size()))) return give_back();
  t = made.back();
  return !above_first || put(hd, s, *lines[0]);
}

// Take out the m lines from number n on, in one pass; false when the text has not them all.
bool remove_run_at(long n, long m) {
  if (n < 1 || n + m - 1 > lines_in_text() || m >= lines_in_text()) return false;
  const long here = number_of(t);
  if (here >= n && here < n + m) t = n + m <= lines_in_text() ? line_at(n + m) : line_at(n - 1);
  remove_lines(n, m);
  return true;
}

// Replay the records of a step from index `at` on, stepping by `dir`,
// taking each back (undoing) or doing it again; false when the list does
// not match them.
template <typename Records>
bool replay(const step& s, const Records& rs, bool undoing) {
  const long size = static_cast<long>(rs.size());
  const long dir = undoing ? -1 : 1;
  for (long at = undoing ? size - 1 : 0; at >= 0 && at < size;) {
    bool same = false;
    const long m = run_length(rs, at, dir, undoing, same);
    const record& r = rs[static_cast<std::size_t>(at)];
    bool ok;
    if (m < 2) {
      ok = undoing ? take_back(s, r) : do_again(s, r);
    } else if (effect_of(r, undoing) == effect::take_out) {
      ok = remove_run_at(same ? r.line : r.line - m + 1, m);
    } else {
      std::vector<const bytes*> lines;
      try {
        lines.resize(static_cast<std::size_t>(m));
      } catch (const std::bad_alloc&) {
        return false;
      }
      // Lines all put in at one line end in the order opposite to their records'.
      for (long k = 0; k < m; ++k) {
        const record& x = rs[static_cast<std::size_t>(at + k * dir)];
        lines[static_cast<std::size_t>(same ? m - 1 - k : k)] = undoing ? &x.before : &x.after;
      }
      ok = insert_run_at(r.line, s, lines);
    }
    if (!ok) return false;
    at += m * dir;
  }
  return true;
}

// Where a step's first change lies: its line, at the first byte it changed.
spot first_change(const step& s) {
  const record& r = s.records.front();
  int at = 0;
  if (r.what == kind::change) {
    const char* x = s.pool.data() + r.before.at;
    const char* y = s.pool.data() + r.after.at;
    int n = std::max(r.before.n, r.after.n);
    while (at < n && (at < r.before.n ? x[at] : 0) == (at < r.after.n ? y[at] : 0) &&
           wide_in(s, r.before, at) == wide_in(s, r.after, at))
      ++at;
  }
  return {r.line, std::min(at, static_cast<int>(LINE_LEN))};
}

// Put the cursor at a position (on the last line when the text has no
// such line), moving the view just enough to show it, or to show it
// mid-screen when it lies far outside the view.
void show(spot where) {
  row* r = line_at(std::max(1L, where.line));
  show_at(r ? r : last_of_text(), where.arr, NEAR_OR_MIDDLE);
}

// The list no longer matches the step being replayed (no memory for a line):
// the history cannot be trusted, so it goes.
void replay_failed() {
  clear_all();
  save = 0;
  bell();
  show({1, 0});
}

// ---- what the list reports ------------------------------------------------------

// Note that a line's bytes are about to change.
void note_changing(const row* r) {
  if (r == newest) return;  // the step reads its bytes after on closing
  record_safely([r] {
    if (open && (run.holds(r) || pending.count(r))) return;  // the step reads its bytes after on closing
    step& s = current();
    record rec{kind::change, number_of(r), keep(s, r), {}};
    s.records.push_back(rec);
    pending[r] = s.records.size() - 1;
    first_record(s, rec.line);
  });
}

// Note that a line has just been linked into the list.
void note_inserted(const row* r) {
  record_safely([r] {
    step& s = current();
    s.records.push_back({kind::insert, number_of(r), {}, {}});
    const std::size_t index = s.records.size() - 1;
    const long at = number_of(r) - 1;
    if (run.rows.empty() || at != run.first_at + static_cast<long>(run.rows.size()) ||
        index != run.first_record + run.rows.size()) {
      end_run();
      run.first_at = at;
      run.first_record = index;
    }
    run.rows.push_back(r);
    newest = r;
    first_record(s, s.records.back().line);
  });
}

// Note that a line is about to be unlinked and freed.
void note_removing(const row* r) {
  record_safely([r] {
    step& s = current();
    end_run();
    auto p = pending.empty() ? pending.end() : pending.find(r);
    if (p != pending.end()) {
      s.records[p->second].after = keep(s, r);
      pending.erase(p);
      if (r == newest) newest = nullptr;
    }
    record rec{kind::remove, number_of(r), keep(s, r), {}};
    s.records.push_back(rec);
    first_record(s, rec.line);
  });
}

// Make room in the open step for n records to come and their bytes (a line
// keeps about half of LINE_LEN), so that a big run does not copy the step's
// arrays as they grow; without memory the records find out for themselves.
// No more than the history's bound: a step past it is not kept.
void note_coming(long n) {
  if (replaying || key_failed) return;
  const std::size_t more = std::min(static_cast<std::size_t>(n), undo_limit / sizeof(record));
  auto make_room = [](auto& v, std::size_t want) {  // and some over, for the command's next records
    if (v.capacity() < want) v.reserve(std::max(want + want / 8, 2 * v.capacity()));
  };
  try {
    step& s = current();
    make_room(s.records, s.records.size() + more);
    make_room(s.pool, s.pool.size() + more * (LINE_LEN / 2));
    make_room(run.rows, run.rows.size() + more);
  } catch (const std::bad_alloc&) {
  }
}

// Start a new history: the list it spoke of is gone.
void forget() {
  clear_all();
  clean_at = 0;  // the next text is as it comes, from its file or new
  fresh = true;
  in_key = false;  // the key's cursor line is gone with the list
  key_failed = false;
}

// The history hears of every change from the list, its own replays too,
// which `replaying` leaves out. A change of padding alone is no step: the
// cursor adds and takes back blanks at a line's end as it moves.
class recorder final : public list_observer {
 public:
  recorder() { observe_list(this); }
  void changing(const row* r, change what) override {
    if (what == change::content) note_changing(r);
  }
  void inserted(const row* r) override { note_inserted(r); }
  void removing(const row* r) override { note_removing(r); }
  void dropping() override { forget(); }
  void coming(long n) override { note_coming(n); }
};

recorder listening;

}  // namespace

// Start a new history, within the bound it starts with.
void undo_reset() {
  forget();
  undo_limit = FIRST_LIMIT;
}

// Note that the text has just been saved: this is the state to compare with.
void undo_saved() {
  close_step();
  saved_at = static_cast<long>(applied);
  clean_at = saved_at;
}

bool text_changed() { return clean_at < 0 || static_cast<long>(applied) != clean_at; }

// Note that the text just put in place has unsaved changes.
void undo_changed_elsewhere() {
  close_step();
  clean_at = -1;
}

// ---- the key loop's brackets ---------------------------------------------------

// Note where a key begins; a typed character goes on with the typing step
// while it is on the same line, at the same place, in the same mode, and not
// the first letter of a new word.
void undo_key_begin(int typed) {
  if (open) {
    const step& s = history.back();
    bool goes_on = typed >= 0 && s.typing && t == s.typed_line && arr == s.typed_arr &&
                   ins == s.typed_ins && !(typed != ' ' && s.last_typed == ' ');
    if (!goes_on) close_step();
  }
  if (fresh && save == 1) saved_at = 0;
  in_key = true;
  key_typed = typed;
  key_line = t;
  key_arr = arr;
  key_marks = marks_now();
  key_failed = false;
}

// Note that a key has been handled: close its step unless typing may go on.
// A new text that counts as saved (an open, a new buffer) is the state undo
// and redo compare with.
void undo_key_end() {
  if (open) {
    step& s = history.back();
    if (s.typing && key_typed >= 0 && t == s.typed_line) {
      if (arr != s.typed_arr) s.last_typed = static_cast<char>(key_typed);
      s.typed_arr = arr;
    } else {
      close_step();
    }
  }
  if (fresh && save == 1) saved_at = 0;
  in_key = false;
  key_failed = false;
}

// ---- the commands --------------------------------------------------------------

// Take back the last step, or ring the bell when there is none.
void undo() {
  close_step();
  if (applied == 0) {
    bell();
    return;
  }
  const step& s = history[applied - 1];
  replaying = true;
  const bool ok = replay(s, s.records, true);
  replaying = false;
  if (!ok) {
    replay_failed();
    return;
  }
  --applied;
  if (s.marks_before != s.marks_after) set_marks(s.marks_before);
  show(s.near_before ? s.cursor_before : first_change(s));
  save = static_cast<long>(applied) == saved_at ? 1 : 0;
}

// Do again the last step taken back, or ring the bell when there is none.
void redo() {
  close_step();
  if (applied == history.size()) {
    bell();
    return;
  }
  const step& s = history[applied];
  replaying = true;
  const bool ok = replay(s, s.records, false);
  replaying = false;
  if (!ok) {
    replay_failed();
    return;
  }
  ++applied;
  if (s.marks_before != s.marks_after) set_marks(s.marks_after);
  show(s.near_after ? s.cursor_after : first_change(s));
  save = static_cast<long>(applied) == saved_at ? 1 : 0;
}

long undo_steps() { return static_cast<long>(applied); }
long redo_steps() { return static_cast<long>(history.size() - applied); }
std::size_t undo_bytes_held() { return held; }
