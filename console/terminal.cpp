#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "console.h"
#include "display.h"
#include "frame.h"
#include "keys.h"
#include "render.h"

namespace con {

namespace {

// Fixed bytes, put together at compile time: a string, zero-terminated.
struct Fixed {
  char s[320] = {};
  std::size_t len = 0;
  constexpr void add(const char* t) {
    while (*t) s[len++] = *t++;
  }
};

// The default tab stops, every 8 columns from column 9: from column 1,
// TABS_RESET times 8 columns on and a stop there (as far as column 321).
constexpr char default_tab_step[] = "\x1b[8C\x1bH";
constexpr int TABS_RESET = 40;

// The bytes that give the user's terminal back: default colours, no
// scrolling region, the default cursor (`shape`, its sequence) shown,
// metaSendsEscape and bracketed paste off, the default tab stops, the
// user's own screen. The
// renderer keeps tab stops of its own; they are not the alternate screen's
// but the terminal's. CUF stops at the last column, where the stop it
// would set is cleared again (an HT there goes nowhere either way).
constexpr Fixed restore_bytes_for(const char* shape) {
  Fixed f;
  f.add("\x1b[0m\x1b[r");
  f.add(shape);
  f.add("\x1b[?25h\x1b[?1036l\x1b[?2004l\x1b[3g\r");
  for (int i = 0; i < TABS_RESET; ++i) f.add(default_tab_step);
  f.add("\x1b[g\r\x1b[?1049l");
  return f;
}
// Written by the signal handlers too, so fixed.
constexpr Fixed restore_bytes = restore_bytes_for("\x1b[0 q");
// The same for the Linux console, which has its own cursor-shape sequence.
constexpr Fixed restore_bytes_linux = restore_bytes_for("\x1b[?0c");
static_assert(restore_bytes.len < sizeof restore_bytes.s && restore_bytes_linux.len < sizeof restore_bytes_linux.s);
const char* restore = restore_bytes.s;  // the restore bytes of this terminal
// The bytes that take it over: the alternate screen, Alt as an Esc prefix,
// pastes marked as such.
constexpr char enter_bytes[] = "\x1b[?1049h\x1b[?1036h\x1b[?2004h";
// The title kept on the terminal's title stack while the program names its
// waits there, and put back after.
constexpr char push_title[] = "\x1b[22;0t";
constexpr char pop_title[] = "\x1b[23;0t";
constexpr int ending_write_ms = 1000;  // the most an ending waits for the terminal to take its bytes, all told
constexpr int MIN_ROWS = ROWS - 1;  // rows the screen needs: a 24-row terminal leaves out its row 24
constexpr std::size_t input_capacity = 4096;  // bytes of input held undecoded at most

int tty = -1;                 // the terminal's file descriptor, -1 until opened
termios saved_mode;           // the user's terminal mode, given back on the way out
termios raw_mode;             // the mode the editor runs in
bool entered = false;         // raw mode and the alternate screen are on
bool handlers_set = false;    // the signal and exit handlers are installed
bool announce = false;        // SCRED_ANNOUNCE is set: name each wait in the title
bool notice_shown = false;    // the terminal shows the too-small notice, not the screen
Shown shown;                  // what the terminal shows, as far as the renderer knows
long bells_rung = 0;          // the console's bell count already sent
long repaints_done = 0;       // the console's repaint count already carried out
long keys_read = 0;           // key words handed out so far
std::string input;            // bytes read but not yet decoded
long long input_since = 0;    // when the oldest of them arrived (ms, monotonic clock)
long long last_read = 0;      // when the last bytes arrived
bool pasting = false;         // the input is inside a paste: its bytes are text, not keys
Paste paste_in;               // the paste being read

bool lost = false;            // the terminal has gone (end of input, or an I/O error)
int tty_flags = -1;           // the terminal's file status flags before the editor made it non-blocking
pid_t stopped_shell = 0;      // the user's shell, stopped; the next shell command resumes it

volatile std::sig_atomic_t active = 0;       // the terminal needs restoring (for the handlers)
volatile std::sig_atomic_t quit_signal = 0;  // a signal that ends the program, received
volatile std::sig_atomic_t resized = 0;      // SIGWINCH received
volatile std::sig_atomic_t stop_asked = 0;   // SIGTSTP received: give the terminal back and stop
volatile std::sig_atomic_t continued = 0;    // SIGCONT received: take the terminal back
int wake_pipe[2] = {-1, -1};  // the handlers write a byte here, so that no wait misses a signal
std::terminate_handler next_terminate = nullptr;  // the handler ours replaced

// The signals a user or the system sends to end the program; each ends it
// through the emergency save and the restore.
constexpr int quit_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Other signals whose default ends the program: the same way out, unless
// the program was started with them ignored.
constexpr int other_quit_signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGVTALRM, SIGPROF,
                                      SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT, SIGPWR};
// Signals of a fault in the program itself: restore the terminal and die of them.
constexpr int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

// Return the monotonic clock in milliseconds.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Take the bytes waiting in the wake-up pipe; the flags tell what happened.
void drain_wakes() {
  char drain[64];
  while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

// Write all bytes, through partial writes and interruptions. Give up once a
// signal asks the program to end (a stalled terminal must not keep it), and
// note the terminal as gone when a write to it fails.
void write_all(int fd, const char* data, std::size_t len) {
  while (len > 0 && !lost) {
    const ssize_t n = ::write(fd, data, len);
    if (n > 0) {
      data += n, len -= static_cast<std::size_t>(n);
      if (len > 0 && quit_signal) return;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (quit_signal) return;
      if (errno == EAGAIN) {
        // The terminal takes no more for now: wait for room, or for a signal.
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
        if (::poll(p, wake_pipe[0] >= 0 ? 2 : 1, 100) > 0 && p[1].revents) drain_wakes();
      }
    } else {
      if (fd == tty) lost = true;
      return;
    }
  }
}

void write_all(int fd, const std::string& s) { write_all(fd, s.data(), s.size()); }

// Write bytes without blocking past `deadline` (monotonic ms), whatever the
// terminal does (signal-safe); false when not all of them went.
bool write_bounded(int fd, const char* data, std::size_t len, long long deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  const bool set = flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n > 0) {
      data += n, len -= static_cast<std::size_t>(n);
      continue;
    }
    const long long left = deadline - now_ms();
    if (n == 0 || (errno != EINTR && errno != EAGAIN) || left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  if (set) ::fcntl(fd, F_SETFL, flags);
  return len == 0;
}

// Put the terminal back as the user had it, waiting on it until `deadline`
// at most (signal-safe): for the ways out that must not hang.
void restore_now(long long deadline) {
  if (!active) return;
  active = 0;
  if (announce) write_bounded(tty, pop_title, sizeof pop_title - 1, deadline);
  write_bounded(tty, restore, std::strlen(restore), deadline);
  ::tcsetattr(tty, TCSANOW, &saved_mode);
  if (tty_flags >= 0) ::fcntl(tty, F_SETFL, tty_flags);
}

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

// Give the terminal back on a fatal signal, then die of it.
void on_fatal(int sig) {
  restore_now(now_ms() + ending_write_ms);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Give the terminal back when an exception escapes, then go on as before.
void on_terminate() {
  restore_now(now_ms() + ending_write_ms);
  if (next_terminate) next_terminate();
  std::abort();
}

// Give the terminal back when the program exits without leave().
void restore_at_exit() { restore_now(now_ms() + ending_write_ms); }

// Install a handler for a signal, without restarting interrupted calls.
void handle(int sig, void (*fn)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

// Install the signal, terminate and exit handlers, once.
void install_handlers() {
  if (handlers_set) return;
  handlers_set = true;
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
  for (int sig : fatal_signals) handle(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
  next_terminate = std::set_terminate(on_terminate);
  std::atexit(restore_at_exit);
}

}  // namespace

bool quit_pending() { return quit_signal != 0; }

void catch_signals() { install_handlers(); }

namespace {

// Open the terminal and learn its mode, once; a program without one stops here.
void open_tty() {
  if (tty >= 0) return;
  tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 && ::isatty(STDIN_FILENO)) tty = STDIN_FILENO;
  if (tty < 0 || ::tcgetattr(tty, &saved_mode) != 0) {
    static const char msg[] = "scred: it needs a terminal to run in\n";
    write_all(STDERR_FILENO, msg, sizeof msg - 1);
    std::_Exit(1);
  }
  raw_mode = saved_mode;
  raw_mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF);
  raw_mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw_mode.c_cflag |= CS8;
  raw_mode.c_cc[VMIN] = 1;
  raw_mode.c_cc[VTIME] = 0;
  announce = std::getenv("SCRED_ANNOUNCE") != nullptr;
  choose_display_from_environment();
  if (display().linux_console) restore = restore_bytes_linux.s;
}

// Take the terminal over: raw mode, then (in `out`, sent with the frame)
// the alternate screen. Its content is unknown until repainted.
void enter(std::string& out) {
  if (entered) return;
  open_tty();
  install_handlers();
  ::tcsetattr(tty, TCSANOW, &raw_mode);
  // Writes that cannot go on at once wait in poll(), where a signal is seen.
  tty_flags = ::fcntl(tty, F_GETFL);
  if (tty_flags >= 0) ::fcntl(tty, F_SETFL, tty_flags | O_NONBLOCK);
  entered = true;
  active = 1;
  if (announce) out += push_title;
  out += enter_bytes;
  shown.known = false;
  notice_shown = false;
  resized = 0;  // repainted in full anyway
}

// Give the terminal back: the restore bytes and `then` in one write, then
// the user's mode.
void give_back(const std::string& then = "") {
  if (!entered) return;
  entered = false;
  write_all(tty, (announce ? pop_title : "") + std::string(restore) + then);
  ::tcsetattr(tty, quit_signal ? TCSANOW : TCSADRAIN, &saved_mode);
  if (tty_flags >= 0) ::fcntl(tty, F_SETFL, tty_flags);
  active = 0;
}

// End a shell the user stopped and left behind, so that it does not outlive the editor.
void end_stopped_shell() {
  if (stopped_shell <= 0) return;
  ::kill(stopped_shell, SIGHUP);
  ::kill(stopped_shell, SIGCONT);
  stopped_shell = 0;
}

// End the program from outside (`sig`; SIGHUP for a terminal gone): let the
// editor save what is unsaved, with every other such signal held off, give
// the terminal back without waiting on it for long, tell the user, and exit
// with 128 + sig at once.
[[noreturn]] void end_from_outside(int sig) {
  sigset_t hold;
  sigfillset(&hold);
  for (int s : fatal_signals) sigdelset(&hold, s);
  ::sigprocmask(SIG_BLOCK, &hold, nullptr);
  std::string told = forced_end(sig);
  end_stopped_shell();
  const long long deadline = now_ms() + ending_write_ms;
  if (entered && !lost) restore_now(deadline);
  entered = false;
  active = 0;
  if (!told.empty()) {
    told += "\n";
    write_bounded(STDERR_FILENO, told.data(), told.size(), deadline);
  }
  // Nothing more runs: the exit handlers of a sanitizer build stop the
  // process to look for leaks, and a parent dying meanwhile (a hang-up) can
  // continue it under their feet and leave it spinning for ever.
  ::_exit(128 + sig);
}

// Give the terminal back and stop, as asked from outside; when the program
// runs again, take the terminal back and repaint all of it.
void stop_here() {
  give_back();
  struct sigaction dfl, ours;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  ::raise(SIGTSTP);  // the system drops it for a group nobody could continue
  ::sigaction(SIGTSTP, &ours, nullptr);
  continued = 0;
}

// Bring the terminal up to date with the console, in one write.
void update(std::string out) {
  winsize ws;
  int cols = COLS, rows = ROWS;
  if (::ioctl(tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
    cols = ws.ws_col, rows = ws.ws_row;
  const long bells = screen.bells - bells_rung;
  bells_rung = screen.bells;
  if (screen.repaints != repaints_done) repaints_done = screen.repaints, shown.known = false;
  if (cols < COLS || rows < MIN_ROWS) {
    if (!notice_shown) {
      out += "\x1b[0m\x1b[r\x1b[2J\x1b[H";
      const std::string lines[] = {
          "scred needs a terminal of at least " + std::to_string(COLS) + "x" + std::to_string(MIN_ROWS),
          "this one is " + std::to_string(cols) + "x" + std::to_string(rows),
          "no key acts until it is larger"};
      for (int i = 0; i < 3 && i < rows; ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i].substr(0, static_cast<std::size_t>(cols));
      }
      notice_shown = true;
      shown.known = false;
    }
    out.append(static_cast<std::size_t>(bells > 0 ? bells : 0), '\a');
  } else {
    if (notice_shown) notice_shown = false, shown.known = false;
    if (shown.wide != (cols > COLS)) shown.wide = cols > COLS, shown.known = false;
    const int shown_rows = rows < ROWS ? MIN_ROWS : ROWS;  // the screen's row 24 is left out
    if (shown.rows != shown_rows) shown.rows = shown_rows, shown.known = false;
    out += render(shown, snapshot(), bells);
  }
  write_all(tty, out);
}

// Drop the first `n` bytes of input.
void consume(std::size_t n) {
  input.erase(0, n);
  if (!input.empty()) input_since = last_read;
}

// Name the wait in the terminal's title, for tests that follow the program.
void announce_wait() {
  if (!announce) return;
  std::string title = "\x1b]2;scred-wait " + std::to_string(keys_read) + "\a";
  write_all(tty, title);
}

// Return the console's rows down to the cursor as plain text for the user's
// screen, cleared first, so that what the editor wrote there stays in view.
std::string console_text() {
  std::string out = "\x1b[H\x1b[2J";
  const int last = screen.y < 1 ? 1 : screen.y > ROWS ? ROWS : screen.y;
  for (int y = 1; y <= last; ++y) {
    int end = COLS;
    if (y == last) {
      end = screen.x - 1;
    } else {
      while (end > 0 && (screen.video[(y - 1) * 160 + (end - 1) * 2] == ' ' ||
                         screen.video[(y - 1) * 160 + (end - 1) * 2] == 0))
        --end;
    }
    bool line_drawing = false;
    for (int x = 1; x <= end && x <= COLS; ++x)
      put_glyph(out, line_drawing, screen.video[(y - 1) * 160 + (x - 1) * 2]);
    end_glyphs(out, line_drawing);
    if (y < last) out += "\r\n";
  }
  return out;
}

// Run `shell -i` in a child with the signals as a new program has them;
// report through `report` (close-on-exec) when it could not be started.
[[noreturn]] void exec_shell(int report) {
  for (int sig : quit_signals) std::signal(sig, SIG_DFL);
  for (int sig : fatal_signals) std::signal(sig, SIG_DFL);
  std::signal(SIGWINCH, SIG_DFL);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* shell = std::getenv("SHELL");
  if (shell && *shell) {
    char* const argv[] = {const_cast<char*>(shell), const_cast<char*>("-i"), nullptr};
    ::execvp(shell, argv);
  }
  char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-i"), nullptr};
  ::execv("/bin/sh", argv);
  const int err = errno;
  [[maybe_unused]] ssize_t n = ::write(report, &err, sizeof err);
  ::_exit(127);
}

// Make the editor's process group the terminal's foreground again, should
// a shell that died have left its own there.
void reclaim_terminal() {
  if (::tcgetpgrp(tty) == ::getpgrp()) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(tty, ::getpgrp());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Give a stopped shell the terminal again and let it go on.
void resume_shell(pid_t pid) {
  const pid_t group = ::getpgid(pid);
  if (group > 0 && group != ::getpgrp()) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(tty, group);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::kill(-group, SIGCONT);
  } else {
    ::kill(pid, SIGCONT);
  }
}

// Wait for the shell to end or stop. A stopped shell is kept for the next
// shell command and the editor comes back. A signal that ends the editor
// hangs the shell up (an interactive shell ignores SIGTERM) and waits for it
// a moment at most.
void wait_shell(pid_t pid) {
  long long deadline = 0;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WUNTRACED | (deadline ? WNOHANG : 0));
    if (r == pid && WIFSTOPPED(status)) {
      if (deadline) {
        ::kill(pid, SIGCONT);  // let it take the hang-up
        continue;
      }
      stopped_shell = pid;
      return;
    }
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (quit_signal && !deadline) {
      ::kill(pid, SIGHUP);
      ::kill(pid, SIGCONT);
      deadline = now_ms() + 2000;
    }
    if (deadline) {
      if (now_ms() >= deadline) return;
      timespec pause{0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

const char* unusable_terminal() {
  if (!::isatty(STDIN_FILENO)) return "standard input is not a terminal; run it in a terminal";
  if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal; run it in a terminal";
  const char* term = std::getenv("TERM");
  if (!term || !*term)
    return "TERM is not set; it needs a terminal that moves the cursor and shows colours "
           "(for example TERM=xterm-256color)";
  if (std::strcmp(term, "dumb") == 0)
    return "TERM=dumb cannot move the cursor or show colours; it needs a terminal such as "
           "xterm-256color, screen or linux";
  return nullptr;
}

Terminal::~Terminal() { give_back(); }

void Terminal::present() {
  std::string out;
  enter(out);
  update(std::move(out));
}

std::uint16_t Terminal::read_key() {
  if (!entered) present();
  for (;;) {
    if (quit_signal) end_from_outside(quit_signal);
    if (lost) end_from_outside(SIGHUP);
    if (stop_asked) {
      stop_asked = 0;
      stop_here();
      present();
      continue;
    }
    if (continued) {
      // Stopped by someone else: the terminal may have been changed meanwhile.
      continued = 0;
      ::tcsetattr(tty, TCSANOW, &raw_mode);
      std::string out = enter_bytes;
      shown.known = false;
      notice_shown = false;
      update(std::move(out));
      continue;
    }
    if (resized) {
      resized = 0;
      shown.known = false;
      if (notice_shown) input.clear();  // typed while the screen could not be seen
      notice_shown = false;
      update("");
    }
    int timeout = -1;
    if (pasting) {
      const long long silent = std::min(now_ms() - last_read, 100000LL);
      const PasteStep s = decode_paste(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                                       static_cast<int>(silent), paste_in);
      consume(s.used);
      if (s.ended) {
        pasting = false;
        if (notice_shown) {  // nobody can see where it would go: refuse it
          paste_in = Paste{};
          write_all(tty, "\a", 1);
          continue;
        }
        last_paste = std::move(paste_in);
        paste_in = Paste{};
        ++keys_read;
        return key::paste;
      }
      timeout = static_cast<int>(paste_timeout_ms - silent);
      if (timeout < 1) timeout = 1;
    } else if (!input.empty()) {
      const long long waited = now_ms() - input_since;
      const bool full = input.size() >= input_capacity;
      const int ms = full ? esc_timeout_ms : static_cast<int>(std::min(waited, 100000LL));
      const Decoded d = decode(reinterpret_cast<const unsigned char*>(input.data()), input.size(), ms);
      if (d.kind == Decoded::word) {
        consume(d.used);
        if (notice_shown) {  // nobody can see what a key would do: refuse it
          write_all(tty, "\a", 1);
          continue;
        }
        ++keys_read;
        // A terminal whose erase character is ^H sends it for Backspace.
        if (d.key == key::ctrl_h && saved_mode.c_cc[VERASE] == 0x08) return key::backspace;
        return d.key;
      }
      if (d.kind == Decoded::paste) {
        consume(d.used);
        pasting = true;
        continue;
      }
      if (d.kind == Decoded::dropped || d.kind == Decoded::refused) {
        consume(d.used);
        if (d.kind == Decoded::refused) write_all(tty, "\a", 1);  // typed, but it cannot be held
        continue;
      }
      timeout = static_cast<int>(esc_timeout_ms - ms);
      if (timeout < 1) timeout = 1;
    } else {
      announce_wait();
    }
    pollfd p[2] = {{tty, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int r = ::poll(p, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    if (r > 0 && p[1].revents) {
      drain_wakes();
      if (!p[0].revents) continue;
    }
    char buf[1024];
    const ssize_t n = r < 0 ? -1 : ::read(tty, buf, sizeof buf);
    if (n > 0) {
      last_read = now_ms();
      if (input.empty()) input_since = last_read;
      input.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of input or a read error: the terminal has gone.
    lost = true;
  }
}

void Terminal::run_shell() {
  present();
  std::string text = console_text();
  if (!text.empty()) text += "\r\n";  // the shell's prompt on a line of its own
  give_back(text);
  // The keyboard's signals are the shell's while it runs: a Ctrl-Z there
  // must not stop the editor once it is back.
  struct sigaction ignore, old_int, old_quit, old_tstp;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  ::sigaction(SIGTSTP, &ignore, &old_tstp);
  pid_t pid = stopped_shell;
  stopped_shell = 0;
  if (pid > 0) {
    resume_shell(pid);
  } else {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) == 0) {
      pid = ::fork();
      if (pid == 0) {
        ::close(report[0]);
        exec_shell(report[1]);
      }
      ::close(report[1]);
      if (pid > 0) {
        int err = 0;
        while (::read(report[0], &err, sizeof err) < 0 && errno == EINTR) {
        }
      }
      ::close(report[0]);
    }
  }
  if (pid > 0) wait_shell(pid);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  ::sigaction(SIGTSTP, &old_tstp, nullptr);
  reclaim_terminal();
  if (quit_signal) end_from_outside(quit_signal);
  present();
}

std::time_t Terminal::now() { return std::time(nullptr); }

void Terminal::leave(int status, const std::string& farewell) {
  end_stopped_shell();
  give_back();
  write_all(status == 0 ? STDOUT_FILENO : STDERR_FILENO, farewell);  // a refusal's reason: stderr
  std::exit(status);
}

}  // namespace con
