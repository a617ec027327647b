// Block marks, the block highlight, and the clipboard.
#pragma once

void clear_marks();  // no block marked: every mark 0
void ctrl_kb();
void ctrl_kk();
bool marked_block();  // the marks describe a block copy and cut would take
bool block_or_bell(); // marked_block(), ringing the bell when there is none
int copy();
int cut();
void paste(int len);

// Join the next line onto the end of the current one, the cursor where they
// meet; when there is no next line or the two do not fit in one, ring and
// change nothing. True when they were joined.
bool join_lines();
