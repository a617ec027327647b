// Undo and redo in the real program: Ctrl-Z and Alt-Z as a terminal sends
// them, the text area and the unsaved mark read back, and the file saved.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::bytes_of;
using e2e::cells;
using e2e::Screen;
using e2e::Session;

std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }

// Check rows 3 and 4 of the text area and the unsaved mark in column 40.
void expect(Session& s, const std::string& line1, const std::string& line2, bool unsaved, const char* what) {
  ASSERT_TRUE(s.sync()) << what;
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row(line1), 3, 0)) << what;
  EXPECT_TRUE(cells(sc, 4, 2, area_row(line2), 3, 0)) << what;
  EXPECT_TRUE(cells(sc, 1, 40, unsaved ? "*" : " ", 0, 7)) << what;
}

TEST(UndoE2E, CtrlZAndAltZInATerminal) {
  Session s({"notes.txt"});
  std::ofstream(s.path("notes.txt"), std::ios::binary) << "one\ntwo\n";
  ASSERT_TRUE(s.sync());
  s.type("x");  // the credit screen takes it
  s.keys({"F2"});
  expect(s, "one", "two", false, "saved as it was opened");

  s.type("ab cd");
  s.keys({"Down", "C-y"});
  expect(s, "ab cdone", "", true, "typed and deleted");

  s.keys({"C-z"});
  expect(s, "ab cdone", "two", true, "Ctrl-Y undone");
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), "6 3") << "the cursor where it was on the line given back";
  s.keys({"C-z"});
  expect(s, "ab one", "two", true, "the last word undone");
  s.keys({"C-z"});
  expect(s, "one", "two", false, "back to the state saved: the mark clears");
  s.keys({"C-z"});
  expect(s, "one", "two", false, "nothing more to undo");
  EXPECT_EQ(s.tm.query("#{window_bell_flag}"), "1");

  s.keys({"M-z", "M-z", "M-z"});
  expect(s, "ab cdone", "", true, "all done again");
  s.keys({"C-z", "F2"});
  expect(s, "ab cdone", "two", false, "saved after an undo");
  EXPECT_EQ(bytes_of(s.path("notes.txt")), "ab cdone\ntwo\n") << "a plain file stays plain";
  s.keys({"M-z"});
  expect(s, "ab cdone", "", true, "the history outlives the save");
}

}  // namespace
