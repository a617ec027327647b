// Files as the editor's platform has them: text mode (a line feed written as
// carriage return and line feed; on reading, carriage returns dropped and the
// byte 0x1A ending the file), the safe replacement of a file, the identity of
// a file, the path split and merge with their field sizes, and deleting and
// renaming by name.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>

namespace con {

constexpr std::size_t TEXT_CHUNK = std::size_t{1} << 18;   // bytes read at a time in text mode
constexpr std::size_t READ_PIECE = std::size_t{1} << 20;   // bytes read at a time into a whole file's memory
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 20;  // bytes written at a time

// Field sizes of a split path, terminator included.
constexpr int MAXPATH = 80;  // a whole path
constexpr int MAXDRIVE = 3;  // the drive with its colon
constexpr int MAXDIR = 66;   // the directory with its trailing separator
constexpr int MAXFILE = 9;   // the file name, without its extension
constexpr int MAXEXT = 5;    // the extension with its dot

// What tells one file on disk from another, and a changed file from the same
// file unchanged: its device, its inode and its modification time.
struct FileId {
  bool known = false;          // a file was there
  unsigned long long dev = 0;  // the device holding it
  unsigned long long ino = 0;  // its inode on that device
  long long mtime_ns = 0;      // its last modification, in nanoseconds
};

// Tell which file is at a path now, symbolic links followed.
FileId file_id(const char* path);
// Tell whether two identities are the same file, unchanged.
bool same_file(const FileId& a, const FileId& b);

constexpr long long READ_LIMIT = 1LL << 30;  // bytes a text read takes from one file at most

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
  bool capped = false;      // the file went on past `limit`: the text is only its beginning
  bool part = false;        // the text is `part_length` bytes of a file from an offset: it ends there
  long long part_length = 0;
  bool interrupted = false; // a quit signal stopped the reading
  long long limit = READ_LIMIT;  // bytes to read at most (text_open sets it)
  long long total = 0;      // bytes read from the file so far
  FileId id;                // the file, as it was when opened
  char buf[TEXT_CHUNK];     // text read, carriage returns taken out
};

// Open a file for reading; false when it cannot be opened, with errno telling
// why (EISDIR for a directory, ENXIO for a FIFO, a socket or a block device).
// Opening never waits.
bool text_open(TextIn& in, const char* path);
// Open `length` bytes of an open file, from offset `at`, for reading as if
// they were a whole file (the descriptor is duplicated; the caller keeps
// its own). False with errno set when it cannot be.
bool text_open_part(TextIn& in, int fd, long long at, long long length);
// Make sure unread text is in buf; false at the end of the text, after a
// failed read, past the limit, or once a quit signal is pending.
bool text_more(TextIn& in);
// Close the file.
void text_close(TextIn& in);

// A file's bytes read whole, as they are (no carriage return dropped, no
// end at 0x1A), in memory mapped for them alone: `size` bytes at `data`, in
// `room` bytes mapped.
struct FileBytes {
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t room = 0;
};

// Read a file open for reading, from where it stands to its end or to
// in.limit bytes in all, into new memory. False when a read fails
// (in.failed), a quit signal stops it (in.interrupted) or there is no
// memory for the bytes (errno ENOMEM); the memory is then given back. When
// the file goes on past the limit, in.capped is set and the bytes are its
// beginning. `arrived`, when set, is called with the bytes so far each time
// a piece of them has come (the memory may move between calls), so that
// the caller can go on with them while they are fresh; `moving`, when
// set, is called before the memory may move (the file grew while read).
bool text_read_all(TextIn& in, FileBytes& bytes, const std::function<void(const FileBytes&)>& arrived = {},
                   const std::function<void()>& moving = {});
// Give back the memory of bytes read whole; they are empty after.
void free_bytes(FileBytes& bytes);

