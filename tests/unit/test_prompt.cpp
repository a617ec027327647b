// The message box and its line prompt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console.h"
#include "harness.h"
#include "keys.h"
#include "screen.h"
#include "state.h"

using harness::cells;
namespace K = con::key;

namespace {

class Prompt : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::fresh();
    harness::set_text({"some text"});
    con::gettext(20, 12, 60, 14, a);
    msg_box(1, true);
    con::cputs("Enter File name to open:");
  }
};

TEST_F(Prompt, BackspaceFollowsTheEchoBackOverTheWrap) {
  // The echo starts at column 45 and runs past the box: 36 characters reach
  // column 80, the next 4 wrap to row 14.
  std::string typed(40, 'x');
  for (int i = 0; i < 40; ++i) typed[i] = static_cast<char>('a' + i % 26);
  auto words = harness::typed(typed);
  harness::backend.keys.assign(words.begin(), words.end());
  for (int i = 0; i < 5; ++i) harness::backend.keys.push_back(K::backspace);
  harness::backend.keys.push_back(K::enter);
  char buf[80] = "old";
  ASSERT_TRUE(prompt_line(buf, 79));
  EXPECT_EQ(std::string(buf), typed.substr(0, 35));
  EXPECT_EQ(cells(13, 45, 79), typed.substr(0, 35));
  EXPECT_EQ(cells(13, 80, 80), " ");
  EXPECT_EQ(cells(14, 1, 4), "    ");
}

// At its limit a prompt takes no more characters: each rings the bell, and
// the line waits for Enter (or Esc); no key is left for whoever reads next.
TEST_F(Prompt, AtItsLimitMoreCharactersRingAndTheLineWaitsForEnter) {
  harness::backend.keys = {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265};  // a b c d e
  char buf[20] = "old";
  const long bells = con::screen.bells;
  EXPECT_THROW(prompt_line(buf, 3), con::Starved) << "still waiting for Enter";
  EXPECT_EQ(con::screen.bells - bells, 2);
  EXPECT_STREQ(buf, "old");
  EXPECT_EQ(cells(13, 45, 49), "abc  ");
  harness::backend.keys = {0x1E61, 0x3062, 0x2E63, 0x2064, K::backspace, 0x1265, K::enter, 0x1F73};
  ASSERT_TRUE(prompt_line(buf, 3));
  EXPECT_STREQ(buf, "abe") << "Backspace makes room again";
  EXPECT_EQ(harness::backend.keys.size(), 1u) << "the key after Enter is left for whoever reads next";
}

// Bytes a line file cannot hold, and Tab, never enter a word; a file name
// takes no control byte and no DEL. Characters above 0x7F enter both.
TEST_F(Prompt, BytesAPromptCannotHoldRingAndAreNotTaken) {
  struct {
    std::uint16_t key;
    const char* what;
    bool in_word, in_name;
  } cases[] = {
      {K::left, "an arrow (the zero byte)", false, false}, {0x0300, "Ctrl-@", false, false},
      {K::tab, "Tab", false, false},                      {0x240A, "Ctrl-J (line feed)", false, false},
      {0x320D, "Ctrl-M (carriage return)", false, false},  {0x2C1A, "Ctrl-Z (0x1A)", false, false},
      {0x1E01, "Ctrl-A", true, false},                     {0x2004, "Ctrl-D (0x04)", true, false},
      {0x1A1B, "Ctrl-[ (0x1B)", true, false},               {0x0C1F, "Ctrl-_ (0x1F)", true, false},
      {0x0E7F, "Ctrl-Backspace (DEL)", true, false},       {0x3920, "space", true, true},
      {0x297E, "~", true, true},                           {0x0082, "\xe9 (0x82)", true, true},
      {0x00FF, "0xFF", true, true},
  };
  for (const auto& c : cases) {
    for (takes what : {takes::words, takes::names}) {
      harness::backend.keys = {0x1E61, c.key, 0x3062, K::enter};
      char buf[20] = "old";
      const long bells = con::screen.bells;
      ASSERT_TRUE(prompt_line(buf, 19, what)) << c.what;
      const bool taken = what == takes::names ? c.in_name : c.in_word;
      const char* as = what == takes::names ? " in a name" : " in a word";
      EXPECT_EQ(std::string(buf), taken ? std::string("a") + static_cast<char>(c.key & 0xFF) + "b" : "ab") << c.what << as;
      EXPECT_EQ(con::screen.bells - bells, taken ? 0 : 1) << c.what << as;
    }
  }
}

TEST_F(Prompt, EscPutsTheScreenBackAndKeepsTheBuffer) {
  harness::backend.keys = {0x1E61, K::esc};
  char buf[20] = "old";
  EXPECT_FALSE(prompt_line(buf, 19));
  EXPECT_STREQ(buf, "old");
  EXPECT_EQ(cells(13, 20, 60), std::string(41, ' '));
  EXPECT_EQ(harness::attr(20, 12), 3) << "the text area under the box is back";
}

}  // namespace
