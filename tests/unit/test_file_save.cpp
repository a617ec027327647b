// Saving: the written line file format, the reload after it, the name
// prompts, and a save that fails leaving the old file as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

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

// Saves texts and compares the written bytes, the text read back from them and the shared state in
// name, title and save. edit() sets up a changed text that belongs to a path; F2 or a direct call
// of filesave() then writes it, with 0 for a plain save and 1 for Save As. A successful save reads
// its file back in, so the rows, cursor and title afterwards come from that load, and save becomes
// 1. After a failed or declined save the text has to be intact and save still 0. Keys for a direct
// call are queued in harness::backend first.
class FileSave : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
  TempDir d;

  // A changed text that belongs to the file at `path`.
  void edit(const lines_t& text, const std::string& path) {
    // The title set next is not UNTITLED, so F2 writes to this path without asking for a name.
    std::strcpy(name, path.c_str());
    std::strcpy(title, "edited.txt");
    harness::set_text(text);
    // F2 writes nothing while save is 1, so the text has to be marked as changed here.
    save = 0;
  }
};

TEST_F(FileSave, WrittenFormat) {
  // A line of the full 124 characters is written with no padding, directly followed by CR LF.
  const std::string full(124, 'w');
  // Trailing blanks cannot be told from padding once written, so "typed blanks   " comes back
  // without them and a line of blanks comes back empty. Leading blanks are kept, as " x "
  // returning as " x" shows.
  struct {
    lines_t text;
    std::string bytes;  // of the file written
    lines_t reloaded;
  } cases[] = {
      {{"abc"}, image("abc"), {"abc"}},
      {{""}, std::string(124, ' ') + "\r\n", {""}},
      {{"a", "", "b"}, image("a") + image("") + image("b"), {"a", "", "b"}},
      {{full}, full + "\r\n", {full}},
      {{"typed blanks   "}, image("typed blanks"), {"typed blanks"}},
      {{"\xb0\xb1\xdb\xff"}, image("\xb0\xb1\xdb\xff"), {"\xb0\xb1\xdb\xff"}},
      {{"   ", " x "}, image("") + image(" x"), {"", " x"}},
  };
  for (const auto& c : cases) {
    edit(c.text, d.at("f.txt"));
    harness::press({K::f2});
    std::string got = read_bytes(d.at("f.txt"));
    // Each line takes 124 characters and CR LF, so the three lines "a", "" and "b" make 378 bytes.
    EXPECT_EQ(got.size(), 126 * c.text.size());
    EXPECT_TRUE(got == c.bytes) << c.text[0];
    EXPECT_EQ(harness::lines(), c.reloaded) << "the file is read back in";
    EXPECT_EQ(save, 1);
  }
}

// Every line's 125 bytes, for comparing texts record by record.
std::vector<std::string> records() {
  std::vector<std::string> out;
  // The length is given because a line may hold zero bytes, which would end a plain C string. It
  // also takes in what lies past the line's text, so stray bytes there count as a difference.
  for (row* p = hd; p; p = p->down) out.emplace_back(p->a, LINE_LEN + 1);
  return out;
}

// The text after a save is what reading the file just written gives, byte
// for byte and length for length, whatever the lines held.
TEST_F(FileSave, TheTextAfterASaveIsTheFileReadBack) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes inside these literals; without it each string would end at
  // its first zero.
  const lines_t cases[] = {
      {"plain", "  lead", "trail   ", ""},
      {"a\0b"s, "ab\0\0"s, "\0"s},
      {std::string(123, 'x') + " ", std::string(124, ' '), "\xff\xb3 \x7f\x01"},
      {"tab\there", "next"},
      {"line\nfeed", "next"},
      {"carriage\rreturn"},
  };
  for (const lines_t& text : cases) {
    edit(text, d.at("f.txt"));
    harness::press({K::f2});
    ASSERT_EQ(save, 1);
    // The reload is compared with the text as it stands after the save, not with the case's own
    // lines, because saving may change those, by dropping trailing blanks for example.
    std::vector<std::string> saved = records();
    lines_t saved_lines = harness::lines();
    // Another text is put in between, so the lines compared below must come from the file.
    harness::set_text({"other"});
    std::strcpy(name, d.at("f.txt").c_str());
    harness::backend.keys = {'k'};  // for the notice of a load that changed lines
    ASSERT_NE(fileopen(1), 0);
    harness::backend.keys.clear();
    EXPECT_EQ(harness::lines(), saved_lines) << text[0];
    EXPECT_TRUE(records() == saved) << text[0];
  }
}

