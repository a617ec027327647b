// Code page 437, the character set of the text screen: what each byte looks
// like as a Unicode character, and back.
#pragma once

#include <cstddef>

namespace con {

// The Unicode code point shown for a screen byte; 0x00 shows as a blank.
char32_t cp437_to_unicode(unsigned char byte);

// The screen byte whose glyph is the code point `cp`, or -1 when code page 437
// has none. A blank gives 0x20, never 0x00.
int cp437_from_unicode(char32_t cp);

// Write the UTF-8 form of a screen byte's glyph into `out`; return its length (1-3).
std::size_t cp437_utf8(unsigned char byte, char out[4]);

}  // namespace con
