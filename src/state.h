// The editor's shared state. Every global the commands share is declared
// here, grouped by the unit that defines it and owns its meaning; each such
// unit puts its globals back to their start values with its reset (lines_reset,
// view_reset, editing_reset, undo_reset, screen_reset, menu_reset,
// menuop_reset, file_reset, edit_reset).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "console.h"
#include "textfile.h"

// ---- lines.cpp: the line list -------------------------------------------------

constexpr int LINE_LEN = 124;   // characters a line can hold, indices 0 to 123
constexpr char LINE_END = 10;   // the line-end byte kept at index 124

// Where a line's bytes lie among the bytes its text was read from (the
// codec's source): `length` bytes from `at`, its line end included. A line
// that was not read from a file (a new one) has none: all bits zero, as a
// zeroed record and origin{} have it.
class origin {
 public:
  static constexpr std::size_t MOST_AT = (std::size_t{1} << 40) - 1;      // the last offset it holds
  static constexpr std::size_t MOST_LENGTH = (std::size_t{1} << 23) - 1;  // the longest length it holds

  origin() = default;
  // A line's place; a length past MOST_LENGTH is kept as MOST_LENGTH.
  constexpr origin(std::size_t at, std::size_t length)
      : bits_(1 | (std::uint64_t{length < MOST_LENGTH ? length : MOST_LENGTH} << 1) | (std::uint64_t{at} << 24)) {}
  constexpr bool known() const { return (bits_ & 1) != 0; }
  constexpr std::size_t at() const { return static_cast<std::size_t>(bits_ >> 24); }
  constexpr std::size_t length() const { return static_cast<std::size_t>((bits_ >> 1) & MOST_LENGTH); }
  constexpr std::size_t end() const { return at() + length(); }
  constexpr bool operator==(const origin&) const = default;
  // Its 64 bits, and an origin from them (bit 0 is set in every known one).
  constexpr std::uint64_t bits() const { return bits_; }
  static constexpr origin of_bits(std::uint64_t bits) {
    origin o;
    o.bits_ = bits;
    return o;
  }

 private:
  std::uint64_t bits_;  // bit 0: known; bits 1-23: length; bits 24-63: at
};

// One line of the text as a record. The list holds a line as a record once
// something asks for it (a command, the screen) and otherwise only as where
// its bytes lie in the file read (lines.cpp); `up` and `down` give the
// lines beside a record as records too. Its line number is number_of(r).
// Its bytes are written only after change_line (lines.h) is told, so that
// the list's observers hear of every change.
struct node {
  short cct;           // number of characters in the line
  char a[125];         // text at 0..cct-1, zero bytes up to 123, LINE_END at 124
  unsigned char kept;  // the list's: the line was added or changed as a record, so it stays one
  origin from;         // the line's bytes in the file it was read from, if it was
  char32_t* wide;      // the characters code page 437 lacks, by place (lines.h); null when it has none
  long at;             // the list's: the place of the line's slot in its array of lines
  node* older;         // the list's: the records it holds (or a block's spare records), linked
  node* newer;
  node* up() const;    // the line above; null on the first line
  node* down() const;  // the line below; null on the last line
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
extern char title[80];   // name shown for the text, as the file's name has its bytes (con::put_name);
                         // "UNTITLED" while it has no file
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
extern char drive[con::MAXDRIVE_CHARS];  // parts of the last split path: drive with its colon,
extern char dir[con::MAXDIR_CHARS];      //   directory with its trailing separator,
extern char file[con::MAXFILE_CHARS];    //   file name, at most 8 characters,
extern char ext[con::MAXEXT_CHARS];      //   extension with its dot, at most 4 characters
                                         //   (characters in a UTF-8 display, else bytes)
extern long long load_limit;   // bytes a load reads of a file at most, and the memory its lines may take:
                               // half the machine's memory (machine_load_limit, file.h)
extern bool line_format_saves;  // every save writes the line format, and every file is read by its rules

// ---- edit.cpp: the last paste and the clipboard ---------------------------

constexpr int CLIP_FLOOR = 3000;  // bytes the clipboard holds at least

extern int xx3;          // index at which the last paste began
extern char* text;       // clipboard: the block's lines, each but the last ended by 0, then zero bytes
extern char32_t* text_wide;  // for each clipboard byte, the character code page 437 lacks that it
                             // stands for (lines.h), or 0; null when the clipboard has none
extern int text_room;        // bytes at `text`: CLIP_FLOOR, or as many as a bigger block takes
extern int length;       // bytes of clipboard content
