// Block marks, the block highlight, and the clipboard.
#include "edit.h"

#include "state.h"

int xx1 = 0;
long yy1 = 0;
int xx2 = 0;
long yy2 = 0;
int xx3 = 0;
char text[3000];
int length = 0;

// placeholder: the block commands come with the blocks work
void ctrl_kb() {}
void ctrl_kk() {}
int copy() { return 0; }
int cut() { return 0; }
void paste(int) {}
