// How the terminal shows screen bytes, cursor shapes and colours, chosen from
// TERM and the locale's character set.
#include "display.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "cp437.h"
#include "keys.h"
#include "width.h"

namespace con {

namespace {

// Fill the glyphs with their UTF-8 forms.
void fill_utf8(Display& d) {
  for (int b = 0; b < 256; ++b) {
    Glyph& g = d.glyphs[b];
    g.len = static_cast<unsigned char>(cp437_utf8(static_cast<unsigned char>(b), g.bytes));
    g.line_drawing = false;
  }
  for (char32_t& c : d.input) c = 0;
}

Display chosen = [] {
  Display d;
  fill_utf8(d);
  return d;
}();  // what the terminal is taken to be: UTF-8 until chosen

// The letters of the DEC special graphics set for the characters it has:
// the line-drawing characters (double lines drawn single) and a few symbols.
struct LineLetter {
  char32_t cp;
  char letter;
};
constexpr LineLetter line_letters[] = {
    {0x2500, 'q'}, {0x2550, 'q'}, {0x2502, 'x'}, {0x2551, 'x'},  // ─ ═ │ ║
    {0x250C, 'l'}, {0x2554, 'l'}, {0x2552, 'l'}, {0x2553, 'l'},  // ┌ ╔ ╒ ╓
    {0x2510, 'k'}, {0x2557, 'k'}, {0x2555, 'k'}, {0x2556, 'k'},  // ┐ ╗ ╕ ╖
    {0x2514, 'm'}, {0x255A, 'm'}, {0x2558, 'm'}, {0x2559, 'm'},  // └ ╚ ╘ ╙
    {0x2518, 'j'}, {0x255D, 'j'}, {0x255B, 'j'}, {0x255C, 'j'},  // ┘ ╝ ╛ ╜
    {0x251C, 't'}, {0x2560, 't'}, {0x255E, 't'}, {0x255F, 't'},  // ├ ╠ ╞ ╟
    {0x2524, 'u'}, {0x2563, 'u'}, {0x2561, 'u'}, {0x2562, 'u'},  // ┤ ╣ ╡ ╢
    {0x252C, 'w'}, {0x2566, 'w'}, {0x2564, 'w'}, {0x2565, 'w'},  // ┬ ╦ ╤ ╥
    {0x2534, 'v'}, {0x2569, 'v'}, {0x2567, 'v'}, {0x2568, 'v'},  // ┴ ╩ ╧ ╨
    {0x253C, 'n'}, {0x256C, 'n'}, {0x256A, 'n'}, {0x256B, 'n'},  // ┼ ╬ ╪ ╫
    {0x2591, 'a'}, {0x2592, 'a'}, {0x2593, 'a'},                 // ░ ▒ ▓
    {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2264, 'y'}, {0x2265, 'z'},  // ° ± ≤ ≥
    {0x03C0, '{'}, {0x00A3, '}'}, {0x00B7, '~'}, {0x2219, '~'},  // π £ · ∙
    {0x2666, '`'},                                               // ♦
};

// The nearest ASCII character of every screen byte, for glyphs that neither
// the locale's set nor the line-drawing set has.
constexpr char nearest_ascii[] =
    " oo*****#o#oodd*><|!PS_|^v><L-^v"                                  // 00-1F
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 20-5F
    "`abcdefghijklmnopqrstuvwxyz{|}~^"                                  // 60-7F
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?" "?!<>"              // 80-AF
    "###|++++++|+++++++++-++++++++=+++++++++++++#####"                  // B0-DF
    "aBGpSsutFOOd8fen=+><()/~o..vn2# ";                                 // E0-FF
static_assert(sizeof nearest_ascii == 257);                                 // E0-FF

// The line-drawing letter of a code point, or 0.
char line_letter(char32_t cp) {
  for (const LineLetter& l : line_letters)
    if (l.cp == cp) return l.letter;
  return 0;
}

// Tell whether a character set name is UTF-8.
bool is_utf8(const char* codeset) {
  if (!codeset) return false;
  std::string s;
  for (const char* c = codeset; *c; ++c)
    if (*c != '-' && *c != '_') s += static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
  return s == "UTF8";
}

// Convert one character between `cd`'s sets; the output's length, 0 if it
// cannot be converted.
std::size_t convert(iconv_t cd, const char* in, std::size_t in_len, char* out, std::size_t out_len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  std::size_t il = in_len, ol = out_len;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return 0;
  return out_len - ol;
}

// Fill the glyphs and the input table for the 8-bit or ASCII set `codeset`.
void choose_eight_bit(Display& d, const char* codeset) {
  iconv_t to = iconv_open(codeset, "UTF-32LE");
  iconv_t from = iconv_open("UTF-32LE", codeset);
  for (int b = 0; b < 256; ++b) {
    Glyph& g = d.glyphs[b];
    const char32_t cp = cp437_to_unicode(static_cast<unsigned char>(b));
    g.line_drawing = false;
    g.len = 1;
    if (cp >= 0x20 && cp < 0x7F) {
      g.bytes[0] = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xA0 && to != reinterpret_cast<iconv_t>(-1)) {
      const unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                                   static_cast<unsigned char>(cp >> 16), 0};
      char out[8];
      if (convert(to, reinterpret_cast<const char*>(in), 4, out, sizeof out) == 1 &&
          static_cast<unsigned char>(out[0]) >= 0xA0) {
        g.bytes[0] = out[0];
        d.eight_bit = true;
        continue;
      }
    }
    if (const char letter = line_letter(cp)) {
      g.bytes[0] = letter;
      g.line_drawing = true;
      continue;
    }
    g.bytes[0] = nearest_ascii[b];
  }
  for (int b = 0x80; b < 0x100; ++b) {
    d.input[b - 0x80] = 0;
    if (!d.eight_bit || from == reinterpret_cast<iconv_t>(-1)) continue;
    const char in = static_cast<char>(b);
    unsigned char out[8];
    if (convert(from, &in, 1, reinterpret_cast<char*>(out), sizeof out) == 4)
      d.input[b - 0x80] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16);
  }
  if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
  if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
}