// How a save puts the new text in place of the old.
enum class Put : unsigned char {
  refuse,    // not at all: the path cannot be opened for writing, or holds no text file
  create,    // no file there yet: a new file beside, given the free name
  replace,   // a new file beside, flushed to disk and renamed over the old one
  in_place,  // the old file rewritten, after a complete copy of it is on disk
  direct,    // written straight to a character device that takes bytes (/dev/null)
};

// A file being written in text mode. The path must pass the check the kernel
// makes for opening it for writing (so a read-only file, another user's file
// or a protected symbolic link refuses). How the text then goes in is chosen
// from what is there (see the table in replace.cpp): mostly a new file
// beside the old one (beside the target of a symbolic link), flushed to disk
// and renamed over it with its owner, group and permission bits; where that
// could not keep what the file has, the old file is rewritten in place after
// a complete copy of it, which puts it back if the writing fails.
struct TextOut {
  int fd = -1;                // the file being written; -1 when none
  int old_fd = -1;            // a file replaced: the old one, held open until the new one has its name
  Put how = Put::refuse;      // how the text goes in
  bool failed = false;        // a write failed; nothing more is attempted
  int error = 0;              // why the save failed, as an errno value; 0 when no cause is known
  bool interrupted = false;   // a quit signal stopped the writing
  bool stop_on_quit = false;  // give up once a quit signal is pending (text_create sets it)
  bool keep_part = false;     // a new file: a failed one stays with the bytes it holds
  bool partial = false;       // a new file failed and stayed, holding part of the bytes
  std::size_t len = 0;        // bytes waiting in buf
  long long written = 0;      // bytes written to the file so far
  long long old_size = 0;     // in place: bytes of the old file, as kept in `backup`
  unsigned old_uid = 0, old_gid = 0, old_mode = 0;  // the old file's owner, group and mode
  FileId id;                  // the file at the path: the old one, and after success the new one
  void (*xfsz)(int) = nullptr;  // what the file-size signal did before the writing began
  char target[PATH_MAX];      // the file to replace, symbolic links followed
  char temp[PATH_MAX];        // the new file beside it; empty when there is none
  char backup[PATH_MAX];      // the copy of the old text; after a failure, kept only
                              // when the old file could not be put back
  int backup_fd = -1;         // that copy, open: the old text is put back from it
  int backup_dir_fd = -1;     // the directory holding it, open
  bool backup_own_dir = false;  // that directory was made for the copy and goes with it
  char* buf = chunks[0];      // bytes waiting to be written: one of the chunks
  char chunks[2][WRITE_CHUNK];  // while a thread writes one, the next is made in the other
};

// What a save has done on disk so far, told to the watcher (watch_saves) as
// it happens, so that a save cut short can be finished or undone later.
enum class SaveStep : unsigned char {
  temp_made,    // the new file beside the old one is made: out.temp, `made` its identity
  backup_made,  // a complete copy of the old file is on disk: out.backup, `made` its identity
  written,      // rewritten in place: the new text is in the file, whole and on disk
  placed,       // the new file has the old one's name
};
// Tell `watcher` of each step of every save from now on (null: nobody).
void watch_saves(void (*watcher)(const TextOut& out, SaveStep step, const FileId& made));

// Begin writing the file of a path; false when it cannot be begun, with
// out.error telling why when that is known (ENXIO for a FIFO, a socket or a
// block device, as opening one to read says).
bool text_create(TextOut& out, const char* path);
// Write n bytes, each line feed as carriage return and line feed.
void text_write(TextOut& out, const char* s, std::size_t n);
// Write a line: n bytes of s, blanks up to `width` bytes in all, then a line
// feed (each line feed written as carriage return and line feed).
void text_write_line(TextOut& out, const char* s, std::size_t n, std::size_t width);
// Write n bytes as they are.
void text_put(TextOut& out, const char* s, std::size_t n);
// Room for n bytes (n at most WRITE_CHUNK) after those waiting to be
// written, which the caller fills, all of them; null once the writing failed.
char* text_room(TextOut& out, std::size_t n);
// Flush to disk, close and put the new text in place. False on any failure,
// with out.error telling why (EINTR for a quit signal), the old file as it
// was and no temporary file left behind; only when the old file could not
// be put back does its copy stay, named in `backup`.
bool text_finish(TextOut& out);
// Wait until the old files that saves replaced have been let go of (their
// room on disk given back); each save begins with this.
void text_settle();

