// The screen frame, boxes, the clock, and the message box with its line prompt.
#pragma once

#include "view.h"

constexpr area MSG_BOX{20, 12, 60, 14};  // the message box; a caller keeps what it covers in `a`

void draw_window(int x1, int y1, int x2, int y2, int cb, int cf);
void draw_screen();
void timer();
void screen_reset();  // the save area `a` empty, as the program starts

// Open the one-line message box MSG_BOX with background `bg` (1 blue, 4
// red), showing the cursor when asked; the cursor ends at the start of its
// text row, (21,13).
void msg_box(int bg, bool cursor);
// The message box widened to columns left..right of its rows, for a text
// longer than the box holds.
void msg_box(int bg, bool cursor, int left, int right);
// What a line prompt reads: a file name, or a word to find or put in a line.
enum class takes : unsigned char { names, words };
// Read at most n characters into buf at the cursor. True when the line is
// complete (Enter); false on Esc, after putting MSG_BOX back from `a`,
// with buf as it was. A character past the n-th, or one that
// `what` cannot hold, rings the bell and is not taken. A paste is taken as
// its characters typed, by the same rules, ringing once for all it could
// not take; its line ends submit nothing. With `wide` (words for a text of
// UTF-8 characters, names in a UTF-8 display), a character code page 437
// lacks is taken too: STAND_IN in buf and the character in `wide` at its
// index (0 at every other index up to the terminator's).
bool prompt_line(char* buf, int n, takes what = takes::names, char32_t* wide = nullptr);
// Bytes a file name of n characters typed at a prompt takes, terminator included.
constexpr int name_room(int n) { return n * 4 + 1; }
// Read a file name of at most n characters into buf (of name_room(n)
// bytes), as prompt_line reads one. In a UTF-8 display the name is the
// characters typed, those code page 437 lacks too, in UTF-8, as the
// system's names are; elsewhere it is the code page 437 bytes typed.
bool prompt_name(char* buf, int n);
