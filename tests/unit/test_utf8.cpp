// UTF-8 text as characters: how a plain UTF-8 file reads in a UTF-8 locale
// (one character a place, the characters code page 437 lacks kept apart),
// every command on such characters through the whole program and its save,
// the files that stay bytes, the widths a terminal gives characters, and
// the screen, the renderer and the checks that carry the characters apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "display.h"
#include "editing.h"
#include "file.h"
#include "frame.h"
#include "harness.h"
#include "journal.h"
#include "keys.h"
#include "linefile.h"
#include "lines.h"
#include "render.h"
#include "state.h"
#include "test_fault_fixture.h"
#include "test_file_fixture.h"
#include "textfile.h"
#include "typed_keys.h"
#include "width.h"

using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
namespace K = con::key;

namespace {

using key_words = std::vector<std::uint16_t>;

using harness::keys_of;
using harness::part;

// The places of a line as text for comparing: each character in UTF-8 (the
// code page 437 character of a byte from 0x80), so that a case reads as it
// shows.
std::string shown(const row* r) {
  std::string s;
  for (int i = 0; i < r->cct; ++i) {
    char u[4];
    const auto b = static_cast<unsigned char>(r->a[i]);
    const char32_t c = wide_at(r, i) ? wide_at(r, i) : b < 0x80 ? b : con::cp437_to_unicode(b);
    s.append(u, con::utf8_encode(c, u));
  }
  return s;
}

class Utf8 : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
  void TearDown() override { con::choose_display(nullptr, "UTF-8"); }
  TempDir d;
};

// ---- reading ---------------------------------------------------------------------

