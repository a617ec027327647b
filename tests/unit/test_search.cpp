// Find and Replace, run as the SEARCH menu runs them: the menu's area saved
// in `a`, then findword or replace_word with the keys the user types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "search.h"
#include "state.h"
#include "test_editing_fixture.h"

using editing_test::place;
using editing_test::state;
namespace K = con::key;

namespace {

using key_words = std::vector<std::uint16_t>;

class Search : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

key_words operator+(key_words a, const key_words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
key_words typed(const std::string& s) { return harness::typed(s); }
const key_words enter{K::enter};
const key_words esc{K::esc};

// Run a search command `calls` times on these keys, as the menu starts it;
// a command still waiting when the keys run out stops there.
void run(void (*command)(), const key_words& keys, int calls = 1) {
  harness::backend.keys.assign(keys.begin(), keys.end());
  try {
    for (int i = 0; i < calls; ++i) {
      con::gettext(21, 1, 33, 6, a);
      command();
    }
  } catch (const con::Starved&) {
  }
}

// The message box's text row, without the blanks at its end.
std::string message() {
  std::string s = harness::cells(13, 21, 59);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// One Find: the text, the keys up to the message (the key that would take
// the message away is left out, so the message stays on the screen).
struct FindCase {
  std::vector<std::string> text;
  key_words keys;
  std::string message;
};

TEST_F(Search, FindReportsTheFirstOccurrence) {
  const FindCase cases[] = {
      {{"xab", "ab cd"}, typed("ab") + enter, "\"ab\" at Row  = 2  Col  = 1"},
      {{"xab", "ab cd"}, typed("cd") + enter, "\"cd\" at Row  = 2  Col  = 4"},
      {{"x abc"}, typed("ab") + enter, "\"ab\" at Row  = 1  Col  = 3"},
      {{"ab x", "ab cd"}, typed("ab cd") + enter, "\"ab cd\" at Row  = 2  Col  = 1"},
      {{"ab x", "  ab"}, typed("  ab") + enter, "\"  ab\" at Row  = 2  Col  = 1"},
      {{"abd", "abc"}, typed("abx") + key_words{K::backspace} + typed("c") + enter,
       "\"abc\" at Row  = 2  Col  = 1"},
      {{"a\tb"}, typed("a") + key_words{K::tab} + typed("b") + enter, "\"ab\" not found"},
      {{"abc"}, typed("ab") + enter, "\"ab\" at Row  = 1  Col  = 1"},
      {{"xab"}, typed("ab") + enter, "\"ab\" not found"},
      {{"ab"}, typed("Ab") + enter, "\"Ab\" not found"},
      {{"one", "two", "", "a b ab"}, typed("ab") + enter, "\"ab\" at Row  = 4  Col  = 5"},
      {{"q abcdefghijklmnopqrst"}, typed("abcdefghijklmnopqrst") + enter,
       "\"abcdefghijklmn\" at Row  = 1  Col  = 3"},
  };
  for (const FindCase& c : cases) {
    harness::fresh();
    harness::set_text(c.text);
    run(findword, c.keys);
    EXPECT_TRUE(harness::backend.keys.empty()) << c.text[0];
    EXPECT_EQ(message(), c.message) << c.text[0];
    EXPECT_EQ(harness::attr(21, 13), 0x1E) << c.text[0] << ": yellow on blue";
  }
}

// Esc at the Find prompt puts the screen back and searches nothing; no key
// typed there reaches the text.
TEST_F(Search, EscCancelsTheFindPrompt) {
  place({{"one ab", "two"}, 2, 1});
  std::string screen = harness::dump();
  run(findword, typed("ab x") + esc);
  EXPECT_TRUE(harness::backend.keys.empty());
  EXPECT_EQ(harness::dump(), screen);
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"one ab", "two"}));
}

TEST_F(Search, FindLeavesTheTextCursorAndScreen) {
  place({{"one ab", "two"}, 2, 1});
  std::string screen = harness::dump();
  std::string where = state();
  run(findword, typed("ab") + enter + typed("x"));
  EXPECT_TRUE(harness::backend.keys.empty());
  EXPECT_EQ(harness::dump(), screen);
  EXPECT_EQ(state(), where);
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"one ab", "two"}));
  EXPECT_EQ(con::screen.attr, 0x03);
}

