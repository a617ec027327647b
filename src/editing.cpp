// The editing state, the text view and cursor shape, character entry, line
// split and deletion, and cursor movement.
#include "editing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "console.h"
#include "keys.h"
#include "screen.h"
#include "state.h"

row* t = nullptr;
row* hd = nullptr;
row* page = nullptr;
int ro = 3;
int col = 2;
int arr = 0;
int tck = 0;
int ins = 1;
int save = 0;
char title[80];
con::REGS in;
con::REGS out;

// ---- the list and the buffer ------------------------------------------------

// Start an empty untitled buffer: one line, cursor at its start, insert mode.
void new_() {
  free_list();
  ins = 1;
  col = 2;
  ro = 3;
  tck = 0;
  arr = 0;
  std::strcpy(title, "UNTITLED");
  con::gotoxy(2, 3);
  con::textbackground(0);
  con::textcolor(3);
  right_arrow();
  home();
}

// Remove the current line's trailing blanks.
void blnk_cor() {
  if (!t) return;
  while (t->cct > 0 && t->a[t->cct - 1] == ' ') t->a[--t->cct] = 0;
}

// Pad the current line with blanks to its full width, for writing.
void rev_blnk_cor() {
  if (!t) return;
  for (int i = LINE_LEN - 1; i >= 0 && t->a[i] == 0; --i) t->a[i] = ' ';
}

// ---- text view and cursor shape ---------------------------------------------

// Store one character cell straight into video memory.
void writechar(int r, int c, char ch, int atrb) {
  unsigned char* cell = con::video() + (r - 1) * 160 + (c - 1) * 2;
  cell[0] = static_cast<unsigned char>(ch);
  cell[1] = static_cast<unsigned char>(atrb);
}

// Repaint the text area from `page` and `tck`.
void ref_scr() {
  hide_cursor();
  con::window(2, 3, 79, 23);
  con::textbackground(0);
  con::textcolor(3);
  con::clrscr();
  con::window(1, 1, 80, 25);
  con::textcolor(3);
  int y = 3;
  for (row* p = page; p && y <= 23; p = p->down, ++y)
    for (int i = tck; i <= tck + 77 && i < LINE_LEN; ++i) writechar(y, 2 + i - tck, p->a[i], 3);
  show_cursor();
}

// Hide the hardware cursor.
void hide_cursor() {
  in.ah = 1;
  in.ch = 0x25;
  in.cl = 0;
  con::int86(0x10, &in, &out);
}

// Show the cursor in the shape of the typing mode.
void show_cursor() {
  in.ah = 1;
  in.ch = ins ? 4 : 5;
  in.cl = ins ? 5 : 4;
  con::int86(0x10, &in, &out);
}

// Draw the insert-mode field and set the cursor shape.
void insert() {
  con::window(70, 1, 80, 1);
  colors(15, 0);
  con::clrscr();
  con::textcolor(0);
  con::cputs(ins ? "INS  on" : "INS  off");
  con::window(1, 1, 80, 25);
  con::textbackground(0);
  con::textcolor(3);
  show_cursor();
}

// ---- character entry --------------------------------------------------------

// placeholder: character entry comes with the editing commands
void typing(char) {}
void tab() {}
void char_entry(std::uint16_t) {}

// ---- line split and deletion ------------------------------------------------

// placeholder: line split and deletion come with the editing commands
void enter() {}
void deleat() {}
void b_space() {}
void ctrl_y() {}
void word_del() {}

// ---- cursor movement --------------------------------------------------------

// Move one position right, extending the line with blanks past its end.
void right_arrow() {
  if (!hd) {
    row* r = new_record();
    if (!r) return;
    r->rct = 1;
    hd = t = page = r;
  }
  if (arr == LINE_LEN) return;
  if (arr >= t->cct) {
    for (int i = t->cct; i <= arr; ++i) t->a[i] = ' ';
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

// placeholder: the other moves come with the editing commands
void up_arrow() {}
void down_arrow() {}
void left_arrow() {}
void end() {}
void page_up() {}
void page_down() {}
void ctrl_pg_up() {}
void ctrl_pg_dn() {}
void word_rgt() {}
void word_lft() {}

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
  if (hd->up) broken("the first line has a line above", 0, 0);
  long n = 0;
  bool saw_t = false, saw_page = false;
  for (row* p = hd; p; p = p->down) {
    ++n;
    if (p->rct != n) broken("line numbers have a gap", p->rct, n);
    if (p->down && p->down->up != p) broken("links disagree at line", n, 0);
    if (p->cct < 0 || p->cct > LINE_LEN) broken("line length out of range", n, p->cct);
    if (p->a[LINE_LEN] != LINE_END) broken("line-end byte overwritten at line", n, 0);
    saw_t |= p == t;
    saw_page |= p == page;
  }
  if (!saw_t || !saw_page) broken("t or page is not in the list", saw_t, saw_page);
  if (page->rct > t->rct || t->rct > page->rct + 20) broken("page is not within 20 lines above t", page->rct, t->rct);
  if (ro != 3 + t->rct - page->rct) broken("ro does not follow t and page", ro, t->rct - page->rct);
  if (col != arr - tck + 2) broken("col is not arr - tck + 2", col, arr - tck + 2);
  if (col < 2 || col > 79) broken("col out of range", col, 0);
  if (arr < 0 || arr > LINE_LEN) broken("arr out of range", arr, 0);
  if (tck < 0 || tck > 48) broken("tck out of range", tck, 0);
}
