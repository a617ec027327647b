// Block marks and the block highlight: Ctrl-K b and Ctrl-K k.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_editing_fixture.h"

using editing_test::numbered;
using editing_test::place;
using editing_test::Start;
using editing_test::state;
namespace K = con::key;

namespace {

// The low byte of a key word is the character, 0x62 for b here and 0x6B for k below.
// CapsLetterIsNoBlockCommand sends 0x42 and 0x4B under the same high bytes, and those set no mark.
const std::vector<std::uint16_t> begin_mark{K::ctrl_k, 0x3062};
const std::vector<std::uint16_t> end_mark{K::ctrl_k, 0x256B};

class Block : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

// The runs of block-coloured cells in the frame and the text area (the menu
// bar and the key hints have such cells of their own), as "row:first-last".
std::string grey_runs() {
  std::string out;
  for (int r = 2; r <= 24; ++r)
    for (int c = 1; c <= 80; ++c) {
      if (harness::attr(c, r) != 0x70) continue;
      // The inner loop leaves c on the run's last cell, so the outer ++c carries on just behind
      // it. Testing c < 80 first keeps attr() from being asked for column 81.
      int first = c;
      while (c < 80 && harness::attr(c + 1, r) == 0x70) ++c;
      if (!out.empty()) out += ' ';
      out += std::to_string(r);
      out += ':';
      out += std::to_string(first);
      out += '-';
      out += std::to_string(c);
    }
  return out;
}

// The text area's characters and attributes.
std::string text_area() {
  // Rows 3 to 23 and columns 2 to 79 lie inside the frame. Attributes go in as raw bytes, so the
  // string serves to compare two moments, not to be read.
  std::string out;
  for (int r = 3; r <= 23; ++r) {
    out += harness::cells(r, 2, 79);
    for (int c = 2; c <= 79; ++c) out += static_cast<char>(harness::attr(c, r));
  }
  return out;
}

std::string marks() {
  return std::to_string(xx1) + "," + std::to_string(yy1) + " " + std::to_string(xx2) + "," + std::to_string(yy2);
}

// One Ctrl-K k: where the begin mark is, where the cursor stands, and what it leaves.
struct Case {
  const char* what;
  Start start;     // cursor at the end mark's place
  // Indexes count from 0 and lines from 1, so yy1 == 0 stands for no begin mark, and then the end
  // mark is not set either.
  int xx1;         // begin mark set before
  long yy1;
  std::string marks;  // marks() afterwards
  std::string grey;   // grey_runs() afterwards
};

TEST_F(Block, EndMarkPaintsTheBlock) {
  const std::vector<std::string> three{"Hello world", "ghi", "uvwxyz"};
  const Case cases[] = {
      {"three lines", {three, 3, 2}, 6, 1, "6,1 2,3", "3:8-79 4:2-79 5:2-3"},
      {"one line, end after the begin", {three, 1, 11}, 6, 1, "6,1 11,1", "3:8-79"},
      {"one line, cursor left of the begin", {three, 1, 2}, 6, 1, "6,1 2,1", "3:8-79"},
      {"end at index 0 of the last line", {three, 2, 0}, 0, 1, "0,1 0,2", "3:2-79"},
      {"begin past index 77", {{std::string(100, 'x'), "ab"}, 2, 1}, 90, 1, "90,1 1,2", "4:2-2"},
      {"22 lines, the first above the view", {numbered(40), 31, 4, 0, 11}, 3, 10, "3,10 4,31",
       "3:2-79 4:2-79 5:2-79 6:2-79 7:2-79 8:2-79 9:2-79 10:2-79 11:2-79 12:2-79 13:2-79 14:2-79 "
       "15:2-79 16:2-79 17:2-79 18:2-79 19:2-79 20:2-79 21:2-79 22:2-79 23:2-5"},
      {"23 lines: marked, not painted", {numbered(40), 32, 4, 0, 12}, 3, 10, "3,10 4,32", ""},
      {"view scrolled sideways: marked, not painted", {three, 2, 10, 5}, 0, 1, "0,1 10,2", ""},
      {"end above the begin: marked, not painted", {three, 1, 3}, 1, 2, "1,2 3,1", ""},
      {"begin on a line that no longer exists", {three, 3, 3}, 0, 7, "0,7 3,3", ""},
      {"no begin mark: nothing", {three, 2, 1}, 0, 0, "0,0 0,0", ""},
  };
  for (const Case& c : cases) {
    // Paint stays on the screen until a repaint, so without a fresh start the runs of one case
    // would show up in the next.
    harness::fresh();
    place(c.start);
    xx1 = c.xx1;
    yy1 = c.yy1;
    // Taken after the marks are set by hand, so that the end mark's key is the one thing between
    // the two states compared.
    std::string before = state();
    harness::press(end_mark);
    EXPECT_EQ(marks(), c.marks) << c.what;
    EXPECT_EQ(grey_runs(), c.grey) << c.what;
    EXPECT_EQ(state(), before) << c.what << ": the cursor and the view stay";
  }
}

TEST_F(Block, HighlightShowsTheTextUnderIt) {
  place({{"Hello world", "ab"}, 2, 1});
  xx1 = 6;
  yy1 = 1;
  harness::press(end_mark);
  EXPECT_EQ(harness::cells(3, 8, 14), "world  ");  // zero bytes past the text show as blanks
  EXPECT_EQ(harness::cells(4, 2, 2), "a");
  EXPECT_EQ(harness::attr(3, 4), 3) << "the end mark's own cell is not in the block";
}

TEST_F(Block, BeginMarkTakesTheCursorAndDrawsNothing) {
  place({{"one", "two", "three"}, 3, 4});
  // An end mark is planted first, to show that setting the begin mark leaves it alone, even where
  // the end then stands above the begin.
  yy2 = 2;
  xx2 = 7;
  std::string shown = text_area();
  harness::press(begin_mark);
  EXPECT_EQ(marks(), "4,3 7,2");
  EXPECT_EQ(text_area(), shown);
}

TEST_F(Block, MarkingAgainPaintsTheNewExtentOverTheOld) {
  place({{"abcdef", "ghijkl", "mnopqr"}, 1, 2});
  harness::press(begin_mark);
  harness::press({K::down, K::down});
  harness::press(end_mark);
  harness::press({K::up});
  harness::press(end_mark);
  EXPECT_EQ(marks(), "2,1 2,2");
  EXPECT_EQ(grey_runs(), "3:4-79 4:2-79 5:2-3") << "the earlier paint stays until a repaint";
  harness::press({K::ctrl_h});
  EXPECT_EQ(grey_runs(), "");
  EXPECT_EQ(marks(), "2,1 2,2") << "a repaint leaves the marks";
}

TEST_F(Block, CapsLetterIsNoBlockCommand) {
  place({{"abc"}, 1, 1});
  harness::press({K::ctrl_k, 0x3042, K::ctrl_k, 0x254B});
  EXPECT_EQ(marks(), "0,0 0,0");
}

}  // namespace
