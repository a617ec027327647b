/*
 * Backs the fuzz targets with whole-file writes and reads under one temporary directory per
 * process, and ends the run through abort, which skips atexit handlers, so the directory outlives
 * a failure.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fuzz {

namespace {

// Empty until the first scratch call succeeds, so it also tells whether there is a directory to
// remove.
std::string dir;

void remove_dir() {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

}  // namespace

std::string scratch(const char* leaf) {
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    std::string templ = base + "/scred-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir = templ;
    std::atexit(remove_dir);
  }
  return dir + "/" + leaf;
}

void write_file(const std::string& path, const unsigned char* data, std::size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A short write counts as a failure; with n of 0 the write is skipped and the file is left
  // empty.
  if (fd < 0 || (n > 0 && ::write(fd, data, n) != static_cast<ssize_t>(n)) || ::close(fd) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  std::string s;
  char buf[65536];
  for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, k);
  std::fclose(f);
  return s;
}

void fail(const std::string& what, const unsigned char* data, std::size_t n) {
  std::fprintf(stderr, "%s\ninput (%zu bytes):", what.c_str(), n);
  // An input of 401 bytes prints 400 of them, then " ...".
  for (std::size_t i = 0; i < n && i < 400; ++i) std::fprintf(stderr, " %02X", data[i]);
  std::fprintf(stderr, "%s\n", n > 400 ? " ..." : "");
  std::abort();
}

}  // namespace fuzz