// What the codec reads: in a UTF-8 locale a plain file of well-formed UTF-8
// is characters, each one place; any other file is bytes, as it always was.
TEST_F(Utf8, APlainUtf8FileReadsAsCharacters) {
  std::string e42;
  for (int i = 0; i < 42; ++i) e42 += "€";
  std::string e130;
  for (int i = 0; i < 130; ++i) e130 += "é";
  std::string e124, e6, e60, e56, e4;
  for (int i = 0; i < 60; ++i) e60 += "é";
  for (int i = 0; i < 56; ++i) e56 += "é";
  for (int i = 0; i < 4; ++i) e4 += "é";
  for (int i = 0; i < 124; ++i) e124 += "é";
  for (int i = 0; i < 6; ++i) e6 += "é";
  struct {
    const char* what;
    std::string bytes;
    bool utf8_locale;
    bool utf8;                       // read as characters
    std::vector<std::string> lines;  // each line's characters (bytes from 0x80 as code page 437)
  } cases[] = {
      {"ASCII", "abc\n", true, true, {"abc"}},
      {"code page 437 characters", "café ½ ─\n", true, true, {"café ½ ─"}},
      {"characters the code page lacks", "a€b — “q” ø д\n", true, true, {"a€b — “q” ø д"}},
      {"a line of 42 € is 42 characters, not cut in one", e42 + "\n", true, true, {e42}},
      {"124 characters a line, counted in characters", e130 + "\n", true, true, {e124, e6}},
      {"140 bytes, 70 characters: one line", e124.substr(0, 140) + "\n", true, true, {e124.substr(0, 140)}},
      {"the last line cut, with no line end", "x\n" + e130, true, true, {"x", e124, e6}},
      {"a Tab among them", e60 + "\t" + e60 + "\n", true, true, {e60 + std::string(8, ' ') + e56, e4}},
      {"a Tab after a character of three bytes", "€\tx\n", true, true, {"€        x"}},
      {"code page 437's glyphs of control bytes are characters apart", "☺⌂\x01\n", true, true, {"☺⌂\x01"}},
      {"a zero byte and what follows", std::string("a\0€\n", 5), true, true, {std::string("a\0€", 5)}},
      {"Latin-1 is no UTF-8: bytes", "caf\xe9\n", true, false, {"caf\xce\x98"}},
      {"a code page 437 file is no UTF-8: bytes", "caf\x82\n", true, false, {"café"}},
      {"a character cut off at the end: bytes", "ab\xe2\x82", true, false, {"ab\xce\x93\xc3\xa9"}},
      {"in a locale that is not UTF-8: bytes", "é\n", false, false, {"├⌐"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(d.at("f"), c.bytes);
    con::TextIn in;
    ASSERT_TRUE(con::text_open(in, d.at("f").c_str()));
    linefile::lines_read got = linefile::read(in, con::READ_LIMIT, false, c.utf8_locale);
    con::text_close(in);
    ASSERT_EQ(got.result, linefile::load::done);
    EXPECT_EQ(got.text.utf8, c.utf8);
    std::vector<std::string> lines;
    for (long i = 0; i < got.lines.count; ++i) {
      line_copy r;
      ASSERT_NE(linefile::decode(got.text, origin::of_bits(got.lines.line[i]), &r.line), linefile::decoded::no_memory);
      lines.push_back(shown(&r.line));
    }
    EXPECT_EQ(lines, c.lines);
    linefile::free_table(got.lines);
    linefile::release(got.text);
  }
}

// The records of a UTF-8 text: a line of characters the code page has is
// its bytes and no table; only a line with a character it lacks has one.
TEST_F(Utf8, OnlyALineWithACharacterTheCodePageLacksHasATable) {
  write_bytes(d.at("f"), "café ½\nx — y\n");
  harness::run_program({d.at("f")}, {'x'});
  ASSERT_TRUE(text_is_utf8());
  EXPECT_EQ(line_at(1)->wide, nullptr);
  EXPECT_EQ(line_at(1)->a[3], '\x82');
  ASSERT_TRUE(has_wide(line_at(2)));
  EXPECT_EQ(line_at(2)->a[2], STAND_IN);
  EXPECT_EQ(wide_at(line_at(2), 2), U'—');
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(wide_at(line_at(2), i), 0u) << i;
}

// ---- every command, through the program and its save ---------------------------

struct CommandCase {
  const char* what;
  std::string file;   // the file's bytes
  key_words keys;     // after the credit screen's key; F2 follows them
  std::string saved;  // the file's bytes after F2
};

// Each case is made once the backend is fresh, so that the characters its
// keys queue are its own.
using make_case = std::function<CommandCase()>;
#define CASE(what, file, saved, ...) [] { return CommandCase{what, file, keys_of({__VA_ARGS__}), saved}; }

// Run each case through the program: the file, the keys, F2; then the bytes saved.
void run_cases(const TempDir& d, const std::vector<make_case>& cases) {
  for (const make_case& make : cases) {
    harness::fresh();
    const CommandCase c = make();
    SCOPED_TRACE(c.what);
    write_bytes(d.at("t.txt"), c.file);
    key_words keys{'x'};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back(K::f2);
    harness::run_program({d.at("t.txt")}, keys);
    EXPECT_EQ(read_bytes(d.at("t.txt")), c.saved);
    EXPECT_TRUE(harness::backend.characters.empty()) << "every character typed was read";
  }
}

TEST_F(Utf8, EveryCommandCarriesTheCharactersAndSavesThemAsUtf8) {
  const std::vector<make_case> cases = {
      CASE("typed at the end", "abc\n", "abc—€é\n", K::end, "—€é"),
      CASE("é typed saves as C3 A9", "x\n", "\xc3\xa9x\n", "é"),
      CASE("Right moves one character", "a€b\n", "a€xb\n", K::right, K::right, "x"),
      CASE("Del takes the character", "a€b\n", "ab\n", K::right, K::del),
      CASE("Backspace takes the character", "a€b\n", "ab\n", K::right, K::right, K::backspace),
      CASE("Enter splits between characters", "a€—b\n", "a€\n—b\n", K::right, K::right, K::enter),
      CASE("Ctrl-Y and its undo", "x\n€y\nz\n", "x\n€y\nz\n", K::down, K::ctrl_y, K::ctrl_z),
      CASE("Ctrl-Y", "x\n€y\nz\n", "x\nz\n", K::down, K::ctrl_y),
      CASE("Ctrl-D takes a word of characters", "€uro — x\n", "— x\n", K::ctrl_d),
      CASE("End counts characters", "€€€\n", "€€€!\n", K::end, "!"),
      CASE("Ctrl-W r goes to the next word", "€a —b\n", "€a x—b\n", K::ctrl_w, 'r', "x"),
      CASE("overwrite mode", "abc\n", "€bc\n", K::ins, "€"),
      CASE("overwrite mode over a character apart", "€bc\n", "xbc\n", K::ins, "x"),
      CASE("a Tab inserts blanks", "€\n", "€        x\n", K::end, K::tab, "x"),
      CASE("Ctrl-P then a character apart enters it", "ab\n", "€\nab\n", K::ctrl_p, "€", K::enter),
      CASE("Esc then a character apart: the Esc stands alone and the character is typed", "ab\n", "€ab\n", K::esc, "€"),
      CASE("Ctrl-K then a character apart: the prefix ends as with a key it does not know", "ab\n", "xab\n", K::ctrl_k,
           "€", "x"),
      CASE("Ctrl-W then a character apart: the same", "ab\n", "xab\n", K::ctrl_w, "€", "x"),
      CASE("typing undone and done again", "ab\n", "a—b\n", K::right, "—", K::ctrl_z, K::alt_z),
      CASE("typing undone", "ab\n", "ab\n", K::right, "—€", K::ctrl_z),
      CASE("block copied", "€1\nx\n", "€1\n€1\nx\n", K::ctrl_k, 'b', K::end, K::ctrl_k, 'k', K::down, K::home,
           K::ctrl_k, 'c'),
      CASE("block of two lines copied", "a€\n—b\nz\n", "a€\n—b\nz\na€\n—b\n", K::ctrl_k, 'b', K::down, K::end,
           K::ctrl_k, 'k', K::down, K::end, K::enter, K::ctrl_k, 'c'),
      CASE("block cut", "a€b\nz\n", "z\n", K::ctrl_k, 'b', K::end, K::ctrl_k, 'k', K::ctrl_k, 'y'),
      CASE("block cut and undone", "a€b\nz\n", "a€b\nz\n", K::ctrl_k, 'b', K::end, K::ctrl_k, 'k', K::ctrl_k, 'y',
           K::ctrl_z),
      CASE("replace a character apart", "a € b\n", "a — b\n", K::alt_s, K::down, K::enter, "€", K::enter, "—",
           K::enter),
      CASE("replace with characters apart", "a x b\n", "a “x” b\n", K::alt_s, K::down, K::enter, "x", K::enter, "“x”",
           K::enter),
      CASE("replace keeps the characters after", "€a ——\n", "€b ——\n", K::alt_s, K::down, K::enter, "€a", K::enter,
           "€b", K::enter),
      CASE("Ctrl-J joins lines of characters", "a€\n—b\n", "a€—b\n", K::ctrl_j),
      CASE("Alt-R replaces every one", "€ x €\nx\n€\n", "— x —\nx\n—\n", K::alt_r, "€", K::enter, "—", K::enter, 'q'),
      CASE("F4 finds the next one", "€ a €\n", "€ a x€\n", K::alt_s, K::enter, "€", K::enter, K::enter, K::f4, "x"),
      CASE("Shift-F4 finds the one before", "€ a €\n€\n", "€ a x€\n€\n", K::alt_s, K::enter, "€", K::enter, K::esc,
           K::down, K::shift_f4, "x"),
      CASE("F6 replaces the next one", "€ €\n", "— —\n", K::alt_s, K::down, K::enter, "€", K::enter, "—", K::enter,
           K::f6),
      CASE("Shift-moves mark a block of characters", "€—\nz\n", "€—\n€—\nz\n", K::shift_right, K::shift_right, K::down,
           K::home, K::ctrl_k, 'c'),
  };
  run_cases(d, cases);
}

// A paste from the terminal carries the characters apart into a text of
// UTF-8 characters and into its Find prompt; a text of bytes leaves them out.
TEST_F(Utf8, APasteCarriesTheCharactersApart) {
  auto paste_of = [](const std::string& bytes) {
    const std::string all = bytes + "\x1b[201~";
    con::Paste p;
    con::decode_paste(reinterpret_cast<const unsigned char*>(all.data()), all.size(), 0, p);
    return p;
  };
  write_bytes(d.at("t.txt"), "ab\n");
  harness::backend.pastes.push_back(paste_of("—€\nx“y”"));
  harness::run_program({d.at("t.txt")}, {'x', K::right, K::paste, K::f2});
  EXPECT_EQ(read_bytes(d.at("t.txt")), "a—€\nx“y”b\n");

  harness::fresh();
  write_bytes(d.at("t.txt"), "ab\xff\n");
  harness::backend.pastes.push_back(paste_of("x€y"));
  harness::run_program({d.at("t.txt")}, {'x', K::right, K::paste, 'q', K::f2});  // q: "1 character not entered"
  EXPECT_EQ(read_bytes(d.at("t.txt")), "axyb\xff\n") << "a text of bytes holds no €";

  harness::fresh();
  write_bytes(d.at("t.txt"), "x \xe2\x82\xacuro\n");
  harness::backend.pastes.push_back(paste_of("€uro"));
  harness::run_program({d.at("t.txt")}, {'x', K::alt_s, K::enter, K::paste, K::enter});
  EXPECT_EQ(harness::boxed_message(), "\"\xb1uro\" at Row  = 1  Col  = 3");
}

// The program's Find: the column counts characters, a character apart is
// found only as itself (its stand-in byte is no ▒), and the message shows it.
TEST_F(Utf8, FindCountsCharactersAndTellsThemApart) {
  struct {
    const char* what;
    std::string file;
    const char* word;
    std::string message;  // the box's text, characters apart as ▒
    int row, col;         // where the found word's first character shows in the message, 0 none
  } cases[] = {
      {"after characters apart", "x\n—— €uro\n", "€uro", "\"\xb1uro\" at Row  = 2  Col  = 4", 13, 22},
      {"é is found in UTF-8", "ab\ncaf\xc3\xa9 x\n", "café", "\"caf\x82\" at Row  = 2  Col  = 1", 0, 0},
      {"a ▒ is no €", "▒uro\n€uro\n", "€uro", "\"\xb1uro\" at Row  = 2  Col  = 1", 13, 22},
      {"a € is no ▒", "€uro\n", "▒uro", "\"\xb1uro\" not found", 0, 0},
      {"— is no –", "a –\n", "—", "\"\xb1\" not found", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::fresh();
    write_bytes(d.at("t.txt"), c.file);
    const key_words keys = keys_of({'x', K::alt_s, K::enter, c.word, K::enter});
    harness::run_program({d.at("t.txt")}, keys);
    EXPECT_EQ(harness::boxed_message(), c.message);
    if (c.row) {
      EXPECT_EQ(con::other_at(c.col, c.row), U'€') << "the message shows the character";
    }
  }
}

// Find over a long text whose lines are as read (no records): the UTF-8
// form of the string is looked for among the file's bytes.
TEST_F(Utf8, FindAmongLinesAsRead) {
  std::string file;
  for (int i = 1; i <= 3000; ++i) file += "line " + std::to_string(i) + (i == 2500 ? " n€w\n" : " new\n");
  write_bytes(d.at("t.txt"), file);
  harness::run_program({d.at("t.txt")}, keys_of({'x', K::alt_s, K::enter, "n€w", K::enter}));
  EXPECT_EQ(harness::boxed_message(), "\"n\xb1w\" at Row  = 2500  Col  = 11");
}

// A file that is no UTF-8 stays bytes: its unchanged lines keep theirs, a
// typed é is the code page's byte, and a character it lacks is refused.
TEST_F(Utf8, AFileThatIsNoUtf8StaysBytes) {
  const std::vector<make_case> cases = {
      CASE("Latin-1: one line typed into", "caf\xe9\nna\xefve\n\xff\n", "caf\xe9\nxna\xefve\n\xff\n", K::down, "x"),
      CASE("Latin-1: é typed is the code page's byte", "caf\xe9\n", "caf\xe9\x82\n", K::end, "é"),
      CASE("code page 437: € refused", "\x82t\xe9\n", "x\x82t\xe9\n", "€x"),
      CASE("code page 437: € after Ctrl-P refused, and the Ctrl-P done with", "\x82t\xe9\n", "\n\x82t\xe9\n",
           K::ctrl_p, "€", K::enter),
  };
  run_cases(d, cases);
}

// What a text of UTF-8 characters left in the clipboard or in the last
// Replace goes on to a text of bytes opened after it: a character apart it
// cannot hold is left out (with the bell), never written as its stand-in byte.
TEST_F(Utf8, ATextOfBytesTakesNoCharacterApartFromAnotherText) {
  struct {
    const char* what;
    std::function<key_words()> in_utf8;  // keys in the UTF-8 text, before F3 (typed when the case runs)
    key_words in_bytes;                  // keys in the text of bytes, before F2
    std::string saved;                   // the text of bytes as F2 then writes it
  } cases[] = {
      {"a block pasted",
       [] {
         return keys_of({K::ctrl_k, 'b', K::end, K::ctrl_k, 'k', K::alt_b, K::down, K::enter});
       },
       {K::alt_b, K::down, K::down, K::enter},
       "a\x82 b\nx b y\xff\n"},
      {"F6 with the last Replace's new string",
       [] {
         return keys_of({K::alt_s, K::down, K::enter, "b", K::enter, "€", K::enter});
       },
       {K::f6, K::end, 'z'},
       "x b y\xffz\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::fresh();
    write_bytes(d.at("u.txt"), "a\xe2\x82\xac\xc3\xa9 b\n");
    write_bytes(d.at("b.txt"), "x b y\xff\n");
    key_words keys{'x'};
    const key_words first = c.in_utf8();
    keys.insert(keys.end(), first.begin(), first.end());
    const key_words open = keys_of({K::f3, 'n', d.at("b.txt").c_str(), K::enter});
    keys.insert(keys.end(), open.begin(), open.end());
    keys.insert(keys.end(), c.in_bytes.begin(), c.in_bytes.end());
    keys.push_back(K::f2);
    harness::run_program({d.at("u.txt")}, keys);
    EXPECT_EQ(read_bytes(d.at("b.txt")), c.saved);
    EXPECT_GE(con::screen.bells, 1) << "what was left out rang the bell";
    EXPECT_TRUE(harness::backend.characters.empty()) << "every character typed was read";
  }
}

// In a locale that is not UTF-8 a UTF-8 file is bytes, as it was.
TEST_F(Utf8, InALocaleThatIsNotUtf8AUtf8FileIsBytes) {
  con::choose_display(nullptr, "ANSI_X3.4-1968");
  run_cases(d,
            {CASE("one line typed into", "caf\xc3\xa9\n\xe2\x82\xac\n", "caf\xc3\xa9\nx\xe2\x82\xac\n", K::down, "x")});
}

// A new text is the line format's: a character code page 437 lacks rings
// the bell and enters nothing.
TEST_F(Utf8, ANewTextRefusesCharactersTheCodePageLacks) {
  harness::run_program({}, keys_of({'x', "a€b"}));
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"ab "});
  EXPECT_GE(con::screen.bells, 1);
}

// The prompts of a file name take a character apart in a UTF-8 display
// (names are UTF-8 there); in any other it rings the bell.
TEST_F(Utf8, AFileNamePromptTakesCharactersApartOnlyInAUtf8Display) {
  for (const bool utf8 : {true, false}) {
    harness::fresh();
    con::choose_display(nullptr, utf8 ? "UTF-8" : "ISO-8859-1");
    write_bytes(d.at("t.txt"), "x\n");
    harness::run_program({d.at("t.txt")}, keys_of({'x', K::f3, 'n', "a€b"}));
    EXPECT_EQ(harness::cells(13, 21, 44), "Enter File name to open:");
    EXPECT_EQ(con::screen.bells, utf8 ? 0 : 1) << utf8;
    EXPECT_EQ(harness::cells(13, 45, 48), utf8 ? std::string("a\xB1") + "b " : "ab  ")
        << "the prompt holds what it took";
    EXPECT_EQ(con::other_at(46, 13), utf8 ? U'€' : 0) << utf8;
    EXPECT_EQ(harness::backend.characters.size(), 0u);
  }
}

// Unchanged lines of a UTF-8 file go back byte for byte, whatever was done
// elsewhere; the records of lines only looked at go back to being origins
// and come again with their characters.
TEST_F(Utf8, UnchangedLinesStayAndLinesLookedAtComeBack) {
  std::string file;
  for (int i = 1; i <= 2000; ++i) file += "€ " + std::to_string(i) + " — “ø”\n";
  write_bytes(d.at("t.txt"), file);
  key_words keys{'x'};
  for (int i = 0; i < 100; ++i) keys.push_back(K::pgdn);
  keys.push_back(K::ctrl_pgup);
  keys.push_back(K::end);
  keys.push_back(con::key_word('!'));
  keys.push_back(K::f2);
  harness::run_program({d.at("t.txt")}, keys);
  EXPECT_EQ(read_bytes(d.at("t.txt")), "€ 1 — “ø”!\n" + file.substr(file.find('\n') + 1));
  EXPECT_EQ(shown(line_at(1500)), "€ 1500 — “ø”");
}

// A line of 130 characters read as two: untouched, one line again; each
// part typed into is written as the line it now is.
TEST_F(Utf8, ALongLineOfCharactersIsCutInCharacters) {
  std::string e130;
  for (int i = 0; i < 130; ++i) e130 += "é";
  std::string e124 = e130.substr(0, 124 * 2), e6 = e130.substr(124 * 2);
  write_bytes(d.at("t.txt"), e130 + "\nx\n");
  harness::run_program({d.at("t.txt")}, {'x', K::down, K::down, con::key_word('y'), K::f2});
  EXPECT_EQ(read_bytes(d.at("t.txt")), e130 + "\nyx\n") << "untouched, one line";
  harness::fresh();
  write_bytes(d.at("t.txt"), e130 + "\n");
  harness::run_program({d.at("t.txt")}, keys_of({'x', K::down, "€", K::f2}));
  EXPECT_EQ(read_bytes(d.at("t.txt")), e124 + "\n€" + e6 + "\n") << "the part typed into, a line of its own";
}

// ---- the journal -----------------------------------------------------------------

// A UTF-8 text's journal keeps its characters apart: a run killed after
// typing, the next one takes the text back (y) and saves UTF-8, or writes
// it beside the file (n), UTF-8 too. The changed lines' characters come
// from the journal, the others from the file's bytes it kept.
TEST_F(Utf8, AJournalKeepsTheCharactersApart) {
  const char* was = std::getenv("XDG_STATE_HOME");
  const std::string state_before = was ? was : "";
  setenv("XDG_STATE_HOME", d.at("state").c_str(), 1);
  const std::string bytes = "a — b\n€\nz\n";
  const std::string changed = "a — b “€”\n—\nz\n";
  for (const char answer : {'y', 'n'}) {
    SCOPED_TRACE(answer);
    write_bytes(d.at("f.txt"), bytes);
    const std::string died = fault::run(
        fault::Child{}, [] { return std::string(); },
        [&] {
          harness::fresh();
          journal_use(true);
          harness::run_program({d.at("f.txt")}, keys_of({'x', K::end, " “€”", K::down, K::home, K::del, "—"}));
          ::_exit(0);
          return std::string();
        });
    ASSERT_TRUE(std::filesystem::exists(d.at("state/scred"))) << died;
    harness::fresh();
    journal_use(true);
    harness::run_program({d.at("f.txt")}, {'x', con::key_word(static_cast<unsigned char>(answer)), K::esc});
    if (answer == 'y') {
      ASSERT_TRUE(text_is_utf8());
      EXPECT_EQ(shown(line_at(1)), "a — b “€”");
      EXPECT_EQ(shown(line_at(2)), "—");
      harness::press({K::f2});
      EXPECT_EQ(read_bytes(d.at("f.txt")), changed) << "saved as UTF-8";
    } else {
      EXPECT_EQ(read_bytes(d.at("f.txt")), bytes);
      EXPECT_EQ(read_bytes(d.at("f.txt.save")), changed) << "written beside as UTF-8";
      std::filesystem::remove(d.at("f.txt.save"));
    }
    harness::fresh();
    std::error_code ec;
    std::filesystem::remove_all(d.at("state"), ec);
  }
  setenv("XDG_STATE_HOME", state_before.c_str(), 1);
}

// ---- the checks ------------------------------------------------------------------

TEST_F(Utf8, CheckPlacesFindsATableGoneWrong) {
  write_bytes(d.at("t.txt"), "a€b\n");
  harness::run_program({d.at("t.txt")}, {'x'});
  EXPECT_EQ(check_places(), nullptr);
  check_changes();  // the watch on changes starts
  row* r = line_at(1);
  r->wide[0] = U'—';  // beside a byte that is no stand-in
  EXPECT_NE(check_places(), nullptr);
  r->wide[0] = 0;
  r->wide[1] = U'é';  // a character a byte holds
  EXPECT_NE(check_places(), nullptr);
  r->wide[1] = U'€';
  EXPECT_EQ(check_places(), nullptr);
  const char32_t kept = r->wide[1];
  r->wide[1] = U'¤';  // a change without change_line
  EXPECT_NE(check_changes(), nullptr);
  r->wide[1] = kept;
}

// ---- widths, the screen and the renderer -----------------------------------------

TEST(Width, ColumnsATerminalGivesACharacter) {
  struct {
    char32_t c;
    int columns;
  } cases[] = {
      {U'a', 1},   {U'é', 1},   {U'€', 1},   {U'—', 1},   {U'ø', 1},    {U'д', 1},      {U'“', 1},      {0x00AD, 1},
      {0xE000, 1}, {U'▒', 1},   {0x0301, 0}, {0x200D, 0}, {0xFEFF, 0},  {0x1160, 0},    {U'中', 2},     {0x1F600, 2},
      {0xFF21, 2}, {0xAC00, 2}, {0x07, -1},  {0x85, -1},  {0x0378, -1}, {0x110000, -1}, {0x10FFFF, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(con::columns_of(c.c), c.columns) << std::hex << static_cast<unsigned>(c.c);
}

// The text area shows each character apart in one cell: the stand-in byte,
// with the character beside it; a menu opened over it and closed puts both
// back.
TEST_F(Utf8, TheScreenKeepsTheCharactersApart) {
  write_bytes(d.at("t.txt"), "a€中b" + std::string(19, ' ') + "€x\n");  // the second € under the SEARCH menu
  harness::run_program({d.at("t.txt")}, {'x'});
  EXPECT_EQ(harness::cells(3, 2, 5),
            "a\xb1\xb1"
            "b");
  EXPECT_EQ(con::other_at(3, 3), U'€');
  EXPECT_EQ(con::other_at(4, 3), U'中');
  EXPECT_EQ(con::other_at(25, 3), U'€');
  harness::fresh();
  harness::run_program({d.at("t.txt")}, {'x', K::alt_s, K::esc});
  EXPECT_EQ(con::other_at(25, 3), U'€') << "put back from under the menu";
  // A rectangle saved and put back keeps its characters apart; the ▒ written as a byte is the ▒.
  unsigned char saved[2 * 4];
  con::gettext(2, 3, 5, 3, saved);
  con::gotoxy(3, 3);
  con::cputs("\xb1");
  EXPECT_EQ(con::other_at(3, 3), 0u);
  con::puttext(2, 3, 5, 3, saved);
  EXPECT_EQ(con::other_at(3, 3), U'€');
  EXPECT_EQ(con::other_at(4, 3), U'中');
}

// The renderer sends a character apart itself where the terminal gives it
// one column, else the ▒; and a cell whose character changes is sent again.
TEST_F(Utf8, TheRendererSendsTheCharactersApart) {
  auto frame_with = [](char32_t c) {
    con::reset();
    con::put_cell(5, 5, con::STAND_IN, 0x07, c);
    return con::snapshot();
  };
  const std::string euro = "\xe2\x82\xac", dash = "\xe2\x80\x94", shade = "\xe2\x96\x92";
  con::Shown shown;
  std::string out = con::render(shown, frame_with(U'€'), 0);
  EXPECT_NE(out.find(euro), std::string::npos);
  EXPECT_EQ(out.find(shade), std::string::npos);
  out = con::render(shown, frame_with(U'—'), 0);
  EXPECT_NE(out.find(dash), std::string::npos) << "the changed cell is sent";
  out = con::render(shown, frame_with(0), 0);
  EXPECT_NE(out.find(shade), std::string::npos) << "the ▒ itself";
  out = con::render(shown, frame_with(U'中'), 0);
  EXPECT_EQ(out, "") << "two columns wide: the stand-in, as the cell shows already";
  con::Shown wide;
  out = con::render(wide, frame_with(U'中'), 0);
  EXPECT_NE(out.find(shade), std::string::npos) << "two columns wide: the stand-in";
  con::Shown fresh;
  out = con::render(fresh, frame_with(0x0301), 0);
  EXPECT_EQ(out.find("\xcc\x81"), std::string::npos) << "a combining mark: the stand-in";
  EXPECT_NE(out.find(shade), std::string::npos);
  con::choose_display("xterm", "ANSI_X3.4-1968");
  con::Shown ascii;
  out = con::render(ascii, frame_with(U'€'), 0);
  EXPECT_EQ(out.find(euro), std::string::npos) << "no UTF-8 to a terminal that speaks none";
}

// The numbers that tell the characters apart for the renderer run out
// after 253 characters: all are given anew, and the screen is painted afresh.
TEST_F(Utf8, TheRenderersNumbersAreGivenAnewWhenTheyRunOut) {
  con::choose_display("xterm", "UTF-8");
  std::vector<char32_t> cells(con::COLS * con::ROWS, 0);
  for (int i = 0; i < 200; ++i) cells[i] = 0x0400 + i;  // Cyrillic
  EXPECT_FALSE(con::number_others(cells.data(), con::COLS * con::ROWS));
  const unsigned char first = con::other_number(0x0400);
  for (int i = 0; i < 200; ++i) cells[i] = 0x0100 + i;  // Latin Extended: 200 more
  EXPECT_TRUE(con::number_others(cells.data(), con::COLS * con::ROWS));
  for (int i = 0; i < 200; ++i) {
    const unsigned char n = con::other_number(0x0100 + i);
    EXPECT_TRUE(n != 0 && n != 0x20 && n != 0xFF) << i;
  }
  EXPECT_EQ(con::other_number(0x0100), first) << "numbered anew from the start";
}

}  // namespace
