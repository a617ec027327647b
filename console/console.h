// The text console: an 80x25 screen of two-byte cells with a window, a cursor
// and a colour pair, written through DOS-shaped procedures. All drawing lands in
// the video memory; a backend (a real terminal, or a headless one for tests)
// shows it whenever the program is about to wait for a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "keys.h"

namespace con {

constexpr int COLS = 80;
constexpr int ROWS = 25;
constexpr int VIDEO_BYTES = COLS * ROWS * 2;

// The byte of a cell that shows a character code page 437 lacks: its glyph,
// ▒, stands in for it where the terminal cannot show the character itself.
constexpr unsigned char STAND_IN = 0xB1;

// Everything the console knows. Positions are 1-based screen coordinates.
struct Console {
  unsigned char video[VIDEO_BYTES];  // cell (c,r) at (r-1)*160+(c-1)*2: char, attribute
  char32_t others[COLS * ROWS];      // cell (c,r) at (r-1)*80+(c-1): the character a cell whose
                                     // byte is STAND_IN shows in place of ▒, or 0 (the ▒ itself)
  int left = 1, top = 1, right = COLS, bottom = ROWS;  // the current window
  int x = 1, y = 1;          // cursor, screen column and row
  int attr = 0x07;           // background*16 + foreground for later output
  int shape_start = 6;       // cursor's first scan line; bit 5 set hides it
  int shape_end = 7;         // cursor's last scan line
  long bells = 0;            // bells rung, all told
  long repaints = 0;         // whole repaints asked for, all told
};

extern Console screen;  // the one console

// Put the console back to its power-on state: blank grey-on-black screen,
// whole-screen window, cursor at (1,1) in the default shape.
void reset();

// The video memory, for the routines that write cells directly.
unsigned char* video();

// Windows, cursor and colours.
void window(int left, int top, int right, int bottom);
void clrscr();
void gotoxy(int x, int y);
int wherex();
int wherey();
void textcolor(int c);
void textbackground(int c);

// Output at the cursor, confined to the window.
void cputs(const char* s);
// One byte at the cursor, as cprintf("%c", ch) writes it (a zero byte included).
void put_char(unsigned char ch);
// A character code page 437 lacks, at the cursor as cputs writes a byte:
// the cell gets STAND_IN, and shows the character where the terminal can.
void put_other(char32_t c);
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A file name's bytes at the cursor as cputs writes text, but every byte a
// cell: a control byte shows its glyph there and moves nothing else. In a
// UTF-8 display the bytes are read as UTF-8, as the system's names are: a
// character shows as a text's does (code page 437's byte, or put_other),
// and each byte that begins no well-formed character as U+FFFD. Elsewhere
// each byte shows its code page 437 glyph.
void put_name(const char* s);
// The cells put_name gives the n bytes at s (their characters in a UTF-8
// display, else their bytes), and the bytes of the first `cells` of them.
std::size_t name_cells(const char* s, std::size_t n);
std::size_t name_bytes(const char* s, std::size_t n, std::size_t cells);
// Standard output: at the cursor, not confined to the window, cells keep
// their colours; "\n" goes to column 1 of the next screen row, "\a" rings.
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Screen rectangles, in screen positions, two bytes a cell, row by row. A
// rectangle put back from the buffer a gettext filled shows the characters
// apart it had (the console keeps them for the buffer).
int gettext(int left, int top, int right, int bottom, void* buf);
int puttext(int left, int top, int right, int bottom, const void* buf);

// One cell straight into video memory: its byte, its attribute, and with
// the byte STAND_IN, the character it shows in place of ▒ (0: ▒ itself).
void put_cell(int x, int y, unsigned char byte, int attr, char32_t other = 0);
// The character cell (x,y) shows in place of its byte's glyph, or 0.
char32_t other_at(int x, int y);
// A run of n cells from (x,y) rightwards straight into video memory, all in
// one attribute, as put_cell writes each: bytes[i], and with the byte
// STAND_IN, others[i] (others may be null: no character apart). Cells past
// the screen's right edge are left out.
void put_cells(int x, int y, const unsigned char* bytes, const char32_t* others, int n, int attr);

// Keyboard.
std::uint16_t bioskey(int cmd);  // cmd 0: wait for a key, return its key word
int getch();                     // wait for a key, no echo; returns its character
// Wait at most `ms` milliseconds for a key: true with its key word in `key`,
// false when none came in time. With `characters`, a character code page
// 437 lacks is given too (key::character), as key_or_character gives it.
bool bioskey_within(int ms, std::uint16_t& key, bool characters = false);
// The text the last key::paste that bioskey returned stands for.
const Paste& pasted();
// Wait for a key as bioskey(0) does, but where bioskey rings the bell for a
// character code page 437 lacks (typed on a UTF-8 terminal), give it as
// key::character; typed_character() then holds it.
std::uint16_t key_or_character();
char32_t typed_character();
// Read with echo at the cursor. "%c": one character into a char*.
// "%s": one word into a char* of at least `size` bytes (size-1 characters
// kept; further characters are echoed and dropped).
int cscanf(const char* fmt, char* dest, std::size_t size = 2);

// The video service's cursor-shape call (interrupt 10h, function 01h).
struct REGS {
  unsigned char ah = 0, al = 0, ch = 0, cl = 0;
};
void int86(int intno, REGS* in, REGS* out);

// Repaint the whole terminal at the next showing, whatever it shows now
// (text another program wrote on it is gone afterwards).
void repaint();

// The command interpreter: "cls" clears the whole screen; "" runs the user's
// interactive shell and returns when it exits. No other command is run.
int system(const char* cmd);

// The system clock.
std::time_t time(std::time_t* t);

// Tell whether a signal asking the program to end has arrived; long loads
// and saves stop for it, and the next key wait leaves.
bool quit_pending();

// End the program with a status; the terminal is given back first.
[[noreturn]] void exit(int status);
// Text to print on the user's own screen after the terminal is given back.
void farewell(const char* text);

// What runs before every key is read, once the screen is brought up to
// date (`before`), and when the wait for a key finds none there yet
// (`idle`); either may be null.
void on_key_wait(void (*before)(), void (*idle)());

// Ending from outside: a signal (SIGTERM, SIGHUP ...) or the terminal gone.
// `rescue` runs at the key wait before the program ends that way, with the
// signal (SIGHUP for a terminal gone); it returns the line to tell the user,
// or "" for none.
void on_forced_end(const char* (*rescue)(int sig));

}  // namespace con
