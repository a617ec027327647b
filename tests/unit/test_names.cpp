// File names as characters: in a UTF-8 display the file prompts take the
// characters typed and name the file by their UTF-8 bytes, and the title
// shows a name's characters, cut by characters; a name's bytes that are no
// UTF-8 still open and save under the same name; a name with control bytes
// never reaches the terminal raw; other locales keep their bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "display.h"
#include "frame.h"
#include "harness.h"
#include "keys.h"
#include "render.h"
#include "test_file_fixture.h"
#include "typed_keys.h"

using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
namespace K = con::key;

namespace {

using key_words = std::vector<std::uint16_t>;

using harness::keys_of;
using harness::part;

// What cells c1..c2 of row r show, in UTF-8: each byte's code page 437
// glyph (a control byte's too), or the character a stand-in cell holds.
std::string shown(int r, int c1, int c2) {
  std::string s;
  for (int x = c1; x <= c2; ++x) {
    const char32_t other = con::other_at(x, r);
    const char32_t c = other ? other : con::cp437_to_unicode(con::video()[(r - 1) * 160 + (x - 1) * 2]);
    char u[4];
    s.append(u, con::utf8_encode(c, u));
  }
  return s;
}

// The characters of UTF-8 text: one cell each where a name shows.
int cells_of(const std::string& s) {
  int n = 0;
  for (const char b : s) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
  return n;
}

// The title field: the 12 cells from column 44 of row 1.
std::string title_shown() { return shown(1, 44, 55); }

// Each case runs in a directory of its own, so that short names fit the
// 19-character rename prompts.
class Names : public ::testing::Test {
 protected:
  TempDir d;
  std::string was;
  void SetUp() override {
    harness::fresh();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    was = cwd;
    ASSERT_EQ(chdir(d.path.c_str()), 0);
  }
  void TearDown() override {
    con::choose_display(nullptr, "UTF-8");
    ASSERT_EQ(chdir(was.c_str()), 0);
  }
};

// The names typed at the prompts, each with what the title shows for it.
struct typed_name {
  const char* what;
  std::string name;   // as typed, and as the file's name on disk
  std::string title;  // the title field's 12 cells
};
const std::vector<typed_name> typed_names = {
    {"a code page 437 character", "café.txt", "café.txt    "},
    {"a character code page 437 lacks", "€uro—1.txt", "€uro—1.txt  "},
    {"a wide character, one cell", "日本語.txt", "日本語.txt     "},
    {"a name of 8 characters in 13 bytes", "ñoño €.txt", "ñoño €.txt  "},
    {"cut by characters, 8 and 4", "ééééééééééé.txté", "éééééééé.txt"},
};

// F3 takes the characters typed: the prompt shows them, the file of that
// UTF-8 name is read, and the title shows its characters.
TEST_F(Names, OpenTakesTheCharactersTypedAndTheTitleShowsThem) {
  for (const typed_name& c : typed_names) {
    harness::fresh();
    write_bytes(d.at(c.name), "the text\n");
    harness::run_program({}, keys_of({'x', K::f3, 'n', c.name}));
    EXPECT_EQ(shown(13, 45, 44 + cells_of(c.name)), c.name) << c.what << ": one cell a character";
    EXPECT_EQ(con::screen.bells, 0) << c.what;

    harness::fresh();
    harness::run_program({}, keys_of({'x', K::f3, 'n', c.name, K::enter}));
    EXPECT_EQ(harness::lines(), std::vector<std::string>{"the text"}) << c.what << "\n" << harness::dump();
    EXPECT_EQ(title_shown(), c.title) << c.what;
    EXPECT_EQ(d.entries(), std::vector<std::string>{c.name}) << c.what << ": nothing created";
    std::filesystem::remove(d.at(c.name));
  }
}

// Save As, the first save of an untitled text and F3's offer to create a
// file write it under the UTF-8 bytes of the name typed; a plain F2 after
// writes there again.
TEST_F(Names, SavesWriteUnderTheNameTyped) {
  const struct {
    const char* how;
    key_words before, after;  // the keys before the name is typed, and after it up to the last F2
    std::string line;         // the text's line then
  } ways[] = {
      {"Save As", keys_of({'h', 'i', K::alt_f, 'a'}), keys_of({K::enter, 'o', K::f2}), "ohi "},
      {"F2 untitled", keys_of({'h', 'i', K::f2}), keys_of({K::enter, 'o', K::f2}), "ohi "},
      {"F3, create", keys_of({K::f3, 'n'}), keys_of({K::enter, 'y', 'o', K::f2}), "o"},
  };
  for (const typed_name& c : typed_names) {
    for (const auto& w : ways) {
      harness::fresh();
      key_words keys = keys_of({'x'});
      keys.insert(keys.end(), w.before.begin(), w.before.end());
      const key_words name = keys_of({c.name});
      keys.insert(keys.end(), name.begin(), name.end());
      keys.insert(keys.end(), w.after.begin(), w.after.end());
      harness::run_program({}, keys);
      ASSERT_EQ(d.entries(), std::vector<std::string>{c.name}) << c.what << ", " << w.how << "\n" << harness::dump();
      EXPECT_EQ(read_bytes(d.at(c.name)), file_test::image(w.line)) << c.what << ", " << w.how;
      EXPECT_EQ(title_shown(), c.title) << c.what << ", " << w.how;
      std::filesystem::remove(d.at(c.name));
    }
  }
}

// Rename and Delete name their files by the UTF-8 bytes of the characters typed.
TEST_F(Names, RenameAndDeleteTakeTheCharactersTyped) {
  write_bytes(d.at("é€.txt"), "one\n");
  harness::run_program({}, keys_of({'x', K::alt_f, 'r', "é€.txt", K::enter, "日€ñ.md", K::enter}));
  EXPECT_EQ(harness::boxed_message(), "File Renamed Successfully");
  EXPECT_EQ(d.entries(), std::vector<std::string>{"日€ñ.md"});
  EXPECT_EQ(read_bytes(d.at("日€ñ.md")), "one\n");

  harness::fresh();
  harness::run_program({}, keys_of({'x', K::alt_f, 'd', "日€ñ.md", K::enter}));
  EXPECT_EQ(harness::boxed_message(), "file deleted successfully");
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

// Backspace at a name prompt takes back a whole character, one cell.
TEST_F(Names, BackspaceTakesBackACharacter) {
  write_bytes(d.at("a€.txt"), "x\n");
  harness::run_program({}, keys_of({'x', K::f3, 'n', "a日", K::backspace, "€é", K::backspace, ".txt", K::enter}));
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"x"}) << harness::dump();
  EXPECT_EQ(title_shown(), "a€.txt      ");
}

