// Files through the real program: a file named on the command line, F2,
// the open prompt with its create question, and Alt-X's save question, with
// the bytes on disk compared exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::Tmux;
using e2e::Screen;
using e2e::Session;
using e2e::bytes_of;
using e2e::cells;
using e2e::chars_of;
using e2e::same_screen;


// Check the message box, yellow on blue, with `text` at column c of row 13
// and blue blanks in the rest of its inside.
void expect_box(const Screen& s, int c, const std::string& text) {
  std::string edge;
  for (int i = 0; i < 39; ++i) edge += "─";
  EXPECT_TRUE(cells(s, 12, 20, "┌" + edge + "┐", 14, 1));
  std::string inside = std::string(static_cast<size_t>(c - 21), ' ') + text;
  inside += std::string(39 - inside.size(), ' ');
  EXPECT_TRUE(cells(s, 13, 20, "│" + inside + "│", 14, 1));
  EXPECT_TRUE(cells(s, 14, 20, "└", 14, 1));
  EXPECT_TRUE(cells(s, 14, 60, "┘", 14, 1));
}

// Columns 40 to 58 of row 1: the unsaved mark and the file name fields.
std::string mark_and_title(bool unsaved, const std::string& title) {
  std::string f = std::string(unsaved ? "*" : " ") + "   " + title;
  return f + std::string(19 - f.size(), ' ');
}

// Pad a line's text to the 78 columns of the text area.
std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }

// A line as the line file holds it: 124 characters and CR LF.
std::string file_line(const std::string& text) { return text + std::string(124 - text.size(), ' ') + "\r\n"; }

// A plain file no one here wrote: a shell script with Tabs, trailing
// blanks, a line longer than the screen's record and no line end at its
// end. One character typed on its second line, F2: the file is the same
// bytes with that character added, and it still runs.
TEST(FileE2E, PlainFileTypedIntoAndSavedKeepsItsForm) {
  Session s({"run.sh"});
  const std::string rest = "\tprintf '%s\\n' ok   \n# " + std::string(150, '=') + "\n\techo done";
  std::ofstream(s.path("run.sh"), std::ios::binary) << "#!/bin/sh\nif true; then\n" + rest;
  ASSERT_TRUE(s.sync());
  s.type("x");
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("#!/bin/sh"), 3, 0));
  EXPECT_TRUE(cells(sc, 5, 2, area_row("        printf '%s\\n' ok"), 3, 0)) << "a Tab shows as 8 blanks";
  s.keys({"Down", "End"});
  s.type(" :");
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(bytes_of(s.path("run.sh")), "#!/bin/sh\nif true; then :\n" + rest);
  EXPECT_TRUE(cells(s.tm.screen(), 1, 40, mark_and_title(false, "run.sh"), 0, 7)) << "saved";
  s.keys({"Down", "Down", "Down", "Down", "Down"});  // the long line shows as two
  s.type("#");
  s.keys({"Up", "F2"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(bytes_of(s.path("run.sh")),
            "#!/bin/sh\nif true; then :\n\tprintf '%s\\n' ok   \n# " + std::string(150, '=') + "\n#        echo done")
      << "one character typed changes that line only (its Tab moved: blanks); moving over a line with trailing "
         "blanks does not";
}

TEST(FileE2E, CommandLineFileEditedAndSavedWithF2) {
  Session s({"notes.txt"});
  // The file is opened after the credit screen's key, so it can be put in
  // the program's directory now.
  std::ofstream(s.path("notes.txt"), std::ios::binary) << "first line\r\nsecond\n";
  ASSERT_TRUE(s.sync());
  s.type("x");
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("first line"), 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, area_row("second"), 3, 0));
  EXPECT_TRUE(cells(sc, 5, 2, area_row(""), 3, 0));
  EXPECT_TRUE(cells(sc, 1, 40, mark_and_title(true, "notes.txt"), 0, 7)) << "a load leaves the text unsaved";
  EXPECT_TRUE(cells(sc, 25, 45, "Row No. (  1)  Col No. (  1)", 0, 7));

  s.keys({"End"});
  s.type("!");
  s.keys({"Down", "Home"});
  s.type("2nd ");
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(bytes_of(s.path("notes.txt")), "first line!\r\n2nd second\n") << "each line keeps its line end";
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("first line!"), 3, 0));
  EXPECT_TRUE(cells(sc, 4, 2, area_row("2nd second"), 3, 0));
  EXPECT_TRUE(cells(sc, 5, 2, area_row(""), 3, 0));
  EXPECT_TRUE(cells(sc, 1, 40, mark_and_title(false, "notes.txt"), 0, 7)) << "saved: no unsaved mark";
  EXPECT_TRUE(cells(sc, 25, 45, "Row No. (  1)  Col No. (  1)", 0, 7)) << "the reload puts the cursor on line 1";
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), "1 2");
}

TEST(FileE2E, OpenPromptWithAMissingFileDeclinedThenCreated) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("abc");
  ASSERT_TRUE(s.sync());
  const Screen before = s.tm.screen();

  // F3 on unsaved text asks first; n saves nothing and goes on to the prompt.
  s.keys({"F3"});
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 21, "File UNTITLED not saved. Save [y/n]:");
  s.type("n");
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 21, "Enter File name to open:");
  s.type("missing.txt");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  expect_box(sc, 21, "File Does Not Exist. CREATE ?[Y/N]:");
  EXPECT_TRUE(cells(sc, 3, 2, area_row(""), 3, 0)) << "the text area is cleared under the question";

  // Declined: the text, its title and its unsaved mark come back as they were.
  s.type("n");
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), before));
  EXPECT_EQ(bytes_of(s.path("missing.txt")), "(missing)");

  // Accepted: an empty buffer under the new name, saved by a plain F2.
  s.keys({"F3"});
  s.type("n");
  s.type("missing.txt");
  s.keys({"Enter"});
  s.type("y");
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  for (int r = 3; r <= 23; ++r) EXPECT_TRUE(cells(sc, r, 2, area_row(""), 3, 0)) << "row " << r;
  EXPECT_TRUE(cells(sc, 1, 40, mark_and_title(false, "missing.txt"), 0, 7));
  EXPECT_TRUE(cells(sc, 25, 45, "Row No. (  1)  Col No. (  1)", 0, 7));
  EXPECT_EQ(bytes_of(s.path("missing.txt")), "(missing)") << "the first save makes the file";

  s.type("new text");
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(bytes_of(s.path("missing.txt")), file_line("new text"));
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 3, 2, area_row("new text"), 3, 0));
  EXPECT_TRUE(cells(sc, 1, 40, mark_and_title(false, "missing.txt"), 0, 7));
}

TEST(FileE2E, AltXOnUnsavedTextAsksSavesUnderANameAndEnds) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("hello");
  s.keys({"M-x"});
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 21, "File UNTITLED not saved. Save [y/n]:");
  s.type("y");
  ASSERT_TRUE(s.sync());
  expect_box(s.tm.screen(), 26, "Enter file name:");
  s.type("out.txt");
  s.keys({"Enter"});
  ASSERT_EQ(s.tm.wait_exit(), 0);
  EXPECT_EQ(bytes_of(s.path("out.txt")), file_line("hello"));
}

}  // namespace
