// The block commands: setting the marks, the block highlight, and copy, cut
// and paste through the clipboard.
#include "edit.h"

#include <algorithm>
#include <cstring>

#include "editing.h"
#include "lines.h"
#include "state.h"
#include "view.h"

int xx3 = 0;
char text[3000];
char32_t text_wide[3000];
int length = 0;

namespace {

constexpr int CLIP_BYTES = static_cast<int>(sizeof text);  // room in the clipboard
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

// A clipboard being filled: its bytes, and the characters apart they stand for.
struct clip_t {
  char bytes[sizeof text] = {};
  char32_t wide[sizeof text] = {};
  int n = 0;
};

// Append the places of a line from index `from` up to (not including) `to`,
// stopping at its first zero byte; false when the clipboard has no room.
bool take(clip_t& clip, const row* r, int from, int to) {
  for (int i = from; i < to && r->a[i] != 0; ++i) {
    if (clip.n >= CLIP_BYTES) return false;
    clip.wide[clip.n] = wide_at(r, i);
    clip.bytes[clip.n++] = r->a[i];
  }
  return true;
}

// Append the zero byte that ends a clipboard line; false when there is no room.
bool separate(clip_t& clip) {
  if (clip.n >= CLIP_BYTES) return false;
  clip.bytes[clip.n++] = 0;
  return true;
}

// Fill the clipboard from the marked block (only when `fill`) and give its
// length, or -1 when the marks describe no block (unset, out of order, on
// lines the text has not, or a one-line block whose end mark lies inside the
// text of its line) or the block does not fit; the clipboard is then left as
// it was.
int take_block(bool fill) {
  if (yy1 < 1 || yy2 < yy1) return -1;
  row* first = line_at(yy1);
  row* last = line_at(yy2);
  if (!first || !last) return -1;
  if (yy1 == yy2 && first->cct > xx2) return -1;
  clip_t clip;
  if (!take(clip, first, xx1, LINE_LEN)) return -1;
  if (yy1 != yy2) {
    if (!separate(clip)) return -1;
    for (row* p = first->down(); p != last; p = p->down())
      if (!take(clip, p, 0, LINE_LEN) || !separate(clip)) return -1;
    if (!take(clip, last, 0, std::min(xx2, LINE_LEN))) return -1;
  }
  if (fill) {
    std::memcpy(text, clip.bytes, sizeof text);
    std::memcpy(text_wide, clip.wide, sizeof text_wide);
  }
  return clip.n;
}

// Delete the current line as ctrl_y does, leaving the repaint to the cut's
// end; when it is the line the cursor is to end on, that becomes the line
// that takes its place.
void delete_line(row*& keep) {
  if (t == keep && t->down()) keep = t->down();
  remove_current_line();
}

// Fill a line from index `at` with the clipboard line starting at `pos`,
// as far as the line has room; `pos` ends on the first byte not placed.
// A text of bytes holds no character apart (a clipboard filled in a text of
// UTF-8 characters may have some): those are left out, and `left_out` says
// so. False, with nothing placed, without memory for the table the line needs.
bool fill(row* r, int at, int& pos, bool& left_out) {
  const bool holds_apart = text_is_utf8();
  bool apart = false;
  for (int i = at, k = pos; holds_apart && i < LINE_LEN && k < CLIP_BYTES && text[k] != 0; ++i, ++k)
    apart |= text_wide[k] != 0;
  if (apart && !make_wide(r)) return false;
  change_line(r);
  int i = at;
  for (; i < LINE_LEN && pos < CLIP_BYTES && text[pos] != 0; ++pos) {
    if (text_wide[pos] && !holds_apart) {
      left_out = true;
      continue;
    }
    put_place(r, i++, {text[pos], text_wide[pos]});
  }
  r->cct = static_cast<short>(i);
  return true;
}

// Make the line just inserted below the cursor's line the current one,
// moving the cursor's row down, or the view when it is on the last row.
void step_down() {
  t = t->down();
  if (ro < 23) ++ro;
  else page = page->down();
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
  std::memset(text, 0, sizeof text);
  std::memset(text_wide, 0, sizeof text_wide);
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
int copy() { return std::max(0, take_block(true)); }

// Tell whether the marks describe a block that copy and cut would take.
bool marked_block() { return take_block(false) >= 0; }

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
  int r = take_block(true);
  if (r < 0) return 0;
  row* keep = t;
  for (long n = number_of(keep); n > first && n <= last && keep->down(); ++n) keep = keep->down();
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
  for (long k = 0; k < last - first - 1; ++k) delete_line(keep);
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
void paste(int len) {
  const long at = number_of(t);
  const long lines_before = lines_in_text();
  xx3 = arr;
  change_line(t);
  row* moved = nullptr;  // the line that takes the old text of the cursor's line
  if (t->cct != 0) {
    moved = insert_below(t);
    if (moved && has_wide(t) && !make_wide(moved)) {
      remove_line(moved);
      moved = nullptr;
    }
    if (!moved) {
      bell();
      return;
    }
    change_line(moved);
    copy_places(moved, 0, t, 0, LINE_LEN);  // moved has the table it needs
    moved->cct = t->cct;
    fill_places(t, 0, LINE_LEN, 0);
    t->cct = 0;
  }
  fill_places(t, 0, std::min(xx3, LINE_LEN), ' ');
  int pos = 0;
  bool left_out = false;                                   // characters apart a text of bytes cannot hold
  bool room = fill(t, xx3, pos, left_out);                 // memory for the tables of the lines filled
  bool more = room && pos < CLIP_BYTES && text[pos] != 0;  // the first line did not fit
  if (!more) ++pos;
  while (room && (more || pos < std::min(len, CLIP_BYTES))) {
    row* r = insert_below(t);
    if (!r) {
      room = false;
      break;
    }
    step_down();
    room = fill(r, 0, pos, left_out);
    more = false;
    ++pos;
  }
  if (!room || left_out) bell();
  if (moved) step_down();
  // The marks follow the lines they named: lines after the cursor's line (and
  // that line itself when its text moved down) are further down by `added`.
  const long added = lines_in_text() - lines_before;
  const long from = moved ? at : at + 1;
  if (yy1 >= from) yy1 += added;
  if (yy2 >= from) yy2 += added;
  ref_scr();
}
