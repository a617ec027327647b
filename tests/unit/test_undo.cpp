// Undo (Ctrl-Z) and redo (Alt-Z) of every command that changes the text,
// through the key loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "harness.h"
#include "keyloop.h"
#include "keys.h"
#include "state.h"
#include "test_editing_fixture.h"
#include "test_file_fixture.h"
#include "undo.h"

using editing_test::numbered;
using editing_test::place;
using editing_test::Start;
using editing_test::state;
namespace K = con::key;

namespace {

using keys = std::vector<std::uint16_t>;

// Every test starts from a fresh harness, and TearDown puts the global undo_limit back, because
// one test lowers it to 4096 and then to 100. With the low bound left in place, a later test in
// the same process could lose its steps to the bound and not to the behaviour it tests.
class Undo : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
  // 64 << 20 is 67,108,864 bytes; starting from a std::size_t makes the shift run in the type of
  // the limit.
  void TearDown() override { undo_limit = std::size_t{64} << 20; }
};

// The cast comes first so that a char from 0x80 up, negative where char is signed, is not
// sign-extended on its way to a key word.
std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

// The left side is taken by value, so a chain such as typed("ab") + keys{K::left} + typed("c")
// grows one list and leaves the named operands, such as mark_b, unchanged.
keys operator+(keys k, const keys& more) {
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

keys typed(const std::string& s) { return harness::typed(s); }
// The parentheses matter: braces would pick the vector's list constructor, not n copies of key. n
// must not be negative, since the cast would turn it into a huge count.
keys times(int n, std::uint16_t key) { return keys(static_cast<std::size_t>(n), key); }

// The text with each line's trailing blanks dropped: blanks the cursor adds
// past a line's end and takes back are no change to the text.
std::vector<std::string> trimmed(std::vector<std::string> v) {
  // Works on its own copy, so the caller's lines stay as they were. "x  " becomes "x" and a line
  // of blanks becomes ""; the empty() test must come first, as back() on an empty string is
  // undefined.
  for (std::string& s : v)
    while (!s.empty() && s.back() == ' ') s.pop_back();
  return v;
}

std::string marks() {
  return std::to_string(xx1) + "," + std::to_string(yy1) + "-" + std::to_string(xx2) + "," + std::to_string(yy2);
}

// Mark the block from index `from` to index `to` (just after it) on line 1,
// leaving the cursor at `to`.
keys mark_on_line_1(int from, int to) {
  return keys{K::ctrl_pgup, K::home} + times(from, K::right) + keys{K::ctrl_k, ch('b')} +
         times(to - from, K::right) + keys{K::ctrl_k, ch('k')};
}

// One case: where it starts, the keys, how many steps to undo, and the text
// and editing state that gives.
struct Case {
  // Names the case in each failure message of run(), since many cases share one test.
  const char* what;
  Start start;
  keys keys_;
  // Also the number of redos run() presses. It must equal the steps undone, or redo_steps() would
  // not come down to 0 afterwards.
  int undos;
  // Compared exactly, trailing blanks included, so a case can demand that typed blanks survive, as
  // "x  " does.
  std::vector<std::string> text;
  std::string state;
};

// Run a case, then redo as many steps: the text must be the one the keys
// left; one more redo rings the bell and changes nothing.
void run(const Case& c) {
  // SetUp runs once for a whole test, not for each case of its table, so the reset is needed here
  // to keep one case's steps out of the next.
  harness::fresh();
  place(c.start);
  harness::press(c.keys_);
  const std::vector<std::string> after = harness::lines();
  // Guards against a case whose keys do nothing, which would pass the undo check without testing
  // it. Trimming keeps blanks added by mere cursor moves from counting as a change. A failed
  // ASSERT returns from run() only, so the remaining cases still run.
  ASSERT_NE(trimmed(after), trimmed(c.start.text)) << c.what << ": the keys change the text";
  harness::press(times(c.undos, K::ctrl_z));
  EXPECT_EQ(harness::lines(), c.text) << c.what;
  EXPECT_EQ(state(), c.state) << c.what;
  harness::press(times(c.undos, K::alt_z));
  // Trimmed on both sides, unlike the undo check above: redo need not bring back blanks that only
  // the cursor had added.
  EXPECT_EQ(trimmed(harness::lines()), trimmed(after)) << c.what << ": redo";
  EXPECT_EQ(redo_steps(), 0) << c.what;
  // The counter is read before the key and compared as a difference, so bells rung earlier in the
  // case do not matter.
  long bells = con::screen.bells;
  harness::press({K::alt_z});
  EXPECT_EQ(con::screen.bells - bells, 1) << c.what << ": nothing more to redo";
  EXPECT_EQ(trimmed(harness::lines()), trimmed(after)) << c.what;
}

TEST_F(Undo, TypingAndCharacterCommands) {
  // A run of typing is split where a word starts after blanks: "ab cd" is the steps "ab " and
  // "cd", so one undo leaves "ab ". Moving the cursor splits it too, even when it comes back to
  // the same place. Del and Tab are steps of their own: Tab at index 1 of "ab" inserts eight
  // blanks, and undoing only the "x" typed next leaves the cursor at index 9.
  const Case cases[] = {
      {"a run of typed characters is one step", {.text = {"xy"}, .arr = 1}, typed("abc"), 1, {"xy"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3"},
      {"a word and the blank after it are a step", {.text = {""}}, typed("ab cd"), 1, {"ab "},
       "line 1 arr 3 col 5 tck 0 page 1 row 3"},
      {"two words are two steps", {.text = {""}}, typed("ab cd"), 2, {""},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"blanks before a word go with the word before", {.text = {"x"}, .arr = 1}, typed("  y"), 1, {"x  "},
       "line 1 arr 3 col 5 tck 0 page 1 row 3"},
      {"moving away ends the run", {.text = {""}}, typed("ab") + keys{K::left} + typed("c"), 1, {"ab"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3"},
      {"a run moved away from and back to is two steps", {.text = {""}},
       typed("ab") + keys{K::left, K::right} + typed("c"), 2, {""}, "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"overwriting", {.text = {"abc"}, .ins = 0}, typed("xy"), 1, {"abc"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"overwriting past the end", {.text = {"ab"}, .arr = 4, .ins = 0}, typed("x"), 1, {"ab"},
       "line 1 arr 4 col 6 tck 0 page 1 row 3"},
      {"typing at the right edge scrolls back", {.text = {std::string(77, 'a')}, .arr = 77}, typed("xyz"), 1,
       {std::string(77, 'a')}, "line 1 arr 77 col 76 tck 3 page 1 row 3"},
      {"Tab", {.text = {"ab"}, .arr = 1}, {K::tab}, 1, {"ab"}, "line 1 arr 1 col 3 tck 0 page 1 row 3"},
      {"Tab then typing are two steps", {.text = {"ab"}, .arr = 1}, keys{K::tab} + typed("x"), 1,
       {"a        b"}, "line 1 arr 9 col 11 tck 0 page 1 row 3"},
      {"Del", {.text = {"abc"}, .arr = 1}, {K::del}, 1, {"abc"}, "line 1 arr 1 col 3 tck 0 page 1 row 3"},
      {"Del twice is two steps", {.text = {"abc"}, .arr = 1}, {K::del, K::del}, 1, {"ac"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3"},
      {"Del on an empty line removes it", {.text = {"a", "", "b"}, .line = 2}, {K::del}, 1, {"a", "", "b"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"Backspace", {.text = {"abc"}, .arr = 2}, {K::backspace}, 1, {"abc"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3"},
      {"Backspace on an empty line", {.text = {"a", "", "b"}, .line = 2}, {K::backspace}, 1, {"a", "", "b"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"Backspace on the first line, empty", {.text = {"", "b"}}, {K::backspace}, 1, {"", "b"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Undo, LineCommands) {
  const Case cases[] = {
      {"Enter splits", {.text = {"abcd"}, .arr = 2}, {K::enter}, 1, {"abcd"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3"},
      {"Enter at the start of the first line", {.text = {"ab", "cd"}}, {K::enter}, 1, {"ab", "cd"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Enter at the end of the last line", {.text = {"ab", "cd"}, .line = 2, .arr = 2}, {K::enter}, 1,
       {"ab", "cd"}, "line 2 arr 2 col 4 tck 0 page 1 row 4"},
      {"Enter in overwrite mode adds a last line", {.text = {"ab", "cd"}, .line = 2, .arr = 1, .ins = 0},
       {K::enter}, 1, {"ab", "cd"}, "line 2 arr 1 col 3 tck 0 page 1 row 4"},
      {"Enter on row 23 scrolls; undo shows the line again",
       {.text = numbered(30), .line = 21, .arr = 4}, {K::enter}, 1, numbered(30),
       "line 21 arr 4 col 6 tck 0 page 2 row 22"},
      {"three Enters are three steps", {.text = {"abc"}, .arr = 1}, {K::enter, K::enter, K::enter}, 2,
       {"a", "bc"}, "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"Ctrl-Y on the first line", {.text = {"a", "b", "c"}, .arr = 1}, {K::ctrl_y}, 1, {"a", "b", "c"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3"},
      {"Ctrl-Y twice, one undone", {.text = {"a", "b", "c"}}, {K::ctrl_y, K::ctrl_y}, 1, {"b", "c"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Ctrl-Y twice, both undone", {.text = {"a", "b", "c"}}, {K::ctrl_y, K::ctrl_y}, 2, {"a", "b", "c"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Ctrl-Y on the last line empties it", {.text = {"a", "b"}, .line = 2}, {K::ctrl_y}, 1, {"a", "b"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"Ctrl-Y on the only line", {.text = {"abc"}, .arr = 2}, {K::ctrl_y}, 1, {"abc"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3"},
      {"Ctrl-D", {.text = {"ab cd"}}, {K::ctrl_d}, 1, {"ab cd"}, "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Ctrl-D twice is two steps", {.text = {"ab cd ef"}}, {K::ctrl_d, K::ctrl_d}, 1, {"cd ef"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Ctrl-D of a line's only word removes the line", {.text = {"ab", "cd"}}, {K::ctrl_d}, 1, {"ab", "cd"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"typing, Enter, typing: three steps, two undone", {.text = {""}}, typed("ab") + keys{K::enter} + typed("c"),
       2, {"ab"}, "line 1 arr 2 col 4 tck 0 page 1 row 3"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Undo, BlockCommandsAndReplace) {
  const std::vector<std::string> two = {"abc", "def"};
  const keys mark_b = mark_on_line_1(1, 3);  // the block "bc", the cursor after it
  const Case cases[] = {
      {"Ctrl-K c", {.text = two}, mark_b + keys{K::down, K::ctrl_k, ch('c')}, 1, two,
       "line 2 arr 3 col 5 tck 0 page 1 row 4"},
      {"Ctrl-K y", {.text = two}, mark_b + keys{K::ctrl_k, ch('y')}, 1, two,
       "line 1 arr 3 col 5 tck 0 page 1 row 3"},
      {"Ctrl-K m", {.text = two}, mark_b + keys{K::down, K::ctrl_k, ch('m')}, 1, two,
       "line 2 arr 3 col 5 tck 0 page 1 row 4"},
      {"Ctrl-K y of whole lines", {.text = {"a", "b", "c", "d"}},
       keys{K::down, K::ctrl_k, ch('b'), K::down, K::down, K::ctrl_k, ch('k'), K::ctrl_k, ch('y')}, 1,
       {"a", "b", "c", "d"}, "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"a cut seen from far away", {.text = numbered(60)},
       keys{K::ctrl_k, ch('b'), K::down, K::ctrl_k, ch('k'), K::ctrl_pgdn, K::ctrl_k, ch('y')}, 1, numbered(60),
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"BLOCK Cut", {.text = two}, mark_b + keys{K::alt_b, ch('c')}, 1, two,
       "line 1 arr 3 col 5 tck 0 page 1 row 3"},
      {"BLOCK Copy then Paste", {.text = two}, mark_b + keys{K::alt_b, ch('o'), K::down, K::alt_b, ch('p')}, 1,
       two, "line 2 arr 3 col 5 tck 0 page 1 row 4"},
      {"Replace on the cursor's line", {.text = {"ab cd"}},
       keys{K::alt_s, ch('r')} + typed("cd") + keys{K::enter} + typed("xyz") + keys{K::enter}, 1, {"ab cd"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Replace far away shows the line", {.text = numbered(40)},
       keys{K::alt_s, ch('r')} + typed("35") + keys{K::enter} + typed("XX") + keys{K::enter}, 1, numbered(40),
       "line 35 arr 5 col 7 tck 0 page 25 row 13"},
  };
  for (const Case& c : cases) run(c);
}

// The marks are part of what a step restores, in both directions: undoing the cut brings them back
// with the text, and redoing it clears them again.
TEST_F(Undo, CutAndEnterGiveTheMarksBack) {
  place({.text = {"abc", "def"}});
  harness::press(mark_on_line_1(1, 3));
  ASSERT_EQ(marks(), "1,1-3,1");
  harness::press({K::ctrl_k, ch('y')});
  ASSERT_EQ(marks(), "0,0-0,0");
  harness::press({K::ctrl_z});
  EXPECT_EQ(marks(), "1,1-3,1") << "the cut reset them";
  harness::press({K::alt_z});
  EXPECT_EQ(marks(), "0,0-0,0");
  harness::press({K::ctrl_z, K::home, K::enter});
  ASSERT_EQ(marks(), "1,2-3,2") << "Enter above the block moves it down";
  harness::press({K::ctrl_k, ch('b')});  // a mark set after the change stays where it is put
  harness::press({K::ctrl_z});
  EXPECT_EQ(marks(), "1,1-3,1");
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"abc", "def"}));
}

TEST_F(Undo, NothingToUndoOrRedoRings) {
  place({.text = {"abc"}, .arr = 1});
  // Set by hand so that the last check shows neither key touching the unsaved mark when there is
  // no step to take.
  save = 1;
  long bells = con::screen.bells;
  harness::press({K::ctrl_z, K::alt_z});
  EXPECT_EQ(con::screen.bells - bells, 2);
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"abc"});
  EXPECT_EQ(state(), "line 1 arr 1 col 3 tck 0 page 1 row 3");
  EXPECT_EQ(save, 1);
}

TEST_F(Undo, ANewChangeDropsTheStepsUndone) {
  place({.text = {""}});
  // Ctrl-Z takes back "cd" and leaves "ab "; the "x" typed next makes "ab x". The undone "cd" must
  // be dropped, since it was recorded against a text that no longer exists.
  harness::press(typed("ab cd") + keys{K::ctrl_z} + typed("x"));
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"ab x"});
  EXPECT_EQ(redo_steps(), 0);
  long bells = con::screen.bells;
  harness::press({K::alt_z});
  EXPECT_EQ(con::screen.bells - bells, 1);
  // Two steps remain, "x" and "ab ", so the typing after an undo did not join the run before it.
  harness::press({K::ctrl_z, K::ctrl_z});
  EXPECT_EQ(harness::lines(), std::vector<std::string>{""});
}

// save is 1 while the text is at the state opened or saved and 0 otherwise. It has to follow the
// position in the history, so undo and redo can turn it either way.
TEST_F(Undo, TheUnsavedMarkFollowsTheSavedState) {
  place({.text = {"abc"}});
  save = 1;  // as after an open
  harness::press(typed("x"));
  EXPECT_EQ(save, 0);
  harness::press({K::ctrl_z});
  EXPECT_EQ(save, 1) << "back to the state opened";
  harness::press({K::alt_z});
  EXPECT_EQ(save, 0);
  // The first Ctrl-Z returns to the opened state and sets the mark; the second finds no step and
  // must not clear it.
  harness::press({K::ctrl_z, K::ctrl_z});
  EXPECT_EQ(save, 1) << "nothing to undo: the mark stays";
  harness::press({K::enter});
  harness::press({K::ctrl_z});
  EXPECT_EQ(save, 1) << "Enter undone";
  harness::press({K::alt_z});
  EXPECT_EQ(save, 0) << "Enter done again";
}

TEST_F(Undo, ASaveKeepsTheHistory) {
  file_test::TempDir dir;
  const std::string path = dir.at("a.txt");
  // Two lines, so the split of the typed-in first line gives three and its undo visibly joins them
  // again.
  file_test::write_bytes(path, "one\ntwo\n");
  // The credit screen's key; type on line 1, split it, save, then undo both.
  harness::run_program({path}, typed(" ") + typed("xy") + keys{K::enter, K::f2});
  ASSERT_EQ(trimmed(harness::lines()), (std::vector<std::string>{"xy", "one", "two"}));
  ASSERT_EQ(save, 1);
  // The save kept both steps, so this undoes the Enter: the text moves off the saved state and
  // save drops to 0, although the file was just written.
  harness::press({K::ctrl_z});
  EXPECT_EQ(trimmed(harness::lines()), (std::vector<std::string>{"xyone", "two"}));
  EXPECT_EQ(state(), "line 1 arr 2 col 4 tck 0 page 1 row 3");
  EXPECT_EQ(save, 0);
  harness::press({K::ctrl_z});
  EXPECT_EQ(trimmed(harness::lines()), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(save, 0) << "a file named at start-up counts as changed, as its mark showed";
  // Redoes the typing and then the Enter; only the second redo reaches the state that was saved.
  harness::press({K::alt_z, K::alt_z});
  EXPECT_EQ(trimmed(harness::lines()), (std::vector<std::string>{"xy", "one", "two"}));
  EXPECT_EQ(save, 1) << "back at the state saved";
  // Saving one step back moves the saved state there, while the undone Enter stays available to
  // redo.
  harness::press({K::ctrl_z, K::f2});
  EXPECT_EQ(save, 1);
  harness::press({K::alt_z});
  EXPECT_EQ(save, 0) << "the state saved is now the one before the redo";
  harness::press({K::ctrl_z});
  EXPECT_EQ(save, 1);
}

// If typing after the save joined the step before it, one undo would take back "ab" and "cd"
// together and jump past the saved text, leaving no way to stop there.
TEST_F(Undo, ASaveEndsARunOfTyping) {
  file_test::TempDir dir;
  const std::string path = dir.at("c.txt");
  file_test::write_bytes(path, "\n");
  harness::run_program({path}, typed(" ") + typed("ab") + keys{K::f2} + typed("cd"));
  ASSERT_EQ(trimmed(harness::lines()), std::vector<std::string>{"cdab"}) << "a save puts the cursor at the start";
  harness::press({K::ctrl_z});
  EXPECT_EQ(trimmed(harness::lines()), std::vector<std::string>{"ab"});
  EXPECT_EQ(save, 1) << "the text saved";
}

TEST_F(Undo, ASaveThatReadsTheFileBackStartsANewHistory) {
  file_test::TempDir dir;
  const std::string path = dir.at("d.txt");
  file_test::write_bytes(path, "x\n");
  // Ctrl-P Ctrl-I stores a Tab, which a load reads as blanks: the save reads the file back.
  harness::run_program({path}, typed(" ") + keys{K::ctrl_p, 0x1709, K::f2});
  ASSERT_EQ(save, 1);
  // The text read back is not the one the steps were recorded on, as the stored Tab is now blanks,
  // so the old steps must go.
  ASSERT_EQ(undo_steps(), 0);
  long bells = con::screen.bells;
  harness::press({K::ctrl_z});
  EXPECT_EQ(con::screen.bells - bells, 1);
  // The first nine characters are the eight blanks of the Tab and the "x", which shows that the
  // refused undo left the text alone.
  EXPECT_EQ(harness::lines()[0].substr(0, 9), "        x");
}

TEST_F(Undo, NewAndOpenStartANewHistory) {
  file_test::TempDir dir;
  const std::string path = dir.at("b.txt");
  file_test::write_bytes(path, "bee\n");
  place({.text = {"abc"}});
  harness::press(typed("x") + keys{K::alt_f, ch('n'), ch('n')});  // New, "n" to the save question
  EXPECT_EQ(trimmed(harness::lines()), std::vector<std::string>{""});
  EXPECT_EQ(undo_steps(), 0);
  long bells = con::screen.bells;
  harness::press({K::ctrl_z});
  EXPECT_EQ(con::screen.bells - bells, 1);
  EXPECT_EQ(trimmed(harness::lines()), std::vector<std::string>{""});
  // The typed "y" makes the text changed, so F3 asks about saving first; the "n" answers that
  // question before the path is typed.
  harness::press(typed("y") + keys{K::f3, ch('n')} + typed(path) + keys{K::enter});
  ASSERT_EQ(harness::lines(), std::vector<std::string>{"bee"});
  EXPECT_EQ(save, 1);
  // The "x" and "y" typed into the earlier texts must not be undone in the opened one.
  harness::press({K::ctrl_z});
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"bee"});
  harness::press(typed("z") + keys{K::ctrl_z});
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"bee"});
  EXPECT_EQ(save, 1) << "back to the state opened";
}

TEST_F(Undo, TheHistoryKeepsToItsBound) {
  // Low enough for 60 Enters to outgrow it, so the oldest steps are dropped while newer ones stay.
  undo_limit = 4096;
  place({.text = {""}});
  for (int i = 0; i < 60; ++i) harness::press({K::enter});
  EXPECT_LE(undo_bytes_held(), undo_limit);
  const long kept = undo_steps();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 60) << "the oldest steps went";
  harness::press(times(static_cast<int>(kept), K::ctrl_z));
  // Sixty Enters in one empty line give 61 lines and each undo joins one back: with 20 steps kept,
  // for example, 41 lines would remain.
  EXPECT_EQ(harness::lines().size(), static_cast<std::size_t>(61 - kept)) << "back to the oldest step kept";
  long bells = con::screen.bells;
  harness::press({K::ctrl_z});
  EXPECT_EQ(con::screen.bells - bells, 1);
  // The undo stops short of where the text began, so no position left in the history may count as
  // saved.
  EXPECT_EQ(save, 0) << "the saved state went with the oldest steps";

  // The undone steps are still there to redo at this point, so the change has to clear those as
  // well.
  undo_limit = 100;  // less than any step: a change clears the history and stays out of it
  bells = con::screen.bells;
  harness::press(typed("q") + keys{K::ctrl_z});
  EXPECT_EQ(con::screen.bells - bells, 1);
  // The "q" stays because its step was never kept and Ctrl-Z had nothing to take back. The text is
  // taken by its length cct, not up to a terminating zero.
  EXPECT_EQ(std::string(t->a, t->cct), "q");
  EXPECT_EQ(undo_steps(), 0);
  EXPECT_EQ(redo_steps(), 0);
  EXPECT_EQ(undo_bytes_held(), 0u);
}

TEST_F(Undo, UndoShowsTheChangeFromFarAway) {
  place({.text = numbered(100), .line = 50, .arr = 2, .page = 40});
  harness::press(typed("ab") + keys{K::ctrl_pgdn});
  harness::press({K::ctrl_z});
  EXPECT_EQ(state(), "line 50 arr 2 col 4 tck 0 page 40 row 13");
  // Columns 2 to 8 hold the seven characters of the line, so the screen itself was redrawn and not
  // just the cursor's numbers.
  EXPECT_EQ(harness::cells(13, 2, 8), "line 50");
  // Redo is tried from the opposite end, the top. It leaves the cursor after the two characters
  // put back at index 2, so arr is 4 and col 6.
  harness::press({K::ctrl_pgup, K::alt_z});
  EXPECT_EQ(state(), "line 50 arr 4 col 6 tck 0 page 40 row 13");
  EXPECT_EQ(harness::cells(13, 2, 10), "liabne 50");
}

}  // namespace
