// The line list: the lines of the text, each held as a record or only as
// where its bytes lie in the file read; the procedures that change it; the
// line numbers; the bytes the text was read from; and the observers it
// tells of every change.
#pragma once

#include <vector>

#include "state.h"

namespace linefile {
struct source;
struct line_table;
class text_lines;
enum class form : unsigned char;
}  // namespace linefile

// Line records.
row* new_record();             // a zeroed record with the line-end byte, or null
void free_record(row* r);      // give a record back, with its table of characters

// ---- the places of a line -------------------------------------------------------
//
// A line has LINE_LEN places, one character each; commands count places,
// never bytes. A place is its byte in `a` and, for a character code page 437
// lacks, that character in the line's table `wide` at the same index.
//
// In a text of bytes (a file in the line format, a file that is not UTF-8,
// a new text, any text in a locale that is not UTF-8) a place is its byte: a
// code page 437 character, and no line has a table. In a text of UTF-8
// characters (text_is_utf8) a byte below 0x80 is that ASCII character, a
// byte from 0x80 on the code page 437 character it shows (0x82 is é), and
// any other character (—, €, ☺, Cyrillic ...) has the byte STAND_IN (▒) and
// the character in the table. Only a line that holds such a character gets
// a table (LINE_LEN + 1 entries, the last one telling whether any entry may
// be in use): a line without costs the record alone.
constexpr char STAND_IN = static_cast<char>(con::STAND_IN);

struct place {
  char byte = 0;      // the byte in `a`
  char32_t wide = 0;  // the character code page 437 lacks, with byte STAND_IN; 0 for none
  bool operator==(const place&) const = default;
};

place place_of(char32_t c);      // the place of character c in a text of UTF-8 characters
char32_t character_of(place p);  // the character such a place holds
bool text_is_utf8();             // the text is of UTF-8 characters, read and saved as UTF-8

char32_t wide_at(const row* r, int i);  // the table's entry at place i, 0 without one
place place_at(const row* r, int i);
bool has_wide(const row* r);  // r has a table that may have entries in use
bool make_wide(row* r);       // give r a table if it has none: false without memory
void clear_wide(row* r);      // every entry of r's table 0
// Write place i of r (told to change_line first); false, with r as it
// was, when r had no table and there was no memory for one.
bool put_place(row* r, int i, place p);
// Move n places of r from index `from` to index `to`, as memmove moves bytes.
void move_places(row* r, int to, int from, int n);
// Copy n places of `from` from index i to `to` at index `at`; false, with
// `to` as it was, when `to` needed a table and there was no memory for one.
bool copy_places(row* to, int at, const row* from, int i, int n);
// Give n places of r from index `at` on the byte `byte` (a blank, a zero), no character apart.
void fill_places(row* r, int at, int n, char byte);
// Tell whether n places of x from index i hold what n places of y from index j hold.
bool same_places(const row* x, int i, const row* y, int j, int n);

// A line that is no line of the list, to read one into (the codec's
// decoding, a search): with a table of its own inside it, that nothing
// gives back.
struct line_copy {
  row line{};
  char32_t table[LINE_LEN + 1]{};
  line_copy() {
    line.wide = table;
    line.a[LINE_LEN] = LINE_END;
  }
  line_copy(const line_copy&) = delete;
  line_copy& operator=(const line_copy&) = delete;
};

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
// Runs of lines, for the blocks: one pass over the list for the whole run.
bool room_for_lines(long n);  // room for n more lines, so that the next insert_records_below cannot fail
// Link n records below l, in order: records from new_record, filled (their
// bytes and tables) while they were no line of the list. Each is told of
// once all are linked, the first first, as n insert_below's one below the
// other would tell. False, with nothing changed and the records still the
// caller's, without memory for them.
bool insert_records_below(row* l, row* const* records, long n);
// Unlink and free lines first to first + n - 1 (numbers from 1; not every
// line of the text, and not t): each is told of before anything is
// unlinked, the last first, as that many remove_line's from the bottom up
// would tell; a line that is no record is told of as a copy of it.
void remove_lines(long first, long n);
// Line i (from 0) as the list holds it, to read without making a record:
// its record, or its origin read into `scratch`.
const row* read_line_at(long i, line_copy& scratch);
void free_list();                                         // release every record and the text's bytes; hd, t, page null
row* start_text();                                        // a new text of one empty line: its record (hd), or null
row* append_line();                                       // a new empty line at the end of the text, or null
void adopt_text(linefile::source&& s, linefile::line_table&& lines);  // the lines read from a file become the text
bool adopt_records(linefile::source&& s, std::vector<row*>& rows);    // records made elsewhere become the text;
                                                                       // false without memory, nothing changed
void release_at_exit();        // the program ends: free the records only where leaks are looked for
void lines_reset();            // no text: as the program starts

// Records. A line nothing asks for is no record; up, down, line_at and
// last_of_text give one, which stays until lines_settle (between keys) lets
// it go again, unless it was changed or added, or is t, page or hd.
void lines_settle();        // between keys: records of lines only looked at go back to origins
void keep_records(long n);  // how many records lines_settle lets stay (tests; negative: as usual)
long records_held();        // the records the list holds now

// The bytes the text was read from, and the lines as a save writes them.
const linefile::source& text_source();     // empty for a new text
void set_saved_form(linefile::form f);     // a save writes the text in this form from now on
const linefile::text_lines& text_lines();  // each line its record, or its origin

// A line of the text as the list holds it, for a walk that makes no records:
// its record when it has one, else null and where its bytes lie.
struct line_ref {
  row* record;
  origin from;
};
line_ref line_ref_at(long i);  // line i, counted from 0

// Who hears of the changes: undo keeps its history from them. Each report
// comes before the change it tells of, but for a new line, which is told of
// once it is linked in.
class list_observer {
 public:
  virtual void changing(const row* r, change what) = 0;  // r's bytes are about to change
  virtual void inserted(const row* r) = 0;                // r has just been linked into the list
  virtual void removing(const row* r) = 0;                // r is about to be unlinked and freed
  virtual void dropping() = 0;                            // every line is about to go
  // n reports of lines inserted or removed, one run, are about to come: a
  // hint, for making room for them at once.
  virtual void coming(long n) { (void)n; }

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
const char* check_numbers();  // the records against the list: their indices, lengths, line-end bytes
// The places of the records: each character of a table has STAND_IN as
// its byte, is one that code page 437 lacks, and is in a text of UTF-8
// characters.
const char* check_places();
// A record's bytes changed, since the last time this was asked, without
// change_line being told first (a line removed or inserted counts as told;
// a line that is no record cannot change). The first call after a new list
// (adopt_text, free_list) only takes note of the records; until then the
// changes cost nothing to watch.
const char* check_changes();
