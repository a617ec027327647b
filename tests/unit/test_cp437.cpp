// Code page 437: the glyph of each screen byte, its UTF-8 form, and back.
#include <gtest/gtest.h>

#include <string>

#include "cp437.h"

namespace {

std::string utf8_of(unsigned char byte) {
  char buf[4];
  return std::string(buf, con::cp437_utf8(byte, buf));
}

TEST(Cp437, GlyphsOfChosenBytes) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0xC4, "─"}, {0xB3, "│"}, {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"},
      {0xCD, "═"}, {0xBA, "║"}, {0xC9, "╔"}, {0xDB, "█"}, {0xB0, "░"}, {0x80, "Ç"},
      {0x82, "é"}, {0x9E, "₧"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFA, "·"}, {0xFE, "■"},
      {0xFF, "\u00A0"}, {0x01, "☺"}, {0x02, "☻"}, {0x07, "•"}, {0x0D, "♪"},
      {0x14, "¶"}, {0x15, "§"}, {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"},
      {0x00, " "}, {0x20, " "}, {'A', "A"}, {'~', "~"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_of(c.byte), c.utf8) << "byte " << int{c.byte};
}

TEST(Cp437, EveryNonzeroByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = con::cp437_to_unicode(static_cast<unsigned char>(b));
    EXPECT_EQ(con::cp437_from_unicode(cp), b) << "byte " << b;
    // Every glyph is a distinct printable character: no controls, no C1.
    EXPECT_TRUE(cp >= 0x20 && (cp < 0x7F || cp >= 0xA0)) << "byte " << b;
    // The UTF-8 form decodes back to the code point.
    const std::string s = utf8_of(static_cast<unsigned char>(b));
    char32_t back = 0;
    if (s.size() == 1) back = static_cast<unsigned char>(s[0]);
    if (s.size() == 2) back = (s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    if (s.size() == 3) back = (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    EXPECT_EQ(back, cp) << "byte " << b;
  }
  EXPECT_EQ(con::cp437_from_unicode(U' '), 0x20);  // never the zero byte
}

TEST(Cp437, CharactersOutsideTheCodePage) {
  for (char32_t cp : {U'€', U'\u0085', U'\u00C0', U'\U0001F600', char32_t{0x110000}})
    EXPECT_EQ(con::cp437_from_unicode(cp), -1) << "U+" << std::hex << unsigned(cp);
}

}  // namespace
