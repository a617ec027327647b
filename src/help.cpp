// Status indicators, the help pages, the about box and the credit screen.
#include "help.h"

#include <cstdint>
#include <iterator>

#include "console.h"
#include "keys.h"
#include "lines.h"
#include "pasting.h"
#include "screen.h"
#include "state.h"
#include "view.h"

namespace {

// Clear a field of row `y` from column l to r in the colours given, leaving
// the cursor at its first cell and `fg` selected for the content.
void open_field(int l, int y, int r, int bg, int clear_fg, int fg) {
  con::window(l, y, r, y);
  colors(bg, clear_fg);
  con::clrscr();
  con::textcolor(fg);
}

// Make the whole screen the window again, in the text area's colours.
void close_field() {
  con::window(1, 1, 80, 25);
  colors(0, 3);
}

}  // namespace

// Show the cursor's line number and its column in the line.
void ro_col_ct() {
  open_field(45, 25, 80, 15, 0, 0);
  con::cputs("Row No. (");
  con::cprintf("%3ld", t ? number_of(t) : 0L);
  con::cputs(")  Col No. (");
  con::cprintf("%3d", arr + 1);
  con::cputs(")");
  close_field();
}

// Show the file's name and extension.
void disp_title() {
  open_field(43, 1, 58, 15, 15, 0);
  con::window(1, 1, 80, 25);
  con::gotoxy(44, 1);
  con::put_name(title);
  close_field();
}

// Show "*" while there are unsaved changes.
void save_symb() {
  open_field(40, 1, 42, 15, 15, 0);
  con::cprintf(save == 0 ? "*" : " ");
  close_field();
}

// Show the Ctrl-K prefix mark.
void k_symb() {
  open_field(62, 1, 66, 4, 4, 14);
  con::cprintf("^K");
  close_field();
}

// Show the Esc prefix mark: the next letter is read as with Alt.
void esc_symb() {
  open_field(62, 1, 66, 4, 4, 14);
  con::cprintf("Esc");
  close_field();
}

// Show the Ctrl-P prefix mark: the next key is entered as its character.
void p_symb() {
  open_field(62, 1, 66, 4, 4, 14);
  con::cprintf("^P");
  close_field();
}

// Clear the Ctrl-K or Esc prefix mark, leaving its field red.
void clk_symb() {
  open_field(62, 1, 66, 4, 4, 14);
  con::cprintf(" ");
  close_field();
}

// Draw the credit screen shown at start-up.
void about() {
  con::window(18, 8, 65, 22);
  con::textbackground(2);
  con::clrscr();
  con::window(1, 1, 80, 25);
  draw_window(18, 8, 65, 22, 2, 14);
  struct line { int x, y; const char* s; };
  const line lines[] = {
      {27, 10, "         SCREEN EDITOR"},
      {22, 12, "                Developed     "},
      {22, 13, "                   by         "},
      {22, 14, "           the scred project"},
      {22, 16, "              version 1.0"},
      {22, 17, "     for any Unix text terminal"},
      {22, 18, "      E-MAIL: none, see README.md"},
      {22, 19, "      README.md beside the source"},
  };
  for (const line& l : lines) {
    con::gotoxy(l.x, l.y);
    con::cputs(l.s);
  }
  hide_cursor();
}


