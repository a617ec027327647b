// Undo and redo: the history of changes to the text.
//
// The history observes the line list (lines.h), which tells it of each
// change before (or, for a new line, just after) it happens; each change is
// kept as what it takes to reverse it and to do it again, located by line
// number. The key loop tells where one key begins and ends, so that each
// command becomes one step; a run of typed characters on one line is one
// step per word.
#pragma once

#include <cstddef>

void undo_saved();  // the text has just been saved
void undo_reset();  // no history, and the bound it starts with
void undo_changed_elsewhere();  // the text just put in place is not its file's: it has unsaved changes

// Tell whether the text may differ from its file (for a new text, from how
// it started): false only at the state it was loaded, saved or started in.
// Unlike `save`, which a file named on the command line starts at 0 for
// the quit question, this is what the text holds.
bool text_changed();

// The key loop's brackets around each key. `typed` is the character a key
// enters as text, or -1 for a key bound to a command.
void undo_key_begin(int typed);
void undo_key_end();

// The commands.
void undo();  // take back the last step: the text, the marks it moved, the cursor
void redo();  // do again the last step taken back

// What the history holds, for tests and benchmarks.
long undo_steps();             // steps that undo can take back
long redo_steps();             // steps that redo can do again
std::size_t undo_bytes_held();  // memory the history holds
