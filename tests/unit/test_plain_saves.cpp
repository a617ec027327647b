// Saves of a plain file through the editor's commands: whatever the commands
// did, undone back to the text as loaded, F2 writes the file byte for byte;
// a line typed into and taken back again is written as it was read; and a
// line the commands changed is written as its text with its own line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_file_fixture.h"

using file_test::keys;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using harness::typed;
namespace K = con::key;

namespace {

using keys_t = std::vector<std::uint16_t>;

// A file no one here wrote: CR LF and LF lines, Tabs, trailing blanks, a
// control byte, a line longer than a record, and no line end at its end.
const std::string file_bytes =
    "[section]\r\nkey\t= value  \r\n\tindented\tline\n\x01 control\n" + std::string(130, '-') + "\nlast line";

class PlainSaves : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
  TempDir d;

  // Open the file from the command line, press the keys, then F2.
  std::string saved_after(const keys_t& k) {
    write_bytes(d.at("f.ini"), file_bytes);
    harness::fresh();
    harness::run_program({d.at("f.ini")}, keys({{'x'}, k}));
    save = 0;  // F2 writes whatever the keys left
    harness::press({K::f2});
    return read_bytes(d.at("f.ini"));
  }
};

TEST_F(PlainSaves, UndoneBackToTheTextAsLoadedWritesTheFileByteForByte) {
  const keys_t undo_all(40, K::ctrl_z);
  struct {
    const char* what;
    keys_t keys;
  } cases[] = {
      {"typing in a line with Tabs", keys({{K::down, K::end}, typed("more text"), {K::home}, typed("x")})},
      {"Ctrl-Y on a CR LF line", {K::down, K::ctrl_y}},
      {"Ctrl-Y on the last line", {K::ctrl_pgdn, K::ctrl_y}},
      {"a line split with Enter", {K::down, K::right, K::right, K::right, K::enter}},
      {"Ctrl-D", {K::down, K::down, K::ctrl_d}},
      {"Del among a Tab's blanks", {K::down, K::down, K::right, K::del}},
      {"a block copied",
       {K::down, K::ctrl_k, con::key_word('b'), K::down, K::down, K::ctrl_k, con::key_word('k'), K::down, K::down,
        K::ctrl_k, con::key_word('c')}},
      {"a block cut",
       {K::down, K::ctrl_k, con::key_word('b'), K::down, K::ctrl_k, con::key_word('k'), K::ctrl_k, con::key_word('y')}},
      {"both parts of the long line", keys({{K::down, K::down, K::down, K::down}, typed("a"), {K::down}, typed("b")})},
      {"a save in between", keys({{K::down}, typed("saved"), {K::f2}, {K::down}, typed("more")})},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(saved_after(c.keys) == file_bytes) << c.what << ": the keys changed nothing";
    EXPECT_TRUE(saved_after(keys({c.keys, undo_all})) == file_bytes) << c.what;
  }
}

TEST_F(PlainSaves, TypedAndTakenBackIsWrittenAsItWasRead) {
  struct {
    const char* what;
    keys_t keys;
  } cases[] = {
      {"a character and Backspace", keys({{K::down}, typed("X"), {K::backspace}})},
      {"in front of a Tab", keys({{K::down, K::down}, typed("ab"), {K::backspace, K::backspace}})},
      {"Backspace then the same character", keys({{K::down, K::down, K::end, K::backspace}, typed("e")})},
      {"blanks typed at a line's end", keys({{K::down, K::end}, typed("   "), {K::up}})},
  };
  for (const auto& c : cases) {
    const std::string written = saved_after(c.keys);
    EXPECT_TRUE(written == file_bytes) << c.what << ": [" << written << "]";
  }
}

TEST_F(PlainSaves, AChangedLineIsItsTextWithItsLineEnd) {
  struct {
    const char* what;
    keys_t keys;
    std::string written;
  } cases[] = {
      {"a character at a CR LF line's end", keys({{K::down, K::end}, typed("!")}),
       "[section]\r\nkey\t= value!\r\n\tindented\tline\n\x01 control\n" + std::string(130, '-') + "\nlast line"},
      {"the last line", keys({{K::ctrl_pgdn, K::end}, typed(".")}),
       "[section]\r\nkey\t= value  \r\n\tindented\tline\n\x01 control\n" + std::string(130, '-') + "\nlast line."},
      {"a new line after the last: LF, the most common line end, goes between",
       keys({{K::ctrl_pgdn, K::end, K::enter}, typed("new")}),
       "[section]\r\nkey\t= value  \r\n\tindented\tline\n\x01 control\n" + std::string(130, '-') + "\nlast line\nnew"},
      {"Enter at a line's start: the line emptied keeps its CR LF, the line added takes LF", keys({{K::enter}}),
       "\r\n[section]\nkey\t= value  \r\n\tindented\tline\n\x01 control\n" + std::string(130, '-') + "\nlast line"},
      {"the long line's second part", keys({{K::down, K::down, K::down, K::down, K::down, K::end}, typed("+")}),
       "[section]\r\nkey\t= value  \r\n\tindented\tline\n\x01 control\n" + std::string(124, '-') + "\n" +
           std::string(6, '-') + "+\nlast line"},
      {"a Tab's blanks still there keep the Tab", keys({{K::down, K::down, K::end}, typed("s")}),
       "[section]\r\nkey\t= value  \r\n\tindented\tlines\n\x01 control\n" + std::string(130, '-') + "\nlast line"},
  };
  for (const auto& c : cases) {
    const std::string written = saved_after(c.keys);
    EXPECT_TRUE(written == c.written) << c.what << ": [" << written << "]";
  }
}

