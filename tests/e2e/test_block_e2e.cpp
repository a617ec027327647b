// Blocks and search in the real program: the block highlight, copy, cut and
// move read back from the terminal, and Find and Replace through the SEARCH
// menu with their message boxes.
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


// Give the cells from column c1 to c2 of row r the block's colours, black
// on light grey, in an expected screen.
void highlight(Screen& s, int r, int c1, int c2) {
  for (int c = c1; c <= c2; ++c) s[r - 1][c - 1].fg = 0, s[r - 1][c - 1].bg = 7;
}

// Pad a line's text to the 78 columns of the text area.
std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }

// Check that rows 3 to 23 show the lines of `text` from line number `page`
// on, cyan on black.
void expect_text_area(const Screen& s, const std::vector<std::string>& text, int page) {
  for (int r = 3; r <= 23; ++r) {
    const size_t i = static_cast<size_t>(page - 1 + r - 3);
    const std::string want = area_row(i < text.size() ? text[i] : "");
    EXPECT_TRUE(cells(s, r, 2, want, 3, 0)) << "text row " << r << " with page on line " << page;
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

// Type lines of text, Enter between them.
void type_lines(Session& s, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) s.keys({"Enter"});
    s.type(lines[i]);
  }
}

// Check the message box: its edge in yellow on `bg`, `text` at (21,13).
void expect_box(const Screen& s, int bg, const std::string& text) {
  std::string edge;
  for (int i = 0; i < 39; ++i) edge += "─";
  EXPECT_TRUE(cells(s, 12, 20, "┌" + edge + "┐", 14, bg));
  EXPECT_TRUE(cells(s, 13, 20, "│" + text + std::string(39 - text.size(), ' ') + "│", 14, bg));
  EXPECT_TRUE(cells(s, 14, 20, "└" + edge + "┘", 14, bg));
}

TEST(BlockE2E, MarkHighlightCopyAndCut) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  type_lines(s, {"alpha one", "bravo two", "charlie three", "delta four", "echo five", "foxtrot six"});

  // Begin at "two" on line 2; the ^K mark shows while the second key is awaited.
  s.keys({"C-PPage", "Down", "Home"});
  s.repeat("Right", 6);
  s.keys({"C-k"});
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 1, 62, "^K   ", 14, 4));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(8, 4));
  s.type("b");
  s.keys({"Down", "Down", "Left"});
  ASSERT_TRUE(s.sync());
  const Screen unmarked = s.tm.screen();
  EXPECT_TRUE(cells(unmarked, 1, 62, "     ", 14, 4));

  // End after "delta" on line 4: the block is painted, nothing else changes.
  s.keys({"C-k"});
  s.type("k");
  ASSERT_TRUE(s.sync());
  Screen painted = unmarked;
  highlight(painted, 4, 8, 79);
  highlight(painted, 5, 2, 79);
  highlight(painted, 6, 2, 6);
  EXPECT_TRUE(same_screen(s.tm.screen(), painted));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(7, 6));

  // Copy at the start of line 6: the block goes in there and the old text
  // of the line moves below it; the highlight is gone.
  s.keys({"Down", "Down", "Home", "C-k"});
  s.type("c");
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  expect_text_area(sc, {"alpha one", "bravo two", "charlie three", "delta four", "echo five", "two", "charlie three",
                        "delta", "foxtrot six"},
                   1);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(9, 1), 0, 7));
  EXPECT_TRUE(cells(sc, 1, 40, "*", 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 11));

  // Cut with the cursor below the block: the head of line 2 and the tail of
  // line 4 stay, on lines of their own; the cursor keeps its line.
  s.keys({"C-k"});
  s.type("y");
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  const std::vector<std::string> after_cut = {"alpha one", "bravo",         " four", "echo five",
                                              "two",       "charlie three", "delta", "foxtrot six"};
  expect_text_area(sc, after_cut, 1);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(8, 1), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 10));

  // The cut cleared the marks: Ctrl-K k paints nothing now.
  s.keys({"C-k"});
  s.type("k");
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), sc));
}

