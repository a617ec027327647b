// The two forms a text is written in, on the codec: which files are in the
// line format, how a plain file reads (its line ends, its last line, the
// bytes it does not show), that a plain text written untouched is the same
// bytes, and what each kind of change to a line writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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
using linefile::ending;
using linefile::form;

namespace {

using lines_t = std::vector<std::string>;

con::TextOut writer;

// A file's text as the codec reads it (as the form found in it, or by the
// line format's rules), given back when the test is done.
struct Loaded : linefile_test::Read {
  explicit Loaded(const std::string& path, bool line_format = false)
      : linefile_test::Read(path, con::READ_LIMIT, line_format) {
    if (got.result != linefile::load::done) throw std::runtime_error("cannot read " + path);
  }
  row* line(int n) const { return rows.at(static_cast<std::size_t>(n - 1)); }
  // Write the text as a save does, to `path`; the readback applied.
  void save(const std::string& path, bool new_name_line_format = false, form* wrote = nullptr) {
    linefile::readback back;
    const linefile::record_lines lines = lines_to_write();
    const linefile::text_to_write text{&lines, &got.text, got.text.saves, new_name_line_format, wrote};
    if (!linefile::write_file(writer, path.c_str(), text, linefile::target::replace, &back))
      throw std::runtime_error("cannot write " + path);
    if (back.exact) linefile::reshape_lines(got.text, back);
    exact = back.exact;
  }
  bool exact = true;  // the last save's readback was exact
};

// Give a line these bytes as its text (as an edit leaves it: zero after it).
void set_text(row* r, const std::string& text) {
  std::memset(r->a, 0, LINE_LEN);
  std::memcpy(r->a, text.data(), text.size());
  r->cct = static_cast<short>(text.size());
}

// Add a new line of this text after line n, as the editor adds one.
void add_after(Loaded& l, int n, const std::string& text) { set_text(l.add(static_cast<std::size_t>(n)), text); }

// Take line n out.
void remove_line(Loaded& l, int n) { l.remove(static_cast<std::size_t>(n - 1)); }

TEST(LineFileForms, WhichFilesAreInTheLineFormat) {
  const std::string rec = std::string(124, 'r') + "\r\n";
  struct {
    const char* what;
    std::string bytes;
    bool line_format;
  } cases[] = {
      {"the editor's own lines", rec + rec, true},
      {"blanks, zero bytes, Tabs and high bytes among the characters",
       std::string(60, ' ') + "\0\t\xff"s + std::string(61, 'x') + "\r\n", true},
      {"an empty file", "", false},
      {"a short line", "abc\r\n", false},
      {"a line feed alone", std::string(124, 'r') + "\n" + std::string(124, 'r') + "\n", false},
      {"one byte more", rec + "x", false},
      {"one line too long", rec.substr(0, 124) + "x\r\n" + rec.substr(1), false},
      {"a carriage return among the characters", "\r" + rec.substr(1), false},
      {"a line feed among the characters", "\n" + rec.substr(1) + rec, false},
      {"a 0x1A among the characters", "\x1a" + rec.substr(1), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linefile::in_line_format(c.bytes.data(), c.bytes.size()), c.line_format) << c.what;
}

// A plain file: a line ends at a line feed, CR LF or a carriage return
// alone, each line keeping which; a Tab is 8 blanks; a line over 124
// characters is split; a zero byte is a character; a 0x1A ends the text,
// the bytes after it kept.
TEST(LineFileForms, HowAPlainFileReads) {
  const std::string x124(124, 'x');
  // Lines of every kind across the pieces the file is read in.
  std::string many_bytes;
  lines_t many;
  for (int i = 0; many_bytes.size() < 3 * con::READ_PIECE; ++i) {
    std::string l = (i % 97 == 0 ? "\t" : "") + std::to_string(i) + std::string(static_cast<std::size_t>(i % 130), '.');
    many_bytes += l + (i % 5 == 0 ? "\r" : i % 3 == 0 ? "\n" : "\r\n");
    if (i % 97 == 0) l.replace(0, 1, std::string(8, ' '));
    for (; l.size() > 124; l.erase(0, 124)) many.push_back(l.substr(0, 124));
    many.push_back(l);
  }
  struct {
    const char* what;
    std::string bytes;
    lines_t lines;
    ending usual;
    bool final_end;
    bool hidden;
  } cases[] = {
      {"line feeds", "one\ntwo\n", {"one", "two"}, ending::lf, true, false},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}, ending::crlf, true, false},
      {"carriage returns alone end lines", "one\rtwo\r", {"one", "two"}, ending::cr, true, false},
      {"mixed: the most common is usual", "a\r\nb\r\nc\nd\r", {"a", "b", "c", "d"}, ending::crlf, true, false},
      {"a run of carriage returns", "a\r\r\nb", {"a", "", "b"}, ending::crlf, false, false},
      {"no line end at the end", "one\ntwo", {"one", "two"}, ending::lf, false, false},
      {"an empty file", "", {""}, ending::lf, false, false},
      {"one line end", "\n", {""}, ending::lf, true, false},
      {"a Tab", "a\tb\n", {"a        b"}, ending::lf, true, false},
      {"a long line", x124 + "yy\r\n", {x124, "yy"}, ending::crlf, true, false},
      {"CR LF right after 124 characters", x124 + "\r\nb", {x124, "b"}, ending::crlf, false, false},
      {"a 0x1A ends the text",
       "ab\n\x1a"
       "cd\n",
       {"ab"},
       ending::lf,
       true,
       true},
      {"a 0x1A and nothing after", "ab\n\x1a", {"ab"}, ending::lf, true, false},
      {"a zero byte is a character: the text after it is the line's", "a\0b\n"s, {"a\0b"s}, ending::lf, true, false},
      {"... but at a line's end, after its text", "ab\0\n"s, {"ab"}, ending::lf, true, false},
      {"... and in a line split at 124 characters",
       std::string(122, 'x') + "\0y\0z\n"s,
       {std::string(122, 'x') + "\0y"s, "\0z"s},
       ending::lf,
       true,
       false},
      {"a big file", many_bytes, many, ending::crlf, true, false},
  };
  TempDir d;
  for (const auto& c : cases) {
    write_bytes(d.at("f"), c.bytes);
    Loaded l(d.at("f"));
    EXPECT_EQ(l.got.text.rules, form::plain) << c.what;
    EXPECT_EQ(l.got.text.saves, form::plain) << c.what;
    EXPECT_EQ(l.lines(), c.lines) << c.what;
    EXPECT_EQ(l.got.text.usual, c.usual) << c.what;
    EXPECT_EQ(l.got.text.final_end, c.final_end) << c.what;
    EXPECT_EQ(l.got.hidden, c.hidden) << c.what;
  }
}

