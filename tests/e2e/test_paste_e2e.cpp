// Pastes in the real program: tmux marks a paste as such once the program
// has asked for bracketed paste, and the program takes it as one paste,
// never as typed keys.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::cells;
using e2e::Session;

// Paste `text` into the pane as a terminal would: bracketed when the
// program asked for it, each LF sent as CR, or as it is when `raw`. One key
// word for the program.
void paste(Session& s, const std::string& text, bool raw = false) {
  const std::string clip = s.path("clipboard");
  std::ofstream(clip, std::ios::binary) << text;
  s.tm.tmux("load-buffer " + clip);
  s.tm.tmux(std::string("paste-buffer -p ") + (raw ? "-r " : "") + "-t t");
  ++s.sent;
}

// The lines of a file the program saved: each record's text without the
// blanks that pad it to 124 characters.
std::vector<std::string> saved_lines(const std::string& path) {
  const std::string all = e2e::bytes_of(path);
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 126 <= all.size(); at += 126) {
    std::string l = all.substr(at, 124);
    l.erase(l.find_last_not_of(' ') + 1);
    out.push_back(l);
  }
  if (all.size() % 126 != 0) out.push_back("(not whole records)");
  return out;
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
  for (const char* clip : {"Good morning everyone", "n\r",
                           "text \x1b"
                           "fDvictim.txt\r"}) {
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

// A paste in the text is one insertion: Tabs as the Tab key enters them, CR
// LF one line end, a long line going on in a line of its own, what the text
// cannot hold said once; one Ctrl-Z takes it all back, Alt-Z brings it back,
// and a save writes it.
TEST(PasteE2E, APasteInTheTextIsOneInsertion) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("<>");
  s.keys({"Left"});
  ASSERT_TRUE(s.sync());
  paste(s, "one\ttwo\r\n" + std::string(130, 'a') + "\r\ncaf\xc3\xa9 \xe2\x82\xac end", true);
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(13, 21, 56), "1 character not entered. Press a KEY");
  s.type("q");  // takes the message away, and only that
  ASSERT_TRUE(s.sync());
  const std::vector<std::string> pasted = {"<one        two", std::string(78, 'a'), "aaaaaa", "caf\xc3\xa9  end>"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s.tm.text(3 + r, 2, 79).substr(0, pasted[r].size()), pasted[r]) << r;
  EXPECT_EQ(s.tm.text(7, 2, 79), std::string(78, ' '));
  EXPECT_EQ(s.tm.text(25, 45, 79).substr(0, 30), "Row No. (  4)  Col No. ( 10)  ");
  s.keys({"C-z"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 5), "<>  ");
  EXPECT_EQ(s.tm.text(4, 2, 79), std::string(78, ' '));
  s.keys({"M-z"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(6, 2, 11), "caf\xc3\xa9  end>");
  s.keys({"F2"});
  s.type("out.txt");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(saved_lines(s.path("out.txt")),
            (std::vector<std::string>{"<one        two", std::string(124, 'a'), "aaaaaa", "caf\x82  end>"}));
  s.keys({"M-x"});
  EXPECT_EQ(s.tm.wait_exit(), 0);
}

// In a menu a paste chooses nothing; at a prompt it is typed in but its line
// end submits nothing: victim.txt goes only with the Enter typed after it.
TEST(PasteE2E, APasteInAMenuOrAPromptRunsNoCommand) {
  Session s;
  ASSERT_TRUE(s.sync());
  std::ofstream(s.path("victim.txt")) << "keep me\n";
  s.type("x");
  s.keys({"M-f"});
  ASSERT_TRUE(s.sync());
  const std::string menu = s.tm.text(4, 1, 30);
  paste(s, "Dvictim.txt\n");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(4, 1, 30), menu) << "the menu stays as it was";
  EXPECT_EQ(e2e::bytes_of(s.path("victim.txt")), "keep me\n");
  s.type("d");
  ASSERT_TRUE(s.sync());
  paste(s, "victim.txt\n");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(13, 21, 56), "Enter File name to delete:victim.txt");
  EXPECT_EQ(e2e::bytes_of(s.path("victim.txt")), "keep me\n");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(e2e::bytes_of(s.path("victim.txt")), "(missing)");
  s.type("q");
  s.keys({"M-x"});
  s.type("n");
  EXPECT_EQ(s.tm.wait_exit(), 0);
}

// A megabyte pasted arrives whole, as one key, and is saved line for line.
TEST(PasteE2E, AMegabyteArrivesWhole) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  ASSERT_TRUE(s.sync());
  std::string text;
  std::vector<std::string> want;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    std::string l = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 170), 'a' + i % 26);
    text += l + "\n";
    for (std::size_t from = 0;; from += 124) {
      want.push_back(l.substr(from, 124));
      if (from + 124 >= l.size()) break;
    }
  }
  want.push_back("");  // the line the cursor is on after the last line end
  paste(s, text);
  ASSERT_TRUE(s.sync());
  s.keys({"F2"});
  s.type("big.txt");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  const std::vector<std::string> got = saved_lines(s.path("big.txt"));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      ADD_FAILURE() << "line " << i + 1 << " is '" << got[i] << "', pasted '" << want[i] << "'";
      break;
    }
  s.keys({"M-x"});
  EXPECT_EQ(s.tm.wait_exit(), 0);
}

}  // namespace
