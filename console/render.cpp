// The renderer: from what the terminal shows to the next frame, the shortest
// bytes it finds (scrolls, row shifts, cursor moves, erases and colours).
#include "render.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "display.h"

namespace con {

namespace {

constexpr int CELLS = COLS * ROWS;
constexpr std::uint16_t UNKNOWN = 0xFFFF;  // a cell whose content the terminal may not show
constexpr int MAX_GAP = 8;                  // longest run of unchanged cells rewritten to move right
constexpr int MIN_ERASE = 8;                // shortest run of blanks erased (ECH) instead of written
constexpr int MIN_SHIFT = 3;                // fewest cells a sideways shift must spare to be tried
constexpr int MAX_CANDIDATES = 8;           // shifts tried on one row
constexpr int MIN_SPARED = 6;               // a shift sparing no more cells than this costs more than it saves

// The tab stops the renderer keeps (columns, ascending), all others cleared:
// one just left of the frame's right edge, where the shifts of a row's text
// end, so that a single HT takes the cursor there. A stop between the text
// and it would cost a byte on each of those trips.
constexpr int tab_stops[] = {COLS - 1};

// Save and restore the cursor: its place, the pen, the character set.
constexpr char DECSC[] = {'\x1b', '7', '\0'};
constexpr char DECRC[] = {'\x1b', '8', '\0'};

// The terminal's colour number of each DOS colour: red and blue bits swapped.
constexpr int ansi_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR foreground of an attribute: 30-37, or 90-97 for the bright colours.
constexpr int fg_code_of(int attr) { return ((attr & 8) ? 90 : 30) + ansi_of[attr & 7]; }

// The SGR background of an attribute: bits 4-6 only, 40-47.
constexpr int bg_code_of(int attr) { return 40 + ansi_of[(attr >> 4) & 7]; }

// Both for each attribute, worked out once.
struct Codes {
  unsigned char fg[256], bg[256];
  constexpr Codes() : fg{}, bg{} {
    for (int a = 0; a < 256; ++a)
      fg[a] = static_cast<unsigned char>(fg_code_of(a)), bg[a] = static_cast<unsigned char>(bg_code_of(a));
  }
};
constexpr Codes codes;
int fg_code(int attr) { return codes.fg[attr & 0xFF]; }
int bg_code(int attr) { return codes.bg[attr & 0xFF]; }

// A cell as it looks: character (the zero byte shows as a blank) in the high
// byte, attribute without the blink bit in the low byte. A character code
// page 437 lacks that the terminal shows itself has its number (display.h)
// in the high byte and bit 7 set in the low one.
std::uint16_t look(const Frame& f, int i) {
  unsigned char ch = f.cells[2 * i];
  const int attr = f.cells[2 * i + 1] & 0x7F;
  if (ch == STAND_IN && f.others[i])
    if (const unsigned char n = other_number(f.others[i])) return static_cast<std::uint16_t>(n << 8 | 0x80 | attr);
  if (ch == 0) ch = ' ';
  return static_cast<std::uint16_t>(ch << 8 | attr);
}

// The glyph a look is sent as.
const Glyph& glyph_of(const Glyph* glyphs, std::uint16_t v) {
  return (v & 0x80) ? other_glyph(static_cast<unsigned char>(v >> 8)) : glyphs[v >> 8];
}

// A hash of a row of cells, to tell rows apart quickly.
std::uint64_t row_hash(const std::uint16_t* row) {
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  for (int x = 0; x < COLS; x += 4) {
    std::uint64_t w;
    std::memcpy(&w, row + x, sizeof w);
    h = (h ^ w) * 0x100000001B3u;
    h ^= h >> 29;
  }
  return h;
}

// Append a decimal number.
void num(std::string& s, int n) {
  char buf[12];
  char* const end = buf + sizeof buf;
  char* p = end;
  do *--p = static_cast<char>('0' + n % 10), n /= 10;
  while (n > 0);
  s.append(p, static_cast<std::size_t>(end - p));
}

// The digits num() appends for n (n >= 0).
int digits(int n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  int d = 3;
  for (n /= 1000; n > 0; n /= 10) ++d;
  return d;
}

// Append a control sequence CSI n X, the number left out when it is 1.
void csi(std::string& s, int n, char final) {
  s += "\x1b[";
  if (n != 1) num(s, n);
  s += final;
}

// The bytes csi() appends for n.
int csi_len(int n) { return n == 1 ? 3 : 3 + digits(n); }

// Move back n columns: BS up to three times, else CUB.
void back(std::string& s, int n) {
  if (n <= 3) s.append(static_cast<std::size_t>(n), '\b');
  else csi(s, n, 'D');
}
int back_len(int n) { return n <= 3 ? n : csi_len(n); }

// The length of the run of blanks like the cell at column x of row y that
// ends at the last cell of the run still to be changed; 0 if that cell is
// not a blank.
int blank_run(const std::uint16_t* cur, const std::uint16_t* want, int x, int y) {
  const int i = (y - 1) * COLS + (x - 1);
  if ((want[i] >> 8) != ' ') return 0;
  int n = 0;
  for (int k = 0; x + k <= COLS && want[i + k] == want[i]; ++k)
    if (cur[i + k] != want[i]) n = k + 1;
  return n;
}

// A band of rows that moved: rows top..bottom of the terminal scroll by k,
// up (the content moves towards row 1) or down.
struct Scroll {
  int top = 0, bottom = 0, k = 0;
  bool up = false;
  int pen = -1;  // an attribute whose colours are selected first, so that the rows come in blank in them; -1 none
};

// A sideways move of part of one row: delete n cells at column `del`, then
// insert n blanks at column `ins` (0: not sent). Both together move the
// cells between them and leave the rest of the row, the frame's right edge
// included, where it is; one alone moves everything up to the right margin.
struct Shift {
  int n, del, ins;
};

// The DOS attribute of an SGR pen, -1 if it has none (unknown, default).
int attr_of_pen(int fg, int bg) {
  int f = -1, b = -1;
  for (int a = 0; a < 16; ++a)
    if (fg_code(a) == fg) f = a;
  for (int a = 0; a < 8; ++a)
    if (bg_code(a << 4) == bg) b = a;
  return f < 0 || b < 0 ? -1 : b << 4 | f;
}

// A way across a row that across() found: its length, and what to send.
struct Across {
  enum Kind : std::uint8_t { none, left, forward, tabs, gap } kind = none;
  int len = 0;
  int n = 0;     // tabs: the HTs
  int back = 0;  // left, tabs: the columns back after them
};

// What a painter knows besides the bytes and the cells: what trying a row
// two ways must put back in between.
struct PainterState {
  int cx = 0, cy = 0;          // cursor; cx 0: column not known (past column 80), cy 0 unknown
  int fg = 0, bg = 0;          // SGR pen in force, 0 unknown
  int top = 0, bottom = 0;     // scrolling region in force, 0 none
  int shape = 0;               // DECSCUSR shape in force, 0 unknown
  int visible = -1;            // cursor shown 1, hidden 0, unknown -1
  bool wide = false;           // columns right of 80 exist
  int columns = COLS;          // the terminal's columns (more than COLS when wide)
  bool line_drawing = false;   // the line-drawing character set is in force
  // Paint each row's cells a pen at a time (the pen in force first, the one
  // most cells want last), so that the next row starts in the pen it wants.
  bool grouped = false;
  // DECSC/DECRC: with `save_wanted`, the first time the cursor stands at the
  // frame's cursor place (target) the position, pen and character set are
  // saved (ESC 7) and at the end restored (ESC 8), which is shorter than a
  // move back and a change of colours when other cells are painted after.
  bool save_wanted = false;
  bool saved = false;         // saved at the target, to be restored at the end
  bool target_saved = false;  // the same, and it stays set once restored
  int target_x = 0, target_y = 0;
  // The cursor the terminal holds saved, from this frame or an earlier one:
  // ESC 8 takes the cursor there and selects its pen (and the ASCII set).
  bool held = false;
  int held_x = 0, held_y = 0, held_fg = 0, held_bg = 0;
};

// The bytes pen() sends to select an attribute's colours over the pen (f, b):
// CSI, the parameters fg_param() gives and the background's, m.
int pen_len(int f, int b, int attr) {
  const int nf = fg_code(attr), nb = bg_code(attr);
  if (nf == f && nb == b) return 0;
  const int fg_len = nf == f ? 0 : !display().linux_console ? 2 : nf >= 90 ? 4 : 5;
  return 3 + fg_len + (nf != f && nb != b ? 1 : 0) + (nb != b ? 2 : 0);
}

// A move of the cursor as measured: its length, and what to send.
struct Move {
  int len = 0;
  bool cup = false;  // by CUP; else by rows (LF, CUD, CUU), then across the row
  enum How : std::uint8_t { cha, from_cursor, from_start } how = cha;
  Across a;
};

// The bytes under way and what the terminal will show once they are written.
struct Painter : PainterState {
  std::string out;             // bytes to send
  std::uint16_t cur[CELLS];    // what each cell will show (UNKNOWN if not known)
  bool aborted = false;        // the paint stopped short of its end (see paint())
  int last_x = 0, last_y = 0;  // the cursor after the last cell it wrote, 0 if it wrote none
  int rows = ROWS;             // the rows shown
  const Glyph* glyphs = display().glyphs;  // how each screen byte is sent

