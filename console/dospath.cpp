// Paths as the editor's platform has them: split into drive, directory,
// name and extension with their field sizes, and merged again; deleting a
// file and renaming one to a name no file has yet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "textfile.h"

namespace con {

namespace {

// The bytes of at most `keep` characters of the n bytes at s: bytes, or
// UTF-8 characters with `characters`.
std::size_t kept(const char* s, std::size_t n, std::size_t keep, bool characters) {
  return characters ? utf8_prefix(s, n, keep) : std::min(n, keep);
}

// Copy at most `keep` characters of [from, to) into dest, terminated.
void store_part(char* dest, const char* from, const char* to, std::size_t keep, bool characters) {
  if (!dest) return;
  std::size_t n = kept(from, static_cast<std::size_t>(to - from), keep, characters);
  std::memcpy(dest, from, n);
  dest[n] = '\0';
}

// Append at most `keep` characters of s at *at, moving *at on.
void add_part(char** at, const char* s, std::size_t keep, bool characters) {
  if (!s) return;
  std::size_t n = kept(s, strnlen(s, characters ? keep * CHARACTER_BYTES : keep), keep, characters);
  std::memcpy(*at, s, n);
  *at += n;
}

}  // namespace

void fnsplit(const char* path, char* drive, char* dir, char* name, char* ext, bool characters) {
  while (*path == ' ') ++path;
  const std::size_t most = characters ? MAXPATH * CHARACTER_BYTES : MAXPATH;
  const char* end = path + kept(path, strnlen(path, most), MAXPATH, characters);
  const char* p = path;
  if (end - p >= 2 && p[1] == ':') p += 2;
  store_part(drive, path, p, MAXDRIVE - 1, characters);
  const char* base = p;
  for (const char* q = p; q < end; ++q)
    if (*q == '/' || *q == '\\') base = q + 1;
  store_part(dir, p, base, MAXDIR - 1, characters);
  const char* dot = end;
  for (const char* q = base; q < end; ++q)
    if (*q == '.') dot = q;
  store_part(name, base, dot, MAXFILE - 1, characters);
  store_part(ext, dot, end, MAXEXT - 1, characters);
}

void fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext, bool characters) {
  char* at = path;
  add_part(&at, drive, MAXDRIVE - 1, characters);
  add_part(&at, dir, MAXDIR - 1, characters);
  add_part(&at, name, MAXFILE - 1, characters);
  add_part(&at, ext, MAXEXT - 1, characters);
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
