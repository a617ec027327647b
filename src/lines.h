// The line list: its records, the procedures that change it, the line
// numbers it keeps, and the observers it tells of every change.
#pragma once

#include "state.h"

// Line records.
row* new_record();             // a zeroed record with the line-end byte, or null
void free_record(row* r);

// What a change of a line's bytes does to the line.
enum class change : unsigned char {
  content,  // its text changes
  padding,  // only blanks or zero bytes after its text come or go (and the length over
            // them): the record a file holds for it stays the same
};

// The changes. Every change to the lines of the text goes through these, so
// that the observers hear of it; a line's bytes are written only after
// change_line has been told, a new line's too.
row* insert_below(row* l);     // a new empty line below l; null if no memory
void remove_line(row* r);      // unlink and free r (not the only line)
row* change_line(row* r, change what = change::content);  // r's bytes are about to change; gives r
void free_list();              // release every record; hd, t, page null
void adopt_list(row* first, row* last, long n);  // a list of n lines built elsewhere becomes the text
void release_at_exit();        // the program ends: free the records only where leaks are looked for
void lines_reset();            // no text: as the program starts

// Who hears of the changes: undo keeps its history from them. Each report
// comes before the change it tells of, but for a new line, which is told of
// once it is linked in.
class list_observer {
 public:
  virtual void changing(const row* r, change what) = 0;  // r's bytes are about to change
  virtual void inserted(const row* r) = 0;                // r has just been linked into the list
  virtual void removing(const row* r) = 0;                // r is about to be unlinked and freed
  virtual void dropping() = 0;                            // every line is about to go

 protected:
  ~list_observer() = default;
};
// Add an observer; it hears of every change from now on, for the life of the program.
void observe_list(list_observer* o);

// Line numbers.
long number_of(const row* r);  // the line number of r: 1 for the first line
row* line_at(long n);          // the line numbered n, or null when the text has none
row* last_of_text();           // the last line of the text
long lines_in_text();          // the number of lines of the text

// Checks for tests and debug builds, each giving what it found wrong or null.
const char* check_numbers();   // the list's own numbering against a walk of the list
// A line's bytes changed, since the last time this was asked, without
// change_line being told first (a line removed or inserted counts as told).
// The first call after a new list (adopt_list, free_list) only takes note of
// the lines; until then the changes cost nothing to watch.
const char* check_changes();
