// A line of words as text has them, the same for the same seed: for tests
// that need many different, realistic lines.
#pragma once

#include <cstddef>
#include <string>

namespace harness {

// A line of exactly `len` characters of words and blanks, chosen by `seed`.
inline std::string word_line(unsigned seed, int len) {
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
  std::string s;
  while (static_cast<int>(s.size()) < len) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 7];
    s += ' ';
  }
  s.resize(static_cast<std::size_t>(len));
  return s;
}

}  // namespace harness
