// The text view, the cursor shape, the insert-mode field and the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "frame.h"
#include "harness.h"
#include "keyloop.h"
#include "keys.h"
#include "screen.h"
#include "state.h"
#include "view.h"

using harness::attr;
using harness::cells;

namespace {

// Checks the editor's display by driving its global view state and comparing the resulting screen
// cells, attributes and cursor with literal values. The fixture calls harness::fresh() before each
// test, because the state in play (page, t, tck, arr, ro, col and con::screen) is global and would
// otherwise carry over. A test then loads lines with harness::set_text or draws the frame, changes
// state or calls one drawing routine, and reads the result back through cells and attr. Text
// occupies rows 3 to 23 and columns 2 to 79, so 21 lines of 78 characters are visible.
class View : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

// Each character is its own index modulo 10, so a view shifted sideways by one column shows up as
// a mismatch.
std::string digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// Column 2 shows index tck and column 79 shows tck + 77. With 124 characters, tck 47 leaves 77 to
// show and one blank; tck 48 leaves 76 and two blanks.
TEST_F(View, Sideways) {
  // Each case: the scroll, and what columns 2 to 79 of row 3 show.
  struct {
    int tck;
    std::string shown;
  } cases[] = {
      {0, digits(78)},
      {47, digits(124).substr(47) + " "},
      {48, digits(124).substr(48) + "  "},
  };
  for (const auto& c : cases) {
    harness::set_text({digits(124)});
    tck = c.tck;
    // The index moves along with the scroll, so it stays inside the view, at column 2.
    arr = c.tck;
    ref_scr();
    EXPECT_EQ(cells(3, 2, 79), c.shown) << "tck " << c.tck;
    EXPECT_EQ(attr(79, 3), 3);
  }
  // The last case left tck at 48, so this check also needs set_text to bring the scroll back to 0.
  harness::set_text({digits(100)});
  EXPECT_EQ(cells(3, 2, 79), digits(78)) << "a 100-character line shows indices 0 to 77";
}

TEST_F(View, FewLinesLeaveBlankRows) {
  harness::set_text({"l1", "l2", "l3", "l4", "l5"});
  EXPECT_EQ(cells(7, 2, 3), "l5");
  // Five lines fill rows 3 to 7; the rest of the text area must be blank yet keep the text
  // colours.
  for (int r = 8; r <= 23; ++r) {
    EXPECT_EQ(cells(r, 2, 79), std::string(78, ' ')) << "row " << r;
    EXPECT_EQ(attr(40, r), 3) << "row " << r;
  }
  EXPECT_EQ(cells(8, 1, 1), "\xB3") << "the frame is not touched";
}

TEST_F(View, PageFromLineTen) {
  std::vector<std::string> text;
  for (int i = 1; i <= 30; ++i) text.push_back("line " + std::to_string(i));
  harness::set_text(text);
  page = line_at(10);
  t = page;
  ref_scr();
  EXPECT_EQ(cells(3, 2, 8), "line 10");
  EXPECT_EQ(cells(23, 2, 8), "line 30");
  EXPECT_EQ(con::screen.x, 1) << "the repaint leaves the cursor at the top left";
  EXPECT_EQ(con::screen.y, 1);
  EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::underline);
}

// Where show_at puts the view for a line inside it, just outside it and far
// from it, under each rule; the view starts at line 40 of 100 (rows 3 to 23
// show lines 40 to 60).
TEST_F(View, ShowAtMovesTheViewByItsRule) {
  struct {
    const char* rule_name;
    const view_rule& rule;
    long line;
    long top;  // the first line shown after
    int row;
  } cases[] = {
      {"just enough", JUST_ENOUGH, 50, 40, 13},     {"just enough", JUST_ENOUGH, 60, 40, 23},
      {"just enough", JUST_ENOUGH, 61, 41, 23},     {"just enough", JUST_ENOUGH, 90, 70, 23},
      {"just enough", JUST_ENOUGH, 39, 39, 3},      {"just enough", JUST_ENOUGH, 5, 5, 3},
      {"near or middle", NEAR_OR_MIDDLE, 70, 50, 23}, {"near or middle", NEAR_OR_MIDDLE, 71, 61, 13},
      {"near or middle", NEAR_OR_MIDDLE, 30, 30, 3},  {"near or middle", NEAR_OR_MIDDLE, 29, 19, 13},
      {"near or middle", NEAR_OR_MIDDLE, 5, 1, 7},    {"up to row 22", UP_TO_ROW_22, 59, 40, 22},
      {"up to row 22", UP_TO_ROW_22, 60, 41, 22},     {"up to row 22", UP_TO_ROW_22, 100, 81, 22},
  };
  std::vector<std::string> text;
  for (int i = 1; i <= 100; ++i) text.push_back("line " + std::to_string(i));
  for (const auto& c : cases) {
    harness::set_text(text);
    page = line_at(40);
    show_at(line_at(c.line), 0, c.rule);
    const std::string what = std::string(c.rule_name) + ", line " + std::to_string(c.line);
    EXPECT_EQ(t, line_at(c.line)) << what;
    EXPECT_EQ(number_of(page), c.top) << what;
    EXPECT_EQ(ro, c.row) << what;
    EXPECT_EQ(cells(c.row, 2, 9), ("line " + std::to_string(c.line) + "   ").substr(0, 8)) << what;
  }
  // Sideways the view moves only as far as the index needs.
  struct {
    // From tck 10 the view covers indices 10 to 87, so 87 moves nothing and 88 moves it by one.
    // Index 100 from tck 0 needs 100 - 77 = 23, which puts the cursor in column 79.
    int tck, index, tck_after;
  } sideways[] = {{10, 0, 0}, {0, 100, 23}, {10, 50, 10}, {10, 87, 10}, {10, 88, 11}};
  for (const auto& c : sideways) {
    harness::set_text({std::string(124, 'x')});
    tck = c.tck;
    show_at(hd, c.index, JUST_ENOUGH);
    EXPECT_EQ(tck, c.tck_after) << "index " << c.index << " from tck " << c.tck;
    EXPECT_EQ(arr, c.index);
    EXPECT_EQ(col, c.index - c.tck_after + 2);
  }
}