// Files of every kind, written untouched, are the same bytes; a file in
// the line format is written by its records, which are its bytes too.
TEST(LineFileForms, AnUntouchedFileIsWrittenAsItWasRead) {
  const std::string x124(124, 'x');
  std::string big;
  for (int i = 0; big.size() < 3 * con::READ_PIECE; ++i)
    big += (i % 7 == 0 ? "\t" : "") + std::to_string(i) + std::string(static_cast<std::size_t>(i % 200), '.') +
           (i % 5 == 0 ? "  " : "") +
           (i % 3 == 0    ? "\r\n"
            : i % 11 == 0 ? "\r"
                          : "\n");
  const std::string cases[] = {
      "one\ntwo\n",
      "one\r\ntwo\r\n",
      "mac\rlines\r",
      "mixed\r\nends\nhere\rand none",
      "no final line end",
      "",
      "\n",
      "\n\n\n",
      "\r\r\n\r\n",
      "#!/bin/sh\necho \"hi\"\t# a Tab\n\ttabbed\t\tline\t\n",
      "trailing blanks   \n \t \nend\n",
      x124 + "yy\n" + x124 + "\n" + x124 + "z" + std::string(300, 'w') + "\r\n",
      x124 + "\r\n" + x124,
      std::string(120, 'a') + "\tz\n",
      "dos text\r\n\x1a",
      "text\x1a after the end\n\x1a\x1a",
      "zero\0bytes\0\n\0\n"s,
      "caf\xc3\xa9 \xe2\x82\xac \xff\xfe invalid \x80\n",
      "controls \x01\x02\x1b[0m\x7f\n",
      big,
      file_test::image(lines_t{"the", "editor's", "own", x124}),
  };
  TempDir d;
  for (const std::string& bytes : cases) {
    write_bytes(d.at("in"), bytes);
    Loaded l(d.at("in"));
    const auto before = l.records();
    l.save(d.at("out"));
    EXPECT_TRUE(read_bytes(d.at("out")) == bytes) << "[" << bytes.substr(0, 60) << "]";
    EXPECT_TRUE(l.exact);
    EXPECT_TRUE(l.records() == before) << "[" << bytes.substr(0, 60) << "]: the readback changed the text";
  }
}

