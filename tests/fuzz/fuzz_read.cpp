// Fuzz the file reader: any bytes loaded as a file give the lines that a
// plain, byte-at-a-time reading of the rules gives, and a line list whose
// numbering, links, lengths and line-end bytes hold.
//
// The rules: the file ends at its end or at a 0x1A byte, carriage returns
// are dropped; a line ends at a line feed, at the end of the file, or when it
// holds 124 characters (a line feed right after them still belongs to it); a
// Tab is 8 blanks, cut at the end of the line; a line of 124 characters
// loses its trailing blanks; a line's length runs to its first zero byte; the
// end of the file right after a line ends the text, so an empty file is one
// empty line.
//
// Inputs whose first byte is 1 modulo 8 are put behind a filler that pushes them
// across the reader's chunk boundary.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editing.h"
#include "file.h"
#include "fuzz_support.h"
#include "harness.h"
#include "headless.h"
#include "keys.h"
#include "state.h"
#include "textfile.h"

namespace {

struct line {
  std::string bytes;  // all LINE_LEN bytes of the record
  int length;         // its cct
};

// The model and the filler stay out of the fuzzer's coverage: it is the
// reader's branches that should steer it.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

NO_COVERAGE std::vector<line> model(const std::string& file) {
  std::string s(file.size(), '\0');
  std::size_t len = 0;
  for (std::size_t i = 0; i < file.size() && file[i] != '\x1a'; ++i)
    if (file[i] != '\r') s[len++] = file[i];
  s.resize(len);
  std::vector<line> out;
  std::size_t pos = 0;
  for (;;) {
    if (!out.empty() && pos >= s.size()) break;
    std::string rec(LINE_LEN, '\0');
    int filled = 0;
    bool stop = false;
    for (;;) {
      if (pos >= s.size()) {
        stop = true;
        break;
      }
      if (filled == LINE_LEN) {
        if (s[pos] == '\n') ++pos;
        break;
      }
      const char c = s[pos++];
      if (c == '\n') break;
      if (c == '\t') {
        for (int k = 0; k < 8 && filled < LINE_LEN; ++k) rec[filled++] = ' ';
      } else {
        rec[filled++] = c;
      }
    }
    int c = filled;
    if (c == LINE_LEN) {
      while (c > 0 && rec[c - 1] == ' ') --c;
      for (int k = c; k < LINE_LEN; ++k) rec[k] = '\0';
    }
    const std::size_t zero = rec.find('\0');
    out.push_back({rec, static_cast<int>(zero < static_cast<std::size_t>(c) ? zero : c)});
    if (stop) break;
  }
  return out;
}

// A filler of whole lines, n bytes long.
NO_COVERAGE std::string filler(std::size_t n) {
  std::string s(n, 'g');
  for (std::size_t i = 0; i + 41 <= n; i += 41) {
    std::memset(&s[i], 'f', 40);
    s[i + 40] = '\n';
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 1 && data[0] % 8 == 1) bytes = filler(con::TEXT_CHUNK - data[1] % 130) + bytes.substr(2);
  const std::string path = fuzz::scratch("read.txt");
  fuzz::write_file(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());

  harness::fresh();
  std::strcpy(name, path.c_str());
  harness::backend.keys = {con::key::esc};  // takes the notice of a load that changed lines
  try {
    if (!fileopen(1)) fuzz::fail("the load failed", data, size);
    check_invariants();
  } catch (const con::Starved&) {
    fuzz::fail("the load asked for more than one key", data, size);
  } catch (const std::exception& e) {
    fuzz::fail(std::string("after the load: ") + e.what(), data, size);
  }
  if (t != hd || page != hd || arr != 0 || tck != 0) fuzz::fail("the cursor is not at the start", data, size);

  const std::vector<line> want = model(bytes);
  std::size_t i = 0;
  for (const row* p = hd; p; p = p->down, ++i) {
    if (i >= want.size()) fuzz::fail("more lines than the file has", data, size);
    if (p->cct != want[i].length)
      fuzz::fail("line " + std::to_string(i + 1) + ": length " + std::to_string(p->cct) + ", want " +
                     std::to_string(want[i].length), data, size);
    if (std::memcmp(p->a, want[i].bytes.data(), LINE_LEN) != 0)
      fuzz::fail("line " + std::to_string(i + 1) + ": its bytes differ", data, size);
  }
  if (i != want.size()) fuzz::fail("fewer lines than the file has", data, size);
  return 0;
}
