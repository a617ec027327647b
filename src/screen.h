// The screen frame, boxes, the clock, and the message box with its line prompt.
#pragma once

void draw_window(int x1, int y1, int x2, int y2, int cb, int cf);
void draw_screen();
void timer();
void screen_reset();  // the save area `a` empty, as the program starts

// Open the one-line message box (20,12)-(60,14) with background `bg`
// (1 blue, 4 red), showing the cursor when asked; the cursor ends at (21,13).
void msg_box(int bg, bool cursor);
// The message box widened to columns left..right of rows 12 to 14, for a
// text longer than the box holds.
void msg_box(int bg, bool cursor, int left, int right);
// What a line prompt reads: a file name, or a word to find or put in a line.
enum class takes : unsigned char { names, words };
// Read at most n characters into buf at the cursor. True when the line is
// complete (Enter); false on Esc, after putting the box's rectangle back
// from `a`, with buf as it was. A character past the n-th, or one that
// `what` cannot hold, rings the bell and is not taken.
bool prompt_line(char* buf, int n, takes what = takes::names);
