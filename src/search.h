// Finding a word and replacing it, once or all through the text, and going
// to a line by its number.
#pragma once

// Ask for a word, report where it first occurs in the text, and on Enter
// move the cursor to it.
void findword();
// Ask for a string and a new one, and put the new one in place of the first
// occurrence of the first.
void replace_word();

// Move the cursor to the next occurrence of the last Find word after it
// (`forward`), or to the one before it, by the rule Find follows; from the
// other end of the text when there is none that way, saying so. Rings when
// there has been no Find, and says when there is no occurrence.
void find_next(bool forward);
// Forget the last Find and Replace, as the program starts.
void search_reset();
