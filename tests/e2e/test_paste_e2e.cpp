// Pastes in the real program: tmux marks a paste as such once the program
// has asked for bracketed paste, and the program takes it as one paste,
// never as typed keys.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::cells;
using e2e::Session;

// Paste `text` into the pane as a terminal would: bracketed when the
// program asked for it. One key word for the program.
void paste(Session& s, const std::string& text) {
  const std::string clip = s.path("clipboard");
  std::ofstream(clip, std::ios::binary) << text;
  s.tm.tmux("load-buffer " + clip);
  s.tm.tmux("paste-buffer -p -t t");
  ++s.sent;
}

// A paste while the save question is up is no answer: the n of "morning"
// does not quit and lose the text, nor does a clipboard holding a menu's keys.
TEST(PasteE2E, APasteAnswersNoQuestion) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("precious");
  s.keys({"M-x"});
  ASSERT_TRUE(s.sync());
  const char* question = "File UNTITLED not saved. Save [y/n]:";
  ASSERT_TRUE(cells(s.tm.screen(), 13, 21, question, 14, 1));
  for (const char* clip : {"Good morning everyone", "n\r", "text \x1b" "fDvictim.txt\r"}) {
    paste(s, clip);
    ASSERT_TRUE(s.sync()) << clip;
    EXPECT_EQ(s.tm.query("#{pane_dead}"), "0") << clip;
    EXPECT_TRUE(cells(s.tm.screen(), 13, 21, question, 14, 1)) << clip;
  }
  s.keys({"Escape"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 9), "precious");
  s.keys({"M-x"});
  s.type("n");
  EXPECT_EQ(s.tm.wait_exit(), 0);
}

}  // namespace
