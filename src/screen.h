// The screen frame, boxes, the clock, and the message box with its line prompt.
#pragma once

void colors(int cback, int cfore);
void draw_window(int x1, int y1, int x2, int y2, int cb, int cf);
void draw_screen();
void timer();

// Open the one-line message box (20,12)-(60,14) with background `bg`
// (1 blue, 4 red), showing the cursor when asked; the cursor ends at (21,13).
void msg_box(int bg, bool cursor);
// Read at most n characters into buf at the cursor. True when the line is
// complete (Enter, or n characters); false on Esc, after putting the box's
// rectangle back from `a`, with buf as it was.
bool prompt_line(char* buf, int n);
