// Character entry, Tab, line split and deletion, with the block marks they move.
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

using editing_test::line;
using editing_test::numbered;
using editing_test::place;
using editing_test::repainted;
using editing_test::Start;
using editing_test::state;
namespace K = con::key;

namespace {

class Editing : public ::testing::Test {
 protected:
  // Runs once for each test, not for each case in a table; there place() sets up the start of
  // every case.
  void SetUp() override { harness::fresh(); }
};

std::string rep(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }
// The character at index i is i % 10, so digits(12) is "012345678901". A character lost or moved
// in a long line then shows in the comparison, which a line of equal letters could hide.
std::string digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// One case: where it starts, the keys, and what it leaves.
struct Case {
  const char* what;
  Start start;
  std::vector<std::uint16_t> keys;
  std::vector<std::string> lines;  // the whole text afterwards
  std::string state;               // editing_test::state() afterwards
  long bells;                      // bells rung by the keys
  bool repaint;                    // the text area was repainted
};

// Check that the text area shows exactly what a repaint would show now.
void expect_screen_follows_text(const char* what) {
  // The cells are copied before ref_scr() runs, because the repaint overwrites the very area under
  // test. The area is rows 3 to 23 and columns 2 to 79, so 21 rows of 78 cells.
  std::vector<std::string> shown;
  std::vector<int> attrs;
  for (int r = 3; r <= 23; ++r) {
    shown.push_back(harness::cells(r, 2, 79));
    for (int c = 2; c <= 79; ++c) attrs.push_back(harness::attr(c, r));
  }
  ref_scr();
  for (int r = 3; r <= 23; ++r) {
    EXPECT_EQ(shown[static_cast<std::size_t>(r - 3)], harness::cells(r, 2, 79)) << what << ": row " << r;
    // Attributes were stored row by row, so column 2 of row 4 is at index 78. The check is fatal
    // to stop at the first wrong cell instead of reporting up to 1638 of them; it leaves this
    // helper only, and the caller goes on with its next case.
    for (int c = 2; c <= 79; ++c)
      ASSERT_EQ(attrs[static_cast<std::size_t>((r - 3) * 78 + c - 2)], harness::attr(c, r)) << what << ": cell " << c << "," << r;
  }
}

// Bells are counted as a difference, since the counter runs on from case to case. It is read after
// place(), so that only the keys of the case count.
void run(const Case& c) {
  place(c.start);
  long bells = con::screen.bells;
  harness::press(c.keys);
  EXPECT_EQ(harness::lines(), c.lines) << c.what;
  EXPECT_EQ(state(), c.state) << c.what;
  EXPECT_EQ(con::screen.bells - bells, c.bells) << c.what;
  // This has to be asked before the screen comparison, whose own ref_scr() would wipe out the mark
  // and make every case look repainted.
  bool was_repainted = repainted();
  EXPECT_EQ(was_repainted, c.repaint) << c.what;
  if (!was_repainted) {  // the mark itself is not text: put back what it covers
    writechar(editing_test::mark_row, 79, 0, 3);
  }
  expect_screen_follows_text(c.what);
}

// When the cursor would pass column 79 the view scrolls instead: typing at index 77 with tck 0
// ends at index 78 with tck 1, still in column 79, and needs a repaint. A refused key must not
// scroll, so text, index, tck and column all stay as they were and the bell rings once for each
// key.
TEST_F(Editing, Typing) {
  // Typing fills a line up to 123 characters. With 122 there, the x of "xy" goes in at index 122
  // and the y is refused. The starts with tck 45 and 47 differ in the view: the first is already
  // in column 79 and scrolls to tck 46, the second moves from column 77 to 78 without a repaint.
  const std::string d122 = digits(122), d123 = digits(123);
  // clang-format off
  const Case cases[] = {
      {"insert in the middle", {.text = {"hllo"}, .arr = 1}, harness::typed("e"), {"hello"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3", 0, false},
      {"overwrite past the end", {.text = {"hi"}, .arr = 5, .ins = 0}, harness::typed("x"), {"hi   x"},
       "line 1 arr 6 col 8 tck 0 page 1 row 3", 0, false},
      {"insert past the end", {.text = {"hi"}, .arr = 5}, harness::typed("x"), {"hi   x"},
       "line 1 arr 6 col 8 tck 0 page 1 row 3", 0, false},
      {"overwrite a full line, column 79", {.text = {d122}, .arr = 122, .tck = 45, .ins = 0},
       harness::typed("xy"), {d122 + "x"}, "line 1 arr 123 col 79 tck 46 page 1 row 3", 1, true},
      {"overwrite refused at 123 keeps the column", {.text = {d122}, .arr = 122, .tck = 47, .ins = 0},
       harness::typed("xy"), {d122 + "x"}, "line 1 arr 123 col 78 tck 47 page 1 row 3", 1, false},
      {"insert into a 123-character line is refused where the cursor is", {.text = {d123}, .arr = 5},
       harness::typed("CCCC"), {d123}, "line 1 arr 5 col 7 tck 0 page 1 row 3", 4, false},
      {"refused at column 79 leaves the view", {.text = {d123}, .arr = 77}, harness::typed("x"),
       {d123}, "line 1 arr 77 col 79 tck 0 page 1 row 3", 1, false},
      {"refused at the end of a 123-character line", {.text = {d123}, .arr = 123, .tck = 46},
       harness::typed("x"), {d123}, "line 1 arr 123 col 79 tck 46 page 1 row 3", 1, false},
      {"insert at index 123, column 79", {.text = {"abc"}, .arr = 123, .tck = 46}, harness::typed("x"),
       {"abc"}, "line 1 arr 123 col 79 tck 46 page 1 row 3", 1, false},
      {"insert at index 123 keeps the column", {.text = {"abc"}, .arr = 123, .tck = 48},
       harness::typed("x"), {"abc"}, "line 1 arr 123 col 77 tck 48 page 1 row 3", 1, false},
      {"insert at the end of 77 characters", {.text = {rep('a', 77)}, .arr = 77}, harness::typed("x"),
       {rep('a', 77) + "x"}, "line 1 arr 78 col 79 tck 1 page 1 row 3", 0, true},
      {"insert into a 100-character line", {.text = {rep('a', 100)}, .arr = 50}, harness::typed("x"),
       {rep('a', 50) + "x" + rep('a', 50)}, "line 1 arr 51 col 53 tck 0 page 1 row 3", 0, true},
      {"overwrite in column 79 of a short line", {.text = {"abc"}, .arr = 77, .ins = 0},
       harness::typed("x"), {"abc" + rep(' ', 74) + "x"}, "line 1 arr 78 col 79 tck 1 page 1 row 3", 0,
       true},
      {"a character above 127", {.text = {"abc"}}, {con::key_word(0x82)}, {"\x82" "abc"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3", 0, false},
      {"typing on row 23", {.text = numbered(30), .line = 21, .arr = 4}, harness::typed("-"),
       [] { auto v = numbered(30); v[20] = "line- 21"; return v; }(),
       "line 21 arr 5 col 7 tck 0 page 1 row 23", 0, false},
  };
  // clang-format on
  for (const Case& c : cases) run(c);
}

// A Ctrl key without a command rings and enters nothing; after Ctrl-P any
// key enters its character, one that a line file can carry.
TEST_F(Editing, ControlKeysWithoutACommandRingAndCtrlPEntersThem) {
  // Ctrl-A, Ctrl-E, Ctrl-S, Ctrl-X, Ctrl-Q, Ctrl-\, Ctrl-M and Ctrl-I (as
  // the modern encodings give them), Ctrl-Enter (10).
  const std::vector<std::uint16_t> ctrl = {0x1E01, 0x1205, 0x1F13, 0x2D18, 0x1011, 0x2B1C, 0x320D, 0x1709, 0x1C0A};
  // Insert mode, then overwrite mode; the two put characters into a line differently, so each has
  // to refuse these keys.
  for (int mode : {1, 0}) {
    // Set to 1, the value for an unchanged text, because a change sets it to 0 and could not be
    // seen if it were 0 from the start.
    save = 1;
    // The nine bells are one for each key in `ctrl`; a key added to that list needs the count
    // raised here.
    run({"control keys",
         {.text = {"abc"}, .arr = 1, .ins = mode},
         ctrl,
         {"abc"},
         "line 1 arr 1 col 3 tck 0 page 1 row 3",
         9,
         false});
    EXPECT_EQ(save, 1) << "nothing entered, nothing changed";
  }
  // The low byte of a key word is its character: 0x1205 enters 0x05 and 0x1E61 enters "a". After
  // Ctrl-P the Ctrl-K is only a character, so the b behind it is typed as text. The strings are
  // split after an escape because "\x05bc" would read b and c as further hex digits.
  const Case cases[] = {
      {"Ctrl-P Ctrl-E",
       {.text = {"abc"}, .arr = 1},
       {K::ctrl_p, 0x1205},
       {"a\x05"
        "bc"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       false},
      {"Ctrl-P a letter",
       {.text = {"abc"}, .arr = 3},
       {K::ctrl_p, 0x1E61},
       {"abca"},
       "line 1 arr 4 col 6 tck 0 page 1 row 3",
       0,
       false},
      {"Ctrl-P Ctrl-P",
       {.text = {"abc"}},
       {K::ctrl_p, K::ctrl_p},
       {"\x10"
        "abc"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3",
       0,
       false},
      {"Ctrl-P Ctrl-K: no block command",
       {.text = {"abc"}},
       {K::ctrl_p, K::ctrl_k, 0x3062},
       {"\x0b"
        "babc"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       false},
      {"Ctrl-P Ctrl-J: a byte no line holds",
       {.text = {"abc"}},
       {K::ctrl_p, K::ctrl_j},
       {"abc"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       1,
       false},
      {"Ctrl-P F5: no character",
       {.text = {"abc"}},
       {K::ctrl_p, 0x3F00},
       {"abc"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       1,
       false},
  };
  for (const Case& c : cases) run(c);
  place({.text = {"abc"}});
  // What the field normally holds is taken from the screen instead of being written out, so the
  // later check asks only that the prefix mark has given way to it.
  const std::string field = harness::cells(1, 62, 66);
  harness::press({K::ctrl_p});
  EXPECT_EQ(harness::cells(1, 62, 66), "^P   ") << "the prefix mark while it waits";
  // The press before ran out of keys while Ctrl-P was still waiting, so the text is set up again
  // before the full two-key sequence.
  place({.text = {"abc"}});
  harness::press({K::ctrl_p, 0x1205});
  EXPECT_EQ(harness::cells(1, 62, 66), field) << "the mark is gone";
  // One Ctrl-Z must bring back "abc": the prefix and the character it enters count as a single
  // change.
  harness::press({K::ctrl_z});
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"abc"}) << "one step to undo";
}

TEST_F(Editing, BytesALineFileCannotCarryEnterNothing) {
  // F5, Ctrl-@, Shift-Tab, Ctrl-Left (no character), Ctrl-Enter (10), and
  // Ctrl-Z (26, undo) with nothing to undo.
  const std::vector<std::uint16_t> keys = {0x3F00, 0x0300, K::shift_tab, 0x7300, 0x1C0A, 0x2C1A};
  // Six keys, six bells in each mode. Four of the keys carry no character, one is a line feed,
  // which would end the line in a file, and the last is an undo that finds nothing to take back.
  for (int mode : {1, 0}) {
    save = 1;
    run({"refused bytes", {.text = {"abc"}, .arr = 1, .ins = mode}, keys, {"abc"},
         "line 1 arr 1 col 3 tck 0 page 1 row 3", 6, false});
    EXPECT_EQ(save, 1) << "nothing entered, nothing changed";
  }
}

TEST_F(Editing, ControlBytesShowAsGlyphsAtOnce) {
  // A line that holds byte 7, 8 or 13 has to be repainted after the key. That depends on the whole
  // line and not on the typed character: an ordinary x before an old backspace byte asks for it
  // too, while a new byte 9 does not.
  const Case cases[] = {
      {"Ctrl-G inserted",
       {.text = {"abc"}, .arr = 1},
       {K::ctrl_p, 0x2207},
       {"a\x07"
        "bc"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       true},
      {"Ctrl-M overwrites",
       {.text = {"abc"}, .arr = 1, .ins = 0},
       {K::ctrl_p, 0x320D},
       {"a\rc"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       true},
      {"a backspace byte further along",
       {.text = {"ab\bcd"}},
       harness::typed("x"),
       {"xab\bcd"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3",
       0,
       true},
      {"Ctrl-I is a character",
       {.text = {"abc"}},
       {K::ctrl_p, 0x1709},
       {"\tabc"},
       "line 1 arr 1 col 3 tck 0 page 1 row 3",
       0,
       false},
  };
  for (const Case& c : cases) run(c);
  place({.text = {"abc"}, .arr = 1});
  harness::press({K::ctrl_p, 0x2207});
  // Columns 2 to 5 are the first four characters of the line at tck 0, so byte 7 must take up
  // exactly one cell between a and b.
  EXPECT_EQ(harness::cells(3, 2, 5), "a\x07" "bc") << "the byte stands in its cell as a glyph";
}

// A refused Tab is silent, unlike a refused character: the cases that change nothing still expect
// no bells.
TEST_F(Editing, Tab) {
  // Tab moves eight places: insert mode puts in eight blanks, overwrite mode steps over the text
  // and adds blanks only past its end. The limit is again 123, so 115 characters take the blanks
  // and 116 do not, and a cursor at index 115 moves to 123 while one at 116 stays. From index 73
  // the cursor reaches 81, which needs tck 4 to stay in column 79.
  const Case cases[] = {
      {"insert inside", {.text = {"abc"}, .arr = 1}, {K::tab}, {"a        bc"},
       "line 1 arr 9 col 11 tck 0 page 1 row 3", 0, true},
      {"insert from column 75", {.text = {rep('x', 73)}, .arr = 73}, {K::tab}, {rep('x', 73) + rep(' ', 8)},
       "line 1 arr 81 col 79 tck 4 page 1 row 3", 0, true},
      {"overwrite from column 75", {.text = {rep('x', 100)}, .arr = 83, .tck = 10, .ins = 0}, {K::tab},
       {rep('x', 100)}, "line 1 arr 91 col 79 tck 14 page 1 row 3", 0, true},
      {"overwrite at the end", {.text = {"abc"}, .arr = 3, .ins = 0}, {K::tab}, {"abc        "},
       "line 1 arr 11 col 13 tck 0 page 1 row 3", 0, true},
      {"overwrite from column 79", {.text = {"abc"}, .arr = 115, .tck = 38, .ins = 0}, {K::tab},
       {"abc" + rep(' ', 120)}, "line 1 arr 123 col 79 tck 46 page 1 row 3", 0, true},
      {"insert into 116 characters", {.text = {rep('x', 116)}, .arr = 5}, {K::tab}, {rep('x', 116)},
       "line 1 arr 5 col 7 tck 0 page 1 row 3", 0, false},
      {"insert into 115 characters", {.text = {rep('x', 115)}, .arr = 5}, {K::tab},
       {rep('x', 5) + rep(' ', 8) + rep('x', 110)}, "line 1 arr 13 col 15 tck 0 page 1 row 3", 0, true},
      {"insert at index 116", {.text = {"abc"}, .arr = 116, .tck = 39}, {K::tab}, {"abc"},
       "line 1 arr 116 col 79 tck 39 page 1 row 3", 0, false},
      {"overwrite at index 116", {.text = {"abc"}, .arr = 116, .tck = 39, .ins = 0}, {K::tab}, {"abc"},
       "line 1 arr 116 col 79 tck 39 page 1 row 3", 0, false},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Editing, Enter) {
  auto with = [](std::vector<std::string> v, std::size_t at, const std::string& s) {
    v.insert(v.begin() + static_cast<long>(at), s);
    return v;
  };
  // In insert mode Enter splits the line; when only blanks lie before the cursor's end of the line
  // they are cut, so "ab  " leaves "ab", but "ab  cd" keeps them. In overwrite mode it moves down
  // and adds a line only below the last one. Both return to index 0 and tck 0. On row 23 the page
  // moves on and the cursor stays on that row, which makes a repaint necessary even in overwrite
  // mode.
  const Case cases[] = {
      {"split at a blank", {.text = {"hello world", "next"}, .arr = 5}, {K::enter},
       {"hello", " world", "next"}, "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"split at the start", {.text = {"hello world"}}, {K::enter}, {"", "hello world"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"past the end", {.text = {"hello world"}, .arr = 20}, {K::enter}, {"hello world", ""},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"trailing blanks go first", {.text = {"ab  "}, .arr = 4}, {K::enter}, {"ab", ""},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"blanks before the cursor stay", {.text = {"ab  cd"}, .arr = 4}, {K::enter}, {"ab  ", "cd"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"on row 23", {.text = numbered(25), .line = 21, .arr = 7}, {K::enter}, with(numbered(25), 21, ""),
       "line 22 arr 0 col 2 tck 0 page 2 row 23", 0, true},
      {"scrolled sideways", {.text = {rep('a', 40)}, .arr = 20, .tck = 10}, {K::enter},
       {rep('a', 20), rep('a', 20)}, "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"a full line", {.text = {digits(124)}, .arr = 100, .tck = 40}, {K::enter},
       {digits(100), digits(124).substr(100)}, "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"overwrite on the last line", {.text = {"a", "b"}, .line = 2, .arr = 1, .ins = 0}, {K::enter},
       {"a", "b", ""}, "line 3 arr 0 col 2 tck 0 page 1 row 5", 0, false},
      {"overwrite with a line below", {.text = {"a", "b"}, .arr = 1, .ins = 0}, {K::enter}, {"a", "b"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, false},
      {"overwrite on row 23", {.text = numbered(25), .line = 21, .arr = 3, .ins = 0}, {K::enter},
       numbered(25), "line 22 arr 0 col 2 tck 0 page 2 row 23", 0, true},
      {"overwrite on the last line, row 23", {.text = numbered(21), .line = 21, .ins = 0}, {K::enter},
       with(numbered(21), 21, ""), "line 22 arr 0 col 2 tck 0 page 2 row 23", 0, true},
      {"overwrite scrolled sideways", {.text = {rep('a', 40), "b"}, .arr = 6, .tck = 5, .ins = 0},
       {K::enter}, {rep('a', 40), "b"}, "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
  };
  for (const Case& c : cases) run(c);
}

// Enter that adds a line marks the text changed; Enter that only moves the
// cursor does not.
TEST_F(Editing, EnterThatChangesTheTextMarksIt) {
  struct {
    const char* what;
    Start start;
    int save;
  } cases[] = {
      {"a split in insert mode", {.text = {"hello world"}, .arr = 5}, 0},
      {"a new line at the end of a line in insert mode", {.text = {"hello"}, .arr = 5}, 0},
      {"overwrite mode: a move to the next line", {.text = {"hello", "world"}, .arr = 2, .ins = 0}, 1},
      {"overwrite mode on the last line: a new line", {.text = {"hello"}, .arr = 2, .ins = 0}, 0},
  };
  for (const auto& c : cases) {
    place(c.start);
    // Set after place() so that the 0 expected of a changing Enter can come from the key alone.
    save = 1;
    harness::press({K::enter});
    EXPECT_EQ(save, c.save) << c.what;
    // Column 40 of the top row repeats the flag on the screen: a star while there are unsaved
    // changes, a blank otherwise. Checking both catches a flag that changes without being shown.
    EXPECT_EQ(harness::cells(1, 40, 40), c.save ? " " : "*") << c.what;
  }
}

// Block marks moved by Enter and by deleting a line.
TEST_F(Editing, LineMarksFollowTheLines) {
  struct {
    const char* what;
    Start start;
    std::uint16_t key;
    long yy1, yy2;  // before
    long yy1_after, yy2_after;
  } cases[] = {
      {"Enter above the block", {.text = numbered(10), .line = 3}, K::enter, 5, 8, 6, 9},
      {"Enter on the begin line before xx2", {.text = numbered(10), .line = 5}, K::enter, 5, 8, 6, 9},
      {"Enter on the begin line at xx2: a line inside the block", {.text = numbered(10), .line = 5, .arr = 4}, K::enter,
       5, 8, 5, 9},
      {"Enter inside the block moves the end mark", {.text = numbered(10), .line = 6}, K::enter, 5, 8, 5, 9},
      {"Enter on the end line before xx2", {.text = numbered(10), .line = 8}, K::enter, 5, 8, 5, 9},
      {"Enter on the end line at xx2", {.text = numbered(10), .line = 8, .arr = 4}, K::enter, 5, 8, 5, 8},
      {"Enter below the block", {.text = numbered(10), .line = 9}, K::enter, 5, 8, 5, 8},
      {"Enter in overwrite mode above", {.text = numbered(10), .line = 3, .ins = 0}, K::enter, 5, 8, 5, 8},
      {"Enter in overwrite mode on the last line", {.text = numbered(10), .line = 10, .ins = 0}, K::enter,
       5, 8, 5, 8},
      {"Ctrl-Y on the begin line", {.text = numbered(10), .line = 2}, K::ctrl_y, 2, 6, 1, 5},
      {"Ctrl-Y above the block", {.text = numbered(10), .line = 1}, K::ctrl_y, 2, 6, 1, 5},
      {"Ctrl-Y inside the block moves the end mark", {.text = numbered(10), .line = 4}, K::ctrl_y, 2, 6, 2, 5},
      {"Ctrl-Y on the end line", {.text = numbered(10), .line = 6}, K::ctrl_y, 2, 6, 2, 5},
      {"Ctrl-Y below the block", {.text = numbered(10), .line = 7}, K::ctrl_y, 2, 6, 2, 6},
      {"Ctrl-Y empties the last line", {.text = numbered(10), .line = 10}, K::ctrl_y, 10, 10, 9, 9},
      {"Ctrl-Y on line 1 clears a begin on line 1", {.text = numbered(10), .line = 1}, K::ctrl_y, 1, 3, 0,
       2},
      {"Del on an empty begin line", {.text = {"a", "", "c"}, .line = 2}, K::del, 2, 3, 1, 2},
  };
  for (const auto& c : cases) {
    place(c.start);
    // The same columns serve all cases, and the last two checks hold them still: these keys move
    // marks from line to line but never along a line.
    xx1 = 0;
    xx2 = 4;
    yy1 = c.yy1;
    yy2 = c.yy2;
    harness::press({c.key});
    EXPECT_EQ(yy1, c.yy1_after) << c.what;
    EXPECT_EQ(yy2, c.yy2_after) << c.what;
    EXPECT_EQ(xx1, 0) << c.what;
    EXPECT_EQ(xx2, 4) << c.what;
  }
}

// Nearly every case expects a repaint, even where the text stays the same, as with Del at the end
// of a line. The one exception is Backspace at index 0 of a line with text, which does nothing at
// all.
TEST_F(Editing, Deletion) {
  // Neither Del at the end of a line nor Backspace at its start joins two lines. On an empty line
  // both remove it: Del stays on that line number, Backspace goes to index 0 of the line above and
  // turns the page back from row 3. Ctrl-D takes the rest of the word with the blank after it, so
  // "hello world" at index 2 becomes "heworld"; on a blank it takes the blank alone. Ctrl-Y on the
  // last line empties it, so a text keeps at least one line.
  const Case cases[] = {
      {"Del at the end of a line", {.text = {"abc", "def"}, .arr = 3}, {K::del}, {"abc", "def"},
       "line 1 arr 3 col 5 tck 0 page 1 row 3", 0, true},
      {"Del inside", {.text = {"abc"}, .arr = 1}, {K::del}, {"ac"}, "line 1 arr 1 col 3 tck 0 page 1 row 3",
       0, true},
      {"Del on a full line", {.text = {digits(124)}, .arr = 123, .tck = 46}, {K::del}, {digits(123)},
       "line 1 arr 123 col 79 tck 46 page 1 row 3", 0, true},
      {"Del on an empty line", {.text = {"a", "", "c"}, .line = 2}, {K::del}, {"a", "c"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"Backspace at index 0", {.text = {"abc"}}, {K::backspace}, {"abc"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, false},
      {"Backspace past the end", {.text = {"abc"}, .arr = 7}, {K::backspace}, {"abc"},
       "line 1 arr 6 col 8 tck 0 page 1 row 3", 0, true},
      {"Backspace at column 2, scrolled", {.text = {digits(30)}, .arr = 5, .tck = 5}, {K::backspace},
       {digits(4) + digits(30).substr(5)}, "line 1 arr 4 col 2 tck 4 page 1 row 3", 0, true},
      {"Backspace on an empty line", {.text = {"a", "", "c"}, .line = 2}, {K::backspace}, {"a", "c"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, true},
      {"Backspace on an empty line on row 3",
       {.text = [] { auto v = numbered(30); v[9] = ""; return v; }(), .line = 10, .page = 10},
       {K::backspace}, [] { auto v = numbered(30); v.erase(v.begin() + 9); return v; }(),
       "line 9 arr 0 col 2 tck 0 page 9 row 3", 0, true},
      {"Ctrl-Y on the last line", {.text = {"a", "b", "abc"}, .line = 3, .arr = 2}, {K::ctrl_y},
       {"a", "b", ""}, "line 3 arr 0 col 2 tck 0 page 1 row 5", 0, true},
      {"Ctrl-Y on line 1", {.text = {"a", "b", "abc"}}, {K::ctrl_y}, {"b", "abc"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, true},
      {"Ctrl-Y on the first line shown", {.text = numbered(30), .line = 5, .arr = 3, .page = 5},
       {K::ctrl_y}, [] { auto v = numbered(30); v.erase(v.begin() + 4); return v; }(),
       "line 5 arr 0 col 2 tck 0 page 5 row 3", 0, true},
      {"Ctrl-Y scrolled sideways", {.text = {rep('a', 90), "b"}, .arr = 80, .tck = 10}, {K::ctrl_y}, {"b"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, true},
      {"Ctrl-Y on the only line", {.text = {"abc"}}, {K::ctrl_y}, {""},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, true},
      {"Ctrl-D inside a word", {.text = {"hello world"}, .arr = 2}, {K::ctrl_d}, {"heworld"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3", 0, true},
      {"Ctrl-D on a line of one word", {.text = {"a", "word", "c"}, .line = 2}, {K::ctrl_d}, {"a", "c"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, true},
      {"Ctrl-D on a blank", {.text = {"ab cd"}, .arr = 2}, {K::ctrl_d}, {"abcd"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3", 0, true},
      {"Ctrl-D past the end", {.text = {"abc"}, .arr = 5}, {K::ctrl_d}, {"abc"},
       "line 1 arr 5 col 7 tck 0 page 1 row 3", 0, true},
      {"Ctrl-D at index 124", {.text = {digits(124)}, .arr = 124, .tck = 47}, {K::ctrl_d}, {digits(124)},
       "line 1 arr 124 col 79 tck 47 page 1 row 3", 0, true},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Editing, RenumberingAfterSplitAndDelete) {
  place({.text = numbered(10), .line = 3, .arr = 4});
  harness::press({K::enter});
  EXPECT_EQ(number_of(t), 4);
  // Checks the backward link as well as the forward walk, since an inserted line has to be joined
  // to its neighbours in both directions.
  EXPECT_EQ(line(11)->up, line(10));
  EXPECT_EQ(std::string(line(11)->a), "line 10");
  harness::press({K::ctrl_y, K::ctrl_y});
  EXPECT_EQ(std::string(t->a), "line 5");
  EXPECT_EQ(number_of(t), 4);
  EXPECT_EQ(line(9)->down, nullptr);
  EXPECT_EQ(std::string(line(9)->a), "line 10");
}

// After fresh() no text is set, so hd and t are both null. Each of these commands has to notice
// that before it follows a pointer, and must not create a line either.
TEST_F(Editing, KeysThatNeedALineDoNothingWithoutOne) {
  const std::uint16_t keys[] = {K::backspace, K::del, K::tab, K::ctrl_y, K::ctrl_d, K::up, K::down,
                                K::left, K::right, K::pgup, K::pgdn, K::ctrl_pgup, K::ctrl_pgdn};
  unsigned char before[con::VIDEO_BYTES];
  std::memcpy(before, con::video(), sizeof before);
  for (std::uint16_t k : keys) {
    // The keys go straight to dispatch() and not through harness::press(), so what is checked is
    // the command by itself.
    dispatch(k);
    EXPECT_EQ(hd, nullptr) << std::hex << k;
    EXPECT_EQ(t, nullptr) << std::hex << k;
    EXPECT_EQ(save, 0) << std::hex << k;
  }
  // Compared once after all the keys: none of them may have drawn anything, be it a cursor
  // position, a mark or a repaint.
  EXPECT_EQ(std::memcmp(before, con::video(), sizeof before), 0);
}

}  // namespace
