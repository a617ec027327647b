// The pull-down menus: drawing, navigation, hot letters and the commands.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "frame.h"
#include "harness.h"
#include "keyloop.h"
#include "keys.h"
#include "state.h"

using harness::cells;
namespace K = con::key;

namespace {

using image = std::array<unsigned char, con::VIDEO_BYTES>;

// Where each menu stands and how its title is written.
struct geom {
  // The case tables and the `others` list use this letter as the key to geom_of, items_of and
  // with_menu. It is also the value expected in `blkno`.
  char letter;
  std::uint16_t alt;  // the key that opens it
  std::string title;
  // Columns and rows count from 1, as put takes them. The title stands on row 1, above a box that
  // starts on row 2.
  int title_col;
  int l, t, r, b;     // its box
};
// Each box must fit its items: the rows between `t` and `b` hold one item each. FILE runs from 2
// to 10, which leaves rows 3 to 9 for seven items, so an item added in items_of needs `b` raised
// here as well.
const geom geoms[] = {
    {'f', K::alt_f, "FILE", 3, 2, 2, 14, 10},
    {'b', K::alt_b, "BLOCK", 13, 12, 2, 23, 6},
    {'s', K::alt_s, "SEARCH", 23, 21, 2, 32, 5},
    {'h', K::alt_h, "HELP", 34, 31, 2, 40, 5},
};

// The reference points into the static table, so it stays valid for the whole run. An unknown
// letter throws instead of giving some default box, which would only show up later as a puzzling
// screen difference.
const geom& geom_of(char letter) {
  for (const geom& g : geoms)
    if (g.letter == letter) return g;
  throw std::invalid_argument("no such menu");
}

// An item's text, and a mask as long as the part of it drawn in white: a
// non-blank marks a white character at that place.
struct item {
  std::string text, white;
};
// The order is the order on the screen, and the position counted from 1 is the number expected in
// `slktno`. The masks also show the hot letters: Copy has its second letter white because C
// belongs to Cut, and Save As uses A because S belongs to Dos Shell.
std::vector<item> items_of(char letter) {
  switch (letter) {
    case 'f':
      return {{"New", "N"},           {"Open    F3", "O       F3"}, {"Dos Shell", "    S"},
              {"Save As", "     A"},  {"Delete file", "D"},         {"Rename file", "R"},
              {"Quit  ALT X", "Q"}};
    case 'b': return {{"Cut", "C"}, {"Copy", " o"}, {"Paste", "P"}};
    case 's': return {{"Find", "F"}, {"Replace", "R"}};
    default: return {{"About", "A"}, {"Help F1", "H    F1"}};
  }
}

// Takes a copy, because the video memory goes on changing with the next dispatch while a test
// still needs the earlier picture.
image snap() {
  image im;
  std::memcpy(im.data(), con::video(), im.size());
  return im;
}

// A row is 80 cells of two bytes, character then attribute. Column 3 of row 2 gives 160 + 4, so
// bytes 164 and 165 are written. Nothing checks the range: `c` must be 1 to 80 and `r` 1 to 25.
void put(image& im, int c, int r, unsigned char ch, unsigned char at) {
  im[(r - 1) * 160 + (c - 1) * 2] = ch;
  im[(r - 1) * 160 + (c - 1) * 2 + 1] = at;
}

// The screen with a menu open over `base` and item `hi` highlighted.
image with_menu(const image& base, char letter, int hi) {
  // Starting from `base` keeps everything outside the box and the title in the expected picture,
  // so a comparison also catches stray writes elsewhere on the screen.
  image im = base;
  const geom& g = geom_of(letter);
  for (int r = g.t; r <= g.b; ++r)
    for (int c = g.l; c <= g.r; ++c) {
      unsigned char ch = ' ';
      if (r == g.t || r == g.b) ch = 0xC4;
      else if (c == g.l || c == g.r) ch = 0xB3;
      put(im, c, r, ch, 0x1E);
      // Empty cells inside the box carry another attribute than the frame. The comparison covers
      // attributes, so it matters even where no character is seen.
      if (ch == ' ') put(im, c, r, ' ', 0x11);
    }
  // The corners come after the loop, which has filled them with the horizontal line character.
  put(im, g.l, g.t, 0xDA, 0x1E);
  put(im, g.r, g.t, 0xBF, 0x1E);
  put(im, g.l, g.b, 0xC0, 0x1E);
  put(im, g.r, g.b, 0xD9, 0x1E);
  const std::vector<item> its = items_of(letter);
  for (int i = 0; i < static_cast<int>(its.size()); ++i) {
    const int r = 3 + i;
    for (int k = 0; k < static_cast<int>(its[i].text.size()); ++k) {
      // The mask may be shorter than the text, and places past its end count as not white. For
      // Copy with the mask " o", only k = 1 is white; k = 2 and 3 fail the length test before the
      // mask is read.
      const bool white = k < static_cast<int>(its[i].white.size()) && its[i].white[k] != ' ';
      put(im, g.l + 1 + k, r, its[i].text[k], white ? 0x1F : 0x1E);
    }
    // `hi` counts from 1 and `i` from 0. A `hi` of 0 would highlight nothing.
    if (i + 1 != hi) continue;
    // The highlight replaces the whole inner row, hot letter included. For New in the FILE box,
    // columns 3 to 5 show the text in 0x0F and columns 6 to 13 become blanks in 0x00.
    for (int c = g.l + 1; c < g.r; ++c) {
      const int k = c - g.l - 1;
      const bool in_text = k < static_cast<int>(its[i].text.size());
      put(im, c, r, in_text ? its[i].text[k] : ' ', in_text ? 0x0F : 0x00);
    }
  }
  for (int k = 0; k < static_cast<int>(g.title.size()); ++k)
    put(im, g.title_col + k, 1, g.title[k], 0x6F);
  return im;
}

// The cells where the screen differs from `want`, at most eight; "" if none.
std::string diff(const image& want) { return harness::screen_diff(want.data()); }

enum class ended { returned, waiting, exited };

// Dispatch a key word with `then` queued behind it: the menu loop returned,
// is still waiting for a key, or the program ended.
ended run(std::uint16_t key, const std::vector<std::uint16_t>& then) {
  // Replaces whatever an earlier case left in the queue, so the keys of one run cannot leak into
  // the next.
  harness::backend.keys.assign(then.begin(), then.end());
  try {
    dispatch(key);
  } catch (const con::Starved&) {
    // The exception comes out of the wait for a key, so the menu is still on the screen and can be
    // compared. An empty `then` stops it right after opening.
    return ended::waiting;
  } catch (const con::Exited& e) {
    EXPECT_EQ(e.status, 0);
    return ended::exited;
  }
  return ended::returned;
}

con::CursorLook look() { return con::look_of(con::screen.shape_start, con::screen.shape_end); }

// The cast keeps a character above 127 from being sign-extended into a different key word.
std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

class Menus : public ::testing::Test {
 protected:
  // The screen without a menu, taken at the end of SetUp. Expected pictures are built on it, so it
  // is only valid for the text set there.
  image base{};
  // A text that reaches under every menu, the working screen after a pass.
  void SetUp() override {
    // Tests also call SetUp themselves between cases, so it must rebuild everything from any
    // state, even with a menu left open.
    harness::fresh();
    std::vector<std::string> text;
    // Text starts in column 2, so even the shortest line, 40 characters, ends in column 41, past
    // the rightmost box edge at 40. Different letters per line make a row restored from the wrong
    // place visible.
    for (int i = 0; i < 30; ++i) text.push_back(std::string(40 + i, static_cast<char>('a' + i % 26)));
    harness::set_text(text);
    // With 1 here New and Quit run without asking about unsaved text; tests that want the question
    // set 0 afterwards.
    save = 1;
    // The pass without keys must come before the snapshot, since it brings the screen up to date
    // with the new text.
    harness::press({});
    base = snap();
  }
};

TEST_F(Menus, EachMenuDrawnCellByCell) {
  for (const geom& g : geoms) {
    SetUp();
    ASSERT_EQ(run(g.alt, {}), ended::waiting);
    EXPECT_EQ(diff(with_menu(base, g.letter, 1)), "") << g.title << "\n" << harness::dump();
    EXPECT_EQ(slktno, 1);
    EXPECT_EQ(blkno, g.letter);
    EXPECT_EQ(look(), con::CursorLook::hidden) << g.title;
    EXPECT_EQ(con::screen.attr, 0x0F) << "white on black is left selected";
    // For coordinates that start at 1, a sum of 2 means that both are 1. With the product below,
    // this checks that the full screen is the current window.
    EXPECT_EQ(con::screen.left + con::screen.top, 2);
    EXPECT_EQ(con::screen.right * con::screen.bottom, 80 * 25);
  }
}

// Up and Down wrap inside a menu, and Left and Right wrap around the four menus. A switch starts
// at item 1: from FILE, Down, Down, Right ends on Cut and not on the third item.
TEST_F(Menus, Navigation) {
  // Each case: the menu opened, the keys, the menu and item then shown.
  struct {
    char start;
    std::vector<std::uint16_t> keys;
    char menu;
    int item;
  } cases[] = {
      {'f', {K::up}, 'f', 7},
      {'f', {K::up, K::up}, 'f', 6},
      {'f', {K::down, K::down}, 'f', 3},
      {'f', {K::down, K::down, K::down, K::down, K::down, K::down}, 'f', 7},
      {'f', {K::up, K::down}, 'f', 1},
      {'b', {K::up}, 'b', 3},
      {'b', {K::down, K::down, K::down}, 'b', 1},
      {'s', {K::up}, 's', 2},
      {'s', {K::down, K::down}, 's', 1},
      {'h', {K::down}, 'h', 2},
      {'h', {K::up, K::up}, 'h', 1},
      {'f', {K::left}, 'h', 1},
      {'h', {K::right}, 'f', 1},
      {'f', {K::right}, 'b', 1},
      {'b', {K::right}, 's', 1},
      {'s', {K::right}, 'h', 1},
      {'b', {K::left}, 'f', 1},
      {'s', {K::left}, 'b', 1},
      {'h', {K::left}, 's', 1},
      {'f', {K::down, K::down, K::right}, 'b', 1},
      {'f', {K::right, K::right, K::right, K::right}, 'f', 1},
      {'f', {K::left, K::left, K::down}, 's', 2},
      {'h', {K::right, K::up, K::up}, 'f', 6},
      // Shift with them, as a terminal reports it, moves the same.
      {'f', {K::shift_down, K::shift_down}, 'f', 3},
      {'f', {K::shift_up}, 'f', 7},
      {'f', {K::shift_right}, 'b', 1},
      {'f', {K::shift_left}, 'h', 1},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(run(geom_of(c.start).alt, c.keys), ended::waiting);
    std::string keys;
    for (std::uint16_t k : c.keys) keys += std::to_string(k) + " ";
    EXPECT_EQ(slktno, c.item) << c.start << ": " << keys;
    // Building on `base` also proves that the menus passed on the way were taken off, title colour
    // included.
    EXPECT_EQ(diff(with_menu(base, c.menu, c.item)), "") << c.start << ": " << keys << "\n" << harness::dump();
    EXPECT_EQ(blkno, c.start) << "the key loop's letter is not changed by a switch";
  }
}

TEST_F(Menus, EscPutsBackEveryCell) {
  struct {
    char start;
    std::vector<std::uint16_t> keys;
    // Esc leaves the last highlighted number in place. From HELP, Right and Left come back to item
    // 1, and Up wraps to 2, which stays.
    int item;  // slktno afterwards
  } cases[] = {
      {'f', {K::esc}, 1},
      {'f', {K::down, K::down, K::esc}, 3},
      {'b', {K::up, K::esc}, 3},
      {'s', {K::left, K::left, K::esc}, 1},
      {'h', {K::right, K::left, K::up, K::esc}, 2},
      {'b', {K::right, K::right, K::right, K::down, K::esc}, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(run(geom_of(c.start).alt, c.keys), ended::returned) << c.start;
    EXPECT_EQ(diff(base), "") << c.start << "\n" << harness::dump();
    EXPECT_EQ(slktno, c.item) << c.start;
    EXPECT_EQ(look(), con::CursorLook::underline) << "the cursor is shown again";
    EXPECT_TRUE(harness::backend.keys.empty());
  }
}

TEST_F(Menus, KeysThatDoNothingWhileOpen) {
  const std::vector<std::uint16_t> always = {
      K::f1, K::f2, K::f3, K::f4, K::alt_f, K::alt_b, K::alt_s, K::alt_h, K::alt_x, K::ctrl_k,
      K::ctrl_y, K::del, K::home, K::pgdn, K::tab, K::backspace, ch('x'), ch('1'), ch(' ')};
  // Letters that are hot in other menus only.
  const std::pair<char, std::string> others[] = {
      {'f', "cpfhCPFH"}, {'b', "nqsdfhNQ"}, {'s', "nqdcapNQ"}, {'h', "nqsdcfNQ"}};
  for (const auto& [letter, letters] : others) {
    SetUp();
    std::vector<std::uint16_t> keys = always;
    for (char c : letters) keys.push_back(ch(c));
    EXPECT_EQ(run(geom_of(letter).alt, keys), ended::waiting) << letter;
    // A key that closed the menu early would leave the rest of the queue unread, so the count
    // shows that each one was taken and ignored.
    EXPECT_EQ(harness::backend.keys_read, static_cast<long>(keys.size()));
    EXPECT_EQ(diff(with_menu(base, letter, 1)), "") << letter << "\n" << harness::dump();
    EXPECT_EQ(save, 1);
    EXPECT_EQ(harness::backend.shells, 0);
    EXPECT_EQ(con::screen.bells, 0);
  }
}

TEST_F(Menus, CommandsMarkTheText) {
  // Each case: the menu, the keys that run an item (with the answers that its
  // prompts take), `save` before and after.
  struct {
    char menu;
    std::vector<std::uint16_t> keys;
    // Cut and Paste lower `save` to 0, while Copy and Find leave it alone. Replace is expected to
    // lower it even when its prompt is left with Esc.
    int before, after;
    const char* what;
  } cases[] = {
      {'f', {K::enter}, 1, 1, "New"},
      {'f', {ch('n'), ch('n')}, 0, 1, "New, not saving"},
      {'f', {K::down, K::enter, K::esc}, 1, 1, "Open, cancelled"},
      {'f', {ch('o'), ch('n'), K::esc}, 0, 0, "Open, cancelled: the text is still unsaved"},
      {'f', {ch('A'), K::esc}, 0, 0, "Save As, cancelled"},
      {'f', {ch('d'), K::esc}, 0, 0, "Delete file, cancelled"},
      {'f', {ch('r'), K::esc}, 1, 1, "Rename file, cancelled"},
      {'b', {K::enter}, 1, 0, "Cut"},
      {'b', {ch('c')}, 1, 0, "Cut by its letter"},
      {'b', {K::enter}, 1, 1, "Cut without a block: refused, nothing changes"},
      {'b', {K::down, K::enter}, 1, 1, "Copy"},
      {'b', {ch('O')}, 0, 0, "Copy by its letter"},
      {'b', {K::up, K::enter}, 1, 0, "Paste"},
      {'b', {ch('p')}, 1, 0, "Paste by its letter"},
      {'s', {K::enter, ch('z'), K::enter, ch('x')}, 1, 1, "Find"},
      {'s', {ch('F'), ch('z'), K::enter, ch('x')}, 0, 0, "Find by its letter"},
      {'s', {K::down, K::enter, K::esc}, 1, 0, "Replace"},
      {'s', {ch('r'), K::esc}, 1, 0, "Replace by its letter"},
      {'h', {K::enter, K::enter, K::esc}, 0, 0, "About"},
      {'h', {ch('h'), K::pgdn, K::esc}, 1, 1, "Help"},
  };
  for (const auto& c : cases) {
    SetUp();
    save = c.before;
    // The label decides the setup here: only a case whose text contains "without a block" runs
    // with no block, so rewording it changes what is tested.
    if (c.menu == 'b' && std::string(c.what).find("without a block") == std::string::npos)
      xx1 = 2, yy1 = 1, xx2 = 3, yy2 = 2;  // a block for Cut and Copy to take
    EXPECT_EQ(run(geom_of(c.menu).alt, c.keys), ended::returned) << c.what;
    EXPECT_EQ(save, c.after) << c.what;
    EXPECT_NO_THROW(check_invariants()) << c.what;
    EXPECT_EQ(look(), con::CursorLook::underline) << c.what;
  }
}

TEST_F(Menus, HotLetterRunsItsItemWithoutMovingTheHighlight) {
  ASSERT_EQ(run(K::alt_f, {K::down, K::down, K::down, ch('s')}), ended::returned);
  EXPECT_EQ(harness::backend.shells, 1) << "s runs Dos Shell";
  EXPECT_EQ(slktno, 4) << "Save As stays the highlighted item";

  SetUp();
  // It ends as waiting because the about box itself wants a key and the queue is empty, which
  // leaves the box on the screen to be read.
  ASSERT_EQ(run(K::alt_h, {K::down, ch('A')}), ended::waiting);
  EXPECT_EQ(cells(9, 32, 57), "     *** SCREEN EDITOR ***") << "A shows the about box";
  EXPECT_EQ(slktno, 2);

  SetUp();
  xx1 = 2, yy1 = 1, xx2 = 3, yy2 = 2;
  ASSERT_EQ(run(K::alt_b, {K::down, ch('C')}), ended::returned);
  // This tells the two items apart: the highlighted Copy would have left `save` at 1.
  EXPECT_EQ(save, 0) << "C runs Cut";
  EXPECT_EQ(slktno, 2);
}

TEST_F(Menus, NewStartsAnEmptyUntitledText) {
  // A name other than the default, so that the check for UNTITLED shows that New really resets it.
  std::strcpy(title, "NOTES.TXT");
  ASSERT_EQ(run(K::alt_f, {ch('N')}), ended::returned);
  EXPECT_EQ(harness::lines(), std::vector<std::string>{" "}) << "the one line that new makes";
  EXPECT_STREQ(title, "UNTITLED");
  EXPECT_EQ(save, 1);
  EXPECT_EQ(t, hd);
  EXPECT_EQ(ro, 3);
  EXPECT_EQ(col, 2);
  image want = base;
  // Only the text area changes. Row 3 holds the line's one blank in column 2 and character 0 in
  // the rest; the rows below hold blanks.
  for (int r = 3; r <= 23; ++r)
    for (int c = 2; c <= 79; ++c) put(want, c, r, r == 3 && c > 2 ? 0 : ' ', 0x03);
  EXPECT_EQ(diff(want), "") << harness::dump();
}

// A headless console that also keeps the screen as the shell found it.
struct shell_watch : con::Headless {
  std::string rows;  // the 25 rows while the shell ran
  void run_shell() override {
    // The picture has to be taken here, because the editor puts its own screen back once the shell
    // returns.
    rows = harness::dump();
    ++shells;
  }
};

TEST_F(Menus, DosShellClearsWaitsAndPutsTheScreenBack) {
  shell_watch watch;
  // The keys must be queued on `watch` from here on, which is why this test calls dispatch itself:
  // run fills the queue of the usual backend.
  con::use_backend(watch);
  watch.keys = {K::down, K::down, K::enter};
  ASSERT_NO_THROW(dispatch(K::alt_f));
  EXPECT_EQ(watch.shells, 1);
  const std::string blank(80, ' ');
  // The message has 19 characters, and 61 blanks fill the row to 80.
  std::string want = "Type exit to return" + std::string(61, ' ') + "\n";
  for (int r = 2; r <= 25; ++r) want += blank + "\n";
  EXPECT_EQ(watch.rows, want);
  EXPECT_EQ(diff(base), "") << harness::dump();
  EXPECT_EQ(look(), con::CursorLook::hidden) << "the key loop shows the cursor, not the menu";
  // The usual backend goes back in before `watch` leaves scope, and press needs it for the pass
  // that shows the cursor.
  con::use_backend(harness::backend);
  harness::press({});
  EXPECT_EQ(look(), con::CursorLook::underline);
  EXPECT_EQ(save, 1);
}

TEST_F(Menus, QuitEndsTheProgram) {
  struct {
    // With 1 Quit ends at once; with 0 it asks first, and the "n" lets it go on without saving. Up
    // from item 1 wraps to Quit, the seventh.
    int save;
    std::vector<std::uint16_t> keys;  // with the answer "n" when it asks
  } cases[] = {{1, {ch('q')}}, {1, {K::up, K::enter}}, {0, {ch('Q'), ch('n')}}};
  for (const auto& c : cases) {
    SetUp();
    save = c.save;
    EXPECT_EQ(run(K::alt_f, c.keys), ended::exited);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(hd, nullptr) << "a build that looks for leaks releases every line";
#else
    EXPECT_NE(hd, nullptr) << "the lines go with the process, not one by one";
#endif
    // Three full rows of 80 cells, the top, a middle one and the bottom, stand for the whole
    // screen.
    EXPECT_EQ(cells(1) + cells(12) + cells(25), std::string(240, ' ')) << "the screen is cleared";
  }
}

}  // namespace