// What each kind of change writes: the changed lines as their text, the
// rest as they were.
TEST(LineFileForms, AChangeWritesOnlyWhatChanged) {
  const std::string x124(124, 'x'), y6(6, 'y');
  using edit = std::function<void(Loaded&)>;
  struct {
    const char* what;
    std::string bytes;
    edit change;
    std::string written;
  } cases[] = {
      {"one line of several", "one\ntwo\nthree\n", [](Loaded& l) { set_text(l.line(2), "TWO"); }, "one\nTWO\nthree\n"},
      {"a line keeps its CR LF", "a\r\nb\nc\r", [](Loaded& l) { set_text(l.line(1), "A"); }, "A\r\nb\nc\r"},
      {"... and its carriage return", "a\r\nb\nc\r", [](Loaded& l) { set_text(l.line(3), "C"); }, "a\r\nb\nC\r"},
      {"a new line takes the usual line end", "a\r\nb\r\nc\n", [](Loaded& l) { add_after(l, 1, "new"); },
       "a\r\nnew\r\nb\r\nc\n"},
      {"a removed line", "a\nb\nc\n", [](Loaded& l) { remove_line(l, 2); }, "a\nc\n"},
      {"the last line without a line end", "a\nb", [](Loaded& l) { set_text(l.line(2), "B"); }, "a\nB"},
      {"a line after it: the old last line gets one", "a\nb", [](Loaded& l) { add_after(l, 2, "c"); }, "a\nb\nc"},
      {"the last line removed: the new last line loses its line end", "a\nb\nc", [](Loaded& l) { remove_line(l, 3); },
       "a\nb"},
      {"a last line added to a file that ends with a line end", "a\n", [](Loaded& l) { add_after(l, 1, "b"); },
       "a\nb\n"},
      {"a Tab whose blanks are all there stays a Tab", "a\tb\n", [](Loaded& l) { l.line(1)->a[9] = 'c'; }, "a\tc\n"},
      {"a Tab whose blanks moved becomes blanks", "a\tb\n", [](Loaded& l) { set_text(l.line(1), "Xa        b"); },
       "Xa        b\n"},
      {"a Tab with a blank taken out becomes blanks", "\tx\n", [](Loaded& l) { set_text(l.line(1), "       x"); },
       "       x\n"},
      {"a Tab with a character in its blanks becomes blanks", "\tx\n", [](Loaded& l) { l.line(1)->a[3] = 'o'; },
       "   o    x\n"},
      {"Tabs of a changed line, some kept", "\t\tend\n", [](Loaded& l) { l.line(1)->a[2] = '!'; }, "  !     \tend\n"},
      {"a Tab cut at 124 characters ends a changed part, before its line end", std::string(120, 'a') + "\tz\n",
       [](Loaded& l) { l.line(1)->a[0] = 'A'; }, "A" + std::string(119, 'a') + "\t\nz\n"},
      {"blanks that ended a cut part stay when it changes", std::string(118, 'a') + "      zz\n",
       [](Loaded& l) { l.line(1)->a[0] = 'A'; }, "A" + std::string(117, 'a') + "      \nzz\n"},
      {"... and when its text gets shorter", std::string(118, 'a') + "      zz\n",
       [](Loaded& l) { set_text(l.line(1), std::string(117, 'a')); }, std::string(117, 'a') + "      \nzz\n"},
      {"... and when it gets longer, those the places still hold", std::string(118, 'a') + "      zz\n",
       [](Loaded& l) { set_text(l.line(1), std::string(120, 'a')); }, std::string(120, 'a') + "    \nzz\n"},
      {"a Tab of a line the user typed is blanks", "x\n", [](Loaded& l) { add_after(l, 1, "        t"); },
       "x\n        t\n"},
      {"a line split at 124 characters, untouched, is one line", "a\n" + x124 + y6 + "\nb\n",
       [](Loaded& l) { set_text(l.line(1), "A"); }, "A\n" + x124 + y6 + "\nb\n"},
      {"its first part changed: two lines", x124 + y6 + "\n", [](Loaded& l) { set_text(l.line(1), "short"); },
       "short\n" + y6 + "\n"},
      {"its second part changed: two lines", x124 + y6 + "\r\n", [](Loaded& l) { set_text(l.line(2), "zz"); },
       x124 + "\r\nzz\r\n"},
      {"its second part removed", x124 + y6 + "\nend\n", [](Loaded& l) { remove_line(l, 2); }, x124 + "\nend\n"},
      {"the bytes after a 0x1A stay after the last line",
       "ab\ncd\x1a"
       "hidden\n",
       [](Loaded& l) { set_text(l.line(2), "CD"); },
       "ab\nCD\x1a"
       "hidden\n"},
      {"... when a line is added at the end",
       "ab\n\x1a"
       "hidden",
       [](Loaded& l) { add_after(l, 1, "new"); },
       "ab\nnew\n\x1a"
       "hidden"},
      {"a line with text after a zero byte, untouched", "a\0b\nc\n"s, [](Loaded& l) { set_text(l.line(2), "C"); },
       "a\0b\nC\n"s},
      {"trailing blanks of an unchanged line, even once taken off", "foo  \nbar\n",
       [](Loaded& l) { set_text(l.line(1), "foo"), set_text(l.line(2), "baz"); }, "foo  \nbaz\n"},
      {"blanks padded after an unchanged line", "foo\n", [](Loaded& l) { set_text(l.line(1), "foo     "); }, "foo\n"},
      {"a changed line is written without trailing blanks", "foo  \n", [](Loaded& l) { set_text(l.line(1), "fox  "); },
       "fox\n"},
      {"typed and taken out again: as it was", "a\tb \r\n\x01\n",
       [](Loaded& l) {
         set_text(l.line(1), "Xa        b ");
         set_text(l.line(1), "a        b ");
       },
       "a\tb \r\n\x01\n"},
      {"a line given the text of another keeps its own bytes", "\tx\n        x\n",
       [](Loaded& l) { set_text(l.line(2), "        y"), set_text(l.line(1), "        y"); }, "\ty\n        y\n"},
      {"every line removed but an empty one", "a\nb\n", [](Loaded& l) { remove_line(l, 2), set_text(l.line(1), ""); },
       "\n"},
  };
  TempDir d;
  for (const auto& c : cases) {
    write_bytes(d.at("in"), c.bytes);
    Loaded l(d.at("in"));
    c.change(l);
    l.save(d.at("out"));
    EXPECT_TRUE(read_bytes(d.at("out")) == c.written)
        << c.what << ": [" << read_bytes(d.at("out")) << "] for [" << c.written << "]";
    // The readback is what reading the file gives.
    if (!l.exact) continue;
    Loaded again(d.at("out"));
    EXPECT_TRUE(l.records() == again.records()) << c.what << ": the readback is not the file read back";
  }
}

