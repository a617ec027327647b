// The renderer, checked by playing its bytes into a small model of a
// terminal and comparing what the model shows with the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "display.h"
#include "harness.h"
#include "keys.h"
#include "render.h"
#include "vt.h"
#include "word_line.h"

namespace {

using con::COLS;
using con::CursorLook;
using con::Frame;
using con::ROWS;

using vt::differences;
using vt::show;
using Vt = vt::Term;

void set(Frame& f, int x, int y, unsigned char ch, int attr) {
  f.cells[((y - 1) * COLS + (x - 1)) * 2] = ch;
  f.cells[((y - 1) * COLS + (x - 1)) * 2 + 1] = static_cast<unsigned char>(attr);
}

void text(Frame& f, int x, int y, const char* s, int attr) {
  for (; *s; ++s, ++x) set(f, x, y, static_cast<unsigned char>(*s), attr);
}

// The editor's working screen with the text lines from `first` on shown,
// the cursor at column 2 of `cursor_row` and "Row No." giving `line`.
Frame editor_frame(int first, int cursor_row, int line) {
  Frame f;
  for (int y = 1; y <= ROWS; ++y)
    for (int x = 1; x <= COLS; ++x) set(f, x, y, ' ', 0x07);
  for (int x = 1; x <= COLS; ++x) set(f, x, 1, ' ', 0x24);
  text(f, 3, 1, "FILE      BLOCK     SEARCH     HELP   ", 0x21);
  for (int x : {3, 13, 23, 34}) set(f, x, 1, static_cast<unsigned char>("FBSH"[x == 3 ? 0 : x == 13 ? 1 : x == 23 ? 2 : 3]), 0x24);
  text(f, 40, 1, "*  ", 0x70);
  text(f, 43, 1, " UNTITLED       ", 0x70);
  text(f, 70, 1, "INS  on    ", 0x70);
  for (int x = 1; x <= COLS; ++x) set(f, x, 2, 0xC4, 0x7E), set(f, x, 24, 0xC4, 0x7E);
  for (int y = 3; y <= 23; ++y) set(f, 1, y, 0xB3, 0x7E), set(f, 80, y, 0xB3, 0x7E);
  set(f, 1, 2, 0xDA, 0x7E), set(f, 80, 2, 0xBF, 0x7E), set(f, 1, 24, 0xC0, 0x7E), set(f, 80, 24, 0xD9, 0x7E);
  for (int y = 3; y <= 23; ++y) {
    for (int x = 2; x <= 79; ++x) set(f, x, y, 0, 0x03);
    // Words picked by the line number, so that lines differ as text does.
    static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over",
                                        "a", "lazy", "dog", "while", "its", "owner", "sleeps"};
    std::string words_of_line;
    unsigned h = static_cast<unsigned>(first + y - 3) * 2654435761u;
    while (words_of_line.size() < 40 + h % 30) {
      words_of_line += words[h % 13];
      words_of_line += ' ';
      h = h * 1103515245u + 12345u;
      h ^= h >> 13;
    }
    text(f, 2, y, words_of_line.c_str(), 0x03);
  }
  text(f, 30, 24, "Tue Dec 22 10:00:00 2026", 0x7E);
  for (int x = 1; x <= COLS; ++x) set(f, x, 25, ' ', 0x70);
  text(f, 1, 25, "   F1", 0x74), text(f, 6, 25, "-Help", 0x70), text(f, 11, 25, "  F2", 0x74);
  text(f, 15, 25, "-Save", 0x70), text(f, 20, 25, "  F3", 0x74), text(f, 24, 25, "-Open", 0x70);
  char status[40];
  std::snprintf(status, sizeof status, "Row No. (%3d)  Col No. (%3d)", line, 1);
  text(f, 45, 25, status, 0x70);
  f.x = 2, f.y = cursor_row;
  f.look = CursorLook::underline;
  return f;
}

Frame random_frame(std::mt19937& rng) {
  Frame f;
  for (int i = 0; i < con::VIDEO_BYTES; ++i) f.cells[i] = static_cast<unsigned char>(rng());
  f.x = 1 + static_cast<int>(rng() % COLS), f.y = 1 + static_cast<int>(rng() % ROWS);
  f.look = static_cast<CursorLook>(rng() % 3);
  return f;
}

