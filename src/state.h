// The editor's shared state. Every global the commands share is declared
// here, grouped by the unit that defines it and owns its meaning; each such
// unit puts its globals back to their start values with its reset (lines_reset,
// view_reset, editing_reset, undo_reset, screen_reset, menu_reset,
// menuop_reset, file_reset, edit_reset).
#pragma once

#include <climits>
#include <cstddef>

#include "console.h"

// ---- lines.cpp: the line list -------------------------------------------------

constexpr int LINE_LEN = 124;   // characters a line can hold, indices 0 to 123
constexpr char LINE_END = 10;   // the line-end byte kept at index 124

// One line of the text. Its line number is not stored: number_of and line_at
// (lines.cpp) give it. Its bytes are written only after change_line
// (lines.h) is told, so that the list's observers hear of every change.
struct node {
  short cct;         // number of characters in the line
  char a[125];       // text at 0..cct-1, zero bytes up to 123, LINE_END at 124
  node* up;          // the line above; null on the first line
  node* down;        // the line below; null on the last line
};
using row = node;

extern row* t;           // current line: the line the cursor is on
extern row* hd;          // first line of the text
extern row* page;        // first line shown, on text row 3

// ---- view.cpp: the cursor and the view ---------------------------------------

extern int ro;           // cursor's screen row, 3 to 23
extern int col;          // cursor's screen column, 2 to 79
extern int arr;          // cursor's index in the current line, 0 to 124
extern int tck;          // horizontal scroll: the index shown in column 2, 0 to 48
extern int ins;          // 1 insert mode, 0 overwrite mode
extern con::REGS in;     // registers handed to the video service
extern con::REGS out;    // registers the video service hands back

// ---- editing.cpp: the buffer and the block marks ------------------------------

extern int save;         // 1 no change since the last save, open or new buffer; 0 changed
extern char title[80];   // name shown for the text; "UNTITLED" while it has no file
// The block marks: the block commands (edit.cpp) set and use them, the line
// split and deletion move them with the lines they name.
extern int xx1;          // begin mark: index of the block's first character
extern long yy1;         // begin mark: line number; 0 when not set
extern int xx2;          // end mark: index just after the block on its last line
extern long yy2;         // end mark: line number; 0 when not set

// ---- undo.cpp: the history of changes ---------------------------------------

extern std::size_t undo_limit;  // bytes the history may hold; the oldest steps go first

// ---- screen.cpp: screen save areas ------------------------------------------

extern char a[2000];     // the rectangle under an open pull-down menu or message box

// ---- menu.cpp ----------------------------------------------------------------

extern char b[1000];     // the highlighted menu item's row, in its normal colours

// ---- menuop.cpp --------------------------------------------------------------

extern char blkno;       // the menu being opened: 'f', 'b', 's' or 'h'
extern int slktno;       // the highlighted item of the open menu, from 1

// ---- file.cpp: the file the text belongs to ---------------------------------

constexpr int PATH_BYTES = PATH_MAX;  // room for any path the system accepts
constexpr int PROMPT_PATH = 79;       // characters a file prompt takes

extern char name[PATH_BYTES];  // path of the file: a plain save writes here
extern char drive[3];          // parts of the last split path: drive with its colon,
extern char dir[66];           //   directory with its trailing separator,
extern char file[9];           //   file name, at most 8 characters,
extern char ext[5];            //   extension with its dot, at most 4 characters
extern long long load_limit;   // bytes a load reads of a file at most, and the memory its lines may take

// ---- edit.cpp: the last paste and the clipboard ---------------------------

extern int xx3;          // index at which the last paste began
extern char text[3000];  // clipboard: the block's lines, each but the last ended by 0
extern int length;       // bytes of clipboard content
