// Opening and saving line files, the unsaved-changes question, and deleting
// and renaming files.
#pragma once

void file_reset();  // no file: no name, nothing loaded, the first load limit
int check_save();   // 0 when the user wanted the text saved and it was not
int fileopen(int f);  // nonzero when the text was replaced (loaded or started anew)
void filesave(int as);
void deletefile();
void renamefile();
// Write the text to a new file (mode 0600) at a path that names nothing yet;
// false with errno set when it could not be written.
bool write_new_file(const char* path);
