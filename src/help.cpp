// Status indicators, the help pages, the about box and the credit screen.
#include "help.h"

#include "console.h"
#include "editing.h"
#include "screen.h"
#include "state.h"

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
  con::cprintf("%3ld", t ? t->rct : 0L);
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
  con::cputs(title);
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

// Clear the Ctrl-K prefix mark, leaving its field red.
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

// placeholder: the about box comes with the menus
void disp_about() {}
// placeholder: the help pages come with the menus
void disp_help() {}
void screen1() {}
void screen2() {}
void screen3() {}
