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

// Put a complete copy of the old file on disk, of mode 0600: beside it when
// its directory takes it, else in $TMPDIR; its name goes to out.backup. False
// when no complete copy could be made (the file cannot be read, no room).
bool keep_old(TextOut& out) {
  int rd = ::open(out.target, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (rd < 0) return false;
  struct stat st;
  bool kept = false;
  if (::fstat(rd, &st) == 0 && same_inode(id_of(st), out.id)) {
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || tmp[0] != '/') tmp = "/tmp";
    char tmp_dir[PATH_MAX];
    int tmp_len = std::snprintf(tmp_dir, sizeof tmp_dir, "%s/", tmp);
    if (tmp_len <= 0 || static_cast<std::size_t>(tmp_len) >= sizeof tmp_dir) tmp_len = 0;
    const struct {
      const char* dir;
      std::size_t keep;
      const char* pattern;
    } places[] = {{out.target, dir_length(out.target), ".scred-old-XXXXXX"},
                  {tmp_dir, static_cast<std::size_t>(tmp_len), "scred-old-XXXXXX"}};
    for (const auto& place : places) {
      if (place.keep == 0 && place.dir == tmp_dir) break;
      int fd = make_file(out.backup, place.dir, place.keep, place.pattern);
      if (fd < 0) continue;
      long long n = copy_file(rd, fd, out.stop_on_quit);
      struct stat copy;
      if (::fstat(fd, &copy) != 0) n = -1;
      if (::close(fd) != 0) n = -1;
      if (n >= 0 && n == st.st_size) {
        out.old_size = n;
        kept = true;
        tell_save_step(out, SaveStep::backup_made, id_of(copy));
        break;
      }
      ::unlink(out.backup);
      out.backup[0] = '\0';
      if (out.stop_on_quit && quit_pending()) break;
    }
  }
  ::close(rd);
  return kept;
}

void (*save_watcher)(const TextOut&, SaveStep, const FileId&) = nullptr;  // told of each save's steps

}  // namespace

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
  int rd = ::open(out.backup, O_RDONLY | O_CLOEXEC);
  if (rd < 0) return false;
  long long n = copy_file(rd, fd, false);
  ::close(rd);
  if (n != out.old_size) return false;
  // The old modification time too, so that the file reads as unchanged.
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(out.id.mtime_ns / 1000000000LL);
  times[1].tv_nsec = static_cast<long>(out.id.mtime_ns % 1000000000LL);
  ::futimens(fd, times);
  ::unlink(out.backup);
  out.backup[0] = '\0';
  return true;
}

bool begin_in_place(TextOut& out, int fd) {
  if (!keep_old(out)) return false;
  out.how = Put::in_place;
  out.fd = fd;
  return true;
}

bool copy_in_place(TextOut& out) {
  int fd = ::open(out.target, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_inode(id_of(st), out.id) || !keep_old(out)) {
    ::close(fd);
    return false;
  }
  int rd = ::open(out.temp, O_RDONLY | O_CLOEXEC);
  long long n = rd >= 0 ? copy_file(rd, fd, false) : -1;
  if (rd >= 0) ::close(rd);
  bool done = n == out.written;
  if (done) {
    tell_save_step(out, SaveStep::written, FileId{});
    ::unlink(out.backup);
    out.backup[0] = '\0';
  } else {
    put_back(out, fd);
  }
  if (::fstat(fd, &st) == 0) out.id = id_of(st);
  if (::close(fd) != 0 && errno != EINTR) done = false;
  return done;
}

}  // namespace con