  // Save the cursor if it is wanted and the cursor is at its target, the
  // line-drawing set is not in force (the restore would bring it back), and
  // the cursor does not wait to wrap (cx known). A region held meanwhile is
  // given up before the restore, which puts the cursor back all the same.
  void maybe_save() {
    if (!save_wanted || saved || line_drawing || cx == 0 || cx != target_x || cy != target_y) return;
    hold();
    saved = target_saved = true;
  }
  // Save the cursor where it stands, with the pen.
  void hold() {
    out += DECSC;
    held = true;
    held_x = cx, held_y = cy, held_fg = fg, held_bg = bg;
  }
  // Put back what maybe_save() saved: the cursor at its target, the pen.
  void restore() {
    if (!saved) return;
    out += DECRC;
    cx = held_x, cy = held_y;
    fg = held_fg, bg = held_bg;
    line_drawing = false;
    saved = false;
  }

  // Tell which part of the screen a row is in while a region is held: moves
  // by rows inside one part never cross a margin (or scroll at one).
  int zone(int y) const {
    if (top == 0) return 0;
    return y < top ? 0 : y <= bottom ? 1 : 2;
  }
  // Tell whether a move by rows (LF, CUD, CUU) from row `from` reaches row
  // `to`: inside one part, or into the region from above or below it, where
  // no margin stops it first.
  bool by_rows(int from, int to) const {
    const int a = zone(from), b = zone(to);
    return a == b || (b == 1 && ((a == 0 && to > from) || (a == 2 && to < from)));
  }

  // The column an HT from column h reaches: the next of our tab stops, or
  // else the right margin, column 80 when no columns lie past it (0: a
  // margin of a width not known).
  int tab_from(int h) const {
    for (int stop : tab_stops)
      if (stop > h) return stop;
    return wide ? 0 : COLS;
  }

  // Find the shortest bytes that move from column h (known: the cursor does
  // not wait to wrap) to column x on row y without leaving the row. Of ways
  // as long, the first tried is kept: CUF, then tabs, then the gap.
  Across across(int h, int x, int y) const { return across(h, x, y, fg, bg, line_drawing); }
  // The same with the pen (pf, pb) and the set `ld` in force.
  Across across(int h, int x, int y, int pf, int pb, bool ld) const {
    if (x == h) return {};
    if (x < h) return {Across::left, back_len(h - x), 0, h - x};
    Across best{Across::forward, csi_len(x - h)};
    // HTs to the stop at or next past x, then back to x.
    int tabs = 0;
    for (int c = h; c < x;) {
      const int next = tab_from(c);
      if (next <= c) break;
      ++tabs;
      c = next;
      if (c >= x && tabs + back_len(c - x) < best.len) best = {Across::tabs, tabs + back_len(c - x), tabs, c - x};
    }
    // Rewrite the unchanged cells between, if that is shorter; each cell
    // takes a byte at least.
    if (x - h <= MAX_GAP && x - h < best.len) {
      int len = 0;
      bool ok = true;
      for (int c = h; c < x && ok; ++c) {
        const std::uint16_t v = cur[(y - 1) * COLS + (c - 1)];
        ok = v != UNKNOWN && fg_code(v & 0xFF) == pf && bg_code(v & 0xFF) == pb &&
             glyph_of(glyphs, v).line_drawing == ld;
        if (ok) len += glyph_of(glyphs, v).len;
      }
      if (ok && len < best.len) best = {Across::gap, len};
    }
    return best;
  }

  // Append the bytes of a way across() found from column h to column x on row y.
  void send_across(const Across& a, int h, int x, int y) {
    switch (a.kind) {
      case Across::none: break;
      case Across::left: back(out, a.back); break;
      case Across::forward: csi(out, x - h, 'C'); break;
      case Across::tabs:
        out.append(static_cast<std::size_t>(a.n), '\t');
        back(out, a.back);
        break;
      case Across::gap:  // the cells are in the set in force: no shift of set is sent
        for (int c = h; c < x; ++c) {
          const Glyph& g = glyph_of(glyphs, cur[(y - 1) * COLS + (c - 1)]);
          out.append(g.bytes, g.len);
        }
        break;
    }
  }

  // Measure the shortest bytes that move the cursor from column fx, row fy
  // (fx 0: a column not known; fy 0: a row not known) to column x, row y,
  // with the pen (pf, pb) and the set `ld` in force. Of ways as long, the
  // first tried is kept: CUP, then a move by rows with CHA, a move across
  // from the cursor's column, or CR and a move across from column 1.
  Move measure(int fx, int fy, int x, int y, int pf, int pb, bool ld) const {
    Move m;
    if (fx == x && fy == y) return m;
    m.cup = true;
    m.len = 3 + (y != 1 || x != 1 ? digits(y) : 0) + (x != 1 ? 1 + digits(x) : 0);
    if (fy != 0 && by_rows(fy, y)) {
      const int v = y > fy ? (y - fy <= 4 ? y - fy : csi_len(y - fy)) : y < fy ? csi_len(fy - y) : 0;
      Move::How how = Move::cha;
      int h = csi_len(x);
      Across a;
      if (fx != 0) {
        const Across t = across(fx, x, y, pf, pb, ld);
        if (t.len < h) h = t.len, a = t, how = Move::from_cursor;
      }
      const Across t = across(1, x, y, pf, pb, ld);
      if (1 + t.len < h) h = 1 + t.len, a = t, how = Move::from_start;
      if (v + h < m.len) m.cup = false, m.len = v + h, m.how = how, m.a = a;
    }
    return m;
  }
  // Send a move measure() found from (fx, fy) to (x, y).
  void send(const Move& m, int fx, int fy, int x, int y) {
    if (m.len == 0) return;
    if (m.cup) {
      out += "\x1b[";
      if (y != 1 || x != 1) num(out, y);
      if (x != 1) out += ';', num(out, x);
      out += 'H';
      return;
    }
    if (y > fy) {
      if (y - fy <= 4) out.append(static_cast<std::size_t>(y - fy), '\n');
      else csi(out, y - fy, 'B');
    }
    if (y < fy) csi(out, fy - y, 'A');
    if (m.how == Move::cha) csi(out, x, 'G');
    if (m.how == Move::from_cursor) send_across(m.a, fx, x, y);
    if (m.how == Move::from_start) out += '\r', send_across(m.a, 1, x, y);
  }

  // Tell whether a move to row y may go by the place the terminal holds
  // saved: to or from the bottom row (where a line number counts, and back),
  // or to the cursor's place at the end (`last`). Other moves do not, so
  // that painting the other rows does not depend on that place.
  bool by_held(int y, bool last) const { return held && top == 0 && (last || y == rows || cy == rows); }

