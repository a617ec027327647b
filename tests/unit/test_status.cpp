// The status fields: row and column, file name, unsaved mark, Ctrl-K mark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "editing.h"
#include "harness.h"
#include "help.h"
#include "keys.h"
#include "state.h"
#include "test_editing_fixture.h"

using editing_test::numbered;
using editing_test::place;
using harness::attr;
using harness::cells;
namespace K = con::key;

namespace {

// Checks the fields around the text by reading their cells and attributes back from the screen.
// Most tests set text and cursor with place, then let press run the key loop, which redraws the
// fields before it waits for a key; the others call the field functions directly. The title and
// the unsaved mark follow the globals title and save, which a test may change between two presses.
class Status : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

// The column shown is the index in the line plus one, wherever the line is scrolled to: arr 60 at
// tck 10 gives 61. Numbers are padded to three places; a fourth digit, as in 1000, moves the rest
// of the field one place right and leaves seven blanks at its end, not eight.
TEST_F(Status, RowAndColumn) {
  struct {
    const char* what;
    editing_test::Start start;
    std::vector<std::uint16_t> keys;
    std::string shown;  // columns 45 to 80 of row 25
  } cases[] = {
      {"start of the text", {.text = {"abc"}}, {}, "Row No. (  1)  Col No. (  1)        "},
      {"the index counts, not the column", {.text = {std::string(100, 'x')}, .arr = 60, .tck = 10}, {},
       "Row No. (  1)  Col No. ( 61)        "},
      {"after a scroll back to the start", {.text = {std::string(100, 'x')}, .arr = 90, .tck = 20}, {K::home},
       "Row No. (  1)  Col No. (  1)        "},
      {"after Down and typing", {.text = {"abc", "def"}}, {K::down, 'x', 'y'},
       "Row No. (  2)  Col No. (  3)        "},
      {"index 124", {.text = {std::string(124, 'x')}, .arr = 124, .tck = 47}, {},
       "Row No. (  1)  Col No. (125)        "},
      {"four-digit line numbers", {.text = numbered(1200), .line = 1000, .page = 990}, {},
       "Row No. (1000)  Col No. (  1)       "},
  };
  for (const auto& c : cases) {
    place(c.start);
    harness::press(c.keys);
    EXPECT_EQ(cells(25, 45, 80), c.shown) << c.what;
    EXPECT_EQ(attr(45, 25), 0x70) << c.what;
    EXPECT_EQ(attr(80, 25), 0x70) << c.what << ": the whole field is cleared grey";
  }
}

TEST_F(Status, TitleAndUnsavedMark) {
  place({.text = {"abc"}});
  harness::press({});
  EXPECT_EQ(cells(1, 43, 58), " UNTITLED       ");
  EXPECT_EQ(attr(44, 1), 0x70);
  EXPECT_EQ(attr(58, 1), 0x7F);
  EXPECT_EQ(cells(1, 40, 42), "*  ") << "a new buffer counts as changed";
  EXPECT_EQ(attr(40, 1), 0x70);

  save = 1;
  std::strcpy(title, "A.TXT");
  // No keys are needed: the loop redraws the fields from the changed globals before it waits.
  // Without the wipe, A.TXT over UNTITLED would read A.TXTLED.
  harness::press({});
  EXPECT_EQ(cells(1, 43, 58), " A.TXT          ") << "the longer name before is wiped";
  EXPECT_EQ(cells(1, 40, 42), "   ");
  harness::press(harness::typed("x"));
  EXPECT_EQ(cells(1, 40, 40), "*") << "typing marks the text changed";
}

TEST_F(Status, CtrlKMark) {
  place({.text = {"abc"}});
  EXPECT_EQ(attr(62, 1) >> 4, 2) << "the menu bar's green before any Ctrl-K";
  k_symb();
  EXPECT_EQ(cells(1, 62, 66), "^K   ");
  EXPECT_EQ(attr(62, 1), 0x4E);
  EXPECT_EQ(attr(66, 1), 0x44);
  clk_symb();
  EXPECT_EQ(cells(1, 62, 66), "     ");
  EXPECT_EQ(attr(62, 1) >> 4, 4) << "the field stays red";
  // The B must neither land in the text nor set a block mark, so yy1 stays 0.
  harness::press({K::ctrl_k, con::key_word('B')});
  EXPECT_EQ(cells(1, 62, 66), "     ") << "a capital is consumed and the mark cleared";
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"abc"});
  EXPECT_EQ(yy1, 0);
}

TEST_F(Status, FieldsLeaveTheTextAreaColours) {
  place({.text = {"abc"}});
  for (void (*field)() : {ro_col_ct, disp_title, save_symb, k_symb, clk_symb}) {
    // A small window and yellow on blue (0x1E) are set anew for each function, so each must itself
    // go back to the full screen and 0x03. They leave these fixed values, not the caller's, so
    // code that draws after them in another window or colour has to set it again.
    con::window(10, 10, 20, 20);
    con::textbackground(1);
    con::textcolor(14);
    field();
    EXPECT_EQ(con::screen.left, 1);
    EXPECT_EQ(con::screen.top, 1);
    EXPECT_EQ(con::screen.right, 80);
    EXPECT_EQ(con::screen.bottom, 25);
    EXPECT_EQ(con::screen.attr, 0x03);
  }
}

}  // namespace
