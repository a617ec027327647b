// Shared set-up for the editing and movement tests: a text with the cursor
// and the view placed anywhere, a one-line summary of the editing state, and
// a mark that tells whether the text area was repainted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "harness.h"
#include "state.h"

namespace editing_test {

// Where a case starts: the text, the cursor's line and index, the sideways
// scroll, the first line shown and the typing mode.
struct Start {
  std::vector<std::string> text;
  long line = 1;
  int arr = 0;
  int tck = 0;
  long page = 1;
  int ins = 1;
};

// The line numbered n, or null.
inline row* line(long n) { return line_at(n); }

// A text of n lines reading "line 1", "line 2", ...
inline std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

inline int mark_row = 3;  // row of the repaint mark: a text row the cursor is not on

// Put a cell in the text area that only a repaint of the whole area clears.
inline void set_repaint_mark() {
  mark_row = ro == 3 ? 23 : 3;
  writechar(mark_row, 79, '#', 0x4F);
}

// Tell whether the text area was repainted since set_repaint_mark.
inline bool repainted() { return harness::attr(79, mark_row) != 0x4F; }

// Build the text and place the cursor and the view, painted, with the
// console cursor at (col, ro) and the repaint mark set.
inline void place(const Start& s) {
  harness::set_text(s.text);
  ins = s.ins;
  insert();
  page = line(s.page);
  t = line(s.line);
  arr = s.arr;
  tck = s.tck;
  col = arr - tck + 2;
  ro = static_cast<int>(3 + number_of(t) - number_of(page));
  ref_scr();
  check_invariants();
  con::gotoxy(col, ro);
  set_repaint_mark();
}

// The editing state in one line, for comparing and for failure messages.
inline std::string state() {
  return "line " + std::to_string(number_of(t)) + " arr " + std::to_string(arr) + " col " +
         std::to_string(col) + " tck " + std::to_string(tck) + " page " +
         std::to_string(number_of(page)) + " row " + std::to_string(ro);
}

}  // namespace editing_test
