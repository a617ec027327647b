// Finding on, replacing all and going to a line in the real program, with
// the keys as tmux sends them: the cursor, the row field and the text area
// read back, and the file saved after a replace-all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::bytes_of;
using e2e::cells;
using e2e::Screen;
using e2e::Session;

std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }
std::string file_line(const std::string& text) { return text + std::string(124 - text.size(), ' ') + "\r\n"; }

// The row-and-column field's text.
std::string row_col(int line, int column) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "Row No. (%3d)  Col No. (%3d)", line, column);
  return buf;
}

// The cursor as tmux reports it: 0-based column and row.
std::string cursor_at(int col, int row) { return std::to_string(col - 1) + " " + std::to_string(row - 1); }

// The message box's text row, columns 21 to 59.
std::string box_text(Session& s) { return s.tm.text(13, 21, 59); }

// Check the cursor, as the row field and the terminal show it.
void expect_cursor(Session& s, int line, int column, int screen_col, int screen_row, const char* what) {
  ASSERT_TRUE(s.sync()) << what;
  EXPECT_TRUE(cells(s.tm.screen(), 25, 45, row_col(line, column), 0, 7)) << what;
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), cursor_at(screen_col, screen_row)) << what;
}

// A file of n lines "line 1", "line 2", ..., with "target" at the end of
// the lines in `targets`.
std::vector<std::string> numbered(int n, const std::vector<int>& targets = {}) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) {
    std::string line = "line " + std::to_string(i);
    for (int t : targets)
      if (t == i) line += " target";
    v.push_back(line);
  }
  return v;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l << "\n";
}

TEST(NavigationE2E, FindGoesToTheWordAndF4FindsOn) {
  Session s({"notes.txt"});
  write_lines(s.path("notes.txt"), numbered(60, {3, 40, 55}));
  ASSERT_TRUE(s.sync());
  s.type("x");  // the credit screen takes it

  s.keys({"M-s", "Enter"});
  s.type("target");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(box_text(s).substr(0, 30), "\"target\" at Row  = 3  Col  = 8");
  s.keys({"Enter"});
  expect_cursor(s, 3, 8, 9, 5, "Enter at the answer: on the word");

  s.keys({"F4"});
  expect_cursor(s, 40, 9, 10, 13, "F4: the next, far down, mid-screen");
  EXPECT_TRUE(cells(s.tm.screen(), 13, 2, area_row("line 40 target"), 3, 0));
  s.keys({"F4"});
  expect_cursor(s, 55, 9, 10, 23, "F4 again: a few lines below, on the last row");
  s.keys({"F4"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(box_text(s).substr(0, 14), "Search wrapped");
  s.keys({"Escape"});
  expect_cursor(s, 3, 8, 9, 5, "on from the top");
  EXPECT_TRUE(cells(s.tm.screen(), 13, 2, area_row("line 11"), 3, 0)) << "the box is gone";
  s.keys({"S-F4"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(box_text(s).substr(0, 14), "Search wrapped");
  s.type("q");
  expect_cursor(s, 55, 9, 10, 13, "Shift-F4 from the first: on from the end");
  s.keys({"S-F4"});
  expect_cursor(s, 40, 9, 10, 3, "Shift-F4: the one before, on the top row");
}

TEST(NavigationE2E, AltRReplacesToTheEndAsOneStep) {
  Session s({"notes.txt"});
  write_lines(s.path("notes.txt"), {"ab cd", "ab ab", "xab ab"});
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.keys({"Down", "M-r"});
  s.type("ab");
  s.keys({"Enter"});
  s.type("wxyz");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(box_text(s).substr(0, 23), "3 replaced. Press a KEY");
  s.type("q");
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("ab cd"), 3, 0)) << "the line above the cursor keeps its own";
  EXPECT_TRUE(cells(sc, 4, 2, area_row("wxyz wxyz"), 3, 0));
  EXPECT_TRUE(cells(sc, 5, 2, area_row("xab wxyz"), 3, 0));
  EXPECT_TRUE(cells(sc, 1, 40, "*", 0, 7));
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(bytes_of(s.path("notes.txt")), file_line("ab cd") + file_line("wxyz wxyz") + file_line("xab wxyz"));
  s.keys({"C-z"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 4, 2, area_row("ab ab"), 3, 0)) << "one Ctrl-Z takes all of them back";
  EXPECT_TRUE(cells(sc, 5, 2, area_row("xab ab"), 3, 0));
}

TEST(NavigationE2E, AltGGoesToALineAndEscWaitsASecond) {
  Session s({"notes.txt"});
  write_lines(s.path("notes.txt"), numbered(100));
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.keys({"M-g"});
  s.type("50");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(box_text(s).substr(0, 13), "Go to line:50");
  s.keys({"Enter"});
  expect_cursor(s, 50, 1, 2, 22, "line 50 on row 22");
  EXPECT_TRUE(cells(s.tm.screen(), 22, 2, area_row("line 50"), 3, 0));

  // Esc and then g at once: Alt-G.
  s.keys({"Escape"});
  s.type("g");
  s.type("7");
  s.keys({"Enter"});
  expect_cursor(s, 7, 1, 2, 3, "a line above the view on the top row");

  // Esc, a pause of more than a second, then g: the letter is typed.
  s.keys({"Escape"});  // read by the program, which now waits for a letter
  s.tm.forget_wait();
  ASSERT_TRUE(s.sync()) << "the program waits again once the second is over";
  EXPECT_EQ(s.tm.text(1, 62, 64), "   ") << "the Esc mark is gone";
  s.type("g");
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(cells(s.tm.screen(), 3, 2, area_row("gline 7"), 3, 0));
}

// Shift with the cursor keys as the terminal sends them marks a block, and
// Ctrl-J joins lines.
TEST(NavigationE2E, ShiftMarksABlockAndCtrlJJoins) {
  Session s({"notes.txt"});
  write_lines(s.path("notes.txt"), {"one", "two", "three"});
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.keys({"S-Down", "S-Right"});
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, "one", 0, 7)) << "painted as Ctrl-K k paints";
  EXPECT_TRUE(cells(sc, 4, 2, "t", 0, 7));
  EXPECT_TRUE(cells(sc, 4, 3, "wo", 3, 0));
  s.keys({"C-k"});
  s.type("y");
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("wo"), 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, area_row("three"), 3, 0));
  s.keys({"Up", "C-j"});
  expect_cursor(s, 1, 3, 4, 3, "joined where the lines meet");
  EXPECT_TRUE(cells(s.tm.screen(), 3, 2, area_row("wothree"), 3, 0));
}

}  // namespace
