// How the terminal shows what the console holds: the bytes sent for each
// screen byte's glyph, the cursor shapes and the bright colours, chosen once
// for the terminal (TERM) and the locale's character set. The renderer asks
// here; the screen bytes themselves never change.
#pragma once

#include <string>

namespace con {

// How one screen byte is sent.
struct Glyph {
  char bytes[4];      // UTF-8, a byte of the locale's 8-bit set, or a letter of the line-drawing set
  unsigned char len;  // bytes used, 1-4
  bool line_drawing;  // the letter is shown from the DEC special graphics set (ESC ( 0)
};

// What the terminal is, as far as showing things goes.
struct Display {
  bool utf8 = true;             // glyphs as UTF-8; else the locale's set, line drawing or ASCII
  bool eight_bit = false;       // the locale's set has 8-bit characters (Latin-1 and the like)
  bool linux_console = false;   // cursor shapes by CSI ? N c, bright colours by bold
  Glyph glyphs[256];            // each screen byte as sent
  char32_t input[128];          // 8-bit sets: the character of each byte 0x80-0xFF (0: none)
};

// Choose how to show things on a terminal named `term` (may be null) whose
// locale has the character set `codeset` (nl_langinfo's name: "UTF-8",
// "ISO-8859-1", "ANSI_X3.4-1968"...). Until it is called, glyphs are UTF-8.
void choose_display(const char* term, const char* codeset);

// Choose from the environment: TERM and the locale that LC_ALL, LC_CTYPE and
// LANG name. Also sets the decoder's input character set.
void choose_display_from_environment();

// What was chosen.
const Display& display();

// What the bytes 0x80-0xFF are in a terminal's character set.
enum class Charset : unsigned char {
  utf8,       // UTF-8
  eight_bit,  // a set of one byte a character (Latin-1 and the like): 0x80-0x9F are its C1 controls
  ascii,      // ASCII (the C locale): no byte above 0x7F is a character
};

// The kind of set of the locale the environment names, as above; asked
// afresh at each call.
Charset locale_charset();

// Append the bytes that show screen byte `byte`, entering or leaving the
// line-drawing set as needed; `line_drawing` holds whether it is in force.
void put_glyph(std::string& out, bool& line_drawing, unsigned char byte);

// Append what leaves the line-drawing set, if it is in force.
void end_glyphs(std::string& out, bool& line_drawing);

// ---- characters code page 437 lacks ------------------------------------------------
//
// A cell whose byte is STAND_IN may show another character (console.h). A
// terminal that speaks UTF-8 shows such a character itself when it gives it
// one column (columns_of); else the cell shows the ▒ of its byte. To tell
// the cells apart the renderer numbers the characters it shows themselves:
// a character keeps its number until the numbers run out and all are given
// anew.

// The number of a character apart that the terminal shows itself: 1-254,
// never 0x20; 0 when it shows as ▒ (or no number is left for it).
unsigned char other_number(char32_t c);
// The glyph of a character by its number (other_number).
const Glyph& other_glyph(unsigned char number);
// Number the characters apart that the cells `others` (COLS * ROWS of them,
// 0 for none) show; when the numbers run out, give them all anew first:
// true then, and what the terminal shows is to be painted afresh.
bool number_others(const char32_t* others, int cells);

// The bytes that give the cursor a shape: 1 block, 3 underline, 0 the
// terminal's own default.
const char* cursor_shape(int shape);

// Append the SGR parameters that select foreground `code` (30-37, 90-97 or 39).
void fg_param(std::string& out, int code);

}  // namespace con