TEST_F(View, WritecharTouchesOneCell) {
  unsigned char before[con::VIDEO_BYTES];
  std::memcpy(before, con::video(), sizeof before);
  writechar(1, 1, 'A', 0x70);
  EXPECT_EQ(con::video()[0], 'A');
  EXPECT_EQ(con::video()[1], 0x70);
  // A cell is two bytes, character then attribute, so everything from byte 2 on must be unchanged.
  EXPECT_EQ(std::memcmp(before + 2, con::video() + 2, sizeof before - 2), 0);
}

TEST_F(View, InsToggle) {
  harness::set_text({"abc"});
  struct {
    const char* field;  // columns 70 to 80 of row 1
    int start, end;     // cursor scan lines
    // The order matters: insert mode starts on, so the first press turns it off and the second
    // turns it back on. A start line beyond the end line, 5 and 4, counts as a block.
    con::CursorLook look;
  } after[] = {
      {"INS  off   ", 5, 4, con::CursorLook::block},
      {"INS  on    ", 4, 5, con::CursorLook::underline},
  };
  for (const auto& a_ : after) {
    harness::press({con::key::ins});
    EXPECT_EQ(cells(1, 70, 80), a_.field);
    EXPECT_EQ(attr(80, 1), 0x70);
    EXPECT_EQ(con::screen.shape_start, a_.start);
    EXPECT_EQ(con::screen.shape_end, a_.end);
    EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), a_.look);
  }
}

TEST_F(View, HiddenCursor) {
  hide_cursor();
  EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::hidden);
  show_cursor();
  EXPECT_NE(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::hidden);
}

TEST_F(View, DrawScreen) {
  draw_screen();
  EXPECT_EQ(cells(1), "  FILE      BLOCK     SEARCH     HELP" + std::string(43, ' '));
  struct {
    // The high digit of an attribute is the background and the low one the text colour: menu
    // initials are 0x24, the other letters 0x21 on the same background.
    int c, r, attr;
    const char* ch;
  } cells_[] = {
      {1, 1, 0x24, " "},        {3, 1, 0x24, "F"},    {4, 1, 0x21, "I"},    {13, 1, 0x24, "B"},
      {23, 1, 0x24, "S"},       {34, 1, 0x24, "H"},   {35, 1, 0x21, "E"},   {80, 1, 0x24, " "},
      {1, 2, 0x7E, "\xDA"},     {80, 2, 0x7E, "\xBF"}, {1, 24, 0x7E, "\xC0"}, {80, 24, 0x7E, "\xD9"},
      {40, 2, 0x7E, "\xC4"},    {1, 12, 0x7E, "\xB3"}, {80, 12, 0x7E, "\xB3"}, {2, 3, 0x1F, " "},
      {79, 23, 0x1F, " "},      {4, 25, 0x74, "F"},   {6, 25, 0x70, "-"},   {80, 25, 0x70, " "},
  };
  for (const auto& c : cells_) {
    // Argument order differs between the helpers: cells takes the row first, attr the column.
    EXPECT_EQ(cells(c.r, c.c, c.c), c.ch) << "(" << c.c << "," << c.r << ")";
    EXPECT_EQ(attr(c.c, c.r), c.attr) << "(" << c.c << "," << c.r << ")";
  }
  EXPECT_EQ(cells(25, 1, 28), "   F1-Help  F2-Save  F3-Open");
  EXPECT_EQ(con::screen.x, 2);
  EXPECT_EQ(con::screen.y, 3);
}

TEST_F(View, ClockIsCtimeTextOnTheFrame) {
  // The expected text is in UTC, so the zone is fixed here; tzset makes the new TZ value take
  // effect.
  setenv("TZ", "UTC", 1);
  tzset();
  draw_screen();
  harness::backend.clock = 1798200000;  // 2026-12-25 12:00:00 UTC, a Friday
  timer();
  // The literal is split after \xC4 because F is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(cells(24, 29, 54), "\xC4" "Fri Dec 25 12:00:00 2026" "\xC4");
  EXPECT_EQ(attr(53, 24), 0x7E) << "drawn in the frame's colours";
  EXPECT_EQ(con::screen.x, 1);
  EXPECT_EQ(con::screen.y, 25);
  // Standard ctime pads a one-digit day with a space; here the day must read "06".
  harness::backend.clock = 1798200000 - 19 * 86400 + 3 * 3600 + 7;  // the 6th: two digits
  timer();
  EXPECT_EQ(cells(24, 30, 53), "Sun Dec 06 15:00:07 2026");
}

}  // namespace
