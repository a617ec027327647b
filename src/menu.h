// The pull-down menus: their geometry and items, and their drawing.
#pragma once

#include "view.h"

// Where a pull-down menu stands. Columns and rows are 1-based and inclusive.
struct menu_geometry {
  char letter;        // 'f', 'b', 's' or 'h'
  const char* title;  // title in the menu bar
  int title_col;      // its column in row 1
  area box;           // the box
  int bar_l, bar_r;   // columns of the highlight bar
  area under;         // what a caller saves in `a` before drawing it, and puts back
  int items;          // number of items
};

// The menus in the order of the ring: FILE, BLOCK, SEARCH, HELP.
extern const menu_geometry menus[4];
// The menu with this letter.
const menu_geometry& menu_of(char letter);
// The text of an item of a menu, or "" when there is no such item.
const char* item_text(char letter, int item);
// The item of a menu whose hot letter is ch, in either case; 0 if none.
int hot_item(char letter, char ch);

void bright(int x1, int y1, int x2, int y2);
void menu_reset();  // the saved highlight row `b` empty, as the program starts
int filemenu();
int editmenu();
int srchmenu();
int helpmenu();
