// The terminal model: the renderer's bytes replayed onto a grid of cells,
// for comparing what a terminal would show with the frame meant.
#include "vt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cp437.h"

namespace vt {

// Columns are 0-based, so the first stops stand at x = 8, 16, 24; column 0 has none. The scrolling
// region starts as the whole screen.
Term::Term(int width, int height)
    : w(width), h(height), cells(static_cast<std::size_t>(width * height)), bottom(height - 1),
      tabs(static_cast<std::size_t>(width)) {
  for (int c = 8; c < w; c += 8) tabs[static_cast<std::size_t>(c)] = true;
}

// The blanks keep the background in force but take the default foreground, as do the blanks made
// by ECH, ICH and DCH.
void Term::blank_row(int r) {
  for (int c = 0; c < w; ++c) at(c, r) = Cell{U' ', 39, bg};
}

void Term::scroll_up(int n) {
  for (int i = 0; i < n; ++i) {
    // Rows are copied from the top down, so each one reads a neighbour that has not yet been
    // overwritten; scroll_down needs the opposite order. Rows outside top..bottom stay put, and an
    // n beyond the region's height just leaves it blank.
    for (int r = top; r < bottom; ++r)
      for (int c = 0; c < w; ++c) at(c, r) = at(c, r + 1);
    blank_row(bottom);
  }
}

void Term::scroll_down(int n) {
  for (int i = 0; i < n; ++i) {
    for (int r = bottom; r > top; --r)
      for (int c = 0; c < w; ++c) at(c, r) = at(c, r - 1);
    blank_row(top);
  }
}

// Only the bottom margin scrolls. Below the region the cursor steps down to the last row and stays
// there. The column is kept, since LF does not imply CR.
void Term::line_feed() {
  wrap_pending = false;
  if (y == bottom) scroll_up(1);
  else if (y < h - 1) ++y;
}

namespace {
// The DEC line-drawing set for the letters 0x60-0x7E.
char32_t line_drawing_glyph(char32_t ch) {
  // Indexed from 0x60: 'q' is 0x71, so entry 17, the horizontal line.
  static constexpr char32_t set[] = {U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘',
                                     U'┐', U'┌', U'└', U'┼', U'⎺', U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤',
                                     U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
  return ch >= 0x60 && ch <= 0x7E ? set[ch - 0x60] : ch;
}
}  // namespace

void Term::print(char32_t ch) {
  if (line_drawing) ch = line_drawing_glyph(ch);
  // A glyph in the last column leaves the cursor on it with the wrap pending; only the next glyph
  // moves to column 0 of the following line, scrolling if needed. So filling the bottom right cell
  // does not scroll by itself.
  if (wrap_pending) {
    x = 0;
    line_feed();
  }
  at(x, y) = Cell{ch, fg, bg};
  if (x == w - 1) wrap_pending = true;
  else ++x;
}

void Term::sgr(const std::vector<int>& p) {
  // ESC [ m without parameters is a full reset, the same as 0.
  if (p.empty()) fg = 39, bg = 49;
  // Each value is taken by itself, so bold (1) or the 38 of an extended colour ends up in errors.
  for (int v : p) {
    if (v == 0) fg = 39, bg = 49;
    else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) fg = v;
    else if ((v >= 40 && v <= 47) || v == 49) bg = v;
    else errors += "SGR " + std::to_string(v) + "; ";
  }
}

// Insert n blanks at the cursor, or delete n cells there; the cells right
// of it move up to the right margin, blanks of the background fill in.
void Term::shift(int n, bool insert) {
  if (y < top || y > bottom) {
    errors += std::string(insert ? "ICH" : "DCH") + " outside the scrolling region; ";
    return;
  }
  if (wrap_pending) {
    errors += std::string(insert ? "ICH" : "DCH") + " while waiting to wrap; ";
    return;
  }
  // From here n is at most the number of cells from the cursor to the margin, which keeps the
  // copies below within the row.
  n = std::min(n, w - x);
  // With w = 80, x = 70 and n = 8, two cells move, and the loop checks columns 72 to 77, the ones
  // on which the terminals may differ. It has to run before the row is changed.
  if (insert && n > w - x - n) {
    // tmux 3.3a then blanks only as many cells as it moves, from the
    // cursor on, and leaves the rest of the n as they were; xterm blanks
    // all n. They agree where the rest are blanks of this background.
    for (int c = x + (w - x - n); c < x + n; ++c)
      if (at(c, y).ch != U' ' || at(c, y).bg != bg) {
        errors += "ICH " + std::to_string(n) + " at column " + std::to_string(x + 1) +
                  " moves fewer cells and leaves no blanks of the background at column " + std::to_string(c + 1) + "; ";
        return;
      }
  }
  Cell* row = &at(0, y);
  if (insert) {
    // Copied from the right margin leftwards, so that no source cell is overwritten before it is
    // read; deletion goes the other way.
    for (int c = w - 1; c >= x + n; --c) row[c] = row[c - n];
    for (int c = x; c < x + n; ++c) row[c] = Cell{U' ', 39, bg};
  } else {
    for (int c = x; c < w - n; ++c) row[c] = row[c + n];
    for (int c = w - n; c < w; ++c) row[c] = Cell{U' ', 39, bg};
  }
}

// Move to the next tab stop, or to the right margin when there is none.
void Term::tab() {
  if (wrap_pending) {
    errors += "HT while waiting to wrap; ";
    return;
  }
  // The increment sits in the test: x advances first and then its new column is checked, so a
  // cursor already on a stop goes on to the next one.
  while (x < w - 1 && !tabs[static_cast<std::size_t>(++x)]) {
  }
}

void Term::csi(const std::string& params, char final) {
  std::vector<int> p;
  std::string priv, inter;
  // -1 means no digit seen since the last separator, which tells an empty parameter from a missing
  // one.
  int cur = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
    else if (c == ';') p.push_back(cur < 0 ? 0 : cur), cur = -1;
    else if (c == '?') priv += c;
    else inter += c;
  }
  // "5;" gives {5, 0} and ";" gives {0, 0}, while no parameters at all leave p empty, which sgr
  // relies on.
  if (cur >= 0 || !p.empty()) p.push_back(cur < 0 ? 0 : cur);
  // A missing parameter and a 0 both take the default, so ESC [ 0 A moves up one row.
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
  // Handled ahead of the reset below, because shift must still see a pending wrap to report it.
  if (final == '@' || final == 'P') {
    shift(arg(0, 1), final == '@');
    return;
  }
  wrap_pending = false;
  switch (final) {
    // Positions arrive 1-based and are cut to the screen: 5;200 on 80 columns gives y = 4, x = 79.
    case 'H': case 'f': y = std::min(arg(0, 1), h) - 1, x = std::min(arg(1, 1), w) - 1; break;
    case 'A': y = std::max(y - arg(0, 1), in_region ? top : 0); break;
    case 'B': y = std::min(y + arg(0, 1), in_region ? bottom : h - 1); break;
    case 'C': x = std::min(x + arg(0, 1), w - 1); break;
    case 'D': x = std::max(x - arg(0, 1), 0); break;
    case 'G': x = std::min(arg(0, 1), w) - 1; break;
    case 'm': sgr(p); break;
    case 'r': {
      // Without parameters this is the whole screen again; 5;20 gives rows 4 to 19.
      const int t = arg(0, 1) - 1, b = arg(1, h) - 1;
      if (t < b) top = t, bottom = b;
      x = 0, y = 0;
      break;
    }
    case 'X':
      for (int k = 0; k < arg(0, 1) && x + k < w; ++k) at(x + k, y) = Cell{U' ', 39, bg};
      break;
    case 'g':
      if (arg(0, 0) == 0) tabs[static_cast<std::size_t>(x)] = false;
      else if (p[0] == 3) tabs.assign(tabs.size(), false);
      else errors += "TBC " + params + "; ";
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

// No partial sequence is kept between calls, so each escape sequence and UTF-8 character must be
// complete within one string.
void Term::feed(const std::string& bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char c = byte(i);
    if (c == 0x1B) {
      if (i + 1 < n && bytes[i + 1] == '[') {
        // Skips parameter and intermediate bytes (0x20 to 0x3F); the first byte outside that range
        // is the final one.
        std::size_t j = i + 2;
        while (j < n && byte(j) >= 0x20 && byte(j) <= 0x3F) ++j;
        if (j >= n) {
          errors += "cut CSI; ";
          return;
        }
        csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (i + 2 < n && bytes[i + 1] == '(' && (bytes[i + 2] == '0' || bytes[i + 2] == 'B')) {
        line_drawing = bytes[i + 2] == '0';
        i += 3;
      } else if (i + 1 < n && bytes[i + 1] == '7') {
        saved = Saved{true, x, y, fg, bg, wrap_pending, line_drawing};
        ++saves;
        i += 2;
      } else if (i + 1 < n && bytes[i + 1] == '8') {
        // The saved state stays valid after a restore, so one save can serve several restores.
        if (!saved.valid) errors += "DECRC with nothing saved; ";
        else x = saved.x, y = saved.y, fg = saved.fg, bg = saved.bg, wrap_pending = saved.wrap_pending,
             line_drawing = saved.line_drawing;
        ++restores;
        i += 2;
      } else if (i + 1 < n && bytes[i + 1] == 'H') {
        tabs[static_cast<std::size_t>(x)] = true;
        i += 2;
      } else if (i + 1 < n && bytes[i + 1] == 'M') {
        // Reverse index scrolls only on the region's top row; elsewhere it just moves up, stopping
        // at row 0.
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
    else if (c == '\t') tab();
    else if (c < 0x20 || c == 0x7F) errors += "control " + std::to_string(c) + "; ";
    else if (c < 0x80) print(c);
    else {
      const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      // The lead byte gives its low bits and each further byte six more: E2 94 80 becomes 2, then
      // 0x94, then U+2500.
      char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (int k = 1; k < len; ++k) cp = cp << 6 | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
      print(cp);
      i += static_cast<std::size_t>(len);
      continue;
    }
    ++i;
  }
}

std::string differences(Term& t, const con::Frame& whole) {
  using con::COLS;
  using con::ROWS;
  // Frame attributes number colours with blue as 1 and red as 4, ANSI the other way round.
  // Attribute 0x1F thus expects foreground 97 and background 44.
  static constexpr int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  con::Frame f = whole;
  if (t.h == ROWS - 1) {  // a 24-row terminal leaves out row 24 and shows row 25 there
    std::memcpy(f.cells + (ROWS - 2) * COLS * 2, whole.cells + (ROWS - 1) * COLS * 2, COLS * 2);
    if (f.y >= ROWS - 1) f.y = ROWS - 1;
  }
  // Starting from the model's errors means a disallowed sequence fails the comparison even if the
  // picture is right.
  std::string d = t.errors;
  for (int r = 0; r < t.h; ++r)
    for (int c = 0; c < t.w; ++c) {
      const Term::Cell& got = t.at(c, r);
      if (c >= COLS) {
        if (got.ch != U' ' || got.bg != 49)
          d += "past 80 at " + std::to_string(c + 1) + "," + std::to_string(r + 1) + "; ";
        continue;
      }
      const unsigned char ch = f.cells[(r * COLS + c) * 2];
      const int attr = f.cells[(r * COLS + c) * 2 + 1];
      const int fg = ((attr & 8) ? 90 : 30) + ansi_of[attr & 7];
      // Only three background bits are used; the attribute's top bit plays no part in the
      // comparison.
      const int bg = 40 + ansi_of[(attr >> 4) & 7];
      const bool blank = got.ch == U' ';  // a blank's foreground does not show
      if (got.ch != con::cp437_to_unicode(ch) || (!blank && got.fg != fg) || got.bg != bg) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "cell %d,%d is U+%04X %d/%d, want U+%04X %d/%d; ", c + 1, r + 1,
                      unsigned(got.ch), got.fg, got.bg, unsigned(con::cp437_to_unicode(ch)), fg, bg);
        d += buf;
        // Keeps a badly wrong screen from flooding the failure message; the cursor and mode checks
        // below are then skipped.
        if (d.size() > 600) return d;
      }
    }
  // The frame counts the cursor from 1, the model from 0. A pending wrap counts as a difference
  // even at the right coordinates, since the next glyph would land elsewhere.
  if (t.wrap_pending || t.x != f.x - 1 || t.y != f.y - 1)
    d += "cursor at " + std::to_string(t.x + 1) + "," + std::to_string(t.y + 1) + "; ";
  if (t.top != 0 || t.bottom != t.h - 1) d += "scrolling region left set; ";
  if (t.line_drawing) d += "line-drawing set left in force; ";
  const bool visible = f.look != con::CursorLook::hidden;
  if (t.cursor_visible != visible) d += "cursor visibility; ";
  // In DECSCUSR 1 is a blinking block and 3 a blinking underline. The initial shape 0 matches
  // neither, so a visible cursor must have had its shape set.
  if (visible && t.shape != (f.look == con::CursorLook::block ? 1 : 3)) d += "cursor shape; ";
  return d;
}

// Other bytes, UTF-8 included, pass through unchanged.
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

}  // namespace vt
