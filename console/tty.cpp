// The terminal device: the bytes that take it over and give it back, raw
// mode, and the writes to it.
#include "tty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display.h"
#include "signals.h"

namespace con {

int tty = -1;
termios saved_mode;
bool entered = false;
bool announce = false;
bool lost = false;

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
// user's own screen. The renderer keeps tab stops of its own; they are not
// the alternate screen's but the terminal's. CUF stops at the last column, where the stop it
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

termios raw_mode;             // the mode the editor runs in
int tty_flags = -1;           // the terminal's file status flags before the editor made it non-blocking
volatile std::sig_atomic_t active = 0;  // the terminal needs restoring (for the handlers)

// Put the terminal back as the user had it, waiting on it until `deadline`
// at most (signal-safe).
void restore_now(long long deadline) {
  if (!active) return;
  active = 0;
  if (announce) write_bounded(tty, pop_title, sizeof pop_title - 1, deadline);
  write_bounded(tty, restore, std::strlen(restore), deadline);
  ::tcsetattr(tty, TCSANOW, &saved_mode);
  if (tty_flags >= 0) ::fcntl(tty, F_SETFL, tty_flags);
}

}  // namespace

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

void restore_for_ending() { restore_now(now_ms() + ending_write_ms); }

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

}  // namespace

bool take_tty(std::string& out) {
  if (entered) return false;
  open_tty();
  install_handlers(restore_for_ending);
  ::tcsetattr(tty, TCSANOW, &raw_mode);
  // Writes that cannot go on at once wait in poll(), where a signal is seen.
  tty_flags = ::fcntl(tty, F_GETFL);
  if (tty_flags >= 0) ::fcntl(tty, F_SETFL, tty_flags | O_NONBLOCK);
  entered = true;
  active = 1;
  if (announce) out += push_title;
  out += enter_bytes;
  return true;
}

void retake_tty(std::string& out) {
  ::tcsetattr(tty, TCSANOW, &raw_mode);
  out += enter_bytes;
}

void give_back(const std::string& then) {
  if (!entered) return;
  entered = false;
  write_all(tty, (announce ? pop_title : "") + std::string(restore) + then);
  ::tcsetattr(tty, quit_signal ? TCSANOW : TCSADRAIN, &saved_mode);
  if (tty_flags >= 0) ::fcntl(tty, F_SETFL, tty_flags);
  active = 0;
}

void give_back_ending(long long deadline) {
  if (entered && !lost) restore_now(deadline);
  entered = false;
  active = 0;
}

}  // namespace con
