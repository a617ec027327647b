// The commands on the text at the cursor: a new buffer, character entry,
// line split and deletion, cursor movement, and the check of the editing
// state.
#include "editing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console.h"
#include "lines.h"
#include "state.h"
#include "view.h"

int save = 0;
char title[80];
int xx1 = 0;
long yy1 = 0;
int xx2 = 0;
long yy2 = 0;

// ---- the buffer ----------------------------------------------------------------

// Put the buffer's state as the program starts it: no title, not saved, no marks.
void editing_reset() {
  save = 0;
  title[0] = '\0';
  xx1 = xx2 = 0;
  yy1 = yy2 = 0;
}

// Put the cursor in column 2 of row 3, the view unscrolled, in insert mode.
void reset_cursor() {
  ins = 1;
  col = 2;
  ro = 3;
  tck = 0;
  arr = 0;
}

// Start an empty untitled buffer: one line, cursor at its start, insert mode.
void new_() {
  free_list();
  reset_cursor();
  std::strcpy(title, "UNTITLED");
  con::gotoxy(2, 3);
  con::textbackground(0);
  con::textcolor(3);
  right_arrow();
  home();
}

// Remove the current line's trailing blanks.
void blnk_cor() {
  if (!t || t->cct == 0 || t->a[t->cct - 1] != ' ') return;
  row* r = change_line(t, change::padding);
  while (r->cct > 0 && r->a[r->cct - 1] == ' ') r->a[--r->cct] = 0;
}

// Pad the current line with blanks to its full width, for writing.
void rev_blnk_cor() {
  if (!t || t->a[LINE_LEN - 1] != 0) return;
  row* r = change_line(t, change::padding);
  for (int i = LINE_LEN - 1; i >= 0 && r->a[i] == 0; --i) r->a[i] = ' ';
}

// ---- character entry --------------------------------------------------------

