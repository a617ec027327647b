// A model of a terminal as far as the renderer may use it, to replay its
// bytes and compare what a terminal would show with the frame it meant.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

namespace vt {

// What xterm, tmux and the Linux console agree on, and only that: cursor
// moves (CUP, CUU, CUD, CUF, CUB, CHA, CR, LF, BS), SGR colours, scrolling
// regions with index, reverse index, SU and SD, erase in display (2) and
// erase of characters (ECH), insert and delete of characters (ICH, DCH),
// DECTCEM and DECSCUSR, UTF-8 text with the deferred wrap at the right
// margin, BEL, tab stops (HT to the next stop or else the right margin,
// HTS, TBC of the cursor's column or of all; every 8 columns at first), the G0 character set (ESC ( 0 the line-drawing
// set, ESC ( B ASCII), and DECSC / DECRC (ESC 7 / ESC 8), which save and restore the cursor's place, the pen, the G0
// set and a wrap waiting, as xterm does; a restore with nothing saved is an error, as the terminals differ then.
// Erased, inserted and deleted-in cells take the background in force. ICH and DCH act from the cursor to the right
// margin of the whole width (columns past 80 included); the terminals differ when the cursor stands outside a scrolling
// region or waits to wrap, and tmux 3.3a blanks only as many cells as an ICH moves, so each of these is an error here
// (an ICH of more blanks than the cells it moves, unless the cells that
// tmux leaves are blanks of the background in force), as is an HT while the
// cursor waits to wrap and anything else the model does not know.
struct Term {
  struct Cell {
    char32_t ch = U' ';
    int fg = 39, bg = 49;
  };
  int w, h;
  std::vector<Cell> cells;
  int x = 0, y = 0;  // cursor, 0-based
  bool wrap_pending = false;
  int top = 0, bottom;  // scrolling region, 0-based rows
  int fg = 39, bg = 49;
  bool cursor_visible = true;
  int shape = 0;
  int bells = 0;
  bool line_drawing = false;  // G0 is the DEC line-drawing set
  std::vector<bool> tabs;     // a tab stop at each column (0-based)
  struct Saved {
    bool valid = false;
    int x = 0, y = 0, fg = 39, bg = 49;
    bool wrap_pending = false, line_drawing = false;
  } saved;
  int saves = 0, restores = 0;  // DECSC and DECRC seen
  std::string errors;  // what was sent that the model does not allow

  explicit Term(int width, int height = con::ROWS);

  Cell& at(int cx, int cy) { return cells[static_cast<std::size_t>(cy * w + cx)]; }
  // Play bytes into the terminal.
  void feed(const std::string& bytes);

 private:
  void blank_row(int r);
  void scroll_up(int n);
  void scroll_down(int n);
  void line_feed();
  void print(char32_t ch);
  void sgr(const std::vector<int>& p);
  void shift(int n, bool insert);
  void tab();
  void csi(const std::string& params, char final);
};

// What differs between the terminal and a frame: every cell's glyph and
// colours (a blank's foreground does not show), the blank default columns
// right of 80, the cursor's place, visibility and shape, a region left set,
// and any error. "" when they agree. A terminal of 24 rows is compared
// with the frame as it shows there: row 24 left out, row 25 in its place.
std::string differences(Term& t, const con::Frame& f);

// Bytes written readably for failure messages (\e for ESC and the like).
std::string show(const std::string& s);

}  // namespace vt
