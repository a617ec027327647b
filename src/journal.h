// The journal: while the text has unsaved changes, every change the line
// list reports (lines.h) is written to a file of the state directory before
// the next key is read, so that the
// next start can offer the text back however this run ends; and what a save
// does on disk, so that the next start can finish or undo a save cut short.
// The format is described at the top of journal.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "linefile.h"
#include "state.h"
#include "textfile.h"

// ---- this run's journal ------------------------------------------------------------

// Keep a journal (the default) or none (-n, and the tests that do not look at it).
void journal_use(bool on);
bool journal_in_use();

// Where the changes start from: the text is, as of now, what reading the
// file at `path` (identity `id`) gives, a load that read it whole or a save.
void journal_from_file(const char* path, const con::FileId& id);
// Where the changes start from: the lines as they are now (a new buffer, a
// file created, a file loaded in part).
void journal_from_lines();

// Write the changes made since the last key; runs before every key is read.
void journal_before_key();
// The editor waits idle for a key: what is written goes on disk now.
void journal_idle();
// The text no longer needs its journal (a save, a quit the user chose, an
// emergency save written): it goes.
void journal_end();
// A save of the text to `path` succeeded: the journal goes, and the changes
// start from that file.
void journal_saved(const char* path, const con::FileId& id);
// A save is about to begin: what it does on disk is followed in a journal
// of its own, named for the file saved; and the save has ended (after
// journal_saved when it succeeded).
void journal_save_begins();
void journal_save_ended(bool ok);
// A file is about to be removed or renamed: a base the journal still has
// to copy from the text's file is copied first, as that file may be the one
// going.
void journal_before_files_change();
// What a save has done on disk so far (the console tells it as it goes).
void journal_save_step(const con::TextOut& w, con::SaveStep step, const con::FileId& made);

// Put everything as a run of the program starts (for tests).
void journal_reset();

// ---- journals left behind --------------------------------------------------------

// A journal found for a text being opened.
struct found_journal {
  std::string name;       // its name in the state directory
  long long when_ns = 0;  // its last change
};

// The journals of a file (or, for a null path, of untitled texts) left by
// runs that no longer run, newest first, each locked for this run until it
// is recovered, written out or let go; and whether a running scred keeps a
// journal of the same file (by device and inode).
struct journals_found {
  std::vector<found_journal> left;
  bool other_running = false;
};
journals_found journal_find(const char* path, const con::FileId& id);

// The text a journal holds.
struct journal_text {
  bool ok = false;       // a text was rebuilt
  bool whole = true;     // every byte of the journal was read; false: a damaged end was left out
  long changes = 0;      // changes applied over its start
  std::vector<row*> lines;  // its lines, records of their own
  linefile::source text;    // the file's bytes its lines were read from, when the journal kept them; empty else
  long line = 1, page_line = 1;  // the cursor's line, the first line shown
  int arr = 0, tck = 0, ins = 1;
  int xx1 = 0, xx2 = 0;  // the block marks
  long yy1 = 0, yy2 = 0;
  con::FileId file;  // the file the text belonged to, as it was loaded
  std::string path;  // its path; empty for untitled text
  bool utf8 = false;  // the text was of UTF-8 characters
};
// Rebuild the text of a journal found; its lines and bytes are the
// caller's, to adopt or give back with journal_discard.
journal_text journal_read(const found_journal& j);
void journal_discard(journal_text& jt);
// The form of a text read from these bytes, without the bytes: a journal's
// text that kept no bytes of its file is saved in it.
linefile::source journal_form_of(const linefile::source& s);
// Make a journal's text the text of this run (the lines of `jt` become the
// list): the cursor where it was, marked unsaved, kept in this run's own
// journal; the journal found goes once this run's holds the text.
// False, the text and the journal found as they were, without memory for it.
bool journal_adopt(const found_journal& j, journal_text& jt);
// Remove a journal found (its text was written elsewhere, or there is none).
void journal_forget(const found_journal& j);
// Let a journal found go: it stays, to be offered again.
void journal_let_go(const found_journal& j);

// Finish or undo the saves of `path` that journals left behind were in the
// middle of, before the file is read: the old file put back from its copy
// when the new text was not written whole, leftover copies and new files
// removed. The line that says what was done, or "" when nothing was.
std::string journal_finish_saves(const char* path);

// ---- the format, for tests ---------------------------------------------------------

namespace journal_format {

// CRC-32C (Castagnoli) of n bytes, going on from `crc`.
std::uint32_t crc32c(const void* p, std::size_t n, std::uint32_t crc = 0);
// Rebuild the text of the journal file open as `fd`.
journal_text read_fd(int fd);
// The name of this run's journal, or "" when it keeps none now.
std::string current_name();
// The state directory's path, or "" when there is none.
std::string state_dir();
// Bytes of this run's journal file, and of the text it last measured.
long long current_bytes();
long long text_bytes();

}  // namespace journal_format
