// Escaping outside text for the terminal: control bytes, C1 and malformed
// UTF-8 written as visible escapes, the rest as it is.
#include "escape.h"

#include "display.h"

namespace con {

namespace {

// The length of the well-formed UTF-8 character at the start of s[0..n)
// (s[0] >= 0x80), or 0 when the bytes are none.
std::size_t utf8_length(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

// Append the escape of one byte as \xHH.
void hex_escape(std::string& out, unsigned char b) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[b >> 4];
  out += digits[b & 0x0F];
}

}  // namespace

std::string escape_for_terminal(std::string_view text, Charset set) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x20) {
      constexpr char named[] = "\a\b\t\n\v\f\r\x1b";
      constexpr char letter[] = "abtnvfre";
      const char* at = std::char_traits<char>::find(named, sizeof named - 1, static_cast<char>(c));
      if (at) {
        out += '\\';
        out += letter[at - named];
      } else {
        hex_escape(out, c);
      }
      ++i;
      continue;
    }
    if (c == 0x7F || set == Charset::ascii || (set == Charset::eight_bit && c < 0xA0)) {
      hex_escape(out, c);
      ++i;
      continue;
    }
    if (set == Charset::eight_bit) {  // a character of the set
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t len = utf8_length(s + i, n - i);
    if (len == 0 || (c == 0xC2 && s[i + 1] < 0xA0)) {  // no character, or a C1 control
      const std::size_t bad = len ? len : 1;
      for (std::size_t k = 0; k < bad; ++k) hex_escape(out, s[i + k]);
      i += bad;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

std::string escape_for_terminal(std::string_view text) {
  return escape_for_terminal(text, locale_charset());
}

}  // namespace con
