// The file commands: opening and saving the text (through the line file
// codec, linefile.h), the unsaved-changes question, and deleting and
// renaming files.
#pragma once

void file_reset();  // no file: no name, nothing loaded, the first load limit
int check_save();   // 0 when the user wanted the text saved and it was not
int fileopen(int f);  // nonzero when the text was replaced (loaded or started anew)
void filesave(int as);
void deletefile();
void renamefile();
