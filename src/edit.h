// Block marks, the block highlight, and the clipboard.
#pragma once

void clear_marks();  // no block marked: every mark 0
void ctrl_kb();
void ctrl_kk();
int copy();
int cut();
void paste(int len);
