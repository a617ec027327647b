// Finding a word and replacing its first occurrence.
#include "search.h"

#include "state.h"

// placeholder: find and replace come with the search work
void findword() {}
void replace_word() {}
