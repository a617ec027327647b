// Files appended to and put on disk by a thread of their own, in a
// directory of the user's own: the journal's files.
#include "appendfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "ondisk.h"
#include "textwrite.h"

namespace con {

namespace {

using std::chrono::steady_clock;

// A file is put on disk within this long of being written.
constexpr auto FLUSH_WITHIN = std::chrono::milliseconds(900);
// A wait for a key this long is the editor waiting idle: what is written goes
// on disk then. Keys that come faster are a burst of typing (or a paste),
// which the flush would only slow down.
constexpr auto IDLE_AFTER = std::chrono::milliseconds(40);

// The thread, its queue of jobs and the files waiting to be put on disk.
// It lives as long as the process (it is never destroyed, so that a job
// still running at exit finds it whole), blocks every signal, and is
// started when it is first needed.
struct Worker {
  std::mutex m;
  std::condition_variable wake;     // a job, a file to flush, or an idle wait came
  std::condition_variable drained;  // the queue of jobs ran empty
  std::deque<std::function<void()>> jobs;
  std::deque<std::function<void()>> later;  // jobs that wait for the editor to be idle
  steady_clock::time_point later_due;       // ... or for this moment, whichever comes first
  bool hurry = false;                       // someone waits for all jobs: those too go now
  std::vector<AppendedRef> dirty;  // files written and not yet put on disk
  steady_clock::time_point due;    // when the first of them must be on disk
  std::atomic<bool> idle{false};   // the editor waits for a key, since `idle_from`
  std::atomic<steady_clock::rep> idle_from{0};  // (a time of the steady clock)
  bool busy = false;               // a job is running
  bool started = false;            // the thread runs
};

Worker* worker = nullptr;
pid_t worker_pid = 0;  // the process the thread runs in: a child made by fork has none

// When the editor began to wait idle.
steady_clock::time_point idle_since() {
  return steady_clock::time_point(steady_clock::duration(worker->idle_from.load()));
}

// Put the files waiting on disk; with the lock held on entry and exit.
void flush_dirty(std::unique_lock<std::mutex>& lk) {
  std::vector<AppendedRef> files;
  files.swap(worker->dirty);
  lk.unlock();
  for (const AppendedRef& f : files) {
    f->dirty = false;  // a write from now on marks it again
    if (::fdatasync(f->fd) != 0 && errno != EINVAL) f->failed = true;
  }
  files.clear();  // the last reference to a closed file closes it here, without the lock
  lk.lock();
}

void work() {
  std::unique_lock<std::mutex> lk(worker->m);
  for (;;) {
    if (!worker->jobs.empty()) {
      std::function<void()> job = std::move(worker->jobs.front());
      worker->jobs.pop_front();
      worker->busy = true;
      lk.unlock();
      job();
      job = nullptr;
      lk.lock();
      worker->busy = false;
      if (worker->jobs.empty() && worker->later.empty()) worker->drained.notify_all();
      continue;
    }
    const auto now = steady_clock::now();
    const bool idle = worker->idle && now >= idle_since() + IDLE_AFTER;
    if (!worker->dirty.empty() && (idle || now >= worker->due)) {
      flush_dirty(lk);
      continue;
    }
    if (!worker->later.empty() && (idle || worker->hurry || now >= worker->later_due)) {
      worker->jobs.push_back(std::move(worker->later.front()));
      worker->later.pop_front();
      continue;
    }
    // Wait for the next thing to do, or the moment it comes due; with
    // something waiting, look every IDLE_AFTER whether the editor went idle
    // (it says so without waking the thread, so that a key costs no wake-up).
    auto until = steady_clock::time_point::max();
    if (!worker->dirty.empty()) until = worker->due;
    if (!worker->later.empty()) until = std::min(until, worker->later_due);
    if (!worker->dirty.empty() || !worker->later.empty()) until = std::min(until, now + IDLE_AFTER);
    if (until == steady_clock::time_point::max()) worker->wake.wait(lk);
    else worker->wake.wait_until(lk, until);
  }
}

// Tell whether the thread runs in this process.
bool worker_here() { return worker && worker->started && worker_pid == ::getpid(); }

// Start the thread once; false when the system gives none.
bool have_worker() {
  // A child made by fork has the memory of the thread but not the thread (and
  // maybe a lock it held): it starts its own, leaving that memory as it is.
  if (worker && worker_pid != ::getpid()) worker = nullptr;
  if (!worker) {
    worker = new Worker;
    worker_pid = ::getpid();
  }
  if (worker->started) return true;
  std::thread th = thread_without_signals(work);
  if (!th.joinable()) return false;
  th.detach();
  worker->started = true;
  return true;
}

std::vector<DirFile> listing(int dirfd, const char* prefix, bool dots) {
  std::vector<DirFile> out;
  int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return out;
  }
  const std::size_t plen = std::strlen(prefix);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (!dots || plen == 0)) continue;
    if (std::strncmp(e->d_name, prefix, plen) != 0) continue;
    struct stat st;
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    DirFile f;
    f.name = e->d_name;
    f.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    f.size = st.st_size;
    out.push_back(std::move(f));
  }
  ::closedir(d);
  return out;
}

}  // namespace

