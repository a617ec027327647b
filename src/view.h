// The text view: the text area painted from the list, the cursor's shape,
// the insert-mode field, and the one procedure that puts the cursor on a
// line and moves the view to show it; with them the screen's rectangles,
// the colours of later output and the bell.
#pragma once

#include <climits>

#include "state.h"

// A rectangle of the screen: columns left to right of rows top to bottom,
// 1-based and inclusive.
struct area {
  int left, top, right, bottom;
};
constexpr area TEXT_AREA{2, 3, 79, 23};  // the text area inside the frame
constexpr int cells_in(const area& r) { return (r.right - r.left + 1) * (r.bottom - r.top + 1); }

void save_area(const area& r, void* into);        // the cells of r, two bytes each, row by row
void restore_area(const area& r, const void* from);
void clear_area(const area& r, int cback, int cfore);  // blank r in these colours; the
                                                       // whole screen is the window again
void clear_text_area();       // blank the text area in the text's colours, cyan on black
void clear_text_area_blue();  // blank the text area in the blue of the empty frame

void colors(int cback, int cfore);  // the background, then the foreground, of later output
void bell();                        // ring the terminal's bell
void writechar(int r, int c, char ch, int atrb);  // one cell straight into video memory
void ref_scr();       // repaint the text area from `page` and `tck`
void hide_cursor();
void show_cursor();   // the cursor in the shape of the typing mode
void insert();        // draw the insert-mode field and set the cursor's shape
void view_reset();    // the cursor at the top left of an unscrolled view, insert mode

// How the view moves to show a line that lies outside it.
struct view_rule {
  int bottom;       // the lowest row the line may stand on without the view moving, and
                    // the row it is brought to from below
  long centre_past; // a line more than this many lines outside the view is shown
                    // mid-screen, on row 13, instead of at the edge it comes from
};
constexpr view_rule JUST_ENOUGH{23, LONG_MAX};  // to the top row from above, row 23 from below
constexpr view_rule NEAR_OR_MIDDLE{23, 10};     // as JUST_ENOUGH from up to 10 lines away
constexpr view_rule UP_TO_ROW_22{22, LONG_MAX}; // as JUST_ENOUGH, but row 22 from below

// Put the cursor at index `index` of line r, scrolling sideways only as
// far as it takes to show that index, moving the view by `rule` when r lies
// outside it, and repaint the text area.
void show_at(row* r, int index, const view_rule& rule);
