// The block commands: setting the marks, the block highlight, and copy, cut
// and paste through the clipboard.
#include "edit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "console.h"
#include "editing.h"
#include "lines.h"
#include "pasting.h"
#include "screen.h"
#include "state.h"
#include "view.h"

// The clipboard holds a block of any size: one that fits CLIP_FLOOR bytes
// in its own bytes, a bigger one in bytes from the heap (with a table of
// the characters apart only when it has any), given back when another
// block replaces it. A block command that cannot get memory says so and
// changes nothing.
namespace {
char floor_bytes[CLIP_FLOOR];
char32_t floor_wide[CLIP_FLOOR];
}  // namespace

int xx3 = 0;
char* text = floor_bytes;
char32_t* text_wide = floor_wide;
int text_room = CLIP_FLOOR;
int length = 0;

namespace {

constexpr long MOST_CLIP = INT_MAX;  // bytes a block may take: `length` counts them
constexpr int HIGHLIGHT = 0x70;   // black on light grey: a block on the screen
constexpr int LAST_SHOWN = 77;    // last index the unscrolled view shows, in column 79

// Give the screen row of a line in the current view (it may lie outside rows 3 to 23).
long row_of(const row* r) { return 3 + number_of(r) - number_of(page); }

// Paint indexes from..to of a line in the block colours, when its row is shown.
void paint(const row* r, int from, int to) {
  long y = row_of(r);
  if (y < 3 || y > 23) return;
  for (int i = from; i <= to && i <= LAST_SHOWN; ++i) write_place(static_cast<int>(y), i + 2, r, i, HIGHLIGHT);
}

// Say that a block command has no memory for what it needs, until a key is
// pressed; then show the text again.
void tell_no_memory(const char* message) {
  msg_box(1, true);
  con::gotoxy(21, 13);
  con::cputs(message);
  key_at(waits_at::notice);
  colors(0, 3);
  ref_scr();
}

// The places of a line from index `from` up to (not including) `to`,
// stopping at its first zero byte.
int piece(const row* r, int from, int to) {
  if (from >= to) return 0;
  const void* zero = std::memchr(r->a + from, 0, static_cast<std::size_t>(to - from));
  return zero ? static_cast<int>(static_cast<const char*>(zero) - (r->a + from)) : to - from;
}

// Tell whether the marks describe a block: set, in order, on lines the text
// has, and not a one-line block whose end mark lies inside the text of its line.
bool block_marked() {
  if (yy1 < 1 || yy2 < yy1 || yy2 > lines_in_text()) return false;
  line_copy scratch;
  return yy1 != yy2 || read_line_at(yy1 - 1, scratch)->cct <= xx2;
}

// Call put(line, from, n) for each piece of the marked block in order, and
// separate() between lines: the first line from xx1, the lines between it
// and the last whole, the last up to xx2. The lines are read as the list
// holds them, with no record made for a line that is none.
template <typename P, typename S>
void each_piece(P put, S separate) {
  line_copy scratch;
  const int x1 = std::min(xx1, LINE_LEN);
  const row* r = read_line_at(yy1 - 1, scratch);
  put(r, x1, piece(r, x1, LINE_LEN));
  if (yy1 == yy2) return;
  separate();
  for (long i = yy1; i < yy2 - 1; ++i) {
    r = read_line_at(i, scratch);
    put(r, 0, piece(r, 0, LINE_LEN));
    separate();
  }
  r = read_line_at(yy2 - 1, scratch);
  put(r, 0, piece(r, 0, std::min(xx2, LINE_LEN)));
}

constexpr int NO_BLOCK = -1;

// Fill the clipboard from the marked block and give its length; NO_BLOCK
// when the marks describe none, NO_MEMORY when there is no memory for it
// (said so). The clipboard is then left as it was. Each line of the block
// is read once, into bytes kept aside, and then copied into the clipboard's
// own room: reading a line the list holds as its origin costs more than
// the copy.
int take_block() {
  if (!block_marked()) return NO_BLOCK;
  std::vector<char> bytes;
  std::vector<char32_t> wide;  // from the first character apart on: one for each byte
  bool apart = false, too_big = false;
  try {  // about half of LINE_LEN a line, up to 64 MB: past it the bytes grow as they come
    bytes.reserve(static_cast<std::size_t>(std::min(yy2 - yy1 + 1, (64L << 20) / (LINE_LEN / 2))) * (LINE_LEN / 2));
  } catch (const std::bad_alloc&) {
  }
  try {
    each_piece(
        [&](const row* r, int from, int k) {
          if (too_big || static_cast<long>(bytes.size()) + k > MOST_CLIP) {
            too_big = true;
            return;
          }
          bool here = false;
          for (int i = from; has_wide(r) && i < from + k && !here; ++i) here = r->wide[i] != 0;
          if (here && !apart) wide.assign(bytes.size(), 0);
          apart |= here;
          bytes.insert(bytes.end(), r->a + from, r->a + from + k);
          if (!apart) return;
          if (has_wide(r)) wide.insert(wide.end(), r->wide + from, r->wide + from + k);
          else wide.resize(wide.size() + static_cast<std::size_t>(k), 0);
        },
        [&] {
          if (too_big || static_cast<long>(bytes.size()) + 1 > MOST_CLIP) {
            too_big = true;
            return;
          }
          bytes.push_back(0);
          if (apart) wide.push_back(0);
        });
  } catch (const std::bad_alloc&) {
    too_big = true;
  }
  if (too_big) {
    tell_no_memory("No memory for the block. Press a KEY");
    return NO_MEMORY;
  }
  const long n = static_cast<long>(bytes.size());
  const bool own = n <= CLIP_FLOOR;
  char* room_bytes = own ? floor_bytes : new (std::nothrow) char[static_cast<std::size_t>(n)];
  char32_t* room_wide = own ? floor_wide : apart ? new (std::nothrow) char32_t[static_cast<std::size_t>(n)]() : nullptr;
  if (!room_bytes || (apart && !room_wide)) {
    if (!own) {
      delete[] room_bytes;
      delete[] room_wide;
    }
    tell_no_memory("No memory for the block. Press a KEY");
    return NO_MEMORY;
  }
  if (text != floor_bytes) delete[] text;
  if (text_wide != floor_wide) delete[] text_wide;
  const long room = own ? CLIP_FLOOR : n;
  if (n > 0) std::memcpy(room_bytes, bytes.data(), static_cast<std::size_t>(n));
  std::memset(room_bytes + n, 0, static_cast<std::size_t>(room - n));
  if (room_wide && apart) std::memcpy(room_wide, wide.data(), static_cast<std::size_t>(n) * sizeof(char32_t));
  else if (room_wide) std::memset(room_wide, 0, static_cast<std::size_t>(n) * sizeof(char32_t));
  if (room_wide) std::memset(room_wide + n, 0, static_cast<std::size_t>(room - n) * sizeof(char32_t));
  text = room_bytes;
  text_wide = room_wide;
  text_room = static_cast<int>(room);
  return static_cast<int>(n);
}

// Delete the current line as ctrl_y does, leaving the repaint to the cut's
// end; when it is the line the cursor is to end on, that becomes the line
// that takes its place.
void delete_line(row*& keep) {
  if (t == keep && t->down()) keep = t->down();
  remove_current_line();
}

// A text of bytes holds no character apart, though a clipboard filled in a
// text of UTF-8 characters may: a paste there leaves them out, taking no
// place, and rings the bell once.
bool drops_apart() { return text_wide && !text_is_utf8(); }
bool left_out = false;  // the paste going on left characters apart out

// Where the clipboard line starting at `pos` stops when it fills a line from
// index `at`: at its zero byte, at the end of the clipboard, or where the
// line has no more room.
int fill_end(int at, int pos) {
  const int n = std::min(LINE_LEN - at, text_room - pos);
  if (n <= 0) return pos;
  if (drops_apart()) {
    int places = 0, k = pos;
    for (; k < text_room && text[k] != 0; ++k) {
      if (text_wide[k]) continue;
      if (places == LINE_LEN - at) break;
      ++places;
    }
    return k;
  }
  const void* zero = std::memchr(text + pos, 0, static_cast<std::size_t>(n));
  return zero ? static_cast<int>(static_cast<const char*>(zero) - text) : pos + n;
}

// Tell whether the clipboard's bytes from `pos` up to `end` stand for any
// character apart the line will hold.
bool apart_in(int pos, int end) {
  if (drops_apart()) return false;
  for (int k = pos; text_wide && k < end; ++k)
    if (text_wide[k]) return true;
  return false;
}

// Fill a line from index `at` with the clipboard line starting at `pos`, as
// far as the line has room; `pos` ends on the first byte not placed. The
// line has the table its places need (apart_in), and on the list it was
// told to change_line.
void fill(row* r, int at, int& pos) {
  const int end = fill_end(at, pos);
  if (drops_apart()) {
    int i = at;
    for (int k = pos; k < end; ++k) {
      if (text_wide[k]) {
        left_out = true;
        continue;
      }
      put_place(r, i++, {text[k], 0});
    }
    r->cct = static_cast<short>(i);
    pos = end;
    return;
  }
  const int n = end - pos;
  std::memcpy(r->a + at, text + pos, static_cast<std::size_t>(n));
  if (apart_in(pos, end)) {
    for (int k = 0; k < n; ++k) put_place(r, at + k, {text[pos + k], text_wide[pos + k]});
  } else if (has_wide(r)) {
    std::memset(r->wide + at, 0, static_cast<std::size_t>(n) * sizeof(char32_t));
  }
  r->cct = static_cast<short>(at + n);
  pos = end;
}

// Paint the marked block as ctrl_kk does: nothing when it is out of order,
// spans more than 22 lines or the view is scrolled sideways.
void paint_marked() {
  if (yy1 < 1 || yy1 > yy2 || yy1 + 21 < yy2 || tck != 0) return;
  row* p = line_at(yy1);
  if (!p) return;
  paint(p, xx1, LAST_SHOWN);
  if (yy1 == yy2) return;
  for (p = p->down(); p && number_of(p) < yy2; p = p->down()) paint(p, 0, LAST_SHOWN);
  if (p) paint(p, 0, xx2 - 1);
}

// A run of Shift-moves: where it began, and the marks and the cursor as its
// last move left them, by which the next Shift-move knows it goes on.
struct shift_run {
  long anchor_line = 0;  // 0: no run
  int anchor_arr = 0;
  int x1 = 0, x2 = 0;
  long y1 = 0, y2 = 0;
  long line = 0;
  int at = 0;
} run;

}  // namespace

