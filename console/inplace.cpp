// Rewriting a file in place after a complete copy of it, and putting the
// old text back from that copy.
#include "inplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ondisk.h"
#include "signals.h"

namespace con {

namespace {

// Copy all of one file into another from their starts, the copy cut to the
// length copied; its length, or -1 on failure. With `quit` set, a pending
// quit signal stops it.
long long copy_file(int from, int to, bool quit) {
  static char chunk[TEXT_CHUNK];
  long long at = 0;
  for (;;) {
    if (quit && quit_pending()) return -1;
    ssize_t got = ::pread(from, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    std::size_t n = static_cast<std::size_t>(got);
    for (std::size_t done = 0; done < n;) {
      ssize_t put = ::pwrite(to, chunk + done, n - done, at + static_cast<long long>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return -1;
      done += static_cast<std::size_t>(put);
    }
    at += got;
  }
  if (::ftruncate(to, at) != 0 || ::fsync(to) != 0) return -1;
  return at;
}

// The places a copy of the old text may go, in the order they are tried:
// beside the file, when its directory takes files from the user alone; a
// directory made for it under $TMPDIR; the editor's state directory.
enum class Place : unsigned char { beside, private_temp, state };

// Open the directory of a place, its path and '/' into out.backup, when it
// is one only the user can write to; its descriptor, or -1.
int open_place(TextOut& out, Place place) {
  out.backup_own_dir = false;
  int fd = -1;
  if (place == Place::beside) {
    std::size_t keep = dir_length(out.target);
    if (keep == 0) std::strcpy(out.backup, "./");
    else std::memcpy(out.backup, out.target, keep), out.backup[keep] = '\0';
    fd = ::open(out.backup, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !only_mine(st))) {
      ::close(fd);
      fd = -1;
    }
  } else {
    fd = place == Place::state ? open_state_dir(out.backup, sizeof out.backup - 1)
                               : make_private_dir(out.backup, sizeof out.backup - 1);
    out.backup_own_dir = place == Place::private_temp && fd >= 0;
    if (fd >= 0) std::strcat(out.backup, "/");
  }
  if (fd < 0) out.backup[0] = '\0';
  return fd;
}

// Put a complete copy of the old file on disk, of mode 0600, in a directory
// no one but the user can write to, and keep it open: the old text is put
// back from the open copy, whatever another may do to its name. Its name
// goes to out.backup. False when no complete copy could be made (the file
// cannot be read, no place has room), errno telling why.
bool keep_old(TextOut& out) {
  int rd = ::open(out.target, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (rd < 0) return false;
  struct stat st;
  bool kept = false;
  int why = 0;  // the cause that kept the copy from the last place that could have had it
  if (::fstat(rd, &st) == 0 && same_inode(id_of(st), out.id)) {
    for (Place place : {Place::beside, Place::private_temp, Place::state}) {
      int dir = open_place(out, place);
      if (dir < 0) {
        if (why == 0) why = errno;
        continue;
      }
      out.backup_dir_fd = dir;
      std::size_t at = std::strlen(out.backup);
      out.backup_fd = make_file_in(dir, place == Place::beside ? ".scred-old-" : "old-text-", out.backup + at,
                                   sizeof out.backup - at);
      long long n = out.backup_fd >= 0 ? copy_file(rd, out.backup_fd, out.stop_on_quit) : -1;
      if (n >= 0 && n == st.st_size) {
        out.old_size = n;
        kept = true;
        struct stat copy;
        if (::fstat(out.backup_fd, &copy) == 0) tell_save_step(out, SaveStep::backup_made, id_of(copy));
        break;
      }
      if (n < 0) why = out.stop_on_quit && quit_pending() ? EINTR : errno;
      if (out.backup_fd < 0) out.backup[at] = '\0';
      drop_copy(out);
      if (out.stop_on_quit && quit_pending()) break;
    }
  }
  ::close(rd);
  errno = why;
  return kept;
}

void (*save_watcher)(const TextOut&, SaveStep, const FileId&) = nullptr;  // told of each save's steps

}  // namespace

void drop_copy(TextOut& out) {
  if (out.backup_fd >= 0) ::close(out.backup_fd);
  out.backup_fd = -1;
  if (out.backup_dir_fd >= 0) {
    std::size_t dir = dir_length(out.backup);
    if (out.backup[dir]) ::unlinkat(out.backup_dir_fd, out.backup + dir, 0);
    ::close(out.backup_dir_fd);
    out.backup_dir_fd = -1;
    if (out.backup_own_dir && dir > 1) {
      out.backup[dir - 1] = '\0';
      ::rmdir(out.backup);
    }
  }
  out.backup_own_dir = false;
  out.backup[0] = '\0';
}

void watch_saves(void (*watcher)(const TextOut& out, SaveStep step, const FileId& made)) { save_watcher = watcher; }

void tell_save_step(const TextOut& out, SaveStep step, const FileId& made) {
  if (save_watcher) save_watcher(out, step, made);
}

bool put_back_copy(const char* target, const FileId& old, const char* copy, const FileId& copy_id, long long size) {
  int rd = ::open(copy, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (rd < 0) return false;
  struct stat st;
  if (::fstat(rd, &st) != 0 || !same_inode(id_of(st), copy_id) || st.st_size != size) {
    ::close(rd);
    return false;
  }
  int fd = ::open(target, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  bool done = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && same_inode(id_of(st), old) &&
              copy_file(rd, fd, false) == size;
  ::close(rd);
  if (done) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(old.mtime_ns / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(old.mtime_ns % 1000000000LL);
    ::futimens(fd, times);
    done = ::fsync(fd) == 0;
  }
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) done = false;
  if (done) ::unlink(copy);
  return done;
}

bool put_back(TextOut& out, int fd) {
  long long n = out.backup_fd >= 0 ? copy_file(out.backup_fd, fd, false) : -1;
  if (n != out.old_size) {
    // The copy stays, under its name, for the user to take the old text from.
    if (out.backup_fd >= 0) ::close(out.backup_fd);
    if (out.backup_dir_fd >= 0) ::close(out.backup_dir_fd);
    out.backup_fd = out.backup_dir_fd = -1;
    out.backup_own_dir = false;
    return false;
  }
  // The old modification time too, so that the file reads as unchanged.
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(out.id.mtime_ns / 1000000000LL);
  times[1].tv_nsec = static_cast<long>(out.id.mtime_ns % 1000000000LL);
  ::futimens(fd, times);
  drop_copy(out);
  return true;
}

bool begin_in_place(TextOut& out, int fd) {
  if (!keep_old(out)) return false;
  out.how = Put::in_place;
  out.fd = fd;
  return true;
}

bool copy_in_place(TextOut& out, int from) {
  int fd = ::open(out.target, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_inode(id_of(st), out.id) || !keep_old(out)) {
    const int why = errno;
    ::close(fd);
    errno = why;
    return false;
  }
  long long n = from >= 0 ? copy_file(from, fd, false) : -1;
  bool done = n == out.written;
  int why = done ? 0 : n < 0 ? errno : EIO;
  if (done) {
    tell_save_step(out, SaveStep::written, FileId{});
    drop_copy(out);
  } else {
    put_back(out, fd);
  }
  if (::fstat(fd, &st) == 0) out.id = id_of(st);
  if (::close(fd) != 0 && errno != EINTR && done) done = false, why = errno;
  errno = why;
  return done;
}

}  // namespace con
