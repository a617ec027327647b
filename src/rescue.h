// The emergency save: unsaved text written to a file of its own when the
// program is ended by anything but the user.
#pragma once

// Write the text, when it has unsaved changes, to a name that nothing has
// yet beside its file (NAME.save, NAME.save.1, ...; scred.save for text
// without a file), or in $HOME when that directory cannot take it. Return
// the line that tells the user where it went or why it could not be written,
// or "" when nothing needed saving (no unsaved changes, or untitled text
// that is one blank line). `sig` is the signal ending the program.
const char* emergency_save(int sig);