// Change a frame the ways a screen changes: cells here and there, a short
// run of text, a band of rows moved up or down, the cursor and its look.
Frame mutate(const Frame& old, std::mt19937& rng) {
  Frame f = old;
  const int kind = static_cast<int>(rng() % 7);
  if (kind == 0 || kind == 4) {
    const int changes = static_cast<int>(rng() % 20);
    for (int i = 0; i < changes; ++i) {
      const int cell = static_cast<int>(rng() % (COLS * ROWS));
      f.cells[cell * 2] = static_cast<unsigned char>(rng() % 4 ? rng() : f.cells[cell * 2]);
      f.cells[cell * 2 + 1] = static_cast<unsigned char>(rng() % 2 ? rng() : f.cells[cell * 2 + 1]);
    }
  }
  if (kind == 1) {
    const int y = 1 + static_cast<int>(rng() % ROWS), x = 1 + static_cast<int>(rng() % COLS);
    const int attr = static_cast<int>(rng() & 0xFF);
    for (int c = x; c <= std::min(COLS, x + static_cast<int>(rng() % 30)); ++c)
      set(f, c, y, static_cast<unsigned char>('a' + rng() % 26), attr);
  }
  if (kind == 2 || kind == 4 || (kind >= 5 && rng() % 2)) {  // with the shifts below too
    const int t = 1 + static_cast<int>(rng() % (ROWS - 1));
    const int b = t + 1 + static_cast<int>(rng() % (ROWS - t));
    const int k = 1 + static_cast<int>(rng() % (b - t));
    const bool up = rng() % 2;
    auto row = [&f](int y) { return f.cells + (y - 1) * COLS * 2; };
    if (up) {
      for (int y = t; y <= b - k; ++y) std::memcpy(row(y), row(y + k), COLS * 2);
      for (int y = b - k + 1; y <= b; ++y)
        for (int i = 0; i < COLS * 2; ++i) row(y)[i] = static_cast<unsigned char>(rng());
    } else {
      for (int y = b; y >= t + k; --y) std::memcpy(row(y), row(y - k), COLS * 2);
      for (int y = t; y < t + k; ++y)
        for (int i = 0; i < COLS * 2; ++i) row(y)[i] = static_cast<unsigned char>(rng());
    }
  }
  // What comes in at an edge: blanks of the row's colours or text.
  auto incoming = [&rng](unsigned char* cell, int attr, bool blank) {
    cell[0] = blank ? ' ' : static_cast<unsigned char>('a' + rng() % 26);
    cell[1] = static_cast<unsigned char>(attr);
  };
  if (kind == 5) {
    // Cells inserted or deleted in a stretch of a row, the cells after it
    // moving up to its end, which is the row's end or a column kept (an edge).
    const int y = 1 + static_cast<int>(rng() % ROWS);
    const int end = rng() % 2 ? COLS : COLS - 1 - static_cast<int>(rng() % 3);
    const int x = 1 + static_cast<int>(rng() % (end - 1));
    const int k = 1 + static_cast<int>(rng() % std::min(6, end - x));
    unsigned char* r = f.cells + (y - 1) * COLS * 2;
    const int attr = r[(x - 1) * 2 + 1];
    const bool blank = rng() % 2;
    if (rng() % 2) {  // insert k at x
      std::memmove(r + (x - 1 + k) * 2, r + (x - 1) * 2, static_cast<std::size_t>(end - x + 1 - k) * 2);
      for (int c = x; c < x + k; ++c) incoming(r + (c - 1) * 2, attr, blank);
    } else {  // delete k at x
      std::memmove(r + (x - 1) * 2, r + (x - 1 + k) * 2, static_cast<std::size_t>(end - x + 1 - k) * 2);
      for (int c = end - k + 1; c <= end; ++c) incoming(r + (c - 1) * 2, attr, blank);
    }
  }
  if (kind == 6) {
    // A band of rows scrolled sideways between two edge columns.
    const int t = 1 + static_cast<int>(rng() % ROWS), b = t + static_cast<int>(rng() % (ROWS - t + 1));
    const int left = 1 + static_cast<int>(rng() % 3), right = COLS - static_cast<int>(rng() % 3);
    const int d = (rng() % 2 ? 1 : -1) * (1 + static_cast<int>(rng() % 30));
    const int attr = static_cast<int>(rng() & 0xFF);
    for (int y = t; y <= b; ++y) {
      unsigned char* r = f.cells + (y - 1) * COLS * 2;
      const unsigned char* o = old.cells + (y - 1) * COLS * 2;
      const bool blank = rng() % 3 != 0;
      for (int c = left; c <= right; ++c) {
        const int from = c + d;
        if (from >= left && from <= right) r[(c - 1) * 2] = o[(from - 1) * 2], r[(c - 1) * 2 + 1] = o[(from - 1) * 2 + 1];
        else incoming(r + (c - 1) * 2, attr, blank);
      }
    }
  }
  if (kind == 3 || rng() % 3 == 0) f.x = 1 + static_cast<int>(rng() % COLS), f.y = 1 + static_cast<int>(rng() % ROWS);
  if (rng() % 4 == 0) f.look = static_cast<CursorLook>(rng() % 3);
  return f;
}

