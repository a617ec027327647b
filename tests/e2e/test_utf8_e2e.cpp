// A UTF-8 file through the real program in tmux (LANG=C.UTF-8): it shows
// its accents, dashes and quotes, takes é and € typed into the text and
// into Find, and saves as UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cp437.h"
#include "session.h"
#include "tmux.h"

namespace {

using e2e::bytes_of;
using e2e::cells;
using e2e::Screen;
using e2e::Session;

TEST(Utf8E2E, AUtf8FileShowsTakesTypedCharactersAndSavesAsUtf8) {
  Session s({"notes.md"});
  std::ofstream(s.path("notes.md"), std::ios::binary) << "# Café\n“Quoted” — naïve ø\n中文 and 😀\n";
  ASSERT_TRUE(s.sync());
  s.type("x");  // the credit screen's key; the file loads
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, "# Café ", 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, "“Quoted” — naïve ø ", 3, 0)) << "one cell a character";
  EXPECT_TRUE(cells(sc, 5, 2, "▒▒ and ▒ ", 3, 0)) << "two columns wide: a stand-in cell each";

  s.keys({"End"});
  s.tm.type(" é€—");
  s.sent += 4;
  s.keys({"Down", "Home"});
  s.tm.type("€");
  s.sent += 1;
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, "# Café é€— ", 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, "€“Quoted” — naïve ø ", 3, 0));
  EXPECT_NE(s.tm.text(25).find("Row No. (  2)  Col No. (  2)"), std::string::npos) << s.tm.text(25);
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  const std::string saved = bytes_of(s.path("notes.md"));
  EXPECT_EQ(saved, "# Café é€—\n€“Quoted” — naïve ø\n中文 and 😀\n");
  EXPECT_TRUE(con::utf8_valid(saved.data(), saved.size())) << "the file is UTF-8";

  // Find takes the characters too, and counts them.
  s.keys({"M-s", "Enter"});
  s.tm.type("ø");
  s.sent += 1;
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_NE(s.tm.text(13).find("\"ø\" at Row  = 2  Col  = 19"), std::string::npos) << s.tm.text(13);
}

// File names through the real program: a name of Latin-1 bytes and one
// holding an OSC that would set the pane's title open from the command line,
// show safely in the title and save under the same name; a name typed at F3
// with characters code page 437 lacks creates the file of its UTF-8 bytes.
TEST(Utf8E2E, FileNamesShowTheirCharactersAndSaveUnderThemselves) {
  const struct {
    std::string name, title;
  } cases[] = {
      {"caf\xE9.txt", "caf\uFFFD.txt    "},
      {"a\x1b]2;pwned\x07.txt", "a←]2;pwn.txt"},
  };
  for (const auto& c : cases) {
    Session s({c.name});
    std::ofstream(s.path(c.name), std::ios::binary) << "abc\n";
    ASSERT_TRUE(s.sync());
    s.type("x");
    ASSERT_TRUE(s.sync());
    EXPECT_EQ(s.tm.text(1, 44, 55), c.title);
    EXPECT_EQ(s.tm.query("#{pane_title}").find("pwned"), std::string::npos) << "no OSC reached the terminal";
    s.type("Z");
    s.keys({"F2"});
    ASSERT_TRUE(s.sync());
    EXPECT_EQ(bytes_of(s.path(c.name)), "Zabc\n") << "saved under the same name";
  }

  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.keys({"F3"});
  s.type("n");
  s.tm.type("ñoño €.txt");
  s.sent += 10;
  s.keys({"Enter"});
  s.type("y");
  ASSERT_TRUE(s.sync());
  s.type("q");
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(1, 44, 55), "ñoño €.txt  ");
  EXPECT_NE(bytes_of(s.path("ñoño €.txt")), "(missing)") << "the file has the name's UTF-8 bytes";
}

}  // namespace
