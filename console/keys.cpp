// The keyboard's key words from the bytes a terminal sends: single bytes,
// Alt prefixes, CSI, SS3 and OSC sequences, UTF-8 and 8-bit characters.
#include "keys.h"

#include <cstring>

#include "cp437.h"

namespace con {

namespace {

// Scan codes of the printable ASCII characters on a US keyboard, 0x20-0x7E.
// The shifted character shares its key's scan code.
constexpr std::uint8_t printable_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

}  // namespace

std::uint16_t key_word(unsigned char byte) {
  switch (byte) {
    case 0x00: return 0x0300;
    case 0x08: return key::ctrl_h;
    case 0x09: return key::tab;
    case 0x0A: return 0x240A;
    case 0x0D: return key::enter;
    case 0x1B: return key::esc;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    case 0x7F: return key::backspace;
    default: break;
  }
  if (byte >= 0x01 && byte <= 0x1A)  // Ctrl-A .. Ctrl-Z: the letter's scan code
    return static_cast<std::uint16_t>(printable_scan['a' - 0x20 + byte - 1] << 8 | byte);
  if (byte >= 0x20 && byte <= 0x7E)
    return static_cast<std::uint16_t>(printable_scan[byte - 0x20] << 8 | byte);
  return byte;  // 0x80-0xFF: a code page 437 character, no key of its own
}

std::uint16_t alt_key_word(unsigned char byte) {
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
  if (byte >= 'a' && byte <= 'z')
    return static_cast<std::uint16_t>(printable_scan[byte - 0x20] << 8);
  if (byte >= '1' && byte <= '9') return static_cast<std::uint16_t>((0x78 + byte - '1') << 8);
  if (byte == '0') return 0x8100;
  if (byte == '-') return 0x8200;
  if (byte == '=') return 0x8300;
  return 0;
}

std::uint16_t unshifted(std::uint16_t word) {
  switch (word) {
    case key::shift_up: return key::up;
    case key::shift_down: return key::down;
    case key::shift_left: return key::left;
    case key::shift_right: return key::right;
    case key::shift_home: return key::home;
    case key::shift_end: return key::end;
    default: return word;
  }
}

// ---- Decoding terminal input -------------------------------------------------

namespace {

const char32_t* input_upper = nullptr;  // the 8-bit input set's upper half, null for UTF-8

// Modifier bits as terminals report them (their parameter m is 1 + these).
constexpr int SHIFT = 1, ALT = 2, CTRL = 4, META = 8;

// A key that escape sequences name, with its key words plain and with Shift,
// Ctrl and Alt; 0 where the keyboard service has no word for the combination.
struct Special {
  std::uint16_t plain, shift, ctrl, alt;
};

// Indexes into `specials`; NONE names keys the keyboard service does not give.
enum Sp : std::uint8_t {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  UP, DOWN, RIGHT, LEFT, HOME, END, PGUP, PGDN, INS, DEL, BTAB, NONE
};

constexpr Special specials[] = {
    {0x3B00, 0x5400, 0x5E00, 0x6800},       // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},       // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},       // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},       // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},       // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},       // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},       // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},       // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},       // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},       // F10
    {0x4800, key::shift_up, 0, 0},          // Up
    {0x5000, key::shift_down, 0, 0},        // Down
    {0x4D00, key::shift_right, 0x7400, 0},  // Right
    {0x4B00, key::shift_left, 0x7300, 0},   // Left
    {0x4700, key::shift_home, 0x7700, 0},   // Home
    {0x4F00, key::shift_end, 0x7500, 0},    // End
    {0x4900, 0x4900, 0x8400, 0},            // PgUp
    {0x5100, 0x5100, 0x7600, 0},            // PgDn
    {0x5200, 0x5200, 0, 0},                 // Ins
    {0x5300, 0x5300, 0, 0},                 // Del
    {0x0F00, 0x0F00, 0, 0},                 // Shift-Tab
};

// CSI n ~ (and rxvt's CSI n ^, $, @): the key of each number n.
struct NumberKey {
  int n;
  Sp sp;
};
constexpr NumberKey number_keys[] = {
    {1, HOME}, {2, INS},  {3, DEL},   {4, END},   {5, PGUP},  {6, PGDN},  {7, HOME},
    {8, END},  {11, F1},  {12, F2},   {13, F3},   {14, F4},   {15, F5},   {17, F6},
    {18, F7},  {19, F8},  {20, F9},   {21, F10},  {23, NONE}, {24, NONE},
};

// The final bytes that end a numbered key, with the modifiers they imply.
struct NumberFinal {
  unsigned char final;
  int mods;
};
constexpr NumberFinal number_finals[] = {
    {'~', 0}, {'^', CTRL}, {'$', SHIFT}, {'@', CTRL | SHIFT},
};

// CSI [1;m] X and SS3 [m] X: the key of each final byte X, with the
// modifiers it implies (rxvt's lower-case arrows).
struct FinalKey {
  unsigned char final;
  Sp sp;
  int mods;
};
constexpr FinalKey csi_finals[] = {
    {'A', UP, 0},     {'B', DOWN, 0},    {'C', RIGHT, 0},   {'D', LEFT, 0},  {'H', HOME, 0},
    {'F', END, 0},    {'P', F1, 0},      {'Q', F2, 0},      {'R', F3, 0},    {'S', F4, 0},
    {'Z', BTAB, 0},   {'E', NONE, 0},    {'a', UP, SHIFT},  {'b', DOWN, SHIFT},
    {'c', RIGHT, SHIFT}, {'d', LEFT, SHIFT},
};
constexpr FinalKey ss3_finals[] = {
    {'A', UP, 0},    {'B', DOWN, 0},   {'C', RIGHT, 0},   {'D', LEFT, 0},   {'H', HOME, 0},
    {'F', END, 0},   {'P', F1, 0},     {'Q', F2, 0},      {'R', F3, 0},     {'S', F4, 0},
    {'E', NONE, 0},  {'a', UP, CTRL},  {'b', DOWN, CTRL}, {'c', RIGHT, CTRL}, {'d', LEFT, CTRL},
};
// The linux console's F1-F5: CSI [ A .. CSI [ E.
constexpr FinalKey linux_finals[] = {
    {'A', F1, 0}, {'B', F2, 0}, {'C', F3, 0}, {'D', F4, 0}, {'E', F5, 0},
};

// What the bytes after an ESC came to.
struct Seq {
  enum Kind : std::uint8_t { key, word, refused, paste, unknown, incomplete, broken } kind;
  std::size_t end;  // index just after the sequence (key, unknown) or of the byte that broke it
  Sp sp;            // key: which key
  int mods;         // key: its modifier bits; word: the key word itself
};

// Find `final` in a table of final bytes; NONE with no match.
template <std::size_t N>
const FinalKey* find_final(const FinalKey (&table)[N], unsigned char final) {
  for (const FinalKey& f : table)
    if (f.final == final) return &f;
  return nullptr;
}

// Read up to three numeric parameters "n;m" from p[0..len); return how many,
// or -1 when the text holds anything but digits and semicolons. Empty
// parameters read as 0; large numbers are capped. With `subs`, a parameter
// may carry sub-parameters after colons ("97:65;3"), of which only the
// first counts.
int read_params(const unsigned char* p, std::size_t len, int out[3], bool subs = false) {
  int count = 0;
  if (len == 0) return 0;
  out[0] = 0;
  count = 1;
  bool in_sub = false;  // past a colon in the current parameter
  for (std::size_t i = 0; i < len; ++i) {
    if (p[i] == ';') {
      if (count == 3) return -1;
      out[count++] = 0;
      in_sub = false;
    } else if (p[i] == ':' && subs) {
      in_sub = true;
    } else if (p[i] >= '0' && p[i] <= '9') {
      int& v = out[count - 1];
      if (!in_sub) v = v > 9999999 ? v : v * 10 + (p[i] - '0');
    } else {
      return -1;
    }
  }
  return count;
}

// The character on the same US key as a printable one, with Shift.
char32_t shifted(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  constexpr char plain[] = "1234567890-=[]\\;',./`";
  constexpr char shift[] = "!@#$%^&*()_+{}|:\"<>?~";
  for (int i = 0; plain[i]; ++i)
    if (static_cast<char32_t>(plain[i]) == c) return static_cast<unsigned char>(shift[i]);
  return c;
}

// The key word of Ctrl with a printable character, or 0: the letters and
// the few other keys that give a control byte.
std::uint16_t ctrl_word(char32_t c) {
  if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  if (c >= 'A' && c <= 'Z') return key_word(static_cast<unsigned char>(c - 'A' + 1));
  switch (c) {
    case '@': case '2': case ' ': return 0x0300;
    case '[': return 0x1A1B;
    case '\\': return 0x2B1C;
    case ']': return 0x1B1D;
    case '^': case '6': return 0x071E;
    case '_': case '-': return 0x0C1F;
    default: return 0;
  }
}

// A character key with modifier bits, as the modern encodings report it
// (xterm's modifyOtherKeys, the CSI u form): its key word, a refusal for
// a character the code page cannot hold, or unknown.
Seq modified_char(char32_t code, int mods, std::size_t end) {
  const Seq unknown{Seq::unknown, end, NONE, 0};
  auto word = [end](std::uint16_t w) { return w ? Seq{Seq::word, end, NONE, w} : Seq{Seq::unknown, end, NONE, 0}; };
  const bool alt = mods & (ALT | META), ctrl = mods & CTRL, shift = mods & SHIFT;
  switch (code) {
    case 27: return alt || ctrl ? unknown : word(key::esc);
    case 13: return alt ? unknown : word(ctrl ? 0x1C0A : key::enter);
    case 9: return alt || ctrl ? unknown : word(shift ? key::shift_tab : key::tab);
    case 127: return alt ? unknown : word(ctrl ? 0x0E7F : key::backspace);
    case 32: return alt ? unknown : word(ctrl ? 0x0300 : 0x3920);
    default: break;
  }
  if (code < 0x20) return mods ? unknown : word(key_word(static_cast<unsigned char>(code)));
  if (code < 0x7F) {
    if (alt) return word(alt_key_word(static_cast<unsigned char>(code)));
    if (ctrl) return word(ctrl_word(code));
    return word(key_word(static_cast<unsigned char>(shift ? shifted(code) : code)));
  }
  // Control characters and the private-use keys of the CSI u form
  // (keypad, media, modifier keys) are no characters to enter.
  if (code < 0xA0 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) return unknown;
  if (alt || ctrl) return unknown;
  const int byte = cp437_from_unicode(code);
  if (byte < 0x80) return {Seq::refused, end, NONE, 0};
  return word(static_cast<std::uint16_t>(byte));
}

// Turn a modifier parameter m (1 + bits) into modifier bits; -1 if invalid.
int mods_of(int m) {
  if (m <= 1) return 0;
  if (m > 16) return -1;
  return m - 1;
}

// Read a CSI sequence whose parameters start at b[i] (just after ESC [).
Seq read_csi(const unsigned char* b, std::size_t n, std::size_t i) {
  if (i < n && b[i] == '[') {  // the linux console's function keys
    if (i + 1 >= n) return {Seq::incomplete, n, NONE, 0};
    const unsigned char c = b[i + 1];
    if (c < 0x40 || c > 0x7E) return {Seq::broken, i + 1, NONE, 0};
    const FinalKey* f = find_final(linux_finals, c);
    if (!f) return {Seq::unknown, i + 2, NONE, 0};
    return {Seq::key, i + 2, f->sp, 0};
  }
  if (i < n && b[i] == 'M') {  // an X10 mouse report: CSI M and three bytes
    if (i + 4 > n) return {Seq::incomplete, n, NONE, 0};
    return {Seq::unknown, i + 4, NONE, 0};
  }
  std::size_t j = i;
  bool digits_only = true;
  while (j < n && b[j] >= 0x20 && b[j] <= 0x3F) {
    if (b[j] == '$' && digits_only && j > i) break;  // rxvt's Shift form: CSI n $
    if (b[j] < '0' || b[j] > '9') digits_only = false;
    ++j;
  }
  if (j >= n) return {Seq::incomplete, n, NONE, 0};
  const unsigned char final = b[j];
  if (final != '$' && (final < 0x40 || final > 0x7E)) return {Seq::broken, j, NONE, 0};
  const Seq unknown{Seq::unknown, j + 1, NONE, 0};
  int p[3];
  const int count = read_params(b + i, j - i, p, final == 'u');
  if (count < 0) return unknown;
  if (final == 'u') {  // CSI code [; m [; text]] u
    if (count < 1) return unknown;
    const int mods = count >= 2 ? mods_of(p[1]) : 0;
    if (mods < 0) return unknown;
    return modified_char(static_cast<char32_t>(p[0]), mods, j + 1);
  }
  if (final == '~' && count == 3 && p[0] == 27) {  // modifyOtherKeys: CSI 27 ; m ; code ~
    const int mods = mods_of(p[1]);
    if (mods < 0) return unknown;
    return modified_char(static_cast<char32_t>(p[2]), mods, j + 1);
  }
  if (final == '~' && count == 1 && p[0] == 200) return {Seq::paste, j + 1, NONE, 0};
  for (const NumberFinal& nf : number_finals) {
    if (nf.final != final) continue;
    if (count < 1 || count > (final == '~' ? 2 : 1)) return unknown;
    const int mods = count == 2 ? mods_of(p[1]) : 0;
    if (mods < 0) return unknown;
    for (const NumberKey& k : number_keys)
      if (k.n == p[0]) return {Seq::key, j + 1, k.sp, mods | nf.mods};
    return unknown;
  }
  const FinalKey* f = find_final(csi_finals, final);
  if (!f || count > 2 || (count >= 1 && p[0] > 1)) return unknown;
  const int mods = count == 2 ? mods_of(p[1]) : 0;
  if (mods < 0) return unknown;
  return {Seq::key, j + 1, f->sp, mods | f->mods};
}

// Read an SS3 sequence starting at b[i] (just after ESC O): an optional
// modifier ("m" or "1;m") and one final byte.
Seq read_ss3(const unsigned char* b, std::size_t n, std::size_t i) {
  std::size_t j = i;
  while (j < n && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) ++j;
  if (j >= n) return {Seq::incomplete, n, NONE, 0};
  const unsigned char final = b[j];
  if (final < 0x40 || final > 0x7E) return {Seq::broken, j, NONE, 0};
  const Seq unknown{Seq::unknown, j + 1, NONE, 0};
  int p[3];
  const int count = read_params(b + i, j - i, p);
  const FinalKey* f = find_final(ss3_finals, final);
  if (!f || count < 0 || count > 2) return unknown;
  const int mods = count == 0 ? 0 : mods_of(p[count - 1]);
  if (mods < 0) return unknown;
  return {Seq::key, j + 1, f->sp, mods | f->mods};
}

// Read an operating system command starting at b[i] (just after ESC ]), up to
// its BEL or ESC \ terminator.
Seq read_osc(const unsigned char* b, std::size_t n, std::size_t i) {
  for (std::size_t j = i; j < n; ++j) {
    if (b[j] == 0x07) return {Seq::unknown, j + 1, NONE, 0};
    if (b[j] == 0x1B) {
      if (j + 1 >= n) return {Seq::incomplete, n, NONE, 0};
      if (b[j + 1] == '\\') return {Seq::unknown, j + 2, NONE, 0};
      return {Seq::broken, j, NONE, 0};
    }
  }
  return {Seq::incomplete, n, NONE, 0};
}

// The key word of a named key with modifier bits; 0 when there is none. As
// the keyboard service does, Alt wins over Ctrl, and Ctrl over Shift.
std::uint16_t special_word(Sp sp, int mods) {
  if (sp == NONE) return 0;
  const Special& s = specials[sp];
  if (mods & (ALT | META)) return s.alt;
  if (mods & CTRL) return s.ctrl;
  if (mods & SHIFT) return s.shift;
  return s.plain;
}

constexpr Decoded wait_more{Decoded::partial, 0, 0};

// Decode a UTF-8 character at the start of the bytes (b[0] >= 0x80): the
// code page 437 byte of its character, or dropped.
Decoded decode_utf8(const unsigned char* b, std::size_t n, bool timed_out) {
  const unsigned char c = b[0];
  std::size_t len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the next byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {Decoded::dropped, 1, 0};
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return timed_out ? Decoded{Decoded::dropped, n, 0} : wait_more;
    if (b[i] < lo || b[i] > hi) return {Decoded::dropped, i, 0};
    cp = cp << 6 | (b[i] & 0x3F);
    lo = 0x80, hi = 0xBF;
  }
  if (cp < 0xA0) return {Decoded::dropped, len, 0};  // a C1 control: nothing typed
  const int byte = cp437_from_unicode(cp);
  if (byte < 0x80) return {Decoded::refused, len, 0};
  return {Decoded::word, len, static_cast<std::uint16_t>(byte)};
}

// Decode a byte of the 8-bit input set (b >= 0x80).
Decoded decode_eight_bit(unsigned char b) {
  const char32_t cp = input_upper[b - 0x80];
  if (cp < 0xA0) return {Decoded::dropped, 1, 0};  // none, or a C1 control
  const int byte = cp437_from_unicode(cp);
  if (byte < 0x80) return {Decoded::refused, 1, 0};
  return {Decoded::word, 1, static_cast<std::uint16_t>(byte)};
}

// Turn a read sequence into a decoding step of `n` pending bytes; `alt` adds
// the Alt modifier (an ESC before the sequence).
Decoded finish(const Seq& s, std::size_t n, bool timed_out, int alt) {
  switch (s.kind) {
    case Seq::incomplete:
      return timed_out ? Decoded{Decoded::dropped, n, 0} : wait_more;
    case Seq::broken:
    case Seq::unknown:
      return {Decoded::dropped, s.end, 0};
    case Seq::refused:
      return {Decoded::refused, s.end, 0};
    case Seq::paste:  // an Esc typed just before the paste: that Esc first
      return alt ? Decoded{Decoded::word, 1, key::esc} : Decoded{Decoded::paste, s.end, 0};
    case Seq::word: {
      if (!alt) return {Decoded::word, s.end, static_cast<std::uint16_t>(s.mods)};
      return {Decoded::dropped, s.end, 0};  // an Esc before it: no such key
    }
    case Seq::key: {
      const std::uint16_t w = special_word(s.sp, s.mods | alt);
      if (w == 0) return {Decoded::dropped, s.end, 0};
      return {Decoded::word, s.end, w};
    }
  }
  return {Decoded::dropped, s.end, 0};
}

// The markers around a paste.
constexpr unsigned char paste_start[] = {0x1B, '[', '2', '0', '0', '~'};
constexpr unsigned char paste_end[] = {0x1B, '[', '2', '0', '1', '~'};
constexpr std::size_t MARKER = sizeof paste_end;

// What the bytes at an ESC in a paste are.
enum class Marker : std::uint8_t { none, start, end, maybe };

// Tell whether b[0..n) (b[0] an ESC) is a paste marker, the start of one
// cut off by the end of the bytes, or neither.
Marker marker_at(const unsigned char* b, std::size_t n) {
  const std::size_t len = n < MARKER ? n : MARKER;
  const bool start = std::memcmp(b, paste_start, len) == 0;
  const bool end = std::memcmp(b, paste_end, len) == 0;
  if (!start && !end) return Marker::none;
  if (len < MARKER) return Marker::maybe;
  return end ? Marker::end : Marker::start;
}

}  // namespace

