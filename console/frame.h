// One picture of the console as a terminal should show it.
#pragma once

#include <cstdint>

#include "console.h"

namespace con {

enum class CursorLook : std::uint8_t { underline, block, hidden };

struct Frame {
  unsigned char cells[VIDEO_BYTES];  // character, attribute, as in video memory
  char32_t others[COLS * ROWS] = {};  // the character a STAND_IN cell shows in place of ▒, or 0
  int x = 1, y = 1;                  // cursor, 1-based screen column and row
  CursorLook look = CursorLook::underline;
};

// Take the picture the console holds now.
Frame snapshot();

// How the cursor's scan lines look: bit 5 of the start line hides it; a start
// line greater than the end line (5, 4) is the overwrite-mode block, anything
// else (4, 5; the power-on 6, 7) an underline.
CursorLook look_of(int shape_start, int shape_end);

}  // namespace con
