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

// ---- UTF-8 ---------------------------------------------------------------------

// Write the UTF-8 form of a character (at most U+10FFFF, no surrogate) into
// `out`; return its length (1-4).
std::size_t utf8_encode(char32_t c, char out[4]);

// Read the character that begins the n bytes at s: its length (1-4), and
// the character in *c; 0 when they do not begin a well-formed one (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, cut off).
std::size_t utf8_decode(const char* s, std::size_t n, char32_t* c);

// Tell whether n bytes are well-formed UTF-8 throughout.
bool utf8_valid(const char* s, std::size_t n);

// The bytes of the first `most` characters of the n bytes at s (all n when
// they hold fewer): a well-formed character counts one, and so does each
// byte that begins none, so that no character is ever cut.
std::size_t utf8_prefix(const char* s, std::size_t n, std::size_t most);

}  // namespace con
