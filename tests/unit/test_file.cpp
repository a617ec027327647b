// Opening files: the lines read becoming the text, the open prompt and the
// create question, the file named on the command line, and the
// unsaved-changes question.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_file_fixture.h"
#include "textfile.h"

using file_test::image;
using file_test::keys;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using harness::cells;
using harness::typed;
namespace K = con::key;

namespace {

// Loads files into the line list and checks what the load leaves in the shared state: the rows
// from hd, the path in name, the shown name in title, and save, which is 0 while there are unsaved
// changes and 1 when there are none. A test starts from harness::fresh() with a scratch directory
// of its own, then calls load() or feeds a key script through run_program or press. A script that
// stops short of an answer leaves the program waiting at its question, so the screen can be
// checked at that point. Running the same steps again with the answer added checks the outcome.
class FileOpen : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
  TempDir d;
};

using lines_t = std::vector<std::string>;

// Load a file as the command line and the reload after a save do.
int load(const std::string& path) {
  // fileopen is given no path: it works from the shared name, which therefore has to be set before
  // the call. A result of 0 means that nothing was loaded.
  std::strcpy(name, path.c_str());
  return fileopen(1);
}

// A load makes the lines read the text in place of the old one: numbered,
// counted and linked as the list keeps them. (The reading rules themselves
// are the codec's: test_linefile.cpp.)
TEST_F(FileOpen, LoadMakesTheLinesReadTheText) {
  std::string big_bytes;  // lines across the reader's pieces of the file, a Tab on some
  lines_t big;
  // The length changes from line to line, so line ends fall at varying places in the reader's
  // pieces. At most 109 dots and a Tab's 8 blanks make 117 characters, which leaves 7 for the
  // number within a line's 124.
  for (int i = 0; big_bytes.size() < 3 * con::TEXT_CHUNK; ++i) {
    std::string l = std::to_string(i) + std::string(static_cast<std::size_t>(i % 110), '.');
    big_bytes += (i % 97 == 0 ? "\t" : "") + l + "\n";
    big.push_back((i % 97 == 0 ? std::string(8, ' ') : "") + l);
  }
  // An empty file still gives one empty line, since the text has at least one row. In "abc\n\n"
  // the last newline ends the second line and does not begin a third.
  struct {
    const char* what;
    std::string bytes;
    lines_t lines;
  } cases[] = {
      {"an empty file", "", {""}},
      {"two lines", "abc\n\n", {"abc", ""}},
      {"a big file", big_bytes, big},
  };
  for (const auto& c : cases) {
    // The old text differs from the cases' lines, so rows left over from it would show in the
    // comparison.
    harness::set_text({"old text", "more"});
    write_bytes(d.at("in"), c.bytes);
    harness::backend.keys = {'k'};  // for the notice of a load that changed lines
    EXPECT_NE(load(d.at("in")), 0) << c.what;
    // A load that shows no notice leaves the key unread, and it must not stay queued for what runs
    // next.
    harness::backend.keys.clear();
    EXPECT_EQ(harness::lines(), c.lines) << c.what;
    // The walk raises n once for each linked row, so after it n is the true row count that
    // lines_in_text(), line_at() and last_of_text() are held against.
    long n = 0;
    for (row* p = hd; p; p = p->down) EXPECT_EQ(number_of(p), ++n) << c.what;
    EXPECT_EQ(lines_in_text(), n) << c.what;
    EXPECT_EQ(last_of_text()->down, nullptr) << c.what;
    EXPECT_EQ(line_at(n), last_of_text()) << c.what;
    EXPECT_NO_THROW(check_invariants()) << c.what;
  }
}

TEST_F(FileOpen, LoadingPutsTheCursorAtTheStart) {
  harness::set_text({"one", "two", "three", "four"});
  ins = 0;
  insert();
  t = hd->down->down;
  page = hd->down;
  // This fits the pointers above: page is the second line and shows on screen row 3, the first
  // text row, so t, the third line, is on row 4.
  ro = 4;
  arr = tck = 30;
  col = 2;
  write_bytes(d.at("notes.txt"), "first\nsecond\n");
  ASSERT_NE(load(d.at("notes.txt")), 0);
  EXPECT_EQ(t, hd);
  EXPECT_EQ(page, hd);
  // Row 3 and column 2 are where the first character of the text is drawn, the same cell that
  // cells(3, 2, ...) starts from.
  EXPECT_EQ(ro, 3);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(arr, 0);
  EXPECT_EQ(tck, 0);
  EXPECT_EQ(ins, 1);
  EXPECT_EQ(cells(1, 70, 76), "INS  on") << "the field follows the mode";
  EXPECT_STREQ(title, "notes.txt");
  EXPECT_EQ(save, 0) << "loading leaves the unsaved mark to its callers";
}

