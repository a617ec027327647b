// The real terminal as the console's backend: frames drawn by the renderer
// (or a notice while the terminal is too small), keys read through the
// decoder, stops and continues from outside, the shell, and the ways out.
#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "console.h"
#include "display.h"
#include "frame.h"
#include "keys.h"
#include "render.h"
#include "shell.h"
#include "signals.h"
#include "tty.h"

namespace con {

namespace {

constexpr int MIN_ROWS = ROWS - 1;  // rows the screen needs: a 24-row terminal leaves out its row 24
constexpr std::size_t input_capacity = 4096;  // bytes of input held undecoded at most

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

// Take the terminal over: raw mode, then (in `out`, sent with the frame)
// the alternate screen. Its content is unknown until repainted.
void enter(std::string& out) {
  if (!take_tty(out)) return;
  shown.known = false;
  notice_shown = false;
  resized = 0;  // repainted in full anyway
}

// With every signal but the fatal ones held off, let the editor save what is
// unsaved for an ending by `sig`, give the terminal back without waiting on
// it for long, and tell the user.
void save_and_give_back(int sig) {
  sigset_t hold;
  sigfillset(&hold);
  for (int s : fatal_signals) sigdelset(&hold, s);
  ::sigprocmask(SIG_BLOCK, &hold, nullptr);
  std::string told = forced_end(sig);
  end_stopped_shell();
  const long long deadline = now_ms() + ending_write_ms;
  give_back_ending(deadline);
  if (!told.empty()) {
    told += "\n";
    write_bounded(STDERR_FILENO, told.data(), told.size(), deadline);
  }
}

// End the program from outside (`sig`; SIGHUP for a terminal gone): let the
// editor save what is unsaved, with every other such signal held off, give
// the terminal back without waiting on it for long, tell the user, and exit
// with 128 + sig at once.
[[noreturn]] void end_from_outside(int sig) {
  save_and_give_back(sig);
  // Nothing more runs: the exit handlers of a sanitizer build stop the
  // process to look for leaks, and a parent dying meanwhile (a hang-up) can
  // continue it under their feet and leave it spinning for ever.
  ::_exit(128 + sig);
}

// An exception escapes: save what is unsaved as an ending from outside
// does, give the terminal back and tell the user; the program then aborts.
void rescue_before_abort() { save_and_give_back(SIGABRT); }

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
    shown.columns = cols;
    const int shown_rows = rows < ROWS ? MIN_ROWS : ROWS;  // the screen's row 24 is left out
    if (shown.rows != shown_rows) shown.rows = shown_rows, shown.known = false;
    const Frame frame = snapshot();
    // The characters apart take numbers the renderer tells cells by; new
    // numbers for all make what the terminal shows unknown.
    if (number_others(frame.others, COLS * ROWS)) shown.known = false;
    out += render(shown, frame, bells);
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

}  // namespace

void catch_signals() {
  install_handlers(restore_for_ending);
  on_escaping_exception(rescue_before_abort);
}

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

Terminal::Terminal() { on_escaping_exception(rescue_before_abort); }

Terminal::~Terminal() { give_back(); }

void Terminal::present() {
  std::string out;
  enter(out);
  update(std::move(out));
}

std::uint16_t Terminal::read_key() {
  std::uint16_t word = 0;
  wait_key(-1, word);
  return word;
}

bool Terminal::read_key_within(int ms, std::uint16_t& word) { return wait_key(now_ms() + (ms > 0 ? ms : 0), word); }

bool Terminal::wait_key(long long deadline, std::uint16_t& word) {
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
      std::string out;
      retake_tty(out);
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
        word = key::paste;
        return true;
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
        word = d.key == key::ctrl_h && saved_mode.c_cc[VERASE] == 0x08 ? key::backspace : d.key;
        if (d.key == key::character) last_character = d.character;
        return true;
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
      key_wait_idle();
      // Nothing pending: the key has not begun to arrive, so the wait may end.
      if (deadline >= 0) {
        const long long left = deadline - now_ms();
        if (left <= 0) return false;
        timeout = static_cast<int>(std::min(left, 100000LL));
      }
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
  run_user_shell();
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