TEST_F(FileSave, SavingTwiceGivesTheSameFile) {
  edit({"one", "two  ", "", "four"}, d.at("f.txt"));
  harness::press({K::f2});
  const std::string first = read_bytes(d.at("f.txt"));
  // Nothing was edited since the first save, so the mark is set by hand to make the second F2
  // write.
  save = 0;
  harness::press({K::f2});
  EXPECT_TRUE(read_bytes(d.at("f.txt")) == first);
  EXPECT_EQ(first.size(), 4u * 126);
  EXPECT_EQ(harness::lines(), (lines_t{"one", "two", "", "four"}));
}

TEST_F(FileSave, AfterASaveTheCursorIsAtTheStart) {
  std::vector<std::string> text;
  for (int i = 1; i <= 40; ++i) text.push_back("line " + std::to_string(i) + std::string(90, '.'));
  edit(text, d.at("f.txt"));
  harness::press({K::ctrl_pgdn, K::end, K::ins, 'z'});
  ASSERT_EQ(ins, 0);
  ASSERT_GT(tck, 0);
  harness::press({K::f2});
  EXPECT_EQ(t, hd);
  EXPECT_EQ(page, hd);
  EXPECT_EQ(arr, 0);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(ro, 3);
  EXPECT_EQ(tck, 0);
  EXPECT_EQ(ins, 1);
  EXPECT_EQ(cells(1, 70, 76), "INS  on");
  EXPECT_EQ(cells(1, 40, 40), " ") << "the unsaved mark is cleared";
  EXPECT_EQ(cells(3, 2, 8), "line 1.");
  EXPECT_EQ(harness::lines().back(), "line 40" + std::string(90, '.') + "z");
}

TEST_F(FileSave, F2WithNothingChangedWritesNothing) {
  edit({"abc"}, d.at("f.txt"));
  // edit() makes no file, so a file at this path could only come from F2 having written one.
  save = 1;
  harness::press({K::f2});
  EXPECT_FALSE(std::filesystem::exists(d.at("f.txt")));
}

TEST_F(FileSave, PlainSaveWritesBackToTheWholePath) {
  std::filesystem::create_directories(d.at("sub/dir"));
  write_bytes(d.at("sub/dir/notes.txt"), "old\n");
  harness::run_program({d.at("sub/dir/notes.txt")}, keys({{'x'}, typed("new "), {K::f2}}));
  EXPECT_EQ(read_bytes(d.at("sub/dir/notes.txt")), image("new old"));
  // The title shows just "notes.txt"; a save that went by it would have put a second file in
  // another place than sub/dir.
  EXPECT_EQ(d.entries(), lines_t{"sub"});
  EXPECT_EQ(cells(1, 44, 52), "notes.txt");
}

TEST_F(FileSave, UntitledAsksForAName) {
  harness::run_program({}, keys({{'x'}, typed("hello"), {K::f2}}));
  EXPECT_EQ(cells(13, 26, 41), "Enter file name:") << "waiting for the name";

  harness::fresh();
  // The script goes on with a whole path and Enter. name then holds that path, and the title is
  // cut down to the file's own name.
  harness::run_program({}, keys({{'x'}, typed("hello"), {K::f2}, typed(d.at("hello.txt")), {K::enter}}));
  EXPECT_EQ(read_bytes(d.at("hello.txt")), image("hello"));
  EXPECT_STREQ(title, "hello.txt");
  EXPECT_EQ(save, 1);
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' '));
}