TEST(Render, RandomChangesLeaveTheTerminalShowingTheFrame) {
  std::mt19937 rng(2024);
  int restores = 0;
  for (int width : {80, 93}) {
    for (int run = 0; run < 25; ++run) {
      Vt vt(width);
      // Whatever the terminal held before, and whatever region, colours and tab stops.
      for (auto& c : vt.cells) c = Vt::Cell{U'#', 31, 42};
      for (std::size_t c = 0; c < vt.tabs.size(); ++c) vt.tabs[c] = rng() % 6 == 0;
      vt.top = 3, vt.bottom = 9, vt.fg = 35, vt.bg = 44;
      con::Shown shown;
      shown.wide = width > COLS;
      shown.columns = width;
      Frame f = random_frame(rng);
      vt.feed(con::render(shown, f, 0));
      ASSERT_EQ(differences(vt, f), "") << "first paint, width " << width;
      for (int step = 0; step < 30; ++step) {
        const Frame g = mutate(f, rng);
        const std::string bytes = con::render(shown, g, 0);
        vt.feed(bytes);
        ASSERT_EQ(differences(vt, g), "") << "width " << width << " run " << run << " step "
                                          << step << ": " << show(bytes);
        f = g;
      }
      restores += vt.restores;
    }
  }
  std::printf("[ figure   ] %d cursor restores\n", restores);
  EXPECT_GT(restores, 0) << "no frame pair saved and restored the cursor";
}

TEST(Render, IdenticalFrameSendsNothing) {
  con::Shown shown;
  const Frame f = editor_frame(1, 3, 1);
  con::render(shown, f, 0);
  EXPECT_EQ(con::render(shown, f, 0), "");
  // The zero byte and the blank look the same, as does the blink bit.
  Frame g = f;
  set(g, 79, 23, ' ', 0x03);
  set(g, 10, 10, g.cells[(9 * COLS + 9) * 2], 0x83);
  EXPECT_EQ(con::render(shown, g, 0), "");
}

// Split renderer output into its kinds of pieces: cursor moves, colour
// changes, characters, and anything else. The motions in a row (CUP, CUU,
// CUD, CUF, CUB, CHA, CR, LF, BS, HT) are one move; a cursor save (ESC 7)
// and its restore (ESC 8) count as one move: the restore is the move back.
struct Pieces {
  int moves = 0, colours = 0, chars = 0, other = 0;
};
Pieces pieces(const std::string& s) {
  Pieces p;
  bool moving = false;  // the last piece was a motion
  auto motion = [&](bool is) {
    p.moves += is && !moving;
    moving = is;
  };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) ++j;
      const char final = j < s.size() ? s[j] : '?';
      const bool move = std::string("HABCDG").find(final) != std::string::npos;
      motion(move);
      if (!move) ++(final == 'm' ? p.colours : p.other);
      i = j + 1;
    } else if (c == 0x1B && i + 1 < s.size() && (s[i + 1] == '7' || s[i + 1] == '8')) {
      if (s[i + 1] == '8') motion(true);
      i += 2;
    } else if (c == '\r' || c == '\n' || c == '\b' || c == '\t') {
      motion(true);
      ++i;
    } else if (c >= 0x20 && c != 0x7F) {
      motion(false);
      ++p.chars;
      i += c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    } else {
      motion(false);
      ++p.other, ++i;
    }
  }
  return p;
}

TEST(Render, OneChangedCellIsAMoveAColourAndTheCharacter) {
  struct Case {
    const char* what;
    int x, y;
    unsigned char ch;
    int attr;
    int cursor_x;  // the frame's cursor column afterwards (row 3)
  };
  const Case cases[] = {
      {"unsaved mark", 40, 1, ' ', 0x70, 2},
      {"row number digit", 57, 25, '2', 0x70, 2},
      {"typed letter, cursor advances", 2, 3, 'X', 0x03, 3},
      {"highlighted cell", 10, 12, 'q', 0x70, 2},
      {"box corner", 80, 24, 0xBC, 0x7E, 2},
  };
  for (const Case& c : cases) {
    con::Shown shown;
    Vt vt(80);
    const Frame f = editor_frame(1, 3, 1);
    vt.feed(con::render(shown, f, 0));
    Frame g = f;
    set(g, c.x, c.y, c.ch, c.attr);
    g.x = c.cursor_x;
    const std::string bytes = con::render(shown, g, 0);
    vt.feed(bytes);
    EXPECT_EQ(differences(vt, g), "") << c.what;
    const Pieces p = pieces(bytes);
    EXPECT_EQ(p.chars, 1) << c.what << ": " << show(bytes);
    EXPECT_LE(p.colours, 1) << c.what << ": " << show(bytes);
    EXPECT_LE(p.moves, 2) << c.what << ": " << show(bytes);
    EXPECT_EQ(p.other, 0) << c.what << ": " << show(bytes);
    std::printf("[ figure   ] one cell, %s: %zu bytes %s\n", c.what, bytes.size(), show(bytes).c_str());
  }
}

