// The file commands: opening and saving the text (through the line file
// codec, linefile.h), the unsaved-changes question, and deleting and
// renaming files.
#pragma once

void file_reset();  // no file: no name, nothing loaded, the first load limit, saves in each file's own form
int check_save();   // 0 when the user wanted the text saved and it was not
int fileopen(int f);      // nonzero when the text was replaced: 1 loaded or started anew, 2 taken
                          // back from a journal left behind (it has unsaved changes)
bool recover_untitled();  // offer back untitled texts left in journals; true when one was taken
void filesave(int as);
void deletefile();
void renamefile();

// Half the machine's memory: what a load reads and keeps at most.
long long machine_load_limit();

// Set by --line-format: every file is read by the line format's rules and
// every save writes the line format (state.h declares it for the editor).
extern bool line_format_saves;