  // Move the cursor to column x, row y by the shortest bytes available:
  // from where it stands, or (ESC 8, where by_held() allows) from the place
  // the terminal holds saved, whose pen comes with it; `next` is the
  // attribute of the cell to be written there, if one is (-1), whose
  // colours then cost what they cost after either.
  void move_to(int x, int y, int next = -1, bool last = false) {
    if (cx == x && cy == y) return;
    const Move m = measure(cx, cy, x, y, fg, bg, line_drawing);
    const int pens = held && next >= 0 ? pen_len(held_fg, held_bg, next) - pen_len(fg, bg, next) : 0;
    // ESC 8 takes two bytes, and a move after it one at least unless it lands there.
    if (by_held(y, last) && 2 + (held_x == x && held_y == y ? 0 : 1) + pens < m.len) {
      const Move r = measure(held_x, held_y, x, y, held_fg, held_bg, false);
      if (2 + r.len + pens < m.len) {
        out += DECRC;
        fg = held_fg, bg = held_bg, line_drawing = false;
        send(r, held_x, held_y, x, y);
        cx = x, cy = y;
        return;
      }
    }
    send(m, cx, cy, x, y);
    cx = x, cy = y;
  }

  // Select the colours of an attribute, sending only what differs.
  void pen(int attr) {
    const int f = fg_code(attr), b = bg_code(attr);
    if (f == fg && b == bg) return;
    out += "\x1b[";
    if (f != fg) fg_param(out, f);
    if (f != fg && b != bg) out += ';';
    if (b != bg) num(out, b);
    out += 'm';
    fg = f, bg = b;
  }

  // Write the cell at column x, row y as `v` (the cursor stands there).
  void put(int x, int y, std::uint16_t v) {
    pen(v & 0xFF);
    const Glyph& g = glyph_of(glyphs, v);
    if (g.line_drawing != line_drawing) {  // a change of set
      out += g.line_drawing ? "\x1b(0" : "\x1b(B";
      line_drawing = g.line_drawing;
    }
    out.append(g.bytes, g.len);
    cur[(y - 1) * COLS + (x - 1)] = v;
    cx = x == COLS ? 0 : x + 1;
    maybe_save();
  }

  // Erase n cells from column x of row y to blanks of `v`'s colours (ECH,
  // which fills with the background in force; the cursor does not move).
  void erase(int x, int y, int n, std::uint16_t v) {
    pen(v & 0xFF);
    csi(out, n, 'X');
    std::fill_n(cur + (y - 1) * COLS + (x - 1), n, v);
    maybe_save();
  }

  // Let the terminal move a band of rows, holding the region until release().
  void scroll(const Scroll& s) {
    if (s.pen >= 0 && !wide) pen(s.pen);
    if (wide && bg != 49) out += "\x1b[49m", bg = 49;  // the columns past 80 stay default blank
    out += "\x1b[";
    num(out, s.top);
    out += ';';
    num(out, s.bottom);
    out += 'r';
    top = s.top, bottom = s.bottom;
    cx = 1, cy = 1;  // setting the region homes the cursor
    auto row = [this](int y) { return cur + (y - 1) * COLS; };
    // The rows come in blank in the background in force.
    const std::uint16_t blank = fill();
    if (s.up) {
      move_to(1, s.bottom);
      out.append(static_cast<std::size_t>(s.k), '\n');  // index at the bottom margin
      for (int y = s.top; y <= s.bottom - s.k; ++y) std::memcpy(row(y), row(y + s.k), COLS * 2);
      for (int y = s.bottom - s.k + 1; y <= s.bottom; ++y) std::fill_n(row(y), COLS, blank);
    } else {
      move_to(1, s.top);
      for (int i = 0; i < s.k; ++i) out += "\x1bM";  // reverse index at the top margin
      for (int y = s.bottom; y >= s.top + s.k; --y) std::memcpy(row(y), row(y - s.k), COLS * 2);
      for (int y = s.top; y < s.top + s.k; ++y) std::fill_n(row(y), COLS, blank);
    }
  }

  // The blank the terminal fills in with the pen in force.
  std::uint16_t fill() const {
    const int a = attr_of_pen(fg, bg);
    return a < 0 ? UNKNOWN : static_cast<std::uint16_t>(' ' << 8 | a);
  }

  // Move part of row y sideways by DCH and ICH. Blanks come in with the
  // background in force, so the pen is set to the new row's where blanks
  // are wanted. With columns past 80 the right margin lies beyond the frame:
  // a deletion pulls in their default blanks (the far end too, so the
  // background is the default then), and an insertion is only sent after a
  // deletion made room, so that no frame cell is pushed past column 80.
  void shift(int y, const Shift& s, const std::uint16_t* want) {
    if (s.del) delete_cells(y, s, want);
    if (s.ins) insert_cells(y, s, want);
  }
  // The first half of a shift: delete s.n cells at column s.del.
  void delete_cells(int y, const Shift& s, const std::uint16_t* want) {
    std::uint16_t* row = cur + (y - 1) * COLS;
    // The fill comes in where blanks are wanted at the right edge; with an
    // insertion after, that pushes it out again and brings in blanks where
    // it is made: in their colours, so that the insertion finds the cells
    // it does not move blank in the background in force (see insert_cells).
    const std::uint16_t blank = want[(y - 1) * COLS + (s.ins ? s.ins - 1 : COLS - s.n)];
    move_to(s.del, y);
    if (wide) {
      if (bg != 49) out += "\x1b[49m", bg = 49;
    } else if ((blank >> 8) == ' ' || s.ins) {
      pen(blank & 0xFF);  // with an insertion after: its cell's pen, which that cell is painted in anyway
    }
    csi(out, s.n, 'P');
    std::memmove(row + s.del - 1, row + s.del - 1 + s.n, static_cast<std::size_t>(COLS - s.del + 1 - s.n) * 2);
    std::fill_n(row + COLS - s.n, s.n, wide ? UNKNOWN : fill());
    maybe_save();
  }
  // The second half: insert s.n blanks at column s.ins.
  void insert_cells(int y, const Shift& s, const std::uint16_t* want) {
    std::uint16_t* row = cur + (y - 1) * COLS;
    const std::uint16_t blank = want[(y - 1) * COLS + s.ins - 1];
    move_to(s.ins, y);
    if ((blank >> 8) == ' ' || (s.del && !wide)) pen(blank & 0xFF);  // the pen the deletion left its blanks in
    // tmux (3.3a) blanks only as many cells as an insertion moves and
    // leaves the rest of those it brings in as they were, so an insertion
    // brings in more blanks than it moves cells only where the rest are
    // blanks of the background in force already (as a deletion just left
    // them at the right edge); else it goes as several at the same column.
    // With columns past 80 the cells it moves run to the terminal's own
    // right margin.
    const int moved = columns - s.ins + 1 - s.n;
    const std::uint16_t blanks = fill();
    bool blank_already = moved >= s.n || (!wide && blanks != UNKNOWN);
    for (int x = s.ins - 1 + moved; blank_already && x < s.ins - 1 + s.n; ++x) blank_already = row[x] == blanks;
    const int most = blank_already ? s.n : (columns - s.ins + 1) / 2;
    for (int left = s.n; left > 0; left -= most) csi(out, std::min(left, most), '@');
    std::memmove(row + s.ins - 1 + s.n, row + s.ins - 1, static_cast<std::size_t>(COLS - s.ins + 1 - s.n) * 2);
    std::fill_n(row + s.ins - 1, s.n, fill());
    maybe_save();
  }

  // The pen of a look, as one number: foreground and background codes.
  static int pen_key(std::uint16_t v) { return fg_code(v & 0xFF) << 8 | bg_code(v & 0xFF); }

