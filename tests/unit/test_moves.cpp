// Cursor movement: lines, pages, the whole text, sideways and by words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_editing_fixture.h"

using editing_test::numbered;
using editing_test::place;
using editing_test::repainted;
using editing_test::Start;
using editing_test::state;
namespace K = con::key;

namespace {

class Moves : public ::testing::Test {
 protected:
  // This runs once per test, not per case. The cases in a table share it, and place gives each its
  // own text and position.
  void SetUp() override { harness::fresh(); }
};

// `n` must not be negative: the cast would turn it into an enormous length.
std::string rep(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

// One case: where it starts, the keys, where the cursor and the view end,
// whether the text area was repainted, and the text afterwards when the
// move changes it (empty: the text is unchanged).
struct Case {
  const char* what;
  Start start;
  std::vector<std::uint16_t> keys;
  std::string state;
  // An exact expectation in both directions: a needless repaint fails the case just as a missing
  // one does.
  bool repaint;
  std::vector<std::string> lines = {};
};

void run(const Case& c) {
  place(c.start);
  // Read back after place and before the keys, so that it is the text as the editor holds it at
  // the start of the move.
  std::vector<std::string> before = harness::lines();
  harness::press(c.keys);
  EXPECT_EQ(state(), c.state) << c.what;
  EXPECT_EQ(repainted(), c.repaint) << c.what;
  EXPECT_EQ(harness::lines(), c.lines.empty() ? before : c.lines) << c.what;
  // None of these moves may ring, even those that cannot go further. The count is not reset
  // between cases, so one ring also fails the cases after it in the same test.
  EXPECT_EQ(con::screen.bells, 0) << c.what;
}

TEST_F(Moves, UpAndDown) {
  const Case cases[] = {
      {"Up on line 1", {.text = numbered(5), .arr = 3}, {K::up}, "line 1 arr 3 col 5 tck 0 page 1 row 3", false},
      {"Down on the last line", {.text = numbered(5), .line = 5}, {K::down},
       "line 5 arr 0 col 2 tck 0 page 1 row 7", false},
      {"Up inside the view", {.text = numbered(5), .line = 3, .arr = 3}, {K::up},
       "line 2 arr 3 col 5 tck 0 page 1 row 4", false},
      {"Up on row 3", {.text = numbered(30), .line = 5, .arr = 3, .page = 5}, {K::up},
       "line 4 arr 3 col 5 tck 0 page 4 row 3", true},
      {"Down on row 23", {.text = numbered(30), .line = 21, .arr = 2}, {K::down},
       "line 22 arr 2 col 4 tck 0 page 2 row 23", true},
      {"Down to a shorter line", {.text = {rep('a', 20), "abc"}, .arr = 20}, {K::down},
       "line 2 arr 20 col 22 tck 0 page 1 row 4", false},
      {"Down keeps the scroll", {.text = {rep('a', 100), "abc"}, .arr = 90, .tck = 20}, {K::down},
       "line 2 arr 90 col 72 tck 20 page 1 row 4", false},
      {"Up strips the line left", {.text = {"a", "b  "}, .line = 2, .arr = 3}, {K::up},
       "line 1 arr 3 col 5 tck 0 page 1 row 3", false, {"a", "b"}},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Moves, Sideways) {
  // 124 characters are the limit these cases work to: index 124 is the last place that Right and
  // End reach, and Right stays there.
  const std::string full = rep('x', 124);
  // Right beyond the end pads the line with blanks, and Left takes them back: "abc" at index 6
  // becomes 7 characters long. At column 79 the view scrolls instead, so index 77 moves to 78 with
  // tck 1. End scrolls just enough to put the cursor in column 79, 100 - 77 = 23, and keeps the
  // present scroll if the end is already in view. Home repaints even when nothing was scrolled.
  const Case cases[] = {
      {"Right at the end", {.text = {"abc"}, .arr = 3}, {K::right}, "line 1 arr 4 col 6 tck 0 page 1 row 3", false,
       {"abc "}},
      {"Right past the end", {.text = {"abc"}, .arr = 6}, {K::right}, "line 1 arr 7 col 9 tck 0 page 1 row 3",
       false, {"abc    "}},
      {"Right from index 123", {.text = {rep('x', 123)}, .arr = 123, .tck = 46}, {K::right},
       "line 1 arr 124 col 79 tck 47 page 1 row 3", true, {rep('x', 123) + " "}},
      {"Right at index 124", {.text = {full}, .arr = 124, .tck = 47}, {K::right},
       "line 1 arr 124 col 79 tck 47 page 1 row 3", false},
      {"Right in column 79", {.text = {rep('x', 100)}, .arr = 77}, {K::right},
       "line 1 arr 78 col 79 tck 1 page 1 row 3", true},
      {"Left takes back the blank", {.text = {"abc"}, .arr = 3}, {K::right, K::left},
       "line 1 arr 3 col 5 tck 0 page 1 row 3", false, {"abc"}},
      {"Left in column 2, scrolled", {.text = {rep('x', 30)}, .arr = 3, .tck = 3}, {K::left},
       "line 1 arr 2 col 2 tck 2 page 1 row 3", true},
      {"Left at index 0", {.text = {" abc"}}, {K::left}, "line 1 arr 0 col 2 tck 0 page 1 row 3", false},
      {"Left from index 124", {.text = {rep('x', 123) + " "}, .arr = 124, .tck = 47}, {K::left},
       "line 1 arr 123 col 78 tck 47 page 1 row 3", false, {rep('x', 123)}},
      {"Home", {.text = {"abc"}, .arr = 2}, {K::home}, "line 1 arr 0 col 2 tck 0 page 1 row 3", true},
      {"Home, scrolled", {.text = {rep('x', 100)}, .arr = 90, .tck = 20}, {K::home},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", true},
      {"End on 100 characters", {.text = {rep('x', 100)}, .arr = 5}, {K::end},
       "line 1 arr 100 col 79 tck 23 page 1 row 3", true},
      {"End on 124 characters", {.text = {full}}, {K::end}, "line 1 arr 124 col 79 tck 47 page 1 row 3", true},
      {"End on 10 characters", {.text = {rep('x', 10)}}, {K::end}, "line 1 arr 10 col 12 tck 0 page 1 row 3",
       false},
      {"End on a short line, scrolled within it", {.text = {rep('x', 100), rep('y', 50)}, .arr = 90, .tck = 20},
       {K::down, K::end}, "line 2 arr 50 col 32 tck 20 page 1 row 4", false},
      {"End on a short line, scrolled past it", {.text = {rep('x', 100), "abc"}, .arr = 90, .tck = 20},
       {K::down, K::end}, "line 2 arr 3 col 5 tck 0 page 1 row 4", true},
      {"End strips trailing blanks", {.text = {"abc   "}}, {K::end}, "line 1 arr 3 col 5 tck 0 page 1 row 3",
       false, {"abc"}},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Moves, Pages) {
  const Case cases[] = {
      {"PgUp a full page", {.text = numbered(40), .line = 35, .arr = 2, .page = 30}, {K::pgup},
       "line 14 arr 2 col 4 tck 0 page 9 row 8", true},
      {"PgUp near the top", {.text = numbered(40), .line = 12, .page = 10}, {K::pgup},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", true},
      {"PgUp on the first page", {.text = numbered(40), .line = 8}, {K::pgup},
       "line 1 arr 0 col 2 tck 0 page 1 row 3", true},
      {"PgUp to exactly line 1", {.text = numbered(40), .line = 25, .page = 22}, {K::pgup},
       "line 4 arr 0 col 2 tck 0 page 1 row 6", true},
      {"PgDn a full page", {.text = numbered(30), .line = 5}, {K::pgdn}, "line 26 arr 0 col 2 tck 0 page 22 row 7",
       true},
      {"PgDn with fewer than 21 lines left", {.text = numbered(30), .line = 15}, {K::pgdn},
       "line 15 arr 0 col 2 tck 0 page 1 row 17", true},
      {"PgDn stops at the last line", {.text = numbered(25), .line = 5}, {K::pgdn},
       "line 25 arr 0 col 2 tck 0 page 21 row 7", true},
      {"Ctrl-PgUp", {.text = numbered(40), .line = 25, .arr = 3, .page = 20}, {K::ctrl_pgup},
       "line 1 arr 3 col 5 tck 0 page 1 row 3", true},
      {"Ctrl-PgDn in 100 lines", {.text = numbered(100)}, {K::ctrl_pgdn}, "line 100 arr 0 col 2 tck 0 page 81 row 22",
       true},
      {"Ctrl-PgDn in 21 lines", {.text = numbered(21)}, {K::ctrl_pgdn}, "line 21 arr 0 col 2 tck 0 page 2 row 22",
       true},
      {"Ctrl-PgDn in 15 lines", {.text = numbered(15)}, {K::ctrl_pgdn}, "line 15 arr 0 col 2 tck 0 page 1 row 17",
       true},
      {"Ctrl-PgDn with the last line on row 23", {.text = numbered(30), .line = 25, .page = 10}, {K::ctrl_pgdn},
       "line 30 arr 0 col 2 tck 0 page 11 row 22", true},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Moves, Words) {
  const std::vector<std::string> one_two_three = {"one two three"};
  // The word moves take two keys, Ctrl-W and then a letter, so each case queues both. Queuing only
  // the first would leave the command waiting for its second key.
  auto ctrl_w = [](char second) {
    return std::vector<std::uint16_t>{K::ctrl_w, con::key_word(static_cast<unsigned char>(second))};
  };
  // Right goes to the next word's start; from the last word it goes one past the end, 14 for 13
  // characters, without padding the text. When it scrolls it lands in column 78, not 79 as End
  // does: 91 - 76 gives tck 15. Left goes to the start of the word before the current one, so
  // index 10 inside "three" gives 4 and not 8. Any other second key, a capital R included, does
  // nothing.
  const Case cases[] = {
      {"right from index 0", {.text = one_two_three}, ctrl_w('r'), "line 1 arr 4 col 6 tck 0 page 1 row 3", false},
      {"right from a blank", {.text = one_two_three, .arr = 3}, ctrl_w('r'), "line 1 arr 8 col 10 tck 0 page 1 row 3",
       false},
      {"right from the last word", {.text = one_two_three, .arr = 8}, ctrl_w('r'),
       "line 1 arr 14 col 16 tck 0 page 1 row 3", false},
      {"right at the end", {.text = one_two_three, .arr = 13}, ctrl_w('r'), "line 1 arr 13 col 15 tck 0 page 1 row 3",
       false},
      {"right across column 78", {.text = {rep('x', 90) + " yy"}, .arr = 70}, ctrl_w('r'),
       "line 1 arr 91 col 78 tck 15 page 1 row 3", true},
      {"right to index 124", {.text = {rep('x', 124)}, .arr = 100, .tck = 47}, ctrl_w('r'),
       "line 1 arr 124 col 78 tck 48 page 1 row 3", true},
      {"left from inside a word", {.text = one_two_three, .arr = 10}, ctrl_w('l'),
       "line 1 arr 4 col 6 tck 0 page 1 row 3", false},
      {"left from a word's start", {.text = one_two_three, .arr = 4}, ctrl_w('l'),
       "line 1 arr 0 col 2 tck 0 page 1 row 3", false},
      {"left from a blank", {.text = one_two_three, .arr = 7}, ctrl_w('l'), "line 1 arr 4 col 6 tck 0 page 1 row 3",
       false},
      {"left to a leading blank", {.text = {" abc"}, .arr = 2}, ctrl_w('l'), "line 1 arr 0 col 2 tck 0 page 1 row 3",
       false},
      {"left, scrolled, no blanks", {.text = {rep('x', 40)}, .arr = 30, .tck = 5}, ctrl_w('l'),
       "line 1 arr 0 col 2 tck 0 page 1 row 3", true},
      {"another second key", {.text = one_two_three, .arr = 4}, ctrl_w('x'), "line 1 arr 4 col 6 tck 0 page 1 row 3",
       false},
      {"a capital", {.text = one_two_three, .arr = 4}, ctrl_w('R'), "line 1 arr 4 col 6 tck 0 page 1 row 3", false},
  };
  // No case here gives `lines`, so run also checks that the word moves leave the text as it was.
  for (const Case& c : cases) run(c);
}

}  // namespace