// A name given on the command line whose bytes are no UTF-8 opens, shows a
// stand-in sign for each such byte, and F2 writes to that same name.
TEST_F(Names, ANameOfBytesNoUtf8OpensShowsAndSavesUnderItself) {
  const struct {
    std::string name, title;
  } cases[] = {
      {"caf\xE9.txt", "caf\uFFFD.txt    "},              // Latin-1 é
      {"\xC3\xA9\xC3.t\xFF", "é\uFFFD.t\uFFFD       "},  // a character cut off, a byte never UTF-8
      {"\xE2\x82.txt", "\uFFFD\uFFFD.txt      "},        // each byte of a broken character
  };
  for (const auto& c : cases) {
    harness::fresh();
    write_bytes(d.at(c.name), "abc\n");
    harness::run_program({c.name}, keys_of({'x', 'Z', K::f2}));
    EXPECT_EQ(title_shown(), c.title) << harness::dump();
    EXPECT_EQ(d.entries(), std::vector<std::string>{c.name}) << "no other name";
    EXPECT_EQ(read_bytes(d.at(c.name)), "Zabc\n");
    std::filesystem::remove(d.at(c.name));
  }
}

// Control bytes in a name show as their glyphs in the title's cells: the
// cursor is not moved, no bell rings, the frame below stays, and the bytes
// the terminal gets carry no control byte of the name.
TEST_F(Names, ControlBytesOfANameNeverReachTheTerminal) {
  const std::string hostile = "\x1b]0;\a\n\rX";
  write_bytes(d.at(hostile), "abc\n");
  for (const char* set : {"UTF-8", "ISO-8859-1"}) {
    harness::fresh();
    con::choose_display(nullptr, set);
    harness::run_program({hostile}, keys_of({'x'}));
    EXPECT_EQ(title_shown(), "←]0;•◙♪X    ") << set;
    EXPECT_EQ(con::screen.bells, 0) << set;
    EXPECT_EQ(shown(2, 1, 3), "┌──") << set << ": the frame's top edge is as it was";
    con::Shown s;
    const std::string bytes = con::render(s, con::snapshot(), 0);
    EXPECT_EQ(bytes.find("\x1b]"), std::string::npos) << set << ": no OSC reaches the terminal";
    EXPECT_EQ(bytes.find('\a'), std::string::npos) << set;
    if (std::string(set) == "UTF-8") {
      EXPECT_NE(bytes.find("←]0;•◙♪X"), std::string::npos);
    }
  }
}