  // Write the cells of row y that differ from `want`, a pen at a time when
  // `grouped`. With `limit`, stop once the bytes reach it.
  void paint_row(int y, const std::uint16_t* want, std::size_t limit = std::string::npos) {
    const int row = (y - 1) * COLS;
    if (std::memcmp(cur + row, want + row, COLS * sizeof *cur) == 0) return;  // the most common row: nothing to do
    if (!grouped) return paint_cells(y, want, limit, -1);
    constexpr int MAX_PENS = 8;
    int pens[MAX_PENS], count[MAX_PENS] = {}, n = 0;
    for (int i = row; i < row + COLS; ++i) {
      if (cur[i] == want[i]) continue;
      const int k = pen_key(want[i]);
      int j = 0;
      while (j < n && pens[j] != k) ++j;
      if (j == n) {
        if (n == MAX_PENS) return paint_cells(y, want, limit, -1);
        pens[n++] = k;
      }
      ++count[j];
    }
    // The pen in force first, the one most cells want last, the others as met.
    int order[MAX_PENS], m = 0, most = 0;
    for (int j = 1; j < n; ++j)
      if (count[j] > count[most]) most = j;
    for (int j = 0; j < n; ++j)
      if (pens[j] == (fg << 8 | bg) && j != most) order[m++] = j;
    for (int j = 0; j < n; ++j)
      if (pens[j] != (fg << 8 | bg) && j != most) order[m++] = j;
    order[m++] = most;
    for (int j = 0; j < m; ++j) {
      paint_cells(y, want, limit, pens[order[j]]);
      if (out.size() >= limit) return;
    }
  }
  // Write the cells of row y that differ from `want` and are of pen `only`
  // (pen_key(); -1 any), left to right.
  void paint_cells(int y, const std::uint16_t* want, std::size_t limit, int only) {
    const int row = (y - 1) * COLS;
    for (int x = 1; x <= COLS; ++x) {
      // Past the cells that are right already, four at a time.
      while (x + 3 <= COLS && std::memcmp(cur + row + x - 1, want + row + x - 1, 4 * sizeof *cur) == 0) x += 4;
      if (x > COLS) break;
      const int i = row + (x - 1);
      if (cur[i] == want[i] || (only >= 0 && pen_key(want[i]) != only)) continue;
      if (cx != x || cy != y) move_to(x, y, want[i] & 0xFF);
      const int n = blank_run(cur, want, x, y);
      if (n >= MIN_ERASE) {
        erase(x, y, n, want[i]);
        x += n - 1;
      } else {
        put(x, y, want[i]);
      }
      if (out.size() >= limit) return;
    }
  }

