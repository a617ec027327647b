// The unsaved-changes question, a file that is there but cannot be opened,
// and the notice after a load that changed what the file holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_file_fixture.h"

using file_test::image;
using file_test::keys;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using harness::cells;
using harness::typed;
namespace K = con::key;

namespace {

using lines_t = std::vector<std::string>;
using keys_t = std::vector<std::uint16_t>;

// A changed two-line text of the file mine.txt, with a block marked, on the
// working screen after one pass.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(d.at("mine.txt"), "on disk\n");
    start();
  }
  void start(int saved = 0) {
    harness::fresh();
    std::strcpy(title, "mine.txt");
    std::strcpy(name, d.at("mine.txt").c_str());
    harness::set_text({"alpha", "beta"});
    save = saved;
    xx1 = 1, yy1 = 1, xx2 = 2, yy2 = 2;
    harness::press({});
    std::memcpy(base, con::video(), sizeof base);
  }
  // The state the tests compare: the text, title, path, marks and `save`.
  std::string state() const {
    std::string s;
    for (const std::string& l : harness::lines()) s += l + "|";
    s += std::string(title) + "|" + name + "|" + std::to_string(save);
    for (long m : {long(xx1), yy1, long(xx2), yy2}) s += "|" + std::to_string(m);
    return s;
  }
  TempDir d;
  unsigned char base[con::VIDEO_BYTES];
};

// The commands that ask before they drop the text.
struct asking {
  const char* command;
  keys_t keys;
};
const asking askers[] = {
    {"Alt-X", {K::alt_x}},
    {"F3", {K::f3}},
    {"FILE New", {K::alt_f, con::key_word('n')}},
    {"FILE Open", {K::alt_f, con::key_word('o')}},
    {"FILE Quit", {K::alt_f, con::key_word('q')}},
};

TEST_F(Dialogs, EscAtTheSaveQuestionCancelsTheCommand) {
  for (const asking& c : askers) {
    start();
    const std::string before = state();
    harness::outcome o = harness::press(keys({c.keys, {K::esc}}));
    EXPECT_FALSE(o.exited) << c.command;
    EXPECT_EQ(state(), before) << c.command;
    harness::press({});
    EXPECT_EQ(harness::screen_diff(base), "") << c.command << ": the box is gone\n" << harness::dump();
    EXPECT_EQ(read_bytes(d.at("mine.txt")), "on disk\n") << c.command;
  }
}

TEST_F(Dialogs, OtherKeysAtTheSaveQuestionRingAndItStays) {
  const keys_t others = {con::key_word('x'), K::enter, K::f2, K::backspace, con::key_word(' '), K::down};
  for (const asking& c : askers) {
    start();
    const std::string before = state();
    const long bells = con::screen.bells;
    harness::press(keys({c.keys, others}));
    EXPECT_EQ(con::screen.bells - bells, static_cast<long>(others.size())) << c.command;
    EXPECT_EQ(cells(13, 21, 59), "File mine.txt not saved. Save [y/n]:   ") << c.command;
    EXPECT_EQ(state(), before) << c.command;
    // The question still takes its answer: "N" goes on without saving.
    start();
    harness::outcome o = harness::press(keys({c.keys, others, {con::key_word('N')}}));
    EXPECT_EQ(read_bytes(d.at("mine.txt")), "on disk\n") << c.command;
    const bool ends = c.keys.back() == K::alt_x || c.keys.back() == con::key_word('q');
    EXPECT_EQ(o.exited, ends) << c.command;
  }
}

// A file that is there but cannot be read gets a box naming the cause, not
// the create question; the text and the file it belongs to stay.
TEST_F(Dialogs, UnreadableFileNamesTheCause) {
  std::filesystem::create_directory(d.at("sub"));
  write_bytes(d.at("secret.txt"), "secret\n");
  ::chmod(d.at("secret.txt").c_str(), 0);
  ::chmod(d.path.c_str(), 0755);
  struct {
    std::string path, message;
    bool as_nobody;
  } cases[] = {
      {d.at("sub"), "Error: Is a directory. Press a KEY", false},
      {d.at("secret.txt"), "Error: Permission denied. Press a KEY", true},
  };
  for (const auto& c : cases) {
    int code = file_test::in_child([&] {
      if (c.as_nobody && ::setuid(65534) != 0) return 2;
      start(1);
      const std::string before = state();
      const keys_t open = keys({{K::f3}, typed(c.path), {K::enter}});
      harness::press(open);
      int bits = 0;
      if (cells(13, 21, 20 + static_cast<int>(c.message.size())) != c.message) bits |= 4;
      start(1);
      harness::press(keys({open, {con::key_word('y')}}));  // "y" would accept a create question
      if (state() != before) bits |= 8;
      if (harness::screen_diff(base) != "") bits |= 16;
      return bits;
    });
    EXPECT_EQ(code, 0) << c.path << ": 4 wrong message, 8 text or file changed, 16 screen not back";
  }
  // From the command line: the text is an empty untitled one, never the file's name.
  int code = file_test::in_child([&] {
    if (::setuid(65534) != 0) return 2;
    harness::fresh();
    harness::run_program({d.at("secret.txt")}, {con::key_word('x')});
    int bits = cells(13, 21, 57) == "Error: Permission denied. Press a KEY" ? 0 : 4;
    harness::fresh();
    harness::run_program({d.at("secret.txt")}, {con::key_word('x'), con::key_word('y')});
    if (std::strcmp(title, "UNTITLED") != 0 || harness::lines() != lines_t{" "}) bits |= 8;
    return bits;
  });
  EXPECT_EQ(code, 0) << "4 wrong message, 8 the text is not an empty untitled one";
  // A name that is not there still gets the create question.
  harness::press(keys({{K::f3}, {con::key_word('n')}, typed(d.at("nothere.txt")), {K::enter}}));
  EXPECT_EQ(cells(13, 21, 55), "File Does Not Exist. CREATE ?[Y/N]:");
}

