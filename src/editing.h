// The commands on the text at the cursor: a new buffer, character entry,
// line split and deletion, cursor movement, and the check of the editing
// state.
#pragma once

#include <cstdint>

// The commands act on the list and the view; their headers come with them.
#include "lines.h"
#include "view.h"

void reset_cursor();           // cursor to column 2, row 3, unscrolled, insert mode
void new_();                   // reset to an empty untitled buffer ("new" is a C++ keyword)
void blnk_cor();               // strip the current line's trailing blanks
void rev_blnk_cor();           // pad the current line with blanks for writing
void editing_reset();          // `save`, `title` and the block marks as the program starts

// Character entry.
bool typing(char i);
void tab();
void char_entry(std::uint16_t key);  // enter an unbound key word's character and advance

// Line split and deletion.
void marks_for_split(long n, int at, long lines);  // move the block marks for lines split off line n at index `at`
void enter();
void deleat();
void b_space();
void ctrl_y();
void remove_current_line();    // ctrl_y without the repaint, for commands that repaint once at their end
void word_del();

// Cursor movement.
void up_arrow();
void down_arrow();
void right_arrow();
void left_arrow();
void home();
void end();
void page_up();
void page_down();
void ctrl_pg_up();
void ctrl_pg_dn();
void word_rgt();
void word_lft();

// Check the relations between the list and the editing state, and that no
// line changed behind the list's back; throw std::logic_error naming the
// first one broken. Runs after every key in debug builds and in the tests.
void check_invariants();
