// Finding a word and replacing its first occurrence.
#pragma once

void findword();
void replace_word();
