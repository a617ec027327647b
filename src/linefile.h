// The line file: the rules that read a file's bytes as lines, the two forms
// a text is written in, and what reading a written file back gives. It
// draws nothing and reads no keys: the commands that open and save
// (file.cpp), the emergency save (rescue.cpp), the tests and the fuzzers
// call it.
//
// A file is read whole into memory, and the bytes stay there while its text
// lasts: each line knows where its bytes lie among them (its origin), so
// that a line nobody changed can be written back as it was read. A line's
// places are counted from its bytes, one place a byte, in three places
// only: read_line (where a line ends), decode (the record an origin reads
// as) and the writing of a changed line (the bytes a record is written as,
// a Tab's columns among them); a reading of other characters goes there.
//
// The forms. A file whose every line is 124 characters followed by CR LF
// is in the line format, the editor's own; a new text is too. Any other
// file is plain.
//
// Reading a file in the line format (and any file under --line-format):
// carriage returns are dropped wherever they stand and 0x1A ends the text;
// a line ends at a line feed, at the end of the text, or when it holds 124
// characters (a line feed right after them still belongs to it); a Tab is 8
// blanks, cut at the end of the line; every other byte is a character. A
// line of 124 characters loses its trailing blanks; a line's length runs to
// its first zero byte. The end of the text right after a line ends the
// reading without another line, so an empty file is one empty line.
//
// Reading a plain file: the same, but that a carriage return is a line end,
// alone or before a line feed, a zero byte is a character like any other (a
// line's length runs to its last byte that is not zero), and the bytes from
// a 0x1A on are kept for the save to write back after the last line.
//
// The characters. In a UTF-8 locale a plain file whose text is well-formed
// UTF-8 (ASCII is) is read as UTF-8 characters, each one place of a line
// (lines.h says how a place holds it): the 124 characters of a line, a Tab's
// 8 blanks and the cut at the end of a line count characters, never bytes.
// Any other file is read byte by byte, each byte a code page 437 character.
//
// Writing the line format: each line as a record of 124 characters (its
// bytes up to the last one that is not zero, then blanks) and CR LF; a line
// feed among its bytes is written as CR LF.
//
// Writing a plain file: a line whose record is what its origin reads as
// (but for blanks or zero bytes after its text) is written as its origin's
// bytes; the parts of a line the reading split at 124 characters are
// written as one line while each is so. Any other line is written as its
// text without trailing blanks, a Tab of its origin written as a Tab while
// the blanks it became are all still in their columns, then the line end of
// its origin, or the file's usual one for a line without. A changed part of
// a line the reading split keeps the Tabs and blanks its origin ended with
// (what stood between it and the next part) after its text, as many as its
// 124 places still hold. The last line has
// a line end only when the file's last line had one, and the bytes after
// the text follow it. A text of UTF-8 characters writes each character in
// UTF-8, and is always written as a plain file: the line format holds only
// code page 437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "state.h"
#include "textfile.h"

