// The key loop: start-up, the passes of the loop, and the table that binds
// key words to commands.
#include "keyloop.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "file.h"
#include "help.h"
#include "journal.h"
#include "keys.h"
#include "lines.h"
#include "menu.h"
#include "menuop.h"
#include "pasting.h"
#include "rescue.h"
#include "screen.h"
#include "search.h"
#include "state.h"
#include "undo.h"
#include "view.h"

namespace {

namespace K = con::key;

// Open a pull-down menu over the saved screen and run its loop.
void open_menu(char letter) {
  const menu_geometry& m = menu_of(letter);
  save_area(m.under, a);
  switch (letter) {
    case 'f': slktno = filemenu(); break;
    case 'b': slktno = editmenu(); break;
    case 's': slktno = srchmenu(); break;
    default: slktno = helpmenu(); break;
  }
  blkno = letter;
  menuoper(blkno);
}

// Remove an empty current line and step up to the line above.
void backspace_empty_line() {
  ctrl_y();
  if (t != hd) t = t->up();
  if (ro != 3) {
    --ro;
  } else {
    if (page != hd) page = page->up();
    ref_scr();
  }
}

// A command chosen by the key after a prefix key: the key of a small letter.
struct second_key {
  char letter;    // the letter; its key word is con::key_word(letter)
  void (*run)();  // the command
};

// Run the command of the key word `second` among `keys`; nothing when none has it.
template <std::size_t N>
void run_second(const second_key (&keys)[N], std::uint16_t second) {
  for (const second_key& k : keys)
    if (second == con::key_word(static_cast<unsigned char>(k.letter))) return k.run();
}

// The commands after Ctrl-W: the word moves.
const second_key word_keys[] = {
    {'r', [] {
       word_rgt();
       if (tck > 0) ref_scr();
     }},
    {'l', word_lft},
};

// The commands after Ctrl-K: the block marks and the block commands.
const second_key block_keys[] = {
    {'b', ctrl_kb},
    {'k', ctrl_kk},
    {'c', [] {  // copy the block to the cursor
       if (!block_or_bell()) return;
       const int n = copy();
       if (n == NO_MEMORY) return;
       length = n;
       paste(length);
       save = 0;
     }},
    {'y', [] {  // cut the block
       if (!block_or_bell()) return;
       const int n = cut();
       if (n == NO_MEMORY) return;
       length = n;
       clear_marks();
       save = 0;
     }},
    {'m', [] {  // move the block to the cursor
       if (!block_or_bell()) return;
       const int n = cut();
       if (n == NO_MEMORY) return;
       length = n;
       paste(length);
       save = 0;
     }},
};

// Ctrl-W: a word move chosen by the next key. A character code page 437
// lacks is a key too, which chooses none, as with Ctrl-K.
void ctrl_w_sequence() { run_second(word_keys, key_at(waits_at::prefix, true)); }

// Ctrl-K: a block command chosen by the next key, with the prefix mark shown.
void ctrl_k_sequence() {
  k_symb();
  con::gotoxy(col, ro);  // wait with the cursor where the text is
  run_second(block_keys, key_at(waits_at::prefix, true));
  clk_symb();
}

// Keep what the FILE menu covers in `a`: the save and its question put it
// back, as they do when the menu runs them.
void keep_file_menu_area() { save_area(menu_of('f').under, a); }

// Leave the editor, asking first about unsaved changes.
void alt_x() {
  if (save == 0) {
    keep_file_menu_area();
    if (!check_save()) return;  // the user wanted the text saved and it was not
  }
  journal_end();  // the text is as the user chose to leave it
  con::system("cls");
  release_at_exit();
  con::exit(0);
}

void key_backspace() {
  if (t->cct == 0) backspace_empty_line();
  else b_space();
}
void key_del() {
  if (t->cct == 0) ctrl_y();
  else deleat();
}
void key_enter() { blnk_cor(); enter(); }
void key_ins() { ins = !ins; insert(); }
void key_ctrl_d() { save = 0; word_del(); }
void key_f1() {
  constexpr area under{HELP_BOX.left, HELP_BOX.top, HELP_BOX.right, HELP_BOX.bottom + 1};  // and the row below
  save_area(under, a);
  disp_help();
  restore_area(under, a);
}
void key_f2() {
  keep_file_menu_area();
  if (save == 0) filesave(0);
}
void key_f3() {
  keep_file_menu_area();
  show_cursor();
  if (!check_save()) return;
  if (fileopen(0) == 1) save = 1;  // a cancelled open keeps the text and its state; one taken back is unsaved
  ref_scr();
}
void key_ctrl_h() {
  con::repaint();  // the whole terminal, whatever another program wrote on it
  ref_scr();
}
void key_home() { blnk_cor(); home(); }
void key_up() { blnk_cor(); up_arrow(); }
void key_pgup() { blnk_cor(); page_up(); }
void key_end() { blnk_cor(); end(); }
void key_down() { blnk_cor(); down_arrow(); }
void key_pgdn() { blnk_cor(); page_down(); }
void key_ctrl_pgdn() { blnk_cor(); ctrl_pg_dn(); }
void key_ctrl_pgup() { blnk_cor(); ctrl_pg_up(); }
void key_f4() {
  blnk_cor();
  find_next(true);
}
void key_shift_f4() {
  blnk_cor();
  find_next(false);
}
void key_f6() {
  blnk_cor();
  if (replace_next()) save = 0;
}
void key_alt_r() {
  if (replace_all() > 0) save = 0;
}
void key_alt_g() { go_to_line(); }
void key_ctrl_j() {
  if (join_lines()) save = 0;
}

// Ctrl-P: the next key, whatever it is, is entered as its character. A
// character code page 437 lacks is that key too: entered in a text of UTF-8
// characters, refused in a text of bytes, and either way the Ctrl-P is done.
void ctrl_p_sequence() {
  p_symb();
  con::gotoxy(col, ro);
  const std::uint16_t second = key_at(waits_at::prefix, true);
  clk_symb();
  con::gotoxy(col, ro);
  char_entry(second);
}

// Tell whether a key word's character is a control byte: a Ctrl key or one
// that gives one (Ctrl-Enter), entered only after Ctrl-P.
bool control_character(std::uint16_t key) {
  const unsigned char c = key & 0xFF;
  return c >= 0x01 && c < 0x20;
}

// Enter the paste at the cursor; say once, in the message box until a key,
// how many of its characters the text could not take.
void key_paste() {
  const long lost = paste_into_text(con::pasted());
  if (lost == 0) return;
  const char* noun = lost == 1 ? "character" : "characters";
  char message[64];
  std::snprintf(message, sizeof message, "%ld %s not entered. Press a KEY", lost, noun);
  if (std::strlen(message) > 39) std::snprintf(message, sizeof message, "%ld not entered. Press a KEY", lost);
  save_area(MSG_BOX, a);
  msg_box(1, true);
  con::gotoxy(21, 13);
  con::cputs(message);
  key_at(waits_at::notice);
  restore_area(MSG_BOX, a);
  colors(0, 3);
}

enum class mark : signed char { keep, changed };  // what a command does to `save`

struct binding {
  std::uint16_t key;  // key word
  bool needs_line;    // runs only when there is a current line
  void (*run)();      // the command
  mark sets;          // `save` = 0 after it, or left alone
};

// The key table: every key word bound to a command. Any other key word is
// entered as a character.
const binding bindings[] = {
    {K::esc, false, [] {}, mark::keep},
    {K::backspace, true, key_backspace, mark::changed},
    {K::tab, true, tab, mark::changed},
    {K::ctrl_w, false, ctrl_w_sequence, mark::keep},
    {K::ctrl_y, true, ::ctrl_y, mark::changed},
    {K::enter, false, key_enter, mark::keep},
    {K::alt_s, false, [] { open_menu('s'); }, mark::keep},
    {K::ctrl_d, true, key_ctrl_d, mark::changed},
    {K::alt_f, false, [] { open_menu('f'); }, mark::keep},
    {K::alt_h, false, [] { open_menu('h'); }, mark::keep},
    {K::ctrl_h, false, key_ctrl_h, mark::keep},
    {K::ctrl_k, false, ctrl_k_sequence, mark::keep},
    {K::alt_x, false, ::alt_x, mark::keep},
    {K::alt_b, false, [] { open_menu('b'); }, mark::keep},
    {K::f1, false, key_f1, mark::keep},
    {K::f2, false, key_f2, mark::keep},
    {K::f3, false, key_f3, mark::keep},
    {K::home, false, key_home, mark::keep},
    {K::up, true, key_up, mark::keep},
    {K::pgup, true, key_pgup, mark::keep},
    {K::left, true, left_arrow, mark::keep},
    {K::right, true, right_arrow, mark::keep},
    {K::end, false, key_end, mark::keep},
    {K::down, true, key_down, mark::keep},
    {K::pgdn, true, key_pgdn, mark::keep},
    {K::ins, false, key_ins, mark::keep},
    {K::del, true, key_del, mark::changed},
    {K::ctrl_pgdn, true, key_ctrl_pgdn, mark::keep},
    {K::ctrl_pgup, true, key_ctrl_pgup, mark::keep},
    {K::ctrl_z, true, ::undo, mark::keep},  // undo and redo set `save` themselves
    {K::alt_z, true, ::redo, mark::keep},
    {K::f4, true, key_f4, mark::keep},
    {K::shift_f4, true, key_shift_f4, mark::keep},
    {K::f6, true, key_f6, mark::keep},
    {K::alt_r, true, key_alt_r, mark::keep},
    {K::alt_g, true, key_alt_g, mark::keep},
    {K::ctrl_j, true, key_ctrl_j, mark::keep},
    {K::ctrl_p, true, ctrl_p_sequence, mark::keep},  // char_entry marks the text changed
    {K::shift_up, true, [] { shift_move(key_up); }, mark::keep},
    {K::shift_down, true, [] { shift_move(key_down); }, mark::keep},
    {K::shift_left, true, [] { shift_move(left_arrow); }, mark::keep},
    {K::shift_right, true, [] { shift_move(right_arrow); }, mark::keep},
    {K::shift_home, true, [] { shift_move(key_home); }, mark::keep},
    {K::shift_end, true, [] { shift_move(key_end); }, mark::keep},
    {K::paste, true, key_paste, mark::keep},  // marks the text changed when it enters anything
};

}  // namespace

