// The decoder of terminal input: key sequences of every form terminals send,
// the Esc timeout, UTF-8, and what happens to garbage.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "keys.h"

namespace {

using con::Decoded;
using con::decode;

// Show bytes readably for failure messages: "ESC [ 1 ; 5 A", "0xC3 0xA9".
std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    char buf[8];
    if (c == 0x1B) out += "ESC";
    else if (c > 0x20 && c < 0x7F) out += static_cast<char>(c);
    else std::snprintf(buf, sizeof buf, "0x%02X", c), out += buf;
  }
  return out;
}

Decoded run(const std::string& s, int ms) {
  return decode(reinterpret_cast<const unsigned char*>(s.data()), s.size(), ms);
}

struct Case {
  std::string bytes;
  std::uint16_t word;  // 0: the whole input is dropped; REFUSED: refused with the bell
};

constexpr std::uint16_t REFUSED = 0xFFFF;

// Decode each case's bytes (all arrived together, nothing waited) and expect
// one step that takes all of them and gives the word or drops them.
void expect_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Decoded d = run(c.bytes, 0);
    const auto kind = c.word == REFUSED ? Decoded::refused : c.word ? Decoded::word : Decoded::dropped;
    EXPECT_EQ(d.kind, kind) << show(c.bytes);
    EXPECT_EQ(d.used, c.bytes.size()) << show(c.bytes);
    if (c.word && c.word != REFUSED) {
      char want[8], got[8];
      std::snprintf(want, sizeof want, "%04X", c.word);
      std::snprintf(got, sizeof got, "%04X", d.key);
      EXPECT_STREQ(got, want) << show(c.bytes);
    }
  }
}

const std::string ESC = "\x1b";
const std::string CSI = "\x1b[";
const std::string SS3 = "\x1bO";

TEST(Decode, SingleBytes) {
  expect_table({
      {"a", 0x1E61}, {"A", 0x1E41}, {"b", 0x3062}, {"B", 0x3042}, {"k", 0x256B},
      {"1", 0x0231}, {"0", 0x0B30}, {" ", 0x3920}, {"~", 0x297E}, {"/", 0x352F},
      {"\r", 0x1C0D}, {"\n", 0x240A}, {"\t", 0x0F09}, {"\x7f", 0x0E08}, {"\x08", 0x2308},
      {"\x01", 0x1E01}, {"\x0b", 0x250B}, {"\x17", 0x1117}, {"\x19", 0x1519},
      {"\x04", 0x2004}, {"\x03", 0x2E03}, {"\x1a", 0x2C1A}, {std::string(1, '\0'), 0x0300},
      {"\x1c", 0x2B1C}, {"\x1d", 0x1B1D}, {"\x1e", 0x071E}, {"\x1f", 0x0C1F},
  });
}

TEST(Decode, AltKeys) {
  expect_table({
      {ESC + "x", 0x2D00}, {ESC + "X", 0x2D00}, {ESC + "f", 0x2100}, {ESC + "b", 0x3000},
      {ESC + "s", 0x1F00}, {ESC + "h", 0x2300}, {ESC + "1", 0x7800}, {ESC + "9", 0x8000},
      {ESC + "0", 0x8100}, {ESC + "-", 0x8200}, {ESC + "=", 0x8300},
      // Alt with keys that have no word of their own.
      {ESC + ";", 0}, {ESC + "\r", 0}, {ESC + "\x7f", 0}, {ESC + "\xc3\xa9", 0},
  });
}

