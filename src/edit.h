// The block commands: setting the marks, the block highlight, and copy, cut
// and paste through the clipboard.
#pragma once

void clear_marks();  // no block marked: every mark 0
void edit_reset();   // an empty clipboard, as the program starts
void ctrl_kb();
void ctrl_kk();
bool marked_block();  // the marks describe a block copy and cut would take
bool block_or_bell(); // marked_block(), ringing the bell when there is none
int copy();
int cut();
void paste(int len);
