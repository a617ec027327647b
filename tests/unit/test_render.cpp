// The renderer, checked by playing its bytes into a small model of a
// terminal and comparing what the model shows with the frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cp437.h"
#include "render.h"

namespace {

using con::COLS;
using con::CursorLook;
using con::Frame;
using con::ROWS;

// Show bytes readably for failure messages.
std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) out += "\\e";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\b') out += "\\b";
    else if (c == '\a') out += "\\a";
    else out += static_cast<char>(c);
  }
  return out;
}

// A terminal as far as the renderer may use it: cursor moves, SGR colours,
// scrolling regions with index, reverse index and SU/SD, erase in display and erase of characters (ECH),
// DECTCEM and DECSCUSR, UTF-8 text with xterm's deferred wrap. Anything
// else it is sent is a test failure. Erasing uses the current background.
struct Vt {
  struct Cell {
    char32_t ch = U' ';
    int fg = 39, bg = 49;
  };
  int w, h = ROWS;
  std::vector<Cell> cells;
  int x = 0, y = 0;  // 0-based
  bool wrap_pending = false;
  int top = 0, bottom = ROWS - 1;
  int fg = 39, bg = 49;
  bool cursor_visible = true;
  int shape = 0;
  int bells = 0;
  std::string errors;

  explicit Vt(int width) : w(width), cells(static_cast<std::size_t>(width * ROWS)) {}

  Cell& at(int cx, int cy) { return cells[static_cast<std::size_t>(cy * w + cx)]; }

  void blank_row(int r) {
    for (int c = 0; c < w; ++c) at(c, r) = Cell{U' ', 39, bg};
  }
  void scroll_up(int n) {
    for (int i = 0; i < n; ++i) {
      for (int r = top; r < bottom; ++r)
        for (int c = 0; c < w; ++c) at(c, r) = at(c, r + 1);
      blank_row(bottom);
    }
  }
  void scroll_down(int n) {
    for (int i = 0; i < n; ++i) {
      for (int r = bottom; r > top; --r)
        for (int c = 0; c < w; ++c) at(c, r) = at(c, r - 1);
      blank_row(top);
    }
  }
  void line_feed() {
    wrap_pending = false;
    if (y == bottom) scroll_up(1);
    else if (y < h - 1) ++y;
  }
  void print(char32_t ch) {
    if (wrap_pending) {
      x = 0;
      line_feed();
    }
    at(x, y) = Cell{ch, fg, bg};
    if (x == w - 1) wrap_pending = true;
    else ++x;
  }
  void sgr(const std::vector<int>& p) {
    if (p.empty()) fg = 39, bg = 49;
    for (int v : p) {
      if (v == 0) fg = 39, bg = 49;
      else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) fg = v;
      else if ((v >= 40 && v <= 47) || v == 49) bg = v;
      else errors += "SGR " + std::to_string(v) + "; ";
    }
  }
  void csi(const std::string& params, char final) {
    std::vector<int> p;
    std::string priv, inter;
    int cur = -1;
    for (char c : params) {
      if (c >= '0' && c <= '9') cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
      else if (c == ';') p.push_back(cur < 0 ? 0 : cur), cur = -1;
      else if (c == '?') priv += c;
      else inter += c;
    }
    if (cur >= 0 || !p.empty()) p.push_back(cur < 0 ? 0 : cur);
    auto arg = [&p](std::size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    const bool in_region = y >= top && y <= bottom;
    if (!priv.empty()) {
      if (priv == "?" && p.size() == 1 && p[0] == 25 && (final == 'h' || final == 'l'))
        cursor_visible = final == 'h';
      else errors += "private CSI " + params + final + "; ";
      return;
    }
    if (inter == " " && final == 'q') {
      shape = arg(0, 0);
      return;
    }
    if (!inter.empty()) {
      errors += "CSI " + params + final + "; ";
      return;
    }
    wrap_pending = false;
    switch (final) {
      case 'H': case 'f': y = std::min(arg(0, 1), h) - 1, x = std::min(arg(1, 1), w) - 1; break;
      case 'A': y = std::max(y - arg(0, 1), in_region ? top : 0); break;
      case 'B': y = std::min(y + arg(0, 1), in_region ? bottom : h - 1); break;
      case 'C': x = std::min(x + arg(0, 1), w - 1); break;
      case 'D': x = std::max(x - arg(0, 1), 0); break;
      case 'G': x = std::min(arg(0, 1), w) - 1; break;
      case 'm': sgr(p); break;
      case 'r': {
        const int t = arg(0, 1) - 1, b = arg(1, h) - 1;
        if (t < b) top = t, bottom = b;
        x = 0, y = 0;
        break;
      }
      case 'X':
        for (int k = 0; k < arg(0, 1) && x + k < w; ++k) at(x + k, y) = Cell{U' ', 39, bg};
        break;
      case 'S': scroll_up(arg(0, 1)); break;
      case 'T': scroll_down(arg(0, 1)); break;
      case 'J':
        if (arg(0, 0) == 2) {
          for (int r = 0; r < h; ++r) blank_row(r);
        } else {
          errors += "ED " + params + "; ";
        }
        break;
      default: errors += std::string("CSI ") + params + final + "; ";
    }
  }
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
      const unsigned char c = byte(i);
      if (c == 0x1B) {
        if (i + 1 < n && bytes[i + 1] == '[') {
          std::size_t j = i + 2;
          while (j < n && byte(j) >= 0x20 && byte(j) <= 0x3F) ++j;
          if (j >= n) {
            errors += "cut CSI; ";
            return;
          }
          csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
          i = j + 1;
        } else if (i + 1 < n && bytes[i + 1] == 'M') {
          wrap_pending = false;
          if (y == top) scroll_down(1);
          else if (y > 0) --y;
          i += 2;
        } else {
          errors += "ESC " + std::string(1, i + 1 < n ? bytes[i + 1] : '?') + "; ";
          i += 2;
        }
        continue;
      }
      if (c == '\r') x = 0, wrap_pending = false;
      else if (c == '\n') line_feed();
      else if (c == '\b') x = std::max(x - 1, 0), wrap_pending = false;
      else if (c == '\a') ++bells;
      else if (c < 0x20 || c == 0x7F) errors += "control " + std::to_string(c) + "; ";
      else if (c < 0x80) print(c);
      else {
        const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (int k = 1; k < len; ++k) cp = cp << 6 | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
        print(cp);
        i += static_cast<std::size_t>(len);
        continue;
      }
      ++i;
    }
  }
};