  // Give up a held scrolling region.
  void release() {
    if (top == 0) return;
    out += "\x1b[r";
    top = bottom = 0;
    cx = 1, cy = 1;
  }
};

// Find the band of rows whose scrolling would spare the most rows from
// being rewritten: rows of `next` that equal rows of `old` k rows away.
// The rows' hashes (row_hash) tell most pairs apart without comparing them.
Scroll find_scroll(const std::uint16_t* old, const std::uint16_t* next, const std::uint64_t* old_hash,
                   const std::uint64_t* next_hash, int rows) {
  auto alike = [&](int a, int b) {
    return next_hash[a] == old_hash[b] && std::memcmp(next + a * COLS, old + b * COLS, COLS * 2) == 0;
  };
  // A scroll gains where it brings a changed row from elsewhere: without a
  // changed row like another row of the old frame, there is none to find.
  bool from_elsewhere = false;
  for (int a = 0; a < rows && !from_elsewhere; ++a)
    if (!alike(a, a))
      for (int b = 0; b < rows && !from_elsewhere; ++b) from_elsewhere = b != a && alike(a, b);
  if (!from_elsewhere) return {};
  bool same[ROWS][ROWS];     // same[a][b]: new row a+1 equals old row b+1
  bool some[2 * ROWS] = {};  // some[d + ROWS]: some new row a+1 equals old row a+d+1
  for (int a = 0; a < rows; ++a)
    for (int b = 0; b < rows; ++b) {
      same[a][b] = alike(a, b);
      some[b - a + ROWS] = some[b - a + ROWS] || same[a][b];
    }
  Scroll best;
  int best_gain = 0;
  for (int d = -(rows - 1); d < rows; ++d) {  // new row a shows old row a+d
    if (d == 0 || !some[d + ROWS]) continue;
    int start = -1, gain = 0;
    for (int a = 0; a <= rows; ++a) {
      const int b = a + d;
      const bool match = a < rows && b >= 0 && b < rows && same[a][b];
      if (match) {
        if (start < 0) start = a, gain = 0;
        if (!same[a][a]) ++gain;
        continue;
      }
      if (start >= 0 && gain > best_gain) {
        const int first = start + 1, last = a;  // 1-based rows of the run in the new frame
        best_gain = gain;
        best.k = d > 0 ? d : -d;
        best.up = d > 0;
        best.top = d > 0 ? first : first + d;
        best.bottom = d > 0 ? last + d : last;
      }
      start = -1;
    }
  }
  return best;
}

int shift_candidates(const std::uint16_t* have, const std::uint16_t* want, bool wide, Shift* out);
int left_to_paint(const std::uint16_t* have, const std::uint16_t* want, const Shift* s, int* solid = nullptr);

// The band of `s` grown by the row that moves into it at the start of the
// band (above a band moved down, below one moved up), when a shift of that
// row spares it more than MIN_SPARED cells where it lands: a line split
// (Enter) moves its start down with the lines below, a line joined (Del at
// its end) moves up; none (k 0) if there is no such row or shift.
Scroll grown_band(const Scroll& s, const std::uint16_t* old, const std::uint16_t* want, int rows, bool wide) {
  Scroll g = s;
  int from = 0, to = 0;  // 1-based: the old row that moves in, the row it lands on
  if (s.up) g.bottom = s.bottom + 1, from = g.bottom, to = g.bottom - s.k;
  else g.top = s.top - 1, from = g.top, to = g.top + s.k;
  if (from < 1 || from > rows) return Scroll{};
  const std::uint16_t *have = old + (from - 1) * COLS, *w = want + (to - 1) * COLS;
  int changed = 0;
  for (int x = 0; x < COLS; ++x) changed += have[x] != w[x];
  Shift c[MAX_CANDIDATES];
  const int k = changed > MIN_SPARED ? shift_candidates(have, w, wide, c) : 0;
  for (int i = 0; i < k; ++i)
    if (changed - left_to_paint(have, w, &c[i]) > MIN_SPARED) return g;
  return Scroll{};
}

// The shifts worth trying on a row, given what the terminal holds there
// and what is wanted: for the one or two distances at which most changed
// cells would show cells already there, the stretch of the row that gains
// most, moved by a pair of sequences and by one. Returns how many (at most
// MAX_CANDIDATES).
int shift_candidates(const std::uint16_t* have, const std::uint16_t* want, bool wide, Shift* out) {
  int changed_at[COLS], changed = 0;
  for (int x = 0; x < COLS; ++x)
    if (have[x] != want[x]) changed_at[changed++] = x;
  if (changed < MIN_SHIFT) return 0;
  // gain[d + COLS]: the changed cells x that a shift by d (new cell x shows
  // old cell x - d) would show right. The old row is read backwards, so
  // that each changed cell adds to consecutive distances.
  std::uint16_t reversed[COLS];
  for (int j = 0; j < COLS; ++j) reversed[j] = have[COLS - 1 - j];
  // Counts in the cells' own width, so that the loop below runs on whole
  // vectors of them.
  std::uint16_t gain[2 * COLS] = {};
  for (int i = 0; i < changed; ++i) {
    const int x = changed_at[i];
    const std::uint16_t w = want[x];
    std::uint16_t* const at = gain + x + 1;  // at[k]: the shift by x - (COLS - 1 - k)
    for (int k = 0; k < COLS; ++k) at[k] = static_cast<std::uint16_t>(at[k] + (reversed[k] == w));
  }
  int best_d[2] = {0, 0}, best_g[2] = {0, 0};
  for (int d = -(COLS - 2); d <= COLS - 2; ++d) {
    if (d == 0) continue;
    const int g = gain[d + COLS];
    if (g > best_g[0]) {
      best_g[1] = best_g[0], best_d[1] = best_d[0];
      best_g[0] = g, best_d[0] = d;
    } else if (g > best_g[1]) {
      best_g[1] = g, best_d[1] = d;
    }
  }
  int k = 0;
  for (int i = 0; i < 2; ++i) {
    const int d = best_d[i], n = d > 0 ? d : -d;
    if (best_g[i] < MIN_SHIFT) continue;
    // The stretch [lo, hi] of new cells (0-based) where the shift gains most.
    int lo = 0, hi = -1, sum = 0, best = 0, start = 0;
    const int first = d > 0 ? d : 0, last = d > 0 ? COLS - 1 : COLS - 1 - n;
    for (int x = first; x <= last; ++x) {
      const bool moved = want[x] == have[x - d], stays = want[x] == have[x];
      if (sum <= 0) sum = 0, start = x;
      sum += moved && !stays ? 1 : stays && !moved ? -1 : 0;
      if (sum > best) best = sum, lo = start, hi = x;
    }
    if (best < MIN_SHIFT) continue;
    // Cells right either way (blanks past a line's end) join the stretch at
    // its right end, so that rows scrolled alike get the same shift; at its
    // left end the stretch is tried as it is, as late as it can start (at
    // the cursor when a letter repeats), and as early, like its neighbours.
    auto both = [&](int x) { return want[x] == have[x - d] && want[x] == have[x]; };
    while (hi < last && both(hi + 1)) ++hi;
    int early = lo;
    while (early > first && both(early - 1)) --early;
    for (int v = 0; v < (early == lo ? 1 : 2); ++v) {
      const int l = (v ? early : lo) + 1, h = hi + 1;  // 1-based columns
      if (d > 0) {
        if (h < COLS) out[k++] = Shift{n, h - n + 1, l - n};
        if (!wide) out[k++] = Shift{n, 0, l - n};
      } else {
        if (h < COLS - n) out[k++] = Shift{n, l, h + 1};
        out[k++] = Shift{n, l, 0};
      }
    }
  }
  return k;
}

// The cells of a row that differ from the wanted ones once a shift is made
// (the blanks it brings in count as right where blanks are wanted); in
// `solid`, when given, how many of those are wanted as other than a blank.
int left_to_paint(const std::uint16_t* have, const std::uint16_t* want, const Shift* s, int* solid) {
  std::uint16_t row[COLS];
  std::memcpy(row, have, sizeof row);
  if (s && s->del) {
    std::memmove(row + s->del - 1, row + s->del - 1 + s->n, static_cast<std::size_t>(COLS - s->del + 1 - s->n) * 2);
    for (int x = COLS - s->n; x < COLS; ++x) row[x] = (want[x] >> 8) == ' ' ? want[x] : UNKNOWN;
  }
  if (s && s->ins) {
    std::memmove(row + s->ins - 1 + s->n, row + s->ins - 1, static_cast<std::size_t>(COLS - s->ins + 1 - s->n) * 2);
    for (int x = s->ins - 1; x < s->ins - 1 + s->n; ++x) row[x] = (want[x] >> 8) == ' ' ? want[x] : UNKNOWN;
  }
  int n = 0, m = 0;
  for (int x = 0; x < COLS; ++x) {
    n += row[x] != want[x];
    m += row[x] != want[x] && (want[x] >> 8) != ' ';
  }
  if (solid) *solid = m;
  return n;
}

// The fewest bytes a row painted after shift `s` can take: the sequences
// of the shift, and a byte at least for each cell left to paint that is
// wanted as other than a blank (a blank may go in a run, by ECH).
int shift_floor(const Shift& s, int solid) { return (s.del ? csi_len(s.n) : 0) + (s.ins ? csi_len(s.n) : 0) + solid; }

// The shifts worth trying on each row, worked out once for the rows as a
// scroll (or none) leaves them.
struct Plan {
  int k[ROWS + 1] = {};                       // candidates of each row
  Shift c[ROWS + 1][MAX_CANDIDATES];          // the candidates
  int spared[ROWS + 1][MAX_CANDIDATES] = {};  // cells each spares its row, 0 if too few to pay for it
  int floor[ROWS + 1][MAX_CANDIDATES] = {};   // the fewest bytes the row takes after each (shift_floor)
  Shift sweeps[3] = {};                       // distinct shifts by the cells they spare over all rows, most first
  int sweep_rows[3] = {};                     // the rows each of them spares
  bool any = false;                           // some row has a shift worth trying
};

// Start painting: what the terminal shows (its cells as look() gives them
// in `had`, when known), the cursor hidden if it is to be, the band of rows
// scrolled when `s` says so.
Painter start(const Shown& shown, const Frame& next, const std::uint16_t* had, const Scroll* s) {
  Painter p;
  p.out.reserve(4096);
  p.wide = shown.wide;
  p.columns = shown.wide ? std::max(shown.columns, COLS + 1) : COLS;
  p.rows = shown.rows;
  p.visible = shown.visible, p.shape = shown.shape;
  if (shown.known) {
    std::memcpy(p.cur, had, sizeof p.cur);
    p.cx = shown.frame.x, p.cy = shown.frame.y;
    p.fg = shown.fg, p.bg = shown.bg;
    p.held = shown.held;
    p.held_x = shown.held_x, p.held_y = shown.held_y, p.held_fg = shown.held_fg, p.held_bg = shown.held_bg;
  } else {
    p.out = "\x1b[0m\x1b[r\x1b[2J";  // default colours, no region, all erased
    p.out += "\x1b[3g";                 // no tab stops but ours
    for (int stop : tab_stops) csi(p.out, stop, 'G'), p.out += "\x1bH";
    std::fill_n(p.cur, CELLS, UNKNOWN);
    p.cx = tab_stops[std::size(tab_stops) - 1], p.cy = 1;
    p.fg = 39, p.bg = 49;
    p.visible = -1, p.shape = 0;
  }
  if (next.look == CursorLook::hidden && p.visible != 0) p.out += "\x1b[?25l", p.visible = 0;
  if (s) p.scroll(*s);
  return p;
}

// The shifts worth trying on a row and the cells each spares it, for a pair
// of rows (what the terminal holds, what is wanted) met before: the same
// pairs come back frame after frame (a text scrolled a line at a time shows
// each pair of neighbouring lines on one row after another).
class ShiftCache {
 public:
  struct Entry {
    bool used = false;
    bool wide = false;
    int k = 0;
    Shift c[MAX_CANDIDATES];
    int spared[MAX_CANDIDATES];
    int floor[MAX_CANDIDATES];
    std::uint16_t have[COLS], want[COLS];
  };
  // The entry for this pair: `found` if it holds the pair's shifts already,
  // else it is the one to fill in.
  Entry& at(const std::uint16_t* have, const std::uint16_t* want, bool wide, bool& found) {
    const std::uint64_t h = row_hash(have) * 31 + row_hash(want) + (wide ? 7 : 0);
    Entry& e = entries_[(h ^ (h >> 32)) % SIZE];
    found = e.used && e.wide == wide && std::memcmp(e.have, have, sizeof e.have) == 0 &&
            std::memcmp(e.want, want, sizeof e.want) == 0;
    if (!found) {
      e.used = true, e.wide = wide;
      std::memcpy(e.have, have, sizeof e.have);
      std::memcpy(e.want, want, sizeof e.want);
    }
    return e;
  }