TEST(Render, ColoursOfTheAttributes) {
  struct Case {
    int attr;
    const char* sgr;  // after a frame all in attribute 0x07
  };
  const Case cases[] = {
      {0x01, "\x1b[34m"}, {0x04, "\x1b[31m"}, {0x03, "\x1b[36m"}, {0x06, "\x1b[33m"},
      {0x02, "\x1b[32m"}, {0x05, "\x1b[35m"}, {0x0E, "\x1b[93m"}, {0x0F, "\x1b[97m"},
      {0x08, "\x1b[90m"}, {0x09, "\x1b[94m"}, {0x0C, "\x1b[91m"},
      {0x17, "\x1b[44m"}, {0x47, "\x1b[41m"}, {0x37, "\x1b[46m"}, {0x70, "\x1b[30;47m"},
      {0xF7, "\x1b[47m"},  // the blink bit is not a colour
      {0x87, ""},          // nor is it anything else
      {0x21, "\x1b[34;42m"},
  };
  for (const Case& c : cases) {
    con::Shown shown;
    Frame f;
    for (int i = 0; i < COLS * ROWS; ++i) f.cells[2 * i] = ' ', f.cells[2 * i + 1] = 0x07;
    f.x = 40, f.y = 12;
    con::render(shown, f, 0);
    Frame g = f;
    set(g, 40, 12, 'A', c.attr);
    g.x = 41;
    EXPECT_EQ(show(con::render(shown, g, 0)), show(std::string(c.sgr) + "A")) << "attribute " << c.attr;
  }
}