namespace {

constexpr int TAB_WIDTH = 8;  // positions a Tab inserts or skips

// Tell whether a byte can live in a line file: a zero byte cuts the line when
// it is read back, 10 splits it and 26 ends the file there.
bool storable(unsigned char byte) { return byte != 0 && byte != 10 && byte != 26; }

// Tell whether the console acts on a byte instead of showing it.
bool console_control(char ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

// Fill the gap between the end of the current line and the cursor with blanks.
void fill_to_cursor() {
  if (arr <= t->cct) return;
  change_line(t, change::padding);
  fill_places(t, t->cct, arr - t->cct, ' ');
  t->cct = static_cast<short>(arr);
}

// Move the cursor column for a Tab of eight positions, scrolling at the edge.
void tab_column() {
  if (col + TAB_WIDTH < 79) {
    col += TAB_WIDTH;
  } else if (col < 79) {
    tck += TAB_WIDTH - (79 - col);
    col = 79;
  } else {
    tck += TAB_WIDTH;
  }
}

}  // namespace

// Enter one character at the cursor in the typing mode, and show it. A
// character the line has no room for rings the bell (so does one code page
// 437 lacks without memory for the line's table); false then.
bool typing(place p) {
  show_cursor();
  const char i = p.byte;
  if (p.wide && !make_wide(t)) {
    bell();
    return false;
  }
  if (!ins) {
    if (arr >= LINE_LEN - 1) {
      bell();
      return false;
    }
    change_line(t);
    fill_to_cursor();
    put_place(t, arr, p);
    if (arr == t->cct) ++t->cct;
    if (col != 79 && !console_control(i)) {
      echo_place(t, arr);
    } else {
      if (col == 79) ++tck;
      ref_scr();
    }
    return true;
  }
  if (t->cct >= LINE_LEN - 1 || arr >= LINE_LEN - 1) {
    bell();
    return false;
  }
  change_line(t);
  fill_to_cursor();
  move_places(t, arr + 1, arr, t->cct - arr);
  put_place(t, arr, p);
  ++t->cct;
  bool fast = t->cct < 79 && col != 79;
  for (int k = arr; fast && k < t->cct; ++k) fast = !console_control(t->a[k]);
  if (fast) {
    for (int k = arr; k < t->cct; ++k) echo_place(t, k);
  } else {
    if (col == 79) ++tck;
    ref_scr();
  }
  return true;
}

// Insert eight blanks at the cursor, or skip eight positions in overwrite mode.
void tab() {
  if (ins) {
    if (std::max<int>(t->cct, arr) + TAB_WIDTH >= LINE_LEN) return;
    change_line(t);
    fill_to_cursor();
    move_places(t, arr + TAB_WIDTH, arr, t->cct - arr);
    fill_places(t, arr, TAB_WIDTH, ' ');
    arr += TAB_WIDTH;
    t->cct = static_cast<short>(t->cct + TAB_WIDTH);
    tab_column();
    ref_scr();
    con::gotoxy(col, ro);
    return;
  }
  if (arr + TAB_WIDTH >= LINE_LEN) return;
  arr += TAB_WIDTH;
  tab_column();
  fill_to_cursor();
  ref_scr();
}

// Enter an unbound key word's character at the cursor and step past it.
// A key word whose byte a line file cannot carry enters nothing and rings;
// so does a character code page 437 lacks (key::character) but in a text of
// UTF-8 characters. A refused character moves the cursor only as far as
// `arr` moves, so the column and the scroll stay in step with it.
void char_entry(std::uint16_t key) {
  place p{static_cast<char>(key & 0xFF), 0};
  if (key == con::key::character) {
    if (!text_is_utf8()) {
      bell();
      return;
    }
    p = place_of(con::typed_character());
  }
  if (!storable(static_cast<unsigned char>(p.byte))) {
    bell();
    return;
  }
  show_cursor();
  colors(0, 3);
  if (!typing(p)) return;  // refused: the cursor stays where it was
  save = 0;
  if (col < 79) {
    ++col;
    con::gotoxy(col, ro);
  }
  if (arr < LINE_LEN - 1) ++arr;
  if (col > arr - tck + 2) {  // the column moved on but the index could not
    col = arr - tck + 2;
    con::gotoxy(col, ro);
  } else if (col < arr - tck + 2) {  // the index moved on at the right edge
    ++tck;
    ref_scr();
  }
}

// ---- line split and deletion ------------------------------------------------

namespace {

// Remove the character at the cursor when the cursor is inside the text.
void remove_at_cursor() {
  if (arr >= t->cct) return;
  change_line(t);
  move_places(t, arr, arr + 1, t->cct - arr - 1);
  fill_places(t, --t->cct, 1, 0);
}

}  // namespace

// Move the block marks for `lines` new lines made by splitting line n at
// index `at`: a mark below them moves down with its line; a line inside the
// block makes the block longer.
void marks_for_split(long n, int at, long lines) {
  if (n < yy1 || (n == yy1 && at < xx2)) {
    yy1 += lines;
    yy2 += lines;
  } else if (n < yy2 || (n == yy2 && at < xx2)) {
    yy2 += lines;  // lines inside the block: the block keeps the lines it had
  }
}

// Split the line at the cursor (insert mode) or go to the next line's start.
// Without memory for a new line nothing changes and the bell rings.
void enter() {
  if (ins) {
    row* r = insert_below(t);
    bool apart = false;  // the text that moves down holds characters of the table
    for (int i = arr; r && has_wide(t) && i < t->cct; ++i) apart |= t->wide[i] != 0;
    if (r && apart && !make_wide(r)) {
      remove_line(r);
      r = nullptr;
    }
    if (!r) {
      bell();
      return;
    }
    if (ro == 23) page = page->down();
    save = 0;
    marks_for_split(number_of(t), arr, 1);
    if (arr < t->cct) {
      change_line(t);
      change_line(r);
      int moved = t->cct - arr;
      copy_places(r, 0, t, arr, moved);  // r has the table it needs
      fill_places(t, arr, moved, 0);
      r->cct = static_cast<short>(moved);
      t->cct = static_cast<short>(arr);
    }
    t = r;
    if (ro != 23) ++ro;
    tck = 0;
    ref_scr();
    col = 2;
    arr = 0;
    return;
  }
  row* next = t->down();
  if (!next) {
    next = insert_below(t);
    if (!next) {
      bell();
      return;
    }
    save = 0;
  }
  bool scrolled = ro == 23;
  if (scrolled) page = page->down();
  t = next;
  col = 2;
  arr = 0;
  if (ro != 23) ++ro;
  if (scrolled || tck > 0) {
    tck = 0;
    ref_scr();
  }
}

// Delete the character at the cursor.
void deleat() {
  remove_at_cursor();
  ref_scr();
  con::gotoxy(col, ro);
}

// Delete the character before the cursor.
void b_space() {
  if (arr == 0) return;
  --arr;
  if (col > 2) --col;
  else if (tck > 0) --tck;
  remove_at_cursor();
  ref_scr();
  con::gotoxy(col, ro);
}

// Delete the current line; the last line of the text is emptied instead.
void ctrl_y() {
  remove_current_line();
  ref_scr();
}

// Delete the current line as ctrl_y does, without the repaint.
void remove_current_line() {
  const long n = number_of(t);
  if (n <= yy1) {
    --yy1;
    --yy2;
  } else if (n <= yy2 && t->down()) {
    --yy2;  // a line of the block goes: the block keeps the lines it had
  }
  tck = 0;
  if (!t->down()) {
    change_line(t);
    fill_places(t, 0, LINE_LEN, 0);
    t->cct = 0;
  } else {
    row* next = t->down();
    remove_line(t);
    t = next;
  }
  col = 2;
  arr = 0;
}

// Delete from the cursor to the end of the word and the blank after it.
void word_del() {
  while (arr < t->cct && t->a[arr] != ' ' && t->a[arr] != 0) deleat();
  if (t->cct == 0) ctrl_y();
  else deleat();
}

// ---- cursor movement --------------------------------------------------------

// Move one position right, extending the line with blanks past its end.
void right_arrow() {
  if (!hd) {
    row* r = start_text();
    if (!r) return;
    t = page = r;
  }
  if (arr == LINE_LEN) return;
  if (arr >= t->cct) {
    change_line(t, change::padding);
    fill_places(t, t->cct, arr + 1 - t->cct, ' ');
    t->cct = static_cast<short>(arr + 1);
  }
  ++arr;
  if (col == 79) {
    ++tck;
    ref_scr();
  } else {
    ++col;
  }
}

// Go to the start of the line.
void home() {
  col = 2;
  arr = 0;
  tck = 0;
  ref_scr();
}

// Move one line up, scrolling the view at the top row.
void up_arrow() {
  if (!t->up()) return;
  if (t == page) {
    page = page->up();
    ref_scr();
  }
  t = t->up();
  if (ro != 3) --ro;
}

// Move one line down, scrolling the view at the bottom row.
void down_arrow() {
  if (!t->down()) return;
  if (ro == 23) {
    page = page->down();
    ref_scr();
  }
  t = t->down();
  if (ro != 23) ++ro;
}

// Move one position left, taking back a blank that ends the line.
void left_arrow() {
  if (arr == t->cct && t->cct > 0 && t->a[t->cct - 1] == ' ') {
    change_line(t, change::padding);
    t->a[--t->cct] = 0;
  }
  if (arr > 0) --arr;
  if (col > 2) {
    --col;
  } else if (tck > 0) {
    --tck;
    ref_scr();
  }
}

// Go to the end of the line. A short line seen from a view scrolled past its
// end is shown from its start.
void end() {
  if (t->cct >= 78) {
    tck = t->cct - 77;
    ref_scr();
  } else if (tck > t->cct) {
    tck = 0;
    ref_scr();
  }
  arr = t->cct;
  col = 2 + t->cct - tck;
}

// Move the view and the cursor 21 lines up, or to the first line near the top.
void page_up() {
  for (int step = 0; step < 21; ++step) {
    if (page == hd) {
      t = hd;
      ro = 3;
      break;
    }
    page = page->up();
    t = t->up();
  }
  ref_scr();
}

// Move the view and the cursor 21 lines down while 21 lines remain from the cursor.
void page_down() {
  int left = 0;
  for (row* p = t; p && left < 21; p = p->down()) ++left;
  if (left >= 21) {
    for (int step = 0; step < 21 && page->down() && t->down(); ++step) {
      page = page->down();
      t = t->down();
    }
  }
  ref_scr();
}

// Go to the first line of the text.
void ctrl_pg_up() {
  page = t = hd;
  ro = 3;
  ref_scr();
}

// Go to the last line of the text, showing it on row 22 when the view moves.
void ctrl_pg_dn() { show_at(last_of_text(), arr, UP_TO_ROW_22); }

namespace {

// Take one word-move step right: the view scrolls from column 78 on.
void word_step_right(int n) {
  arr += n;
  if (col >= 78) tck += n;
  else col += n;
}

// Take one word-move step left: the view scrolls back before the column moves.
void word_step_left() {
  --arr;
  if (tck > 0) --tck;
  else --col;
}

bool blank_or_end(char ch) { return ch == ' ' || ch == 0; }

}  // namespace

// Go to the start of the next word.
void word_rgt() {
  if (arr >= t->cct) return;
  for (;;) {
    if (arr == LINE_LEN) return;
    if (blank_or_end(t->a[arr + 1])) break;
    word_step_right(1);
  }
  word_step_right(2);
  while (t->a[arr] == ' ') word_step_right(1);
}

// Go to the start of the previous word.
void word_lft() {
  if (arr == 0) return;
  int was = tck;
  while (arr != 0 && t->a[arr] != ' ') word_step_left();
  if (arr != 0) word_step_left();
  while (arr != 0 && t->a[arr] == ' ') word_step_left();
  while (arr != 0 && t->a[arr - 1] != ' ') word_step_left();
  if (tck != was) ref_scr();
}

// ---- invariants -------------------------------------------------------------

namespace {

[[noreturn]] void broken(const char* what, long v1, long v2) {
  char msg[160];
  std::snprintf(msg, sizeof msg, "editing state broken: %s (%ld, %ld)", what, v1, v2);
  throw std::logic_error(msg);
}

}  // namespace

void check_invariants() {
  if (!hd || !t || !page) broken("the list is empty", 0, 0);
  if (hd->up()) broken("the first line has a line above", 0, 0);
  if (const char* wrong = check_numbers()) broken(wrong, lines_in_text(), 0);
  if (const char* wrong = check_changes()) broken(wrong, lines_in_text(), 0);
  if (const char* wrong = check_places()) broken(wrong, lines_in_text(), 0);
  const long n = lines_in_text(), t_number = number_of(t), page_number = number_of(page);
  if (line_at(t_number) != t || line_at(page_number) != page)
    broken("t or page is not in the list", t_number, page_number);
  for (long k : {1L, page_number, t_number, n})
    if (number_of(line_at(k)) != k) broken("line_at and number_of disagree", k, number_of(line_at(k)));
  if (t->down() && t->down()->up() != t) broken("links disagree below t", t_number, 0);
  if (page_number > t_number || t_number > page_number + 20) broken("page is not within 20 lines above t", page_number, t_number);
  if (ro != 3 + t_number - page_number) broken("ro does not follow t and page", ro, t_number - page_number);
  if (col != arr - tck + 2) broken("col is not arr - tck + 2", col, arr - tck + 2);
  if (col < 2 || col > 79) broken("col out of range", col, 0);
  if (arr < 0 || arr > LINE_LEN) broken("arr out of range", arr, 0);
  if (tck < 0 || tck > 48) broken("tck out of range", tck, 0);
}
