// The console operations on the headless backend.
#include <gtest/gtest.h>

#include <cstring>

#include "console.h"
#include "harness.h"

using harness::attr;
using harness::cells;

namespace {

class Console : public ::testing::Test {
 protected:
  // Cursor, window, colours and bell count are global, so each test starts from a fresh screen
  // with attribute 0x07.
  void SetUp() override { harness::fresh(); }
};

TEST_F(Console, WindowClipsAndWrapsAndScrolls) {
  con::window(10, 5, 14, 6);  // 5 columns by 2 rows
  con::textbackground(1);
  con::textcolor(14);
  con::clrscr();
  con::cputs("abcdefgh");
  // cells() takes the row first and then the columns, while attr() takes column and row. Columns 9
  // and 15 lie just outside the window and must stay blank.
  EXPECT_EQ(cells(5, 9, 15), " abcde ");
  EXPECT_EQ(cells(6, 10, 14), "fgh  ");
  EXPECT_EQ(con::wherex(), 4);
  EXPECT_EQ(con::wherey(), 2);
  // "ij" completes the lower row as fghij. Going on to X needs a third row, so the window scrolls:
  // fghij moves up to row 5 and XY starts row 6.
  con::cputs("ijXY");  // fills the last row; the wrap below it scrolls the window
  EXPECT_EQ(cells(5, 10, 14), "fghij");
  EXPECT_EQ(cells(6, 10, 14), "XY   ");
  // An attribute is the background times 16 plus the text colour: 1 and 14 give 0x1E.
  EXPECT_EQ(attr(10, 6), 0x1E);
  EXPECT_EQ(attr(9, 5), 0x07) << "cells outside the window are untouched";
}

TEST_F(Console, ControlBytesActInsideTheWindow) {
  con::window(10, 5, 20, 8);
  // The backspace moves the cursor back over the c without erasing, and X then takes its place.
  con::cputs("abc\bX");
  EXPECT_EQ(cells(5, 10, 12), "abX");
  // The carriage return leads to the window's first column, where 1 replaces a. The line feed
  // keeps column 2, so the 2 lands one place to the right in the next row.
  con::cputs("\r1\n2");
  EXPECT_EQ(cells(5, 10, 12), "1bX");
  EXPECT_EQ(cells(6, 10, 12), " 2 ") << "line feed goes down in the same column";
  long bells = con::screen.bells;
  con::cprintf("\a");
  EXPECT_EQ(con::screen.bells, bells + 1);
  con::gotoxy(1, 1);
  con::cputs("\b");  // at the window's left edge: stays
  EXPECT_EQ(con::wherex(), 1);
}

TEST_F(Console, InvalidWindowsAndPositionsAreIgnored) {
  con::window(2, 2, 10, 10);
  // The four are a left edge of 0, a left edge right of the right one, a right edge of 81 and a
  // bottom of 26. Each must leave the window 2,2 to 10,10 in force as a whole, not take over the
  // edges that would be valid.
  for (auto [l, t, r, b] : {std::array{0, 1, 5, 5}, {5, 5, 4, 6}, {1, 1, 81, 25}, {1, 20, 80, 26}}) {
    con::window(l, t, r, b);
    EXPECT_EQ(con::screen.left, 2);
    EXPECT_EQ(con::screen.bottom, 10);
  }
  con::gotoxy(3, 4);
  // The window is nine columns wide, so x = 10 is refused. The valid y = 1 is refused with it, and
  // the cursor keeps 3,4.
  con::gotoxy(10, 1);  // column 11 of the screen: outside
  EXPECT_EQ(con::wherex(), 3);
  EXPECT_EQ(con::wherey(), 4);
}

TEST_F(Console, BackgroundKeepsThreeBits) {
  // 15 is cut to 7, which leaves the top bit of the attribute clear: 0x7E and not 0xFE. The text
  // colour is cut to four bits, so 0x1F becomes 15.
  con::textbackground(15);
  con::textcolor(14);
  EXPECT_EQ(con::screen.attr, 0x7E);
  con::textcolor(0x1F);
  EXPECT_EQ(con::screen.attr, 0x7F);
}

TEST_F(Console, GettextPuttextRoundTrip) {
  con::gotoxy(5, 5);
  con::textcolor(4);
  con::cputs("hello");
  // Ten columns by three rows, with a character and an attribute byte per cell, row after row. The
  // h at column 5, row 5 is one row down and two cells in, at byte (1 * 10 + 2) * 2 = 24.
  unsigned char saved[2 * 10 * 3];
  ASSERT_TRUE(con::gettext(3, 4, 12, 6, saved));
  EXPECT_EQ(saved[(1 * 10 + 2) * 2], 'h');
  EXPECT_EQ(saved[(1 * 10 + 2) * 2 + 1], 0x04);
  con::clrscr();
  ASSERT_TRUE(con::puttext(3, 4, 12, 6, saved));
  EXPECT_EQ(cells(5, 5, 9), "hello");
  EXPECT_EQ(attr(5, 5), 0x04);
  EXPECT_FALSE(con::gettext(70, 1, 81, 2, saved)) << "a rectangle off the screen is refused";
}

TEST_F(Console, PrintfIgnoresWindowAndColours) {
  con::textbackground(1);
  con::textcolor(1);
  con::clrscr();
  con::window(30, 24, 50, 24);
  con::textcolor(3);
  // The text starts at column 30, where the window put the cursor, and runs on to 54 past the
  // window's edge at 50. Text colour 3 is not used, so the cells keep 0x11.
  con::printf("%s\n", "0123456789012345678901234");  // 25 characters, past the window
  EXPECT_EQ(cells(24, 30, 54), "0123456789012345678901234");
  EXPECT_EQ(attr(54, 24), 0x11) << "standard output keeps the cell's colours";
  // The newline goes to column 1 of the screen and to row 25, below the one-row window. cputs
  // differs in both: it stays inside the window and keeps the column on a line feed.
  EXPECT_EQ(con::screen.x, 1);
  EXPECT_EQ(con::screen.y, 25);
  long bells = con::screen.bells;
  con::printf("\a");
  EXPECT_EQ(con::screen.bells, bells + 1);
}

TEST_F(Console, CprintfWritesZeroBytes) {
  // The zero must be written as a cell of its own, so output cannot stop at the first zero byte as
  // a C string would. video() holds two bytes per cell, which puts the second character at index
  // 2.
  con::cprintf("%c%c", 'x', 0);
  EXPECT_EQ(con::video()[0], 'x');
  EXPECT_EQ(con::video()[2], 0);
  EXPECT_EQ(con::wherex(), 3);
}

TEST_F(Console, PutCharWritesAsCprintfDoes) {
  con::put_char('x');
  con::put_char(0);
  EXPECT_EQ(con::video()[0], 'x');
  EXPECT_EQ(con::video()[2], 0);
  EXPECT_EQ(con::wherex(), 3);
}

// A run of cells goes in as put_cell puts each, in one attribute, the
// cells past either edge of the screen left out.
TEST_F(Console, PutCellsWritesARunClippedToTheScreen) {
  const unsigned char bytes[] = {'a', con::STAND_IN, 'c', con::STAND_IN, 'e'};
  const char32_t others[] = {0, U'\u20AC', 0, 0, 0};
  struct Case {
    int x, y;
    const char32_t* others;
    int first, last;  // the columns written, 0 0 none
  } cases[] = {{10, 3, others, 10, 14}, {-1, 3, others, 1, 3},  {78, 3, others, 78, 80}, {81, 3, others, 0, 0},
               {-5, 3, others, 0, 0},   {10, 26, others, 0, 0}, {10, 3, nullptr, 10, 14}};
  for (const Case& c : cases) {
    harness::fresh();
    const int planted = c.first ? c.first + 1 : 2;  // a character apart, to be replaced where written
    // Planted inside the run where there is one, so that a stale character would show. For x = -1
    // it sits in column 2, which gets index 3 with no character of its own, and must be cleared.
    // When nothing is written it must survive.
    con::put_cell(planted, 3, con::STAND_IN, 0x07, U'\u00E9');
    con::put_cells(c.x, c.y, bytes, c.others, 5, 0x1E);
    for (int x = 1; x <= 80; ++x) {
      const bool in = c.first && x >= c.first && x <= c.last;
      // Clipping on the left skips bytes rather than shifting them: for x = -1, column 1 gets
      // index 2, the c.
      const int i = x - c.x;  // the byte written there
      const unsigned char* cell = con::video() + (3 - 1) * 160 + (x - 1) * 2;
      if (!in) {
        if (x == planted) EXPECT_EQ(con::other_at(x, 3), U'\u00E9') << c.x << " " << x;
        else EXPECT_NE(cell[1], 0x1E) << c.x << " " << x;
        continue;
      }
      EXPECT_EQ(cell[0], bytes[i]) << c.x << " " << x;
      EXPECT_EQ(cell[1], 0x1E) << c.x << " " << x;
      EXPECT_EQ(con::other_at(x, 3), c.others ? others[i] : 0) << c.x << " " << x;
    }
    // The rows above and below must not have the run's attribute, which would show a run spilling
    // over the edge of its row.
    for (int y : {2, 4})
      for (int x = 1; x <= 80; ++x) EXPECT_NE(harness::attr(x, y), 0x1E) << "row " << y << " " << c.x << " " << x;
  }
}

TEST_F(Console, CscanfWordSkipsBlanksAndPushesBackTheEnd) {
  harness::backend.keys = {0x3920, 0x1E61, 0x3062, 0x2E63, 0x3920, 0x1C0D};  // " abc " Enter
  // Room for two characters and the closing zero: the c is read and shown on the screen but not
  // stored.
  char word[3];
  con::gotoxy(1, 1);
  con::cscanf("%s", word, sizeof word);
  EXPECT_STREQ(word, "ab") << "characters beyond the buffer are dropped";
  EXPECT_EQ(cells(1, 1, 4), " abc");
  EXPECT_EQ(con::getch(), ' ') << "the blank that ended the word is read again";
  EXPECT_EQ(con::getch(), '\r');
}

TEST_F(Console, CursorShapeAndCls) {
  con::REGS r;
  r.ah = 1;
  r.ch = 0x25;
  // The start line is expected back whole as 0x25, with the bits above the line number kept.
  r.cl = 0;
  con::int86(0x10, &r, nullptr);
  EXPECT_EQ(con::screen.shape_start, 0x25);
  con::textbackground(2);
  con::clrscr();
  con::window(5, 5, 10, 10);
  // Colours and a small window are set first, to show that cls ignores both: cell 1,1 lies outside
  // the window and still goes from the green background to 0x07.
  con::system("cls");
  EXPECT_EQ(attr(1, 1), 0x07);
  EXPECT_EQ(con::screen.x, 1);
  EXPECT_EQ(con::system("ls"), -1) << "no other command line is run";
}

}  // namespace
