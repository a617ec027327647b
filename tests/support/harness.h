// Running the editor on the headless console, and reading what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headless.h"

namespace harness {

extern con::Headless backend;  // the console's backend in every test

// How a run ended.
struct outcome {
  bool exited = false;   // the program ended (con::exit)
  int status = -1;       // its exit status
  std::string farewell;  // what it left for the user's screen
};

// Put the console, every global and the text back to their start values.
void fresh();

// Run the whole program with these arguments and keys until the keys run out
// or it ends. The credit screen takes the first key.
outcome run_program(const std::vector<std::string>& args, const std::vector<std::uint16_t>& keys);

// Run key loop passes for these keys on the current state (no start-up),
// checking the editing relations after every key.
outcome press(const std::vector<std::uint16_t>& keys);

// The key words for typing this text.
std::vector<std::uint16_t> typed(const std::string& s);

// Replace the text with these lines, cursor at the start of line 1 on row 3,
// the view unscrolled, and paint the working screen.
void set_text(const std::vector<std::string>& lines);
// Each line's text (its cct bytes).
std::vector<std::string> lines();

// Screen cells: the characters of row r from column c1 to c2 (zero bytes as
// blanks), and the attribute of one cell.
std::string cells(int r, int c1 = 1, int c2 = 80);
int attr(int c, int r);
// The text of the message box's middle row (row 13), between its edges and
// without the blanks around it; "?" when no box edges are there.
std::string boxed_message();
// The cells where the screen differs from a video memory image `want`
// (4000 bytes), at most eight; "" if none.
std::string screen_diff(const unsigned char* want);
// All 25 rows, for failure messages.
std::string dump();

}  // namespace harness
