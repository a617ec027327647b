// Key words for what a user types on a UTF-8 terminal, through the
// terminal's own decoder: for tests that type characters code page 437
// lacks as well as keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "keys.h"

namespace harness {

// A piece of what a user types: UTF-8 text as a UTF-8 terminal sends it, or one key.
struct part {
  std::string text;
  std::uint16_t key = 0;
  part(const char* s) : text(s) {}
  part(const std::string& s) : text(s) {}
  part(std::uint16_t k) : key(k) {}
  part(char c) : key(con::key_word(static_cast<unsigned char>(c))) {}  // a key by its letter
};

// The key words for typing `parts`; each character code page 437 lacks is
// queued with the headless backend.
inline std::vector<std::uint16_t> keys_of(std::initializer_list<part> parts) {
  std::vector<std::uint16_t> out;
  for (const part& p : parts) {
    if (p.key) {
      out.push_back(p.key);
      continue;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(p.text.data());
    for (std::size_t i = 0; i < p.text.size();) {
      const con::Decoded d = con::decode(b + i, p.text.size() - i, 1000);
      if (d.kind != con::Decoded::word) throw std::invalid_argument("not one character: " + p.text);
      out.push_back(d.key);
      if (d.key == con::key::character) backend.characters.push_back(d.character);
      i += d.used;
    }
  }
  return out;
}

}  // namespace harness