TEST_F(FileOpen, CommandLineShowsNameAndExtensionOnly) {
  std::filesystem::create_directories(d.at("deep/er"));
  write_bytes(d.at("deep/er/report.text"), "hello\nworld\n");
  // The 'x' is used up before editing begins and does not reach the text, as the unchanged "hello"
  // below shows.
  harness::run_program({d.at("deep/er/report.text")}, {'x'});
  // The title takes up to eight characters of the name and three of the extension, so
  // "report.text" loses its last letter, while name keeps the whole path for saving.
  EXPECT_STREQ(title, "report.tex");
  EXPECT_EQ(cells(1, 44, 58), "report.tex     ");
  EXPECT_EQ(cells(3, 2, 6), "hello");
  EXPECT_EQ(cells(4, 2, 6), "world");
  EXPECT_EQ(std::string(name), d.at("deep/er/report.text"));
}

// A path longer than the prompts take opens exactly that file and a plain
// save writes back to it.
TEST_F(FileOpen, LongCommandLinePathOpensAndSavesBack) {
  std::string dir = d.path;
  // Each round adds 29 characters, so the six directories alone make 174, past the 150 checked
  // below.
  for (int i = 0; i < 6; ++i) dir += "/directory-with-a-long-name-" + std::to_string(i);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/long-path.txt";
  ASSERT_GT(path.size(), 150u);
  write_bytes(path, "text\n");
  harness::run_program({path}, {'x'});
  EXPECT_EQ(harness::lines(), lines_t{"text"});
  EXPECT_STREQ(title, "long-pat.txt");
  harness::press(keys({typed("more "), {K::f2}}));
  EXPECT_EQ(save, 1);
  EXPECT_EQ(read_bytes(path), image("more text"));
}

TEST_F(FileOpen, F3OpensAFile) {
  write_bytes(d.at("b.txt"), "bee\n");
  harness::set_text({"a"});
  // With nothing marked unsaved F3 goes straight to the name prompt. At 0 the first typed
  // character would be taken as the answer to the save question.
  save = 1;
  harness::press(keys({{K::f3}, typed(d.at("b.txt")), {K::enter}}));
  EXPECT_EQ(harness::lines(), lines_t{"bee"});
  EXPECT_STREQ(title, "b.txt");
  EXPECT_EQ(save, 1);
  EXPECT_EQ(cells(3, 2, 4), "bee");
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' ')) << "the box is gone";
}

TEST_F(FileOpen, F3AsksAboutUnsavedChangesFirst) {
  write_bytes(d.at("a.txt"), "old\n");
  write_bytes(d.at("b.txt"), "bee\n");
  harness::run_program({d.at("a.txt")}, keys({{'x'}, typed("new "), {K::f3}}));
  EXPECT_EQ(cells(13, 21, 53), "File a.txt not saved. Save [y/n]:") << "waiting for the answer";

  harness::fresh();
  harness::run_program({d.at("a.txt")}, {'x'});
  harness::press(keys({typed("new "), {K::f3}, typed("n"), typed(d.at("b.txt")), {K::enter}}));
  EXPECT_EQ(harness::lines(), lines_t{"bee"});
  EXPECT_EQ(read_bytes(d.at("a.txt")), "old\n") << "answered no";

  // The "x" makes the text "xbee" and marks it unsaved. Answering yes writes it to b.txt, the file
  // now in name, before the prompt for the next file. a.txt still holds "old" because the earlier
  // answer was no.
  harness::press(keys({typed("x"), {K::f3}, typed("y"), typed(d.at("a.txt")), {K::enter}}));
  EXPECT_EQ(read_bytes(d.at("b.txt")), image("xbee")) << "answered yes: saved first";
  EXPECT_EQ(harness::lines(), lines_t{"old"});
}

TEST_F(FileOpen, CreateQuestionAccepted) {
  write_bytes(d.at("a.txt"), "alpha\nbeta\n");
  // The text loaded from the command line counts as changed: F3 asks first.
  const auto open_new = keys({{'x', K::f3}, typed("n"), typed(d.at("new.txt")), {K::enter}});
  // open_new ends before the create question is answered, so this run stops there; the second run
  // adds the "Y".
  harness::run_program({d.at("a.txt")}, open_new);
  EXPECT_EQ(cells(13, 21, 55), "File Does Not Exist. CREATE ?[Y/N]:") << "waiting for the answer";

  harness::fresh();
  harness::run_program({d.at("a.txt")}, keys({open_new, typed("Y")}));
  EXPECT_EQ(harness::lines(), lines_t{" "}) << "the reset's one blank line";
  EXPECT_STREQ(title, "new.txt");
  EXPECT_EQ(save, 1);
  EXPECT_FALSE(std::filesystem::exists(d.at("new.txt"))) << "made by the first save";
  // Typing goes in front of the reset's blank, giving "fresh ". The blank cannot be told from the
  // padding in the written line.
  harness::press(keys({typed("fresh"), {K::f2}}));
  EXPECT_EQ(read_bytes(d.at("new.txt")), image("fresh"));
  EXPECT_EQ(read_bytes(d.at("a.txt")), "alpha\nbeta\n");
}

