// Find's scan against a plain byte-by-byte reading of the same rule: an
// occurrence begins a line or follows a blank, a failed attempt goes on from
// where it stopped, and every byte of the record up to the line end counts,
// text kept after a zero byte too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "lines.h"
#include "state.h"
#include "test_editing_fixture.h"
#include "test_file_fixture.h"

namespace K = con::key;

namespace {

// Write these bytes as the whole file.
void write_bytes_to(const std::string& path, const std::string& bytes) { file_test::write_bytes(path, bytes); }

class FindScan : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

// The rule read byte by byte: "Row = n  Col = c" of the first occurrence, or "".
std::string reference(const std::string& s) {
  int n = static_cast<int>(s.size());
  long number = 0;
  for (row* r = hd; r; r = r->down()) {
    ++number;
    int p = 0;
    while (p <= LINE_LEN) {
      int k = 0;
      while (p <= LINE_LEN && r->a[p] == s[k]) {
        ++p;
        ++k;
        if (k >= n) break;
      }
      if (k == n) return "Row  = " + std::to_string(number) + "  Col  = " + std::to_string(p - n + 1);
      while (p < LINE_LEN && r->a[p] != ' ') ++p;
      ++p;
    }
  }
  return "";
}

// What the Find command answers about the word.
std::string answer(const std::string& word) {
  std::vector<std::uint16_t> keys{K::alt_s, K::enter};
  for (std::uint16_t k : harness::typed(word)) keys.push_back(k);
  keys.push_back(K::enter);
  harness::press(keys);
  std::string box = harness::cells(13, 21, 59);
  std::size_t at = box.find("Row");
  if (at == std::string::npos) return "";
  std::size_t end = box.find_last_not_of(' ');
  return box.substr(at, end + 1 - at);
}

// Put bytes into a line's record after its text, as a line read with a zero byte keeps them.
void behind_text(long n, int at, const std::string& bytes) {
  std::memcpy(line_at(n)->a + at, bytes.data(), bytes.size());
}

TEST_F(FindScan, AgreesWithTheByteRule) {
  std::string end_word(122, 'q');  // "qqq...q ab": the word at index 123, running into the line end
  end_word += " a";
  struct {
    std::vector<std::string> text;
    const char* word;
    int behind_at;        // index of bytes put after the text of line 2; 0 for none
    const char* behind;
  } cases[] = {
      {{"xab ab"}, "ab", 0, ""},                   // not inside a word: the second one
      {{"xab", "yab", "c ab"}, "ab", 0, ""},       // on line 3
      {{"aab aab"}, "ab", 0, ""},                  // never after a failed start inside the word
      {{"abc"}, "abcd", 0, ""},                    // runs past the text: not found
      {{end_word}, "a", 0, ""},                    // the last index
      {{"one", std::string("t\0", 2)}, "zed", 10, " zed"},   // after a zero byte, behind the text
      {{"one", "two"}, "zed", 100, "zed"},         // behind the text, not after a blank: not found
      {{"none here"}, "z", 0, ""},
  };
  for (const auto& c : cases) {
    harness::set_text(c.text);
    if (c.behind_at) behind_text(2, c.behind_at, c.behind);
    std::string want = reference(c.word);
    EXPECT_EQ(answer(c.word), want) << "word " << c.word << " in " << c.text[0];
  }
  harness::set_text({end_word});
  EXPECT_EQ(answer("a"), "Row  = 1  Col  = 124");
}

// Random lines of a few letters, blanks and zero bytes; random words.
TEST_F(FindScan, AgreesWithTheByteRuleOnRandomLines) {
  unsigned long seed = 99;
  auto next = [&seed](int below) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<int>((seed >> 33) % static_cast<unsigned long>(below));
  };
  const char alphabet[] = {'a', 'b', ' ', 'a', 'b', ' ', '\0'};
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> text;
    for (int i = 0; i < 40; ++i) {
      std::string s(static_cast<std::size_t>(next(LINE_LEN + 1)), ' ');
      for (char& ch : s) ch = alphabet[next(7)];
      text.push_back(s.substr(0, s.find('\0')));
    }
    harness::set_text(text);
    std::string word;
    for (int k = 1 + next(5); k > 0; --k) word += "ab"[next(2)];
    EXPECT_EQ(answer(word), reference(word)) << "round " << round << " word " << word;
  }
}

// Find, F4, Shift-F4 and Alt-R on a loaded file, whose lines stay as read
// until they are shown or hold a hit, find what they find on the same lines
// held as records: every line a record, the bytes searched by the records.
TEST_F(FindScan, LinesAsReadFindWhatRecordsFind) {
  unsigned long seed = 7;
  auto next = [&seed](int below) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<int>((seed >> 33) % static_cast<unsigned long>(below));
  };
  const char* pieces[] = {"x", "y ", " ", "  ", "\t", "xy", "z z", "ab", " ab", "xab", "ba", "ab\tab"};
  const char* ends[] = {"\n", "\r\n", "\r"};
  file_test::TempDir d;
  using keys_t = std::vector<std::uint16_t>;
  auto plus = [](keys_t a, const keys_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    for (int i = 0, lines = 50 + next(400); i < lines; ++i) {
      for (int k = next(i % 17 == 0 ? 90 : 12); k > 0; --k) bytes += pieces[next(100) < 97 ? next(7) : 7 + next(5)];
      bytes += ends[next(3)];
    }
    std::string word;
    for (int k = 1 + next(3); k > 0; --k) word += "ab"[next(2)];
    const keys_t find = plus(plus({K::alt_s, K::enter}, harness::typed(word)), {K::enter, K::esc});
    const keys_t steps[] = {find,
                            {K::f4, K::esc},
                            {K::f4, K::esc},
                            {K::shift_f4, K::esc},
                            {K::ctrl_pgdn},
                            {K::shift_f4, K::esc},
                            plus(plus(plus({K::ctrl_pgup, K::alt_r}, harness::typed(word)), {K::enter}),
                                 plus(harness::typed("Q"), {K::enter, K::esc}))};
    // The file loaded: its lines as read.
    write_bytes_to(d.at("f.txt"), bytes);
    harness::fresh();
    harness::run_program({d.at("f.txt")}, {'x'});
    const std::vector<std::string> text = harness::lines();
    std::vector<std::string> as_read;
    for (const keys_t& k : steps) {
      harness::press(k);
      as_read.push_back(editing_test::state() + " | " + harness::cells(13, 21, 59));
    }
    as_read.push_back(std::to_string(harness::lines() == text) + " " + std::to_string(harness::lines().size()));
    const std::vector<std::string> after_as_read = harness::lines();
    // The same lines, each a record.
    harness::fresh();
    harness::set_text(text);
    std::vector<std::string> records;
    for (const keys_t& k : steps) {
      harness::press(k);
      records.push_back(editing_test::state() + " | " + harness::cells(13, 21, 59));
    }
    records.push_back(std::to_string(harness::lines() == text) + " " + std::to_string(harness::lines().size()));
    EXPECT_EQ(as_read, records) << "round " << round << " word " << word;
    EXPECT_EQ(after_as_read, harness::lines()) << "round " << round << " word " << word;
  }
}

}  // namespace
