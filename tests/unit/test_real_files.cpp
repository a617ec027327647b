// Files no one here wrote: the text files under /usr/share/doc, /usr/include
// and /etc, each opened in the editor and saved untouched, come back byte for
// byte; then one character typed on one line changes that line and nothing
// else. `make test` takes a sample of a few hundred; `make roundtrip`
// (SCRED_ROUNDTRIP_ALL=1) takes every one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_file_fixture.h"

using file_test::read_bytes;
using file_test::write_bytes;
namespace fs = std::filesystem;
namespace K = con::key;

namespace {

constexpr std::uintmax_t MOST_BYTES = 2 << 20;  // larger files are left out, for the time they take
constexpr std::size_t SAMPLE = 300;             // files `make test` takes

// Whether the first bytes of a file look like text: no zero byte among them.
bool looks_like_text(const std::string& path) {
  std::string head;
  try {
    head = read_bytes(path).substr(0, 4096);
  } catch (...) {
    return false;
  }
  return head.find('\0') == std::string::npos;
}

// The regular text files under the three trees, in order of their paths.
std::vector<std::string> text_files() {
  std::vector<std::string> found;
  for (const char* root : {"/usr/share/doc", "/usr/include", "/etc"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      const fs::file_status st = it->symlink_status(e2);
      if (e2 || !fs::is_regular_file(st)) continue;
      const std::uintmax_t size = it->file_size(e2);
      if (e2 || size > MOST_BYTES || access(it->path().c_str(), R_OK) != 0) continue;
      found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The files this run takes: all of them, or an even sample.
std::vector<std::string> files_to_take() {
  std::vector<std::string> all = text_files();
  const char* every = std::getenv("SCRED_ROUNDTRIP_ALL");
  std::vector<std::string> taken;
  const std::size_t step = every && *every == '1' ? 1 : std::max<std::size_t>(1, all.size() / (2 * SAMPLE));
  for (std::size_t i = 0; i < all.size(); i += step)
    if (looks_like_text(all[i])) taken.push_back(all[i]);
  if (step > 1 && taken.size() > SAMPLE) taken.resize(SAMPLE);
  return taken;
}

// A scratch directory on a memory file system where there is one, so that
// the saves' flushes cost nothing.
std::string scratch_dir() {
  std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string tmpl = base + "/scred-roundtrip-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

TEST(RealFiles, SavedUntouchedTheSameAndOneCharacterChangesOneLine) {
  const std::vector<std::string> files = files_to_take();
  ASSERT_GT(files.size(), 20u) << "too few text files to try";
  const std::string dir = scratch_dir();
  const std::string copy = dir + "/file";
  std::size_t typed_into = 0;
  for (const std::string& path : files) {
    const std::string bytes = read_bytes(path);
    write_bytes(copy, bytes);
    harness::fresh();
    // The credit screen's key, then one for a load notice (or a move home).
    harness::run_program({copy}, {'x', K::home, K::f2});
    ASSERT_TRUE(read_bytes(copy) == bytes) << path << " saved untouched is not the same bytes";

    // One character at the start of a line chosen from the path.
    const long n = 1 + static_cast<long>(std::hash<std::string>{}(path) % static_cast<std::size_t>(lines_in_text()));
    row* r = line_at(n);
    if (r->cct >= LINE_LEN - 1) continue;  // no room for one more
    const origin from = r->from;
    t = page = r;
    ro = 3;
    col = 2;
    arr = tck = 0;
    harness::press({'X', K::f2});
    const std::string after = read_bytes(copy);
    const std::string before_line = bytes.substr(0, from.at()), after_line = bytes.substr(from.end());
    std::string middle;
    if (after.size() >= before_line.size() + after_line.size() &&
        after.compare(0, before_line.size(), before_line) == 0 &&
        after.compare(after.size() - after_line.size(), after_line.size(), after_line) == 0)
      middle = after.substr(before_line.size(), after.size() - before_line.size() - after_line.size());
    // A line that continues a longer one (the part after 124 characters)
    // becomes a line of its own: a line end comes before it.
    const bool continues = from.at() > 0 && bytes[from.at() - 1] != '\n' && bytes[from.at() - 1] != '\r';
    for (const char* end : {"\r\n", "\n", "\r"})
      if (continues && middle.rfind(std::string(end) + "X", 0) == 0) middle.erase(0, std::strlen(end));
    ASSERT_TRUE(!middle.empty() && middle[0] == 'X')
        << path << ": typing on line " << n << " changed the file elsewhere: [" << middle << "]";
    ++typed_into;
  }
  EXPECT_GT(typed_into, files.size() / 2);
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::printf("%zu files saved untouched, %zu typed into\n", files.size(), typed_into);
}

}  // namespace
