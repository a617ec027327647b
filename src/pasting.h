// Pastes: what a paste means at each place the editor waits for a key, in
// one table; the key wait that keeps to it; and the insertion of a paste
// into the text.
#pragma once

#include <cstdint>

#include "keys.h"

// The places the editor waits for a key at.
enum class waits_at : unsigned char {
  editing,   // the key loop, over the text
  prompt,    // a line prompt: a file name, a word to find or to put in a line
  question,  // a question a key answers: save y/n, CREATE, changed on disk, overwrite
  menu,      // an open pull-down menu
  pager,     // the help pager
  about,     // the about box and the credit screen
  notice,    // a message that waits for a key ("Press a KEY")
  prefix,    // the key that follows Ctrl-K or Ctrl-W
};

// What a paste is at a place.
enum class paste_is : unsigned char {
  insertion,  // one insertion into the text (paste_into_text), one undo step
  typing,     // its characters, each taken or refused as a typed one is; its line ends submit nothing
  refused,    // nothing: the bell rings once and the wait goes on
};

// What a paste is where the editor waits.
paste_is paste_at(waits_at where);

// Wait at `where` for a key word. A paste refused there rings the bell once
// and the wait goes on; any other paste is handed back as con::key::paste.
std::uint16_t key_at(waits_at where);

// Enter a paste at the cursor as one insertion, and show the text once.
// Its characters go in as typed in the typing mode (overwrite mode writes
// over the line), a Tab as the Tab key does; each line end splits the line
// as Enter does in insert mode, in either mode, and the line it ends loses
// its trailing blanks. A line reaching 124 characters goes on in a new line
// below, as a file's lines do when it is read (a line end right after it
// makes no other). Gives the characters not entered: those the paste could
// not hold, those a line cannot (a zero byte, 0x1A), and those for which no
// memory was left. The text is marked changed when anything changed.
long paste_into_text(const con::Paste& p);
