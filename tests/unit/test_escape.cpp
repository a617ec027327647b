// Text from outside escaped for the user's terminal: every control byte, C1
// control and byte that is no character comes out as an escape, in each
// kind of character set, and nothing else changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "escape.h"

namespace {

using con::Charset;
using con::escape_for_terminal;

// Show bytes readably for failure messages: bytes outside printable ASCII as <XX>.
std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else std::snprintf(buf, sizeof buf, "<%02X>", c), out += buf;
  }
  return out;
}

TEST(Escape, EachKindOfSet) {
  struct Case {
    std::string text;
    std::string utf8, eight_bit, ascii;  // what it comes out as in each kind of set
  };
  const Case cases[] = {
      {"notes.txt", "notes.txt", "notes.txt", "notes.txt"},
      {"", "", "", ""},
      {"inj\x1b]2;PWN\x07\x1b[31m", "inj\\e]2;PWN\\a\\e[31m", "inj\\e]2;PWN\\a\\e[31m", "inj\\e]2;PWN\\a\\e[31m"},
      {"\a\b\t\n\v\f\r\x1b", "\\a\\b\\t\\n\\v\\f\\r\\e", "\\a\\b\\t\\n\\v\\f\\r\\e", "\\a\\b\\t\\n\\v\\f\\r\\e"},
      {std::string("\x00\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f", "\\x00\\x01\\x1f\\x7f", "\\x00\\x01\\x1f\\x7f"},
      {"a\\b", "a\\\\b", "a\\\\b", "a\\\\b"},          // a backslash is doubled
      {"\\x1b", "\\\\x1b", "\\\\x1b", "\\\\x1b"},        // ... so this is not an ESC
      {"\x9b" "31m\x85", "\\x9b31m\\x85", "\\x9b31m\\x85", "\\x9b31m\\x85"},  // raw C1 controls
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m", "\xc2\\x9b" "31m", "\\xc2\\x9b31m"},  // U+009B in UTF-8
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0", "\xc2\\x80\xc2\\x9f\xc2\xa0",
       "\\xc2\\x80\\xc2\\x9f\\xc2\\xa0"},  // the C1 range's edges, and U+00A0 after it
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\\x82\xac \xf0\\x9f\\x98\\x80", "caf\\xc3\\xa9 \\xe2\\x82\\xac \\xf0\\x9f\\x98\\x80"},
      {"caf\xe9", "caf\\xe9", "caf\xe9", "caf\\xe9"},    // Latin-1
      {"\xff\xfe\xc0\xaf\xc3x", "\\xff\\xfe\\xc0\\xaf\\xc3x", "\xff\xfe\xc0\xaf\xc3x", "\\xff\\xfe\\xc0\\xaf\\xc3x"},
      {"\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82",
       "\xed\xa0\\x80\xf4\\x90\\x80\\x80\xe2\\x82", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80\\xe2\\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(escape_for_terminal(c.text, Charset::utf8)), show(c.utf8)) << show(c.text);
    EXPECT_EQ(show(escape_for_terminal(c.text, Charset::eight_bit)), show(c.eight_bit)) << show(c.text);
    EXPECT_EQ(show(escape_for_terminal(c.text, Charset::ascii)), show(c.ascii)) << show(c.text);
  }
}

// Whatever the bytes, what comes out holds no control byte, no DEL, no C1
// control in any form, and only well-formed UTF-8.
TEST(Escape, NoByteOfAnyTextActs) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int b = 0x80; b < 0xA0; ++b) all += "\xc2" + std::string(1, static_cast<char>(b));
  const std::string out = escape_for_terminal(all + all, Charset::utf8);
  for (std::size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    ASSERT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << i << ": " << show(out.substr(i, 8));
    if (c < 0x80) {
      ++i;
      continue;
    }
    // A lead byte of a character from U+00A0 on, and its continuation bytes.
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    ASSERT_TRUE(c >= 0xC2 && c <= 0xF4 && !(c == 0xC2 && static_cast<unsigned char>(out[i + 1]) < 0xA0))
        << "byte " << i << ": " << show(out.substr(i, 8));
    for (std::size_t k = 1; k < len; ++k)
      ASSERT_EQ(static_cast<unsigned char>(out[i + k]) & 0xC0, 0x80) << "byte " << i + k;
    i += len;
  }
}

}  // namespace