void shift_move(void (*move)()) {
  const long here = number_of(t);
  const bool goes_on = run.anchor_line != 0 && run.x1 == xx1 && run.y1 == yy1 && run.x2 == xx2 && run.y2 == yy2 &&
                       run.line == here && run.at == arr;
  if (!goes_on) {
    run.anchor_line = here;
    run.anchor_arr = arr;
  }
  move();
  const long now = number_of(t);
  const bool after = now > run.anchor_line || (now == run.anchor_line && arr >= run.anchor_arr);
  xx1 = after ? run.anchor_arr : arr;
  yy1 = after ? run.anchor_line : now;
  xx2 = after ? arr : run.anchor_arr;
  yy2 = after ? now : run.anchor_line;
  ref_scr();
  paint_marked();
  run.x1 = xx1, run.y1 = yy1, run.x2 = xx2, run.y2 = yy2;
  run.line = now;
  run.at = arr;
}

bool join_lines() {
  row* next = t->down();
  if (!next || t->cct + next->cct > LINE_LEN || (has_wide(next) && !make_wide(t))) {
    bell();
    return false;
  }
  const long n = number_of(t);
  const int at = t->cct;
  change_line(t);
  copy_places(t, at, next, 0, next->cct);  // t has the table it needs
  t->cct = static_cast<short>(at + next->cct);
  // Marks on the lines below move up with them; a mark on the line joined
  // moves to where its text went.
  auto follow = [n, at](int& x, long& y) {
    if (y == n + 1) {
      y = n;
      x = std::min(x + at, static_cast<int>(LINE_LEN));
    } else if (y > n + 1) {
      --y;
    }
  };
  follow(xx1, yy1);
  follow(xx2, yy2);
  remove_line(next);
  arr = at;
  if (arr < tck || arr - tck > 77) tck = arr <= 77 ? 0 : arr - 77;
  col = arr - tck + 2;
  ref_scr();
  return true;
}