TEST(Render, FirstPaintStartsFromNothingKnown) {
  con::Shown shown;
  const Frame f = editor_frame(1, 3, 1);
  const std::string bytes = con::render(shown, f, 0);
  // Default colours, no region, a cleared screen; then every cell.
  EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[r\x1b[2J", 0), 0u) << show(bytes.substr(0, 20));
  std::printf("[ figure   ] first paint of the working screen: %zu bytes\n", bytes.size());
  EXPECT_LT(bytes.size(), 3500u);
  // Once the terminal is known to be lost (after a shell, a resize), again.
  shown.known = false;
  EXPECT_EQ(con::render(shown, f, 0), bytes);
}

TEST(Render, CursorLookChangesAreSentOnlyWhenTheyHappen) {
  con::Shown shown;
  Frame f = editor_frame(1, 3, 1);
  f.look = CursorLook::hidden;
  const std::string first = con::render(shown, f, 0);
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(first.find("\x1b[?25h"), std::string::npos);
  struct Step {
    CursorLook look;
    const char* bytes;
  };
  const Step steps[] = {
      {CursorLook::underline, "\x1b[3 q\x1b[?25h"}, {CursorLook::underline, ""},
      {CursorLook::block, "\x1b[1 q"},              {CursorLook::hidden, "\x1b[?25l"},
      {CursorLook::block, "\x1b[?25h"},             {CursorLook::underline, "\x1b[3 q"},
  };
  for (const Step& s : steps) {
    f.look = s.look;
    EXPECT_EQ(show(con::render(shown, f, 0)), show(s.bytes)) << "look " << int(s.look);
  }
}

TEST(Render, BellsRingAfterTheFrame) {
  con::Shown shown;
  Frame f = editor_frame(1, 3, 1);
  con::render(shown, f, 0);
  EXPECT_EQ(con::render(shown, f, 2), "\a\a");
  set(f, 40, 1, ' ', 0x70);
  const std::string bytes = con::render(shown, f, 1);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find('\a'), bytes.size() - 1) << show(bytes);
}

// The shifts the editor makes: the text area scrolled by Down at the last
// row (up one line) and Up at the first (down one line), a page, with the
// row number in the status line changing as well.
TEST(Render, ScrollingTheTextAreaLetsTheTerminalMoveTheRows) {
  struct Case {
    const char* what;
    int from, to;  // the first line shown before and after
    int cursor_row;
    std::size_t budget;
  };
  const Case cases[] = {
      {"Down at the last row", 10, 11, 23, 150},
      {"Up at the first row", 11, 10, 3, 150},
      {"three lines down", 10, 13, 23, 400},
      {"ten lines up", 30, 20, 3, 1200},
  };
  for (int width : {80, 100}) {
    for (const Case& c : cases) {
      con::Shown shown;
      shown.wide = width > COLS;
      shown.columns = width;
      Vt vt(width);
      const Frame f = editor_frame(c.from, c.cursor_row, c.from + c.cursor_row - 3);
      vt.feed(con::render(shown, f, 0));
      const Frame g = editor_frame(c.to, c.cursor_row, c.to + c.cursor_row - 3);
      const std::string bytes = con::render(shown, g, 0);
      vt.feed(bytes);
      EXPECT_EQ(differences(vt, g), "") << c.what << ": " << show(bytes);
      EXPECT_NE(bytes.find("\x1b[3;23r"), std::string::npos) << c.what << ": " << show(bytes);
      EXPECT_LE(bytes.size(), c.budget) << c.what << ": " << show(bytes);
      std::printf("[ figure   ] %s, width %d: %zu bytes\n", c.what, width, bytes.size());
    }
  }
}

TEST(Render, UnrelatedFramesAreNotScrolled) {
  // Rows that happen to match elsewhere (blank rows) must not make the
  // renderer pay for a scroll that saves nothing.
  con::Shown shown;
  Vt vt(80);
  Frame f = editor_frame(1, 3, 1);
  for (int y = 8; y <= 23; ++y)
    for (int x = 2; x <= 79; ++x) set(f, x, y, 0, 0x03);
  vt.feed(con::render(shown, f, 0));
  Frame g = f;
  text(g, 2, 5, "changed", 0x03);
  const std::string bytes = con::render(shown, g, 0);
  vt.feed(bytes);
  EXPECT_EQ(differences(vt, g), "");
  EXPECT_EQ(bytes.find("r"), std::string::npos) << show(bytes);
}

// The editor itself, keys on the headless console: after every key the
// bytes for its frame, played into the model, must leave the model showing
// that frame, whatever shortcut the renderer took. The keys are the ones
// that shift rows sideways (typing, Del and Backspace mid-line, End and
// Home, moving past either edge, Tab) and the ones that scroll or repaint.
TEST(Render, EditorKeysThroughTheModelShowEveryFrame) {
  namespace K = con::key;
  std::vector<std::string> text;
  for (int i = 0; i < 60; ++i) text.push_back(harness::word_line(static_cast<unsigned>(i), 20 + (i * 37) % 101));
  text[2] = "";
  text[5] = harness::word_line(99, 124);
  std::vector<std::uint16_t> keys;
  auto add = [&keys](std::initializer_list<std::uint16_t> k, int times = 1) {
    for (int i = 0; i < times; ++i) keys.insert(keys.end(), k);
  };
  for (int line = 0; line < 8; ++line) {
    add({K::home}), add({K::right}, 10);
    for (std::uint16_t k : harness::typed("xyz")) add({k});
    add({K::del}, 3), add({K::backspace}, 2), add({K::end}), add({K::left}, 3);
    add({'q'}), add({K::backspace}), add({K::home}), add({K::tab}), add({K::down});
  }
  add({K::right}, 90), add({K::left}, 90), add({K::ins});
  for (std::uint16_t k : harness::typed("overwrite")) add({k});
  add({K::pgdn}), add({K::down}, 25), add({K::up}, 25), add({K::pgup}), add({K::ctrl_y}), add({K::enter});
  add({K::ctrl_pgdn}), add({K::end}), add({K::ctrl_pgup});

  struct Size {
    int width, rows;
  };
  for (const Size size : {Size{80, ROWS}, Size{93, ROWS}, Size{80, ROWS - 1}}) {
    const int width = size.width;
    harness::fresh();
    harness::set_text(text);
    con::Shown shown;
    shown.wide = width > COLS;
    shown.columns = width;
    shown.rows = size.rows;
    Vt vt(width, size.rows);
    vt.feed(con::render(shown, con::snapshot(), 0));
    ASSERT_EQ(differences(vt, con::snapshot()), "");
    long shifted = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      harness::press({keys[i]});
      const Frame f = con::snapshot();
      const std::string bytes = con::render(shown, f, 0);
      vt.feed(bytes);
      shifted += bytes.find("\x1b[P") != std::string::npos || bytes.find('@') != std::string::npos;
      ASSERT_EQ(differences(vt, f), "") << width << "x" << size.rows << ", key " << i << " (0x" << std::hex
                                        << keys[i] << std::dec << "): " << show(bytes) << "\n"
                                        << harness::dump();
    }
    EXPECT_GT(shifted, 40) << width << "x" << size.rows << ": the keys should have shifted rows";
    std::printf("[ figure   ] %dx%d: %d cursor restores\n", width, size.rows, vt.restores);
    EXPECT_GT(vt.restores, 40) << width << "x" << size.rows << ": the keys should have saved the cursor";
  }
}