TEST(Decode, FunctionKeysInEveryForm) {
  expect_table({
      {SS3 + "P", 0x3B00}, {SS3 + "Q", 0x3C00}, {SS3 + "R", 0x3D00}, {SS3 + "S", 0x3E00},
      {CSI + "11~", 0x3B00}, {CSI + "12~", 0x3C00}, {CSI + "13~", 0x3D00},
      {CSI + "14~", 0x3E00}, {CSI + "15~", 0x3F00}, {CSI + "17~", 0x4000},
      {CSI + "18~", 0x4100}, {CSI + "19~", 0x4200}, {CSI + "20~", 0x4300},
      {CSI + "21~", 0x4400},
      {CSI + "[A", 0x3B00}, {CSI + "[B", 0x3C00}, {CSI + "[C", 0x3D00}, {CSI + "[D", 0x3E00},
      {CSI + "[E", 0x3F00}, {CSI + "P", 0x3B00}, {CSI + "S", 0x3E00},
      // Shift, Ctrl, Alt.
      {CSI + "1;2P", 0x5400}, {CSI + "1;5P", 0x5E00}, {CSI + "1;3P", 0x6800},
      {CSI + "1;2S", 0x5700}, {CSI + "1;5S", 0x6100}, {CSI + "1;3S", 0x6B00},
      {SS3 + "2P", 0x5400}, {SS3 + "1;5Q", 0x5F00},
      {CSI + "15;2~", 0x5800}, {CSI + "15;5~", 0x6200}, {CSI + "15;3~", 0x6C00},
      {CSI + "21;2~", 0x5D00}, {CSI + "21;5~", 0x6700}, {CSI + "21;3~", 0x7100},
      {CSI + "17;6~", 0x6300},  // Ctrl-Shift: Ctrl wins
      {CSI + "17;7~", 0x6D00},  // Ctrl-Alt: Alt wins
      {ESC + SS3 + "P", 0x6800}, {ESC + CSI + "19~", 0x6F00},  // Alt as an Esc prefix
      // F11, F12 and beyond: keys of the enhanced keyboard only.
      {CSI + "23~", 0}, {CSI + "24~", 0}, {CSI + "24;5~", 0}, {CSI + "25~", 0},
  });
}

TEST(Decode, CursorKeysInEveryForm) {
  expect_table({
      {CSI + "A", 0x4800},
      {CSI + "B", 0x5000},
      {CSI + "C", 0x4D00},
      {CSI + "D", 0x4B00},
      {SS3 + "A", 0x4800},
      {SS3 + "B", 0x5000},
      {SS3 + "C", 0x4D00},
      {SS3 + "D", 0x4B00},
      {CSI + "H", 0x4700},
      {CSI + "F", 0x4F00},
      {SS3 + "H", 0x4700},
      {SS3 + "F", 0x4F00},
      {CSI + "1~", 0x4700},
      {CSI + "4~", 0x4F00},
      {CSI + "7~", 0x4700},
      {CSI + "8~", 0x4F00},
      {CSI + "2~", 0x5200},
      {CSI + "3~", 0x5300},
      {CSI + "5~", 0x4900},
      {CSI + "6~", 0x5100},
      {CSI + "Z", 0x0F00},
      // Ctrl forms with words of their own.
      {CSI + "5;5~", 0x8400},
      {CSI + "6;5~", 0x7600},
      {CSI + "1;5D", 0x7300},
      {CSI + "1;5C", 0x7400},
      {CSI + "1;5H", 0x7700},
      {CSI + "1;5F", 0x7500},
      {CSI + "1;5~", 0x7700},
      {CSI + "4;5~", 0x7500},
      {SS3 + "5D", 0x7300},
      {CSI + "5^", 0x8400},
      {CSI + "6^", 0x7600},
      {SS3 + "d", 0x7300},
      {SS3 + "c", 0x7400},
      // Shift with the arrows, Home and End: words of their own; with the
      // other keys, the plain words.
      {CSI + "1;2A", 0xF100},
      {CSI + "1;2B", 0xF200},
      {CSI + "1;2C", 0xF400},
      {CSI + "1;2D", 0xF300},
      {CSI + "1;2H", 0xF500},
      {CSI + "1;2F", 0xF600},
      {SS3 + "2A", 0xF100},
      {CSI + "1;2~", 0xF500},
      {CSI + "4;2~", 0xF600},
      {CSI + "1;6D", 0x7300},
      {CSI + "5;2~", 0x4900},
      {CSI + "3;2~", 0x5300},
      {CSI + "a", 0xF100},
      {CSI + "5$", 0x4900},
      // No word: Ctrl-Up, Alt-arrows, Ctrl-Ins, keypad 5, Alt-Up as ESC ESC [ A.
      {CSI + "1;5A", 0},
      {CSI + "1;5B", 0},
      {CSI + "1;3C", 0},
      {CSI + "2;5~", 0},
      {CSI + "3;5~", 0},
      {CSI + "E", 0},
      {ESC + CSI + "A", 0},
      {CSI + "1;3A", 0},
  });
}