// The locale the environment names for the character type, as setlocale
// would pick it.
const char* ctype_locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// The character set of the locale the environment names.
std::string environment_codeset() {
  const char* name = ctype_locale_name();
  // The program itself keeps the C locale: only the character set is asked.
  if (setlocale(LC_CTYPE, "")) {
    std::string codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, "C");
    return codeset;
  }
  if (std::strstr(name, "UTF-8") || std::strstr(name, "utf8") || std::strstr(name, "UTF8") ||
      std::strstr(name, "utf-8"))
    return "UTF-8";  // a UTF-8 locale that is not installed: the terminal still speaks it
  return "ANSI_X3.4-1968";  // what the C locale would give
}

// The numbers of the characters apart shown themselves (other_number).
std::unordered_map<char32_t, unsigned char> numbers;  // each character's number
Glyph numbered[256];                                  // the glyph of each number given
int next_number = 1;                                  // the number the next character gets

void forget_numbers() {
  numbers.clear();
  next_number = 1;
}

// Tell whether the terminal shows a character apart itself.
bool shows_itself(char32_t c) { return chosen.utf8 && columns_of(c) == 1; }

}  // namespace

unsigned char other_number(char32_t c) {
  if (!shows_itself(c)) return 0;
  if (const auto it = numbers.find(c); it != numbers.end()) return it->second;
  if (next_number > 254) return 0;
  const auto n = static_cast<unsigned char>(next_number);
  next_number += next_number + 1 == 0x20 ? 2 : 1;
  Glyph& g = numbered[n];
  g.len = static_cast<unsigned char>(utf8_encode(c, g.bytes));
  g.line_drawing = false;
  numbers.emplace(c, n);
  return n;
}

const Glyph& other_glyph(unsigned char number) { return numbered[number]; }

bool number_others(const char32_t* others, int cells) {
  // Most frames show no character apart: nothing to number then.
  static constexpr char32_t none[256] = {};
  int first = 0;
  while (first + 256 <= cells && std::memcmp(others + first, none, sizeof none) == 0) first += 256;
  while (first < cells && !others[first]) ++first;
  if (first == cells) return false;
  others += first, cells -= first;
  std::unordered_set<char32_t> unnumbered;
  for (int i = 0; i < cells; ++i)
    if (others[i] && shows_itself(others[i]) && !numbers.count(others[i])) unnumbered.insert(others[i]);
  // The numbers left: next_number to 254, but 0x20.
  const int left = next_number > 254 ? 0 : 254 - next_number + (next_number <= 0x20 ? 0 : 1);
  if (static_cast<int>(unnumbered.size()) <= left) {
    for (int i = 0; i < cells; ++i)
      if (others[i]) other_number(others[i]);
    return false;
  }
  forget_numbers();
  for (int i = 0; i < cells; ++i)
    if (others[i]) other_number(others[i]);
  return true;
}

void choose_display(const char* term, const char* codeset) {
  Display d;
  d.linux_console = term && std::strcmp(term, "linux") == 0;
  d.utf8 = is_utf8(codeset);
  if (d.utf8) fill_utf8(d);
  else choose_eight_bit(d, codeset);
  chosen = d;
  forget_numbers();
}

void choose_display_from_environment() {
  const std::string codeset = environment_codeset();
  choose_display(std::getenv("TERM"), codeset.c_str());
  set_input_charset(chosen.eight_bit ? chosen.input : nullptr);
}

const Display& display() { return chosen; }

Charset locale_charset() {
  const std::string codeset = environment_codeset();
  if (is_utf8(codeset.c_str())) return Charset::utf8;
  Display d;
  choose_eight_bit(d, codeset.c_str());
  return d.eight_bit ? Charset::eight_bit : Charset::ascii;
}

void put_glyph(std::string& out, bool& line_drawing, unsigned char byte) {
  const Glyph& g = chosen.glyphs[byte];
  if (g.line_drawing != line_drawing) {
    out += g.line_drawing ? "\x1b(0" : "\x1b(B";
    line_drawing = g.line_drawing;
  }
  out.append(g.bytes, g.len);
}

void end_glyphs(std::string& out, bool& line_drawing) {
  if (line_drawing) out += "\x1b(B";
  line_drawing = false;
}

const char* cursor_shape(int shape) {
  if (chosen.linux_console) return shape == 1 ? "\x1b[?8c" : shape == 3 ? "\x1b[?2c" : "\x1b[?0c";
  return shape == 1 ? "\x1b[1 q" : shape == 3 ? "\x1b[3 q" : "\x1b[0 q";
}

void fg_param(std::string& out, int code) {
  if (chosen.linux_console) {
    // The console's bright colours are its bold ones, and 90-97 set bold
    // without 30-37 clearing it: say which every time.
    const bool bright = code >= 90;
    out += bright ? "1;" : "22;";
    out += std::to_string(bright ? code - 60 : code);
    return;
  }
  out += std::to_string(code);
}

}  // namespace con
