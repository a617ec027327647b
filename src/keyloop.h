// The key loop: start-up, the passes of the loop, and the dispatch of each
// key word to the command bound to it.
#pragma once

#include <cstdint>

// Run the editor with its command line; returns only through con::exit.
int editor_main(int argc, char** argv);
// Start-up: credit screen, frame, empty buffer, the file named, if any.
void startup(int argc, char** argv);
// The top of a pass: status fields, clock, cursor at the editing position.
void pass_top();
// Run the command bound to a key word, or enter it as a character.
void dispatch(std::uint16_t key);
// How long an Esc waits for the letter that makes it an Alt key.
constexpr int ESC_PREFIX_MS = 1000;
// Wait for the key loop's next key word. Esc followed within ESC_PREFIX_MS
// by a letter or digit whose Alt key is bound gives that Alt key (Esc f the
// FILE menu, Esc x quit), for terminals whose Alt key sends nothing of its
// own; each further Esc waits that long again. An Esc that nothing follows
// in time is given as Esc, and the key after it acts as itself.
std::uint16_t next_command_key();