// Declining puts back the title and the path: a later plain save writes to
// the file the text came from, not to the declined name.
TEST_F(FileOpen, CreateQuestionDeclined) {
  write_bytes(d.at("a.txt"), "alpha\n");
  harness::run_program({d.at("a.txt")}, {'x'});
  // The save in the middle clears the mark left by the command line load and puts the cursor back
  // at the start. So "2" lands before "1", and the text is "21alpha" with one unsaved change.
  harness::press(keys({typed("1"), {K::f2}, typed("2")}));
  ASSERT_EQ(read_bytes(d.at("a.txt")), image("1alpha"));
  ASSERT_EQ(save, 0);
  harness::press(keys({{K::f3}, typed("n"), typed(d.at("nothere.txt")), {K::enter}, typed("n")}));
  EXPECT_STREQ(title, "a.txt");
  EXPECT_EQ(std::string(name), d.at("a.txt"));
  EXPECT_EQ(harness::lines(), lines_t{"21alpha"});
  EXPECT_EQ(save, 0) << "a declined open leaves the unsaved mark";
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' '));
  // The "3" lands right after the "2", giving "231alpha": the declined open also left the cursor
  // where it was.
  harness::press(keys({typed("3"), {K::f2}}));
  EXPECT_EQ(read_bytes(d.at("a.txt")), image("231alpha"));
  EXPECT_FALSE(std::filesystem::exists(d.at("nothere.txt")));
}

TEST_F(FileOpen, CommandLineFileMissing) {
  harness::run_program({d.at("gone.txt")}, {'x', 'n'});
  EXPECT_STREQ(title, "UNTITLED");
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' ')) << "the box area is cleared";
  harness::fresh();
  // Accepting gives the text the missing file's name and one blank line, but nothing is made on
  // disk until a save.
  harness::run_program({d.at("gone.txt")}, {'x', 'y'});
  EXPECT_STREQ(title, "gone.txt");
  EXPECT_EQ(harness::lines(), lines_t{" "});
  EXPECT_FALSE(std::filesystem::exists(d.at("gone.txt")));
}

TEST_F(FileOpen, EmptyNameLeadsToTheCreateQuestion) {
  harness::set_text({"text"});
  save = 1;
  harness::press(keys({{K::f3, K::enter}}));
  EXPECT_EQ(cells(13, 21, 55), "File Does Not Exist. CREATE ?[Y/N]:");
  harness::set_text({"text"});
  harness::press(keys({{K::f3, K::enter}, typed("n")}));
  EXPECT_EQ(harness::lines(), lines_t{"text"});

  harness::press(keys({{K::f3, K::enter}, typed("y")}));
  EXPECT_STREQ(title, "");
  // Accepting the empty name left name empty, so the save has no file to open and fails, and the
  // typed "a" stays unsaved.
  harness::press(keys({typed("a"), {K::f2}}));
  EXPECT_EQ(harness::boxed_message(), "Error: No such file or directory. Press a KEY")
      << "an empty name cannot be saved";
  EXPECT_EQ(save, 0);
}

TEST_F(FileOpen, EscAtTheOpenPromptChangesNothing) {
  write_bytes(d.at("a.txt"), "alpha\n");
  harness::run_program({d.at("a.txt")}, {'x'});
  harness::press(typed("1"));
  // The "n" only declines the save. It does not drop the changes, so after Esc the text is still
  // there and still marked unsaved.
  harness::press(keys({{K::f3}, typed("n"), typed(d.at("other")), {K::esc}}));
  EXPECT_EQ(std::string(name), d.at("a.txt"));
  EXPECT_STREQ(title, "a.txt");
  EXPECT_EQ(harness::lines(), lines_t{"1alpha"});
  EXPECT_EQ(save, 0);
  EXPECT_EQ(cells(3, 2, 7), "1alpha");
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' '));
}

TEST_F(FileOpen, PromptKeys) {
  write_bytes(d.at("ab"), "found\n");
  harness::set_text({"text"});
  save = 1;
  // Backspace with nothing typed does nothing; after a character it takes it back.
  harness::press(keys({{K::f3, K::backspace}, typed(d.at("abq")), {K::backspace, K::enter}}));
  EXPECT_EQ(harness::lines(), lines_t{"found"});
  // An arrow key rings and is not taken: the name goes on after it.
  write_bytes(d.at("abcd"), "four\n");
  harness::set_text({"text"});
  const long bells = con::screen.bells;
  // The file "ab" exists too, so a name cut off at the arrow would load "found" and not "four".
  harness::press(keys({{K::f3}, typed(d.at("ab")), {K::left}, typed("cd"), {K::enter}}));
  EXPECT_EQ(harness::lines(), lines_t{"four"});
  EXPECT_EQ(std::string(name), d.at("abcd"));
  EXPECT_EQ(con::screen.bells - bells, 1);
}

