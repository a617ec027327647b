// The columns a terminal gives a character, from the Unicode tables the
// program carries (console/width_table.inc, made by tools/gen-width), the
// way the C library's wcwidth has them in a UTF-8 locale.
#pragma once

namespace con {

// 1 for most characters; 2 for a wide one (East Asian wide and full-width,
// the emoji shown so); 0 for a combining mark or a format character (they
// join the cell before); -1 for a control character or a code point that
// is no character.
int columns_of(char32_t c);

}  // namespace con
