// Text-mode files, the safe replacement of a file by a new one, the path split
// and merge, and deleting and renaming files.
#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace con {

namespace {

constexpr int MAX_LINKS = 40;  // symbolic links followed before giving up, as the system does

// Take the carriage returns out of the n bytes at p; return how many are left.
std::size_t drop_returns(char* p, std::size_t n) {
  char* out = static_cast<char*>(std::memchr(p, '\r', n));
  if (!out) return n;
  const char* end = p + n;
  for (const char* from = out + 1; from < end;) {
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', end - from));
    std::size_t k = (cr ? cr : end) - from;
    std::memmove(out, from, k);
    out += k;
    from += k + 1;
  }
  return static_cast<std::size_t>(out - p);
}

// Count the runs of carriage returns among the n bytes at p that a byte
// other than a line feed follows: each ran two lines together. A run at the
// end of the bytes is decided by the bytes read next.
void count_bare_returns(TextIn& in, const char* p, std::size_t n) {
  std::size_t i = 0;
  if (in.return_pending) {
    while (i < n && p[i] == '\r') ++i;
    if (i == n) return;
    in.return_pending = false;
    if (p[i] != '\n') ++in.bare_returns;
  }
  while (const void* cr = std::memchr(p + i, '\r', n - i)) {
    i = static_cast<std::size_t>(static_cast<const char*>(cr) - p);
    while (i < n && p[i] == '\r') ++i;
    if (i == n) {
      in.return_pending = true;
      return;
    }
    if (p[i] != '\n') ++in.bare_returns;
  }
}

// Tell whether the file has a byte after those read so far.
bool more_in_file(int fd) {
  char c;
  for (;;) {
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    return got > 0;
  }
}

// Write all n bytes, going on after interruptions and short writes.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Write out the bytes waiting in out.buf, and start putting them on disk.
void flush(TextOut& out) {
  if (!out.failed && out.len > 0) {
    if (!write_all(out.fd, out.buf, out.len)) out.failed = true;
#ifdef SYNC_FILE_RANGE_WRITE
    else if (!out.direct) ::sync_file_range(out.fd, out.written, out.len, SYNC_FILE_RANGE_WRITE);
#endif
    out.written += out.len;
  }
  out.len = 0;
}

// Queue n bytes for writing.
void put(TextOut& out, const char* s, std::size_t n) {
  while (n > 0 && !out.failed) {
    if (out.len == sizeof out.buf) flush(out);
    std::size_t k = std::min(n, sizeof out.buf - out.len);
    std::memcpy(out.buf + out.len, s, k);
    out.len += k;
    s += k;
    n -= k;
  }
}

// Copy s into a buffer of `size` bytes; false when it does not fit.
bool copy_path(char* dest, std::size_t size, const char* s) {
  std::size_t n = std::strlen(s);
  if (n >= size) return false;
  std::memcpy(dest, s, n + 1);
  return true;
}

// Measure the directory part of a path, its last '/' included; 0 when it has none.
std::size_t dir_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path + 1) : 0;
}

// Follow the symbolic links from path to the file they lead to, which need
// not exist yet; false on a loop or a path too long.
bool follow_links(const char* path, char* dest, std::size_t size) {
  char current[PATH_MAX];
  if (!copy_path(current, sizeof current, path)) return false;
  for (int hops = 0; hops <= MAX_LINKS; ++hops) {
    struct stat st;
    if (::lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) return copy_path(dest, size, current);
    char link[PATH_MAX];
    ssize_t n = ::readlink(current, link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      std::memcpy(current, link, static_cast<std::size_t>(n) + 1);
    } else {
      std::size_t keep = dir_length(current);
      if (keep + static_cast<std::size_t>(n) >= sizeof current) return false;
      std::memcpy(current + keep, link, static_cast<std::size_t>(n) + 1);
    }
  }
  return false;
}

// Drop what the system holds in memory of a file's content (it stays as it
// is on disk), so that replacing the file later has less to release.
void forget_cached(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Give the new file the owner, group and permission bits of the one it replaces.
bool copy_attributes(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // not allowed to give it away: it stays ours
    }
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Work out the permission bits that a newly created file gets.
mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Copy at most `keep` characters of [from, to) into dest, terminated.
void store_part(char* dest, const char* from, const char* to, std::size_t keep) {
  if (!dest) return;
  std::size_t n = std::min(static_cast<std::size_t>(to - from), keep);
  std::memcpy(dest, from, n);
  dest[n] = '\0';
}

// Append at most `keep` characters of s at *at, moving *at on.
void add_part(char** at, const char* s, std::size_t keep) {
  if (!s) return;
  std::size_t n = strnlen(s, keep);
  std::memcpy(*at, s, n);
  *at += n;
}

}  // namespace

// ---- reading ----------------------------------------------------------------

bool text_open(TextIn& in, const char* path) {
  in.fd = -1;
  in.pos = in.len = 0;
  in.at_end = in.failed = in.cut_short = in.return_pending = false;
  in.bare_returns = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  int why = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (why != 0) {
    ::close(fd);
    errno = why;
    return false;
  }
  in.fd = fd;
  return true;
}

bool text_more(TextIn& in) {
  while (in.pos == in.len) {
    if (in.at_end) return false;
    ssize_t got = ::read(in.fd, in.buf, sizeof in.buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      in.failed = got < 0;
      in.at_end = true;
      return false;
    }
    std::size_t n = static_cast<std::size_t>(got);
    if (const char* eof = static_cast<const char*>(std::memchr(in.buf, 0x1A, n))) {
      std::size_t after = n - static_cast<std::size_t>(eof - in.buf) - 1;
      in.cut_short = after > 0 || more_in_file(in.fd);
      n = static_cast<std::size_t>(eof - in.buf);
      in.at_end = true;
    }
    count_bare_returns(in, in.buf, n);
    in.pos = 0;
    in.len = drop_returns(in.buf, n);
  }
  return true;
}

