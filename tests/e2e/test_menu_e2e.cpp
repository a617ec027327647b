// The pull-down menus, the command shell and the help pages in the real
// program: each drawn cell by cell over a screen of text, and the screen
// under them given back exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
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


// Write text into an expected screen at column c of row r.
void paint(Screen& s, int r, int c, const std::string& text, int fg, int bg) {
  std::vector<std::string> chars = chars_of(text);
  for (size_t k = 0; k < chars.size(); ++k) s[r - 1][c - 1 + k] = e2e::cell{chars[k], fg, bg};
}

// Draw a box into an expected screen: a single-line edge and a blank inside.
void paint_box(Screen& s, int l, int t, int r, int b, int fg, int bg) {
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x) {
      std::string ch = " ";
      if (y == t || y == b) ch = "─";
      if (x == l || x == r) ch = y == t ? (x == l ? "┌" : "┐") : y == b ? (x == l ? "└" : "┘") : "│";
      s[y - 1][x - 1] = e2e::cell{ch, fg, bg};
    }
}

// Wait until a row of the screen satisfies `found`; false after 5 s.
bool wait_screen(Tmux& tm, const std::function<bool(const std::string&)>& found) {
  for (int i = 0; i < 500; ++i) {
    for (int r = 1; r <= 25; ++r)
      if (found(tm.text(r))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Pad a line's text to the 78 columns of the text area.
std::string area_row(const std::string& text) { return text + std::string(78 - text.size(), ' '); }

// A line as the line file holds it: 124 characters and CR LF.
std::string file_line(const std::string& text) { return text + std::string(124 - text.size(), ' ') + "\r\n"; }

// Type nine long lines, so that every menu and box covers text.
void type_text(Session& s) {
  for (int i = 1; i <= 9; ++i) {
    if (i > 1) s.keys({"Enter"});
    s.type("The quick brown fox jumps over the lazy dog, line " + std::to_string(i));
  }
}

// A pull-down menu as it must look: its key, title, box, bar and items.
struct menu_look {
  const char* key;            // the Alt key that opens it
  const char* title;          // the title in the bar
  int title_col;              // its column on row 1
  int l, t, r, b;             // the box
  int bar_l, bar_r;           // the highlight bar's columns
  std::vector<const char*> items;  // item texts, from row 3 on
  struct white {
    int col, row;
    const char* chars;
  };
  std::vector<white> whites;  // characters drawn in white
};

const std::vector<menu_look> menu_looks = {
    {"M-f", "FILE", 3, 2, 2, 14, 10, 3, 13,
     {"New", "Open    F3", "Dos Shell", "Save As", "Delete file", "Rename file", "Quit  ALT X"},
     {{3, 3, "N"}, {3, 4, "O"}, {11, 4, "F3"}, {7, 5, "S"}, {8, 6, "A"}, {3, 7, "D"}, {3, 8, "R"}, {3, 9, "Q"}}},
    {"M-b", "BLOCK", 13, 12, 2, 23, 6, 13, 22, {"Cut", "Copy", "Paste"}, {{13, 3, "C"}, {14, 4, "o"}, {13, 5, "P"}}},
    {"M-s", "SEARCH", 23, 21, 2, 32, 5, 22, 31, {"Find", "Replace"}, {{22, 3, "F"}, {22, 4, "R"}}},
    {"M-h", "HELP", 34, 31, 2, 40, 5, 32, 39, {"About", "Help F1"}, {{32, 3, "A"}, {32, 4, "H"}, {37, 4, "F1"}}},
};

// The screen with a menu opened over `under`, item 1 highlighted.
Screen with_menu(Screen s, const menu_look& m) {
  paint_box(s, m.l, m.t, m.r, m.b, 14, 1);
  for (size_t i = 0; i < m.items.size(); ++i) paint(s, 3 + static_cast<int>(i), m.l + 1, m.items[i], 14, 1);
  for (const auto& w : m.whites) paint(s, w.row, w.col, w.chars, 15, 1);
  paint(s, 3, m.bar_l, std::string(static_cast<size_t>(m.bar_r - m.bar_l + 1), ' '), 15, 0);
  paint(s, 3, m.bar_l, m.items[0], 15, 0);
  paint(s, 1, m.title_col, m.title, 15, 6);
  return s;
}

TEST(MenuE2E, EachMenuDrawnExactlyAndClosedWithoutATrace) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  type_text(s);
  ASSERT_TRUE(s.sync());
  const Screen under = s.tm.screen();
  const Screen& before = under;

  std::vector<Screen> opened;
  for (const menu_look& m : menu_looks) {
    s.keys({m.key});
    ASSERT_TRUE(s.sync());
    opened.push_back(with_menu(under, m));
    EXPECT_TRUE(same_screen(s.tm.screen(), opened.back())) << m.title;
    EXPECT_EQ(s.tm.query("#{cursor_flag}"), "0") << "the cursor is hidden while " << m.title << " is open";
    s.keys({"Escape"});
    ASSERT_TRUE(s.sync());
    EXPECT_TRUE(same_screen(s.tm.screen(), before)) << "after " << m.title;
  }

  // Up from New wraps to Quit, whose text fills the bar; Left and Right go
  // round the ring and leave each menu as its own key draws it.
  s.keys({"M-f", "Up"});
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 9, 3, "Quit  ALT X", 15, 0));
  EXPECT_TRUE(cells(sc, 3, 3, "N", 15, 1));
  EXPECT_TRUE(cells(sc, 3, 4, "ew        ", 14, 1));
  s.keys({"Left"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), opened[3])) << "Left from FILE opens HELP";
  s.keys({"Right"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), opened[0])) << "Right from HELP opens FILE at New";
  s.keys({"Escape"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), before));
  EXPECT_EQ(s.tm.query("#{cursor_flag}"), "1");
}

