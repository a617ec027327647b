// Opening and saving line files, the unsaved-changes question, and deleting
// and renaming files.
#include "file.h"

#include "state.h"

char name[PATH_BYTES];
char drive[3];
char dir[66];
char file[9];
char ext[5];

// placeholder: the file commands come with the files work
int check_save() { return 1; }
int fileopen(int) { return 0; }
void filesave(int) {}
void deletefile() {}
void renamefile() {}
