// The loop that runs while a pull-down menu is open, and the menu commands.
#include "menuop.h"

#include <cstdint>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "file.h"
#include "help.h"
#include "journal.h"
#include "keys.h"
#include "lines.h"
#include "menu.h"
#include "pasting.h"
#include "search.h"
#include "state.h"
#include "view.h"

char blkno = 'f';
int slktno = 1;

namespace {

namespace K = con::key;

// How the loop goes on after a key.
enum class after : signed char {
  stay,     // the menu stays open: read the next key
  close,    // the loop ends and shows the cursor
  at_once,  // the loop ends without showing the cursor (back from the shell)
};

char open_letter = 'f';  // the menu on the screen; Left and Right change it

// ---- the open menu ----------------------------------------------------------

// Put back the screen under the open menu, closing it.
void close_menu() {
  const menu_geometry& m = menu_of(open_letter);
  restore_area(m.under, a);
}

// Move the highlight bar to another item of the open menu.
void highlight(int item) {
  const menu_geometry& m = menu_of(open_letter);
  con::puttext(m.bar_l, 2 + slktno, m.bar_r, 2 + slktno, b);
  con::gettext(m.bar_l, 2 + item, m.bar_r, 2 + item, b);
  bright(m.bar_l, 2 + item, m.bar_r, 2 + item);
  con::cputs(item_text(open_letter, item));
  slktno = item;
}

// The menu functions in the order of the ring, that of `menus`.
int (*const draw[4])() = {filemenu, editmenu, srchmenu, helpmenu};

// Close the open menu and open its neighbour `step` places round the ring.
void switch_menu(int step) {
  int i = 0;
  while (menus[i].letter != open_letter) ++i;
  const int next = (i + step + 4) % 4;
  close_menu();
  const menu_geometry& m = menus[next];
  save_area(m.under, a);
  slktno = draw[next]();
  open_letter = m.letter;
}

// ---- the commands -----------------------------------------------------------

// Start an empty untitled buffer, unless the user wanted the text saved and
// it was not.
void file_new() {
  close_menu();
  if (save == 0) {
    if (!check_save()) return;  // the text stays: a wanted save did not happen
    save = 1;
  }
  clear_text_area_blue();
  new_();
  clear_marks();  // they named lines of the text just dropped
}

// Open a file in place of the text, unless the user wanted the text saved and
// it was not.
void file_open() {
  show_cursor();
  close_menu();
  if (!check_save()) return;
  if (fileopen(0) == 1) save = 1;  // a cancelled or declined open keeps the text's state; one taken back is unsaved
  ref_scr();
}

// Run the user's shell on a cleared screen, then bring the screen back.
void dos_shell() {
  close_menu();
  unsigned char x[con::VIDEO_BYTES];
  con::gettext(1, 1, 80, 25, x);
  con::system("cls");
  con::printf("Type exit to return");
  con::system("");
  con::puttext(1, 1, 80, 25, x);
}

// Save the text under a name asked for.
void file_save_as() { filesave(1); }

// Delete a file named by the user.
void file_delete() {
  close_menu();
  deletefile();
}

// Rename a file named by the user.
void file_rename() {
  close_menu();
  renamefile();
}

// Leave the editor, unless the user wanted the text saved and it was not.
void file_quit() {
  if (save == 0 && !check_save()) return;
  journal_end();  // the text is as the user chose to leave it
  show_cursor();
  con::system("cls");
  release_at_exit();
  con::exit(0);
}

// Cut the block into the clipboard.
void block_cut() {
  close_menu();
  if (!block_or_bell()) return;  // no block: nothing changes
  const int n = cut();
  if (n == NO_MEMORY) return;  // said so: nothing changes
  length = n;
  clear_marks();  // the block is gone: marks left on what follows would cut text nobody marked
  ref_scr();
  save = 0;
}

// Copy the block into the clipboard.
void block_copy() {
  close_menu();
  if (!block_or_bell()) return;  // no block: nothing changes
  const int n = copy();
  if (n == NO_MEMORY) return;  // said so: nothing changes
  length = n;
}

// Insert the clipboard at the cursor.
void block_paste() {
  close_menu();
  paste(length);
  save = 0;
}

// Find a word.
void search_find() { findword(); }

// Replace a word's first occurrence.
void search_replace() {
  replace_word();
  save = 0;
  ref_scr();
}

// Show the about box over the text until Esc.
void help_about() {
  close_menu();
  unsigned char full[cells_in(ABOUT_BOX) * 2];
  save_area(ABOUT_BOX, full);
  disp_about();
  restore_area(ABOUT_BOX, full);
}

// Show the help pages over the text until Esc.
void help_pages() {
  close_menu();
  unsigned char full[cells_in(HELP_BOX) * 2];
  save_area(HELP_BOX, full);
  disp_help();
  restore_area(HELP_BOX, full);
}

// A menu item's command, and how the loop goes on after it.
struct command {
  char menu;     // the menu's letter
  int item;      // the item's number
  void (*run)();
  after then;
};

// Every menu command.
const command commands[] = {
    {'f', 1, file_new, after::close},        {'f', 2, file_open, after::close},
    {'f', 3, dos_shell, after::at_once},     {'f', 4, file_save_as, after::close},
    {'f', 5, file_delete, after::close},     {'f', 6, file_rename, after::close},
    {'f', 7, file_quit, after::close},       {'b', 1, block_cut, after::close},
    {'b', 2, block_copy, after::close},      {'b', 3, block_paste, after::close},
    {'s', 1, search_find, after::close},     {'s', 2, search_replace, after::close},
    {'h', 1, help_about, after::close},      {'h', 2, help_pages, after::close},
};

// Run the command of an item of the open menu.
after run_item(int item) {
  for (const command& c : commands)
    if (c.menu == open_letter && c.item == item) {
      c.run();
      return c.then;
    }
  return after::stay;
}

// ---- the keys ---------------------------------------------------------------

// The handlers of the menu keys; each tells how the loop goes on.

// Close the menu.
after key_esc() {
  close_menu();
  return after::close;
}
// Run the highlighted item.
after key_enter() { return run_item(slktno); }
// Highlight the item above, or the last from the first.
after key_up() {
  highlight(slktno == 1 ? menu_of(open_letter).items : slktno - 1);
  return after::stay;
}
// Highlight the item below, or the first from the last.
after key_down() {
  highlight(slktno == menu_of(open_letter).items ? 1 : slktno + 1);
  return after::stay;
}
// Open the menu on the left.
after key_left() {
  switch_menu(-1);
  return after::stay;
}
// Open the menu on the right.
after key_right() {
  switch_menu(1);
  return after::stay;
}

// A key of the open menu and what it does.
struct menu_key {
  std::uint16_t key;  // key word
  after (*run)();
};

// The keys of the open menu. Any other key word runs the item whose hot
// letter is its character, in any menu, or is ignored.
const menu_key menu_keys[] = {
    {K::esc, key_esc},   {K::enter, key_enter}, {K::up, key_up},
    {K::down, key_down}, {K::left, key_left},   {K::right, key_right},
};

// Handle one key word of the open menu.
after menu_key_word(std::uint16_t key) {
  for (const menu_key& k : menu_keys)
    if (k.key == key) return k.run();
  const int item = hot_item(open_letter, static_cast<char>(key & 0xFF));
  return item ? run_item(item) : after::stay;
}

}  // namespace

void menuop_reset() {
  blkno = 'f';
  slktno = 1;
  open_letter = 'f';
}

// Run the open menu: move, switch and close it, or run one of its commands.
void menuoper(char letter) {
  open_letter = letter;
  hide_cursor();
  after then = after::stay;
  while (then == after::stay) then = menu_key_word(con::unshifted(key_at(waits_at::menu)));
  if (then == after::close) show_cursor();
}
