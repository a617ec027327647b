// The pull-down menus: their geometry and items, and their drawing.
#include "menu.h"

#include <cctype>
#include <cstring>

#include "console.h"
#include "screen.h"
#include "state.h"
#include "view.h"

char b[1000];

const menu_geometry menus[4] = {
    {'f', "FILE", 3, {2, 2, 14, 10}, 3, 13, {1, 1, 14, 10}, 7},
    {'b', "BLOCK", 13, {12, 2, 23, 6}, 13, 22, {11, 1, 23, 7}, 3},
    {'s', "SEARCH", 23, {21, 2, 32, 5}, 22, 31, {21, 1, 33, 6}, 2},
    {'h', "HELP", 34, {31, 2, 40, 5}, 32, 39, {31, 1, 41, 6}, 2},
};

namespace {

// Characters of an item drawn in white over its yellow text.
struct white_mark {
  int col;            // screen column of the first character
  const char* chars;  // the characters; null for an unused mark
};

// One item of a pull-down menu. It stands on row 2 + item, its text from
// the box's left column + 1. The first white mark's letter is its hot letter.
struct menu_item {
  char menu;             // the menu's letter
  int item;              // its number, from 1 at the top
  const char* text;      // what the row shows, and the highlight bar
  white_mark white[2];   // the hot letter, and a function key's name
};

// Every item of the four menus, top to bottom.
const menu_item items[] = {
    {'f', 1, "New", {{3, "N"}, {0, nullptr}}},
    {'f', 2, "Open    F3", {{3, "O"}, {11, "F3"}}},
    {'f', 3, "Dos Shell", {{7, "S"}, {0, nullptr}}},
    {'f', 4, "Save As", {{8, "A"}, {0, nullptr}}},
    {'f', 5, "Delete file", {{3, "D"}, {0, nullptr}}},
    {'f', 6, "Rename file", {{3, "R"}, {0, nullptr}}},
    {'f', 7, "Quit  ALT X", {{3, "Q"}, {0, nullptr}}},
    {'b', 1, "Cut", {{13, "C"}, {0, nullptr}}},
    {'b', 2, "Copy", {{14, "o"}, {0, nullptr}}},
    {'b', 3, "Paste", {{13, "P"}, {0, nullptr}}},
    {'s', 1, "Find", {{22, "F"}, {0, nullptr}}},
    {'s', 2, "Replace", {{22, "R"}, {0, nullptr}}},
    {'h', 1, "About", {{32, "A"}, {0, nullptr}}},
    {'h', 2, "Help F1", {{32, "H"}, {37, "F1"}}},
};

// Find an item of a menu; null when the menu has no such item.
const menu_item* find_item(char letter, int item) {
  for (const menu_item& it : items)
    if (it.menu == letter && it.item == item) return &it;
  return nullptr;
}

// Draw a menu's box, items, white letters and title, and highlight item 1.
int draw_menu(char letter) {
  const menu_geometry& m = menu_of(letter);
  clear_area(m.box, 1, 1);
  draw_window(m.box.left, m.box.top, m.box.right, m.box.bottom, 1, 14);
  con::textcolor(14);
  for (const menu_item& it : items) {
    if (it.menu != letter) continue;
    con::gotoxy(m.box.left + 1, 2 + it.item);
    con::cputs(it.text);
  }
  con::textcolor(15);
  for (const menu_item& it : items) {
    if (it.menu != letter) continue;
    for (const white_mark& w : it.white) {
      if (!w.chars) continue;
      con::gotoxy(w.col, 2 + it.item);
      con::cputs(w.chars);
    }
  }
  colors(14, 15);
  con::gotoxy(m.title_col, 1);
  con::cputs(m.title);
  con::gettext(m.bar_l, 3, m.bar_r, 3, b);
  bright(m.bar_l, 3, m.bar_r, 3);
  con::cputs(find_item(letter, 1)->text);
  return 1;
}

}  // namespace

void menu_reset() { std::memset(b, 0, sizeof b); }

const menu_geometry& menu_of(char letter) {
  for (const menu_geometry& m : menus)
    if (m.letter == letter) return m;
  return menus[0];
}

// Give the text of an item of a menu, or "" when there is no such item.
const char* item_text(char letter, int item) {
  const menu_item* it = find_item(letter, item);
  return it ? it->text : "";
}

// Give the item of a menu whose hot letter is ch, in either case; 0 if none.
int hot_item(char letter, char ch) {
  const int want = std::tolower(static_cast<unsigned char>(ch));
  for (const menu_item& it : items)
    if (it.menu == letter && std::tolower(static_cast<unsigned char>(it.white[0].chars[0])) == want)
      return it.item;
  return 0;
}

// Draw the highlight bar over a rectangle and leave white on black at its
// top left, for the item's text.
void bright(int x1, int y1, int x2, int y2) {
  clear_area({x1, y1, x2, y2}, 0, 0);
  con::textcolor(15);
  con::gotoxy(x1, y1);
}

// Draw the FILE menu with New highlighted; gives 1, the highlighted item.
int filemenu() { return draw_menu('f'); }
// Draw the BLOCK menu with Cut highlighted; gives 1.
int editmenu() { return draw_menu('b'); }
// Draw the SEARCH menu with Find highlighted; gives 1.
int srchmenu() { return draw_menu('s'); }
// Draw the HELP menu with About highlighted; gives 1.
int helpmenu() { return draw_menu('h'); }
