// The commands that take the cursor about the text and change it in one go,
// run through the key loop. Each case gives the text and the keys, and what
// they leave: the text, the cursor and the view, the marks, the bells, and
// the message box when one is still shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_editing_fixture.h"
#include "undo.h"

using editing_test::numbered;
using editing_test::place;
using editing_test::Start;
using editing_test::state;
namespace K = con::key;

namespace {

using key_words = std::vector<std::uint16_t>;

key_words operator+(key_words a, const key_words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
key_words typed(const std::string& s) { return harness::typed(s); }
std::string rep(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

const key_words enter{K::enter};
const key_words esc{K::esc};
// Find by the SEARCH menu, the answer box closed by a key that is not Enter.
key_words find(const std::string& word) { return key_words{K::alt_s, K::enter} + typed(word) + enter + typed("q"); }

// The message box's text row, without the blanks at its end; "" when the
// box is not on the screen.
std::string box() {
  if (harness::attr(21, 13) != 0x1E && harness::attr(21, 13) != 0x4E) return "";
  std::string s = harness::cells(13, 21, 79);
  s = s.substr(0, s.find('\xb3'));  // up to the box's right edge
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string marks() {
  return std::to_string(xx1) + " " + std::to_string(yy1) + " " + std::to_string(xx2) + " " + std::to_string(yy2);
}

struct Case {
  const char* what;
  Start start;
  key_words keys;
  std::vector<std::string> lines;  // the text afterwards
  std::string state;               // editing_test::state() afterwards
  long bells = 0;                  // bells rung by the keys
  std::string box = "";            // the message box still shown, "" none
  std::string marks = "0 0 0 0";   // xx1 yy1 xx2 yy2 afterwards
};

void run(const Case& c) {
  harness::fresh();
  place(c.start);
  const long bells = con::screen.bells;
  harness::press(c.keys);
  EXPECT_EQ(harness::lines(), c.lines) << c.what;
  EXPECT_EQ(state(), c.state) << c.what;
  EXPECT_EQ(con::screen.bells - bells, c.bells) << c.what;
  EXPECT_EQ(box(), c.box) << c.what;
  EXPECT_EQ(marks(), c.marks) << c.what;
  if (c.box.empty()) {  // every row shows its line from the scroll on
    const bool marked = !editing_test::repainted();  // the repaint mark still stands in column 79
    for (row* p = page; p && number_of(p) < number_of(page) + 21; p = p->down) {
      const int r = static_cast<int>(3 + number_of(p) - number_of(page));
      std::string want;
      for (int i = tck; i < tck + 78; ++i) want += i < LINE_LEN && p->a[i] ? p->a[i] : ' ';
      const int last = marked && r == editing_test::mark_row ? 78 : 79;
      EXPECT_EQ(harness::cells(r, 2, last), want.substr(0, static_cast<std::size_t>(last - 1))) << c.what << ": row " << r;
    }
  }
}

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

TEST_F(Navigation, EnterAtFindsAnswerGoesToTheWord) {
  const std::vector<std::string> wide = {"x", rep('a', 90) + " zz"};
  const Case cases[] = {
      {"on a line in view", {.text = {"one", "two ab"}}, key_words{K::alt_s, K::enter} + typed("ab") + enter + enter,
       {"one", "two ab"}, "line 2 arr 4 col 6 tck 0 page 1 row 4"},
      {"far below: shown mid-screen", {.text = numbered(60)},
       key_words{K::alt_s, K::enter} + typed("45") + enter + enter, numbered(60),
       "line 45 arr 5 col 7 tck 0 page 35 row 13"},
      {"a few lines below: shown on the last row", {.text = numbered(60)},
       key_words{K::alt_s, K::enter} + typed("25") + enter + enter, numbered(60),
       "line 25 arr 5 col 7 tck 0 page 5 row 23"},
      {"past column 79: the view scrolls sideways", {.text = wide},
       key_words{K::alt_s, K::enter} + typed("zz") + enter + enter, wide, "line 2 arr 91 col 79 tck 14 page 1 row 4"},
      {"another key only closes the answer", {.text = {"one", "two ab"}}, find("ab"), {"one", "two ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Enter at not found moves nothing", {.text = {"one", "two"}},
       key_words{K::alt_s, K::enter} + typed("ab") + enter + enter, {"one", "two"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"the answer while it waits", {.text = {"one", "two ab"}}, key_words{K::alt_s, K::enter} + typed("ab") + enter,
       {"one", "two ab"}, "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, "\"ab\" at Row  = 2  Col  = 5"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Navigation, F4FindsTheNextAndShiftF4ThePrevious) {
  const std::vector<std::string> text = {"ab x ab", "cab ab", "", "ab"};
  const Case cases[] = {
      {"before any Find: a bell", {.text = text}, {K::f4, K::shift_f4}, text, "line 1 arr 0 col 2 tck 0 page 1 row 3", 2},
      {"the next after the cursor", {.text = text}, find("ab") + key_words{K::f4}, text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3"},
      {"the word rule: not inside a word", {.text = text}, find("ab") + key_words{K::f4, K::f4}, text,
       "line 2 arr 4 col 6 tck 0 page 1 row 4"},
      {"on over an empty line", {.text = text}, find("ab") + key_words{K::f4, K::f4, K::f4}, text,
       "line 4 arr 0 col 2 tck 0 page 1 row 6"},
      {"at the end it goes on from the top, and says so", {.text = text, .line = 4},
       find("ab") + key_words{K::f4}, text, "line 1 arr 0 col 2 tck 0 page 1 row 3", 0, "Search wrapped"},
      {"the box goes with a key, which does nothing else", {.text = text, .line = 4},
       find("ab") + key_words{K::f4} + typed("z"), text, "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Shift-F4: the one before", {.text = text, .line = 2, .arr = 4}, find("ab") + key_words{K::shift_f4}, text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3"},
      {"Shift-F4 at the top goes on from the end", {.text = text}, find("ab") + key_words{K::shift_f4}, text,
       "line 4 arr 0 col 2 tck 0 page 1 row 6", 0, "Search wrapped"},
      {"the only one, at the cursor: found again after wrapping", {.text = {"x", "ab"}, .line = 2},
       find("ab") + key_words{K::f4}, {"x", "ab"}, "line 2 arr 0 col 2 tck 0 page 1 row 4", 0, "Search wrapped"},
      {"none: the not-found box", {.text = text, .line = 2, .arr = 1}, find("zz") + key_words{K::f4}, text,
       "line 2 arr 1 col 3 tck 0 page 1 row 4", 0, "\"zz\" not found"},
      {"a word with a blank, as Find takes it", {.text = {"a b", "x a b"}}, find("a b") + key_words{K::f4},
       {"a b", "x a b"}, "line 2 arr 2 col 4 tck 0 page 1 row 4"},
      {"far down: mid-screen", {.text = numbered(80)}, find("70") + key_words{K::f4}, numbered(80),
       "line 70 arr 5 col 7 tck 0 page 60 row 13"},
      {"Esc at Find keeps the word before", {.text = text},
       find("ab") + key_words{K::alt_s, K::enter} + typed("cd") + esc + key_words{K::f4}, text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3"},
  };
  for (const Case& c : cases) run(c);
}

}  // namespace
