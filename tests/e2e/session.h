// What the end-to-end sessions share: a program under test that counts the
// key words sent to it, and checks of the screen cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tmux.h"

namespace e2e {

using Screen = std::vector<std::vector<cell>>;

// A program under test and the number of key words sent to it so far.
struct Session {
  Tmux tm;
  long sent = 0;  // key words sent: what the program has read once it waits again

  explicit Session(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {})
      : tm(args, env) {}
  // Send keys by name, each one key word. After a lone Escape the next key
  // goes only once the program has read the Escape by itself (after its own
  // Esc timeout), so that the two are not taken for one Alt key.
  void keys(const std::vector<std::string>& names) {
    for (const std::string& k : names) {
      tm.keys({k});
      ++sent;
      if (k == "Escape") tm.wait_keys(sent);
    }
  }
  // Send one key by name `times` times.
  void repeat(const std::string& name, int times) {
    for (int i = 0; i < times; ++i) keys({name});
  }
  // Type plain ASCII text, one key word a character.
  void type(const std::string& s) {
    tm.type(s);
    sent += static_cast<long>(s.size());
  }
  // Wait until the program has read every key sent and waits for the next.
  bool sync() { return tm.wait_keys(sent); }
  // The path of a file in the program's working directory.
  std::string path(const std::string& file) const { return tm.dir() + "/" + file; }
};

// The bytes of a file, or "(missing)".
inline std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(missing)";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Split UTF-8 text into its characters.
inline std::vector<std::string> chars_of(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

// Check the cells of row r from column c on: their characters, and their
// colours (a blank's foreground cannot be seen and is not compared).
inline ::testing::AssertionResult cells(const Screen& s, int r, int c, const std::string& text, int fg, int bg) {
  std::vector<std::string> want = chars_of(text);
  for (size_t k = 0; k < want.size(); ++k) {
    const cell& got = s[r - 1][c - 1 + k];
    const bool blank = got.ch == " ";
    if (got.ch != want[k] || got.bg != bg || (!blank && got.fg != fg))
      return ::testing::AssertionFailure()
             << "(" << c + k << "," << r << ") is '" << got.ch << "' fg " << got.fg << " bg " << got.bg
             << ", expected '" << want[k] << "' fg " << fg << " bg " << bg;
  }
  return ::testing::AssertionSuccess();
}

// Compare two screens cell by cell: characters and colours, except a
// blank's foreground, which cannot be seen, and the clock's digits, which
// move on with time. Names the first cells that differ.
inline ::testing::AssertionResult same_screen(const Screen& got, const Screen& want) {
  auto digit = [](const std::string& ch) { return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9'; };
  int differ = 0;
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const cell& g = got[r - 1][c - 1];
      const cell& w = want[r - 1][c - 1];
      const bool clock = r == 24 && c >= 30 && c <= 53 && digit(g.ch) && digit(w.ch);
      if ((g.ch == w.ch || clock) && g.bg == w.bg && (g.ch == " " || g.fg == w.fg)) continue;
      if (++differ <= 6)
        result << "(" << c << "," << r << ") is '" << g.ch << "' fg " << g.fg << " bg " << g.bg << ", expected '"
               << w.ch << "' fg " << w.fg << " bg " << w.bg << "\n";
    }
  if (differ == 0) return ::testing::AssertionSuccess();
  return result << differ << " cells differ";
}

}  // namespace e2e