 private:
  static constexpr int SIZE = 1021;
  Entry entries_[SIZE];
};

// Work out the shifts worth trying once `s` (or no scroll) is made: on each
// row, those that spare it more than MIN_SPARED cells (a row with no more
// changed cells than that has none). `differs`, when given, tells the rows
// that differ from the wanted ones (the others have none).
void plan_shifts(const Shown& shown, const Frame& next, const std::uint16_t* want, const std::uint16_t* had,
                 const Scroll* s, const bool* differs, Plan& plan) {
  // Made on first use: it is large, and only the thread that renders needs it.
  static thread_local std::unique_ptr<ShiftCache> cache_made;
  if (!cache_made) cache_made = std::make_unique<ShiftCache>();
  ShiftCache& cache = *cache_made;
  const Painter p = start(shown, next, had, s);
  for (int y = 1; y <= shown.rows; ++y) {
    // Outside a held region the terminals do not agree on what ICH and DCH do.
    if ((p.top != 0 && p.zone(y) != 1) || (differs && !differs[y])) continue;
    const std::uint16_t *have = p.cur + (y - 1) * COLS, *w = want + (y - 1) * COLS;
    int changed = 0;
    for (int x = 0; x < COLS; ++x) changed += have[x] != w[x];
    if (changed <= MIN_SPARED) continue;
    bool found = false;
    ShiftCache::Entry& e = cache.at(have, w, p.wide, found);
    if (!found) {
      Shift c[MAX_CANDIDATES];
      const int k = shift_candidates(have, w, p.wide, c);
      e.k = 0;
      for (int i = 0; i < k; ++i) {
        int solid = 0;
        const int spared = changed - left_to_paint(have, w, &c[i], &solid);
        if (spared > MIN_SPARED) e.c[e.k] = c[i], e.floor[e.k] = shift_floor(c[i], solid), e.spared[e.k++] = spared;
      }
    }
    plan.k[y] = e.k;
    std::copy_n(e.c, e.k, plan.c[y]);
    std::copy_n(e.spared, e.k, plan.spared[y]);
    std::copy_n(e.floor, e.k, plan.floor[y]);
    plan.any = plan.any || e.k > 0;
  }
  // The sweeps: the distinct shifts by the cells they spare over all rows,
  // most first, the first met first of those alike.
  struct Use {
    Shift t;
    int first, spared;  // where first met (row, candidate), the cells spared there
  };
  Use uses[(ROWS + 1) * MAX_CANDIDATES];
  int n = 0;
  for (int y = 1; y <= shown.rows; ++y)
    for (int i = 0; i < plan.k[y]; ++i) uses[n] = Use{plan.c[y][i], n, plan.spared[y][i]}, ++n;
  auto key = [](const Shift& t) { return std::tuple(t.n, t.del, t.ins); };
  std::sort(uses, uses + n,
            [&](const Use& a, const Use& b) { return std::tuple(key(a.t), a.first) < std::tuple(key(b.t), b.first); });
  struct Total {
    Shift t;
    int first, total, rows;
  } totals[(ROWS + 1) * MAX_CANDIDATES];
  int distinct = 0;
  for (int i = 0; i < n; ++i) {
    if (i == 0 || key(uses[i].t) != key(uses[i - 1].t)) totals[distinct++] = Total{uses[i].t, uses[i].first, 0, 0};
    totals[distinct - 1].total += uses[i].spared, ++totals[distinct - 1].rows;
  }
  std::sort(totals, totals + distinct,
            [](const Total& a, const Total& b) { return a.total != b.total ? a.total > b.total : a.first < b.first; });
  for (int r = 0; r < 3 && r < distinct; ++r) plan.sweeps[r] = totals[r].t, plan.sweep_rows[r] = totals[r].rows;
}

// The rows the ways of one frame have painted, to be replayed where another
// way paints the same row the same way from the same state. A row's bytes
// and its cells afterwards depend only on its cells before (which the
// scroll and a sweep decide), how it is painted (plainly, trying its
// shifts), and the painter's state as it starts the row; of the state, a
// save still wanted matters only on the row of the cursor's place, where
// the save is made.
class RowMemo {
 public:
  struct Key {
    int how = 0;  // how the row is painted, with the scroll or not: see Way below
    int y = 0, cx = 0, cy = 0, fg = 0, bg = 0;
    int top = 0;           // the region in force: none before the scroll is made
    bool grouped = false;  // a pen at a time
    bool line_drawing = false;
    bool armed = false;  // a save is wanted on this row
    int target_x = 0;
    bool held = false;  // the cursor the terminal holds saved, which a move may go by
    int held_x = 0, held_y = 0, held_fg = 0, held_bg = 0;
    bool operator==(const Key&) const = default;
  };
  struct Done {
    Key key;
    std::size_t at = 0, len = 0;  // its bytes in `bytes_`
    int cx = 0, cy = 0, fg = 0, bg = 0;
    bool line_drawing = false;
    bool saved = false;  // the row saved the cursor at its target, as `held` tells
    bool held = false;
    int held_x = 0, held_y = 0, held_fg = 0, held_bg = 0;
    std::uint16_t cells[COLS];
  };
  static Key key_of(int how, int y, const Painter& p) {
    const bool armed = p.save_wanted && !p.saved && p.target_y == y;
    Key k{how, y, p.cx, p.cy, p.fg, p.bg, p.top, p.grouped, p.line_drawing, armed, armed ? p.target_x : 0};
    // The saved place matters to the moves that may go by it (by_held()):
    // where the row is the bottom one, or it starts from there.
    if (p.held && p.top == 0 && (y == p.rows || p.cy == p.rows))
      k.held = true, k.held_x = p.held_x, k.held_y = p.held_y, k.held_fg = p.held_fg, k.held_bg = p.held_bg;
    return k;
  }
  const Done* find(const Key& k) const {
    for (int i = head_[k.y]; i >= 0; i = next_[static_cast<std::size_t>(i)])
      if (done_[static_cast<std::size_t>(i)].key == k) return &done_[static_cast<std::size_t>(i)];
    return nullptr;
  }
  // Keep what painting the row did: the painter before it (`was`) and after.
  void keep(const Key& k, const PainterState& was, const Painter& p, std::size_t head) {
    Done d;
    d.key = k;
    d.at = bytes_.size(), d.len = p.out.size() - head;
    bytes_.append(p.out, head, std::string::npos);
    d.cx = p.cx, d.cy = p.cy, d.fg = p.fg, d.bg = p.bg, d.line_drawing = p.line_drawing;
    d.saved = p.saved && !was.saved;
    d.held = p.held, d.held_x = p.held_x, d.held_y = p.held_y, d.held_fg = p.held_fg, d.held_bg = p.held_bg;
    std::memcpy(d.cells, p.cur + (k.y - 1) * COLS, sizeof d.cells);
    next_.push_back(head_[k.y]);
    head_[k.y] = static_cast<int>(done_.size());
    done_.push_back(d);
  }
  // Do again what a kept row did.
  void replay(const Done& d, Painter& p) const {
    p.out.append(bytes_, d.at, d.len);
    p.cx = d.cx, p.cy = d.cy, p.fg = d.fg, p.bg = d.bg, p.line_drawing = d.line_drawing;
    // A row changes the saved place only where it saves the cursor at its target.
    if (d.saved) {
      p.saved = p.target_saved = true;
      p.held = d.held, p.held_x = d.held_x, p.held_y = d.held_y, p.held_fg = d.held_fg, p.held_bg = d.held_bg;
    }
    std::memcpy(p.cur + (d.key.y - 1) * COLS, d.cells, sizeof d.cells);
  }

