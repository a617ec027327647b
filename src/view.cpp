// The text view: the text area painted from the list, the cursor's shape,
// the insert-mode field, and the one procedure that puts the cursor on a
// line and moves the view to show it.
#include "view.h"

#include <algorithm>

#include "console.h"
#include "lines.h"
#include "state.h"

int ro = 3;
int col = 2;
int arr = 0;
int tck = 0;
int ins = 1;
con::REGS in;
con::REGS out;

// Put the cursor and the view as the program starts them.
void view_reset() {
  ro = 3;
  col = 2;
  arr = 0;
  tck = 0;
  ins = 1;
  in = out = con::REGS{};
}

void save_area(const area& r, void* into) { con::gettext(r.left, r.top, r.right, r.bottom, into); }

void restore_area(const area& r, const void* from) { con::puttext(r.left, r.top, r.right, r.bottom, from); }

void clear_area(const area& r, int cback, int cfore) {
  con::window(r.left, r.top, r.right, r.bottom);
  colors(cback, cfore);
  con::clrscr();
  con::window(1, 1, 80, 25);
}

void clear_text_area() { clear_area(TEXT_AREA, 0, 3); }

void clear_text_area_blue() { clear_area(TEXT_AREA, 1, 1); }

// Set the background, then the foreground, of later output.
void colors(int cback, int cfore) {
  con::textbackground(cback);
  con::textcolor(cfore);
}

void bell() { con::cprintf("\a"); }

// Store one character cell straight into video memory.
void writechar(int r, int c, char ch, int atrb) { con::put_cell(c, r, static_cast<unsigned char>(ch), atrb); }

// Store the cell of place i of a line straight into video memory.
void write_place(int r, int c, const row* line, int i, int atrb) {
  con::put_cell(c, r, static_cast<unsigned char>(line->a[i]), atrb, wide_at(line, i));
}

// Write place i of a line at the cursor, as cprintf writes a byte.
void echo_place(const row* line, int i) {
  if (const char32_t c = wide_at(line, i)) con::put_other(c);
  else con::put_char(static_cast<unsigned char>(line->a[i]));
}

// Repaint the text area from `page` and `tck`.
void ref_scr() {
  hide_cursor();
  clear_text_area();
  int y = 3;
  const int n = std::min(78, static_cast<int>(LINE_LEN) - tck);
  if (n > 0)
    for (row* p = page; p && y <= 23; p = p->down(), ++y)
      con::put_cells(2, y, reinterpret_cast<const unsigned char*>(p->a + tck), p->wide ? p->wide + tck : nullptr, n, 3);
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

void show_at(row* r, int index, const view_rule& rule) {
  t = r;
  const long n = number_of(r);
  arr = std::clamp(index, 0, static_cast<int>(LINE_LEN));
  if (arr < tck || arr - tck > 77) tck = arr <= 77 ? 0 : arr - 77;
  col = arr - tck + 2;
  const long first = number_of(page);
  const long last = first + (rule.bottom - 3);  // the line on the lowest row it may stand on
  if (n < first || n > last) {
    long top = n - 10;  // mid-screen
    if (n < first && first - n <= rule.centre_past) top = n;
    else if (n > last && n - last <= rule.centre_past) top = n - (rule.bottom - 3);
    page = line_at(std::max(1L, top));
  }
  ro = static_cast<int>(3 + n - number_of(page));
  ref_scr();
}
