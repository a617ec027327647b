// Typing and moving in the real program: the text area, the status fields
// and the terminal's own scrolling, read back cell by cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::Tmux;
using e2e::Screen;
using e2e::Session;
using e2e::bytes_of;
using e2e::cells;
using e2e::chars_of;
using e2e::same_screen;


// Pad a line's text to the 78 columns of the text area.
std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }

// Check that rows 3 to 23 show the lines of `text` from line number `page`
// on, cyan on black, and that the frame's sides stand beside every row.
void expect_text_area(const Screen& s, const std::vector<std::string>& text, int page) {
  for (int r = 3; r <= 23; ++r) {
    const size_t i = static_cast<size_t>(page - 1 + r - 3);
    const std::string want = area_row(i < text.size() ? text[i] : "");
    EXPECT_TRUE(cells(s, r, 2, want, 3, 0)) << "text row " << r << " with page on line " << page;
    EXPECT_TRUE(cells(s, r, 1, "│", 14, 7)) << "left edge, row " << r;
    EXPECT_TRUE(cells(s, r, 80, "│", 14, 7)) << "right edge, row " << r;
  }
}

// The row-and-column field's text.
std::string row_col(int line, int column) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Row No. (%3d)  Col No. (%3d)", line, column);
  return buf;
}

// The cursor as tmux reports it: 0-based column and row.
std::string cursor_at(int col, int row) { return std::to_string(col - 1) + " " + std::to_string(row - 1); }

TEST(EditingE2E, TypingSplittingDeletingAndMovingOnOneLine) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");  // the credit screen takes it
  ASSERT_TRUE(s.sync());

  s.type("hello world");
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("hello world"), 3, 0));
  EXPECT_TRUE(cells(sc, 25, 45, row_col(1, 12), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(13, 3));

  // Back onto the blank and split there: "hello" stays, " world" goes below.
  s.keys({"Left", "Left", "Left", "Left", "Left", "Left", "Enter"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("hello"), 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, area_row(" world"), 3, 0));
  EXPECT_TRUE(cells(sc, 5, 2, area_row(""), 3, 0));
  EXPECT_TRUE(cells(sc, 25, 45, row_col(2, 1), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 4));

  // End, then Backspace takes the last character.
  s.keys({"End", "BSpace"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 4, 2, area_row(" worl"), 3, 0));
  EXPECT_TRUE(cells(sc, 25, 45, row_col(2, 6), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(7, 4));

  // Up keeps the index: the cursor lands at the end of "hello", where a
  // comma goes; then overwrite the first letter from Home.
  s.keys({"Up"});
  s.type(",");
  s.keys({"IC", "Home"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 1, 70, "INS  off   ", 0, 7));
  s.type("J");
  s.keys({"IC"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("Jello,"), 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, area_row(" worl"), 3, 0));
  EXPECT_TRUE(cells(sc, 1, 70, "INS  on    ", 0, 7));
  EXPECT_TRUE(cells(sc, 25, 45, row_col(1, 2), 0, 7));
  EXPECT_TRUE(cells(sc, 1, 40, "*  ", 0, 7));
  EXPECT_TRUE(cells(sc, 1, 43, " UNTITLED       ", 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y} #{cursor_flag}"), cursor_at(3, 3) + " 1");
}

// Forty-five lines typed with Enter at the bottom row all the way, then the
// view moved by Ctrl-PgUp, Down past row 23, PgDn and PgUp. Each move that
// shifts the rows lets the terminal scroll them, so the rows read back show
// whether the scrolling region moved the right rows by the right amount.
TEST(EditingE2E, ScrollingWithDownPgDnAndPgUp) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  std::vector<std::string> text;
  for (int i = 1; i <= 45; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "line %02d", i);
    text.push_back(buf);
    if (i > 1) s.keys({"Enter"});
    s.type(buf);
  }
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  expect_text_area(sc, text, 25);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(45, 8), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(9, 23));

  s.keys({"C-PPage", "Home"});
  ASSERT_TRUE(s.sync());
  expect_text_area(s.tm.screen(), text, 1);

  // Twenty Downs reach row 23 without moving the view; the next scrolls it.
  for (int i = 0; i < 20; ++i) s.keys({"Down"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  expect_text_area(sc, text, 1);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(21, 1), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 23));
  const Screen before_scroll = sc;

  s.keys({"Down"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  expect_text_area(sc, text, 2);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(22, 1), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 23));
  // Nothing outside the text area moved with it.
  const Screen after_scroll = sc;
  Screen outside = before_scroll;
  for (int r = 3; r <= 23; ++r) outside[r - 1] = after_scroll[r - 1];
  for (int c = 45; c <= 72; ++c) outside[24][c - 1] = after_scroll[24][c - 1];
  EXPECT_TRUE(same_screen(after_scroll, outside)) << "only the text rows and the row field change";
  EXPECT_TRUE(cells(sc, 2, 1, "┌──", 14, 7));
  EXPECT_TRUE(cells(sc, 24, 79, "─┘", 14, 7));
  EXPECT_TRUE(cells(sc, 25, 1, "   F1", 4, 7));

  // PgDn: 24 lines from the cursor to the end, so the view and the cursor
  // go 21 lines down; PgUp brings back exactly the screen it left.
  s.keys({"NPage"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  expect_text_area(sc, text, 23);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(43, 1), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 23));

  s.keys({"PPage"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), after_scroll));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 23));

  // Near the end PgDn moves nothing: three lines are left from line 43.
  s.keys({"NPage", "End", "NPage"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  expect_text_area(sc, text, 23);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(43, 8), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(9, 23));
}

}  // namespace
