// The signals the program takes: each handler only notes what came in a flag
// and writes a byte to the wake-up pipe, so that no wait misses it; the
// waits look at the flags. A fault, an escaping exception and an exit give
// the terminal back through the procedure the handlers are installed with.
#pragma once

#include <csignal>

namespace con {

// The signals a user or the system sends to end the program; each ends it
// through the emergency save and the restore.
inline constexpr int quit_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Signals of a fault in the program itself: restore the terminal and die of
// them. Sent from outside (kill, sigqueue), they say nothing of the program,
// and end it as the quit signals do.
inline constexpr int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

extern volatile std::sig_atomic_t quit_signal;  // a signal that ends the program, received
extern volatile std::sig_atomic_t resized;      // SIGWINCH received
extern volatile std::sig_atomic_t stop_asked;   // SIGTSTP received: give the terminal back and stop
extern volatile std::sig_atomic_t continued;    // SIGCONT received: take the terminal back
extern int wake_pipe[2];  // the handlers write a byte here, so that no wait misses a signal

// Take the bytes waiting in the wake-up pipe; the flags tell what happened.
void drain_wakes();

// Install the signal, terminate and exit handlers, once. `give_back` puts
// the terminal back as the user had it, without waiting on it for long; it
// must be safe in a signal handler, and it runs on a fatal signal, when an
// exception escapes and at exit.
void install_handlers(void (*give_back)());

// What runs when an exception escapes, on the editor's own thread, before
// the terminal is given back and the program aborts: the emergency save.
void on_escaping_exception(void (*rescue)());

// Tell whether a signal asking the program to end has arrived (the
// editor's units ask through console.h).
bool quit_pending();

}  // namespace con
