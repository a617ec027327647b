// The message box and its line prompt.
#include <gtest/gtest.h>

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

TEST_F(Prompt, NthCharacterEndsTheLine) {
  harness::backend.keys = {0x1E61, 0x3062, 0x2E63, 0x2064};  // a b c d
  char buf[20] = "old";
  ASSERT_TRUE(prompt_line(buf, 3));
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(harness::backend.keys.size(), 1u) << "the fourth key is left for whoever reads next";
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
