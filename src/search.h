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
// Put the new string of the last Replace in place of the next occurrence of
// its string after the cursor, going on from the top as find_next does, and
// move the cursor there. An occurrence whose line the new string would make
// longer than a line holds stays as it is and rings. Rings when there has
// been no Replace. True when the text changed.
bool replace_next();
// Ask for a string and a new one, as Replace does, and put the new one in
// place of every occurrence of the first from the cursor to the end of the
// text, one line after another; an occurrence whose line would grow too
// long is left and counted. Tells how many were replaced; gives that number.
long replace_all();
// Ask for a line number and move the cursor to the start of that line (the
// last line for a number past the end); ring for anything but a number.
void go_to_line();
// Forget the last Find and Replace, as the program starts.
void search_reset();
