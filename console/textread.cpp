// Reading a file in text mode: carriage returns taken out (and the lines
// they ran together counted), the text ended at 0x1A, at a limit, or by a
// quit signal.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "memblock.h"
#include "ondisk.h"
#include "signals.h"
#include "textfile.h"
#include "textwrite.h"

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

namespace {

constexpr std::size_t FIRST_ROOM = std::size_t{64} << 10;  // room for a file of unknown size

// Give the bytes at least `want` bytes of room, keeping what they hold.
bool make_room(FileBytes& bytes, std::size_t want) {
  if (want <= bytes.room) return true;
  const std::size_t n = std::max(want, bytes.room + bytes.room / 2);
  void* p = bytes.data ? resize_room(bytes.data, bytes.room, n, &bytes.room) : take_room(n, &bytes.room, true);
  if (!p) return false;
  bytes.data = static_cast<char*>(p);
  return true;
}

// While a big file is read into its room, three threads make the pages of
// the room's upper three quarters present, each a quarter, so that the
// reading mostly copies instead of waiting for each page to be given: the
// kernel gives pages to four threads at once. Without the system's call for
// it, or on a machine of fewer than four processors, nothing happens.
class page_helpers {
 public:
  page_helpers(char* room, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
    if (n < (std::size_t{16} << 20) || std::thread::hardware_concurrency() < 4) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), quarter = n / 4 / page * page;
    for (int k = 1; k <= 3; ++k) {
      char* from = room + k * quarter;
      const std::size_t len = k == 3 ? n - 3 * quarter : quarter;
      helpers_[k - 1] = thread_without_signals([from, len] { ::madvise(from, len, MADV_POPULATE_WRITE); });
    }
#else
    (void)room;
    (void)n;
#endif
  }
  ~page_helpers() { join(); }
  page_helpers(const page_helpers&) = delete;
  page_helpers& operator=(const page_helpers&) = delete;
  // Wait until the helpers are done (before the room may move).
  void join() {
    for (std::thread& t : helpers_)
      if (t.joinable()) t.join();
  }

 private:
  std::thread helpers_[3];
};

// A big regular file read from its start is read by four at once: three
// threads each read a quarter of it from its own offset (pread) into its
// place in the room, while the caller reads the first quarter and then
// follows them, so that the copying (and the kernel's giving of pages) is
// done four times over at once. The bytes are in from the start as far as
// every quarter before is whole.
class quarter_readers {
 public:
  quarter_readers(int fd, char* room, std::size_t n) : fd_(fd), room_(room) {
    const std::size_t q = n / 4;
    for (int k = 0; k < 4; ++k) {
      from_[k] = q * static_cast<std::size_t>(k);
      to_[k] = k == 3 ? n : from_[k] + q;
      done_[k].store(from_[k]);
    }
    for (int k = 1; k < 4; ++k) {
      workers_[k - 1] = thread_without_signals([this, k] {
        while (!stopping_ && read_piece(k)) {
        }
      });
      if (!workers_[k - 1].joinable()) ended_[k] = true;  // the bytes stop there: the caller reads on from them
    }
  }
  ~quarter_readers() { stop(); }
  quarter_readers(const quarter_readers&) = delete;
  quarter_readers& operator=(const quarter_readers&) = delete;

  // Read the first quarter's next piece here; false once it has ended.
  bool read_here() { return read_piece(0); }
  // The bytes in from the start.
  std::size_t in() const {
    for (int k = 0; k < 4; ++k) {
      const std::size_t d = done_[k].load(std::memory_order_acquire);
      if (d < to_[k]) return d;
    }
    return to_[3];
  }
  // Tell whether every quarter has ended (read whole, or stopped short).
  bool all_ended() const {
    for (int k = 0; k < 4; ++k)
      if (!ended_[k].load(std::memory_order_acquire)) return false;
    return true;
  }
  // Stop the threads and wait for them.
  void stop() {
    stopping_ = true;
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
  }