// ---- the directory -------------------------------------------------------------

std::vector<DirFile> list_files(int dirfd) { return listing(dirfd, "", false); }
std::vector<DirFile> list_files_from(int dirfd, const char* prefix) { return listing(dirfd, prefix, true); }

int take_file(int dirfd, const char* name) {
  int fd = ::openat(dirfd, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

bool read_file(int fd, std::string& out, long long limit) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size > limit) return false;
  out.resize(static_cast<std::size_t>(st.st_size));
  long long got = read_at(fd, out.data(), out.size(), 0);
  if (got < 0) return false;
  out.resize(static_cast<std::size_t>(got));
  return true;
}

bool remove_file(int dirfd, const char* name) { return ::unlinkat(dirfd, name, 0) == 0; }

void sync_dir(int dirfd) {
  if (dirfd >= 0) ::fsync(dirfd);
}

void sync_dir_of(const char* path) {
  char dir[PATH_MAX];
  std::size_t keep = dir_length(path);
  if (keep == 0) {
    dir[0] = '.', dir[1] = '\0';
  } else {
    if (keep >= sizeof dir) return;
    std::memcpy(dir, path, keep);
    dir[keep] = '\0';
  }
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// ---- a file being appended to -----------------------------------------------------

Appended::~Appended() {
  if (fd >= 0) ::close(fd);
}

AppendedRef append_create(int dirfd, std::string& hidden) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int tries = 0; tries < 100; ++tries) {
    char random[8];
    random_letters(random, sizeof random, letters, static_cast<unsigned>(tries));
    hidden = ".new-" + std::string(random, sizeof random);
    int fd = ::openat(dirfd, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      ::close(fd);
      ::unlinkat(dirfd, hidden.c_str(), 0);
      errno = why;
      return nullptr;
    }
    auto f = std::make_shared<Appended>();
    f->fd = fd;
    return f;
  }
  errno = EEXIST;
  return nullptr;
}

bool append_name(int dirfd, const std::string& hidden, const std::string& name) {
  if (::renameat2(dirfd, hidden.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dirfd, hidden.c_str(), dirfd, name.c_str(), 0) != 0) return false;
  ::unlinkat(dirfd, hidden.c_str(), 0);
  return true;
}

bool put_at(Appended& f, long long at, const void* p, std::size_t n) {
  const char* s = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t put = ::pwrite(f.fd, s, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      f.failed = true;
      return false;
    }
    s += put;
    at += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

void start_writeback(Appended& f, long long at, std::size_t n) {
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(f.fd, static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
#else
  (void)f, (void)at, (void)n;
#endif
}

bool set_size(Appended& f, long long n) {
  while (::ftruncate(f.fd, static_cast<off_t>(n)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void mark_written(const AppendedRef& f) {
  if (worker) worker->idle = false;     // it writes: it is not idle
  if (f->dirty.exchange(true)) return;  // already waiting for the thread
  if (!have_worker()) {
    flush_now(*f);
    return;
  }
  std::lock_guard<std::mutex> lk(worker->m);
  if (worker->dirty.empty()) worker->due = steady_clock::now() + FLUSH_WITHIN;
  worker->dirty.push_back(f);
  worker->wake.notify_one();
}

void flush_idle() {
  if (!worker_here() || worker->idle) return;
  worker->idle_from = steady_clock::now().time_since_epoch().count();
  worker->idle = true;
}

bool flush_now(Appended& f) {
  f.dirty = false;
  if (::fdatasync(f.fd) != 0 && errno != EINVAL) {
    f.failed = true;
    return false;
  }
  return true;
}

bool run_later(std::function<void()> job) {
  if (!have_worker()) return false;
  std::lock_guard<std::mutex> lk(worker->m);
  worker->jobs.push_back(std::move(job));
  worker->wake.notify_one();
  return true;
}

bool run_when_idle(std::function<void()> job, std::chrono::milliseconds at_most) {
  if (!have_worker()) return false;
  std::lock_guard<std::mutex> lk(worker->m);
  if (worker->later.empty()) worker->later_due = steady_clock::now() + at_most;
  worker->later.push_back(std::move(job));
  worker->wake.notify_one();
  return true;
}

void wait_for_jobs() {
  if (!worker_here()) return;
  std::unique_lock<std::mutex> lk(worker->m);
  worker->hurry = true;
  worker->wake.notify_one();
  worker->drained.wait(lk, [] { return worker->jobs.empty() && worker->later.empty() && !worker->busy; });
  worker->hurry = false;
}

long long read_at(int fd, void* p, std::size_t n, long long at) {
  char* s = static_cast<char*>(p);
  long long done = 0;
  while (n > 0) {
    ssize_t got = ::pread(fd, s, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    s += got;
    at += got;
    done += got;
    n -= static_cast<std::size_t>(got);
  }
  return done;
}

int open_for_copy(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }

bool still_same(int fd, const FileId& id, long long size) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size && same_file(id_of(st), id);
}

long long process_start_ns() {
  static const long long start = [] {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  }();
  return start;
}

}  // namespace con