// Put back a file that a save was rewriting in place when it was cut
// short: the file at `target`, still the inode of `old` (its device and
// inode), takes the `size` bytes of the complete copy at `copy` (still the
// inode `copy_id`) and the old modification time; then the copy goes. False
// when the files are not those, or the copy could not be put back (the copy
// then stays).
bool put_back_copy(const char* target, const FileId& old, const char* copy, const FileId& copy_id, long long size);

// Split a path into drive, directory, file name and extension, each cut to
// its field (MAXDRIVE, MAXDIR, MAXFILE, MAXEXT). Leading blanks are skipped
// and no more than MAXPATH characters looked at. A null part is not stored.
// With `characters` (a path of UTF-8 characters) the fields and MAXPATH
// count characters, never cutting one, a byte that begins no well-formed
// character counting one: a part then takes up to CHARACTER_BYTES bytes a
// character, and needs room for them (MAXFILE_CHARS for the file name ...).
void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext, bool characters = false);
// Join the parts (each cut to its field, in characters with `characters`;
// null counts as empty) into path, of MAXPATH bytes (MAXPATH_CHARS with
// `characters`).
void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext,
             bool characters = false);

constexpr int CHARACTER_BYTES = 4;  // bytes a UTF-8 character takes at most
// Room for the parts of a path split by characters, terminator included.
constexpr int MAXPATH_CHARS = (MAXPATH - 1) * CHARACTER_BYTES + 1;
constexpr int MAXDRIVE_CHARS = (MAXDRIVE - 1) * CHARACTER_BYTES + 1;
constexpr int MAXDIR_CHARS = (MAXDIR - 1) * CHARACTER_BYTES + 1;
constexpr int MAXFILE_CHARS = (MAXFILE - 1) * CHARACTER_BYTES + 1;
constexpr int MAXEXT_CHARS = (MAXEXT - 1) * CHARACTER_BYTES + 1;

// Open the editor's state directory, $XDG_STATE_HOME/scred (or, with that
// unset or not absolute, $HOME/.local/state/scred), making it and the
// directories between it and $HOME (or, for a $XDG_STATE_HOME outside $HOME,
// its parent) with mode 0700 where they are missing; its path goes into
// `path`. Its descriptor, or -1 with errno set when there is none or it is
// not one only the user can write to (another's, open to others, a link).
int open_state_dir(char* path, std::size_t size);
// Make a new directory of mode 0700 under $TMPDIR (/tmp when unset), its
// path into `path`, when $TMPDIR keeps it the user's: $TMPDIR belongs to the
// user or root and others cannot write to it, or it is sticky. Its
// descriptor, or -1 with errno set.
int make_private_dir(char* path, std::size_t size);

// Delete a file (not a directory); 0 on success.
int remove(const char* path);
// Give a file a new name that no file has yet; 0 on success.
int rename(const char* from, const char* to);

}  // namespace con

namespace con {

// Begin writing a new file at a path that names nothing yet, mode 0600: it
// is never a file that exists, nor one a symbolic link leads to. False with
// errno set when it cannot be created (EEXIST when the name is taken). With
// `unique`, the path is a pattern whose last six characters, XXXXXX, become
// ones that give a name nothing has yet; the path taken is out.target.
bool text_create_new(TextOut& out, const char* path, bool unique = false);
// Flush the new file to disk and close it; false with errno set on any
// failure, the file then removed; but with out.keep_part set (after the
// create) a file that holds some of the bytes stays, and out.partial says so.
bool text_finish_new(TextOut& out);

}  // namespace con
