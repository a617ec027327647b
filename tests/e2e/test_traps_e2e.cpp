// Keeping the text safe in the real program: Esc at the save question, a
// terminal of 24 rows, and a terminal too small for the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::cells;
using e2e::Screen;
using e2e::Session;
using e2e::same_screen;

// Pad a line's text to the 78 columns of the text area.
std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }

// Wait until the screen satisfies `ok` (5 s at most).
bool wait_screen(Session& s, const std::function<bool(const Screen&)>& ok) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok(s.tm.screen())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Give the pane a new size; the program hears of it through SIGWINCH.
void resize(Session& s, int cols, int rows) {
  s.tm.tmux("resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

TEST(TrapsE2E, EscAtTheSaveQuestionKeepsTheProgramAndTheText) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("precious");
  ASSERT_TRUE(s.sync());
  const Screen before = s.tm.screen();
  for (const char* command : {"M-x", "F3"}) {
    s.keys({command});
    ASSERT_TRUE(s.sync());
    EXPECT_TRUE(cells(s.tm.screen(), 13, 21, "File UNTITLED not saved. Save [y/n]:", 14, 1)) << command;
    s.type("q");  // not an answer: the question stays
    ASSERT_TRUE(s.sync());
    EXPECT_TRUE(cells(s.tm.screen(), 13, 21, "File UNTITLED not saved. Save [y/n]:", 14, 1)) << command;
    s.keys({"Escape"});
    ASSERT_TRUE(s.sync());
    EXPECT_EQ(s.tm.query("#{pane_dead}"), "0") << command;
    EXPECT_TRUE(same_screen(s.tm.screen(), before)) << command << ": the box is gone, the text stays";
  }
  s.type("!");
  s.keys({"M-x"});
  s.type("n");
  EXPECT_EQ(s.tm.wait_exit(), 0);
}

TEST(TrapsE2E, TwentyFourRowsShowEverythingButTheBottomEdge) {
  Session s;
  ASSERT_TRUE(s.sync());
  resize(s, 80, 24);
  s.type("x");
  for (int i = 1; i <= 25; ++i) {
    s.type("line " + std::to_string(i));
    s.keys({"Enter"});
  }
  ASSERT_TRUE(s.sync());
  ASSERT_TRUE(wait_screen(s, [](const Screen& now) { return cells(now, 24, 45, "Row No. ( 26)", 0, 7); }))
      << "row 25 shows on the terminal's last row";
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 24, 1, "   F1", 4, 7));
  EXPECT_TRUE(cells(sc, 24, 6, "-Help", 0, 7));
  EXPECT_TRUE(cells(sc, 23, 1, "│", 14, 7)) << "row 23 is the last text row, the bottom edge is left out";
  EXPECT_TRUE(cells(sc, 23, 2, area_row(""), 3, 0));
  EXPECT_TRUE(cells(sc, 22, 2, area_row("line 25"), 3, 0));
  EXPECT_TRUE(cells(sc, 3, 2, area_row("line 6"), 3, 0));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), "1 22") << "the cursor on text row 23";

  // The boxes and menus lie on rows the terminal shows.
  s.keys({"M-f"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 9, 4, "uit  ALT X", 14, 1)) << s.tm.text(9);
  EXPECT_TRUE(cells(sc, 3, 3, "N", 15, 0)) << s.tm.text(3);
  s.keys({"Escape", "F3"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(cells(s.tm.screen(), 13, 21, "File UNTITLED not saved. Save [y/n]:", 14, 1));
  s.keys({"Escape"});
  ASSERT_TRUE(s.sync());

  // Back at 25 rows the whole screen shows again.
  resize(s, 80, 25);
  ASSERT_TRUE(wait_screen(s, [](const Screen& now) { return cells(now, 25, 45, "Row No. ( 26)", 0, 7); }));
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 24, 1, "└", 14, 7));
  EXPECT_TRUE(cells(sc, 23, 2, area_row(""), 3, 0));
}

TEST(TrapsE2E, TooSmallATerminalActsOnNoKey) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("keep me");
  ASSERT_TRUE(s.sync());
  const Screen before = s.tm.screen();
  resize(s, 60, 20);
  ASSERT_TRUE(wait_screen(s, [&](const Screen&) {
    return s.tm.text(1, 1, 40) == "scred needs a terminal of at least 80x24" &&
           s.tm.text(2, 1, 17) == "this one is 60x20";
  })) << s.tm.text(1) << "\n" << s.tm.text(2);
  // Keys typed now are refused: not read, not acted on later. The program
  // takes each one, rings, and waits again without counting it.
  for (const char* letter : {"l", "o", "s", "t"}) {
    s.tm.forget_wait();
    s.tm.type(letter);
    ASSERT_TRUE(s.sync()) << "refusing " << letter;
  }
  for (const char* key : {"Enter", "C-y", "M-x"}) {
    s.tm.forget_wait();
    s.tm.keys({key});
    ASSERT_TRUE(s.sync()) << "refusing " << key;
  }
  EXPECT_EQ(s.tm.query("#{pane_dead}"), "0");
  resize(s, 80, 25);
  ASSERT_TRUE(wait_screen(s, [&](const Screen& now) { return same_screen(now, before); }))
      << "the screen comes back exactly as it was";
  s.type("!");
  ASSERT_TRUE(s.sync()) << "only the keys typed on the visible screen were read";
  EXPECT_TRUE(cells(s.tm.screen(), 3, 2, area_row("keep me!"), 3, 0));
}

}  // namespace
