// The help pages with their pager, and the about box.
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

namespace K = con::key;

namespace {

using image = std::array<unsigned char, con::VIDEO_BYTES>;

// A run of text at a fixed place on the screen in a single attribute; the expected pages are built
// from lists of these, and where two overlap the later one wins.
struct placed {
  // Column and row counted from 1, as put() takes them.
  int x, y;
  std::string s;
  unsigned char attr;
};

// The help pages' titles and lines, in the order they are written.
struct page {
  // Written at row 7, with a rule of the same length under it on row 8.
  std::string title;
  std::vector<placed> lines;
};
// The order of the lines matters on the third page: " See README.md" is padded to 28 characters
// and covers columns 32 to 59 of row 17, so "PgUp" at column 55 must come after it or the padding
// would blank it out.
const page pages[3] = {
    {"Cursor Movement Commands",
     {{33, 10, "Char left    Left arrow", 0x1F},
      {33, 11, "Char right   Right arrow", 0x1F},
      {33, 12, "Line up      Up arrow", 0x1F},
      {33, 13, "Line down    Down arrow", 0x1F},
      {33, 14, "Page up      PgUp", 0x1F},
      {33, 15, "Page down    PgDn", 0x1F},
      {55, 17, "PgDn", 0x1F}}},
    {"Insert/Delete Commands",
     {{33, 9, "Insert On/Off     Ins key", 0x1F},
      {33, 10, "Delete line       Ctrl-Y", 0x1F},
      {33, 11, "Delete Char       Del ", 0x1F},
      {33, 12, "Delete Char Left  Backspace", 0x1F},
      {33, 13, "Move Word Left    CTRL-W L", 0x1F},
      {33, 14, "Move Word Right   CTRL-W R", 0x1F},
      {33, 15, "Delete Word       CTRL-D", 0x1F},
      {50, 17, "PgUp/PgDn", 0x1F}}},
    {"Block Movement Commands",
     {{32, 10, "Mark  Block Begin   CTRL-K B", 0x1F},
      {32, 11, "Mark  Block End     CTRL-K K", 0x1F},
      {32, 12, "Copy  Block         CTRL-K C", 0x1F},
      {32, 13, "Cut   Block         CTRL-K Y", 0x1F},
      {32, 14, "Paste Block         CTRL-K M", 0x1F},
      {32, 16, " Comments/Suggestions       ", 0x1E},
      {32, 17, " See README.md              ", 0x1E},
      {55, 17, "PgUp", 0x1F}}},
};

const std::vector<placed> about_lines = {
    {32, 9, "     *** SCREEN EDITOR ***", 0x1F},
    {32, 11, "     Designed and Developed", 0x1F},
    {32, 12, "              by     ", 0x1F},
    {32, 14, "         the scred project", 0x1F},
    {32, 15, "          version 1.0", 0x1F},
    {32, 16, "   See README.md beside the source", 0x1F},
};

image snap() {
  // A copy of the video memory, so that keys pressed later do not change the image held.
  image im;
  std::memcpy(im.data(), con::video(), im.size());
  return im;
}

// Columns and rows count from 1, and a row takes 160 bytes: 80 cells of a character byte and then
// its attribute byte. Column 33 of row 10 is at 9 * 160 + 32 * 2 = 1504, its attribute at 1505.
// There is no range check, so the caller has to stay on the screen.
void put(image& im, int c, int r, unsigned char ch, unsigned char at) {
  im[(r - 1) * 160 + (c - 1) * 2] = ch;
  im[(r - 1) * 160 + (c - 1) * 2 + 1] = at;
}

void write(image& im, const placed& p) {
  for (int k = 0; k < static_cast<int>(p.s.size()); ++k) put(im, p.x + k, p.y, p.s[k], p.attr);
}

// A white-on-blue box with a single-line edge over `im`.
void box(image& im, int l, int t, int r, int b) {
  // The test for the top and bottom rows comes first, so the corners get the horizontal edge here
  // and are replaced after the loop.
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x)
      put(im, x, y, y == t || y == b ? 0xC4 : x == l || x == r ? 0xB3 : ' ', 0x1F);
  put(im, l, t, 0xDA, 0x1F);
  put(im, r, t, 0xBF, 0x1F);
  put(im, l, b, 0xC0, 0x1F);
  put(im, r, b, 0xD9, 0x1F);
}