// Lines 3 and 4 of 24 marked at the top of the view and moved with Ctrl-K m
// to the last line, on the bottom row: the cut removes the view's first
// line, and the paste scrolls the view once for the moved line.
TEST(BlockE2E, MoveABlockFromTheTopToTheBottomRow) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  std::vector<std::string> text;
  for (int i = 1; i <= 24; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "row %02d", i);
    text.push_back(buf);
  }
  type_lines(s, text);
  ASSERT_TRUE(s.sync());
  expect_text_area(s.tm.screen(), text, 4);

  s.keys({"C-PPage", "Home", "Down", "Down", "C-k"});
  s.type("b");
  s.keys({"Down", "Down"});
  ASSERT_TRUE(s.sync());
  Screen painted = s.tm.screen();
  s.keys({"C-k"});
  s.type("k");
  ASSERT_TRUE(s.sync());
  highlight(painted, 5, 2, 79);
  highlight(painted, 6, 2, 79);
  EXPECT_TRUE(same_screen(s.tm.screen(), painted)) << "lines 3 and 4 whole, nothing of line 5";

  s.repeat("Down", 19);
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  expect_text_area(sc, text, 4);
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 23));

  s.keys({"C-k"});
  s.type("m");
  ASSERT_TRUE(s.sync());
  std::vector<std::string> moved = {"row 01", "row 02"};
  for (int i = 5; i <= 23; ++i) moved.push_back(text[i - 1]);
  for (const char* line : {"row 03", "row 04", "row 24"}) moved.push_back(line);
  sc = s.tm.screen();
  expect_text_area(sc, moved, 4);
  EXPECT_TRUE(cells(sc, 25, 45, row_col(24, 1), 0, 7));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(2, 23));

  s.keys({"C-PPage"});
  ASSERT_TRUE(s.sync());
  expect_text_area(s.tm.screen(), moved, 1);
}

TEST(BlockE2E, FindAndReplaceThroughTheSearchMenu) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  type_lines(s, {"xab", "ab cd", "hello world"});
  ASSERT_TRUE(s.sync());
  const Screen before = s.tm.screen();

  // Find: the word ends with Enter; the answer stays until a key.
  struct find_case {
    const char* word;
    std::string answer;
  };
  const find_case finds[] = {
      {"cd", "\"cd\" at Row  = 2  Col  = 4"},
      {"ab", "\"ab\" at Row  = 2  Col  = 1"},  // not inside "xab"
      {"Ab", "\"Ab\" not found"},              // case matters
  };
  for (const find_case& f : finds) {
    s.keys({"M-s", "Enter"});
    ASSERT_TRUE(s.sync());
    Screen sc = s.tm.screen();
    expect_box(sc, 1, "Enter string:");
    EXPECT_TRUE(cells(sc, 1, 23, "S", 4, 2)) << "the menu is closed under the box";
    s.type(f.word);
    s.keys({"Enter"});
    ASSERT_TRUE(s.sync());
    expect_box(s.tm.screen(), 1, f.answer);
    s.type("z");
    ASSERT_TRUE(s.sync());
    EXPECT_TRUE(same_screen(s.tm.screen(), before)) << "after finding " << f.word;
  }

  // Replace: the first occurrence at a line start or after a blank.
  s.keys({"M-s", "Down", "Enter"});
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 1, "Enter string to replace:");
  s.type("ab");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 4, "Enter new string:");
  s.type("xyz");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  Screen replaced = s.tm.screen();
  EXPECT_TRUE(cells(replaced, 4, 2, area_row("xyz cd"), 3, 0));
  Screen want = before;
  want[3] = replaced[3];
  EXPECT_TRUE(same_screen(replaced, want)) << "only line 2 changes";
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(13, 5)) << "the cursor stays";

  s.keys({"M-s", "Down", "Enter"});
  s.type("qq");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 4, "\"qq\" not found");
  s.type("z");
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), replaced));
}

}  // namespace