TEST(Decode, UnknownSequencesAreDroppedWhole) {
  expect_table({
      {CSI + "?1;2c", 0},                // a device attribute report
      {CSI + "<0;10;5M", 0},            // a mouse report
      {CSI + "201~", 0},                // the end of a paste, without its start
      {CSI + "200;5~", 0}, {CSI + "200^", 0}, {CSI + "2000~", 0},  // no paste start either
      {CSI + "1;2;3~", 0},              // too many parameters
      {CSI + "1;5:1A", 0},              // sub-parameters
      {CSI + "2A", 0},                  // a cursor key with a count
      {CSI + "1;99A", 0},               // an impossible modifier
      {CSI + "99999999999999~", 0},     // a huge number
      {CSI + "1 q", 0},                 // an intermediate byte
      {CSI + "x", 0},                   // an unknown final
      {SS3 + "x", 0}, {SS3 + "M", 0},   // keypad keys in application mode
      {CSI + "[F", 0},
      {ESC + "]2;title\x07", 0}, {ESC + "]11;rgb:0/0/0" + ESC + "\\", 0},
      {CSI + std::string(300, '1') + "~", 0},  // an overlong sequence
  });
}

TEST(Decode, Utf8CharactersOfTheCodePage) {
  expect_table({
      {"\xc3\xa9", 0x0082},      // é
      {"\xc3\x87", 0x0080},      // Ç
      {"\xc2\xa0", 0x00FF},      // no-break space
      {"\xe2\x94\x80", 0x00C4},  // ─
      {"\xe2\x96\x91", 0x00B0},  // ░
      {"\xce\xb1", 0x00E0},      // α
      {"\xe2\x82\xa7", 0x009E},  // ₧
      // Not in the code page: refused whole, with the bell.
      {"\xe2\x82\xac", REFUSED},          // €
      {"\xc3\xb8", REFUSED},              // ø
      {"\xf0\x9f\x98\x80", REFUSED},      // an emoji
      {"\xe4\xb8\xad", REFUSED},          // a CJK character
      {"\xc2\xa7", REFUSED},              // § (only a glyph of the control byte 0x15)
      {"\xe2\x98\xba", REFUSED},          // ☺ (likewise, 0x01)
      {"\xc2\x85", 0},                    // a C1 control is no character: dropped
  });
}

// What each terminal sends for the keys the editor uses, in its own forms.
TEST(Decode, RxvtKeys) {
  expect_table({
      {CSI + "11~", 0x3B00}, {CSI + "12~", 0x3C00}, {CSI + "13~", 0x3D00}, {CSI + "14~", 0x3E00}, {CSI + "15~", 0x3F00},
      {CSI + "7~", 0x4700},  {CSI + "8~", 0x4F00},  {CSI + "5^", 0x8400},  {CSI + "6^", 0x7600},  {CSI + "7^", 0x7700},
      {CSI + "8^", 0x7500},  {CSI + "11^", 0x5E00}, {CSI + "2^", 0},       {CSI + "3$", 0x5300},  {CSI + "7$", 0xF500},
      {CSI + "5@", 0x8400},  {SS3 + "c", 0x7400},   {SS3 + "d", 0x7300},   {SS3 + "a", 0},        {SS3 + "b", 0},
      {CSI + "a", 0xF100},   {CSI + "b", 0xF200},   {CSI + "c", 0xF400},   {CSI + "d", 0xF300},   {CSI + "8$", 0xF600},
      {ESC + "x", 0x2D00},   {ESC + CSI + "5^", 0},  // Alt-Ctrl-PgUp has no word
  });
}