// The screen with help page n over `base`.
image with_page(const image& base, int n) {
  // Drawn on a copy, so a test can go on comparing with the same `base`.
  image im = base;
  const page& p = pages[n - 1];
  box(im, 30, 6, 60, 18);
  write(im, {32, 7, p.title, 0x1F});
  write(im, {32, 8, std::string(p.title.size(), '\xC4'), 0x1F});
  for (const placed& l : p.lines) write(im, l);
  return im;
}

// The screen with the about box over `base`.
image with_about(const image& base) {
  image im = base;
  box(im, 25, 8, 68, 17);
  for (const placed& l : about_lines) write(im, l);
  return im;
}

// The cells where the screen differs from `want`, at most eight; "" if none.
std::string diff(const image& want) { return harness::screen_diff(want.data()); }

// Dispatch a key word with `then` queued behind it; true when it returned,
// false when it was still waiting for a key.
bool returned(std::uint16_t key, const std::vector<std::uint16_t>& then) {
  // Replaces whatever an earlier call left in the queue, so the keys read are just those of
  // `then`.
  harness::backend.keys.assign(then.begin(), then.end());
  try {
    // The key goes straight to dispatch and not through the queue, so it does not count as a key
    // read.
    dispatch(key);
  } catch (const con::Starved&) {
    // The exception comes when the queue is empty and another key is wanted. The box is then still
    // on the screen, which is how the tests look at an open page.
    return false;
  }
  return true;
}

// The cast keeps a character above 127 from being sign-extended on its way into the key word.
std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

class Help : public ::testing::Test {
 protected:
  image base{};
  // A text under the boxes, the working screen after a pass.
  void SetUp() override {
    harness::fresh();
    std::vector<std::string> text;
    // Each row has a letter of its own, 'A' to 'Y', so a row put back wrongly or in the wrong
    // place shows in the comparison.
    for (int i = 0; i < 25; ++i) text.push_back(std::string(70, static_cast<char>('A' + i)));
    harness::set_text(text);
    harness::press({});
    base = snap();
  }
};

// PgUp on the first page and PgDn on the last change nothing and ring no bell. Other keys that do
// nothing ring only on page 1: Enter, F1 and Down there give three bells, while 'x' and Enter on
// page 2 give none.
TEST_F(Help, Pager) {
  // Each case: the keys after F1, the page then shown, the bells rung.
  struct {
    std::vector<std::uint16_t> keys;
    int page;
    long bells;
  } cases[] = {
      {{}, 1, 0},
      {{K::pgdn}, 2, 0},
      {{K::pgdn, K::pgdn}, 3, 0},
      {{K::pgdn, K::pgdn, K::pgup}, 2, 0},
      {{K::pgdn, K::pgdn, K::pgup, K::pgdn}, 3, 0},
      {{K::pgdn, K::pgup}, 1, 0},
      {{K::pgup}, 1, 0},
      {{K::pgdn, K::pgdn, K::pgdn}, 3, 0},
      {{ch('x')}, 1, 1},
      {{K::enter, K::f1, K::down}, 1, 3},
      {{K::pgdn, ch('x'), K::enter}, 2, 0},
      {{K::pgdn, K::pgdn, ch('x'), K::up}, 3, 0},
      {{K::pgdn, K::pgup, ch('x')}, 1, 1},
  };
  for (const auto& c : cases) {
    // The framework calls SetUp once for the whole test, and the case before left a page open, so
    // each case starts afresh here.
    SetUp();
    std::string keys;
    for (std::uint16_t k : c.keys) keys += std::to_string(k) + " ";
    EXPECT_FALSE(returned(K::f1, c.keys)) << keys;
    EXPECT_EQ(diff(with_page(base, c.page)), "") << keys << "\n" << harness::dump();
    EXPECT_EQ(con::screen.bells, c.bells) << keys;
  }
}

