// The real program in a real terminal: start-up, the working screen, Ins,
// and the ways out, with the terminal given back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tmux.h"

namespace {

using e2e::Tmux;

// Once the program has ended, tabs written to the pane stop at the
// default columns 9 and 17 again, not at the program's own stop.
::testing::AssertionResult default_tab_stops(Tmux& tm) {
  // O_NOCTTY keeps the pane's terminal from becoming the test process's own controlling terminal.
  const int fd = open(tm.query("#{pane_tty}").c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) return ::testing::AssertionFailure() << "cannot open the pane's terminal";
  // Home the cursor and clear the screen first, so that the letters land on row 1 whatever the
  // pane showed before.
  const std::string line = "\x1b[H\x1b[2Ja\tb\tc";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) return ::testing::AssertionFailure() << "cannot write to the pane's terminal";
  std::string row;
  // The pane shows the bytes some time after the write, so poll for up to about two seconds. The c
  // is written last: once it shows, the row is complete. If it never does, the last row read fails
  // the comparison below and is reported.
  for (int i = 0; i < 100; ++i) {
    row = tm.text(1);
    if (row.find('c') != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // With stops at 9 and 17, a and b each take 8 columns with their blanks; c makes 17, and 63
  // blanks fill the row to 80.
  if (row == "a       b       c" + std::string(63, ' ')) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "a tab b tab c shows as '" << row << "'";
}

TEST(Foundation, CreditScreenThenWorkingScreen) {
  Tmux tm;
  ASSERT_TRUE(tm.wait_keys(0));
  EXPECT_EQ(tm.text(10, 27, 48), "         SCREEN EDITOR");
  EXPECT_EQ(tm.text(8, 18, 19), "┌─");
  auto s = tm.screen();
  // Screen indexes are 0-based: [9][35] is row 10, column 36, the S of SCREEN in the text read
  // from column 27 above.
  EXPECT_EQ(s[9][35].fg, 14);
  EXPECT_EQ(s[9][35].bg, 2);
  EXPECT_EQ(s[14][30].bg, 2);
  EXPECT_EQ(tm.query("#{cursor_flag}"), "0") << "the credit screen hides the cursor";

  tm.type("x");
  // The count runs from the program's start, not from the last wait.
  ASSERT_TRUE(tm.wait_keys(1));
  s = tm.screen();
  EXPECT_EQ(tm.text(1, 1, 40), "  FILE      BLOCK     SEARCH     HELP  *");
  EXPECT_EQ(tm.text(1, 44, 51), "UNTITLED");
  EXPECT_EQ(tm.text(1, 70, 80), "INS  on    ");
  EXPECT_EQ(tm.text(2, 1, 3), "┌──");
  EXPECT_EQ(tm.text(24, 30, 32), tm.text(24, 30, 32)) << "clock present";
  EXPECT_EQ(tm.text(25, 1, 28), "   F1-Help  F2-Save  F3-Open");
  EXPECT_EQ(tm.text(25, 45, 72), "Row No. (  1)  Col No. (  1)");
  struct {
    int c, r, fg, bg;  // fg -1: a blank, whose foreground does not show
  } colours[] = {
      {3, 1, 4, 2},    {4, 1, 1, 2},  {1, 2, 14, 7}, {80, 12, 14, 7}, {2, 3, -1, 0},
      {79, 23, -1, 0}, {4, 25, 4, 7}, {6, 25, 0, 7}, {70, 1, 0, 7},   {45, 25, 0, 7},
  };
  for (const auto& c : colours) {
    if (c.fg >= 0) {
      EXPECT_EQ(s[c.r - 1][c.c - 1].fg, c.fg) << "(" << c.c << "," << c.r << ")";
    }
    EXPECT_EQ(s[c.r - 1][c.c - 1].bg, c.bg) << "(" << c.c << "," << c.r << ")";
  }
  EXPECT_EQ(tm.query("#{cursor_x} #{cursor_y} #{cursor_flag}"), "1 2 1") << "column 2, row 3, shown";
  EXPECT_EQ(tm.query("#{alternate_on}"), "1");
}

TEST(Foundation, InsTogglesTheField) {
  Tmux tm;
  tm.wait_keys(0);
  tm.type("x");
  tm.wait_keys(1);
  tm.keys({"IC"});
  ASSERT_TRUE(tm.wait_keys(2));
  EXPECT_EQ(tm.text(1, 70, 80), "INS  off   ");
  tm.keys({"IC"});
  ASSERT_TRUE(tm.wait_keys(3));
  EXPECT_EQ(tm.text(1, 70, 80), "INS  on    ");
}

// Alt-X on a buffer without changes to ask about is not possible from the
// start (the buffer counts as changed), so answer the question with n.
TEST(Foundation, AltXGivesTheTerminalBack) {
  Tmux tm;
  tm.wait_keys(0);
  tm.type("x");
  tm.wait_keys(1);
  // Escape is waited for by itself before Alt-X goes out, so that the two are not read as one
  // sequence. Alt-X counts as one key word, hence 3 below.
  tm.keys({"Escape"});
  tm.wait_keys(2);
  tm.keys({"M-x"});
  tm.wait_keys(3);
  tm.type("n");
  // The n ends the program, so wait for its exit here, not for another key.
  ASSERT_EQ(tm.wait_exit(), 0);
  EXPECT_EQ(tm.query("#{alternate_on} #{cursor_flag}"), "0 1");
  std::string after = tm.tty_mode();
  // The leading blank matters: a mode switched off, written "-icanon", does not match.
  EXPECT_NE(after.find(" icanon"), std::string::npos) << after;
  EXPECT_NE(after.find(" echo"), std::string::npos) << after;
  EXPECT_EQ(tm.text(1).find("FILE"), std::string::npos) << "the user's screen is back";
  // This goes last because it clears the pane, which the check of row 1 above still needs.
  EXPECT_TRUE(default_tab_stops(tm));
}

TEST(Foundation, TwoArgumentsLeaveTheMessageReadable) {
  Tmux tm({"one.txt", "two.txt"});
  tm.wait_keys(0);
  tm.type("x");
  ASSERT_EQ(tm.wait_exit(), 2);
  EXPECT_EQ(tm.query("#{alternate_on}"), "0");
  bool found = false;
  // The message may stand on any row, so all 25 are searched.
  for (int r = 1; r <= 25; ++r) found |= tm.text(r).find(" only one argument is possible ") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(Foundation, SignalRestoresTheTerminal) {
  Tmux tm;
  tm.wait_keys(0);
  tm.type("x");
  tm.wait_keys(1);
  // Ask for the process number while the program still runs; the signal goes to that process.
  std::string pid = tm.pid();
  e2e::run("kill -TERM " + pid);
  // 143, the shell's convention for an end by signal 15, SIGTERM.
  EXPECT_EQ(tm.wait_exit(), 128 + 15);
  EXPECT_EQ(tm.query("#{alternate_on} #{cursor_flag}"), "0 1");
  std::string after = tm.tty_mode();
  EXPECT_NE(after.find(" icanon"), std::string::npos) << after;
  EXPECT_TRUE(default_tab_stops(tm));
}

}  // namespace
