// The real terminal: raw mode and the alternate screen, frames drawn by the
// renderer, keys read through the decoder, the user's shell, and the way
// back to the user's own terminal on every way out.
#pragma once

#include "backend.h"

namespace con {

// Why the program cannot run on the terminal it was started from (standard
// input or output not a terminal, TERM unset or "dumb"), or null when it can.
// Looks only at the environment and the file descriptors; touches nothing.
const char* unusable_terminal();

// There is one terminal per process; the object only gives the console a
// Backend to talk to. Nothing happens to the terminal until the first present().
// Install the terminal's signal handlers (done by the first frame anyway),
// so that a quit signal is noted for quit_pending() without a terminal.
void catch_signals();

class Terminal : public Backend {
 public:
  // An exception that escapes goes through the emergency save first.
  Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Give the terminal back if the program ends without leave().
  ~Terminal() override;

  void present() override;
  std::uint16_t read_key() override;
  bool read_key_within(int ms, std::uint16_t& word) override;
  void run_shell() override;
  std::time_t now() override;
  [[noreturn]] void leave(int status, const std::string& farewell) override;

 private:
  // Wait for one key until `deadline` (ms, monotonic clock; -1 for ever):
  // true with its key word in `word`, false when the deadline passed first.
  bool wait_key(long long deadline, std::uint16_t& word);
};

}  // namespace con