TEST_F(Help, EscPutsBackTheScreenOnEveryPage) {
  for (const auto& keys : {std::vector<std::uint16_t>{K::esc}, {K::pgdn, K::esc}, {K::pgdn, K::pgdn, K::esc}}) {
    SetUp();
    EXPECT_TRUE(returned(K::f1, keys));
    EXPECT_EQ(diff(base), "") << keys.size() << "\n" << harness::dump();
  }
  // The same pages from the HELP menu, which closes first.
  SetUp();
  // Down moves to the second entry, since Enter alone opens the about box. PgDn then reaching page
  // 2 shows that the menu, too, starts at page 1.
  EXPECT_FALSE(returned(K::alt_h, {K::down, K::enter, K::pgdn}));
  EXPECT_EQ(diff(with_page(base, 2)), "") << harness::dump();
  SetUp();
  EXPECT_TRUE(returned(K::alt_h, {ch('h'), K::pgdn, K::esc}));
  EXPECT_EQ(diff(base), "") << harness::dump();
  EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::underline);
}

TEST_F(Help, EveryHelpDisplayStartsAtPageOne) {
  // Left on page 3 and opened again with no SetUp between: a pager that kept its page would show
  // page 3 below.
  EXPECT_TRUE(returned(K::f1, {K::pgdn, K::pgdn, K::esc}));
  EXPECT_FALSE(returned(K::f1, {}));
  EXPECT_EQ(diff(with_page(base, 1)), "") << harness::dump();
}

TEST_F(Help, AboutBoxClosesOnAnyKeyAndShowsNoCursor) {
  EXPECT_FALSE(returned(K::alt_h, {K::enter}));
  EXPECT_EQ(diff(with_about(base)), "") << harness::dump();
  EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::hidden);

  // Many of these keys do something of their own while editing, such as Del or Alt-X; here they
  // may only close the box.
  const std::uint16_t closing[] = {K::esc,  K::enter, K::f1,     K::alt_x,     K::alt_h, K::pgdn,
                                   K::up,   K::del,   K::ctrl_k, ch('x'),      ch(' '),  0x0000};
  for (std::uint16_t key : closing) {
    SetUp();
    // Taken after SetUp, which builds a new text and so new records.
    row* const line = t;
    const int cursor[4] = {ro, col, arr, save};
    EXPECT_TRUE(returned(K::alt_h, {K::enter, key})) << key;
    // The two are the Enter that picks the entry and the closing key.
    EXPECT_EQ(harness::backend.keys_read, 2) << key;
    EXPECT_EQ(diff(base), "") << key << "\n" << harness::dump();
    // The cursor is on the same record, and with the line count below this shows that the closing
    // key was not also carried out on the text.
    EXPECT_EQ(t, line);
    EXPECT_EQ((std::vector<int>{ro, col, arr, save}), std::vector<int>(cursor, cursor + 4)) << key;
    EXPECT_EQ(harness::lines().size(), 25u);
    EXPECT_EQ(con::screen.bells, 0) << key;
    EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::underline) << key;
  }
}

TEST_F(Help, HelpPagesShowNoCursor) {
  // One list for each of the three pages, the last with an ignored key after it, which must not
  // bring the cursor back.
  for (const auto& keys : {std::vector<std::uint16_t>{}, {K::pgdn}, {K::pgdn, K::pgdn, ch('x')}}) {
    SetUp();
    EXPECT_FALSE(returned(K::f1, keys));
    EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::hidden)
        << keys.size();
  }
}

}  // namespace