TEST(Decode, LinuxConsoleKeys) {
  expect_table({
      {CSI + "[A", 0x3B00}, {CSI + "[B", 0x3C00}, {CSI + "[C", 0x3D00}, {CSI + "[D", 0x3E00},
      {CSI + "[E", 0x3F00}, {CSI + "17~", 0x4000}, {CSI + "21~", 0x4400}, {CSI + "1~", 0x4700},
      {CSI + "4~", 0x4F00}, {CSI + "2~", 0x5200},  {CSI + "3~", 0x5300},  {CSI + "5~", 0x4900},
      {CSI + "6~", 0x5100}, {CSI + "A", 0x4800},   {CSI + "D", 0x4B00},   {"\x7f", 0x0E08},
  });
}

TEST(Decode, XtermScreenAndTmuxKeys) {
  expect_table({
      {SS3 + "P", 0x3B00},    {SS3 + "S", 0x3E00},    {CSI + "15~", 0x3F00},  {CSI + "H", 0x4700},
      {CSI + "F", 0x4F00},    {SS3 + "H", 0x4700},    {CSI + "1~", 0x4700},   {CSI + "4~", 0x4F00},
      {CSI + "5;5~", 0x8400}, {CSI + "6;5~", 0x7600}, {CSI + "1;5C", 0x7400}, {CSI + "1;5D", 0x7300},
      {CSI + "1;5A", 0},      {CSI + "1;5B", 0},      {CSI + "Z", 0x0F00},    {ESC + "f", 0x2100},
  });
}

TEST(Decode, XtermModifyOtherKeys) {
  expect_table({
      {CSI + "27;3;102~", 0x2100},  // Alt-f
      {CSI + "27;3;120~", 0x2D00},  // Alt-x
      {CSI + "27;4;70~", 0x2100},   // Alt-Shift-F
      {CSI + "27;7;120~", 0x2D00},  // Ctrl-Alt-x: Alt wins
      {CSI + "27;5;107~", 0x250B},  // Ctrl-K
      {CSI + "27;6;75~", 0x250B},   // Ctrl-Shift-K
      {CSI + "27;5;104~", 0x2308},  // Ctrl-H
      {CSI + "27;5;13~", 0x1C0A},   // Ctrl-Enter
      {CSI + "27;2;13~", 0x1C0D},   // Shift-Enter
      {CSI + "27;3;13~", 0},        // Alt-Enter: an enhanced-keyboard key
      {CSI + "27;2;9~", 0x0F00},    // Shift-Tab
      {CSI + "27;5;9~", 0},         // Ctrl-Tab
      {CSI + "27;5;127~", 0x0E7F},  // Ctrl-Backspace
      {CSI + "27;2;127~", 0x0E08},  // Shift-Backspace
      {CSI + "27;3;127~", 0},       // Alt-Backspace
      {CSI + "27;2;27~", 0x011B},   // Shift-Esc
      {CSI + "27;2;65~", 0x1E41},   // Shift-A, the shifted letter given
      {CSI + "27;2;97~", 0x1E41},   // Shift-a, the plain letter given
      {CSI + "27;2;49~", 0x0221},   // Shift-1 is !
      {CSI + "27;5;50~", 0x0300},   // Ctrl-2
      {CSI + "27;5;32~", 0x0300},   // Ctrl-Space
      {CSI + "27;2;32~", 0x3920},   // Shift-Space
      {CSI + "27;5;59~", 0},        // Ctrl-; has no control byte
      {CSI + "27;5;91~", 0x1A1B},   // Ctrl-[
      {CSI + "27;1;233~", 0x0082},  // é
      {CSI + "27;3;233~", 0},       // Alt-é
      {CSI + "27;2;8364~", REFUSED},  // €
      {CSI + "27;99;97~", 0},       // an impossible modifier
  });
}