// Forget the block: set every mark to 0.
void clear_marks() {
  xx1 = xx2 = 0;
  yy1 = yy2 = 0;
}

// Empty the clipboard, forget where the last paste began, and end any run
// of Shift-moves.
void edit_reset() {
  xx3 = 0;
  if (text != floor_bytes) delete[] text;
  if (text_wide != floor_wide) delete[] text_wide;
  text = floor_bytes;
  text_wide = floor_wide;
  text_room = CLIP_FLOOR;
  std::memset(text, 0, CLIP_FLOOR);
  std::memset(text_wide, 0, CLIP_FLOOR * sizeof(char32_t));
  length = 0;
  run = shift_run{};
}

// Set the begin mark at the cursor.
void ctrl_kb() {
  xx1 = arr;
  yy1 = number_of(t);
}

// Set the end mark at the cursor and paint the block on the text area.
void ctrl_kk() {
  if (yy1 == 0) return;
  xx2 = arr;
  yy2 = number_of(t);
  if (yy1 + 21 < yy2) return;
  if (tck != 0) return;
  if (yy1 > yy2) return;  // the begin mark is not above the cursor
  row* p = t;
  for (long n = yy2; n > yy1; --n) p = p->up();
  paint(p, xx1, LAST_SHOWN);
  if (yy1 == yy2) return;
  for (p = p->down(); p != t; p = p->down()) paint(p, 0, LAST_SHOWN);
  paint(t, 0, xx2 - 1);
}

