// The renderer's shortcuts on a real terminal: after rows were shifted with
// insert and delete of characters (typing, Del and Backspace in the middle
// of long lines, sideways scrolls) and rows scrolled in (Enter, Del at a
// line's end, Ctrl-Y), tmux must show what a full repaint of the same
// screen shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "tmux.h"
#include "word_line.h"

namespace {

using e2e::Screen;
using e2e::same_screen;
using e2e::Tmux;

TEST(RenderE2E, ShiftedRowsShowWhatAFullRepaintShows) {
  const e2e::TempDir dir("scred-render-e2e");  // made first, so that it goes after the program
  {
    std::ofstream f(dir.path + "/lines.txt");
    for (int i = 0; i < 40; ++i) f << harness::word_line(static_cast<unsigned>(i), 20 + (i * 37) % 105) << "\n";
  }
  Tmux tm({"lines.txt"}, {}, dir.path);
  ASSERT_TRUE(tm.wait_keys(0));
  const pid_t program = std::stoi(tm.pid());
  long sent = 0;
  auto keys = [&](const std::vector<std::string>& names) {
    tm.keys(names);
    sent += static_cast<long>(names.size());
  };
  auto type = [&](const std::string& s) {
    tm.type(s);
    sent += static_cast<long>(s.size());
  };
  // The screen as the shortcuts left it, then as a full repaint draws it:
  // a SIGWINCH (the size unchanged) makes the program forget what the
  // terminal shows and draw it all again, and it announces its wait anew
  // once it has; then two more keys that change nothing.
  auto check = [&](const std::string& what) {
    ASSERT_TRUE(tm.wait_keys(sent)) << what;
    const Screen shifted = tm.screen();
    tm.forget_wait();
    ASSERT_EQ(kill(program, SIGWINCH), 0) << what;
    ASSERT_TRUE(tm.wait_keys(sent)) << what << ": the repaint";
    keys({"IC", "IC"});
    ASSERT_TRUE(tm.wait_keys(sent)) << what;
    EXPECT_TRUE(same_screen(shifted, tm.screen())) << what;
  };
  type("x");  // past the credit screen
  for (int line = 0; line < 6; ++line) {
    keys({"Home"});
    for (int i = 0; i < 10; ++i) keys({"Right"});
    type("xyz");
    keys({"DC", "DC", "BSpace"});
    check("editing line " + std::to_string(line + 1));
    keys({"End"});
    check("End on line " + std::to_string(line + 1));
    keys({"Home", "Down"});
    check("Home on line " + std::to_string(line + 1));
  }
  // Rows scrolled in blank in the colours in force, a line split and one
  // joined moving with the band they start: Enter mid-line and at its
  // start, Del at a line's end, Ctrl-Y.
  keys({"Up", "Up", "Home"});
  for (int i = 0; i < 10; ++i) keys({"Right"});
  keys({"Enter"});
  check("Enter splitting a line");
  keys({"Home", "Enter"});
  check("Enter at the start of a line");
  keys({"Up", "End", "DC"});
  check("Del joining a line");
  keys({"C-y"});
  check("Ctrl-Y");
  for (int i = 0; i < 100; ++i) keys({"Right"});
  check("Right past the right edge");
  for (int i = 0; i < 100; ++i) keys({"Left"});
  check("Left back to the start");
}

}  // namespace
