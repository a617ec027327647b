// Text-mode files, the safe replacement of a file by a new one (with the table
// of how a save goes for what it finds), file identities, the path split and
// merge, and deleting and renaming files.
#include "textfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <semaphore>
#include <thread>
#include <utility>

#include "console.h"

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

// Write all n bytes, going on after interruptions and short writes; with
// `quit` set, give up once a quit signal is pending.
bool write_all(int fd, const char* p, std::size_t n, bool quit) {
  while (n > 0) {
    if (quit && quit_pending()) return false;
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

// While the editor makes the next chunk of a file's bytes, a thread of its
// own writes the last one and starts putting it on disk. One chunk at a
// time is handed over; `taken` is free while no chunk is being written.
// The thread blocks every signal: they stay the editor's, which looks for a
// pending quit before each chunk it hands over.
struct Hand {
  std::thread thread;
  std::binary_semaphore posted{0}, taken{1};
  int fd = -1;
  const char* bytes = nullptr;
  std::size_t n = 0;
  long long at = 0;
  bool failed = false, stop = false;
} hand;

void write_handed() {
  for (;;) {
    hand.posted.acquire();
    if (hand.stop) return;
    if (!write_all(hand.fd, hand.bytes, hand.n, false)) hand.failed = true;
#ifdef SYNC_FILE_RANGE_WRITE
    else ::sync_file_range(hand.fd, hand.at, static_cast<off_t>(hand.n), SYNC_FILE_RANGE_WRITE);
#endif
    hand.taken.release();
  }
}

// Start a thread that takes no signal meant for the editor (it blocks them
// all); not joinable when the system would start none.
template <class Work>
std::thread thread_without_signals(Work work) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread started;
  try {
    started = std::thread(std::move(work));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

// Start the thread for a save; false when there can be none.
bool start_hand() {
  if (hand.thread.joinable()) return true;
  hand.failed = hand.stop = false;
  hand.thread = thread_without_signals(write_handed);
  return hand.thread.joinable();
}

// Note that the writing failed, and whether a pending quit was the cause.
void fail(TextOut& out) {
  out.failed = true;
  out.interrupted = out.stop_on_quit && quit_pending();
}

// End the thread of a save once its last chunk is written, noting a
// failure to write it.
void stop_hand(TextOut& out) {
  if (!hand.thread.joinable()) return;
  hand.taken.acquire();
  if (hand.failed && !out.failed) fail(out);
  hand.stop = true;
  hand.posted.release();
  hand.thread.join();
  hand.taken.release();
}

// Write out the bytes waiting in out.buf, and start putting them on disk:
// straight away into a device, by the save's thread into a file.
void flush(TextOut& out) {
  if (!out.failed && out.stop_on_quit && quit_pending()) out.failed = out.interrupted = true;
  if (!out.failed && out.len > 0) {
    if (out.how != Put::direct && start_hand()) {
      hand.taken.acquire();  // the chunk handed over before is written
      if (hand.failed) {
        hand.taken.release();
        fail(out);
      } else {
        hand.fd = out.fd, hand.bytes = out.buf, hand.n = out.len, hand.at = out.written;
        out.buf = out.buf == out.chunks[0] ? out.chunks[1] : out.chunks[0];
        hand.posted.release();
      }
    } else if (!write_all(out.fd, out.buf, out.len, out.stop_on_quit)) {
      fail(out);
    }
    out.written += static_cast<long long>(out.len);
  }
  out.len = 0;
}

// Queue n bytes for writing.
void put(TextOut& out, const char* s, std::size_t n) {
  while (n > 0 && !out.failed) {
    if (out.len == WRITE_CHUNK) flush(out);
    std::size_t k = std::min(n, WRITE_CHUNK - out.len);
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

// Freeing a replaced file's blocks and cached pages happens when its last
// reference goes, which for a big file takes milliseconds. A save holds the
// old file open across the rename, so that the rename only drops a name, and
// then closes it on a thread of its own while the editor goes on. The next
// save first waits for that, so that a nearly full disk has its room back.
std::atomic<bool> releasing{false};

void release_later(int fd) {
  text_settle();
  releasing = true;
  std::thread closing = thread_without_signals([fd] {
    ::close(fd);
    releasing = false;
    releasing.notify_all();
  });
  if (closing.joinable()) {
    closing.detach();
  } else {
    ::close(fd);
    releasing = false;
  }
}

// Let go of the old file once the new one has its name (`replaced`) or the
// save is given up.
void let_go_of_old(TextOut& out, bool replaced) {
  if (out.old_fd < 0) return;
  if (replaced) release_later(out.old_fd);
  else ::close(out.old_fd);
  out.old_fd = -1;
}

// Work out the permission bits that a newly created file gets.
mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The identity of an open or examined file.
FileId id_of(const struct stat& st) {
  FileId id;
  id.known = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

// Tell whether two identities name the same file, changed or not.
bool same_inode(const FileId& a, const FileId& b) {
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

// ---- how a save goes: the decision table --------------------------------------

// What a save finds at the path, in the order it is looked for.
enum class Found : unsigned char {
  refused,       // the kernel refuses to open the path for writing (read-only file,
                 // another user's file, a protected symbolic link, an immutable file)
  nothing,       // no file there yet
  device,        // a character device that opened for writing
  special,       // a FIFO, socket or block device
  shared,        // a regular file with more than one hard link
  closed_dir,    // a regular file in a directory that takes no new file
  foreign,       // a regular file whose owner, group or extended attributes (access
                 // control lists, labels) a new file could not be given
  unmovable,     // a regular file nothing can be renamed over (a bind mount, another file system)
  plain,         // a regular file a new file can replace, keeping all it has
};

// What to do in each case.
struct Rule {
  Found found;
  Put put;
};
constexpr Rule rules[] = {
    {Found::refused, Put::refuse},     {Found::nothing, Put::create},
    {Found::device, Put::direct},      {Found::special, Put::refuse},
    {Found::shared, Put::in_place},    {Found::closed_dir, Put::in_place},
    {Found::foreign, Put::in_place},   {Found::unmovable, Put::in_place},
    {Found::plain, Put::replace},
};

// Look up the way to save for what was found.
Put strategy(Found f) {
  for (const Rule& r : rules)
    if (r.found == f) return r.put;
  return Put::refuse;
}

// Forget the temporary file: remove it.
void drop_temp(TextOut& out) {
  if (out.temp[0]) ::unlink(out.temp);
  out.temp[0] = '\0';
}

// Create a new empty file of mode 0600 named from `dir` (its first `keep`
// bytes) and `pattern`, into `dest`; its descriptor, or -1.
int make_file(char* dest, const char* dir, std::size_t keep, const char* pattern) {
  std::size_t n = std::strlen(pattern);
  if (keep + n + 1 > PATH_MAX) return -1;
  std::memcpy(dest, dir, keep);
  std::memcpy(dest + keep, pattern, n + 1);
  int fd = ::mkostemp(dest, O_CLOEXEC);
  if (fd < 0) dest[0] = '\0';
  return fd;
}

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
      if (::close(fd) != 0) n = -1;
      if (n >= 0 && n == st.st_size) {
        out.old_size = n;
        kept = true;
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

// Put the old text back into the file from its copy; then the copy goes.
// False (the copy stays) when that fails.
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

// Switch a save to rewriting the old file (open for writing as `fd`) in
// place: keep a copy of it first. False when no copy could be made.
bool begin_in_place(TextOut& out, int fd) {
  if (!keep_old(out)) return false;
  out.how = Put::in_place;
  out.fd = fd;
  return true;
}

// Give the new file the extended attributes of the old one (open as `old`):
// its access control lists, labels and the user's own; false when one of
// them cannot be given.
bool take_xattrs(int fd, int old) {
  static char names[65536];
  static char value[65536];
  ssize_t n = ::flistxattr(old, names, sizeof names);
  if (n < 0) return errno == ENOTSUP;
  for (const char* at = names; at < names + n; at += std::strlen(at) + 1) {
    ssize_t v = ::fgetxattr(old, at, value, sizeof value);
    if (v < 0) return false;
    static char mine[sizeof value];
    ssize_t m = ::fgetxattr(fd, at, mine, sizeof mine);
    if (m == v && std::memcmp(mine, value, static_cast<std::size_t>(v)) == 0) continue;  // given already
    if (::fsetxattr(fd, at, value, static_cast<std::size_t>(v), 0) != 0) return false;
  }
  return true;
}

// Give the new file the owner, group, extended attributes and permission
// bits of the old one (open as `old`); false when it cannot have them all.
bool take_attributes(TextOut& out, int old) {
  struct stat mine;
  if (::fstat(out.fd, &mine) != 0) return false;
  if (mine.st_uid != out.old_uid || mine.st_gid != out.old_gid) {
    if (::fchown(out.fd, out.old_uid, out.old_gid) != 0) return false;
  }
  if (!take_xattrs(out.fd, old)) return false;
  return ::fchmod(out.fd, out.old_mode & 07777) == 0;
}

// Write the finished new file (out.temp, complete on disk) into the old one
// in place, after a copy of the old one: for a file nothing can be renamed
// over. False on failure, with the old file put back.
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
    ::unlink(out.backup);
    out.backup[0] = '\0';
  } else {
    put_back(out, fd);
  }
  if (::fstat(fd, &st) == 0) out.id = id_of(st);
  if (::close(fd) != 0 && errno != EINTR) done = false;
  return done;
}

// Give the new file its name: over the old one, or (a new file) only while
// the name is still free. Returns 0, or the error.
int move_into_place(TextOut& out) {
  if (out.how == Put::replace) {
    // Still the file that was checked?
    struct stat st;
    if (::lstat(out.target, &st) != 0 || !same_inode(id_of(st), out.id)) return EEXIST;
    return ::rename(out.temp, out.target) == 0 ? 0 : errno;
  }
  if (::renameat2(AT_FDCWD, out.temp, AT_FDCWD, out.target, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(out.temp, out.target) == 0) {
    ::unlink(out.temp);
    return 0;
  }
  return errno;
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

// ---- identity -----------------------------------------------------------------

FileId file_id(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return FileId{};
  return id_of(st);
}

bool same_file(const FileId& a, const FileId& b) {
  if (!a.known || !b.known) return a.known == b.known;
  return same_inode(a, b) && a.mtime_ns == b.mtime_ns;
}

// ---- reading ----------------------------------------------------------------

bool text_open(TextIn& in, const char* path) {
  in.fd = -1;
  in.pos = in.len = 0;
  in.at_end = in.failed = in.cut_short = in.return_pending = false;
  in.capped = in.interrupted = false;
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

bool text_more(TextIn& in) {
  while (in.pos == in.len) {
    if (in.at_end) return false;
    if (quit_pending()) {
      in.interrupted = in.at_end = true;
      return false;
    }
    if (in.total >= in.limit) {
      in.capped = more_in_file(in.fd);  // then the text is only the file's beginning
      in.at_end = true;
      return false;
    }
    std::size_t want = static_cast<std::size_t>(std::min<long long>(sizeof in.buf, in.limit - in.total));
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

void text_settle() { releasing.wait(true); }

bool text_create(TextOut& out, const char* path) {
  text_settle();
  out.fd = -1;
  out.old_fd = -1;
  out.how = Put::refuse;
  out.failed = out.interrupted = false;
  out.stop_on_quit = true;
  out.len = 0;
  out.written = out.old_size = 0;
  out.id = FileId{};
  out.temp[0] = out.backup[0] = '\0';
  if (path[0] == '\0' || !follow_links(path, out.target, sizeof out.target)) return false;

  // The kernel's own check for opening the path for writing, symbolic links
  // and their protections included; it neither empties nor waits.
  Found found = Found::plain;
  int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd < 0) {
    found = errno == ENOENT ? Found::nothing : Found::refused;
  } else if (::fstat(fd, &st) != 0) {
    found = Found::refused;
  } else {
    out.id = id_of(st);
    out.old_uid = st.st_uid;
    out.old_gid = st.st_gid;
    out.old_mode = st.st_mode;
    struct stat there;
    if (S_ISCHR(st.st_mode)) found = Found::device;
    else if (!S_ISREG(st.st_mode)) found = Found::special;
    else if (::lstat(out.target, &there) != 0 || !same_inode(id_of(there), out.id))
      found = Found::refused;  // the links lead elsewhere than the file opened
    else if (st.st_nlink > 1) found = Found::shared;
  }
  if (found == Found::plain) {
    // A new file beside the old one, if the directory takes it and it can
    // have the old one's owner, group and bits.
    out.fd = make_file(out.temp, out.target, dir_length(out.target), ".scred-XXXXXX");
    if (out.fd < 0) {
      if (errno == EACCES || errno == EPERM) found = Found::closed_dir;
      else found = Found::refused;
    } else if (!take_attributes(out, fd)) {
      ::close(out.fd);
      out.fd = -1;
      drop_temp(out);
      found = Found::foreign;
    }
  }
  out.how = strategy(found);
  switch (out.how) {
    case Put::refuse:
      break;
    case Put::create:
      out.fd = make_file(out.temp, out.target, dir_length(out.target), ".scred-XXXXXX");
      if (out.fd >= 0 && ::fchmod(out.fd, new_file_mode()) != 0) {
        ::close(out.fd);
        out.fd = -1;
        drop_temp(out);
      }
      break;
    case Put::replace:
      out.old_fd = fd;  // the new file is open already
      fd = -1;
      break;
    case Put::in_place:
      if (begin_in_place(out, fd)) fd = -1;
      break;
    case Put::direct:
      out.fd = fd;
      fd = -1;
      break;
  }
  if (fd >= 0) ::close(fd);
  if (out.fd < 0) {
    out.how = Put::refuse;
    return false;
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
  if (n <= width && need <= WRITE_CHUNK && !std::memchr(s, '\n', n)) {
    // The usual line, put straight into the buffer.
    if (out.len + need > WRITE_CHUNK) flush(out);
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

char* text_room(TextOut& out, std::size_t n) {
  if (out.len + n > WRITE_CHUNK) flush(out);
  if (out.failed) return nullptr;
  char* at = out.buf + out.len;
  out.len += n;
  return at;
}

bool text_finish(TextOut& out) {
  if (out.fd < 0) return false;
  flush(out);
  stop_hand(out);
  // A quit signal that came while the last chunks were written stops the
  // save as one before them does: the old file stays, the ending saves the text.
  if (!out.failed && out.stop_on_quit && quit_pending()) out.failed = out.interrupted = true;
  struct stat st;
  switch (out.how) {
    case Put::create:
    case Put::replace:
      if (!out.failed && ::fsync(out.fd) != 0) out.failed = true;
      if (!out.failed && ::fstat(out.fd, &st) != 0) out.failed = true;
      if (::close(out.fd) != 0 && errno != EINTR) out.failed = true;
      out.fd = -1;
      if (!out.failed) {
        int err = move_into_place(out);
        let_go_of_old(out, err == 0);
        if (err == 0) {
          out.temp[0] = '\0';
          out.id = id_of(st);
        } else if (out.how == Put::replace && (err == EBUSY || err == EXDEV) &&
                   strategy(Found::unmovable) == Put::in_place) {
          // A bind mount, or another file system: write it over the old one.
          out.how = Put::in_place;
          if (!copy_in_place(out)) out.failed = true;
        } else {
          out.failed = true;
        }
      }
      let_go_of_old(out, false);
      drop_temp(out);
      break;
    case Put::in_place:
      if (!out.failed && (::ftruncate(out.fd, out.written) != 0 || ::fsync(out.fd) != 0)) out.failed = true;
      if (out.failed) {
        put_back(out, out.fd);
      } else {
        ::unlink(out.backup);
        out.backup[0] = '\0';
      }
      if (::fstat(out.fd, &st) == 0) out.id = id_of(st);
      if (::close(out.fd) != 0 && errno != EINTR) out.failed = true;
      out.fd = -1;
      break;
    case Put::direct:
    case Put::refuse:
      if (::close(out.fd) != 0 && errno != EINTR) out.failed = true;
      out.fd = -1;
      break;
  }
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
  text_settle();
  out.fd = out.old_fd = -1;
  out.how = Put::direct;
  out.failed = out.interrupted = false;
  out.stop_on_quit = false;  // written because the program is ending: never cut short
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