// A file named UNTITLED, without extension, counts as untitled.
TEST_F(FileSave, FileNamedUntitledCountsAsUntitled) {
  write_bytes(d.at("UNTITLED"), "x\n");
  // The path is known here, yet F2 still asks, because the title reads UNTITLED.
  harness::run_program({d.at("UNTITLED")}, keys({{'x'}, typed("y"), {K::f2}}));
  EXPECT_EQ(cells(13, 26, 41), "Enter file name:");
}

TEST_F(FileSave, SaveAsAsksAndWritesElsewhere) {
  write_bytes(d.at("a.txt"), "alpha\n");
  harness::run_program({d.at("a.txt")}, {'x'});
  harness::backend.keys.assign({});
  for (std::uint16_t k : keys({typed(d.at("b.txt")), {K::enter}})) harness::backend.keys.push_back(k);
  filesave(1);
  EXPECT_EQ(read_bytes(d.at("b.txt")), image("alpha"));
  // Save As leaves the file the text came from alone and moves name and title to the new one, so a
  // later plain save goes there.
  EXPECT_EQ(read_bytes(d.at("a.txt")), "alpha\n");
  EXPECT_STREQ(title, "b.txt");
  EXPECT_EQ(std::string(name), d.at("b.txt"));
  EXPECT_EQ(save, 1);
}

TEST_F(FileSave, EscAtTheNamePromptsSavesNothing) {
  for (int as : {0, 1}) {
    harness::fresh();
    harness::run_program({}, keys({{'x'}, typed("text")}));
    // This marker shows whether the path typed before Esc leaks into name.
    std::strcpy(name, "kept");
    con::gettext(1, 1, 14, 10, a);
    harness::backend.keys.assign({});
    for (std::uint16_t k : keys({typed(d.at("never")), {K::esc}})) harness::backend.keys.push_back(k);
    filesave(as);
    EXPECT_EQ(cells(13, 20, 60), std::string(41, ' ')) << "the box is gone";
    EXPECT_EQ(save, 0);
    EXPECT_STREQ(title, "UNTITLED");
    EXPECT_STREQ(name, "kept");
    EXPECT_TRUE(d.entries().empty());
  }
}

