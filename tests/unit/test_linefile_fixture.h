// Shared set-up for the codec's tests: a file read by the codec with each of
// its lines decoded into a record of its own, and a text of records built
// from bytes, each a list the codec's writer takes.
#pragma once

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "editing.h"
#include "linefile.h"
#include "state.h"
#include "textfile.h"

namespace linefile_test {

inline con::TextIn& reader() {
  static con::TextIn in;  // the file being read
  return in;
}

// A text of records, each given back with it.
struct Records {
  std::vector<row*> rows;
  Records() = default;
  ~Records() {
    for (row* r : rows) free_record(r);
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  row* add(std::size_t at) {
    row* r = new_record();
    if (!r) throw std::bad_alloc();
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), r);
    return r;
  }
  void remove(std::size_t at) {
    free_record(rows.at(at));
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
  }
  linefile::record_lines lines_to_write() const { return linefile::record_lines(rows); }
  // Each line's text (its cct bytes).
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    for (const row* p : rows) v.emplace_back(p->a, p->cct);
    return v;
  }
  // Every line's 125 bytes and its length.
  std::vector<std::string> records() const {
    std::vector<std::string> v;
    for (const row* p : rows) v.push_back(std::string(p->a, LINE_LEN + 1) + "/" + std::to_string(p->cct));
    return v;
  }
};

// A file read by the codec, by the line format's rules or as the form found
// in it; each line decoded from its origin into a record.
struct Read : Records {
  linefile::lines_read got;
  explicit Read(const std::string& path, long long limit = con::READ_LIMIT, bool line_format = true) {
    if (!con::text_open(reader(), path.c_str())) throw std::runtime_error("cannot open " + path);
    got = linefile::read(reader(), limit, line_format);
    con::text_close(reader());
    for (long i = 0; i < got.lines.count; ++i)
      linefile::decode(got.text, origin::of_bits(got.lines.line[i]), add(rows.size()));
  }
  ~Read() {
    linefile::free_table(got.lines);
    linefile::release(got.text);
  }
};

}  // namespace linefile_test