TEST(Decode, KittyCsiU) {
  expect_table({
      {CSI + "27u", 0x011B},     {CSI + "27;2u", 0x011B},   {CSI + "27;5u", 0},
      {CSI + "13u", 0x1C0D},     {CSI + "13;2u", 0x1C0D},   {CSI + "13;5u", 0x1C0A},
      {CSI + "9u", 0x0F09},      {CSI + "9;2u", 0x0F00},    {CSI + "127u", 0x0E08},
      {CSI + "127;5u", 0x0E7F},  {CSI + "127;2u", 0x0E08},  {CSI + "102;3u", 0x2100},
      {CSI + "120;3u", 0x2D00},  {CSI + "115;3u", 0x1F00},  {CSI + "49;3u", 0x7800},
      {CSI + "97;5u", 0x1E01},   {CSI + "97;6u", 0x1E01},   {CSI + "107;5u", 0x250B},
      {CSI + "119;5u", 0x1117},  {CSI + "97;2u", 0x1E41},   {CSI + "97u", 0x1E61},
      {CSI + "97:65;2u", 0x1E41},  // with the shifted key as a sub-parameter
      {CSI + "102;3:1u", 0x2100},  // with the event type
      {CSI + "57399u", 0},       // keypad 0: a private-use key code
      {CSI + "57441;2u", 0},     // the left Shift key itself
      {CSI + "233u", 0x0082},    {CSI + "128512u", REFUSED}, {CSI + "248u", REFUSED},
      {CSI + "u", 0},            {CSI + "97;3;97u", 0x1E00},  // Alt-a, with its text
      {CSI + "1114112u", 0},     // past the last code point
  });
}

TEST(Decode, MouseReportsAreTakenWhole) {
  expect_table({
      {CSI + "M !!", 0},                 // X10: button 1 at (1,1)
      {CSI + "M#\xff\xc3", 0},           // X10 far right: bytes above 0x7F
      {CSI + "M`ab", 0},                 // a wheel step
      {CSI + "<0;10;5M", 0},             // SGR press
      {CSI + "<0;10;5m", 0},             // SGR release
      {CSI + "<64;200;50M", 0},          // SGR wheel
      {CSI + "32;10;5M", 0},             // urxvt
      {CSI + "35;100;30M", 0},           // urxvt motion
  });
  // A report cut short waits for the rest, and what follows is a key again.
  EXPECT_EQ(run(CSI + "M !", 0).kind, Decoded::partial);
  const Decoded late = run(CSI + "M !", con::esc_timeout_ms);
  EXPECT_EQ(late.kind, Decoded::dropped);
  EXPECT_EQ(late.used, 5u);
  const Decoded first = run(CSI + "M !!a", 0);
  EXPECT_EQ(first.kind, Decoded::dropped);
  EXPECT_EQ(first.used, 6u);
}

TEST(Decode, PasteStartIsAnEventOfItsOwn) {
  for (const std::string& after : {std::string(), std::string("abc"), CSI + "A", CSI + "201~"}) {
    const Decoded d = run(CSI + "200~" + after, 0);
    EXPECT_EQ(d.kind, Decoded::paste) << show(after);
    EXPECT_EQ(d.used, 6u) << show(after);
  }
  // An Esc typed just before the paste is an Esc, then the paste starts.
  const Decoded esc = run(ESC + CSI + "200~x", 0);
  EXPECT_EQ(esc.kind, Decoded::word);
  EXPECT_EQ(esc.used, 1u);
  EXPECT_EQ(esc.key, con::key::esc);
  // Cut short, the start waits, then goes as any unfinished sequence does.
  EXPECT_EQ(run(CSI + "200", con::esc_timeout_ms - 1).kind, Decoded::partial);
  const Decoded late = run(CSI + "200", con::esc_timeout_ms);
  EXPECT_EQ(late.kind, Decoded::dropped);
  EXPECT_EQ(late.used, 5u);
}

// ---- the text of a paste -----------------------------------------------------

const std::string START = CSI + "200~";
const std::string END = CSI + "201~";

// Show a paste's text readably: line ends as "|", other controls as "^X".
std::string shown_text(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[8];
    if (c == '\n') out += '|';
    else if (c < 0x20) out += '^', out += static_cast<char>(c + 0x40);
    else if (c < 0x7F) out += static_cast<char>(c);
    else std::snprintf(buf, sizeof buf, "<%02X>", c), out += buf;
  }
  return out;
}

// What feeding a paste's bytes in reads of the given sizes came to: the
// paste, whether it ended before the silence, and the bytes after its end.
struct Fed {
  con::Paste paste;
  bool ended_by_marker = false;
  std::string rest;
};