// Where the frame's edges go by the line-drawing set (a terminal without
// UTF-8), a cursor save never holds that set, so a restore leaves ASCII in
// force as the renderer records it.
TEST(Render, CursorSavesNeverHoldTheLineDrawingSet) {
  namespace K = con::key;
  con::choose_display("xterm-256color", "ANSI_X3.4-1968");
  std::vector<std::string> text;
  for (int i = 0; i < 30; ++i) text.push_back(harness::word_line(static_cast<unsigned>(i), 20 + (i * 37) % 101));
  std::vector<std::uint16_t> keys;
  for (int line = 0; line < 6; ++line) {
    keys.push_back(K::home);
    keys.insert(keys.end(), 10, K::right);
    for (std::uint16_t k : harness::typed("xyz")) keys.push_back(k);
    keys.insert(keys.end(), {K::del, K::backspace, K::end, K::home, K::down});
  }
  harness::fresh();
  harness::set_text(text);
  con::Shown shown;
  Vt vt(80);
  vt.feed(con::render(shown, con::snapshot(), 0));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    harness::press({keys[i]});
    const std::string bytes = con::render(shown, con::snapshot(), 0);
    vt.feed(bytes);
    ASSERT_EQ(vt.errors, "") << "key " << i << ": " << show(bytes);
    ASSERT_FALSE(vt.line_drawing) << "key " << i << ": " << show(bytes);
    if (bytes.find("\x1b" "7") != std::string::npos) {
      ASSERT_FALSE(vt.saved.line_drawing) << "key " << i << ": " << show(bytes);
    }
  }
  EXPECT_GT(vt.restores, 10);
  // A line-drawing cell written just before the cursor's place, then a cell
  // elsewhere: the cursor is not saved while that set is in force.
  {
    con::Shown fresh;
    Vt t(80);
    const Frame f = editor_frame(1, 3, 1);
    t.feed(con::render(fresh, f, 0));
    Frame g = f;
    set(g, 10, 12, 0xCD, 0x1E);
    set(g, 57, 25, '7', 0x70);
    g.x = 11, g.y = 12;
    const std::string bytes = con::render(fresh, g, 0);
    t.feed(bytes);
    EXPECT_EQ(differences(t, g).find("line-drawing"), std::string::npos) << show(bytes);
    EXPECT_EQ(t.errors, "") << show(bytes);
  }
  con::choose_display("xterm-256color", "UTF-8");
}

// A typed key, Del and Backspace in the middle of a row, and a sideways
// scroll of the text area: each is a shift and the few cells it exposed,
// the frame's right edge put back where the shift moved it.
TEST(Render, SidewaysChangesAreShiftsAndTheCellsTheyExpose) {
  struct Case {
    const char* what;
    int d;   // cells the text moves right (negative: left)
    int at;  // from this column, rows 3-23 all when 0
    std::size_t budget;
  };
  const Case cases[] = {
      {"a letter typed at column 11", 1, 11, 23},  // an HT to the edge's column, not a CHA
      {"Del at column 11", -1, 11, 23},
      {"sideways scroll left by 10", -10, 0, 610},
      {"sideways scroll right by 10", 10, 0, 700},
      {"sideways scroll left by 3", -3, 0, 400},
  };
  // Also with columns past 80, where the shifts run to the terminal's own
  // right margin and the frame's cells must not be pushed there.
  for (int width : {80, 100})
    for (const Case& c : cases) {
      con::Shown shown;
      shown.wide = width > COLS;
      shown.columns = width;
      Vt vt(width);
      Frame f = editor_frame(1, 3, 1);
      for (int y = 3; y <= 23; ++y) text(f, 2, y, harness::word_line(static_cast<unsigned>(y), 78).c_str(), 0x03);
      f.x = c.at ? c.at : 2;
      vt.feed(con::render(shown, f, 0));
      Frame g = f;
      for (int y = 3; y <= 23; ++y) {
        if (c.at && y != 3) continue;
        const int from = c.at ? c.at : 2;
        for (int x = from; x <= 79; ++x) {
          const int src = x - c.d;
          const unsigned char ch = src >= from && src <= 79 ? f.cells[((y - 1) * COLS + src - 1) * 2] : 'N';
          set(g, x, y, ch, 0x03);
        }
      }
      const std::string bytes = con::render(shown, g, 0);
      vt.feed(bytes);
      EXPECT_EQ(differences(vt, g), "") << c.what << ", width " << width << ": " << show(bytes);
      // Past 80 columns a shift inside a row is a deletion and an insertion
      // (the frame's edge is not pushed past column 80), in the default pen.
      const std::size_t budget = c.budget + (width > COLS ? std::strlen("\x1b[49m\x1b[P") : 0);
      EXPECT_LE(bytes.size(), budget) << c.what << ", width " << width << ": " << show(bytes);
      EXPECT_NE(bytes.find(c.d > 0 ? "@" : "P"), std::string::npos)
          << c.what << ", width " << width << ": " << show(bytes);
      // Each shifted row takes one insertion at most: the edge pushed back in
      // one go over the blanks the deletion left.
      int inserts = 0;
      for (std::size_t at = bytes.find('@'); at != std::string::npos; at = bytes.find('@', at + 1)) ++inserts;
      EXPECT_LE(inserts, c.at ? 1 : 21) << c.what << ", width " << width << ": " << show(bytes);
      std::printf("[ figure   ] %s: %zu bytes %s\n", c.what, bytes.size(), show(bytes).substr(0, 60).c_str());
    }
}

