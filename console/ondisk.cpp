// Files on disk: identities, following symbolic links, and new files made
// beside another.
#include "ondisk.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace con {

namespace {

constexpr int MAX_LINKS = 40;  // symbolic links followed before giving up, as the system does
constexpr int NAME_TRIES = 100;  // random names tried for a new file before giving up

// Open a directory by path, never through a symbolic link at its end, and
// keep it only when it passes `fits`; its descriptor, or -1 with errno set.
int open_dir_if(const char* path, bool (*fits)(const struct stat&)) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !fits(st)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// Tell whether a directory of the user's own, made 0700 for one use, is as made.
bool made_private(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// Tell whether a directory may hold a directory of the user's own that no
// one else can take away or replace: it is the user's or root's, and others
// either cannot write to it or, it being sticky, cannot move what is not theirs.
bool holds_private(const struct stat& st) {
  return S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
         ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Make a directory with mode 0700 unless it is there.
bool make_dir(const char* path) { return ::mkdir(path, 0700) == 0 || errno == EEXIST; }

// Tell whether a symbolic link may be followed to a file the save replaces:
// not one that a stranger left in a sticky directory others can write to
// (another user's link in /tmp aimed at one of ours), the rule the kernel's
// fs.protected_symlinks applies to opening such a link, kept here whether
// or not the host has it on.
bool link_to_trust(const char* link, const struct stat& st) {
  char parent[PATH_MAX];
  const std::size_t keep = dir_length(link);
  if (keep == 0) {
    std::memcpy(parent, ".", 2);
  } else {
    std::memcpy(parent, link, keep);
    parent[keep] = '\0';
  }
  struct stat dir;
  if (::stat(parent, &dir) != 0) return false;
  const bool shared_sticky = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return !shared_sticky || st.st_uid == ::geteuid() || st.st_uid == dir.st_uid;
}

}  // namespace

bool only_mine(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

FileId id_of(const struct stat& st) {
  FileId id;
  id.known = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

bool same_inode(const FileId& a, const FileId& b) {
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino;
}

FileId file_id(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return FileId{};
  return id_of(st);
}

bool same_file(const FileId& a, const FileId& b) {
  if (!a.known || !b.known) return a.known == b.known;
  return same_inode(a, b) && a.mtime_ns == b.mtime_ns;
}

bool copy_path(char* dest, std::size_t size, const char* s) {
  std::size_t n = std::strlen(s);
  if (n >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(dest, s, n + 1);
  return true;
}

std::size_t dir_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? static_cast<std::size_t>(slash - path + 1) : 0;
}

bool follow_links(const char* path, char* dest, std::size_t size) {
  char current[PATH_MAX];
  if (!copy_path(current, sizeof current, path)) return false;
  for (int hops = 0; hops <= MAX_LINKS; ++hops) {
    struct stat st;
    if (::lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) return copy_path(dest, size, current);
    if (!link_to_trust(current, st)) {
      errno = EACCES;
      return false;
    }
    char link[PATH_MAX];
    ssize_t n = ::readlink(current, link, sizeof link - 1);
    if (n < 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      std::memcpy(current, link, static_cast<std::size_t>(n) + 1);
    } else {
      std::size_t keep = dir_length(current);
      if (keep + static_cast<std::size_t>(n) >= sizeof current) {
        errno = ENAMETOOLONG;
        return false;
      }
      std::memcpy(current + keep, link, static_cast<std::size_t>(n) + 1);
    }
  }
  errno = ELOOP;
  return false;
}

int make_file(char* dest, const char* dir, std::size_t keep, const char* pattern) {
  std::size_t n = std::strlen(pattern);
  if (keep + n + 1 > PATH_MAX) return -1;
  std::memcpy(dest, dir, keep);
  std::memcpy(dest + keep, pattern, n + 1);
  int fd = ::mkostemp(dest, O_CLOEXEC);
  if (fd < 0) dest[0] = '\0';
  return fd;
}

void random_letters(char* out, int n, const char* letters, unsigned salt) {
  unsigned char random[16];
  if (n > static_cast<int>(sizeof random)) n = sizeof random;
  const std::size_t count = std::strlen(letters);
  if (::getrandom(random, static_cast<std::size_t>(n), GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^
                             static_cast<unsigned long long>(::getpid()) << 20 ^ salt;
    for (int i = 0; i < n; ++i) random[i] = static_cast<unsigned char>(mix >>= 5);
  }
  for (int i = 0; i < n; ++i) out[i] = letters[random[i] % count];
}

int make_file_in(int dirfd, const char* stem, char* leaf, std::size_t size) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t n = std::strlen(stem);
  if (n + 7 > size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(leaf, stem, n);
  for (int tries = 0; tries < NAME_TRIES; ++tries) {
    random_letters(leaf + n, 6, letters, static_cast<unsigned>(tries));
    leaf[n + 6] = '\0';
    int fd = ::openat(dirfd, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int open_state_dir(char* path, std::size_t size) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  int n;
  // The part of the path that must be there already: $HOME, or for a
  // $XDG_STATE_HOME elsewhere its parent.
  std::size_t base;
  if (state && state[0] == '/') {
    n = std::snprintf(path, size, "%s/scred", state);
    const std::size_t h = home && home[0] == '/' ? std::strlen(home) : 0;
    base = h > 1 && std::strncmp(state, home, h) == 0 && state[h] == '/' ? h : dir_length(state);
  } else if (home && home[0] == '/') {
    n = std::snprintf(path, size, "%s/.local/state/scred", home);
    base = std::strlen(home);
  } else {
    errno = ENOENT;
    return -1;
  }
  if (n <= 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // The directories between that part and the state directory, each made
  // 0700 when missing; nothing above them.
  for (char* slash = std::strchr(path + base + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    *slash = '\0';
    bool made = make_dir(path);
    *slash = '/';
    if (!made) return -1;
  }
  if (!make_dir(path)) return -1;
  return open_dir_if(path, only_mine);
}

int make_private_dir(char* path, std::size_t size) {
  const char* tmp = std::getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') tmp = "/tmp";
  struct stat st;
  if (::stat(tmp, &st) != 0) return -1;
  if (!holds_private(st)) {
    errno = EACCES;
    return -1;
  }
  int n = std::snprintf(path, size, "%s%sscred-XXXXXX", tmp, tmp[std::strlen(tmp) - 1] == '/' ? "" : "/");
  if (n <= 0 || static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (!::mkdtemp(path)) return -1;
  int fd = open_dir_if(path, made_private);
  if (fd < 0) path[0] = '\0';  // not the directory just made: leave whatever is there alone
  return fd;
}

mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace con
