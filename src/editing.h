// The line list, the text view, character entry, line split and deletion,
// and cursor movement.
#pragma once

#include <cstdint>

#include "state.h"

// Line records and the list.
row* new_record();             // a zeroed record with the line-end byte, or null
void free_record(row* r);
row* insert_below(row* l);     // a new empty line below l; null if no memory
void remove_line(row* r);      // unlink and free r (not the only line)
void free_list();              // release every record; hd, t, page null
void adopt_list(row* first, row* last, long n);  // a list of n lines built elsewhere becomes the text
void release_at_exit();        // the program ends: free the records only where leaks are looked for
long number_of(const row* r);  // the line number of r: 1 for the first line
row* line_at(long n);          // the line numbered n, or null when the text has none
row* last_of_text();           // the last line of the text
long lines_in_text();          // the number of lines of the text
const char* check_numbers();   // what the list's own numbering gets wrong, or null
void reset_cursor();           // cursor to column 2, row 3, unscrolled, insert mode
void new_();                   // reset to an empty untitled buffer ("new" is a C++ keyword)
void blnk_cor();               // strip the current line's trailing blanks
void rev_blnk_cor();           // pad the current line with blanks for writing

// Text view and cursor shape.
void writechar(int r, int c, char ch, int atrb);
void ref_scr();
void hide_cursor();
void show_cursor();
void insert();

// Character entry.
bool typing(char i);
void tab();
void char_entry(std::uint16_t key);  // enter an unbound key word's character and advance

// Line split and deletion.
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

// Check the relations between the list and the editing state; throw
// std::logic_error naming the first one broken. Runs after every key in debug
// builds and in the tests.
void check_invariants();
