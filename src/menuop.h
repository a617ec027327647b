// The loop that runs while a pull-down menu is open, and the menu commands.
#pragma once

void menuoper(char blkno);
void menuop_reset();  // the FILE menu, item 1, as the program starts