// The count the load notice gives, 0 when a load showed none, -1 for the
// notice of bytes kept but not shown, -2 for any other box.
long notice_count(const std::string& path) {
  std::strcpy(name, path.c_str());
  harness::backend.keys.clear();
  try {
    fileopen(1);
  } catch (const con::Starved&) {
    long n = 0;
    if (std::sscanf(cells(13, 21, 59).c_str(), "Loading changed %ld line", &n) == 1) return n;
    if (cells(13, 21, 59) == "Some bytes kept, not shown. Press a KEY") return -1;
    return -2;
  }
  return 0;
}

// Under --line-format a load tells how many lines a save will write
// otherwise than the file holds them; a plain file loads without a notice
// unless it holds bytes the text does not show (after a 0x1A), which a save
// keeps.
TEST_F(Dialogs, LoadThatChangedTheTextSaysSo) {
  const std::string x124(124, 'x');
  struct {
    const char* what;
    std::string bytes;
    long changed;  // under --line-format
    long plain;    // the notice of a plain load
  } cases[] = {
      {"plain lines", "one\ntwo\r\n", 0, 0},
      {"the editor's own format", image({"one", "", x124}), 0, 0},
      {"a trailing 0x1A", "one\n\x1a", 0, 0},
      {"text after 0x1A",
       "one\n\x1a"
       "two\n",
       1, -1},
      {"text after a zero byte: the plain text shows it", std::string("a\0b\nc\n", 6), 1, 0},
      {"a zero byte at the end of a line", std::string("ab\0\n", 4), 0, 0},
      {"Tabs", "\ta\nb\tc\nd\n", 2, 0},
      {"lines over 124 characters", x124 + "yy\n" + x124 + "\n" + x124 + "z", 2, 0},
      {"bare carriage returns", "a\rb\rc\r\nd\r\r\ne\r", 2, 0},
  };
  for (const auto& c : cases) {
    write_bytes(d.at("in.txt"), c.bytes);
    line_format_saves = true;
    EXPECT_EQ(notice_count(d.at("in.txt")), c.changed) << c.what;
    line_format_saves = false;
    EXPECT_EQ(notice_count(d.at("in.txt")), c.plain) << c.what << ", plain";
  }
  // Once only: a key takes the notice away and the text is the file's.
  line_format_saves = true;
  write_bytes(d.at("in.txt"), "\tab\n");
  const keys_t open = keys({{K::f3, con::key_word('n')}, typed(d.at("in.txt")), {K::enter}});
  harness::press(open);
  EXPECT_EQ(cells(13, 21, 59), "Loading changed 1 line. Press a KEY    ");
  start();
  line_format_saves = true;
  harness::press(keys({open, {con::key_word('k')}}));
  EXPECT_EQ(harness::lines(), lines_t{"        ab"});
  EXPECT_EQ(cells(3, 2, 11), "        ab");
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' '));
  // A file the editor wrote loads from the command line without it.
  harness::press(keys({typed("z"), {K::f2}}));
  ASSERT_EQ(read_bytes(d.at("in.txt")), image("z        ab"));
  line_format_saves = false;
  harness::fresh();
  harness::run_program({d.at("in.txt")}, {con::key_word('x')});
  EXPECT_EQ(harness::lines(), lines_t{"z        ab"});
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' '));
}

// New, Open and create start a text the marks do not belong to; the reload
// after a save keeps them.
TEST_F(Dialogs, NewOpenAndCreateForgetTheBlockMarks) {
  write_bytes(d.at("other.txt"), "one\ntwo\n");
  const struct {
    const char* what;
    keys_t keys;
    std::string marks;
  } cases[] = {
      {"F3", keys({{K::f3}, typed(d.at("other.txt")), {K::enter}}), "0,0 0,0"},
      {"FILE Open", keys({{K::alt_f, con::key_word('o')}, typed(d.at("other.txt")), {K::enter}}), "0,0 0,0"},
      {"create", keys({{K::f3}, typed(d.at("new.txt")), {K::enter, con::key_word('y')}}), "0,0 0,0"},
      {"FILE New", {K::alt_f, con::key_word('n')}, "0,0 0,0"},
      {"F2", {con::key_word('z'), K::f2}, "1,1 2,2"},
  };
  for (const auto& c : cases) {
    start(1);
    harness::press(c.keys);
    const std::string marks =
        std::to_string(xx1) + "," + std::to_string(yy1) + " " + std::to_string(xx2) + "," + std::to_string(yy2);
    EXPECT_EQ(marks, c.marks) << c.what;
    EXPECT_EQ(save, 1) << c.what;
  }
  // A cut after the open takes nothing of the new text.
  start(1);
  harness::press(keys({{K::f3}, typed(d.at("other.txt")), {K::enter, K::ctrl_k, 0x1579}}));
  EXPECT_EQ(harness::lines(), (lines_t{"one", "two"}));
}

}  // namespace