// Copy the block into the clipboard; give its length, 0 when nothing was copied.
int copy() {
  const int n = take_block();
  return n == NO_BLOCK ? 0 : n;
}

// Tell whether the marks describe a block that copy and cut would take.
bool marked_block() { return block_marked(); }

// Tell whether the marks describe a block; ring the bell when they do not,
// so that a block command refused changes nothing but is heard.
bool block_or_bell() {
  if (marked_block()) return true;
  bell();
  return false;
}

// Copy the block into the clipboard and remove it from the text; give the
// clipboard's length, 0 when nothing was cut.
int cut() {
  long first = yy1, last = yy2;
  int r = take_block();
  if (r == NO_MEMORY) return NO_MEMORY;
  if (r < 0) return 0;
  row* keep = t;
  // A cursor inside the block ends on the line after it (the text's last line when there is none).
  if (const long n = number_of(keep); n > first && n <= last) keep = line_at(std::min(last + 1, lines_in_text()));
  t = line_at(first);
  change_line(t);
  fill_places(t, std::min(xx1, LINE_LEN), LINE_LEN - std::min(xx1, LINE_LEN), 0);
  t->cct = static_cast<short>(std::min<int>(t->cct, xx1));
  if (xx1 == 0) delete_line(keep);
  else if (t->down()) t = t->down();
  // The marks after a cut: both up by one when the block's first line went,
  // whatever the deletions inside the block did to them.
  const long up = xx1 == 0 ? 1 : 0;
  if (first == last) {
    yy1 = first - up, yy2 = last - up;
    show_at(t, 0, JUST_ENOUGH);
    return r;
  }
  // The lines between the first and the last, in one pass: t is the first
  // of them; `keep` among them (the first line went with the cursor on it)
  // goes on to the line after them, as deleting them one by one moves it.
  if (const long between = last - first - 1; between > 0) {
    const long n = number_of(t);
    const long kept = number_of(keep);
    t = line_at(n + between);
    if (kept >= n && kept < n + between) keep = t;
    remove_lines(n, between);
    tck = 0;
    col = 2;
  }
  arr = 0;
  for (int k = 0; k < xx2; ++k) deleat();
  if (t->cct == 0) delete_line(keep);
  yy1 = first - up, yy2 = last - up;
  show_at(keep, 0, JUST_ENOUGH);
  return r;
}