// A line of more than 124 places with a Tab among the last ones: the Tab
// ends the first part when its blanks reach the 124th place (cut there), or
// begins the second. A changed part is written as a line of its own; what
// stood between the parts (the Tab, or its blanks) is still written between
// them, and the file reads back as the lines the text shows.
TEST(LineFileForms, AChangedPartOfALongLineKeepsTheTabBetweenTheParts) {
  using edit = std::function<void(Loaded&, int)>;
  const auto a = [](int n) { return std::string(static_cast<std::size_t>(n), 'a'); };
  struct {
    const char* what;
    edit change;
    // What is written for the line a(k) Tab "zz", the Tab at place k; empty
    // for an edit that needs room before the Tab.
    std::function<std::string(int)> written;
  } cases[] = {
      {"part 1: a character replaced before the Tab", [](Loaded& l, int) { l.line(1)->a[0] = 'X'; },
       [&](int k) { return "X" + (k < 124 ? a(k - 1) + "\t\nzz\n" : a(123) + "\n\tzz\n"); }},
      {"part 1: a character taken out before the Tab: the Tab's blanks move left",
       [&](Loaded& l, int) { set_text(l.line(1), a(l.line(1)->cct - 1)); },
       [&](int k) { return k < 124 ? a(k - 1) + "\t\nzz\n" : a(123) + "\n\tzz\n"; }},
      {"part 1: a character put in before the Tab: its blanks move right",
       [&](Loaded& l, int k) { set_text(l.line(1), "X" + a(k)); },
       [&](int k) { return k < 124 ? "X" + a(k) + "\t\nzz\n" : ""; }},
      {"part 1: a character typed into the Tab's places", [&](Loaded& l, int k) { set_text(l.line(1), a(k) + "Q"); },
       [&](int k) { return k < 124 ? a(k) + "Q\t\nzz\n" : ""; }},
      {"part 1 filled to its 124th place: no room is left for the Tab",
       [&](Loaded& l, int k) { set_text(l.line(1), a(k) + std::string(static_cast<std::size_t>(124 - k), 'Q')); },
       [&](int k) { return k < 124 ? a(k) + std::string(static_cast<std::size_t>(124 - k), 'Q') + "\nzz\n" : ""; }},
      {"part 2: a character replaced after the Tab", [](Loaded& l, int) { l.line(2)->a[l.line(2)->cct - 1] = 'Z'; },
       [&](int k) { return a(k) + (k < 124 ? "\t\nzZ\n" : "\n\tzZ\n"); }},
      {"part 2: a character put in at its start, before the Tab's blanks",
       [](Loaded& l, int) {
         const std::string rest(l.line(2)->a, static_cast<std::size_t>(l.line(2)->cct));
         set_text(l.line(2), "X" + rest);
       },
       [&](int k) { return a(k) + (k < 124 ? "\t\nXzz\n" : "\nX        zz\n"); }},
  };
  TempDir d;
  for (int k : {119, 120, 121, 124}) {
    for (const auto& c : cases) {
      const std::string want = c.written(k);
      if (want.empty()) continue;
      SCOPED_TRACE(std::string(c.what) + ", the Tab at place " + std::to_string(k));
      const std::string bytes = a(k) + "\tzz\n";
      write_bytes(d.at("in"), bytes);
      Loaded l(d.at("in"));
      ASSERT_EQ(l.lines().size(), 2u);
      c.change(l, k);
      const std::vector<std::string> shown = l.lines();
      l.save(d.at("out"));
      EXPECT_TRUE(read_bytes(d.at("out")) == want) << "[" << read_bytes(d.at("out")) << "] for [" << want << "]";
      // Read back, the file shows the lines the text showed (but for
      // blanks after their text); an exact readback is the records.
      Loaded again(d.at("out"));
      std::vector<std::string> back = again.lines();
      for (std::string& line : back) line.erase(line.find_last_not_of(' ') + 1);
      EXPECT_EQ(back, shown);
      if (l.exact) {
        EXPECT_TRUE(l.records() == again.records()) << "the readback is not the file read back";
      }
    }
  }
}