// Save As, or F2 on untitled text, to a name a file has: the question first;
// only "y" writes over that file. Declined, nothing is written, the text
// keeps its name and title, and the box goes.
TEST_F(FileSave, SavingUnderANameAFileHasAsksFirst) {
  constexpr const char* QUESTION = "File exists. Overwrite [y/n]:";
  struct {
    // Either case of the letter counts as an answer, and Esc counts as no.
    std::uint16_t key;
    bool writes;
  } answers[] = {{'y', true}, {'Y', true}, {'n', false}, {'N', false}, {K::esc, false}};
  for (int as : {1, 0}) {
    for (const auto& answer : answers) {
      const std::string what = std::string(as ? "Save As" : "F2 on untitled") + ", answered " +
                               (answer.key == K::esc ? std::string("Esc") : std::string(1, char(answer.key)));
      // Each answer is tried in two passes. The first runs out of keys at the question, to show
      // that nothing is written before the answer; the second builds the same state again and goes
      // through with it.
      harness::fresh();
      write_bytes(d.at("theirs.txt"), "their text\n");
      // Save As starts from a text with a file of its own, plain save from an untitled one with an
      // empty path. The comma keeps both calls of the second case under the else.
      if (as) edit({"mine"}, d.at("mine.txt"));
      else edit({"mine"}, ""), std::strcpy(title, "UNTITLED");
      const std::string name_before = name, title_before = title;
      con::gettext(1, 1, 14, 10, a);
      harness::backend.keys.assign({});
      for (std::uint16_t k : keys({typed(d.at("theirs.txt")), {K::enter}})) harness::backend.keys.push_back(k);
      try {
        filesave(as);
        // Reaching this line means that filesave came back without needing another key, so it
        // never stopped to ask.
        ADD_FAILURE() << "no question: " << what;
      } catch (const con::Starved&) {
      }
      EXPECT_EQ(cells(13, 21, 49), QUESTION) << what;
      EXPECT_EQ(read_bytes(d.at("theirs.txt")), "their text\n") << "nothing written before the answer: " << what;

      // A key that is no answer rings and the question stays.
      const long bells = con::screen.bells;
      harness::fresh();
      if (as) edit({"mine"}, d.at("mine.txt"));
      else edit({"mine"}, ""), std::strcpy(title, "UNTITLED");
      con::gettext(1, 1, 14, 10, a);
      harness::backend.keys.assign({});
      for (std::uint16_t k : keys({typed(d.at("theirs.txt")), {K::enter, 'x', answer.key}}))
        harness::backend.keys.push_back(k);
      filesave(as);
      EXPECT_EQ(con::screen.bells, bells + 1) << what;
      EXPECT_EQ(harness::lines(), lines_t{"mine"}) << what;
      if (answer.writes) {
        EXPECT_EQ(read_bytes(d.at("theirs.txt")), image("mine")) << what;
        EXPECT_EQ(save, 1) << what;
        EXPECT_STREQ(title, "theirs.txt") << what;
      } else {
        EXPECT_EQ(read_bytes(d.at("theirs.txt")), "their text\n") << what;
        EXPECT_EQ(save, 0) << what;
        EXPECT_EQ(std::string(name), name_before) << "a later F2 still saves where it did: " << what;
        EXPECT_EQ(std::string(title), title_before) << what;
        EXPECT_EQ(cells(13, 20, 60), std::string(41, ' ')) << "the box is gone: " << what;
        EXPECT_EQ(cells(3, 2, 5), "mine") << what;
      }
      // theirs.txt must be the sole entry: no temporary file stays behind, and mine.txt, which was
      // never on disk, is not made either.
      EXPECT_EQ(d.entries(), lines_t{"theirs.txt"}) << what;
      std::filesystem::remove(d.at("theirs.txt"));
    }
  }
  // Save As under the text's own name, its file as loaded: no question.
  write_bytes(d.at("own.txt"), "own\n");
  harness::fresh();
  std::strcpy(name, d.at("own.txt").c_str());
  ASSERT_NE(fileopen(1), 0);
  harness::set_text({"changed"});
  save = 0;
  harness::backend.keys.assign({});
  // No answer is queued, so a question here would run out of keys and fail the test with
  // con::Starved.
  for (std::uint16_t k : keys({typed(d.at("own.txt")), {K::enter}})) harness::backend.keys.push_back(k);
  filesave(1);
  EXPECT_EQ(read_bytes(d.at("own.txt")), image("changed"));
  EXPECT_EQ(save, 1);
}

TEST_F(FileSave, SaveAsPrompt) {
  harness::run_program({}, {'x'});
  con::gettext(1, 1, 14, 10, a);
  try {
    filesave(1);
  } catch (const con::Starved&) {
    // no keys: it waits at the prompt
  }
  EXPECT_EQ(cells(13, 21, 40), "File to be Saved As:");
}

// A file that cannot be written: the message, the text still unsaved, the
// title already showing the new name, and nothing made on disk.
TEST_F(FileSave, FailureToOpenForWriting) {
  edit({"text"}, d.at("missing/dir/f.txt"));
  harness::press({K::f2});
  EXPECT_EQ(harness::boxed_message(), "Error: No such file or directory. Press a KEY") << "waiting for a key";
  EXPECT_EQ(save, 0);
  // edit() set the title to "edited.txt", so the save took the new title from the path before it
  // failed.
  EXPECT_STREQ(title, "f.txt");
  EXPECT_TRUE(d.entries().empty());

  edit({"text"}, d.at("missing/dir/f.txt"));
  // This time a key dismisses the message, and the editor has to return to the same text, still
  // unsaved.
  harness::press({K::f2, 'k'});
  EXPECT_EQ(save, 0);
  EXPECT_EQ(harness::lines(), lines_t{"text"});
  EXPECT_NO_THROW(check_invariants());
}

