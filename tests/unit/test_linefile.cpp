// The line file codec on its own: the reading rules and what a save of the
// text read would change, the limits of a read, the records written and what
// reading them back gives, new files that take no existing name, and the
// eight-byte scans under both.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "editing.h"
#include "linefile.h"
#include "state.h"
#include "test_file_fixture.h"
#include "test_linefile_fixture.h"
#include "textfile.h"

using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using namespace std::string_literals;

namespace {

using lines_t = std::vector<std::string>;

con::TextOut writer;  // the file being written

const linefile::source new_text;  // the source of a text read from no file

// A text in the line format, of these lines.
linefile::text_to_write line_format(const linefile::text_lines& lines) {
  return {&lines, &new_text, linefile::form::line};
}

// A file read by the codec, by the line format's rules unless `line_format` is false.
struct Read : linefile_test::Read {
  using linefile_test::Read::Read;
  // What is wrong with the lines: their count, and each record's zero bytes
  // after its text and its line-end byte.
  std::string fault(bool zero_bytes_read) const {
    long n = 0;
    for (const row* p : rows) {
      ++n;
      if (p->a[LINE_LEN] != LINE_END) return "line " + std::to_string(n) + " lost its line-end byte";
      if (zero_bytes_read) continue;  // bytes after a zero byte stay in the record
      for (int i = p->cct; i < LINE_LEN; ++i)
        if (p->a[i] != 0) return "line " + std::to_string(n) + " holds bytes after its text";
    }
    if (n != got.lines.count) return "counted " + std::to_string(got.lines.count) + " lines of " + std::to_string(n);
    return "";
  }
};

TEST(LineFile, ReadingRules) {
  const std::string x124(124, 'x'), y6(6, 'y');
  // Lines that run across the reader's pieces of the file, some beginning with
  // a Tab, some longer than a line holds.
  std::string many_bytes;
  lines_t many;
  long many_changed = 0;
  for (int i = 0; many_bytes.size() < 3 * con::TEXT_CHUNK; ++i) {
    std::string l = (i % 97 == 0 ? "\t" : "") + std::to_string(i) +
                    std::string(static_cast<std::size_t>(i % 130), '.');
    many_bytes += l + (i % 2 ? "\r\n" : "\n");
    if (i % 97 == 0) l.replace(0, 1, std::string(8, ' '));
    many_changed += i % 97 == 0 || l.size() > 124;
    for (; l.size() > 124; l.erase(0, 124)) many.push_back(l.substr(0, 124));
    many.push_back(l);
  }
  struct {
    const char* rule;
    std::string bytes;
    lines_t lines;
    long changed;  // lines a save of the text read writes otherwise
  } cases[] = {
      {"an empty file gives one empty line", "", {""}, 0},
      {"a last line without a line feed", "abc", {"abc"}, 0},
      {"a final line feed adds no line", "abc\n", {"abc"}, 0},
      {"an empty line before the end", "abc\n\n", {"abc", ""}, 0},
      {"a lone line feed", "\n", {""}, 0},
      {"CR LF line ends", "one\r\ntwo\r\n", {"one", "two"}, 0},
      {"the editor's own format", file_test::image({"one", "", x124}), {"one", "", x124}, 0},
      {"a carriage return alone in mid-line vanishes", "a\rb\r\n", {"ab"}, 1},
      {"runs of bare carriage returns count once each", "a\rb\rc\r\nd\r\r\ne\r", {"abc", "d", "e"}, 2},
      {"0x1A ends the file", "ab\x1a" "cd\nef\n", {"ab"}, 1},
      {"0x1A right after a line feed", "ab\n\x1a" "cd", {"ab"}, 1},
      {"a 0x1A with nothing after it", "one\n\x1a", {"one"}, 0},
      {"a Tab is 8 blanks from where it stands", "\tx\nab\tc", {"        x", "ab        c"}, 2},
      {"a Tab is cut at the end of the line",
       std::string(120, 'a') + "\tz\n",
       {std::string(120, 'a'), "z"},
       1},
      {"a line of 130 characters is split", x124 + y6 + "\n", {x124, y6}, 1},
      {"lines over 124 characters", x124 + "yy\n" + x124 + "\n" + x124 + "z", {x124, "yy", x124, x124, "z"}, 2},
      {"a line feed right after 124 characters is consumed", x124 + "\nb", {x124, "b"}, 0},
      {"... after a carriage return too", x124 + "\r\nb\r\n", {x124, "b"}, 0},
      {"124 characters at the end of the file", x124, {x124}, 0},
      {"0x1A after 124 characters", x124 + "\x1a" "b", {x124}, 1},
      {"two full lines", x124 + x124 + "\n", {x124, x124}, 1},
      {"every other byte is a character", "\xff\x80\x01\x7f\n", {"\xff\x80\x01\x7f"}, 0},
      {"a short line keeps its trailing blanks", "ab  \n", {"ab  "}, 0},
      {"a full line loses them", "ab" + std::string(122, ' ') + "\r\nc", {"ab", "c"}, 0},
      {"the length runs to the first zero byte", "a\0b\n"s, {"a"}, 1},
      {"a zero byte at the end of a line", "ab\0\n"s, {"ab"}, 0},
      {"text after a zero byte, then a plain line", "a\0b\nc\n"s, {"a", "c"}, 1},
      {"control bytes on eight-byte edges", "1234567\x01" "89abcdef\x02x\n12345678\ty",
       {"1234567\x01" "89abcdef\x02x", "12345678        y"}, 1},
      {"a big file", many_bytes, many, many_changed},
  };
  TempDir d;
  for (const auto& c : cases) {
    write_bytes(d.at("in"), c.bytes);
    Read r(d.at("in"));
    EXPECT_EQ(r.got.result, linefile::load::done) << c.rule;
    EXPECT_EQ(r.lines(), c.lines) << c.rule;
    EXPECT_EQ(r.got.changed, c.changed) << c.rule;
    EXPECT_EQ(r.fault(c.bytes.find('\0') != std::string::npos), "") << c.rule;
  }
}

// A read stops at its limit, of the file's bytes or of the lines' memory,
// and says the list holds the file's beginning; a file that ends right at the
// limit is read whole. A file that cannot be read gives no list.
TEST(LineFile, ReadLimits) {
  const long long rec = static_cast<long long>(linefile::LINE_BYTES);
  std::string lines_of_x;  // 500 lines of "x": 2 bytes of the file, one line each
  for (int i = 0; i < 500; ++i) lines_of_x += "x\n";
  std::string returns;  // lines of "r": 201 bytes of the file each, more than a line takes
  for (int i = 0; i < 10; ++i) returns += "r" + std::string(199, '\r') + "\n";
  const std::string two_returns = returns.substr(0, 2 * 201);
  struct {
    const char* what;
    std::string bytes;
    long long limit;
    linefile::load result;
    long lines;
  } cases[] = {
      {"the lines' memory", lines_of_x, 4 * rec, linefile::load::capped, 4},
      {"room for one line at least", lines_of_x, 1, linefile::load::capped, 1},
      {"the file's bytes", returns, 3 * 201 + 50, linefile::load::capped, 4},
      {"a file that ends at the limit", two_returns, 2 * 201, linefile::load::done, 2},
      {"a file one byte past it", two_returns + "s", 2 * 201, linefile::load::capped, 2},
      {"no limit reached", lines_of_x, con::READ_LIMIT, linefile::load::done, 500},
  };
  TempDir d;
  for (const auto& c : cases) {
    write_bytes(d.at("in"), c.bytes);
    Read r(d.at("in"), c.limit);
    EXPECT_EQ(r.got.result, c.result) << c.what;
    EXPECT_EQ(r.got.lines.count, c.lines) << c.what;
    EXPECT_EQ(r.fault(false), "") << c.what;
  }
  Read failed("/proc/self/mem");  // opens, but reading its first bytes fails
  EXPECT_EQ(failed.got.result, linefile::load::read_error);
  EXPECT_EQ(failed.got.lines.count, 0);
}

// A text of these records: each the record's first bytes (the rest zero)
// and its length.
struct Text : linefile_test::Records {
  struct line {
    std::string bytes;
    int length;
  };
  explicit Text(const std::vector<line>& lines) {
    for (const line& l : lines) {
      row* r = add(rows.size());
      std::memcpy(r->a, l.bytes.data(), l.bytes.size());
      r->cct = static_cast<short>(l.length);
    }
  }
};

// The bytes the line file holds for a record: its bytes up to the last one
// that is not zero, blanks up to 124, CR LF; a line feed among them as CR LF.
std::string record_image(const std::string& bytes) {
  const std::size_t end = bytes.find_last_not_of('\0');
  const std::string text = end == std::string::npos ? "" : bytes.substr(0, end + 1);
  std::string s;
  for (char ch : text) s += ch == '\n' ? "\r\n"s : std::string(1, ch);
  return s + std::string(LINE_LEN - text.size(), ' ') + "\r\n";
}

// Each line is written as its record, and the readback says what reading the
// file gives: exactly, the lines as they are but for those it names, unless a
// line holds a byte the reading rules do not take as a character.
TEST(LineFile, WrittenRecordsAndWhatReadingThemBackGives) {
  const std::string x124(124, 'x');
  std::string edge_zero(121, 'e');  // a zero byte where the record's last two vectors meet
  edge_zero[109] = '\0';
  std::string edge_control(112, 'c');
  edge_control[110] = '\x01';
  struct {
    const char* what;
    std::vector<Text::line> lines;
    bool exact;
  } cases[] = {
      {"plain lines", {{"abc", 3}, {"", 0}, {x124, 124}}, true},
      {"characters of every kind", {{"\xb0\xb1\xdb\xff\x7f", 5}}, true},
      {"trailing blanks are dropped", {{"typed blanks   ", 15}, {"   ", 3}, {std::string(124, ' '), 124}}, true},
      {"a line of 108 and of 112 characters", {{std::string(108, 'p'), 108}, {std::string(112, 'q'), 112}}, true},
      {"a zero byte inside the text", {{"a\0b"s, 1}, {"ab\0\0"s, 2}, {"\0"s, 0}}, true},
      {"zero bytes where vectors meet", {{edge_zero, 109}}, true},
      {"a control byte where vectors meet", {{edge_control, 112}}, true},
      {"other control bytes read back as they are", {{"\x01\x02\x1b\x7f", 4}}, true},
      {"a Tab", {{"tab\there", 8}, {"next", 4}}, false},
      {"a Tab in the record's last bytes", {{std::string(118, 't') + "\tz", 120}}, false},
      {"a line feed", {{"line\nfeed", 9}, {"next", 4}}, false},
      {"a carriage return", {{"carriage\rreturn", 15}}, false},
      {"a 0x1A", {{"end\x1a" "after", 9}}, false},
  };
  TempDir d;
  for (const auto& c : cases) {
    Text text(c.lines);
    linefile::readback back;
    const linefile::record_lines lines = text.lines_to_write();
    ASSERT_TRUE(linefile::write_file(writer, d.at("f").c_str(), line_format(lines), linefile::target::replace, &back))
        << c.what;
    std::string want;
    for (const Text::line& l : c.lines) want += record_image(l.bytes);
    EXPECT_TRUE(read_bytes(d.at("f")) == want) << c.what;
    EXPECT_EQ(back.exact, c.exact) << c.what;
    if (!back.exact) continue;
    linefile::reshape_lines(new_text, back);
    Read again(d.at("f"));
    EXPECT_TRUE(text.records() == again.records()) << c.what << ": the readback is not the file read back";
  }
  // A failed write says so and leaves what was there.
  Text text({{"kept", 4}});
  const linefile::record_lines kept = text.lines_to_write();
  EXPECT_FALSE(
      linefile::write_file(writer, d.at("no/dir/f").c_str(), line_format(kept), linefile::target::replace, nullptr));
  EXPECT_EQ(d.entries(), lines_t{"f"});
}

// A new file takes a name nothing has, with mode 0600, and never one that is
// taken, a symbolic link included.
TEST(LineFile, NewFilesTakeNoExistingName) {
  TempDir d;
  Text text({{"rescued", 7}, {"", 0}});
  const linefile::record_lines lines = text.lines_to_write();
  ASSERT_TRUE(linefile::write_new_file(d.at("new").c_str(), line_format(lines)));
  EXPECT_EQ(read_bytes(d.at("new")), file_test::image(lines_t{"rescued", ""}));
  struct stat st;
  ASSERT_EQ(stat(d.at("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  write_bytes(d.at("taken"), "someone's");
  ASSERT_EQ(symlink(d.at("elsewhere").c_str(), d.at("link").c_str()), 0);
  for (const char* name : {"new", "taken", "link"}) {
    errno = 0;
    EXPECT_FALSE(linefile::write_new_file(d.at(name).c_str(), line_format(lines))) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_EQ(read_bytes(d.at("taken")), "someone's");
  EXPECT_EQ(d.entries(), (lines_t{"link", "new", "taken"})) << "the link's target was made";
}

// The scans give what a byte at a time gives: each byte value at each place
// of every length up to 40, among characters, blanks or high bytes.
TEST(LineFile, ScansAgreeWithAByteAtATime) {
  for (char around : {'a', ' ', '\xff', '\0'}) {
    for (int n = 0; n <= 40; ++n) {
      for (int at = 0; at < n; ++at) {
        for (int v = 0; v < 256; ++v) {
          std::string s(static_cast<std::size_t>(n), around);
          s[static_cast<std::size_t>(at)] = static_cast<char>(v);
          std::size_t control = 0;
          while (control < s.size() && static_cast<unsigned char>(s[control]) >= 32) ++control;
          ASSERT_EQ(linefile::first_control(s.data(), s.size()), control) << n << " " << at << " " << v;
          for (char fill : {' ', '\0'}) {
            int trimmed = n;
            while (trimmed > 0 && s[static_cast<std::size_t>(trimmed) - 1] == fill) --trimmed;
            ASSERT_EQ(linefile::trimmed_length(s.data(), n, fill), trimmed) << n << " " << at << " " << v;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Everything a reading gives, as text, to compare two readings.
std::string reading_of(const std::string& path, bool line_format, bool utf8_locale) {
  con::TextIn in;
  if (!con::text_open(in, path.c_str())) return "cannot open";
  linefile::lines_read got = linefile::read(in, con::READ_LIMIT, line_format, utf8_locale);
  con::text_close(in);
  const linefile::source& s = got.text;
  std::string out = "result " + std::to_string(static_cast<int>(got.result)) + " changed " +
                    std::to_string(got.changed) + " hidden " + std::to_string(got.hidden) + " end " +
                    std::to_string(s.text_end) + " rules " + std::to_string(static_cast<int>(s.rules)) + " saves " +
                    std::to_string(static_cast<int>(s.saves)) + " usual " + std::to_string(static_cast<int>(s.usual)) +
                    " final " + std::to_string(s.final_end) + " returns " + std::to_string(s.returns_inside) +
                    " utf8 " + std::to_string(s.utf8) + "\n";
  for (long i = 0; i < got.lines.count; ++i) {
    const origin o = origin::of_bits(got.lines.line[i]);
    out += std::to_string(o.at()) + "+" + std::to_string(o.length()) + "\n";
  }
  linefile::free_table(got.lines);
  linefile::release(got.text);
  return out;
}

// A big file's lines read by threads, part by part as the bytes come, are
// the lines read one after the other: whatever the parts are cut across
// (long lines, CR LF, lone carriage returns, Tabs, zero bytes, 0x1A, UTF-8
// and bytes that are not), whatever the locale and the rules.
TEST(LineFile, LinesReadInPartsAreTheLinesReadInOrder) {
  const std::string e130 = [] {
    std::string s;
    for (int i = 0; i < 130; ++i) s += "\xc3\xa9";
    return s;
  }();
  const std::string w300(300, 'w');
  const std::string record = std::string(124, 'r') + "\r\n";
  struct text_case {
    const char* what;
    std::string bytes;
  };
  const text_case cases[] = {
      {"an empty file", ""},
      {"one line feed", "\n"},
      {"plain lines, the last without a line end", "one\ntwo\n\nthree"},
      {"long lines cut at 124", "a\n" + w300 + "\n" + w300 + "\n" + std::string(124, 'x') + "\nb\n"},
      {"CR LF, lone CR and Tabs", "a\r\nb\rc\r\n\td\te\r\r\n\r\n" + std::string(200, 'x') + "\r\n"},
      {"zero bytes", std::string("a\0b\nc\0\0\nd\n", 11)},
      {"0x1A ends the text", "one\ntwo\n\x1athree\nfour\n"},
      {"UTF-8 lines cut in characters", "x\n" + e130 + "\n\t" + e130 + "\n" + e130},
      {"bytes that are not UTF-8", "caf\xe9\n\xe2\x82\n\xff\n"},
      {"a file in the line format", record + record + record},
  };
  const std::size_t from = linefile::parallel_from, part = linefile::parallel_part;
  TempDir d;
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Repeated, so that parts of every size fall across every kind of line.
    std::string bytes;
    for (int i = 0; i < 7; ++i) bytes += c.bytes;
    write_bytes(d.at("f"), bytes);
    for (bool line_format : {false, true}) {
      for (bool utf8_locale : {false, true}) {
        linefile::parallel_from = SIZE_MAX;
        const std::string in_order = reading_of(d.at("f"), line_format, utf8_locale);
        linefile::parallel_from = 1;
        for (std::size_t size : {1, 2, 3, 5, 8, 13, 64, 200}) {
          linefile::parallel_part = size;
          EXPECT_EQ(reading_of(d.at("f"), line_format, utf8_locale), in_order)
              << "parts of " << size << " bytes, line format " << line_format << ", UTF-8 locale " << utf8_locale;
        }
        linefile::parallel_from = from;
        linefile::parallel_part = part;
      }
    }
  }
  // A file big enough to be read in parts as the program reads it.
  std::string big;
  while (big.size() < (std::size_t{20} << 20))
    for (const text_case& c : cases)
      if (c.bytes.find('\x1a') == std::string::npos) big += c.bytes + "\n";
  write_bytes(d.at("f"), big);
  linefile::parallel_from = SIZE_MAX;
  const std::string in_order = reading_of(d.at("f"), false, true);
  linefile::parallel_from = from;
  EXPECT_EQ(reading_of(d.at("f"), false, true), in_order) << "a big file";
}

}  // namespace
