// How screen bytes, cursor shapes and colours are sent to terminals and
// locales of every kind, and the 8-bit input that comes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display.h"
#include "keys.h"
#include "render.h"

namespace {

using con::choose_display;
using con::display;

// Show bytes readably for failure messages.
std::string show(const std::string& s) {
  // Escape becomes \e, printable ASCII stays as it is and the rest turns into \xNN, so the bytes
  // 1B 28 30 read as \e(0 in a failure message.
  std::string out;
  // The loop variable is unsigned so that 0xE9 compares as 233 and prints as \xE9; a negative char
  // would be widened and print as more hex digits than b has room for.
  for (unsigned char c : s) {
    char b[8];
    if (c == 0x1B) out += "\\e";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else std::snprintf(b, sizeof b, "\\x%02X", c), out += b;
  }
  return out;
}

// Each test chooses its terminal; afterwards it is UTF-8 on xterm again.
class Display : public ::testing::Test {
 protected:
  // The chosen terminal and the input charset outlive a test. The charset is set by a call of its
  // own, so it is reset by one too; gtest runs this even after a failed ASSERT.
  void TearDown() override {
    choose_display("xterm-256color", "UTF-8");
    con::set_input_charset(nullptr);
  }
};

// The bytes and set of a screen byte's glyph.
std::string sent(unsigned char byte) {
  // The length comes from g.len, not from a terminator. The prefix keeps a line-drawing letter
  // apart from the same letter as text: 0xC4 in an ASCII locale gives "dec:q", not "q".
  const con::Glyph& g = display().glyphs[byte];
  return (g.line_drawing ? "dec:" : "") + std::string(g.bytes, g.len);
}

struct GlyphCase {
  unsigned char byte;
  std::string utf8, ascii, latin1;  // as sent in each locale; "dec:" the line-drawing set
};

// Latin-1 differs from ASCII here just where it has the character itself: 0x82 is "e" in ASCII but
// the byte E9 in Latin-1, while 0xC4 is the line-drawing q in both.
const GlyphCase glyph_cases[] = {
    {'A', "A", "A", "A"},
    {0xC4, "─", "dec:q", "dec:q"},        {0xB3, "│", "dec:x", "dec:x"},
    {0xDA, "┌", "dec:l", "dec:l"},        {0xBF, "┐", "dec:k", "dec:k"},
    {0xC0, "└", "dec:m", "dec:m"},        {0xD9, "┘", "dec:j", "dec:j"},
    {0xCD, "═", "dec:q", "dec:q"},        {0xC5, "┼", "dec:n", "dec:n"},
    {0xB1, "▒", "dec:a", "dec:a"},        {0xB0, "░", "dec:a", "dec:a"},
    {0xDB, "█", "#", "#"},                {0xFE, "■", "#", "#"},
    {0x82, "é", "e", "\xE9"},             {0x81, "ü", "u", "\xFC"},
    {0x9C, "£", "dec:}", "\xA3"},         {0xF8, "°", "dec:f", "\xB0"},
    {0xE1, "ß", "B", "\xDF"},             {0xAB, "½", "?", "\xBD"},
    {0xE0, "α", "a", "a"},                {0x9E, "₧", "P", "P"},
    {0x18, "↑", "^", "^"},                {0x19, "↓", "v", "v"},
    {0x1A, "→", ">", ">"},                {0x1B, "←", "<", "<"},
    {0x10, "►", ">", ">"},                {0x7F, "⌂", "^", "^"},
    {0x00, " ", " ", " "},                {0xFF, "\u00A0", " ", "\xA0"},
};

TEST_F(Display, GlyphsInEveryLocale) {
  choose_display("xterm-256color", "UTF-8");
  for (const GlyphCase& c : glyph_cases) EXPECT_EQ(show(sent(c.byte)), show(c.utf8)) << int(c.byte);
  // Two names of one character set; the first is what glibc reports for the C locale. Both must
  // choose the same glyphs.
  for (const char* ascii : {"ANSI_X3.4-1968", "ASCII"}) {
    choose_display("xterm-256color", ascii);
    for (const GlyphCase& c : glyph_cases)
      EXPECT_EQ(show(sent(c.byte)), show(c.ascii)) << ascii << " " << int(c.byte);
  }
  choose_display("xterm-256color", "ISO-8859-1");
  for (const GlyphCase& c : glyph_cases) EXPECT_EQ(show(sent(c.byte)), show(c.latin1)) << int(c.byte);
}

TEST_F(Display, EveryByteHasAGlyphThatIsNoControl) {
  for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R"}) {
    choose_display("xterm", codeset);
    for (int b = 0; b < 256; ++b) {
      const con::Glyph& g = display().glyphs[b];
      // Fatal, because the first byte read next means nothing in an empty glyph.
      ASSERT_GE(g.len, 1) << codeset << " " << b;
      const unsigned char first = static_cast<unsigned char>(g.bytes[0]);
      EXPECT_TRUE(first >= 0x20 && first != 0x7F) << codeset << " byte " << b << " sent as " << int(first);
      // In a single-byte charset each byte fills a column, so a longer glyph would push the rest
      // of the row to the right.
      if (std::string(codeset) != "UTF-8") {
        EXPECT_EQ(g.len, 1) << codeset << " " << b;
      }
    }
  }
}