namespace linefile {

// ---- the forms and the bytes a text was read from ------------------------------

enum class form : unsigned char {
  line,   // every line 124 characters and CR LF
  plain,  // each line its own bytes
};

// The end of a line in a plain file.
enum class ending : unsigned char { none, lf, crlf, cr };

// The bytes of a text's file and what reading them found. An empty source
// (no bytes) is a new text's.
struct source {
  con::FileBytes file;          // the file's bytes, as read
  std::size_t text_end = 0;     // where the text ends: at the 0x1A that ends it, or at the end
  form rules = form::line;      // the rules the bytes were read by
  form saves = form::line;      // the form a save writes the text in
  ending usual = ending::lf;    // the line end of a line that has none of its own: the file's most common
  bool final_end = true;        // the file's last line ended with a line end
  bool returns_inside = false;  // the line format's rules dropped carriage returns inside lines
  bool utf8 = false;            // the text is read as UTF-8 characters, and written so
  const char* bytes() const { return file.data; }
};

// Give back a source's bytes; it is then a new text's.
void release(source& s);

// ---- reading -----------------------------------------------------------------

// How reading a file went.
enum class load {
  done,         // the whole file was read
  no_memory,    // no memory was left for its bytes or its lines
  read_error,   // a read failed
  capped,       // the file went on past the limit: the text is its beginning
  interrupted,  // a quit signal stopped the reading
};

// The lines of a file as read: each line's origin (its bits), in order, in
// memory mapped for them (given back with free_table, or taken over by the
// list).
struct line_table {
  std::uint64_t* line = nullptr;
  std::size_t bytes = 0;  // the memory mapped, in bytes
  long count = 0;         // the number of lines
};
void free_table(line_table& lines);

// Memory a line read takes until something asks for it as a record.
constexpr std::size_t LINE_BYTES = sizeof(origin);

// The lines read from a file, not the text until the caller adopts them
// with their source.
struct lines_read {
  load result = load::done;
  source text;          // the bytes the lines were read from
  line_table lines;     // their origins; empty unless the result is done or capped
  long changed = 0;     // read by the line format's rules: places where the lines differ
                        // from what the file holds, so that saving the text unchanged writes
                        // it otherwise: each line with a Tab expanded, split, or with text
                        // after a zero byte left out; each run of carriage returns that ran
                        // two lines together; the text after a 0x1A, once
  bool hidden = false;  // read as plain: the text does not show some of the file's bytes
                        // (those after a 0x1A); a save keeps them
};

// Read a file open for reading (con::text_open): its form found from its
// bytes, or the line format's rules whatever they are when `line_format` is
// set; with `utf8_locale`, a plain file of well-formed UTF-8 as characters.
// At most `limit` bytes of the file are taken, and lines for at most
// `limit` bytes of memory (LINE_BYTES each). Only a result of done or capped
// holds lines; on any other the memory is given back. The file stays open.
lines_read read(con::TextIn& in, long long limit, bool line_format = false, bool utf8_locale = false);

// Files of at least `parallel_from` bytes read by the plain rules have
// their lines read by threads as the bytes come, a part of about
// `parallel_part` bytes each (a test may lower both; the lines are the same
// either way).
extern std::size_t parallel_from, parallel_part;

// Tell whether bytes are in the line format: lines of 124 characters (none
// of them a line feed, a carriage return or 0x1A), each followed by CR LF.
bool in_line_format(const char* bytes, std::size_t size);

// What decoding a line gave.
enum class decoded : unsigned char {
  whole,      // the record holds the line
  part,       // the record holds the line but for the text after a zero byte
  no_memory,  // no memory for the table of the line's characters: the record is not to be used
};
// Give a record what a line's origin reads as in a source (its text, its
// length, its origin, its characters apart). A record that is no line of
// the list is a line_copy (lines.h), which never runs out of memory.
decoded decode(const source& s, origin from, row* r);
// Tell whether a record is what its origin reads as, but for blanks or zero
// bytes after its text: a plain save writes it as its origin's bytes.
bool reads_as_origin(const source& s, const row* r);

// ---- writing -----------------------------------------------------------------

// A line that reading back the file just written changes: its bytes from
// `text` on become zero and its length `length`, or, with `reread`, it
// becomes what its origin reads as.
struct reshape {
  row* line;
  short text;    // bytes kept: its text without trailing blanks
  short length;  // its length then, up to the first zero byte
  bool reread = false;
};

// What reading back a file just written gives.
struct readback {
  bool exact = true;              // each line as it is, but for those in `reshaped`; when false,
                                  // only reading the file back tells
  std::vector<reshape> reshaped;  // the lines reading it back changes
};

// Give the lines `back` names the form reading back the file gives them.
void reshape_lines(const source& s, const readback& back);

// How a file is written at its path.
enum class target {
  replace,  // in place of what is there, by the safe replacement con::text_create makes
  fresh,    // as a new file of mode 0600 at a path that names nothing yet
};

// The lines a save writes, in order: each a record, or, for a line as it
// was read, only its origin.
class text_lines {
 public:
  virtual long count() const = 0;
  // Line i (from 0): its record, or null and its origin in *from.
  virtual row* record(long i, origin* from) const = 0;

 protected:
  ~text_lines() = default;
};

// The lines of a text that is all records, in order (a text no file was
// read for, as the tests build one).
class record_lines final : public text_lines {
 public:
  explicit record_lines(std::vector<row*> lines) : lines_(std::move(lines)) {}
  long count() const override { return static_cast<long>(lines_.size()); }
  row* record(long i, origin*) const override { return lines_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<row*> lines_;
};

// What a save writes: the lines, the source they were read from, and the
// form. With `new_name_line_format`, a file that is not there yet is
// written in the line format whatever the form (Save As to a new name);
// `wrote` tells the form it was written in.
struct text_to_write {
  const text_lines* lines;
  const source* from;
  form as;
  bool new_name_line_format = false;
  form* wrote = nullptr;
};

// Write a text to the file at a path. When `back` is not null it is told
// what reading the file back gives. False when it could not be written; for
// a fresh file errno then tells why (EEXIST when the name is taken).
bool write_file(con::TextOut& out, const char* path, const text_to_write& text, target where, readback* back);

// Write a text's bytes to a file being written (the part of a save between
// opening and finishing it), as write_file does.
void write_text(con::TextOut& out, const text_to_write& text, readback* back);

// How a new file is named, and what a failure leaves of it.
struct new_file {
  bool unique = false;         // the path is a pattern ending in XXXXXX, which become a name nothing has
  bool keep_part = false;      // a file whose writing fails part way stays, with what it holds
  bool part_kept = false;      // told back: the writing failed and the file stayed, holding part of the text
  const char* path = nullptr;  // told back: the path of the file made (the codec's own, until the next write)
};

// Write a text to a new file (mode 0600) at a path that names nothing yet,
// through a writer of the codec's own; false with errno set when it could
// not be written. `how`, when not null, says how it is named and what a
// failure leaves, and is told what happened.
bool write_new_file(const char* path, const text_to_write& text, new_file* how = nullptr);

// ---- the scans both directions share -------------------------------------------

// The index of the first byte below 32 among the n bytes at s; n when there is none.
std::size_t first_control(const char* s, std::size_t n);
// The length of the n bytes at s without the run of bytes `fill` at their end.
int trimmed_length(const char* s, int n, char fill);

}  // namespace linefile