namespace {

// A line of text at its place on the screen.
struct placed_line {
  int x, y;       // column and row of its first character
  int fg;         // its colour, on the box's blue
  const char* s;  // the text; null for an unused line
};

// The about box's lines, white on blue.
const placed_line about_lines[] = {
    {32, 9, 15, "     *** SCREEN EDITOR ***"},
    {32, 11, 15, "     Designed and Developed"},
    {32, 12, 15, "              by     "},
    {32, 14, 15, "         the scred project"},
    {32, 15, 15, "          version 1.0"},
    {32, 16, 15, "   See README.md beside the source"},
};

// One help page: its title on row 7, underlined on row 8, then its lines in
// the order they are written.
struct help_page {
  const char* title;
  placed_line lines[8];
};

const help_page pages[3] = {
    {"Cursor Movement Commands",
     {{33, 10, 15, "Char left    Left arrow"},
      {33, 11, 15, "Char right   Right arrow"},
      {33, 12, 15, "Line up      Up arrow"},
      {33, 13, 15, "Line down    Down arrow"},
      {33, 14, 15, "Page up      PgUp"},
      {33, 15, 15, "Page down    PgDn"},
      {55, 17, 15, "PgDn"},
      {0, 0, 0, nullptr}}},
    {"Insert/Delete Commands",
     {{33, 9, 15, "Insert On/Off     Ins key"},
      {33, 10, 15, "Delete line       Ctrl-Y"},
      {33, 11, 15, "Delete Char       Del "},
      {33, 12, 15, "Delete Char Left  Backspace"},
      {33, 13, 15, "Move Word Left    CTRL-W L"},
      {33, 14, 15, "Move Word Right   CTRL-W R"},
      {33, 15, 15, "Delete Word       CTRL-D"},
      {50, 17, 15, "PgUp/PgDn"}}},
    {"Block Movement Commands",
     {{32, 10, 15, "Mark  Block Begin   CTRL-K B"},
      {32, 11, 15, "Mark  Block End     CTRL-K K"},
      {32, 12, 15, "Copy  Block         CTRL-K C"},
      {32, 13, 15, "Cut   Block         CTRL-K Y"},
      {32, 14, 15, "Paste Block         CTRL-K M"},
      {32, 16, 14, " Comments/Suggestions       "},
      {32, 17, 14, " See README.md              "},
      {55, 17, 15, "PgUp"}}},
};

// What the pager does on each page: the page PgDn and PgUp show (1 to 3),
// and whether any other key rings the bell.
struct pager_row {
  int pgdn, pgup;
  bool bell;
};
const pager_row pager[3] = {{2, 1, true}, {3, 1, false}, {3, 2, false}};

// Write lines at their places in their colours.
void write_lines(const placed_line* first, const placed_line* last) {
  for (const placed_line* l = first; l != last; ++l) {
    if (!l->s) continue;
    con::textcolor(l->fg);
    con::gotoxy(l->x, l->y);
    con::cputs(l->s);
  }
}

// Draw help page n (1 to 3) over the help box.
void show_page(int n) {
  const help_page& p = pages[n - 1];
  const area& b = HELP_BOX;
  clear_area({b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, 1, 15);
  draw_window(b.left, b.top, b.right, b.bottom, 1, 15);
  con::gotoxy(32, 7);
  con::cputs(p.title);
  con::gotoxy(32, 8);
  for (const char* c = p.title; *c; ++c) con::cputs("\xC4");
  write_lines(std::begin(p.lines), std::end(p.lines));
}

}  // namespace

// Draw the about box, without the cursor, and wait for any key.
void disp_about() {
  clear_area(ABOUT_BOX, 1, 15);
  draw_window(ABOUT_BOX.left, ABOUT_BOX.top, ABOUT_BOX.right, ABOUT_BOX.bottom, 1, 15);
  write_lines(std::begin(about_lines), std::end(about_lines));
  hide_cursor();
  key_at(waits_at::about);
  show_cursor();
}

// Show the help box from page 1, without the cursor, and page through it until Esc.
void disp_help() {
  clear_area(HELP_BOX, 1, 15);
  void (*const screens[3])() = {screen1, screen2, screen3};
  int shown = 1;
  screen1();
  hide_cursor();
  for (;;) {
    const std::uint16_t key = key_at(waits_at::pager);
    const pager_row& p = pager[shown - 1];
    if (key == con::key::esc) {
      show_cursor();
      return;
    }
    if (key == con::key::pgdn || key == con::key::pgup) {
      shown = key == con::key::pgdn ? p.pgdn : p.pgup;
      screens[shown - 1]();
    } else if (p.bell) {
      bell();
    }
  }
}

// Draw help page 1, the cursor movement keys.
void screen1() { show_page(1); }
// Draw help page 2, the insert and delete keys.
void screen2() { show_page(2); }
// Draw help page 3, the block keys.
void screen3() { show_page(3); }
