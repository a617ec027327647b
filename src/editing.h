// The line list, the text view, character entry, line split and deletion,
// and cursor movement.
#pragma once

#include <cstdint>

#include "state.h"

namespace linefile {
struct source;
struct line_table;
class text_lines;
enum class form : unsigned char;
}  // namespace linefile

// Line records and the list (lines.cpp).
row* new_record();             // a zeroed record with the line-end byte, or null
void free_record(row* r);
row* insert_below(row* l);     // a new empty line below l; null if no memory
void remove_line(row* r);      // unlink and free r (not the only line)
void line_changing(row* r);    // r's bytes are about to change: it stays a record
void free_list();              // release every record and the text's bytes; hd, t, page null
row* start_text();             // a new text of one empty line: its record (hd), or null
row* append_line();            // a new empty line at the end of the text, or null
void adopt_text(linefile::source&& s, linefile::line_table&& lines);  // the lines read from a file become the text
void lines_settle();           // between keys: records of lines only looked at go back to origins
void keep_records(long n);     // how many records lines_settle lets stay (tests; negative: as usual)
long records_held();           // the records the list holds now
void release_at_exit();        // the program ends: free the records only where leaks are looked for
long number_of(const row* r);  // the line number of r: 1 for the first line
row* line_at(long n);          // the line numbered n, or null when the text has none
row* last_of_text();           // the last line of the text
long lines_in_text();          // the number of lines of the text
const char* check_numbers();   // what the list gets wrong about itself, or null
const linefile::source& text_source();     // the bytes the text was read from (empty for a new text)
void set_saved_form(linefile::form f);     // a save writes the text in this form from now on
const linefile::text_lines& text_lines();  // the lines, as a save writes them

// A line of the text as the list holds it, for a walk that makes no records:
// its record when it has one, else null and where its bytes lie.
struct line_ref {
  row* record;
  origin from;
};
line_ref line_ref_at(long i);  // line i, counted from 0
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
