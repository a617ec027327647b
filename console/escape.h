// Text from outside (file and directory names, arguments, the system's
// messages about them) made safe to write to the user's terminal outside
// the screen, where a control byte would act instead of showing. The
// screen itself shows every byte as its glyph and needs none of this.
#pragma once

#include <string>
#include <string_view>

#include "display.h"

namespace con {

// Return `text` with everything a terminal could act on written out as an
// escape, for a terminal of the character set `set`:
//   \e \a \b \t \n \v \f \r  for ESC, BEL, BS, HT, LF, VT, FF and CR;
//   \xHH (two lower-case hex digits) for every other byte below 0x20, for
//     DEL, and for each byte that is no character of the set: in UTF-8,
//     bytes that are not part of a well-formed character, and both bytes of
//     the C1 controls U+0080-U+009F (\xc2\x9b); in an 8-bit set, the bytes
//     0x80-0x9F (C1 controls there); in ASCII, every byte above 0x7F;
//   \\ for a backslash, always: without it a name holding the four
//     characters \x1b could not be told from one holding an ESC.
// Everything else is kept as it is: printable ASCII, well-formed UTF-8 from
// U+00A0 on (UTF-8), bytes 0xA0-0xFF (an 8-bit set). Each escape stands for
// exactly the bytes it names, so the text can be read back.
std::string escape_for_terminal(std::string_view text, Charset set);

// The same for the terminal of the locale that LC_ALL, LC_CTYPE and LANG
// name.
std::string escape_for_terminal(std::string_view text);

}  // namespace con