void dispatch(std::uint16_t key) {
  for (const binding& bnd : bindings) {
    if (bnd.key != key) continue;
    if (bnd.needs_line && t == nullptr) return;
    undo_key_begin(-1);
    bnd.run();
    if (bnd.sets == mark::changed) save = 0;
    undo_key_end();
    lines_settle();
    return;
  }
  if (control_character(key)) {
    bell();  // no command: a control byte is entered only after Ctrl-P
    return;
  }
  undo_key_begin(key & 0xFF);
  char_entry(key);
  undo_key_end();
  lines_settle();
}

std::uint16_t next_command_key() {
  // A text of UTF-8 characters takes any character typed.
  const std::uint16_t key = key_at(waits_at::editing, text_is_utf8());
  if (key != K::esc) return key;
  unsigned char field[2 * 5];  // the prefix mark's field, put back as it was
  con::gettext(62, 1, 66, 1, field);
  esc_symb();
  con::gotoxy(col, ro);
  std::uint16_t next = K::esc;
  while (next == K::esc) {
    // A character apart ends the prefix as any key that is no Alt letter does.
    if (!con::bioskey_within(ESC_PREFIX_MS, next, text_is_utf8())) {  // too late: the Esc stands alone
      con::puttext(62, 1, 66, 1, field);
      return K::esc;
    }
  }
  con::puttext(62, 1, 66, 1, field);
  const unsigned char c = static_cast<unsigned char>(next & 0xFF);
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const std::uint16_t alt = letter ? con::alt_key_word(c) : 0;
  for (const binding& bnd : bindings)
    if (alt != 0 && bnd.key == alt) return alt;
  return next;
}

