// Code page 437's table: the glyph of every screen byte, and the way back
// from a Unicode character to its byte.
#include "cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace con {

namespace {

// The glyph of every screen byte: the graphic forms of the control bytes,
// ASCII, the house symbol at 0x7F, then the upper half as the code page has it.
constexpr char32_t glyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The bytes 0x01-0xFF sorted by their glyph, for the reverse look-up.
struct ByGlyph {
  // Byte 0x00 has no entry: its glyph is U+0020, the same as byte 0x20's, and leaving it out makes
  // a blank map back to 0x20.
  std::array<std::pair<char32_t, unsigned char>, 255> entries;
  constexpr ByGlyph() : entries{} {
    for (int b = 1; b < 256; ++b)
      entries[static_cast<std::size_t>(b - 1)] = {glyphs[b], static_cast<unsigned char>(b)};
    // Pairs compare by glyph first, the order the binary search in cp437_from_unicode relies on.
    std::sort(entries.begin(), entries.end());
  }
};
// Built and sorted during compilation, so look-ups need no set-up at start and do not depend on
// the order of static initialisation.
constexpr ByGlyph by_glyph;

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) { return glyphs[byte]; }

int cp437_from_unicode(char32_t cp) {
  const auto& e = by_glyph.entries;
  // With 0 as its second member the key sorts before the entry for cp, so the search lands on that
  // entry if there is one: U+2592 finds {0x2592, 0xB1}. Otherwise it lands on the next larger
  // glyph or the end, as U+2594 lands on 0x25A0, and the test below gives -1.
  auto it = std::lower_bound(e.begin(), e.end(), std::pair<char32_t, unsigned char>{cp, 0});
  if (it == e.end() || it->first != cp) return -1;
  return it->second;
}

std::size_t cp437_utf8(unsigned char byte, char out[4]) { return utf8_encode(glyphs[byte], out); }

std::size_t utf8_encode(char32_t c, char out[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Four bits go in the lead byte and six in each of the two that follow: U+2592 becomes E2 96 92.
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The lead byte fixes the length and the range allowed for the second byte; the loop then checks
// and gathers the rest. *c is written only on success, so after a 0 the caller's variable is as it
// was.
std::size_t utf8_decode(const char* s, std::size_t n, char32_t* c) {
  if (n == 0) return 0;
  // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
  const auto b = reinterpret_cast<const unsigned char*>(s);
  if (b[0] < 0x80) {
    *c = b[0];
    return 1;
  }
  std::size_t len;
  char32_t v;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (b[0] >= 0xC2 && b[0] <= 0xDF) {
    len = 2, v = b[0] & 0x1F;
  } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
    len = 3, v = b[0] & 0x0F;
    // E0 A0 80 is U+0800, the first character that needs three bytes.
    if (b[0] == 0xE0) lo = 0xA0;  // no overlong forms
    // ED A0 80 would be U+D800, the first surrogate.
    if (b[0] == 0xED) hi = 0x9F;  // no surrogates
  } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
    len = 4, v = b[0] & 0x07;
    // F0 90 80 80 is U+10000, the first character that needs four bytes.
    if (b[0] == 0xF0) lo = 0x90;
    if (b[0] == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // Checked before the loop, which can then read len bytes without passing the end.
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if (b[i] < lo || b[i] > hi) return 0;
    v = v << 6 | (b[i] & 0x3F);
    // The narrowed range holds for the second byte only; later ones may be anything from 80 to BF.
    lo = 0x80, hi = 0xBF;
  }
  *c = v;
  return len;
}

bool utf8_valid(const char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time: no byte with its high bit set.
    while (i + 8 <= n) {
      std::uint64_t w;
      // Copied because s + i need not be aligned for a 64-bit read; the byte order does not matter
      // to the mask.
      std::memcpy(&w, s + i, sizeof w);
      if (w & 0x8080808080808080u) break;
      i += 8;
    }
    // The fast loop can stop exactly at the end, where s[i] must not be read.
    if (i == n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    const std::size_t len = utf8_decode(s + i, n - i, &c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::size_t utf8_prefix(const char* s, std::size_t n, std::size_t most) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < most && i < n; ++k) {
    char32_t c;
    const std::size_t len = utf8_decode(s + i, n - i, &c);
    // A malformed byte still advances by one, so the loop cannot stall: for 41 FF E2 96 92, a
    // `most` of 2 gives 2 bytes and 3 gives 5.
    i += len ? len : 1;
  }
  return i;
}

}  // namespace con
