// Files on disk: identities, following symbolic links, and new files made
// beside another.
#include "ondisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace con {

namespace {

constexpr int MAX_LINKS = 40;  // symbolic links followed before giving up, as the system does

}  // namespace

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
  if (n >= size) return false;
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

int make_file(char* dest, const char* dir, std::size_t keep, const char* pattern) {
  std::size_t n = std::strlen(pattern);
  if (keep + n + 1 > PATH_MAX) return -1;
  std::memcpy(dest, dir, keep);
  std::memcpy(dest + keep, pattern, n + 1);
  int fd = ::mkostemp(dest, O_CLOEXEC);
  if (fd < 0) dest[0] = '\0';
  return fd;
}

mode_t new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace con