 private:
  // Read quarter k's next piece; false once the quarter has ended. A
  // failure or an end of the file before the quarter's end ends it there:
  // the caller reads on from the bytes in, as ever, and finds it again.
  bool read_piece(int k) {
    if (ended_[k].load(std::memory_order_relaxed)) return false;
    const std::size_t at = done_[k].load(std::memory_order_relaxed);
    const std::size_t want = std::min(READ_PIECE, to_[k] - at);
    const ssize_t got = want == 0 ? 0 : ::pread(fd_, room_ + at, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) return true;
    if (got > 0) done_[k].store(at + static_cast<std::size_t>(got), std::memory_order_release);
    if (got <= 0 || at + static_cast<std::size_t>(got) == to_[k]) {
      ended_[k].store(true, std::memory_order_release);
      return false;
    }
    return true;
  }

  int fd_;
  char* room_;
  std::size_t from_[4] = {}, to_[4] = {};
  std::atomic<std::size_t> done_[4] = {};  // each quarter read up to here
  std::atomic<bool> ended_[4] = {};
  std::atomic<bool> stopping_{false};
  std::thread workers_[3];
};

}  // namespace

bool text_read_all(TextIn& in, FileBytes& bytes, const std::function<void(const FileBytes&)>& arrived,
                   const std::function<void()>& moving) {
  bytes = FileBytes{};
  std::size_t limit = static_cast<std::size_t>(std::max(0LL, in.limit - in.total));
  struct stat st;
  std::size_t expect = FIRST_ROOM;
  // A part of a file ends where it ends: no byte after it belongs to the text.
  const bool part_ends = in.part && in.part_length - in.total <= static_cast<long long>(limit);
  if (in.part) {
    const std::size_t left = static_cast<std::size_t>(std::max(0LL, in.part_length - in.total));
    limit = std::min(limit, left);
    expect = left + 1;
  } else if (::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expect = static_cast<std::size_t>(st.st_size) + 1;  // one byte more tells the end at once
  }
  if (!make_room(bytes, std::min(expect, limit + 1))) {
    free_bytes(bytes);
    errno = ENOMEM;
    return false;
  }
  // A big regular file from its start is read by four at once; the
  // reading below goes on from where they end (the file grew, or was cut).
  const bool by_quarters = !in.part && in.total == 0 && in.len == 0 && expect > 1 && expect - 1 <= limit &&
                           expect - 1 >= (std::size_t{16} << 20) && std::thread::hardware_concurrency() >= 4 &&
                           ::lseek(in.fd, 0, SEEK_CUR) == 0;
  page_helpers helpers(bytes.data, by_quarters ? 0 : std::min(expect, limit));
  auto fail = [&] {
    const int err = errno;
    helpers.join();
    if (moving) moving();  // the memory goes
    free_bytes(bytes);
    errno = err;
    return false;
  };
  if (by_quarters) {
    quarter_readers readers(in.fd, bytes.data, expect - 1);
    for (;;) {
      if (quit_pending()) {
        readers.stop();
        in.interrupted = true;
        return fail();
      }
      const bool read_here = readers.read_here();
      const bool ended = !read_here && readers.all_ended();
      const std::size_t now = readers.in();
      if (now > bytes.size) {
        bytes.size = now;
        if (arrived) arrived(bytes);
      }
      if (ended) break;
      if (!read_here && now == bytes.size) std::this_thread::yield();
    }
    readers.stop();
    in.total = static_cast<long long>(bytes.size);
    if (::lseek(in.fd, static_cast<off_t>(bytes.size), SEEK_SET) < 0) {
      in.failed = true;
      return fail();
    }
  }
  for (;;) {
    if (quit_pending()) {
      in.interrupted = true;
      return fail();
    }
    if (bytes.size >= limit) {
      in.capped = part_ends ? false : in.part ? true : more_in_file(in.fd);
      break;
    }
    if (bytes.size == bytes.room) {
      helpers.join();  // the room may move
      if (moving) moving();
      if (!make_room(bytes, bytes.size + 1)) {
        errno = ENOMEM;
        return fail();
      }
    }
    const std::size_t want = std::min({bytes.room - bytes.size, limit - bytes.size, READ_PIECE});
    ssize_t got = ::read(in.fd, bytes.data + bytes.size, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      in.failed = true;
      return fail();
    }
    if (got == 0) break;
    bytes.size += static_cast<std::size_t>(got);
    in.total += got;
    if (arrived) arrived(bytes);
  }
  in.at_end = true;
  return true;
}

void free_bytes(FileBytes& bytes) {
  give_room(bytes.data, bytes.room);
  bytes = FileBytes{};
}

}  // namespace con
