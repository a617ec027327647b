// Rewriting a file in place, for the saves that cannot replace it by a new
// one: a complete copy of the old file first, and the old text put back from
// it when the writing fails.
#pragma once

#include "textfile.h"

namespace con {

// Put the old text back into the file from its open copy; then the copy
// goes. False (the copy stays, named in out.backup) when that fails.
bool put_back(TextOut& out, int fd);
// Remove the copy of the old text, once it is not needed.
void drop_copy(TextOut& out);
// Switch a save to rewriting the old file (open for writing as `fd`) in
// place: keep a copy of it first. False when no copy could be made.
bool begin_in_place(TextOut& out, int fd);
// Write the finished new file (open as `from`, complete on disk) into the
// old one in place, after a copy of the old one: for a file nothing can be
// renamed over. False on failure, with the old file put back.
bool copy_in_place(TextOut& out, int from);

// Tell the save's watcher of a step (watch_saves).
void tell_save_step(const TextOut& out, SaveStep step, const FileId& made);

}  // namespace con
