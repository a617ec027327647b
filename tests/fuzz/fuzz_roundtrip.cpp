// Fuzz the line file codec's writer and reading back. The input, split at
// line feeds and cut to 124 bytes a line, is a list of lines (a zero byte
// ends a line's length and the bytes after it stay in its record, as a
// loaded line keeps them). Then:
//  - writing it gives the line file format: each line as 124 bytes, its
//    record's bytes up to the last nonzero one padded with blanks, then a
//    carriage return and a line feed;
//  - the readback the writer gives, applied to the lines, is the list that
//    reading the file gives, record for record; it is not exact only when a
//    line holds a byte the reading rules do not take as a character (a Tab,
//    a carriage return, a 0x1A);
//  - reading it back changes no line (by the load notice's count) unless one
//    holds such a byte, or text after a zero byte;
//  - a text of plain lines (no control bytes, no trailing blanks) comes back
//    unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editing.h"
#include "fuzz_support.h"
#include "linefile.h"
#include "state.h"
#include "textfile.h"

namespace {

con::TextIn reader;    // the file read back
con::TextOut writer;  // the file written

struct line {
  std::string bytes;  // all LINE_LEN bytes of the record
  int length;         // its cct
  bool operator==(const line&) const = default;
};

std::vector<line> lines_of(const row* first) {
  std::vector<line> v;
  for (const row* p = first; p; p = p->down) v.push_back({std::string(p->a, LINE_LEN), p->cct});
  return v;
}

// Build the list of the input's lines: its first line, null when there was
// no memory. *plain tells whether every line is plain, *special whether one
// holds a byte that reading back changes, *hidden whether one holds text
// after a zero byte.
row* build(const std::string& input, bool* plain, bool* special, bool* hidden) {
  *plain = true;
  *special = *hidden = false;
  row* first = nullptr;
  row* last = nullptr;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = input.find('\n', start);
    const std::string part =
        input.substr(start, nl == std::string::npos ? std::string::npos : nl - start).substr(0, LINE_LEN);
    row* r = new_record();
    if (!r) {
      linefile::free_lines(first);
      return nullptr;
    }
    std::memcpy(r->a, part.data(), part.size());
    r->cct = static_cast<short>(part.substr(0, part.find('\0')).size());
    r->up = last;
    if (last) last->down = r;
    else first = r;
    last = r;
    for (unsigned char c : part) *plain &= c >= 0x20;
    *plain &= part.empty() || part.back() != ' ';
    const std::string text = part.substr(0, part.find_last_not_of('\0') + 1);
    *special |= text.find_first_of("\t\r\x1a") != std::string::npos;
    *hidden |= text.find('\0') != std::string::npos;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return first;
}

// The file the lines should make.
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
  bool plain = false, special = false, hidden = false;
  row* first = build(input, &plain, &special, &hidden);
  if (!first) fuzz::fail("no memory for the lines", data, size);
  const std::vector<line> before = lines_of(first);

  linefile::readback back;
  if (!linefile::write_file(writer, path.c_str(), first, linefile::target::replace, &back))
    fuzz::fail("the write failed", data, size);
  if (fuzz::read_file(path) != expected_file(before)) fuzz::fail("the file is not the text in the line format", data, size);
  if (!back.exact && !special) fuzz::fail("the readback is not exact for lines that read back as they are", data, size);

  if (!con::text_open(reader, path.c_str())) fuzz::fail("the file written did not open", data, size);
  const linefile::lines_read got = linefile::read(reader, con::READ_LIMIT);
  con::text_close(reader);
  if (got.result != linefile::load::done) fuzz::fail("the file written did not read back", data, size);
  if (back.exact) {
    linefile::reshape_lines(back);
    const std::vector<line> after = lines_of(first), loaded = lines_of(got.first);
    for (std::size_t i = 0; i < after.size() || i < loaded.size(); ++i)
      if (i >= after.size() || i >= loaded.size() || !(after[i] == loaded[i]))
        fuzz::fail("line " + std::to_string(i + 1) + " as the readback gives it differs from the file read back", data,
                   size);
    if (plain && after != before) fuzz::fail("a plain text changed in the write", data, size);
  }
  if (got.changed != 0 && !special && !hidden) fuzz::fail("reading back a file the writer wrote changed lines", data, size);
  linefile::free_lines(got.first);
  linefile::free_lines(first);
  return 0;
}