TEST_F(Display, LineDrawingIsEnteredAndLeftAroundItsLetters) {
  choose_display("xterm", "ANSI_X3.4-1968");
  std::string out;
  bool dec = false;
  // `dec` carries the current set from one call to the next, so a run of box characters switches
  // once: DA C4 BF becomes one ESC ( 0 followed by lqk. The last byte, B3, leaves the set on, and
  // end_glyphs() has to switch it off.
  for (int b : {int{'a'}, 0xDA, 0xC4, 0xBF, int{'b'}, 0x82, 0xB3}) con::put_glyph(out, dec, static_cast<unsigned char>(b));
  EXPECT_TRUE(dec);
  con::end_glyphs(out, dec);
  EXPECT_FALSE(dec);
  EXPECT_EQ(show(out), show("a\x1b(0lqk\x1b(Bbe\x1b(0x\x1b(B"));
  // The renderer's frame never ends in the line-drawing set, and sends only ASCII.
  con::Frame f{};
  // Each cell is a pair of bytes, the character at 2 * i and its attribute at 2 * i + 1. One
  // attribute throughout keeps colour changes from splitting the run that is searched for below.
  for (int i = 0; i < con::COLS * con::ROWS; ++i) f.cells[2 * i] = ' ', f.cells[2 * i + 1] = 0x17;
  const unsigned char row[] = {0xDA, 0xC4, 0xC4, 0xBF, 'x', 0x82, 0xB3};
  for (int i = 0; i < 7; ++i) f.cells[2 * i] = row[i];
  con::Shown shown;
  const std::string bytes = con::render(shown, f, 0);
  EXPECT_NE(bytes.find("\x1b(0lqqk\x1b(Bxe\x1b(0x"), std::string::npos) << show(bytes);
  // The last switch back to ASCII must come after the last switch to line drawing, or text written
  // after the frame would show as box pieces.
  EXPECT_GT(bytes.rfind("\x1b(B"), bytes.rfind("\x1b(0")) << show(bytes);
  for (unsigned char c : bytes) ASSERT_LT(c, 0x80) << show(bytes);
  // A change next to a box edge: the unchanged edge is not rewritten from the wrong set.
  f.cells[2 * 8] = 'y';
  // `shown` remembers the first frame, so the only difference is cell 8. The box edge in cell 6
  // was sent as an x in the line-drawing set; sending it again without the switch would put a
  // plain x on the screen.
  const std::string more = con::render(shown, f, 0);
  EXPECT_EQ(more.find("\x1b(0"), std::string::npos) << show(more);
  EXPECT_EQ(more.find('x'), std::string::npos) << "the line-drawing x stays as it is: " << show(more);
}

TEST_F(Display, LinuxConsoleCursorAndColours) {
  choose_display("linux", "UTF-8");
  EXPECT_STREQ(con::cursor_shape(1), "\x1b[?8c");
  EXPECT_STREQ(con::cursor_shape(3), "\x1b[?2c");
  EXPECT_STREQ(con::cursor_shape(0), "\x1b[?0c");
  con::Frame f{};
  for (int i = 0; i < con::COLS * con::ROWS; ++i) f.cells[2 * i] = ' ', f.cells[2 * i + 1] = 0x07;
  f.cells[0] = 'Y', f.cells[1] = 0x1E;  // yellow on blue
  f.cells[2] = 'c', f.cells[3] = 0x13;  // cyan on blue
  f.look = con::CursorLook::block;
  con::Shown shown;
  std::string bytes = con::render(shown, f, 0);
  // Bright yellow is sent as bold plus 33. The cyan cell then needs 22 to end bold, while the blue
  // background carries over and is not repeated.
  EXPECT_NE(bytes.find("\x1b[1;33;44mY\x1b[22;36mc"), std::string::npos) << show(bytes);
  EXPECT_NE(bytes.find("\x1b[?8c"), std::string::npos) << show(bytes);
  f.look = con::CursorLook::underline;
  // Appended to the first frame's bytes so that the two checks for absent sequences below cover
  // both frames. The cells hold just blanks, Y and c, so " q" cannot come from the text.
  bytes += con::render(shown, f, 0);
  EXPECT_NE(bytes.find("\x1b[?2c"), std::string::npos) << show(bytes);
  EXPECT_EQ(bytes.find(" q"), std::string::npos) << "no DECSCUSR: " << show(bytes);
  EXPECT_EQ(bytes.find("\x1b[9"), std::string::npos) << "no 90-97: " << show(bytes);
  // Elsewhere: DECSCUSR and the bright codes.
  choose_display("xterm-256color", "UTF-8");
  EXPECT_STREQ(con::cursor_shape(1), "\x1b[1 q");
  EXPECT_STREQ(con::cursor_shape(3), "\x1b[3 q");
  con::Shown other;
  f.look = con::CursorLook::block;
  // `other` is a fresh Shown, so the whole frame is sent again. Brightness is now part of the
  // colour code, 93, and the step to cyan needs no 22.
  EXPECT_NE(con::render(other, f, 0).find("\x1b[93;44mY\x1b[36mc"), std::string::npos);
}