void pass_top() {
  ro_col_ct();
  disp_title();
  con::textcolor(3);
  timer();
  save_symb();
  con::gotoxy(col, ro);
  show_cursor();
}

void startup(int argc, char** argv) {
  con::on_forced_end(emergency_save);
  con::on_key_wait(journal_before_key, journal_idle);
  con::watch_saves(journal_save_step);
  con::clrscr();
  about();
  key_at(waits_at::about);
  draw_screen();
  show_cursor();
  insert();
  con::gotoxy(2, 3);
  colors(0, 3);
  new_();
  bool recovered = false;
  if (argc > 2) {
    const char* msg = "\n only one argument is possible \n";
    con::cprintf("%s", msg);
    con::farewell(msg);
    con::exit(2);
  }
  if (argc == 2) {
    if (std::strlen(argv[1]) >= sizeof name) {
      const char* msg = "\n the file name is too long \n";
      con::cprintf("%s", msg);
      con::farewell(msg);
      con::exit(2);
    }
    std::strcpy(name, argv[1]);
    recovered = fileopen(1) == 2;
  } else {
    recovered = recover_untitled();
  }
  if (recovered) {  // the text taken back, with its cursor
    ref_scr();
  } else {
    right_arrow();
    home();
  }
  timer();
}

int editor_main(int argc, char** argv) {
  startup(argc, argv);
  for (;;) {
    pass_top();
    dispatch(next_command_key());
#ifndef NDEBUG
    check_invariants();
#endif
  }
}
