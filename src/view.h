// The text view: the text area painted from the list, the cursor's shape,
// the insert-mode field, and the one procedure that puts the cursor on a
// line and moves the view to show it.
#pragma once

#include <climits>

#include "state.h"

void colors(int cback, int cfore);  // the background, then the foreground, of later output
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
