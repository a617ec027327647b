// The renderer: the bytes that turn what a terminal shows into a new frame,
// sending only what changed. Pure: no terminal is touched here.
#pragma once

#include <cstdint>
#include <string>

#include "frame.h"

namespace con {

// What the terminal is known to show, as the bytes sent so far left it.
struct Shown {
  bool known = false;  // false: its content is unknown; the next render repaints it all
  bool wide = false;   // it has columns right of column 80, kept blank in the default colours
  int columns = COLS;  // its columns, when wide (taken as 81 when less is said)
  int rows = ROWS;     // its rows: ROWS, or ROWS - 1, which leaves out the screen's row 24
                       // (the frame's bottom edge and the clock) and shows row 25 in its place
  Frame frame{};       // the frame it shows, when known
  int fg = 0;          // SGR foreground in force (30-37, 39, 90-97), 0 unknown
  int bg = 0;          // SGR background in force (40-47, 49), 0 unknown
  int shape = 0;       // the last DECSCUSR shape sent (1 block, 3 underline), 0 unknown
  int visible = -1;    // cursor shown 1, hidden 0, unknown -1
  // The cursor the terminal holds saved (DECSC), when known: its place and pen.
  bool held = false;
  int held_x = 0, held_y = 0, held_fg = 0, held_bg = 0;
  // The frame's cells in the form the renderer compares them, and a hash of
  // each row, kept with `frame` by render() so that the next frame need not
  // work them out again.
  std::uint16_t cells[ROWS * COLS] = {};
  std::uint64_t row_hash[ROWS] = {};
};

// Return the bytes that make the terminal show `next` (on shown.rows rows)
// and ring `bells` bells after it, and record in `shown` what it shows then. An identical frame
// with no bell gives no bytes.
std::string render(Shown& shown, const Frame& next, long bells);

}  // namespace con