TEST(MenuE2E, SaveAsNewAndQuitFromTheFileMenu) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  s.type("abc");
  s.keys({"M-f"});
  s.type("a");  // Save As by its hot letter
  ASSERT_TRUE(s.sync());
  Screen sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 13, 20, "│File to be Saved As:", 14, 1));
  EXPECT_TRUE(cells(sc, 1, 3, "F", 4, 2)) << "the menu is closed under the prompt";
  EXPECT_TRUE(cells(sc, 3, 2, area_row("abc"), 3, 0));
  s.type("saved.txt");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(bytes_of(s.path("saved.txt")), file_line("abc"));
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 1, 40, "    saved.txt", 0, 7));
  for (int r = 11; r <= 15; ++r) EXPECT_TRUE(cells(sc, r, 2, area_row(""), 3, 0)) << "row " << r;

  // New on a changed text asks; n drops the change and starts afresh.
  s.type("x");
  s.keys({"M-f", "Enter"});
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  EXPECT_TRUE(cells(sc, 13, 20, "│File saved.txt not saved. Save [y/n]:", 14, 1));
  EXPECT_TRUE(cells(sc, 1, 3, "F", 4, 2));
  s.type("n");
  ASSERT_TRUE(s.sync());
  sc = s.tm.screen();
  for (int r = 3; r <= 23; ++r) EXPECT_TRUE(cells(sc, r, 2, area_row(""), 3, 0)) << "row " << r;
  EXPECT_TRUE(cells(sc, 1, 40, "    UNTITLED", 0, 7)) << "a new buffer counts as saved";
  EXPECT_TRUE(cells(sc, 25, 45, "Row No. (  1)  Col No. (  1)", 0, 7));
  EXPECT_EQ(bytes_of(s.path("saved.txt")), file_line("abc"));

  // Quit, reached by wrapping up from New, asks nothing about a saved text.
  s.keys({"M-f", "Up", "Enter"});
  EXPECT_EQ(s.tm.wait_exit(), 0);
  EXPECT_EQ(bytes_of(s.path("saved.txt")), file_line("abc"));
}

TEST(MenuE2E, DosShellRunsCommandsAndGivesTheScreenBack) {
  Session s({}, {"SHELL=/bin/sh", "PS1=sh$ "});
  ASSERT_TRUE(s.sync());
  s.type("x");
  type_text(s);
  ASSERT_TRUE(s.sync());
  const Screen before = s.tm.screen();

  s.keys({"M-f"});
  s.type("s");
  ASSERT_TRUE(wait_screen(s.tm, [](const std::string& row) { return row.find("sh$ ") != std::string::npos; }))
      << "no shell prompt";
  EXPECT_EQ(s.tm.text(1, 1, 19), "Type exit to return");
  EXPECT_EQ(s.tm.query("#{alternate_on}"), "0") << "the shell runs on the user's own screen";
  EXPECT_NE(s.tm.tty_mode().find(" icanon"), std::string::npos) << "the shell reads lines";

  s.tm.type("echo hello-from-shell");  // read by the shell, not by the editor
  s.tm.keys({"Enter"});
  EXPECT_TRUE(wait_screen(s.tm, [](const std::string& row) { return row.rfind("hello-from-shell ", 0) == 0; }))
      << "the command's output";
  // The shell has the default tab stops, and sets its own: one, at column 20.
  s.tm.type("printf 'tab\\tstops\\n\\033[3g\\033[20G\\033H'");
  s.tm.keys({"Enter"});
  EXPECT_TRUE(wait_screen(s.tm, [](const std::string& row) { return row.rfind("tab     stops ", 0) == 0; }))
      << "the default tab stops";
  s.tm.type("exit");
  s.tm.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), before));
  EXPECT_EQ(s.tm.query("#{alternate_on} #{cursor_x} #{cursor_y} #{cursor_flag}"), "1 52 10 1");

  // The editor reads single keys again, and draws right: a letter typed at
  // the line's start moves the row up to the frame's edge, which it
  // reaches by a tab to a stop of its own.
  s.type("!");
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(cells(s.tm.screen(), 11, 2, area_row("The quick brown fox jumps over the lazy dog, line 9!"), 3, 0));
  s.keys({"Home"});
  s.type("?");
  ASSERT_TRUE(s.sync());
  const Screen after = s.tm.screen();
  EXPECT_TRUE(cells(after, 11, 2, area_row("?The quick brown fox jumps over the lazy dog, line 9!"), 3, 0));
  EXPECT_TRUE(cells(after, 11, 80, "│", 14, 7)) << "the frame's right edge";
}

