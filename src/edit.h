// Block marks, the block highlight, and the clipboard.
#pragma once

void ctrl_kb();
void ctrl_kk();
int copy();
int cut();
void paste(int len);
