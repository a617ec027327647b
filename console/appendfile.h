// Files of the editor's own that it appends to while the user edits, and
// that a thread of their own puts on disk: the journal's files. The editor
// writes each record with write(2) before it reads the next key, so that
// the record outlives the process however it ends; the thread makes it
// durable (fdatasync) within a second, and as soon as the editor waits idle.
// The thread also runs longer jobs for the editor, in order, such as
// writing a big snapshot, so that no key waits for a disk.
//
// The files live in a directory of the user's own; each is locked (flock)
// by the process that writes it for as long as the process lives, so that
// another process can tell a file whose writer still runs from one left
// behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "textfile.h"

namespace con {

// ---- the directory (con::open_state_dir opens it) ----------------------------------

// A file of the directory, as a listing finds it.
struct DirFile {
  std::string name;        // its name in the directory
  long long mtime_ns = 0;  // its last modification
  long long size = 0;      // its length in bytes
};
// The regular files of an open directory whose names do not start with a dot.
std::vector<DirFile> list_files(int dirfd);
// The files of an open directory whose names start with `prefix`, dot or not.
std::vector<DirFile> list_files_from(int dirfd, const char* prefix);

// Open a file of the directory for reading and writing when no running
// process holds its lock, and take the lock: its descriptor, or -1 with
// errno EWOULDBLOCK when a running process holds it (or another error).
// Symbolic links are not followed.
int take_file(int dirfd, const char* name);
// Read all of an open file into `out`, at most `limit` bytes; false on a
// read error or a file longer than the limit.
bool read_file(int fd, std::string& out, long long limit);
// Remove a file of the directory; false with errno set when it could not be.
bool remove_file(int dirfd, const char* name);
// Put a directory's names on disk (the entries made or removed in it).
void sync_dir(int dirfd);
// Put on disk the directory holding a path.
void sync_dir_of(const char* path);

// ---- a file being appended to -----------------------------------------------------

// A file the editor appends to; shared with the thread while a job or a
// flush of it is pending, so that its descriptor stays valid until both let go.
struct Appended {
  int fd = -1;                      // open for reading and writing, locked
  std::atomic<bool> dirty{false};   // written since the thread last put it on disk
  std::atomic<bool> failed{false};  // a write or a flush of it failed
  ~Appended();
};
using AppendedRef = std::shared_ptr<Appended>;

// Make a new file (mode 0600, never through a symbolic link, never over a
// file that exists) in the open directory under a name of its own that
// starts with a dot, and lock it: the file's name goes to `hidden`. Null
// with errno set when it cannot be made.
AppendedRef append_create(int dirfd, std::string& hidden);
// Give the new file its name, which nothing has yet; false with errno set.
bool append_name(int dirfd, const std::string& hidden, const std::string& name);
// Write n bytes at offset `at`, all of them; false (and the file marked
// failed) when they could not all be written.
bool put_at(Appended& f, long long at, const void* p, std::size_t n);
// Start putting n bytes from offset `at` on disk, without waiting: a long
// write by the thread goes out as it is made, so that the flush at its end,
// and the editor's own records after it, wait for little.
void start_writeback(Appended& f, long long at, std::size_t n);
// Make the file n bytes long: zero bytes added at its end, or cut there
// (taking back a record that could not be written whole).
bool set_size(Appended& f, long long n);
// Note that the file was written: the thread puts it on disk within a second.
void mark_written(const AppendedRef& f);
// The editor waits for a key: once it has waited a moment (a burst of keys
// is not waiting idle), the thread puts every file written on disk.
void flush_idle();
// Put the file on disk now, in the caller; false on failure.
bool flush_now(Appended& f);
// Run a job on the thread, after the jobs and flushes before it. False when
// there is no thread (the job is not run).
bool run_later(std::function<void()> job);
// Run a job on the thread once the editor waits idle, or after `at_most`
// at the latest: long work that would only slow a burst of keys. False
// when there is no thread.
bool run_when_idle(std::function<void()> job, std::chrono::milliseconds at_most);
// Wait until the jobs handed to the thread so far are done (those waiting
// for the editor to be idle run at once).
void wait_for_jobs();

// ---- reading what another file holds, for a job -----------------------------------

// Read up to n bytes of an open file at offset `at`, going on after
// interruptions; the count read, or -1.
long long read_at(int fd, void* p, std::size_t n, long long at);
// Open a file to copy from (symbolic links followed, never waiting); -1 with errno set.
int open_for_copy(const char* path);
// Tell whether an open file is still the file `id` with `size` bytes,
// unchanged (its modification time as it was).
bool still_same(int fd, const FileId& id, long long size);

// ---- a process -----------------------------------------------------------------------

// This process's start, in nanoseconds of the wall clock, taken once.
long long process_start_ns();

}  // namespace con