// The help box as page `page` shows it over `under` (the contact line of
// page 3, columns 32 to 54 of row 17, left as `shown` has it).
Screen with_help_page(Screen s, int page, const Screen& shown) {
  paint_box(s, 30, 6, 60, 18, 15, 1);
  struct line {
    int col, row;
    const char* text;
  };
  const std::vector<std::vector<line>> pages = {
      {{32, 7, "Cursor Movement Commands"},
       {33, 10, "Char left    Left arrow"},
       {33, 11, "Char right   Right arrow"},
       {33, 12, "Line up      Up arrow"},
       {33, 13, "Line down    Down arrow"},
       {33, 14, "Page up      PgUp"},
       {33, 15, "Page down    PgDn"},
       {55, 17, "PgDn"}},
      {{32, 7, "Insert/Delete Commands"},
       {33, 9, "Insert On/Off     Ins key"},
       {33, 10, "Delete line       Ctrl-Y"},
       {33, 11, "Delete Char       Del "},
       {33, 12, "Delete Char Left  Backspace"},
       {33, 13, "Move Word Left    CTRL-W L"},
       {33, 14, "Move Word Right   CTRL-W R"},
       {33, 15, "Delete Word       CTRL-D"},
       {50, 17, "PgUp/PgDn"}},
      {{32, 7, "Block Movement Commands"},
       {32, 10, "Mark  Block Begin   CTRL-K B"},
       {32, 11, "Mark  Block End     CTRL-K K"},
       {32, 12, "Copy  Block         CTRL-K C"},
       {32, 13, "Cut   Block         CTRL-K Y"},
       {32, 14, "Paste Block         CTRL-K M"},
       {55, 17, "PgUp"}},
  };
  for (const line& l : pages[page - 1]) paint(s, l.row, l.col, l.text, 15, 1);
  std::string underline;
  for (size_t i = 0; i < std::string(pages[page - 1][0].text).size(); ++i) underline += "─";
  paint(s, 8, 32, underline, 15, 1);
  if (page == 3) {
    paint(s, 16, 32, " Comments/Suggestions       ", 14, 1);
    for (int c = 32; c <= 54; ++c) s[16][c - 1] = shown[16][c - 1];
  }
  return s;
}

TEST(MenuE2E, HelpPagesAndAboutBoxOverTheText) {
  Session s;
  ASSERT_TRUE(s.sync());
  s.type("x");
  type_text(s);
  ASSERT_TRUE(s.sync());
  const Screen under = s.tm.screen();
  const Screen& before = under;

  // F1, PgDn, PgDn, PgDn, PgUp: pages 1, 2, 3, 3 and 2.
  const std::vector<std::pair<const char*, int>> steps = {
      {"F1", 1}, {"NPage", 2}, {"NPage", 3}, {"NPage", 3}, {"PPage", 2}};
  for (const auto& [key, page] : steps) {
    s.keys({key});
    ASSERT_TRUE(s.sync());
    EXPECT_EQ(s.tm.query("#{cursor_flag}"), "0") << "no cursor on the help pages";
    Screen sc = s.tm.screen();
    if (page == 3) {
      EXPECT_TRUE(cells(sc, 17, 32, " See", 14, 1)) << "the contact line is yellow";
      for (int c = 32; c <= 54; ++c)
        EXPECT_TRUE(sc[16][c - 1].bg == 1 && (sc[16][c - 1].ch == " " || sc[16][c - 1].fg == 14)) << c;
    }
    EXPECT_TRUE(same_screen(sc, with_help_page(under, page, sc))) << "after " << key << ", page " << page;
  }
  s.keys({"Escape"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), before));

  // About from the HELP menu, without the cursor; any key closes it.
  s.keys({"M-h", "Enter"});
  ASSERT_TRUE(s.sync());
  Screen about = under;
  paint_box(about, 25, 8, 68, 17, 15, 1);
  paint(about, 9, 32, "     *** SCREEN EDITOR ***", 15, 1);
  paint(about, 11, 32, "     Designed and Developed", 15, 1);
  paint(about, 12, 32, "              by     ", 15, 1);
  Screen sc = s.tm.screen();
  for (int r = 14; r <= 16; ++r)  // the credit lines are the program's own: white on blue
    for (int c = 26; c <= 67; ++c) {
      const e2e::cell& x = sc[r - 1][c - 1];
      EXPECT_TRUE(x.bg == 1 && (x.ch == " " || x.fg == 15)) << "(" << c << "," << r << ")";
      about[r - 1][c - 1] = x;
    }
  const Screen& shown = about;
  EXPECT_TRUE(same_screen(sc, shown));
  EXPECT_EQ(s.tm.query("#{cursor_flag}"), "0");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(same_screen(s.tm.screen(), before));
  EXPECT_EQ(s.tm.query("#{cursor_flag}"), "1");
}

}  // namespace
