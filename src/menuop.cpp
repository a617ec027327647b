// The loop that runs while a pull-down menu is open, and the menu commands.
#include "menuop.h"

#include "state.h"

char blkno = 'f';
int slktno = 1;

// placeholder: the menu loop comes with the menus work
void menuoper(char) {}
