// The terminal device: opening it, raw mode and the alternate screen, the
// writes to it (whole, or bounded in time for the ways out) and giving it
// back as the user had it, from a signal handler too.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

namespace con {

constexpr int ending_write_ms = 1000;  // the most an ending waits for the terminal to take its bytes, all told

extern int tty;            // the terminal's file descriptor, -1 until opened
extern termios saved_mode; // the user's terminal mode, given back on the way out
extern bool entered;       // raw mode and the alternate screen are on
extern bool announce;      // SCRED_ANNOUNCE is set: name each wait in the title
extern bool lost;          // the terminal has gone (end of input, or an I/O error)

// Return the monotonic clock in milliseconds.
long long now_ms();

// Write all bytes, through partial writes and interruptions. Give up once a
// signal asks the program to end (a stalled terminal must not keep it), and
// note the terminal as gone when a write to it fails.
void write_all(int fd, const char* data, std::size_t len);
void write_all(int fd, const std::string& s);

// Write bytes without blocking past `deadline` (monotonic ms), whatever the
// terminal does (signal-safe); false when not all of them went.
bool write_bounded(int fd, const char* data, std::size_t len, long long deadline);

// Put the terminal back as the user had it, waiting on it for
// ending_write_ms at most (signal-safe): for the ways out that must not hang.
void restore_for_ending();

// Take the terminal over, opening it first (a program without one stops
// there): raw mode, then (in `out`, sent with the frame) the alternate
// screen. False, and nothing done, when it is taken already.
bool take_tty(std::string& out);
// Take the terminal again after someone else stopped the program and may
// have changed it: raw mode, and the alternate screen in `out`.
void retake_tty(std::string& out);
// Give the terminal back: the restore bytes and `then` in one write, then
// the user's mode.
void give_back(const std::string& then = "");
// Give the terminal back on the way out from outside, waiting on it until
// `deadline` at most, and only if it is still there.
void give_back_ending(long long deadline);

}  // namespace con
