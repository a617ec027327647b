// A console backend without a terminal, for tests: key words come from a
// queue, and the run stops cleanly when the queue runs dry or the program ends.
#pragma once

#include <deque>
#include <string>

#include "backend.h"

namespace con {

// Not a key word: in a Headless's `keys`, the user pausing there for longer
// than any timed wait for a key lasts. A wait without a time limit passes
// over it.
constexpr std::uint16_t pause = 0xFF01;

// Thrown by read_key when no key is left: the run stops there.
struct Starved {};
// Thrown by leave: the program ended with `status`.
struct Exited {
  int status;
  std::string farewell;
};

class Headless : public Backend {
 public:
  std::deque<std::uint16_t> keys;  // key words still to be read
  std::deque<Paste> pastes;        // what each key::paste still in `keys` stands for, in order
  long presents = 0;               // times the display was brought up to date
  long keys_read = 0;              // key words handed out
  long shells = 0;                 // interactive shells run
  std::time_t clock = 1798200000;  // what now() says (a Tuesday in December 2026)
  int ended_by = 0;                // a signal that ends the run once the keys run dry, 0 none

  void present() override { ++presents; }
  std::uint16_t read_key() override {
    while (!keys.empty() && keys.front() == pause) keys.pop_front();
    if (keys.empty() && ended_by) {
      const int sig = ended_by;
      ended_by = 0;
      throw Exited{128 + sig, forced_end(sig)};
    }
    if (keys.empty()) throw Starved{};
    std::uint16_t k = keys.front();
    keys.pop_front();
    if (k == key::paste && !pastes.empty()) {
      last_paste = std::move(pastes.front());
      pastes.pop_front();
    }
    ++keys_read;
    return k;
  }
  bool read_key_within(int, std::uint16_t& key) override {
    if (!keys.empty() && keys.front() == pause) {
      keys.pop_front();
      return false;
    }
    key = read_key();
    return true;
  }
  void run_shell() override { ++shells; }
  std::time_t now() override { return clock; }
  [[noreturn]] void leave(int status, const std::string& farewell) override {
    throw Exited{status, farewell};
  }
};

}  // namespace con