// A record byte that reads back otherwise (a Tab, a carriage return) makes
// the readback inexact: the file is read back instead.
TEST(LineFileForms, BytesThatReadBackOtherwise) {
  TempDir d;
  for (const char* text : {"a\tb", "a\rb"}) {
    write_bytes(d.at("in"), "x\n");
    Loaded l(d.at("in"));
    set_text(l.line(1), text);
    l.save(d.at("out"));
    EXPECT_EQ(read_bytes(d.at("out")), std::string(text) + "\n");
    EXPECT_FALSE(l.exact) << text;
  }
}

// The line format stays the line format; a plain text saved under a new
// name is written in the line format when asked to be, and only then.
TEST(LineFileForms, WhichFormASaveWrites) {
  TempDir d;
  const std::string own = file_test::image(lines_t{"one", "two"});
  write_bytes(d.at("own"), own);
  {
    Loaded l(d.at("own"));
    EXPECT_EQ(l.got.text.saves, form::line);
    set_text(l.line(1), "ONE");
    l.save(d.at("own"));
    EXPECT_EQ(read_bytes(d.at("own")), file_test::image(lines_t{"ONE", "two"}));
  }
  write_bytes(d.at("plain"), "one\n\ttwo\n");
  write_bytes(d.at("taken"), "someone's\n");
  for (auto [to, asked, written] : {std::tuple{"new", true, form::line}, std::tuple{"new2", false, form::plain},
                                    std::tuple{"taken", true, form::plain}}) {
    Loaded l(d.at("plain"));
    form wrote = form::plain;
    l.save(d.at(to), asked, &wrote);
    EXPECT_EQ(wrote, written) << to;
    EXPECT_EQ(read_bytes(d.at(to)),
              written == form::line ? file_test::image(lines_t{"one", "        two"}) : "one\n\ttwo\n")
        << to;
  }
  // Under --line-format every file reads by the line format's rules.
  write_bytes(d.at("mac"), "a\rb\r");
  Loaded l(d.at("mac"), true);
  EXPECT_EQ(l.got.text.saves, form::line);
  EXPECT_EQ(l.lines(), lines_t{"ab"});
}

}  // namespace
