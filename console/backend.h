// What the console needs from whatever shows it: a terminal, or the headless
// stand-in that tests drive. Only the console calls these.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "keys.h"

namespace con {

class Backend {
 public:
  virtual ~Backend() = default;
  // Bring the display up to date with `screen` (cells, cursor, bells).
  virtual void present() = 0;
  // Wait for one key and return its key word. present() has just run.
  // key::paste stands for the text that paste() holds afterwards, and
  // key::character for the character that character() holds.
  virtual std::uint16_t read_key() = 0;
  // Wait at most `ms` milliseconds for one key: true with its key word in
  // `key`, false when none came in time. present() has just run.
  virtual bool read_key_within(int ms, std::uint16_t& key) = 0;
  // The paste that read_key's last key::paste stood for.
  const Paste& paste() const { return last_paste; }
  // The character that read_key's last key::character stood for.
  char32_t character() const { return last_character; }
  // Run the user's interactive shell; the display is brought back afterwards.
  virtual void run_shell() = 0;
  // The time of day.
  virtual std::time_t now() = 0;
  // Give the terminal back, print `farewell`, end with `status`.
  [[noreturn]] virtual void leave(int status, const std::string& farewell) = 0;

 protected:
  Paste last_paste;             // set by read_key before it returns key::paste
  char32_t last_character = 0;  // set by read_key before it returns key::character
};

// Run what the program asked to run before it is ended from outside by
// `sig` (SIGHUP for a terminal gone); the line to tell the user, or "".
std::string forced_end(int sig);

// Run what the program asked to run when a key wait finds no key there yet.
void key_wait_idle();

// Select the backend the console talks to (there is always one).
void use_backend(Backend& b);
Backend& backend();

}  // namespace con