// Feed the bytes after a paste's start as a terminal delivers them: each
// read added to what is still pending and decoded at once; when the reads
// are over and the paste has not ended, the silence that cuts it short.
Fed feed(const std::string& bytes, const std::vector<std::size_t>& reads) {
  Fed f;
  std::string pending;
  std::size_t pos = 0;
  bool ended = false;
  auto step = [&](int ms) {
    const con::PasteStep s =
        con::decode_paste(reinterpret_cast<const unsigned char*>(pending.data()), pending.size(), ms, f.paste);
    EXPECT_LE(s.used, pending.size());
    pending.erase(0, s.used);
    ended = s.ended;
  };
  for (std::size_t r : reads) {
    if (ended) break;
    pending += bytes.substr(pos, r);
    pos += r;
    step(0);
  }
  f.ended_by_marker = ended;
  if (!ended) {
    step(con::paste_timeout_ms - 1);  // a pause shorter than the timeout changes nothing
    EXPECT_FALSE(ended) << show(bytes);
    step(con::paste_timeout_ms);
    EXPECT_TRUE(ended) << show(bytes);
    EXPECT_TRUE(pending.empty()) << show(bytes);
  }
  f.rest = pending + (pos < bytes.size() ? bytes.substr(pos) : "");
  return f;
}

TEST(DecodePaste, TextLineEndsAndEscapesInEveryRead) {
  struct PasteCase {
    std::string bytes;     // what follows the paste's start
    std::string text;      // the paste's text
    std::size_t not_held;  // characters left out
    bool ends;             // its end came (else the silence cut it short)
    std::string rest;      // the bytes after its end: keys again
  };
  const PasteCase cases[] = {
      {"hello world" + END, "hello world", 0, true, ""},
      {"a\rb\nc\r\nd\n\re" + END, "a\nb\nc\nd\n\ne", 0, true, ""},  // LF CR: two line ends
      {"\r\n\r\n\r" + END, "\n\n\n", 0, true, ""},
      {"x" + CSI + "Ay" + END, "x\x1b[Ay", 0, true, ""},          // a cursor key's bytes are text
      {ESC + "fDvictim.txt\r" + END, "\x1b" "fDvictim.txt\n", 0, true, ""},
      {ESC + END, "\x1b", 0, true, ""},                           // an Esc just before the end
      {ESC + ESC + "[20" + END, "\x1b\x1b[20", 0, true, ""},    // the end's start, twice over
      {CSI + "201x" + CSI + "20~" + END, "\x1b[201x\x1b[20~", 0, true, ""},  // garbled ends
      {"tab\there\x01\x7f" + std::string(1, '\0') + END, "tab\there\x01\x7f" + std::string(1, '\0'), 0, true, ""},
      {"a" + START + "b" + END, "ab", 0, true, ""},              // nothing nests
      {"a" + END + "q" + END, "a", 0, true, "q" + END},           // keys after the end
      {"\xc3\xa9\xe2\x82\xac\xc3\xbc" + END, "\x82\x81", 1, true, ""},  // é € ü: no €
      {"\xc2\x9b" "31m\x9b" + END, "31m", 2, true, ""},          // C1 controls, encoded and raw
      {"\xc3x\xff\xe2\x94" + END, "x", 3, true, ""},            // malformed UTF-8
      {"abc", "abc", 0, false, ""},                               // no end: cut short by silence
      {"abc" + CSI + "20", "abc\x1b[20", 0, false, ""},         // ... in the middle of the end
      {"a\xe2\x82", "a", 1, false, ""},                          // ... in the middle of a character
      {"", "", 0, false, ""},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(show(c.bytes));
    // All at once, split in two at every byte, and one byte a read.
    std::vector<std::vector<std::size_t>> splits = {{c.bytes.size()}};
    for (std::size_t k = 0; k <= c.bytes.size(); ++k) splits.push_back({k, c.bytes.size() - k});
    splits.push_back(std::vector<std::size_t>(c.bytes.size(), 1));
    for (const auto& reads : splits) {
      const Fed f = feed(c.bytes, reads);
      std::string how = "reads:";
      for (std::size_t r : reads) how += " " + std::to_string(r);
      EXPECT_EQ(shown_text(f.paste.text), shown_text(c.text)) << how;
      EXPECT_EQ(f.paste.not_held, c.not_held) << how;
      EXPECT_EQ(f.ended_by_marker, c.ends) << how;
      EXPECT_EQ(f.paste.cut_short, !c.ends) << how;
      EXPECT_EQ(show(f.rest), show(c.rest)) << how;
    }
  }
}