PasteStep decode_paste(const unsigned char* b, std::size_t n, int ms_silent, Paste& into) {
  const bool timed_out = ms_silent >= paste_timeout_ms;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = b[i];
    if (c >= 0x20 && c < 0x7F) {  // a run of printable ASCII, the most of any paste
      std::size_t j = i + 1;
      while (j < n && b[j] >= 0x20 && b[j] < 0x7F) ++j;
      into.text.append(reinterpret_cast<const char*>(b + i), j - i);
      into.after_cr = false;
      i = j;
      continue;
    }
    if (c == 0x1B) {
      const Marker m = marker_at(b + i, n - i);
      if (m == Marker::maybe && !timed_out) break;  // it may be the end: wait for the rest
      if (m == Marker::end) {
        into.after_cr = false;
        return {i + MARKER, true};
      }
      if (m == Marker::start) {
        i += MARKER;
        continue;
      }
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' || !into.after_cr) into.text += '\n';
      into.after_cr = c == '\r';
      ++i;
      continue;
    }
    into.after_cr = false;
    if (c < 0x80) {
      into.text += static_cast<char>(c);
      ++i;
      continue;
    }
    const Decoded d = input_upper ? decode_eight_bit(c) : decode_utf8(b + i, n - i, timed_out);
    if (d.kind == Decoded::partial) break;  // a character cut off by the end of the bytes
    if (d.kind == Decoded::word) into.text += static_cast<char>(d.key);
    else ++into.not_held;
    i += d.used;
  }
  if (timed_out && i == n) {
    into.cut_short = true;
    return {n, true};
  }
  return {i, false};
}