 private:
  std::vector<Done> done_;
  std::vector<int> next_;
  int head_[ROWS + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::string bytes_;
};

// Paint `next` over what `shown` holds, scrolling first when `s` says so,
// shifting rows sideways where that is shorter when a `plan` is given, and
// painting the cursor's row last when `cursor_row_last` is. With `sweep`
// 1, 2 or 3, the plan's first, second or third shift over all rows (a
// sideways scroll) is sent first down the column for the rows it spares,
// where each row costs a line feed, not a move. With `save` the cursor's
// place and pen are saved once the cursor reaches it and restored at the end.
// A paint that reaches `limit` bytes stops there, marked `aborted`. Rows
// go through `memo`, when given, which must be the same for every paint
// of the frame. With `grouped` each row is painted a pen at a time; with
// `bottom_first` the bottom row, when the scroll leaves it out, is painted
// before the scroll, in the pen the terminal has in force (the line and
// column numbers change with most edits).
Painter paint(const Shown& shown, const Frame& next, const std::uint16_t* want, const std::uint16_t* had,
              const Scroll* s, int scroll_group, long bells, std::size_t limit, const Plan* plan = nullptr,
              bool cursor_row_last = false, int sweep = 0, bool save = false, RowMemo* memo = nullptr,
              bool grouped = false, bool bottom_first = false) {
  bottom_first = bottom_first && s && s->bottom < shown.rows;
  Painter p = start(shown, next, had, bottom_first ? nullptr : s);
  p.grouped = grouped;
  if (bottom_first) {
    p.paint_row(shown.rows, want);
    p.scroll(*s);
  }
  const int cursor_row = std::clamp(next.y, 1, shown.rows);
  p.save_wanted = save;
  p.target_x = std::clamp(next.x, 1, COLS), p.target_y = cursor_row;
  p.maybe_save();
  bool swept[ROWS + 1] = {};
  if (plan && sweep) {
    const Shift& t = plan->sweeps[sweep - 1];
    auto same = [&t](const Shift& a) { return a.n == t.n && a.del == t.del && a.ins == t.ins; };
    for (int y = 1; y <= shown.rows; ++y)
      for (int i = 0; i < plan->k[y]; ++i) swept[y] = swept[y] || (plan->spared[y][i] > 0 && same(plan->c[y][i]));
    if (t.del)
      for (int y = 1; y <= shown.rows; ++y)
        if (swept[y]) p.delete_cells(y, t, want);
    if (t.ins)
      for (int y = 1; y <= shown.rows; ++y)
        if (swept[y]) p.insert_cells(y, t, want);
  }
  // A row with shifts to try is painted each way from the same start, and
  // the shortest kept (the first of those as short). Only row y of the
  // cells changes meanwhile: it and the state are kept to go back to.
  // How each row is painted, for the memo: after which scroll (8 times
  // `scroll_group`, which tells them apart, 0 none), and plainly (0), trying
  // its shifts (1), or plainly after this sweep (2-4).
  const int group = 8 * scroll_group;
  // Paint row y plainly, through the memo when there is one.
  auto plain = [&](int y, int how) {
    if (!memo) return p.paint_row(y, want);
    const RowMemo::Key key = RowMemo::key_of(how, y, p);
    if (const RowMemo::Done* d = memo->find(key)) return memo->replay(*d, p);
    const PainterState was = p;
    const std::size_t head = p.out.size();
    p.paint_row(y, want);
    memo->keep(key, was, p, head);
  };
  auto tried = [&](int y) {
    const std::size_t head = p.out.size();
    std::uint16_t* const cells = p.cur + (y - 1) * COLS;
    const PainterState start_state = p;
    std::uint16_t start_cells[COLS];
    std::memcpy(start_cells, cells, sizeof start_cells);
    plain(y, group);  // as a plain way paints it from here
    PainterState best_state = p;
    std::uint16_t best_cells[COLS];
    std::memcpy(best_cells, cells, sizeof best_cells);
    std::string best_out(p.out, head);
    bool last_is_best = true;  // p holds the best way as it is
    for (int i = 0; i < plan->k[y]; ++i) {
      if (plan->spared[y][i] == 0) continue;
      // A way that cannot be shorter than the best so far is not tried:
      // p holds what it held.
      if (static_cast<std::size_t>(plan->floor[y][i]) >= best_out.size()) continue;
      static_cast<PainterState&>(p) = start_state;
      std::memcpy(cells, start_cells, sizeof start_cells);
      p.out.resize(head);
      // A way as long as the best so far cannot replace it: it stops there.
      p.shift(y, plan->c[y][i], want);
      p.paint_row(y, want, head + best_out.size());
      last_is_best = p.out.size() - head < best_out.size();
      if (last_is_best) {
        best_state = p;
        std::memcpy(best_cells, cells, sizeof best_cells);
        best_out.assign(p.out, head, std::string::npos);
      }
    }
    if (last_is_best) return;
    static_cast<PainterState&>(p) = best_state;
    std::memcpy(cells, best_cells, sizeof best_cells);
    p.out.resize(head);
    p.out += best_out;
  };
  auto row = [&](int y) {
    const int at = (y - 1) * COLS;
    if (std::memcmp(p.cur + at, want + at, COLS * sizeof *p.cur) == 0) return;  // right already: nothing to do
    const bool shifts = plan && !swept[y] && plan->k[y] > 0;
    if (!shifts) return plain(y, group + (swept[y] ? 1 + sweep : 0));
    if (!memo) return tried(y);
    const RowMemo::Key key = RowMemo::key_of(group + 1, y, p);
    if (const RowMemo::Done* d = memo->find(key)) return memo->replay(*d, p);
    const PainterState was = p;
    const std::size_t head = p.out.size();
    tried(y);
    memo->keep(key, was, p, head);
  };
  // Rows add bytes and never take any away: once the bytes reach `limit`
  // this paint cannot be the shortest, and it stops there.
  auto over = [&] {
    p.aborted = p.out.size() >= limit;
    return p.aborted;
  };
  if (over()) return p;
  const std::size_t painted_from = p.out.size();
  bool above_bottom = false;  // a row above the bottom row took bytes
  auto row_of = [&](int y) {
    const std::size_t before = p.out.size();
    row(y);
    above_bottom = above_bottom || (y != shown.rows && p.out.size() > before);
  };
  for (int y = 1; y <= shown.rows; ++y)
    if (!cursor_row_last || y != cursor_row) {
      row_of(y);
      if (over()) return p;
    }
  if (cursor_row_last) row_of(cursor_row);
  if (p.out.size() > painted_from) p.last_x = p.cx, p.last_y = p.cy;
  end_glyphs(p.out, p.line_drawing);
  p.release();
  p.restore();
  // Where the cursor went to the bottom row only, to write there (a line or
  // column number counting as the cursor moves), it is saved after the last
  // cell it wrote, unless it is saved at its target already: the next such
  // frame gets there by ESC 8 and a BS or two.
  if (!above_bottom && !p.target_saved && p.top == 0 && p.cx != 0 && p.cy == shown.rows && p.last_x == p.cx &&
      p.last_y == p.cy && !(p.held && p.held_x == p.cx && p.held_y == p.cy && p.held_fg == p.fg && p.held_bg == p.bg))
    p.hold();
  p.move_to(std::clamp(next.x, 1, COLS), cursor_row, -1, true);
  if (next.look != CursorLook::hidden) {
    const int w = next.look == CursorLook::block ? 1 : 3;
    if (p.shape != w) p.out += cursor_shape(w), p.shape = w;
    if (p.visible != 1) p.out += "\x1b[?25h", p.visible = 1;
  }
  p.out.append(static_cast<std::size_t>(std::max(bells, 0L)), '\a');
  return p;
}

// The frame as a terminal of ROWS - 1 rows shows it: the screen's row 24
// left out, row 25 (and a cursor on row 24 or 25) on the last row.
Frame without_row_24(const Frame& f) {
  Frame g = f;
  std::memcpy(g.cells + (ROWS - 2) * COLS * 2, f.cells + (ROWS - 1) * COLS * 2, COLS * 2);
  std::memcpy(g.others + (ROWS - 2) * COLS, f.others + (ROWS - 1) * COLS, COLS * sizeof(char32_t));
  if (g.y >= ROWS - 1) g.y = ROWS - 1;
  return g;
}

}  // namespace

std::string render(Shown& shown, const Frame& whole, long bells) {
  if (shown.rows != ROWS - 1) shown.rows = ROWS;
  Frame short_frame;
  const Frame& next = shown.rows == ROWS ? whole : (short_frame = without_row_24(whole));
  // The cells as they look, and the rows' hashes: those of the rows the
  // frame shows as before are kept from then.
  std::uint16_t want[CELLS];
  std::uint64_t want_hash[ROWS];
  for (int y = 0; y < ROWS; ++y) {
    std::uint16_t* const row = want + y * COLS;
    if (shown.known && std::memcmp(next.cells + y * COLS * 2, shown.frame.cells + y * COLS * 2, COLS * 2) == 0 &&
        std::memcmp(next.others + y * COLS, shown.frame.others + y * COLS, COLS * sizeof(char32_t)) == 0) {
      std::memcpy(row, shown.cells + y * COLS, COLS * sizeof *row);
      want_hash[y] = shown.row_hash[y];
      continue;
    }
    for (int x = 0; x < COLS; ++x) row[x] = look(next, y * COLS + x);
    want_hash[y] = row_hash(row);
  }
  Painter p;
  if (!shown.known) {
    p = paint(shown, next, want, nullptr, nullptr, 0, bells, std::string::npos);
  } else {
    const std::uint16_t* const old = shown.cells;
    const Scroll s = find_scroll(old, want, shown.row_hash, want_hash, shown.rows);
    // The scrolls to try: the one found; the same with the pen set first to
    // the colours of the blanks most wanted in the rows it brings in, so
    // that they come in right; and either of those with the band grown by
    // the row that moves into it at its start, where a shift can bring that
    // row much of the way (a line split or joined).
    Scroll scrolls[4];
    int scroll_count = 0, first_grown = 0;  // scrolls[first_grown] on: the band grown
    if (s.k > 0) {
      scrolls[scroll_count++] = s;
      if (!shown.wide) {
        int count[256] = {}, most = -1;
        const int first = s.up ? s.bottom - s.k + 1 : s.top;
        for (int i = (first - 1) * COLS; i < (first - 1 + s.k) * COLS; ++i)
          if ((want[i] >> 8) == ' ' && ++count[want[i] & 0xFF] > (most < 0 ? 0 : count[most])) most = want[i] & 0xFF;
        if (most >= 0 && count[most] >= MIN_ERASE && attr_of_pen(shown.fg, shown.bg) != most) {
          Scroll t = s;
          t.pen = most;
          scrolls[scroll_count++] = t;
        }
      }
      const Scroll grown = grown_band(s, old, want, shown.rows, shown.wide);
      first_grown = scroll_count;
      if (grown.k > 0)
        for (int i = 0, n = scroll_count; i < n; ++i) {
          Scroll t = grown;
          t.pen = scrolls[i].pen;
          scrolls[scroll_count++] = t;
        }
    }
    // The ways to paint the frame, in the order in which they win when as
    // short as another.
    struct Way {
      const Scroll* scroll;
      int group;  // 0 no scroll, 1 + the scroll's index
      const Plan* plan;
      bool last;
      int sweep;
      bool save;
      bool grouped = false, bottom_first = false;
    };
    // At most: the plain pair, each scroll alone, five on each plan, each
    // saving or not where no scroll is; then each way with a grown band
    // again in the seven mixes of the three ways of painting below.
    Way ways[(2 + 4 + 2 * 5 + 4 * 5) * 8];
    bool alike[std::size(ways)] = {};  // the way paints just as the one before it: no need to try it
    // Without a scroll, the rows to paint; a way that saves the cursor
    // paints as the one that does not unless the cursor's row is among
    // them (where the save is made) or the cursor starts at its place; a
    // way that paints the cursor's row last, as the one in order unless a
    // row after it is painted too.
    bool differs[ROWS + 1] = {};
    for (int y = 1; y <= shown.rows; ++y)
      differs[y] = shown.row_hash[y - 1] != want_hash[y - 1] ||
                   std::memcmp(old + (y - 1) * COLS, want + (y - 1) * COLS, COLS * sizeof *old) != 0;
    const int cursor_row = std::clamp(next.y, 1, shown.rows);
    const bool may_save =
        differs[cursor_row] || (shown.frame.x == std::clamp(next.x, 1, COLS) && shown.frame.y == cursor_row);
    bool later_row = false;
    for (int y = cursor_row + 1; y <= shown.rows; ++y) later_row = later_row || differs[y];
    int n = 0;
    auto add = [&](int group, const Plan* plan, bool last, int sweep) {
      const Scroll* scroll = group ? &scrolls[group - 1] : nullptr;
      alike[n] = last && !scroll && !(differs[cursor_row] && later_row);
      ways[n++] = Way{scroll, group, plan, last, sweep, false};
      // A held region rules out saving the cursor: no need to try it then.
      if (!scroll) alike[n] = !may_save, ways[n++] = Way{scroll, group, plan, last, sweep, true};
    };
    add(0, nullptr, false, 0);
    if (scroll_count > 0) add(1, nullptr, false, 0);
    Plan plans[5];
    auto add_plan = [&](int group) {
      Plan& plan = plans[group];
      plan_shifts(shown, next, want, old, group ? &scrolls[group - 1] : nullptr, group ? nullptr : differs, plan);
      if (!plan.any) return;
      for (bool last : {false, true}) add(group, &plan, last, 0);
      for (int rank = 1; rank <= 3; ++rank)
        if (plan.sweep_rows[rank - 1] >= 3) add(group, &plan, false, rank);
    };
    add_plan(0);
    if (scroll_count > 0) add_plan(1);
    for (int group = 2; group <= scroll_count; ++group) {
      add(group, nullptr, false, 0);
      add_plan(group);
    }
    // Those with the band grown (a line split or joined, where the row that
    // moves in mixes the text's colours and the edge's, and the line and
    // column numbers change) again, painted a pen at a time, the bottom row
    // first, saving the cursor, and each mix of those: after all the
    // others, which they replace only where they are shorter.
    for (int variant = 1, plain_ways = n; variant <= 7 && scroll_count > first_grown; ++variant)
      for (int i = 0; i < plain_ways; ++i) {
        if (ways[i].group <= first_grown || alike[i]) continue;
        Way w = ways[i];
        w.grouped = variant & 1, w.bottom_first = (variant & 2) != 0, w.save = (variant & 4) != 0;
        if (w.bottom_first && w.scroll->bottom >= shown.rows) continue;
        ways[n++] = w;
      }
    // Each way tried after the first gives up as soon as it cannot beat the
    // best so far: it must be shorter, or as short and earlier. The scroll
    // alone, shortest most often where there is one, is tried first, so
    // that the others give up soonest; which way wins does not depend on
    // the order they are tried in.
    int best = -1;
    RowMemo memo;
    auto attempt = [&](int i) {
      const Way& w = ways[i];
      const std::size_t limit = best < 0 ? std::string::npos : i < best ? p.out.size() + 1 : p.out.size();
      Painter q = paint(shown, next, want, old, w.scroll, w.group, bells, limit, w.plan, w.last, w.sweep, w.save, &memo,
                        w.grouped, w.bottom_first);
      if (q.aborted) return;
      if (best < 0 || q.out.size() < p.out.size() || (q.out.size() == p.out.size() && i < best))
        p = std::move(q), best = i;
    };
    const int scroll_alone = scroll_count > 0 ? 2 : -1;
    if (scroll_alone >= 0) attempt(scroll_alone);
    for (int i = 0; i < n; ++i)
      if (i != scroll_alone && !alike[i]) attempt(i);
  }
  shown.known = true;
  shown.frame = next;
  std::memcpy(shown.cells, want, sizeof want);
  std::memcpy(shown.row_hash, want_hash, sizeof want_hash);
  shown.frame.x = p.cx, shown.frame.y = p.cy;
  shown.fg = p.fg, shown.bg = p.bg;
  shown.visible = p.visible, shown.shape = p.shape;
  shown.held = p.held;
  shown.held_x = p.held_x, shown.held_y = p.held_y, shown.held_fg = p.held_fg, shown.held_bg = p.held_bg;
  return std::move(p.out);
}

}  // namespace con