// Each save that fails says why, as the system words it, in a box as wide
// as the message; the plain message only where no cause is known.
TEST_F(FileSave, AFailedSaveNamesItsCause) {
  std::filesystem::create_directory(d.at("dir"));
  write_bytes(d.at("plain"), "x\n");
  const std::string too_long(300, 'n');
  // The causes in order are a missing directory, a path that is itself a directory, a plain file
  // used as a directory, a name of 300 characters where Linux file systems commonly allow 255, and
  // an empty path.
  struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {d.at("missing/f.txt"), "Error: No such file or directory. Press a KEY"},
      {d.at("dir"), "Error: Is a directory. Press a KEY"},
      {d.at("plain/f.txt"), "Error: Not a directory. Press a KEY"},
      {d.at(too_long), "Error: File name too long. Press a KEY"},
      {"", "Error: No such file or directory. Press a KEY"},
  };
  for (const auto& c : cases) {
    harness::fresh();
    edit({"text"}, c.path);
    harness::press({K::f2});
    EXPECT_EQ(harness::boxed_message(), c.shown) << c.path;
    // The box is as wide as its message, so its left edge moves from case to case and the column
    // has to be searched for.
    const std::size_t at = cells(13).find(c.shown);
    ASSERT_NE(at, std::string::npos) << c.path;
    EXPECT_EQ(cells(13).substr(at - 1, 1), "\xB3") << "the message starts the box's line: " << cells(13);
    EXPECT_EQ(save, 0);
  }
}

// A save that fails while writing (past the process's file size limit)
// reports the error and leaves the old file whole, with no temporary file.
TEST_F(FileSave, FailureWhileWritingKeepsTheOldFile) {
  const std::string old = image(lines_t{"first", "second", "third"});
  write_bytes(d.at("f.txt"), old);
  // An unusual mode, so that a file made anew with default permissions would be noticed.
  chmod(d.at("f.txt").c_str(), 0604);
  int code = file_test::in_child([&] {
    std::strcpy(name, d.at("f.txt").c_str());
    if (fileopen(1) == 0) return 2;
    // Forty lines need 40 times 126, or 5040 bytes, so the write passes the limit of 1000 partway
    // through.
    std::vector<std::string> many(40, "changed");
    harness::set_text(many);
    save = 0;
    struct rlimit lim{1000, 1000};
    // Writing past this limit also raises SIGXFSZ, which ends a process by default. The message
    // can appear only if the program survives the signal; otherwise in_child returns 128 plus its
    // number. Set in a child, the limit does not touch later tests.
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 3;
    harness::press({K::f2});  // stops at the message
    int bits = 0;
    if (harness::boxed_message() != "Error: File too large. Press a KEY") bits |= 4;
    if (save != 0) bits |= 8;
    if (harness::lines() != many) bits |= 16;
    return bits;
  });
  EXPECT_EQ(code, 0) << "4 no message, 8 marked saved, 16 text changed; over 128: killed by a signal";
  EXPECT_TRUE(read_bytes(d.at("f.txt")) == old);
  EXPECT_EQ(d.entries(), lines_t{"f.txt"});
  struct stat st;
  ASSERT_EQ(stat(d.at("f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(FileSave, SavingKeepsPermissionsAndSymbolicLinks) {
  std::filesystem::create_directory(d.at("real"));
  write_bytes(d.at("real/script"), "echo hi\n");
  chmod(d.at("real/script").c_str(), 0750);
  // A relative target is resolved from the link's own directory, so the link reaches real/script
  // whatever the working directory is.
  symlink("real/script", d.at("link").c_str());
  harness::run_program({d.at("link")}, keys({{'x'}, typed("# "), {K::f2}}));
  EXPECT_EQ(read_bytes(d.at("real/script")), image("# echo hi"));
  // A save that replaced the path it was given would leave a regular file here and the old text in
  // real/script.
  EXPECT_TRUE(std::filesystem::is_symlink(d.at("link")));
  struct stat st;
  ASSERT_EQ(stat(d.at("real/script").c_str(), &st), 0);
  // The mask drops the file type from st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(d.entries(), (lines_t{"link", "real"}));
}

}  // namespace
