// Fuzz saving and loading back. The input, split at line feeds and cut to
// 124 bytes a line, is a text in memory (a zero byte ends a line's length and
// the bytes after it stay in its record, as a loaded line keeps them). Then:
//  - F2 writes it in the line file format: each line as 124 bytes, its
//    record's bytes up to the last nonzero one padded with blanks, then a
//    carriage return and a line feed;
//  - the text the editor holds after the save is the text a fresh load of
//    that file gives, record for record;
//  - a text of plain lines (no control bytes, no trailing blanks) comes back
//    unchanged.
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

namespace {

struct line {
  std::string bytes;  // all LINE_LEN bytes of the record
  int length;         // its cct
  bool operator==(const line&) const = default;
};

std::vector<line> text_now() {
  std::vector<line> v;
  for (const row* p = hd; p; p = p->down) v.push_back({std::string(p->a, LINE_LEN), p->cct});
  return v;
}

// Build the text of the input's lines; true when every line is plain.
bool build(const std::string& in) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = in.find('\n', start);
    parts.push_back(in.substr(start, nl == std::string::npos ? std::string::npos : nl - start).substr(0, LINE_LEN));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::vector<std::string> heads;
  for (const std::string& s : parts) heads.push_back(s.substr(0, s.find('\0')));
  harness::set_text(heads);
  bool plain = true;
  std::size_t i = 0;
  for (row* p = hd; p; p = p->down, ++i) {
    std::memcpy(p->a, parts[i].data(), parts[i].size());
    for (unsigned char c : parts[i]) plain &= c >= 0x20;
    plain &= parts[i].empty() || parts[i].back() != ' ';
  }
  return plain;
}

// The file the text should make.
std::string expected_file(const std::vector<line>& lines_in) {
  std::string f;
  for (const line& l : lines_in) {
    std::size_t n = l.bytes.find_last_not_of('\0');
    n = n == std::string::npos ? 0 : n + 1;
    f += l.bytes.substr(0, n) + std::string(LINE_LEN - n, ' ') + "\r\n";
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::scratch("saved.txt");
  harness::fresh();
  const bool plain = build(input);
  const std::vector<line> before = text_now();
  std::strcpy(title, "SAVED.TXT");
  std::strcpy(name, path.c_str());
  save = 0;
  std::vector<line> after, loaded;
  try {
    filesave(0);
    if (save != 1) fuzz::fail("the save did not happen", data, size);
    check_invariants();
    after = text_now();
    const std::string written = fuzz::read_file(path);
    if (written != expected_file(before)) fuzz::fail("the file is not the text in the line format", data, size);
    harness::fresh();
    std::strcpy(name, path.c_str());
    harness::backend.keys = {con::key::esc};  // takes the notice of a load that changed lines
    if (!fileopen(1)) fuzz::fail("the saved file did not load", data, size);
    loaded = text_now();
  } catch (const con::Starved&) {
    fuzz::fail("the save or the load asked for a key", data, size);
  } catch (const std::exception& e) {
    fuzz::fail(std::string("after the save: ") + e.what(), data, size);
  }
  for (std::size_t i = 0; i < after.size() || i < loaded.size(); ++i)
    if (i >= after.size() || i >= loaded.size() || !(after[i] == loaded[i]))
      fuzz::fail("line " + std::to_string(i + 1) + " after the save differs from the file loaded back", data, size);
  if (plain && after != before) fuzz::fail("a plain text changed in the save", data, size);
  return 0;
}
