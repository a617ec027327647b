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
// not take; its line ends submit nothing.
bool prompt_line(char* buf, int n, takes what = takes::names);
