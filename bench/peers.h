// Running another editor in a pseudo-terminal beside scred: it announces no
// waits, so a key's cost is the time from the key to the last byte of the
// screen update it causes (the update ends when the terminal stays quiet).
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ptyrun.h"

namespace bench {

// Tell whether a program is on the PATH.
inline bool have(const std::string& program) {
  std::string cmd = "command -v " + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class Peer : public PtyProcess {
 public:
  // Start the program on an 80x25 pseudo-terminal and wait until its first
  // screen is drawn: until it has been quiet for a while, or, with `shows`,
  // until that text has come and the screen is quiet after it (a program
  // that loads a big file may say something first and go quiet loading).
  explicit Peer(const std::vector<std::string>& args, const char* term = "xterm-256color",
                const std::string& shows = "")
      : PtyProcess(args, term) {
    first_screen_ = shows.empty() ? settle(clock_type::now(), 20000, 300) : until_shown(shows, 120000);
  }

  // Send a key; the time in ms from sending it to the last byte of the update it caused.
  double key(const std::string& bytes) {
    output_.clear();
    auto sent = clock_type::now();
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the terminal failed");
    return settle(sent, 20000, quiet_ms);
  }
  // Send bytes of any amount (a paste), reading meanwhile; the time in ms
  // from the first byte sent to the last byte of the update they caused,
  // which ends when the terminal stays quiet for `quiet` ms.
  double paste(const std::string& bytes, int quiet) {
    output_.clear();
    auto sent = clock_type::now();
    clock_type::time_point last_read = sent;
    write_all(bytes, output_, &last_read);
    const double after = settle(sent, 20000, quiet);
    return after > 0 ? after : ms_between(sent, last_read);
  }
  // Send bytes without waiting for what they cause.
  void send(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the terminal failed");
  }
  // Time from the start to the end of the first screen, in ms.
  double first_screen() const { return first_screen_; }
  // Wait for the program to end by itself; the time since `from` in ms, or -1.
  double ended(clock_type::time_point from) {
    int status = 0;
    for (;;) {
      char buf[65536];
      struct pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return -1;
      if (read(fd_, buf, sizeof buf) <= 0) break;
    }
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return ms_between(from, clock_type::now());
  }
  // The bytes of the last update (of the first screen, before any key).
  const std::string& output() const { return output_; }
  int quiet_ms = 40;  // silence that ends an update

 private:
  // Read until the terminal has been quiet for `quiet` ms; the time from
  // `from` to the last byte read, 0 when nothing came.
  double settle(clock_type::time_point from, int first_wait, int quiet) {
    clock_type::time_point last = from;
    bool got = false;
    for (;;) {
      struct pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, got ? quiet : first_wait);
      if (r <= 0) break;
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
      last = clock_type::now();
      got = true;
    }
    return got ? ms_between(from, last) : 0;
  }
  // Read until `text` has come and the terminal is quiet after it; the time
  // from the start to the last byte read, or -1 when the text never came.
  double until_shown(const std::string& text, int wait) {
    for (;;) {
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (poll(&p, 1, wait) <= 0) return -1;
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return -1;
      output_.append(buf, static_cast<std::size_t>(n));
      if (output_.find(text) != std::string::npos) break;
    }
    clock_type::time_point last = clock_type::now();
    for (;;) {
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (poll(&p, 1, 100) <= 0) break;
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
      last = clock_type::now();
    }
    return ms_between(started_, last);
  }
  double first_screen_ = 0;
  std::string output_;
};

}  // namespace bench
