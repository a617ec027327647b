// The signal handlers, the flags they set and the wake-up pipe they write to.
#include "signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace con {

volatile std::sig_atomic_t quit_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t stop_asked = 0;
volatile std::sig_atomic_t continued = 0;
int wake_pipe[2] = {-1, -1};

namespace {

bool handlers_set = false;                        // the signal and exit handlers are installed
void (*give_back_terminal)() = nullptr;           // gives the terminal back, signal-safe
std::terminate_handler next_terminate = nullptr;  // the handler ours replaced
void (*rescue_on_exception)() = nullptr;          // runs when an exception escapes
pthread_t editor_thread;                          // the thread that installed the handlers

// Other signals whose default ends the program: the same way out as the
// quit signals, unless the program was started with them ignored.
constexpr int other_quit_signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGVTALRM, SIGPROF,
                                      SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT, SIGPWR};

// Wake the key wait, keeping errno as the interrupted code had it.
void wake() {
  const int saved_errno = errno;
  [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], "", 1);
  errno = saved_errno;
}

// Note a quit signal; the key wait returns and the program leaves.
void on_quit(int sig) {
  if (!quit_signal) quit_signal = sig;
  wake();
}

// Note a request to stop from outside; the key wait gives the terminal back first.
void on_stop(int) {
  stop_asked = 1;
  wake();
}

// Note that the program runs again after a stop; the key wait retakes the terminal.
void on_continue(int) {
  continued = 1;
  wake();
}

// Note a resize; the screen is repainted at the next wake-up.
void on_resize(int) {
  resized = 1;
  wake();
}

void on_fatal(int sig, siginfo_t* info, void*);

// Install the handler of a fatal signal, which the system takes away as it runs it.
void handle_fatal(int sig) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
  ::sigaction(sig, &sa, nullptr);
}

// A fatal signal: sent from outside, a request to end like SIGTERM (the
// program is sound, and the emergency save runs); a fault of the program,
// give the terminal back and die of it.
void on_fatal(int sig, siginfo_t* info, void*) {
  if (info && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) {
    const int saved_errno = errno;
    handle_fatal(sig);
    errno = saved_errno;
    on_quit(sig);
    return;
  }
  give_back_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// When an exception escapes: the emergency save (on the editor's thread;
// another thread's state says nothing of the text), the terminal given
// back, and then on as before.
void on_terminate() {
  static bool once = false;
  if (!once && rescue_on_exception && pthread_equal(pthread_self(), editor_thread)) {
    once = true;  // an exception from the rescue itself goes straight on
    rescue_on_exception();
  }
  give_back_terminal();
  if (next_terminate) next_terminate();
  std::abort();
}

// Give the terminal back when the program exits without leave().
void restore_at_exit() { give_back_terminal(); }

// Install a handler for a signal, without restarting interrupted calls.
void handle(int sig, void (*fn)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void drain_wakes() {
  char drain[64];
  while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

void install_handlers(void (*give_back)()) {
  if (handlers_set) return;
  handlers_set = true;
  give_back_terminal = give_back;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  for (int sig : quit_signals) handle(sig, on_quit, 0);
  auto unless_ignored = [](int sig) {
    struct sigaction was;
    if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) handle(sig, on_quit, 0);
  };
  for (int sig : other_quit_signals) unless_ignored(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) unless_ignored(sig);
  handle(SIGWINCH, on_resize, 0);
  handle(SIGTSTP, on_stop, 0);
  handle(SIGCONT, on_continue, 0);
  for (int sig : fatal_signals) handle_fatal(sig);
  editor_thread = pthread_self();
  next_terminate = std::set_terminate(on_terminate);
  std::atexit(restore_at_exit);
}

void on_escaping_exception(void (*rescue)()) { rescue_on_exception = rescue; }

bool quit_pending() { return quit_signal != 0; }

}  // namespace con
