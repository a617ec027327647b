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

// The left side is taken by value, so a chain of + grows its own copy and shared constants such as
// enter and esc stay as they are.
key_words operator+(key_words a, const key_words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
key_words typed(const std::string& s) { return harness::typed(s); }
// Parentheses, not braces: with braces std::string would prefer its list-of-characters
// constructor. The count must not be negative, since the cast would turn it into a huge size.
std::string rep(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

// A vector of one key, because two bare key codes joined by + would be added as numbers instead of
// put one after the other.
const key_words enter{K::enter};
const key_words esc{K::esc};
// Find by the SEARCH menu, the answer box closed by a key that is not Enter.
key_words find(const std::string& word) { return key_words{K::alt_s, K::enter} + typed(word) + enter + typed("q"); }
// Replace by the SEARCH menu.
key_words replace(const std::string& from, const std::string& to) {
  // One Down from the menu's first item, which find() takes, reaches Replace. No closing key
  // follows: after a replacement no box is left waiting, so the next key, such as F6, acts at
  // once.
  return key_words{K::alt_s, K::down, K::enter} + typed(from) + enter + typed(to) + enter;
}
// Leaves the count box on the screen, so a case that goes on afterwards first adds a key,
// typed("z"), for the box to swallow.
key_words replace_all(const std::string& from, const std::string& to) {
  return key_words{K::alt_r} + typed(from) + enter + typed(to) + enter;
}
key_words go_to(const std::string& number) { return key_words{K::alt_g} + typed(number) + enter; }

// The message box's text row, without the blanks at its end; "" when the
// box is not on the screen.
std::string box() {
  // Column 21 of row 13 is where a box's text begins, and one of these two attributes there means
  // that a box is up. Without the test, text lying in that row would be read as a message. Note
  // the argument order: attr() takes column then row, cells() row then columns.
  if (harness::attr(21, 13) != 0x1E && harness::attr(21, 13) != 0x4E) return "";
  // Read on to column 79 because a long message gets a wider box; the next step cuts at the edge
  // wherever it stands.
  std::string s = harness::cells(13, 21, 79);
  s = s.substr(0, s.find('\xb3'));  // up to the box's right edge
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is ""
  // and not an error.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::string marks() {
  return std::to_string(xx1) + " " + std::to_string(yy1) + " " + std::to_string(xx2) + " " + std::to_string(yy2);
}

// The tables fill this by position, so a new field belongs at the end with a default, or the
// existing rows shift. The defaults are expectations too: a case that names no bells, box or marks
// checks that there are none.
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

// Plays one case from a fresh editor and checks everything it left. When no box covers the screen
// it also compares the painted rows with the text in memory, so a command that changes the text or
// the scroll but forgets to repaint fails here.
void run(const Case& c) {
  harness::fresh();
  place(c.start);
  // Taken after the setup, so that only bells rung by the case's own keys are counted.
  const long bells = con::screen.bells;
  harness::press(c.keys);
  EXPECT_EQ(harness::lines(), c.lines) << c.what;
  EXPECT_EQ(state(), c.state) << c.what;
  EXPECT_EQ(con::screen.bells - bells, c.bells) << c.what;
  EXPECT_EQ(box(), c.box) << c.what;
  EXPECT_EQ(marks(), c.marks) << c.what;
  if (c.box.empty()) {                               // every row shows its line from the scroll on
    const bool marked = !editing_test::repainted();  // the repaint mark still stands in column 79
    // At most 21 lines, on rows 3 to 23, starting with the line at the top of the view. The walk
    // ends with the text, so rows below a short text are not compared.
    for (row* p = page; p && number_of(p) < number_of(page) + 21; p = p->down) {
      const int r = static_cast<int>(3 + number_of(p) - number_of(page));
      std::string want;
      // The 78 places shown from the sideways scroll on. A zero byte in the line shows as a blank,
      // and the test against LINE_LEN keeps a scrolled view from reading past the line's array.
      for (int i = tck; i < tck + 78; ++i) want += i < LINE_LEN && p->a[i] ? p->a[i] : ' ';
      // If nothing has repainted the mark's row, its column 79 holds the mark instead of text, so
      // that row is compared one cell shorter: columns 2 to 78, 77 characters instead of 78.
      const int last = marked && r == editing_test::mark_row ? 78 : 79;
      EXPECT_EQ(harness::cells(r, 2, last), want.substr(0, static_cast<std::size_t>(last - 1)))
          << c.what << ": row " << r;
    }
  }
}

// Run each case, then Ctrl-Z: the text is as it began, in one step.
void run_and_undo(const Case& c) {
  run(c);
  // Keys that changed nothing have no step of their own to take back, so Ctrl-Z is left out for
  // them.
  if (c.lines == c.start.text) return;
  harness::press({K::ctrl_z});
  EXPECT_EQ(harness::lines(), c.start.text) << c.what << ": undone in one step";
}

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

TEST_F(Navigation, EnterAtFindsAnswerGoesToTheWord) {
  // The word starts at index 91, after 90 letters and a blank. To bring it into column 79, the
  // last one, the view must scroll by 91 + 2 - 79 = 14.
  const std::vector<std::string> wide = {"x", rep('a', 90) + " zz"};
  const Case cases[] = {
      {"on a line in view",
       {.text = {"one", "two ab"}},
       key_words{K::alt_s, K::enter} + typed("ab") + enter + enter,
       {"one", "two ab"},
       "line 2 arr 4 col 6 tck 0 page 1 row 4"},
      {"far below: shown mid-screen",
       {.text = numbered(60)},
       key_words{K::alt_s, K::enter} + typed("45") + enter + enter,
       numbered(60),
       "line 45 arr 5 col 7 tck 0 page 35 row 13"},
      {"a few lines below: shown on the last row",
       {.text = numbered(60)},
       key_words{K::alt_s, K::enter} + typed("25") + enter + enter,
       numbered(60),
       "line 25 arr 5 col 7 tck 0 page 5 row 23"},
      {"past column 79: the view scrolls sideways",
       {.text = wide},
       key_words{K::alt_s, K::enter} + typed("zz") + enter + enter,
       wide,
       "line 2 arr 91 col 79 tck 14 page 1 row 4"},
      {"another key only closes the answer",
       {.text = {"one", "two ab"}},
       find("ab"),
       {"one", "two ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Enter at not found moves nothing",
       {.text = {"one", "two"}},
       key_words{K::alt_s, K::enter} + typed("ab") + enter + enter,
       {"one", "two"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"the answer while it waits",
       {.text = {"one", "two ab"}},
       key_words{K::alt_s, K::enter} + typed("ab") + enter,
       {"one", "two ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "\"ab\" at Row  = 2  Col  = 5"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Navigation, F4FindsTheNextAndShiftF4ThePrevious) {
  const std::vector<std::string> text = {"ab x ab", "cab ab", "", "ab"};
  // find() closes its answer with a plain key, so the cursor is still at the case's start when F4
  // comes. F4 looks past the cursor first: a hit right under it is reached last, after wrapping,
  // as the case with a single hit shows.
  const Case cases[] = {
      {"before any Find: a bell",
       {.text = text},
       {K::f4, K::shift_f4},
       text,
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       2},
      {"the next after the cursor",
       {.text = text},
       find("ab") + key_words{K::f4},
       text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3"},
      {"the word rule: not inside a word",
       {.text = text},
       find("ab") + key_words{K::f4, K::f4},
       text,
       "line 2 arr 4 col 6 tck 0 page 1 row 4"},
      {"on over an empty line",
       {.text = text},
       find("ab") + key_words{K::f4, K::f4, K::f4},
       text,
       "line 4 arr 0 col 2 tck 0 page 1 row 6"},
      {"at the end it goes on from the top, and says so",
       {.text = text, .line = 4},
       find("ab") + key_words{K::f4},
       text,
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "Search wrapped"},
      {"the box goes with a key, which does nothing else",
       {.text = text, .line = 4},
       find("ab") + key_words{K::f4} + typed("z"),
       text,
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Shift-F4: the one before",
       {.text = text, .line = 2, .arr = 4},
       find("ab") + key_words{K::shift_f4},
       text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3"},
      {"Shift-F4 at the top goes on from the end",
       {.text = text},
       find("ab") + key_words{K::shift_f4},
       text,
       "line 4 arr 0 col 2 tck 0 page 1 row 6",
       0,
       "Search wrapped"},
      {"the only one, at the cursor: found again after wrapping",
       {.text = {"x", "ab"}, .line = 2},
       find("ab") + key_words{K::f4},
       {"x", "ab"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4",
       0,
       "Search wrapped"},
      {"none: the not-found box",
       {.text = text, .line = 2, .arr = 1},
       find("zz") + key_words{K::f4},
       text,
       "line 2 arr 1 col 3 tck 0 page 1 row 4",
       0,
       "\"zz\" not found"},
      {"a word with a blank, as Find takes it",
       {.text = {"a b", "x a b"}},
       find("a b") + key_words{K::f4},
       {"a b", "x a b"},
       "line 2 arr 2 col 4 tck 0 page 1 row 4"},
      {"far down: mid-screen",
       {.text = numbered(80)},
       find("70") + key_words{K::f4},
       numbered(80),
       "line 70 arr 5 col 7 tck 0 page 60 row 13"},
      {"Esc at Find keeps the word before",
       {.text = text},
       find("ab") + key_words{K::alt_s, K::enter} + typed("cd") + esc + key_words{K::f4},
       text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Navigation, F6ReplacesTheNext) {
  // Lengths around the limit of 124. "x ab " and 119 letters fill all 124 places, so two more
  // characters cannot fit; "ab " and 120 letters make 123, so growing by one just fits.
  const std::string c119 = rep('c', 119), c120 = rep('c', 120);
  const Case cases[] = {
      {"before any Replace: a bell",
       {.text = {"ab ab"}},
       {K::f6},
       {"ab ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       1},
      {"Replace takes the first, F6 the next",
       {.text = {"ab ab", "ab"}},
       replace("ab", "xyz") + key_words{K::f6},
       {"xyz xyz", "ab"},
       "line 1 arr 4 col 6 tck 0 page 1 row 3"},
      {"the next after the cursor",
       {.text = {"ab", "x ab"}, .line = 2},
       replace("ab", "xyz") + key_words{K::f6},
       {"xyz", "x xyz"},
       "line 2 arr 2 col 4 tck 0 page 1 row 4"},
      {"at the end it goes on from the top",
       {.text = {"ab", "ab"}, .line = 2},
       replace("ab", "q") + key_words{K::f6} + typed("z"),
       {"q", "q"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"a line it would make too long: a bell, the cursor there, nothing changed",
       {.text = {"ab", "x ab " + c119}},
       replace("ab", "wxyz") + key_words{K::f6},
       {"wxyz", "x ab " + c119},
       "line 2 arr 2 col 4 tck 0 page 1 row 4",
       1},
      {"up to 124 places is not too long",
       {.text = {"ab", "ab " + c120}},
       replace("ab", "ABC") + key_words{K::f6},
       {"ABC", "ABC " + c120},
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"none: the not-found box",
       {.text = {"ab", "x"}},
       replace("ab", "q") + key_words{K::f6},
       {"q", "x"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "\"ab\" not found"},
  };
  for (const Case& c : cases) run(c);
  // One F6 is one step to undo, and marks the text changed.
  place({.text = {"ab", "ab"}});
  harness::press(replace("ab", "q"));
  // Set by hand after Replace, so that the 0 expected below must come from F6 itself.
  save = 1;
  harness::press({K::f6});
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"q", "q"}));
  EXPECT_EQ(save, 0);
  harness::press({K::ctrl_z});
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"q", "ab"}));
}

TEST_F(Navigation, AltRReplacesFromTheCursorToTheEnd) {
  // With "ab " in front these make lines of 123 and 124 characters. "xyz" for "ab" adds one, so
  // the first reaches 124 and is changed, while the second would need 125 and is left.
  const std::string c120 = rep('c', 120), c121 = rep('c', 121);
  // In "abab" the hit at index 0 counts, since a word's start is enough, and the second "ab"
  // follows a letter. After "ab ab" goes in, the search resumes behind it; looking at the inserted
  // text again would find its second "ab" and go on without end. With no hit from the cursor on,
  // the not-found box comes before the second prompt, so that case types only the first word.
  const Case cases[] = {
      {"every one after the cursor, none before",
       {.text = {"ab ab", "x ab", "ab ab ab"}, .line = 2},
       replace_all("ab", "zz"),
       {"ab ab", "x zz", "zz zz zz"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4",
       0,
       "4 replaced. Press a KEY"},
      {"from the cursor's index on its line",
       {.text = {"ab ab ab"}, .arr = 3},
       replace_all("ab", "q"),
       {"ab q q"},
       "line 1 arr 3 col 5 tck 0 page 1 row 3",
       0,
       "2 replaced. Press a KEY"},
      {"the box goes with a key",
       {.text = {"ab"}},
       replace_all("ab", "q") + typed("z"),
       {"q"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"what a replacement puts in is not looked at again",
       {.text = {"abab", "ab"}},
       replace_all("ab", "ab ab"),
       {"ab abab", "ab ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "2 replaced. Press a KEY"},
      {"by nothing",
       {.text = {"ab cd ab"}},
       replace_all("ab", ""),
       {" cd "},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "2 replaced. Press a KEY"},
      {"too long for its line: left and counted",
       {.text = {"ab " + c120, "ab " + c121, "ab"}},
       replace_all("ab", "xyz"),
       {"xyz " + c120, "ab " + c121, "xyz"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "2 replaced, 1 too long. Press a KEY"},
      {"none after the cursor: the not-found box",
       {.text = {"ab", "x"}, .line = 2},
       key_words{K::alt_r} + typed("ab") + enter,
       {"ab", "x"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4",
       0,
       "\"ab\" not found"},
      {"Esc at the first prompt",
       {.text = {"ab"}},
       key_words{K::alt_r} + typed("ab") + esc,
       {"ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Esc at the second prompt",
       {.text = {"ab"}},
       key_words{K::alt_r} + typed("ab") + enter + typed("q") + esc,
       {"ab"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
  };
  // Alt-R may change many lines, yet one Ctrl-Z must bring them all back.
  for (const Case& c : cases) run_and_undo(c);
  run({"the pair is F6's next",
       {.text = {"ab", "x", "ab"}, .line = 2},
       replace_all("ab", "q") + typed("z") + key_words{K::f6},
       {"q", "x", "q"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "Search wrapped"});
  // Changed text is marked changed; a replace-all that changed nothing is not.
  place({.text = {"ab " + c121}});
  // The single line is full at 124 characters, so "xyz" cannot go in: the text still counts as
  // unchanged and no undo step is made. The shorter "x" then fits, and save drops to 0.
  save = 1;
  harness::press(replace_all("ab", "xyz") + typed("z"));
  EXPECT_EQ(save, 1);
  EXPECT_EQ(undo_steps(), 0);
  harness::press(replace_all("ab", "x") + typed("z"));
  EXPECT_EQ(save, 0);
}

TEST_F(Navigation, AltRCountsPastWhatTheBoxHolds) {
  std::vector<std::string> text;
  // Odd i gives a line with two hits, 600 times 2 being the 1200 replaced. Even i gives a full
  // line of 124 characters whose one hit cannot grow, being the 600 too long.
  for (int i = 0; i < 1200; ++i) text.push_back(i % 2 ? "ab ab" : "ab " + rep('c', 121));
  run({"a wider box for a longer message",
       {.text = text},
       replace_all("ab", "xyz"),
       [] {
         std::vector<std::string> v;
         for (int i = 0; i < 1200; ++i) v.push_back(i % 2 ? "xyz xyz" : "ab " + rep('c', 121));
         return v;
       }(),
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "1200 replaced, 600 too long. Press a KEY"});
  // The message has 40 characters and fills columns 21 to 60, which pushes the right edge out to
  // column 61.
  EXPECT_EQ(harness::attr(61, 13), 0x4E) << "the box reaches past column 60";
}

TEST_F(Navigation, AltGGoesToALine) {
  const Case cases[] = {
      {"a line below the view: on row 22",
       {.text = numbered(100)},
       go_to("50"),
       numbered(100),
       "line 50 arr 0 col 2 tck 0 page 31 row 22"},
      {"a line in view: the view stays",
       {.text = numbered(100)},
       go_to("5"),
       numbered(100),
       "line 5 arr 0 col 2 tck 0 page 1 row 7"},
      {"past the end: the last line",
       {.text = numbered(100)},
       go_to("1000"),
       numbered(100),
       "line 100 arr 0 col 2 tck 0 page 81 row 22"},
      {"a number past any line count",
       {.text = numbered(3)},
       go_to("9999999999"),
       numbered(3),
       "line 3 arr 0 col 2 tck 0 page 1 row 5"},
      {"a line above the view: on the top row",
       {.text = numbered(100), .line = 80, .page = 70},
       go_to("10"),
       numbered(100),
       "line 10 arr 0 col 2 tck 0 page 10 row 3"},
      {"from the middle of a scrolled line: its start",
       {.text = {rep('a', 100), "b"}, .arr = 90, .tck = 20},
       go_to("1"),
       {rep('a', 100), "b"},
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"Esc g opens it too",
       {.text = numbered(30)},
       key_words{K::esc} + typed("g25") + enter,
       numbered(30),
       "line 25 arr 0 col 2 tck 0 page 6 row 22"},
  };
  for (const Case& c : cases) run(c);
  for (const char* wrong : {"0", "", "abc", "1x", "-3"})
    run({wrong,
         {.text = numbered(30), .line = 4},
         go_to(wrong),
         numbered(30),
         "line 4 arr 0 col 2 tck 0 page 1 row 6",
         1});
  run({"Esc at the prompt",
       {.text = numbered(30), .line = 4},
       key_words{K::alt_g} + typed("12") + esc,
       numbered(30),
       "line 4 arr 0 col 2 tck 0 page 1 row 6"});
  // The prompt is left open here. It stands where a message box does, so box() can read the
  // question together with the digits typed so far.
  run({"the prompt",
       {.text = numbered(30), .line = 4},
       key_words{K::alt_g} + typed("12"),
       numbered(30),
       "line 4 arr 0 col 2 tck 0 page 1 row 6",
       0,
       "Go to line:12"});
}

TEST_F(Navigation, CtrlJJoinsTheNextLine) {
  // Nothing is put between the two lines, and the cursor goes to the old length of the first. 100
  // and 25 characters would make 125, one over the limit, so both lines stay; 100 and 24 just fit,
  // and index 100 reaches column 79 with a scroll of 100 + 2 - 79 = 23.
  const Case cases[] = {
      {"onto the end, the cursor where they meet",
       {.text = {"ab", "cd", "ef"}},
       {K::ctrl_j},
       {"abcd", "ef"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3"},
      {"an empty line below",
       {.text = {"ab", "", "ef"}, .arr = 1},
       {K::ctrl_j},
       {"ab", "ef"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3"},
      {"onto an empty line", {.text = {"", "cd"}}, {K::ctrl_j}, {"cd"}, "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"the last line: a bell",
       {.text = {"ab", "cd"}, .line = 2},
       {K::ctrl_j},
       {"ab", "cd"},
       "line 2 arr 0 col 2 tck 0 page 1 row 4",
       1},
      {"more than 124 places: a bell",
       {.text = {rep('a', 100), rep('b', 25)}},
       {K::ctrl_j},
       {rep('a', 100), rep('b', 25)},
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       1},
      {"124 places: joined, the view sideways",
       {.text = {rep('a', 100), rep('b', 24)}},
       {K::ctrl_j},
       {rep('a', 100) + rep('b', 24)},
       "line 1 arr 100 col 79 tck 23 page 1 row 3"},
      {"marks below move up with their lines",
       {.text = {"ab", "cd", "ef", "gh"}},
       {K::ctrl_j},
       {"abcd", "ef", "gh"},
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       "",
       "1 2 1 3"},
  };
  for (Case c : cases) {
    // This case is picked out by its marks string because its marks must be set between place()
    // and the keys, and run() has no step for that.
    if (c.marks == "1 2 1 3") {  // begin on the line joined, end two lines below
      harness::fresh();
      place(c.start);
      xx1 = 1, yy1 = 2, xx2 = 1, yy2 = 4;
      harness::press(c.keys);
      EXPECT_EQ(harness::lines(), c.lines) << c.what;
      EXPECT_EQ(marks(), "3 1 1 3") << c.what << ": the begin mark goes where its text went";
      harness::press({K::ctrl_z});
      // Undo must restore the marks along with the text, or they would point at the wrong lines.
      EXPECT_EQ(marks(), "1 2 1 4") << c.what << ": and back";
      continue;
    }
    run_and_undo(c);
  }
  place({.text = {"ab", "cd"}});
  save = 1;
  harness::press({K::ctrl_j});
  EXPECT_EQ(save, 0);
}

TEST_F(Navigation, ShiftMovesMarkABlock) {
  const std::vector<std::string> text = {"abcdef", "ghijkl", "mnopqr"};
  const Case cases[] = {
      {"Shift-Right twice",
       {.text = text, .arr = 1},
       {K::shift_right, K::shift_right},
       text,
       "line 1 arr 3 col 5 tck 0 page 1 row 3",
       0,
       "",
       "1 1 3 1"},
      {"Shift-Left: the cursor is the begin",
       {.text = text, .arr = 3},
       {K::shift_left},
       text,
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       "",
       "2 1 3 1"},
      {"Shift-Down",
       {.text = text, .arr = 2},
       {K::shift_down},
       text,
       "line 2 arr 2 col 4 tck 0 page 1 row 4",
       0,
       "",
       "2 1 2 2"},
      {"Shift-Up",
       {.text = text, .line = 3, .arr = 2},
       {K::shift_up, K::shift_up},
       text,
       "line 1 arr 2 col 4 tck 0 page 1 row 3",
       0,
       "",
       "2 1 2 3"},
      {"Shift-End, then Shift-Home past the start",
       {.text = text, .arr = 2},
       {K::shift_end, K::shift_home},
       text,
       "line 1 arr 0 col 2 tck 0 page 1 row 3",
       0,
       "",
       "0 1 2 1"},
      {"back over the start of the run",
       {.text = text, .line = 2, .arr = 2},
       {K::shift_up, K::shift_down, K::shift_down},
       text,
       "line 3 arr 2 col 4 tck 0 page 1 row 5",
       0,
       "",
       "2 2 2 3"},
      {"a plain move ends the run; the next Shift starts a new one",
       {.text = text, .arr = 1},
       {K::shift_right, K::right, K::right, K::shift_right},
       text,
       "line 1 arr 5 col 7 tck 0 page 1 row 3",
       0,
       "",
       "4 1 5 1"},
  };
  for (const Case& c : cases) {
    harness::fresh();
    place(c.start);
    harness::press(c.keys);
    EXPECT_EQ(harness::lines(), c.lines) << c.what;
    EXPECT_EQ(state(), c.state) << c.what;
    EXPECT_EQ(marks(), c.marks) << c.what;
  }
  // Ctrl-K c, y and m and the BLOCK menu's items do with a block marked so
  // what they do with the same block marked by Ctrl-K b and k.
  const key_words shifted{K::shift_down, K::shift_down, K::shift_left};
  const key_words by_ctrl_k{K::ctrl_k, con::key_word('b'), K::down, K::down, K::left, K::ctrl_k, con::key_word('k')};
  const key_words commands[] = {
      {K::ctrl_k, con::key_word('c')},
      {K::ctrl_k, con::key_word('y')},
      {K::ctrl_k, con::key_word('m'), K::up, K::ctrl_k, con::key_word('m')},
      {K::alt_b, K::enter},                                                          // Cut
      {K::alt_b, K::down, K::enter, K::down, K::alt_b, K::down, K::down, K::enter},  // Copy, Paste
  };
  for (const key_words& command : commands) {
    const Start at{.text = text, .arr = 4};
    place(at);
    harness::press(by_ctrl_k + command);
    // The result of the Ctrl-K way is the reference. It is copied now because the fresh start
    // below clears the editor for the second way.
    const std::vector<std::string> want = harness::lines();
    const std::string want_state = state(), want_marks = marks();
    harness::fresh();
    place(at);
    harness::press(shifted + command);
    // Without this, a command that did nothing in both runs would pass the comparisons that
    // follow.
    EXPECT_NE(harness::lines(), text) << command.size() << " keys: the command did something";
    EXPECT_EQ(harness::lines(), want) << command.size() << " keys";
    EXPECT_EQ(state(), want_state) << command.size() << " keys";
    EXPECT_EQ(marks(), want_marks) << command.size() << " keys";
  }
  // Painted as Ctrl-K k paints: from the begin mark on its line to the end
  // mark on the last.
  place({.text = text, .arr = 2});
  harness::press({K::shift_down, K::shift_right});
  for (int c = 2; c <= 8; ++c) {
    EXPECT_EQ(harness::attr(c, 3), c >= 4 ? 0x70 : 0x03) << "row 3, column " << c;
    EXPECT_EQ(harness::attr(c, 4), c < 5 ? 0x70 : 0x03) << "row 4, column " << c;
  }
  // On a line the block runs on from, the highlight reaches the edge of the view, well past the
  // six characters of text.
  EXPECT_EQ(harness::attr(79, 3), 0x70);
  // Marking changes no text: as after Ctrl-K b and k, there is nothing to undo.
  const long bells = con::screen.bells;
  harness::press({K::ctrl_z});
  // The bell is Ctrl-Z finding no step to take back, and the marks must survive it.
  EXPECT_EQ(con::screen.bells - bells, 1);
  EXPECT_EQ(marks(), "2 1 3 2");
}

}  // namespace