// A sideways scroll over lines of mixed lengths, some of them reaching past
// the column where the rows' ends are pushed back in and some not: each row
// still takes one insertion, the blanks the deletions brought in being in the
// pen the insertions are made in.
TEST(Render, ASidewaysScrollOverLinesOfMixedLengthsTakesOneInsertionARow) {
  con::Shown shown;
  Vt vt(80);
  Frame f = editor_frame(1, 3, 1);
  for (int y = 3; y <= 23; ++y) {
    for (int x = 2; x <= 79; ++x) set(f, x, y, ' ', 0x03);
    text(f, 2, y, harness::word_line(static_cast<unsigned>(y), y % 3 == 1 ? 40 : 78).c_str(), 0x03);
  }
  vt.feed(con::render(shown, f, 0));
  set(f, 57, 25, '7', 0x70);  // last painted: a number of the status line, in its own pen
  vt.feed(con::render(shown, f, 0));
  Frame g = f;  // the view two columns to the right
  for (int y = 3; y <= 23; ++y)
    for (int x = 2; x <= 79; ++x)
      set(g, x, y, x + 2 <= 79 ? f.cells[((y - 1) * COLS + x + 1) * 2] : y % 3 == 1 ? ' ' : 'N', 0x03);
  const std::string bytes = con::render(shown, g, 0);
  vt.feed(bytes);
  EXPECT_EQ(differences(vt, g), "") << show(bytes);
  // Rows end where the cursor goes down or to a place.
  int most = 0, here = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') most = std::max(most, here), here = 0;
    if (bytes[i] != '\x1b' || i + 1 == bytes.size() || bytes[i + 1] != '[') continue;
    std::size_t j = i + 2;
    while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7e)) ++j;
    if (j < bytes.size() && bytes[j] == '@') ++here;
    if (j < bytes.size() && (bytes[j] == 'H' || bytes[j] == 'A' || bytes[j] == 'B'))
      most = std::max(most, here), here = 0;
    i = j;
  }
  EXPECT_EQ(std::max(most, here), 1) << show(bytes);
}

// An insertion of more blanks than it moves cells: tmux blanks only as many
// as it moves and leaves the rest, so the model takes it only where the rest
// are blanks of the background in force already.
TEST(Render, ModelTakesALargeInsertionOnlyOverBlanksOfItsBackground) {
  struct Case {
    const char* what;
    const char* row;  // written at column 71 of row 1 in the background 44
    const char* pen;  // sent before three blanks are inserted at column `at`
    int at;
    bool fine;
  };
  const Case cases[] = {
      {"the rest blanks of the background in force", "abcdef    ", "", 77, true},
      {"as many moved as brought in", "abcdefghij", "", 74, true},
      {"a letter among the rest", "abcdefg x ", "", 77, false},
      {"the rest blanks of another background", "abcdef    ", "\x1b[41m", 77, false},
  };
  for (const Case& c : cases) {
    Vt vt(80);
    vt.feed(std::string("\x1b[44m\x1b[1;71H") + c.row + c.pen + "\x1b[1;" + std::to_string(c.at) + "H\x1b[3@");
    EXPECT_EQ(vt.errors.empty(), c.fine) << c.what << ": " << vt.errors;
    if (!c.fine) continue;
    for (int x = c.at; x < c.at + 3; ++x) EXPECT_EQ(vt.at(x - 1, 0).ch, U' ') << c.what << ", column " << x;
    EXPECT_EQ(vt.at(c.at + 2, 0).ch, static_cast<char32_t>(c.row[c.at - 71])) << c.what;
  }
}

