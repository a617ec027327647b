// Files as the editor's platform has them: text mode (a line feed written as
// carriage return and line feed; on reading, carriage returns dropped and the
// byte 0x1A ending the file), the path split and merge with their field
// sizes, and deleting and renaming by name.
#pragma once

#include <climits>
#include <cstddef>

namespace con {

constexpr std::size_t TEXT_CHUNK = std::size_t{1} << 18;  // bytes read or written at a time

// Field sizes of a split path, terminator included.
constexpr int MAXPATH = 80;  // a whole path
constexpr int MAXDRIVE = 3;  // the drive with its colon
constexpr int MAXDIR = 66;   // the directory with its trailing separator
constexpr int MAXFILE = 9;   // the file name, without its extension
constexpr int MAXEXT = 5;    // the extension with its dot

// A file open for reading in text mode. The unread text is buf[pos..len).
struct TextIn {
  int fd = -1;              // the open file; -1 when none
  std::size_t pos = 0;      // next unread byte of buf
  std::size_t len = 0;      // end of the bytes in buf
  bool at_end = false;      // nothing more will come from the file (its end, or 0x1A)
  bool failed = false;      // a read failed; the text ends there
  bool cut_short = false;   // bytes followed the 0x1A that ended the text
  long bare_returns = 0;    // carriage returns (runs of them) that ended a line without a line feed
  bool return_pending = false;  // the bytes read so far end in carriage returns
  char buf[TEXT_CHUNK];     // text read, carriage returns taken out
};

// Open a file for reading; false when it cannot be opened, with errno telling
// why (EISDIR for a directory).
bool text_open(TextIn& in, const char* path);
// Make sure unread text is in buf; false at the end of the text or after a failed read.
bool text_more(TextIn& in);
// Close the file.
void text_close(TextIn& in);

// A file being written in text mode. It replaces the file of the path only
// when it is complete and on disk: the text goes to a temporary file beside
// the file (beside the target of a symbolic link), which is flushed to disk
// and renamed over the old one with the old one's permission bits. A path that
// names something other than a regular file (a device) is written directly.
struct TextOut {
  int fd = -1;                // the file being written; -1 when none
  bool failed = false;        // a write failed; nothing more is attempted
  bool direct = false;        // writing the target itself rather than a temporary file
  std::size_t len = 0;        // bytes waiting in buf
  long long written = 0;      // bytes written to the file so far
  void (*xfsz)(int) = nullptr;  // what the file-size signal did before the writing began
  char target[PATH_MAX];      // the file to replace, symbolic links followed
  char temp[PATH_MAX];        // the temporary file; empty when there is none
  char buf[TEXT_CHUNK];       // bytes waiting to be written
};

// Begin writing the file of a path; false when it cannot be begun.
bool text_create(TextOut& out, const char* path);
// Write n bytes, each line feed as carriage return and line feed.
void text_write(TextOut& out, const char* s, std::size_t n);
// Write a line: n bytes of s, blanks up to `width` bytes in all, then a line
// feed (each line feed written as carriage return and line feed).
void text_write_line(TextOut& out, const char* s, std::size_t n, std::size_t width);
// Flush to disk, close and put the new file in place. False on any failure,
// with the old file as it was and no temporary file left behind.
bool text_finish(TextOut& out);

// Split a path into drive, directory, file name and extension, each cut to
// its field (MAXDRIVE, MAXDIR, MAXFILE, MAXEXT). Leading blanks are skipped
// and no more than MAXPATH characters looked at. A null part is not stored.
void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
// Join the parts (each cut to its field; null counts as empty) into path, of MAXPATH bytes.
void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext);

// Delete a file (not a directory); 0 on success.
int remove(const char* path);
// Give a file a new name that no file has yet; 0 on success.
int rename(const char* from, const char* to);

}  // namespace con

namespace con {

// Begin writing a new file at a path that names nothing yet, mode 0600: it
// is never a file that exists, nor one a symbolic link leads to. False with
// errno set when it cannot be created (EEXIST when the name is taken).
bool text_create_new(TextOut& out, const char* path);
// Flush the new file to disk and close it; false with errno set on any
// failure, the file then removed.
bool text_finish_new(TextOut& out);

}  // namespace con
