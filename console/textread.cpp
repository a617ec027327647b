// Reading a file in text mode: carriage returns taken out (and the lines
// they ran together counted), the text ended at 0x1A, at a limit, or by a
// quit signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ondisk.h"
#include "signals.h"
#include "textfile.h"

namespace con {

namespace {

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

}  // namespace

bool text_open(TextIn& in, const char* path) {
  in.fd = -1;
  in.pos = in.len = 0;
  in.at_end = in.failed = in.cut_short = in.return_pending = false;
  in.capped = in.interrupted = in.part = false;
  in.bare_returns = 0;
  in.limit = READ_LIMIT;
  in.total = 0;
  in.id = FileId{};
  // Never wait at the open: a FIFO without a writer would hold it forever.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  int why = ::fstat(fd, &st) != 0                             ? errno
            : S_ISDIR(st.st_mode)                             ? EISDIR
            : !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))   ? ENXIO
                                                              : 0;
  if (why != 0) {
    ::close(fd);
    errno = why;
    return false;
  }
  in.fd = fd;
  in.id = id_of(st);
  return true;
}

bool text_open_part(TextIn& in, int fd, long long at, long long length) {
  in.fd = -1;
  in.pos = in.len = 0;
  in.at_end = in.failed = in.cut_short = in.return_pending = false;
  in.capped = in.interrupted = false;
  in.part = true;
  in.part_length = length;
  in.bare_returns = 0;
  in.limit = READ_LIMIT;
  in.total = 0;
  in.id = FileId{};
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  if (::lseek(own, static_cast<off_t>(at), SEEK_SET) < 0) {
    const int why = errno;
    ::close(own);
    errno = why;
    return false;
  }
  in.fd = own;
  return true;
}

bool text_more(TextIn& in) {
  while (in.pos == in.len) {
    if (in.at_end) return false;
    if (quit_pending()) {
      in.interrupted = in.at_end = true;
      return false;
    }
    if (in.part && in.total >= in.part_length) {
      in.at_end = true;
      return false;
    }
    if (in.total >= in.limit) {
      in.capped =
          in.part ? in.total < in.part_length : more_in_file(in.fd);  // then the text is only the file's beginning
      in.at_end = true;
      return false;
    }
    long long room = in.limit - in.total;
    if (in.part) room = std::min(room, in.part_length - in.total);
    std::size_t want = static_cast<std::size_t>(std::min<long long>(sizeof in.buf, room));
    ssize_t got = ::read(in.fd, in.buf, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      in.failed = got < 0;
      in.at_end = true;
      return false;
    }
    in.total += got;
    std::size_t n = static_cast<std::size_t>(got);
    if (const char* eof = static_cast<const char*>(std::memchr(in.buf, 0x1A, n))) {
      std::size_t after = n - static_cast<std::size_t>(eof - in.buf) - 1;
      in.cut_short = after > 0 || (in.part ? in.total < in.part_length : more_in_file(in.fd));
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

}  // namespace con
