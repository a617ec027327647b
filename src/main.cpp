// The program driver: start-up, the key loop, and the table that binds key
// words to commands.
#include "main.h"

#include <cstring>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "file.h"
#include "help.h"
#include "journal.h"
#include "keys.h"
#include "menu.h"
#include "menuop.h"
#include "rescue.h"
#include "screen.h"
#include "search.h"
#include "state.h"
#include "undo.h"

namespace {

namespace K = con::key;

// Open a pull-down menu over the saved screen and run its loop.
void open_menu(char letter) {
  const menu_geometry& m = menu_of(letter);
  con::gettext(m.area_l, m.area_t, m.area_r, m.area_b, a);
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
  if (t != hd) t = t->up;
  if (ro != 3) {
    --ro;
  } else {
    if (page != hd) page = page->up;
    ref_scr();
  }
}

// Ctrl-W: a word move chosen by the next key.
void ctrl_w_sequence() {
  std::uint16_t second = con::bioskey(0);
  if (second == 0x1372) {
    word_rgt();
    if (tck > 0) ref_scr();
  } else if (second == 0x266C) {
    word_lft();
  }
}

// Ctrl-K: a block command chosen by the next key, with the prefix mark shown.
void ctrl_k_sequence() {
  k_symb();
  con::gotoxy(col, ro);  // wait with the cursor where the text is
  std::uint16_t second = con::bioskey(0);
  switch (second) {
    case 0x3062: ctrl_kb(); break;
    case 0x256B: ctrl_kk(); break;
    case 0x2E63:
      if (block_or_bell()) {
        length = copy();
        paste(length);
        save = 0;
      }
      break;
    case 0x1579:
      if (block_or_bell()) {
        length = cut();
        clear_marks();
        save = 0;
      }
      break;
    case 0x326D:
      if (block_or_bell()) {
        length = cut();
        paste(length);
        save = 0;
      }
      break;
    default: break;
  }
  clk_symb();
}

// Leave the editor, asking first about unsaved changes.
void alt_x() {
  if (save == 0) {
    con::gettext(1, 1, 14, 10, a);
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
  con::gettext(30, 6, 60, 19, a);
  disp_help();
  con::puttext(30, 6, 60, 19, a);
}
void key_f2() {
  con::gettext(1, 1, 14, 10, a);
  if (save == 0) filesave(0);
}
void key_f3() {
  con::gettext(1, 1, 14, 10, a);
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
    return;
  }
  undo_key_begin(key & 0xFF);
  char_entry(key);
  undo_key_end();
}

std::uint16_t next_command_key() {
  const std::uint16_t key = con::bioskey(0);
  if (key != K::esc) return key;
  unsigned char field[2 * 5];  // the prefix mark's field, put back as it was
  con::gettext(62, 1, 66, 1, field);
  esc_symb();
  con::gotoxy(col, ro);
  std::uint16_t next;
  do next = con::bioskey(0);
  while (next == K::esc);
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
  con::getch();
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

#ifndef SCRED_NO_ENTRY
#include <cstdio>

#include "cmdline.h"
#include "terminal.h"

int main(int argc, char** argv) {
  if (const int status = command_line(argc, argv, stdout, stderr); status >= 0) return status;
  journal_use(!no_journal);
  if (const char* why = con::unusable_terminal()) {
    std::fprintf(stderr, "scred: %s\n", why);
    return 1;
  }
  con::Terminal term;
  con::use_backend(term);
  return editor_main(argc, argv);
}
#endif
