// The emergency save: unsaved text written to a file of its own when the
// program is ended by anything but the user.
#pragma once

#include <string>

#include "linefile.h"
#include "state.h"

// Write the text, when it has unsaved changes, to a name that nothing has
// yet: NAME.save, NAME.save.1 ... NAME.save.9, then a name of its own
// (NAME.save.XXXXXX), the name's start cut to fit where it is too long
// (scred for text without a file); beside its file (the working directory
// for untitled text), else in the state directory, else in $HOME, else in a
// directory of its own made under $TMPDIR. When only part of the text could
// be written anywhere, the first such file stays, named NAME.save.partial.
// Return the line that tells the user where it went (or only in part) or
// why it could not be written, or "" when nothing needed saving (the text
// is as its file has it, or untitled text that is one blank line). Once
// the whole text is written, the journal goes. `sig` is the signal ending
// the program.
const char* emergency_save(int sig);

// Write a text (its lines, the bytes they were read from and the form a
// save gives it), the text of the file at `path` (null for untitled text),
// to a new file named and placed as the emergency save's: the path
// written, or "" with errno set when it could not be written whole.
std::string write_rescued(const linefile::text_to_write& text, const char* path);