// One Replace: the text, the keys, how many times it runs, and what it leaves;
// a message when the keys end while it is shown.
struct ReplaceCase {
  const char* what;
  std::vector<std::string> text;
  key_words keys;
  std::vector<std::string> lines;
  std::string message = "";
  int calls = 1;
  long bells = -1;  // bells the keys ring; -1: not looked at
};

std::string rep(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

TEST_F(Search, ReplaceTheFirstOccurrence) {
  const ReplaceCase cases[] = {
      {"by a longer string", {"ab cd"}, typed("ab") + enter + typed("xyz") + enter, {"xyz cd"}},
      {"by nothing", {"ab cd"}, typed("ab") + enter + enter, {" cd"}},
      {"on a later line, after a blank", {"foo", "bar baz"}, typed("baz") + enter + typed("qux") + enter,
       {"foo", "bar qux"}},
      {"empty first string: before the first non-empty line's text", {"", "hello"},
       enter + typed("X") + enter, {"", "Xhello"}},
      {"a line the new string would push past 124 places keeps its text, with the bell",
       {"ab" + rep('c', 122)}, typed("ab") + enter + typed("WXYZ") + enter, {"ab" + rep('c', 122)}, "", 1, 1},
      {"one that just fits takes it", {"ab" + rep('c', 120)}, typed("ab") + enter + typed("WXYZ") + enter,
       {"WXYZ" + rep('c', 120)}, "", 1, 0},
      {"twice: the second finds the next occurrence", {"ab ab"},
       typed("ab") + enter + typed("xy") + enter + typed("ab") + enter + typed("xy") + enter, {"xy xy"}, "", 2},
      {"a string with a blank is missed after a failed attempt", {"x x y"}, typed("x y") + enter, {"x x y"},
       "\"x y\" not found"},
      {"case matters", {"ab"}, typed("AB") + enter, {"ab"}, "\"AB\" not found"},
      {"the line-end byte ends every attempt", {rep('a', 123) + " ", "b"}, typed("\nz") + enter,
       {rep('a', 123) + " ", "b"}, "\""},
      {"bytes a line file cannot hold, and Tab, are refused in the new string", {"ab cd"},
       typed("ab") + enter + typed("x") + key_words{K::tab, 0x2C1A, 0x240A, 0x320D, 0x0300, K::left} + typed("y") +
           enter,
       {"xy cd"}},
      {"a new string at the prompt's limit takes no more", {"ab cd"},
       typed("ab") + enter + typed(rep('z', 16)) + enter, {rep('z', 13) + " cd"}},
      {"Esc at the first prompt", {"ab cd"}, typed("ab") + esc, {"ab cd"}},
      {"Esc at the second prompt", {"ab cd"}, typed("ab") + enter + typed("xy") + esc, {"ab cd"}},
  };
  for (const ReplaceCase& c : cases) {
    harness::fresh();
    place({c.text, 1, 2});
    xx1 = 1, yy1 = 1, xx2 = 2, yy2 = 1;
    std::string where = state();
    std::string screen = harness::dump();
    const long bells = con::screen.bells;
    run(replace_word, c.keys, c.calls);
    EXPECT_EQ(harness::lines(), c.lines) << c.what;
    if (c.bells >= 0) {
      EXPECT_EQ(con::screen.bells - bells, c.bells) << c.what;
    }
    EXPECT_NO_THROW(check_invariants()) << c.what;  // the line-end bytes among them
    EXPECT_EQ(state(), where) << c.what;
    EXPECT_EQ(xx1 + yy1 + xx2 + yy2, 5) << c.what << ": the marks stay";
    for (row* p = hd; p; p = p->down())
      for (int i = p->cct; i < LINE_LEN; ++i) ASSERT_EQ(p->a[i], 0) << c.what << ": index " << i;
    if (!c.message.empty()) {
      EXPECT_EQ(message().substr(0, c.message.size()), c.message) << c.what;
      EXPECT_EQ(harness::attr(21, 13), 0x4E) << c.what << ": yellow on red";
    } else {
      EXPECT_TRUE(harness::backend.keys.empty()) << c.what;
      EXPECT_EQ(harness::cells(13, 20, 60), screen.substr(12 * 81 + 19, 41)) << c.what << ": box taken away";
    }
  }
}

}  // namespace