void text_close(TextIn& in) {
  if (in.fd >= 0) ::close(in.fd);
  in.fd = -1;
}

// ---- writing ----------------------------------------------------------------

bool text_create(TextOut& out, const char* path) {
  out.fd = -1;
  out.failed = out.direct = false;
  out.len = 0;
  out.written = 0;
  out.temp[0] = '\0';
  if (path[0] == '\0' || !follow_links(path, out.target, sizeof out.target)) return false;
  struct stat st;
  bool exists = ::lstat(out.target, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    out.direct = true;
    out.fd = ::open(out.target, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out.fd < 0) return false;
  } else {
    static const char pattern[] = ".scred-XXXXXX";
    std::size_t keep = dir_length(out.target);
    if (keep + sizeof pattern > sizeof out.temp) return false;
    std::memcpy(out.temp, out.target, keep);
    std::memcpy(out.temp + keep, pattern, sizeof pattern);
    out.fd = ::mkostemp(out.temp, O_CLOEXEC);
    if (out.fd < 0) {
      out.temp[0] = '\0';
      return false;
    }
    bool moded = exists ? copy_attributes(out.fd, st) : ::fchmod(out.fd, new_file_mode()) == 0;
    if (!moded) {
      ::close(out.fd);
      ::unlink(out.temp);
      out.fd = -1;
      out.temp[0] = '\0';
      return false;
    }
  }
  // Past a size limit a write must fail with an error, not end the program.
  out.xfsz = std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

void text_write(TextOut& out, const char* s, std::size_t n) {
  while (n > 0 && !out.failed) {
    const char* lf = static_cast<const char*>(std::memchr(s, '\n', n));
    std::size_t span = lf ? static_cast<std::size_t>(lf - s) : n;
    put(out, s, span);
    if (!lf) return;
    put(out, "\r\n", 2);
    s += span + 1;
    n -= span + 1;
  }
}

void text_write_line(TextOut& out, const char* s, std::size_t n, std::size_t width) {
  std::size_t need = std::max(n, width) + 2;
  if (n <= width && need <= sizeof out.buf && !std::memchr(s, '\n', n)) {
    // The usual line, put straight into the buffer.
    if (out.len + need > sizeof out.buf) flush(out);
    if (out.failed) return;
    char* at = out.buf + out.len;
    std::memcpy(at, s, n);
    std::memset(at + n, ' ', width - n);
    at[width] = '\r';
    at[width + 1] = '\n';
    out.len += width + 2;
    return;
  }
  text_write(out, s, n);
  for (std::size_t i = n; i < width; ++i) put(out, " ", 1);
  put(out, "\r\n", 2);
}

bool text_finish(TextOut& out) {
  if (out.fd < 0) return false;
  flush(out);
  if (!out.failed && !out.direct) {
    forget_cached(out.target);  // while the disk takes the new file
    if (::fsync(out.fd) != 0) out.failed = true;
  }
  if (::close(out.fd) != 0 && errno != EINTR) out.failed = true;
  out.fd = -1;
  if (!out.failed && !out.direct) {
    if (::rename(out.temp, out.target) == 0) out.temp[0] = '\0';
    else out.failed = true;
  }
  if (out.temp[0]) ::unlink(out.temp);
  out.temp[0] = '\0';
  std::signal(SIGXFSZ, out.xfsz);
  return !out.failed;
}

// ---- paths ------------------------------------------------------------------

void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  while (*path == ' ') ++path;
  const char* end = path + strnlen(path, MAXPATH);
  const char* p = path;
  if (end - p >= 2 && p[1] == ':') p += 2;
  store_part(drive, path, p, MAXDRIVE - 1);
  const char* base = p;
  for (const char* q = p; q < end; ++q)
    if (*q == '/' || *q == '\\') base = q + 1;
  store_part(dir, p, base, MAXDIR - 1);
  const char* dot = end;
  for (const char* q = base; q < end; ++q)
    if (*q == '.') dot = q;
  store_part(name, base, dot, MAXFILE - 1);
  store_part(ext, dot, end, MAXEXT - 1);
}

void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
  char* at = path;
  add_part(&at, drive, MAXDRIVE - 1);
  add_part(&at, dir, MAXDIR - 1);
  add_part(&at, name, MAXFILE - 1);
  add_part(&at, ext, MAXEXT - 1);
  *at = '\0';
}

// ---- deleting and renaming --------------------------------------------------

int remove(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }

int rename(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot refuse to replace by itself: look first.
  struct stat st;
  if (::lstat(to, &st) == 0) return -1;
  return ::rename(from, to) == 0 ? 0 : -1;
}

}  // namespace con

// ---- new files that take no existing name --------------------------------

namespace con {

bool text_create_new(TextOut& out, const char* path) {
  out.fd = -1;
  out.failed = false;
  out.direct = true;
  out.len = 0;
  out.written = 0;
  out.temp[0] = '\0';
  if (!copy_path(out.target, sizeof out.target, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  out.fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) return false;
  // Past a size limit a write must fail with an error, not end the program.
  out.xfsz = std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

bool text_finish_new(TextOut& out) {
  if (out.fd < 0) return false;
  flush(out);
  int err = out.failed ? errno : 0;
  if (!out.failed && ::fsync(out.fd) != 0) out.failed = true, err = errno;
  if (::close(out.fd) != 0 && errno != EINTR && !out.failed) out.failed = true, err = errno;
  out.fd = -1;
  std::signal(SIGXFSZ, out.xfsz);
  if (!out.failed) return true;
  ::unlink(out.target);
  errno = err ? err : EIO;
  return false;
}

}  // namespace con
