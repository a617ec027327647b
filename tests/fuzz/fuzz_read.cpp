// Fuzz the line file codec's reader: any bytes read as a file, by the line
// format's rules and as the form found in them, give the lines that a
// simple, byte-at-a-time reading of the rules gives, the count of lines the
// reading changed that the load notice tells, and a list whose links,
// count, lengths and line-end bytes hold, read from each line's origin; the
// origins of a plain file's lines cover its text in order.
//
// The line format's rules: the file ends at its end or at a 0x1A byte,
// carriage returns are dropped; a line ends at a line feed, at the end of
// the file, or when it holds 124 characters (a line feed right after them
// still belongs to it); a Tab is 8 blanks, cut at the end of the line; a
// line of 124 characters loses its trailing blanks; a line's length runs to
// its first zero byte; the end of the file right after a line ends the
// text, so an empty file is one empty line. A line is changed when a Tab was
// expanded in it, when it was split, or when text after its first zero byte
// is left out; so is each run of carriage returns that a byte other than a
// line feed follows, and the text after a 0x1A, once. A plain file's rules
// are the same but that a carriage return is a line end, alone or before a
// line feed, and that a zero byte is a character like any other (a line's
// length runs to its last byte that is not zero).
//
// Inputs whose first byte is 1 modulo 8 are put behind a filler that pushes them
// across the boundary of the pieces the reader reads the file in.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "linefile.h"
#include "lines.h"
#include "state.h"
#include "textfile.h"

namespace {

con::TextIn reader;  // the file read

struct line {
  std::string bytes;  // all LINE_LEN bytes of the record
  int length;         // its cct
};

// The model and the filler stay out of the fuzzer's coverage: it is the
// reader's branches that should steer it.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

struct reading {
  std::vector<line> lines;
  long changed = 0;
};

NO_COVERAGE reading model(const std::string& file, bool plain) {
  reading got;
  std::vector<line>& lines = got.lines;
  const std::size_t cut = file.find('\x1a');
  const std::string text = file.substr(0, cut);
  if (cut != std::string::npos && cut + 1 < file.size()) ++got.changed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || (i > 0 && text[i - 1] == '\r')) continue;
    std::size_t j = i;
    while (j < text.size() && text[j] == '\r') ++j;
    if (j < text.size() && text[j] != '\n') ++got.changed;
  }
  // A plain file's carriage returns end lines: each is a line feed then,
  // but for one right before a line feed.
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r') s += text[i];
    else if (plain && (i + 1 == text.size() || text[i + 1] != '\n')) s += '\n';
  std::size_t pos = 0;
  for (;;) {
    if (!lines.empty() && pos >= s.size()) break;
    std::string rec(LINE_LEN, '\0');
    int filled = 0;
    bool stop = false;
    bool altered = false;
    for (;;) {
      if (pos >= s.size()) {
        stop = true;
        break;
      }
      if (filled == LINE_LEN) {
        if (s[pos] == '\n') ++pos;
        else altered = true;
        break;
      }
      const char c = s[pos++];
      if (c == '\n') break;
      if (c == '\t') {
        altered = true;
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
    int length = static_cast<int>(zero < static_cast<std::size_t>(c) ? zero : c);
    // The line format's rules leave out text after the first zero byte;
    // the plain rules keep it, the line running to its last byte that is
    // not zero.
    for (int k = length; k < c; ++k) altered |= rec[static_cast<std::size_t>(k)] != '\0';
    if (plain)
      for (length = c; length > 0 && rec[static_cast<std::size_t>(length - 1)] == '\0';) --length;
    got.changed += altered;
    lines.push_back({rec, length});
    if (stop) break;
  }
  return got;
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

namespace {

// Read the file by the line format's rules or as the form found in it, and
// check the lines against the model.
void check(const std::string& path, const std::string& bytes, bool line_format, const std::uint8_t* data,
           std::size_t size) {
  if (!con::text_open(reader, path.c_str())) fuzz::fail("the file did not open", data, size);
  linefile::lines_read got = linefile::read(reader, con::READ_LIMIT, line_format);
  con::text_close(reader);
  if (got.result != linefile::load::done) fuzz::fail("the read did not read the whole file", data, size);
  const bool plain = got.text.rules == linefile::form::plain;
  if (plain == (line_format || linefile::in_line_format(bytes.data(), bytes.size())))
    fuzz::fail("the form found is wrong", data, size);

  const reading want = model(bytes, plain);
  std::size_t i = 0;
  std::size_t next_at = 0;  // where the next plain line's origin should begin
  for (; static_cast<long>(i) < got.lines.count; ++i) {
    auto at = [&](const std::string& what) { return "line " + std::to_string(i + 1) + ": " + what; };
    const origin from = origin::of_bits(got.lines.line[i]);
    if (!from.known()) fuzz::fail(at("no origin"), data, size);
    if (plain && (from.at() != next_at || from.end() > got.text.text_end))
      fuzz::fail(at("its origin does not follow the line before"), data, size);
    next_at = from.end();
    line_copy r;
    linefile::decode(got.text, from, &r.line);
    const row* p = &r.line;
    if (i >= want.lines.size()) fuzz::fail("more lines than the file has", data, size);
    if (p->cct != want.lines[i].length)
      fuzz::fail(at("length " + std::to_string(p->cct) + ", want " + std::to_string(want.lines[i].length)), data, size);
    if (std::memcmp(p->a, want.lines[i].bytes.data(), LINE_LEN) != 0) fuzz::fail(at("its bytes differ"), data, size);
    if (p->a[LINE_LEN] != LINE_END) fuzz::fail(at("no line-end byte"), data, size);
  }
  if (i != want.lines.size()) fuzz::fail("fewer lines than the file has", data, size);
  if (plain && next_at != got.text.text_end) fuzz::fail("the origins do not cover the text", data, size);
  if (!plain && got.changed != want.changed)
    fuzz::fail("changed " + std::to_string(got.changed) + " lines, want " + std::to_string(want.changed), data, size);
  linefile::free_table(got.lines);
  linefile::release(got.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 1 && data[0] % 8 == 1) bytes = filler(con::READ_PIECE - data[1] % 130) + bytes.substr(2);
  const std::string path = fuzz::scratch("read.txt");
  fuzz::write_file(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  check(path, bytes, true, data, size);
  check(path, bytes, false, data, size);
  return 0;
}