TEST_F(FileOpen, ReadErrorKeepsTheText) {
  write_bytes(d.at("a.txt"), "alpha\n");
  // On Linux this file opens normally, but reading it from address 0, which is not mapped, fails.
  // The error therefore comes from the read and not from the open.
  const auto open_mem = keys({{K::f3}, typed("/proc/self/mem"), {K::enter}});
  harness::run_program({d.at("a.txt")}, {'x'});
  save = 1;
  harness::press(open_mem);
  EXPECT_EQ(cells(13, 21, 58), "Error in reading the file. Press a KEY") << "waiting for a key";
  EXPECT_EQ(harness::lines(), lines_t{"alpha"});
  EXPECT_STREQ(title, "a.txt");
  EXPECT_EQ(std::string(name), d.at("a.txt"));

  harness::fresh();
  harness::run_program({d.at("a.txt")}, {'x'});
  save = 1;
  // The extra key dismisses the message, after which the old text has to be back on the screen.
  harness::press(keys({open_mem, {'k'}}));
  EXPECT_EQ(harness::lines(), lines_t{"alpha"});
  EXPECT_EQ(cells(3, 2, 6), "alpha");
  EXPECT_EQ(save, 1);
}

// With no memory for the records the load is abandoned and the text stays.
TEST_F(FileOpen, NoMemoryForRecordsKeepsTheText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit cannot be set under AddressSanitizer";
#endif
  {
    std::ofstream f(d.at("big.txt"));
    // These lines come to about 2.3 MB, so the file's bytes alone would fit in the 8 MB of room
    // allowed below.
    for (int i = 0; i < 200000; ++i) f << "line " << i << "\n";
  }
  write_bytes(d.at("a.txt"), "alpha\nbeta\n");
  ASSERT_NE(load(d.at("a.txt")), 0);
  // The limit is set in a child because it would otherwise hold for the tests that follow. Failed
  // expectations in the child would not reach this process, so its findings come back as bits of
  // the exit code.
  int code = file_test::in_child([&] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The first number in statm is the mapped size in pages, so the limit is what is mapped now
    // plus 8 MB.
    rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (8 << 20);
    struct rlimit lim{room, room};
    // The 2 is none of the bits used below, so a limit that could not be set is told apart from a
    // failed check.
    if (setrlimit(RLIMIT_AS, &lim) != 0) return 2;
    save = 1;
    harness::press(keys({{K::f3}, typed(d.at("big.txt")), {K::enter}}));  // stops at the message
    int bits = 0;
    if (harness::lines() != lines_t{"alpha", "beta"}) bits |= 8;
    if (std::strcmp(title, "a.txt") != 0 || name != d.at("a.txt")) bits |= 16;
    if (cells(13, 21, 59) != "No memory to load the file. Press a KEY") bits |= 32;
    return bits;
  });
  EXPECT_EQ(code, 0) << "8 text changed, 16 file changed, 32 no message";
}

TEST_F(FileOpen, AltXAsksAboutUnsavedChanges) {
  auto o = harness::run_program({}, {'x', K::alt_x});
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(cells(13, 21, 56), "File UNTITLED not saved. Save [y/n]:") << "waiting for the answer";

  harness::fresh();
  o = harness::run_program({}, {'x', K::alt_x, 'n'});
  EXPECT_TRUE(o.exited);

  harness::fresh();
  // The text has no file yet, so the "y" leads on to a name prompt, and the program ends after
  // that save.
  o = harness::run_program(
      {}, keys({{'x'}, typed("kept"), {K::alt_x}, typed("y"), typed(d.at("out.txt")), {K::enter}}));
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(read_bytes(d.at("out.txt")), image("kept"));  // the reset's blank is not written
}

// Answering yes and then not saving keeps the program and the text.
TEST_F(FileOpen, AltXKeepsTextThatWasNotSaved) {
  auto o = harness::run_program({}, keys({{'x'}, typed("kept"), {K::alt_x}, typed("y"), {K::esc}}));
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(harness::lines(), lines_t{"kept "});
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' ')) << "the question is taken off the text";
  // The directory does not exist, so the save fails. The 'k' dismisses its message, and the
  // program must go on with the text still unsaved.
  o = harness::press(keys({{K::alt_x}, typed("y"), typed(d.at("no/dir/f")), {K::enter, 'k'}}));
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(harness::lines(), lines_t{"kept "});
  EXPECT_EQ(save, 0);
}

}  // namespace