// A line over 124 places whose Tab was cut at the end of the first part:
// changed through the commands, the parts are saved as two lines with the
// Tab still between them, and the text after the save is what the file
// reads back as.
TEST_F(PlainSaves, AChangedFirstPartOfALongLineKeepsItsTab) {
  const std::string a119(119, 'a'), a117(117, 'a'), six(6, ' ');
  struct {
    const char* what;
    std::string file;
    keys_t keys;
    std::string written;
    std::vector<std::string> lines;  // the text after the save
  } cases[] = {
      {"Del at its start", a119 + "a\tzz\n", {K::del}, a119 + "\t\nzz\n", {a119, "zz"}},
      {"a character typed at its start",
       a119 + "a\tzz\n",
       keys({typed("X")}),
       "X" + a119 + "a\t\nzz\n",
       {"X" + a119 + "a", "zz"}},
      {"blanks between the parts: Del at its start, the text read back",
       a117 + "a" + six + "zz\n",
       {K::del},
       a117 + six + "\nzz\n",
       {a117 + six, "zz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(d.at("long.txt"), c.file);
    harness::fresh();
    harness::run_program({d.at("long.txt")}, keys({{'x'}, c.keys, {K::f2}}));
    EXPECT_TRUE(read_bytes(d.at("long.txt")) == c.written) << "[" << read_bytes(d.at("long.txt")) << "]";
    EXPECT_EQ(harness::lines(), c.lines);
    EXPECT_EQ(save, 1);
  }
}

// A zero byte inside a line of a plain file is a character of the line:
// the load has nothing to tell, the text after it is the line's as the
// screen shows it, and an edit of the line keeps the zero byte where the
// edit leaves it, but after the text, where it is no more than a blank.
TEST_F(PlainSaves, AZeroByteInsideALineIsOneOfItsCharacters) {
  const std::string start("a\0b\nc\n", 6);
  struct {
    const char* what;
    keys_t keys;
    std::string written;
  } cases[] = {
      {"untouched", {}, start},
      {"a character typed at its start", keys({typed("X")}), std::string("Xa\0b\nc\n", 7)},
      {"a character typed at its end", keys({{K::end}, typed("X")}), std::string("a\0bX\nc\n", 7)},
      {"the character after the zero byte taken out: at the end, it goes as trailing blanks do",
       {K::end, K::backspace},
       "a\nc\n"},
      {"the zero byte taken out", {K::right, K::del}, "ab\nc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(d.at("zero.txt"), start);
    harness::fresh();
    harness::run_program({d.at("zero.txt")}, {'x'});
    EXPECT_EQ(harness::dump().find("not shown"), std::string::npos) << harness::dump();
    EXPECT_EQ(t->cct, 3) << "the line runs past the zero byte";
    harness::press(c.keys);
    save = 0;
    harness::press({K::f2});
    EXPECT_TRUE(read_bytes(d.at("zero.txt")) == c.written) << "[" << read_bytes(d.at("zero.txt")) << "]";
  }
}

// Enter at the end of a file without a final line end adds one line end and
// an empty last line, which a file cannot hold apart from that line end: after
// the save the text is what the file reads back as, so that what the journal
// and the next save start from is the file.
TEST_F(PlainSaves, AnEmptyLastLineWithoutALineEndIsTheTextTheFileReadsBackAs) {
  for (const char* start : {"a\nb", "a\r\nb"}) {
    SCOPED_TRACE(start);
    write_bytes(d.at("f.txt"), start);
    harness::fresh();
    harness::run_program({d.at("f.txt")}, keys({{'x'}, {K::ctrl_pgdn, K::end, K::enter}}));
    ASSERT_EQ(harness::lines(), (std::vector<std::string>{"a", "b", ""}));
    harness::press({K::f2});
    const std::string eol = std::string(start).find('\r') != std::string::npos ? "\r\n" : "\n";
    EXPECT_EQ(read_bytes(d.at("f.txt")), std::string(start) + eol);
    EXPECT_EQ(harness::lines(), (std::vector<std::string>{"a", "b"})) << "as the file reads back";
    harness::press(keys({{K::ctrl_pgdn, K::end}, typed("X"), {K::f2}}));
    EXPECT_EQ(read_bytes(d.at("f.txt")), "a" + eol + "bX" + eol) << "the next save starts from the file";
  }
}

}  // namespace
