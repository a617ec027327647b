// The screen frame, boxes, the clock, and the message box with its line prompt.
#include "screen.h"

#include <cstring>
#include <ctime>

#include "console.h"
#include "cp437.h"
#include "display.h"
#include "keys.h"
#include "lines.h"
#include "pasting.h"
#include "state.h"
#include "view.h"

char a[2000];

namespace {

// Code page 437 box characters.
constexpr char H_LINE = static_cast<char>(0xC4), V_LINE = static_cast<char>(0xB3),
               TOP_LEFT = static_cast<char>(0xDA), TOP_RIGHT = static_cast<char>(0xBF),
               BOTTOM_LEFT = static_cast<char>(0xC0), BOTTOM_RIGHT = static_cast<char>(0xD9);

// Write one character at (x,y) of the window.
void put_at(int x, int y, char ch) {
  con::gotoxy(x, y);
  con::cprintf("%c", ch);
}

// Move the cursor back one cell, to the end of the row above from column 1:
// the echo of a long line wraps there.
void step_back() {
  if (con::wherex() > 1) con::gotoxy(con::wherex() - 1, con::wherey());
  else if (con::wherey() > 1) con::gotoxy(80, con::wherey() - 1);
}

// Tell whether a prompt for `what` takes a byte: a file name takes no
// control byte (below 0x20) and no DEL; a word for a line takes none of the
// bytes a line file cannot hold (0x00, 0x0A, 0x0D, 0x1A) and no Tab.
bool accepted(char ch, takes what) {
  const auto b = static_cast<unsigned char>(ch);
  if (what == takes::names) return b >= 0x20 && b != 0x7F;
  return b != 0 && b != '\n' && b != '\t' && b != '\r' && b != 0x1A;
}

constexpr char STAND_IN_BYTE = static_cast<char>(con::STAND_IN);  // a prompt's byte for a character apart

// Take a paste's characters into a prompt's `typed` bytes after the first
// `c`, showing each, as typing them would, up to `n` of them; its line ends
// submit nothing. A character code page 437 lacks is taken with `wide`
// (its character at its index there), as typed; without, it is not. False
// when any character was not taken (the prompt full, or one the prompt
// cannot hold), for one bell.
bool take_paste(char* typed, char32_t* typed_wide, int& c, int n, takes what, bool wide) {
  const con::Paste& p = con::pasted();
  bool all = p.not_held == 0;
  std::size_t next_other = 0;  // the paste's next character apart
  for (std::size_t i = 0; i < p.text.size(); ++i) {
    const char ch = p.text[i];
    char32_t other = 0;
    if (next_other < p.others.size() && p.others[next_other].first == i) other = p.others[next_other++].second;
    if (c == n) return false;
    if (other ? !wide : !accepted(ch, what)) {
      all = false;
      continue;
    }
    typed_wide[c] = other;
    typed[c++] = other ? STAND_IN_BYTE : ch;
    if (other) con::put_other(other);
    else con::cprintf("%c", ch);
  }
  return all;
}

const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void screen_reset() { std::memset(a, 0, sizeof a); }

// Draw the single-line edge of a box; the inside is left as it is.
void draw_window(int x1, int y1, int x2, int y2, int cb, int cf) {
  colors(cb, cf);
  con::gotoxy(x1, y1);
  for (int i = x1; i < x2; ++i) {
    put_at(i, y1, H_LINE);
    put_at(i, y2, H_LINE);
  }
  put_at(x2, y1, TOP_RIGHT);
  put_at(x2, y2, BOTTOM_RIGHT);
  for (int i = y1 + 1; i < y2; ++i) {
    put_at(x1, i, V_LINE);
    put_at(x2, i, V_LINE);
  }
  put_at(x1, y1, TOP_LEFT);
  put_at(x1, y2, BOTTOM_LEFT);
}

// Paint the menu bar, the frame, the text area and the key hints.
void draw_screen() {
  con::system("cls");
  con::window(1, 1, 80, 1);
  colors(2, 4);
  con::clrscr();
  con::textcolor(1);
  con::gotoxy(3, 1);
  con::cputs("FILE      BLOCK     SEARCH     HELP   ");
  con::window(1, 1, 80, 25);
  con::textcolor(4);
  put_at(3, 1, 'F');
  put_at(13, 1, 'B');
  put_at(23, 1, 'S');
  put_at(34, 1, 'H');
  draw_window(1, 2, 80, 24, 15, 14);
  clear_area(TEXT_AREA, 1, 15);
  con::window(1, 25, 80, 25);
  colors(15, 0);
  con::clrscr();
  const char* hints[] = {"   F1", "-Help", "  F2", "-Save", "  F3", "-Open"};
  for (int i = 0; i < 6; ++i) {
    con::textcolor(i % 2 == 0 ? 4 : 0);
    con::cputs(hints[i]);
  }
  con::window(1, 1, 80, 25);
  con::gotoxy(2, 3);
}

// Write the date and time on the frame's bottom edge.
void timer() {
  // The broken-down time is worked out once a second: keys come faster.
  static std::time_t last = -1;
  static std::tm tm{};
  const std::time_t now = con::time(nullptr);
  if (now != last) localtime_r(&now, &tm), last = now;
  con::window(30, 24, 50, 24);
  colors(0, 3);
  con::printf("%s %s %02d %02d:%02d:%02d %4d\n", weekdays[tm.tm_wday % 7], months[tm.tm_mon % 12],
              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

void msg_box(int bg, bool cursor) { msg_box(bg, cursor, MSG_BOX.left, MSG_BOX.right); }

void msg_box(int bg, bool cursor, int left, int right) {
  clear_area({left, MSG_BOX.top, right, MSG_BOX.bottom}, bg, bg);
  draw_window(left, MSG_BOX.top, right, MSG_BOX.bottom, bg, 14);
  if (cursor) show_cursor();
  con::gotoxy(MSG_BOX.left + 1, MSG_BOX.top + 1);
}

bool prompt_line(char* buf, int n, takes what, char32_t* wide) {
  char typed[PATH_BYTES];
  char32_t typed_wide[PATH_BYTES] = {};
  int c = 0;
  if (n > static_cast<int>(sizeof typed) - 1) n = sizeof typed - 1;
  for (;;) {
    std::uint16_t k = key_at(waits_at::prompt, wide != nullptr);
    if (k == con::key::paste) {
      if (!take_paste(typed, typed_wide, c, n, what, wide != nullptr)) bell();
      continue;
    }
    if (k == con::key::esc) {
      restore_area(MSG_BOX, a);
      return false;
    }
    if (k == con::key::enter) break;
    if (k == con::key::backspace) {
      if (c > 0) {
        step_back();
        con::cprintf(" ");
        step_back();
        --c;
      }
      continue;
    }
    if (k == con::key::character) {  // a character code page 437 lacks
      if (c == n) {
        bell();
        continue;
      }
      typed_wide[c] = con::typed_character();
      typed[c++] = STAND_IN_BYTE;
      con::put_other(typed_wide[c - 1]);
      continue;
    }
    const char ch = static_cast<char>(k & 0xFF);
    if (c == n || !accepted(ch, what)) {
      bell();  // full, or a byte this line cannot hold: wait for Enter or Esc
      continue;
    }
    typed_wide[c] = 0;
    typed[c++] = ch;
    con::cprintf("%c", ch);
  }
  std::memcpy(buf, typed, c);
  buf[c] = '\0';
  typed_wide[c] = 0;
  if (wide) std::memcpy(wide, typed_wide, (c + 1) * sizeof(char32_t));
  return true;
}

bool prompt_name(char* buf, int n) {
  if (!con::display().utf8) return prompt_line(buf, n, takes::names);
  char places[PATH_BYTES];
  char32_t wide[PATH_BYTES];
  if (n > static_cast<int>(sizeof places) - 1) n = sizeof places - 1;
  if (!prompt_line(places, n, takes::names, wide)) return false;
  char* at = buf;
  for (int i = 0; places[i]; ++i) at += con::utf8_encode(character_of({places[i], wide[i]}), at);
  *at = '\0';
  return true;
}
