// The line file: the rules that read a file's bytes as lines, the records a
// text is written as, and what reading a written file back gives. It draws
// nothing and reads no keys: the commands that open and save (file.cpp), the
// emergency save (rescue.cpp), the tests and the fuzzers call it.
//
// Reading (on a file open in text mode: carriage returns dropped, 0x1A
// ending it): a line ends at a line feed, at the end of the file, or when it
// holds 124 characters (a line feed right after them still belongs to it); a
// Tab is 8 blanks, cut at the end of the line; every other byte is a
// character. A line of 124 characters loses its trailing blanks; a line's
// length runs to its first zero byte. The end of the file right after a line
// ends the reading without another line, so an empty file is one empty line.
//
// Writing: each line as a record of 124 characters (its bytes up to the last
// one that is not zero, then blanks) and CR LF; a line feed among its bytes is
// written as CR LF, as text mode writes one.
#pragma once

#include <cstddef>
#include <vector>

#include "state.h"
#include "textfile.h"

namespace linefile {

// ---- reading -----------------------------------------------------------------

// How reading a file into a list of lines went.
enum class load {
  done,         // the whole file was read
  no_memory,    // no record was left for a line
  read_error,   // a read failed
  capped,       // the file went on past the limit: the list holds its beginning
  interrupted,  // a quit signal stopped the reading
};

// The lines read from a file: a list of its own, linked through up and down,
// that is not the text until the caller adopts it.
struct lines_read {
  load result = load::done;
  row* first = nullptr;  // the first line; null unless the result is done or capped
  row* last = nullptr;   // the last line
  long count = 0;        // the number of lines
  long changed = 0;      // places where the lines differ from what the file holds, so that
                         // saving the text unchanged writes it otherwise: each line with a
                         // Tab expanded, split, or with text after a zero byte left out;
                         // each run of lone carriage returns (two lines run together); the
                         // text after a 0x1A, once
};

// Read a file open for reading (con::text_open) into a new list by the
// reading rules, taking at most `limit` bytes of the file and at most
// `limit` bytes of memory for the records. Only a result of done or capped
// holds lines; on any other the records are given back. The file stays open.
lines_read read(con::TextIn& in, long long limit);

// Give back the records of a list linked through `down`, from `first` on.
void free_lines(row* first);

// ---- writing -----------------------------------------------------------------

// A line that reading back the file just written changes: its bytes from
// `text` on become zero and its length `length`.
struct reshape {
  row* line;
  short text;    // bytes kept: its text without trailing blanks
  short length;  // its length then, up to the first zero byte
};

// What reading back a file just written gives.
struct readback {
  bool exact = true;              // each line as it is, but for those in `reshaped`; when false,
                                  // only reading the file back tells
  std::vector<reshape> reshaped;  // the lines reading it back changes
};

// Give the lines `back` names the form reading back the file gives them.
void reshape_lines(const readback& back);

// How a file is written at its path.
enum class target {
  replace,  // in place of what is there, by the safe replacement con::text_create makes
  fresh,    // as a new file of mode 0600 at a path that names nothing yet
};

// Write the lines from `first` on to the file at a path in the line format.
// When `back` is not null it is told what reading the file back gives.
// False when it could not be written; for a fresh file errno then tells why
// (EEXIST when the name is taken).
bool write_file(con::TextOut& out, const char* path, row* first, target where, readback* back);

// How a new file is named, and what a failure leaves of it.
struct new_file {
  bool unique = false;         // the path is a pattern ending in XXXXXX, which become a name nothing has
  bool keep_part = false;      // a file whose writing fails part way stays, with what it holds
  bool part_kept = false;      // told back: the writing failed and the file stayed, holding part of the text
  const char* path = nullptr;  // told back: the path of the file made (the codec's own, until the next write)
};

// Write the lines from `first` on to a new file (mode 0600) at a path that
// names nothing yet, through a writer of the codec's own; false with errno
// set when it could not be written. `how`, when not null, says how it is
// named and what a failure leaves, and is told what happened.
bool write_new_file(const char* path, row* first, new_file* how = nullptr);

// ---- the scans both directions share -------------------------------------------

// The index of the first byte below 32 among the n bytes at s; n when there is none.
std::size_t first_control(const char* s, std::size_t n);
// The length of the n bytes at s without the run of bytes `fill` at their end.
int trimmed_length(const char* s, int n, char fill);

}  // namespace linefile