TEST(DecodePaste, OneMegabyteInTerminalSizedReads) {
  // Lines of every kind of character, with all three line ends.
  std::string bytes, want;
  const char* const ends[] = {"\r", "\n", "\r\n"};
  for (int i = 0; bytes.size() < (1u << 20); ++i) {
    const std::string line = "line " + std::to_string(i) + "\tcaf\xc3\xa9 " + ESC + "[A \xe2\x96\x88";
    bytes += line + ends[i % 3];
    want += "line " + std::to_string(i) + "\tcaf\x82 \x1b[A \xdb\n";
  }
  const std::string all = bytes + END + "k";
  std::vector<std::size_t> reads(all.size() / 1024 + 1, 1024);
  const Fed f = feed(all, reads);
  EXPECT_TRUE(f.ended_by_marker);
  EXPECT_EQ(f.paste.not_held, 0u);
  EXPECT_EQ(f.paste.text.size(), want.size());
  EXPECT_TRUE(f.paste.text == want) << "the text differs";
  EXPECT_EQ(f.rest, "k");
}

TEST(DecodePaste, EightBitInputSet) {
  // Latin-1: 0xE9 is é, 0x80-0x9F are C1 controls; 0xA4 (¤) has no glyph.
  char32_t latin1[128];
  for (int b = 0x80; b < 0x100; ++b) latin1[b - 0x80] = b < 0xA0 ? 0 : static_cast<char32_t>(b);
  con::set_input_charset(latin1);
  const Fed f = feed("caf\xe9\x9b\xa4\r\n" + END, {100});
  con::set_input_charset(nullptr);
  EXPECT_EQ(shown_text(f.paste.text), shown_text("caf\x82\n"));
  EXPECT_EQ(f.paste.not_held, 2u);
  EXPECT_TRUE(f.ended_by_marker);
}

TEST(Decode, MalformedUtf8IsDroppedWithoutEatingTheNextKey) {
  struct Bad {
    std::string bytes;
    std::size_t used;  // how much of it is dropped
  };
  const Bad cases[] = {
      {"\x80x", 1},               // a stray continuation byte
      {"\xffx", 1}, {"\xc0\xafx", 1}, {"\xc1\x81x", 1},  // never valid
      {"\xc3x", 1},               // a lead byte cut off by an ASCII byte
      {"\xe2\x94x", 2},           // the same, one byte later
      {"\xe0\x80\x80x", 1},       // an overlong form
      {"\xed\xa0\x80x", 1},       // a surrogate
      {"\xf4\x90\x80\x80x", 1},   // past U+10FFFF
      {"\xc3" + ESC + "[A", 1},   // cut off by an escape sequence
  };
  for (const Bad& c : cases) {
    const Decoded d = run(c.bytes, 0);
    EXPECT_EQ(d.kind, Decoded::dropped) << show(c.bytes);
    EXPECT_EQ(d.used, c.used) << show(c.bytes);
  }
}

TEST(Decode, EscWaitsForTheTimeout) {
  const Decoded early = run(ESC, con::esc_timeout_ms - 1);
  EXPECT_EQ(early.kind, Decoded::partial);
  const Decoded late = run(ESC, con::esc_timeout_ms);
  EXPECT_EQ(late.kind, Decoded::word);
  EXPECT_EQ(late.used, 1u);
  EXPECT_EQ(late.key, 0x011B);
  // Esc Esc: after the timeout, the first is a lone Esc, then the second.
  EXPECT_EQ(run(ESC + ESC, 0).kind, Decoded::partial);
  const Decoded two = run(ESC + ESC, con::esc_timeout_ms);
  EXPECT_EQ(two.kind, Decoded::word);
  EXPECT_EQ(two.used, 1u);
  EXPECT_EQ(two.key, 0x011B);
  // An Esc before a plain key that is not Alt-able is an Esc, then the key.
  const Decoded esc_then = run(ESC + ESC + "x", 0);
  EXPECT_EQ(esc_then.kind, Decoded::word);
  EXPECT_EQ(esc_then.used, 1u);
  EXPECT_EQ(esc_then.key, 0x011B);
}