// The questions and notices that name a file show its characters, and a
// line too long for the widest box is cut at its start by characters.
TEST_F(Names, MessagesNamingAFileShowItsCharacters) {
  std::string long_name;
  for (int i = 0; i < 70; ++i) long_name += "é";
  const struct {
    std::string name, notice;  // the notice as the box's row shows it
  } cases[] = {
      {"ñoño €.txt", "ñoño €.txt.save holds unsaved text. Press a KEY"},
      {long_name, "..." + long_name.substr(2 * 34) + ".save holds unsaved text. Press a KEY"},
  };
  for (const auto& c : cases) {
    harness::fresh();
    write_bytes(d.at(c.name + ".save"), "newer\n");
    write_bytes(d.at(c.name), "older\n");
    std::filesystem::last_write_time(d.at(c.name),
                                     std::filesystem::last_write_time(d.at(c.name)) - std::chrono::hours(1));
    harness::run_program({c.name}, keys_of({'x'}));
    const int cells = cells_of(c.notice);
    const int left = (80 - std::max(41, cells + 2)) / 2 + 1;
    EXPECT_EQ(shown(13, left, left + cells + 1), "│" + c.notice + "│") << harness::dump();

    // The unsaved-changes question names the file by its title.
    harness::fresh();
    harness::run_program({c.name}, keys_of({'x', K::enter, 'x', 'Z', K::f3}));
    const std::string question =
        "File " + (c.name == long_name ? long_name.substr(0, 2 * 8) : c.name) + " not saved. Save [y/n]:";
    EXPECT_EQ(shown(13, 21, 20 + cells_of(question)), question) << harness::dump();
  }
}

// A paste at a name prompt is taken as its characters typed.
TEST_F(Names, APasteIntoANamePromptTakesItsCharacters) {
  write_bytes(d.at("日€é.txt"), "pasted\n");
  con::Paste p;
  p.text = "\xB1\xB1\x82.txt";
  p.others = {{0, U'日'}, {1, U'€'}};
  harness::backend.pastes.push_back(p);
  harness::run_program({}, keys_of({'x', K::f3, 'n', K::paste, K::enter}));
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"pasted"}) << harness::dump();
  EXPECT_EQ(title_shown(), "日€é.txt     ");
  EXPECT_EQ(con::screen.bells, 0);
}

// Outside a UTF-8 locale names are the code page 437 bytes typed, and the
// title shows each byte's glyph, as it always did.
TEST_F(Names, OtherLocalesKeepTheBytes) {
  con::choose_display(nullptr, "ISO-8859-1");
  write_bytes(d.at("caf\x82.txt"), "x\n");
  harness::run_program({}, keys_of({'x', K::f3, 'n', "caf", std::uint16_t{0x0082}, ".txt", K::enter}));
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"x"}) << harness::dump();
  EXPECT_EQ(title_shown(), "café.txt    ");

  harness::fresh();
  write_bytes(d.at("ab\xE9\xE9\xE9\xE9\xE9\xE9\xE9.txt"), "x\n");
  harness::run_program({"ab\xE9\xE9\xE9\xE9\xE9\xE9\xE9.txt"}, keys_of({'x', 'y', K::f2}));
  EXPECT_EQ(title_shown(), "abΘΘΘΘΘΘ.txt") << "cut by bytes";
  EXPECT_EQ(read_bytes(d.at("ab\xE9\xE9\xE9\xE9\xE9\xE9\xE9.txt")), "yx\n");
}

}  // namespace