TEST_F(Display, LocaleFromTheEnvironment) {
  struct Case {
    const char* lc_all;
    bool utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", true},
      {"C", false},
      {"POSIX", false},
      {"xx_YY.UTF-8", true},        // not installed, but the terminal speaks UTF-8
      {"xx_YY.utf8", true},
      {"xx_YY.ISO-8859-1", false},  // not installed: as the C locale
  };
  const char* old = std::getenv("LC_ALL");
  // Copied at once, since setenv() may invalidate the pointer getenv() returned.
  const std::string saved = old ? old : "";
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    // LC_ALL overrides LC_CTYPE and LANG, so the result does not hang on the rest of the
    // environment the tests run in.
    con::choose_display_from_environment();
    EXPECT_EQ(display().utf8, c.utf8) << c.lc_all;
    EXPECT_EQ(std::string(display().glyphs[0xC4].bytes, display().glyphs[0xC4].len), c.utf8 ? "─" : "q")
        << c.lc_all;
  }
  // A variable that was unset is removed again, not left empty. The loop has no fatal checks, so
  // this point is reached even when a case fails.
  if (old) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
}

TEST_F(Display, EightBitInputIsReadInTheLocalesSet) {
  struct Case {
    const char* codeset;
    unsigned char byte;
    con::Decoded::Kind kind;
    std::uint16_t word;
  };
  // A character code page 437 has gives its byte as the key word, é being 0x82. A real character
  // it lacks, such as ø, is refused, and a control code is dropped.
  const Case cases[] = {
      {"ISO-8859-1", 0xE9, con::Decoded::word, 0x0082},     // é
      {"ISO-8859-1", 0xFC, con::Decoded::word, 0x0081},     // ü
      {"ISO-8859-1", 0xBD, con::Decoded::word, 0x00AB},     // ½
      {"ISO-8859-1", 0xF8, con::Decoded::refused, 0},       // ø
      {"ISO-8859-1", 0x85, con::Decoded::dropped, 0},       // a C1 control
      {"ISO-8859-15", 0xA4, con::Decoded::refused, 0},      // €
      {"ISO-8859-15", 0xE9, con::Decoded::word, 0x0082},
      {"KOI8-R", 0xC1, con::Decoded::refused, 0},           // а (Cyrillic)
  };
  for (const Case& c : cases) {
    choose_display("xterm", c.codeset);
    ASSERT_TRUE(display().eight_bit) << c.codeset;
    con::set_input_charset(display().input);
    // The x behind the tested byte shows that decode() takes one byte and leaves the next key
    // alone.
    const unsigned char in[] = {c.byte, 'x'};
    const con::Decoded d = con::decode(in, 2, 0);
    EXPECT_EQ(d.kind, c.kind) << c.codeset << " " << int(c.byte);
    EXPECT_EQ(d.used, 1u) << c.codeset << " " << int(c.byte);
    if (c.kind == con::Decoded::word) {
      EXPECT_EQ(d.key, c.word) << c.codeset << " " << int(c.byte);
    }
  }
  // Alt with an 8-bit character has no key word; nothing waits for more.
  const unsigned char alt[] = {0x1B, 0xE9};
  // The input set is still KOI8-R from the last case. Both bytes count as used; otherwise the
  // second would be read next as a key of its own.
  EXPECT_EQ(con::decode(alt, 2, 0).kind, con::Decoded::dropped);
  EXPECT_EQ(con::decode(alt, 2, 0).used, 2u);
}

}  // namespace
