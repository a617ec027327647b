// The block commands: setting the marks, the block highlight, and copy, cut
// and paste through the clipboard.
#pragma once

void clear_marks();  // no block marked: every mark 0
void edit_reset();   // an empty clipboard and no run of Shift-moves, as the program starts
void ctrl_kb();
void ctrl_kk();
bool marked_block();  // the marks describe a block copy and cut would take
bool block_or_bell(); // marked_block(), ringing the bell when there is none
// A block command's answer when there is no memory for the block (it said so, and changed nothing).
constexpr int NO_MEMORY = -2;
int copy();  // the block into the clipboard: its length, 0 when there is no block, or NO_MEMORY
int cut();   // the same, and the block out of the text
void paste(int len);

// Run a cursor move with Shift: the block is marked from where the run of
// Shift-moves began to where the move leaves the cursor, and painted as
// ctrl_kk paints it. A run goes on while nothing but Shift-moves has moved
// the cursor or the marks.
void shift_move(void (*move)());
// Join the next line onto the end of the current one, the cursor where they
// meet; when there is no next line or the two do not fit in one, ring and
// change nothing. True when they were joined.
bool join_lines();
