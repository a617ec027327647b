// Fuzz the line file codec's writers with reading back. Any bytes are a file.
//  - Read as the form found in them and written untouched, a plain file is
//    the same bytes, and the readback changes no line; a file in the line
//    format is the same bytes when it holds no Tab and no zero byte.
//  - After one change to one line (a byte typed into it, or one taken out,
//    as the input's last bytes choose), the plain file written is the input
//    but for that line's bytes: what comes before it and after it is the
//    same.
//  - Both hold read in a UTF-8 locale too, where a plain file of UTF-8 is
//    characters (and the character typed may be one code page 437 lacks).
//  - Read by the line format's rules (--line-format), any file is written in
//    the line format: each line as 124 bytes, its record's bytes up to the
//    last nonzero one padded with blanks, then CR LF; and the readback the
//    writer gives, applied to the lines, is the list that reading the file
//    gives, record for record, whenever it says it is exact.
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

con::TextIn reader;   // the file read
con::TextOut writer;  // the file written

struct line {
  std::string bytes;    // all LINE_LEN bytes of the record
  int length;           // its cct
  std::u32string wide;  // its table's LINE_LEN entries, empty for none in use
  bool operator==(const line&) const = default;
};

struct loaded {
  linefile::lines_read got;
  std::vector<row*> rows;  // each line decoded from its origin
  loaded(const std::string& path, bool line_format, const std::uint8_t* data, std::size_t size, bool utf8 = false) {
    if (!con::text_open(reader, path.c_str())) fuzz::fail("the file did not open", data, size);
    got = linefile::read(reader, con::READ_LIMIT, line_format, utf8);
    con::text_close(reader);
    if (got.result != linefile::load::done) fuzz::fail("the file did not read", data, size);
    for (long i = 0; i < got.lines.count; ++i) {
      row* r = new_record();
      if (!r) fuzz::fail("no memory for a line", data, size);
      linefile::decode(got.text, origin::of_bits(got.lines.line[i]), r);
      rows.push_back(r);
    }
  }
  ~loaded() {
    for (row* r : rows) free_record(r);
    linefile::free_table(got.lines);
    linefile::release(got.text);
  }
  loaded(const loaded&) = delete;
  loaded& operator=(const loaded&) = delete;
  std::vector<line> lines() const {
    std::vector<line> v;
    for (const row* p : rows)
      v.push_back({std::string(p->a, LINE_LEN), p->cct, has_wide(p) ? std::u32string(p->wide, LINE_LEN) : U""});
    return v;
  }
  // Write the text as a save does; the readback applied when it is exact.
  // With `as_read`, each line but `record` stands as its origin, as the
  // editor's list holds a line nothing asked for; otherwise every line is a
  // record.
  bool save(const std::string& path, bool as_read, const row* record, const std::uint8_t* data, std::size_t size) {
    linefile::readback back;
    const linefile::record_lines records(rows);
    const mixed_lines mixed(rows, record);
    const linefile::text_lines& lines = as_read ? static_cast<const linefile::text_lines&>(mixed) : records;
    if (!linefile::write_file(writer, path.c_str(), {&lines, &got.text, got.text.saves}, linefile::target::replace,
                              &back))
      fuzz::fail("the write failed", data, size);
    if (back.exact) linefile::reshape_lines(got.text, back);
    return back.exact;
  }

 private:
  // Lines that stand as their origins, but for one record.
  struct mixed_lines final : linefile::text_lines {
    mixed_lines(const std::vector<row*>& r, const row* k) : rows(r), kept(k) {}
    long count() const override { return static_cast<long>(rows.size()); }
    row* record(long i, origin* from) const override {
      row* r = rows[static_cast<std::size_t>(i)];
      if (r == kept) return r;
      *from = r->from;
      return nullptr;
    }
    const std::vector<row*>& rows;
    const row* kept;
  };
};

// The file the line format makes of these lines.
std::string line_format_file(const std::vector<line>& lines) {
  std::string f;
  for (const line& l : lines) {
    std::size_t n = l.bytes.find_last_not_of('\0');
    n = n == std::string::npos ? 0 : n + 1;
    for (char c : l.bytes.substr(0, n)) f += c == '\n' ? std::string("\r\n") : std::string(1, c);
    f += std::string(LINE_LEN - n, ' ') + "\r\n";
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string in_path = fuzz::scratch("in.txt"), out_path = fuzz::scratch("out.txt");
  fuzz::write_file(in_path, data, size);

  // Untouched.
  for (bool utf8 : {false, true}) {
    loaded l(in_path, false, data, size, utf8);
    const bool plain = l.got.text.saves == linefile::form::plain;
    const std::vector<line> before = l.lines();
    if (plain && (l.save(out_path, true, nullptr, data, size), fuzz::read_file(out_path) != input))
      fuzz::fail("a plain file written untouched, its lines as read, is not the same bytes", data, size);
    const bool exact = l.save(out_path, false, nullptr, data, size);
    const std::string written = fuzz::read_file(out_path);
    if (plain && written != input) fuzz::fail("a plain file written untouched is not the same bytes", data, size);
    if (!plain && written != input && input.find_first_of(std::string("\t\0", 2)) == std::string::npos)
      fuzz::fail("a file in the line format written untouched is not the same bytes", data, size);
    if (plain && (!exact || l.lines() != before))
      fuzz::fail("the readback of an untouched plain file changes it", data, size);
  }

  // One change to one line.
  if (size >= 3) {
    loaded l(in_path, false, data, size, (data[size - 3] & 8) != 0);
    if (l.got.text.saves == linefile::form::plain) {
      const long n = data[size - 1] % l.got.lines.count;
      row* r = l.rows[static_cast<std::size_t>(n)];
      const int at = data[size - 2] % LINE_LEN;
      const origin from = r->from;
      if (data[size - 3] % 2 == 0 && r->cct < LINE_LEN - 1 && at <= r->cct) {
        const bool apart = l.got.text.utf8 && (data[size - 3] & 16);
        move_places(r, at + 1, at, r->cct - at);
        if (!put_place(r, at,
                       apart ? place{STAND_IN, U'\u20AC'} : place{static_cast<char>('A' + data[size - 3] % 26), 0}))
          fuzz::fail("no memory for a table", data, size);
        ++r->cct;
      } else if (at < r->cct) {
        move_places(r, at, at + 1, r->cct - at - 1);
        fill_places(r, --r->cct, 1, 0);
      }
      l.save(out_path, data[size - 3] % 4 < 2, r, data, size);
      const std::string written = fuzz::read_file(out_path);
      const std::string before = input.substr(0, from.at()), after = input.substr(from.end());
      if (written.size() < before.size() + after.size() || written.compare(0, before.size(), before) != 0 ||
          written.compare(written.size() - after.size(), after.size(), after) != 0)
        fuzz::fail("a change to line " + std::to_string(n + 1) + " changed the file outside it", data, size);
    }
  }

  // Under --line-format.
  {
    loaded l(in_path, true, data, size);
    const std::vector<line> before = l.lines();
    const bool exact = l.save(out_path, size % 2 == 0, nullptr, data, size);
    if (fuzz::read_file(out_path) != line_format_file(before))
      fuzz::fail("the file is not the text in the line format", data, size);
    if (exact) {
      loaded again(out_path, true, data, size);
      if (l.lines() != again.lines()) fuzz::fail("the readback differs from the file read back", data, size);
    }
  }
  return 0;
}