constexpr int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Compare the model with a frame: every cell's glyph and colours, the blank
// default columns right of 80, the cursor's place, visibility and shape.
std::string differences(Vt& vt, const Frame& f) {
  std::string d = vt.errors;
  for (int r = 0; r < ROWS; ++r)
    for (int c = 0; c < vt.w; ++c) {
      const Vt::Cell& got = vt.at(c, r);
      if (c >= COLS) {
        if (got.ch != U' ' || got.bg != 49) d += "past 80 at " + std::to_string(c + 1) + "," + std::to_string(r + 1) + "; ";
        continue;
      }
      const unsigned char ch = f.cells[(r * COLS + c) * 2];
      const int attr = f.cells[(r * COLS + c) * 2 + 1];
      const int fg = ((attr & 8) ? 90 : 30) + ansi_of[attr & 7];
      const int bg = 40 + ansi_of[(attr >> 4) & 7];
      const bool blank = got.ch == U' ';  // a blank's foreground does not show
      if (got.ch != con::cp437_to_unicode(ch) || (!blank && got.fg != fg) || got.bg != bg) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "cell %d,%d is U+%04X %d/%d, want U+%04X %d/%d; ", c + 1, r + 1,
                      unsigned(got.ch), got.fg, got.bg, unsigned(con::cp437_to_unicode(ch)), fg, bg);
        d += buf;
        if (d.size() > 600) return d;
      }
    }
  if (vt.wrap_pending || vt.x != f.x - 1 || vt.y != f.y - 1)
    d += "cursor at " + std::to_string(vt.x + 1) + "," + std::to_string(vt.y + 1) + "; ";
  if (vt.top != 0 || vt.bottom != ROWS - 1) d += "scrolling region left set; ";
  const bool visible = f.look != CursorLook::hidden;
  if (vt.cursor_visible != visible) d += "cursor visibility; ";
  if (visible && vt.shape != (f.look == CursorLook::block ? 1 : 3)) d += "cursor shape; ";
  return d;
}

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
  const int kind = static_cast<int>(rng() % 5);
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
  if (kind == 2 || kind == 4) {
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
  if (kind == 3 || rng() % 3 == 0) f.x = 1 + static_cast<int>(rng() % COLS), f.y = 1 + static_cast<int>(rng() % ROWS);
  if (rng() % 4 == 0) f.look = static_cast<CursorLook>(rng() % 3);
  return f;
}

TEST(Render, RandomChangesLeaveTheTerminalShowingTheFrame) {
  std::mt19937 rng(2024);
  for (int width : {80, 93}) {
    for (int run = 0; run < 25; ++run) {
      Vt vt(width);
      // Whatever the terminal held before, and whatever region and colours.
      for (auto& c : vt.cells) c = Vt::Cell{U'#', 31, 42};
      vt.top = 3, vt.bottom = 9, vt.fg = 35, vt.bg = 44;
      con::Shown shown;
      shown.wide = width > COLS;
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
    }
  }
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
// changes, characters, and anything else.
struct Pieces {
  int moves = 0, colours = 0, chars = 0, other = 0;
};
Pieces pieces(const std::string& s) {
  Pieces p;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x3F) ++j;
      const char final = j < s.size() ? s[j] : '?';
      if (std::string("HABCDG").find(final) != std::string::npos) ++p.moves;
      else if (final == 'm') ++p.colours;
      else ++p.other;
      i = j + 1;
    } else if (c == '\r' || c == '\n' || c == '\b') {
      ++p.moves, ++i;
    } else if (c >= 0x20 && c != 0x7F) {
      ++p.chars;
      i += c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    } else {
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

}  // namespace