void set_input_charset(const char32_t* upper_half) { input_upper = upper_half; }

Decoded decode(const unsigned char* b, std::size_t n, int ms_waited) {
  if (n == 0) return wait_more;
  const bool timed_out = ms_waited >= esc_timeout_ms;
  if (b[0] != 0x1B) {
    if (b[0] < 0x80) return {Decoded::word, 1, key_word(b[0])};
    if (input_upper) return decode_eight_bit(b[0]);
    return decode_utf8(b, n, timed_out);
  }
  if (n == 1) return timed_out ? Decoded{Decoded::word, 1, key::esc} : wait_more;
  const unsigned char c = b[1];
  if (n == 2 && timed_out && (c == '[' || c == 'O' || c == ']' || c == 0x1B)) {
    // Nothing followed: an Alt key after all (ESC O is Alt-O), or two Escs.
    if (c == 0x1B) return {Decoded::word, 1, key::esc};
    const std::uint16_t w = alt_key_word(c);
    if (w == 0) return {Decoded::dropped, 2, 0};
    return {Decoded::word, 2, w};
  }
  switch (c) {
    case '[':
      return finish(read_csi(b, n, 2), n, timed_out, 0);
    case 'O': {
      const Seq s = read_ss3(b, n, 2);
      if (s.kind == Seq::broken) return {Decoded::word, 2, alt_key_word('O')};
      return finish(s, n, timed_out, 0);
    }
    case ']':
      return finish(read_osc(b, n, 2), n, timed_out, 0);
    case 0x1B: {  // ESC ESC [ ... : Alt with a named key; else a lone Esc first
      if (n == 2) return wait_more;
      if (b[2] == '[') return finish(read_csi(b, n, 3), n, timed_out, ALT);
      if (b[2] == 'O') {
        const Seq s = read_ss3(b, n, 3);
        if (s.kind == Seq::broken) return {Decoded::word, 1, key::esc};
        return finish(s, n, timed_out, ALT);
      }
      return {Decoded::word, 1, key::esc};
    }
    default:
      break;
  }
  if (c >= 0x80 && input_upper) return {Decoded::dropped, 2, 0};
  if (c >= 0x80) {  // Alt with a non-ASCII character: no such key word
    const Decoded d = decode_utf8(b + 1, n - 1, timed_out);
    if (d.kind == Decoded::partial) return d;
    return {Decoded::dropped, 1 + d.used, 0};
  }
  const std::uint16_t w = alt_key_word(c);
  if (w == 0) return {Decoded::dropped, 2, 0};
  return {Decoded::word, 2, w};
}

}  // namespace con