// Cursor moves change the status line's row or column number and nothing
// else: the place after the digits is saved (ESC 7) once, and later moves
// get there by restoring it (ESC 8) instead of a CUP, the status line's
// colours with it. A typed key or a scroll in between changes nothing the
// model would show otherwise.
TEST(Render, CursorMovesGoToTheCountingNumberByTheSavedCursor) {
  namespace K = con::key;
  std::vector<std::string> text;
  for (int i = 0; i < 40; ++i) text.push_back(harness::word_line(static_cast<unsigned>(i), 20 + (i * 37) % 90));
  struct Run {
    const char* what;
    std::uint16_t key;
    int presses;
    std::size_t most;  // bytes a press may take from the third on
  };
  const Run runs[] = {{"Down", K::down, 12, 14}, {"Right", K::right, 12, 14}, {"Up", K::up, 6, 14}};
  harness::fresh();
  harness::set_text(text);
  con::Shown shown;
  Vt vt(80);
  vt.feed(con::render(shown, con::snapshot(), 0));
  auto press = [&](std::uint16_t key) {
    harness::press({key});
    const Frame f = con::snapshot();
    const std::string bytes = con::render(shown, f, 0);
    vt.feed(bytes);
    EXPECT_EQ(differences(vt, f), "") << show(bytes);
    return bytes;
  };
  const std::string restore{'\x1b', '8'};  // ESC 8
  for (const Run& r : runs) {
    std::size_t total = 0;
    for (int i = 0; i < r.presses; ++i) {
      const std::string bytes = press(r.key);
      if (i < 2) continue;
      total += bytes.size();
      EXPECT_LE(bytes.size(), r.most) << r.what << " " << i + 1 << ": " << show(bytes);
      EXPECT_EQ(bytes.rfind(restore, 0), 0u) << r.what << " " << i + 1 << ": " << show(bytes);
    }
    std::printf("[ figure   ] %s from the third press: %.1f bytes a press\n", r.what,
                static_cast<double>(total) / (r.presses - 2));
    for (std::uint16_t k : harness::typed("ab")) press(k);
    press(K::pgdn);
  }
}

// Enter mid-line: the rest of the line goes down with the lines below it;
// Ctrl-J joins lines again. Every frame shows right through the model, at
// each size. On 80 columns a split is a scroll, and of the colours of the
// frame's edge, the text and the numbers, two are chosen once each: the
// numbers go first, in the colours the last frame left in force.
TEST(Render, SplittingLinesScrollsAndSetsEachColourOnce) {
  namespace K = con::key;
  std::vector<std::string> text;
  for (int i = 0; i < 40; ++i) text.push_back(harness::word_line(static_cast<unsigned>(i), 30 + (i * 37) % 90));
  struct Size {
    int width, rows;
  };
  for (const Size size : {Size{80, ROWS}, Size{93, ROWS}, Size{80, ROWS - 1}}) {
    harness::fresh();
    harness::set_text(text);
    con::Shown shown;
    shown.wide = size.width > COLS;
    shown.columns = size.width;
    shown.rows = size.rows;
    Vt vt(size.width, size.rows);
    vt.feed(con::render(shown, con::snapshot(), 0));
    auto press = [&](std::uint16_t key) {
      harness::press({key});
      const Frame f = con::snapshot();
      const std::string bytes = con::render(shown, f, 0);
      vt.feed(bytes);
      EXPECT_EQ(differences(vt, f), "") << size.width << "x" << size.rows << ": " << show(bytes);
      return bytes;
    };
    std::size_t total = 0;
    const int lines = 8;
    for (int line = 0; line < lines; ++line) {
      press(K::home);
      for (int i = 0; i < 10; ++i) press(K::right);
      const std::string bytes = press(K::enter);
      total += bytes.size();
      press(K::down);
      if (size.width != COLS || size.rows != ROWS) continue;
      EXPECT_NE(bytes.find("r\x1b["), std::string::npos) << "a scroll: " << show(bytes);
      int colours = 0;  // SGR sequences
      for (std::size_t at = 0; (at = bytes.find("\x1b[", at)) != std::string::npos; ++at) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        colours += end != std::string::npos && bytes[end] == 'm';
      }
      EXPECT_LE(colours, 2) << show(bytes);
      EXPECT_LE(bytes.size(), 110u) << "line " << line + 1 << ": " << show(bytes);
    }
    std::printf("[ figure   ] Enter at column 11, %dx%d: %.1f bytes a press\n", size.width, size.rows,
                static_cast<double>(total) / lines);
    for (int line = 0; line < 4; ++line) press(K::up), press(K::up), press(K::ctrl_j);
  }
}

}  // namespace
