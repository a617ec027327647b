// The pull-down menus: their geometry and items, and their drawing.
#include "menu.h"

#include "state.h"

char b[1000];

const menu_geometry menus[4] = {
    {'f', "FILE", 3, 2, 2, 14, 10, 3, 13, 1, 1, 14, 10, 7},
    {'b', "BLOCK", 13, 12, 2, 23, 6, 13, 22, 11, 1, 23, 7, 3},
    {'s', "SEARCH", 23, 21, 2, 32, 5, 22, 31, 21, 1, 33, 6, 2},
    {'h', "HELP", 34, 31, 2, 40, 5, 32, 39, 31, 1, 41, 6, 2},
};

const menu_geometry& menu_of(char letter) {
  for (const menu_geometry& m : menus)
    if (m.letter == letter) return m;
  return menus[0];
}

// placeholder: the menus are drawn with the menus work
void bright(int, int, int, int) {}
int filemenu() { return 1; }
int editmenu() { return 1; }
int srchmenu() { return 1; }
int helpmenu() { return 1; }