TEST(Decode, UnfinishedSequencesWaitThenDrop) {
  struct Partial {
    std::string bytes;
    std::uint16_t after;  // the word once timed out; 0 dropped whole
  };
  const Partial cases[] = {
      {CSI, 0},             // Alt-[ has no word
      {SS3, 0x1800},        // nothing came after ESC O: it was Alt-O
      {CSI + "1", 0},       {CSI + "1;5", 0}, {CSI + "15", 0}, {CSI + "[", 0},
      {SS3 + "1;", 0},      {ESC + CSI, 0},   {ESC + CSI + "5", 0}, {ESC + SS3, 0},
      {ESC + "]2;ti", 0},   {ESC + "]2;ti" + ESC, 0},
      {"\xc3", 0},          {"\xe2\x94", 0},  {"\xf0\x9f\x98", 0}, {ESC + "\xc3", 0},
  };
  for (const Partial& c : cases) {
    const Decoded wait = run(c.bytes, con::esc_timeout_ms - 1);
    EXPECT_EQ(wait.kind, Decoded::partial) << show(c.bytes);
    const Decoded late = run(c.bytes, con::esc_timeout_ms);
    EXPECT_EQ(late.kind, c.after ? Decoded::word : Decoded::dropped) << show(c.bytes);
    EXPECT_EQ(late.used, c.bytes.size()) << show(c.bytes);
    if (c.after) {
      EXPECT_EQ(late.key, c.after) << show(c.bytes);
    }
  }
}

TEST(Decode, StepsThroughSeveralKeysInOneBuffer) {
  // What one read might hold: keys, a sequence cut short by another, junk.
  const std::string input = "ab" + CSI + "A" + ESC + "x" + CSI + "1;" + CSI + "6;5~" +
                            "\xc3\xa9" + CSI + "?5n" + "\r";
  const std::uint16_t want[] = {0x1E61, 0x3062, 0x4800, 0x2D00, 0, 0x7600, 0x0082, 0, 0x1C0D};
  std::size_t pos = 0;
  for (std::uint16_t w : want) {
    const Decoded d = run(input.substr(pos), 0);
    ASSERT_NE(d.kind, Decoded::partial) << "at " << pos << ": " << show(input.substr(pos));
    EXPECT_EQ(d.kind, w ? Decoded::word : Decoded::dropped) << show(input.substr(pos));
    if (w) {
      EXPECT_EQ(d.key, w) << show(input.substr(pos));
    }
    pos += d.used;
  }
  EXPECT_EQ(pos, input.size());
}

TEST(Decode, RandomBytesAlwaysProgress) {
  std::mt19937 rng(12345);
  // Bytes biased towards the ones that start and shape sequences.
  const std::string alphabet = "\x1b\x1b\x1b[[O;;:0123456789~ABCDHFPQRSZ^$@a?<uM\x07\\]\xc3\xa9\xe2\x94\x80\xff\x80";
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i)
      s += rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xFF);
    std::size_t pos = 0;
    int steps = 0;
    while (pos < s.size()) {
      const int ms = rng() % 2 ? 0 : con::esc_timeout_ms;
      Decoded d = run(s.substr(pos), ms);
      if (d.kind == Decoded::partial) {
        ASSERT_LT(ms, con::esc_timeout_ms) << show(s.substr(pos));
        d = run(s.substr(pos), con::esc_timeout_ms);  // time passes
        ASSERT_NE(d.kind, Decoded::partial) << show(s.substr(pos));
      }
      ASSERT_GT(d.used, 0u) << show(s.substr(pos));
      ASSERT_LE(d.used, s.size() - pos) << show(s.substr(pos));
      pos += d.used;
      ASSERT_LT(++steps, 100);
    }
  }
}

}  // namespace