// Insert the clipboard's len bytes at the cursor: the first clipboard line
// from the cursor's index, the others on new lines below, and the text that
// stood on the cursor's line on a line of its own after them. A first line
// too long for the room right of the cursor goes on over the next line.
// Every new line is made, and the cursor's line given the table it needs,
// before the text changes: without memory for them the paste says so and
// changes nothing.
void paste(int len) {
  left_out = false;
  const long at = number_of(t);
  const int from = std::min(arr, LINE_LEN);
  std::vector<row*> fresh;  // the new lines in order, then the cursor line's old text
  auto give_back = [&fresh] {
    for (row* r : fresh) free_record(r);
    fresh.clear();
    tell_no_memory("No memory for the paste. Press a KEY");
  };
  // The first clipboard line, on the cursor's line: then where the rest begins.
  int pos = fill_end(from, 0);
  const bool first_apart = apart_in(0, pos);
  bool more = pos < text_room && text[pos] != 0;  // the first line did not fit
  if (!more) ++pos;
  try {
    while (more || pos < std::min(len, text_room)) {
      row* r = new_record();
      if (!r) return give_back();
      fresh.push_back(r);
      if (apart_in(pos, fill_end(0, pos)) && !make_wide(r)) return give_back();
      fill(r, 0, pos);
      more = false;
      ++pos;
    }
    if (t->cct != 0) {
      row* moved = new_record();
      if (!moved) return give_back();
      fresh.push_back(moved);
      if (has_wide(t) && !make_wide(moved)) return give_back();
      copy_places(moved, 0, t, 0, LINE_LEN);  // moved has the table it needs
      moved->cct = t->cct;
    }
  } catch (const std::bad_alloc&) {
    return give_back();
  }
  if ((first_apart && !make_wide(t)) || !room_for_lines(static_cast<long>(fresh.size()))) return give_back();
  const bool moved = t->cct != 0;
  xx3 = arr;
  change_line(t);
  if (moved) {
    fill_places(t, 0, LINE_LEN, 0);
    t->cct = 0;
  }
  fill_places(t, 0, std::min(xx3, LINE_LEN), ' ');
  int first_pos = 0;
  fill(t, from, first_pos);
  const long added = static_cast<long>(fresh.size());
  insert_records_below(t, fresh.data(), added);  // room_for_lines made room
  // The cursor steps down to the last new line, its row with it until the
  // last row, then the view.
  const int rows = std::min(23 - ro, static_cast<int>(std::min<long>(added, 23)));
  const long page_line = number_of(page) + (added - rows);
  ro += rows;
  t = line_at(at + added);
  page = line_at(page_line);
  // The marks follow the lines they named: lines after the cursor's line (and
  // that line itself when its text moved down) are further down by `added`.
  const long after = moved ? at : at + 1;
  if (yy1 >= after) yy1 += added;
  if (yy2 >= after) yy2 += added;
  ref_scr();
  if (left_out) bell();
}
