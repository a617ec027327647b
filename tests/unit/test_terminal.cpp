// The terminal backend on a pseudo-terminal: a child process runs it on the
// slave side while the test plays the user at the master side, reading what
// the program writes and checking the terminal's mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "harness.h"
#include "rescue.h"
#include "state.h"
#include "terminal.h"
#include "test_file_fixture.h"
#include "undo.h"

namespace {

// The default tab stops put back: all cleared, then one every 8 columns
// from column 9 (as far as column 321), the one a terminal's last column
// would get cleared again.
std::string default_tabs() {
  std::string s = "\x1b[3g\r";
  for (int i = 0; i < 40; ++i) s += "\x1b[8C\x1bH";
  return s + "\x1b[g\r";
}
const std::string restore = "\x1b[0m\x1b[r\x1b[0 q\x1b[?25h\x1b[?1036l\x1b[?2004l" + default_tabs() + "\x1b[?1049l";
const std::string enter = "\x1b[?1049h\x1b[?1036h\x1b[?2004h";
// With SCRED_ANNOUNCE the title is kept on the title stack, and put back.
const std::string push_title = "\x1b[22;0t";
const std::string pop_title = "\x1b[23;0t";

// Show bytes readably for failure messages.
std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) out += "\\e";
    else if (c < 0x20) out += "^" + std::string(1, static_cast<char>(c + 0x40));
    else out += static_cast<char>(c);
  }
  return out;
}

// A program running the backend on a pseudo-terminal.
struct Child {
  pid_t pid = -1;
  int master = -1;
  std::string out;  // everything it wrote so far
  termios start{};  // the terminal's mode before it ran

  // Start `body` in a child on a new pseudo-terminal of the given size, with
  // SCRED_ANNOUNCE set; it ends by leaving (or by dying).
  Child(const std::function<void()>& body, int cols = 80, int rows = 25) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    int go[2];  // the child starts once the terminal's first mode is known
    if (pipe(go) != 0) return;
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      close(go[1]);
      char byte;
      while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(go[0]);
      setenv("SCRED_ANNOUNCE", "1", 1);
      con::reset();
      try {
        body();
      } catch (...) {
        _exit(98);
      }
      _exit(99);  // the body should have left through the backend
    }
    close(go[0]);
    tcgetattr(master, &start);
    [[maybe_unused]] ssize_t n = write(go[1], "", 1);
    close(go[1]);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Read until `needle` appears after position `from` of the output (or the
  // child closes the terminal, or 10 s pass); return whether it appeared.
  bool wait_for(const std::string& needle, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return out.find(needle, from) != std::string::npos;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Wait until the program has announced its wait for key number n.
  bool wait_key(long n) { return wait_for("\x1b]2;scred-wait " + std::to_string(n) + "\a"); }
  void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }
  // Read everything up to the end and return the wait status.
  int finish() {
    wait_for(std::string(1, '\0') + "never");
    int status = -1;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

// The program's side: draw a line, then read keys and report them in the
// farewell as hex words ("keys 4800 2d00"), ending after `count` keys.
void report_keys(int count) {
  con::Terminal term;
  con::use_backend(term);
  con::gotoxy(1, 1);
  con::cputs("hello from the console");
  std::string words = "keys";
  for (int i = 0; i < count; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, " %04x", con::bioskey(0));
    words += buf;
  }
  term.leave(0, words + "\n");
}

TEST(Terminal, TakesTheTerminalOverAndGivesItBackExactly) {
  Child c([] { report_keys(1); });
  ASSERT_TRUE(c.wait_key(0)) << show(c.out);
  EXPECT_EQ(c.out.rfind(push_title + enter, 0), 0u) << show(c.out.substr(0, 40));
  EXPECT_NE(c.out.find("hello from the console"), std::string::npos);
  termios raw;
  ASSERT_EQ(tcgetattr(c.master, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  c.type("\x1b[A");
  const int status = c.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The restore bytes, then the farewell on the user's own screen.
  const std::size_t r = c.out.find(pop_title + restore);
  ASSERT_NE(r, std::string::npos) << show(c.out.substr(c.out.size() - 80));
  EXPECT_EQ(c.out.find(pop_title), r) << "the title is put back once";
  EXPECT_EQ(c.out.substr(r + pop_title.size() + restore.size()), "keys 4800\r\n");
  termios after;
  ASSERT_EQ(tcgetattr(c.master, &after), 0);
  EXPECT_EQ(after.c_lflag, c.start.c_lflag);
  EXPECT_EQ(after.c_iflag, c.start.c_iflag);
  EXPECT_EQ(after.c_oflag, c.start.c_oflag);
  EXPECT_EQ(after.c_cflag, c.start.c_cflag);
}

TEST(Terminal, DeliversKeysAsTheyComeAndAnnouncesEachWait) {
  Child c([] { report_keys(6); });
  ASSERT_TRUE(c.wait_key(0));
  c.type("\x03");  // Ctrl-C is a key, not a signal
  ASSERT_TRUE(c.wait_key(1));
  c.type("\x1b");  // a lone Esc, once the timeout has passed
  ASSERT_TRUE(c.wait_key(2));
  c.type("\x1bx");  // Alt-X
  ASSERT_TRUE(c.wait_key(3));
  c.type("\xc3\xa9\x1b[6;5~");  // two keys in one write: é, Ctrl-PgDn
  ASSERT_TRUE(c.wait_key(5));
  c.type("\x1b[1;2;3~1");  // an unknown sequence is dropped whole, not typed
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("keys 2e03 011b 2d00 0082 7600 0231\r\n"), std::string::npos)
      << show(c.out.substr(c.out.size() - 60));
}

// The program's side for timed waits: like report_keys, each key read with
// a limit of `ms`, "none" for a wait that ran out.
void report_timed_keys(int count, int ms) {
  con::Terminal term;
  con::use_backend(term);
  std::string words = "keys";
  for (int i = 0; i < count; ++i) {
    std::uint16_t k = 0;
    if (!con::bioskey_within(ms, k)) {
      words += " none";
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, " %04x", k);
    words += buf;
  }
  term.leave(0, words + "\n");
}

// A timed wait gives the key that comes in time, ends when none does (and
// the next wait is announced anew), and a lone Esc typed in time is a key
// once the decoder has told it from a sequence.
TEST(Terminal, ATimedWaitEndsWhenNoKeyComes) {
  Child c([] { report_timed_keys(4, 400); });
  ASSERT_TRUE(c.wait_key(0));
  c.type("a");
  ASSERT_TRUE(c.wait_key(1));
  const auto since = std::chrono::steady_clock::now();
  const std::size_t first = c.out.size();
  ASSERT_TRUE(c.wait_for("\x1b]2;scred-wait 1\a", first)) << "a second wait after the first ran out";
  EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(300));
  c.type("\x1b");
  ASSERT_TRUE(c.wait_key(2));
  c.type("b");
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("keys 1e61 none 011b 3062\r\n"), std::string::npos)
      << show(c.out.substr(c.out.size() > 80 ? c.out.size() - 80 : 0));
}

// The program's side for pastes: like report_keys, a paste reported as
// "paste[TEXT]" (line ends "|", control bytes "^X", other bytes "<XX>"),
// then "@I=C" for each character apart (its index, its code point in hex),
// "+N" for characters left out and "cut" when the silence ended it.
void report_pastes(int count) {
  con::Terminal term;
  con::use_backend(term);
  std::string words = "keys";
  for (int i = 0; i < count; ++i) {
    const std::uint16_t k = con::bioskey(0);
    char buf[16];
    if (k != con::key::paste) {
      std::snprintf(buf, sizeof buf, " %04x", k);
      words += buf;
      continue;
    }
    const con::Paste& p = con::pasted();
    words += " paste[";
    for (unsigned char ch : p.text) {
      if (ch == '\n') words += '|';
      else if (ch < 0x20) words += '^', words += static_cast<char>(ch + 0x40);
      else if (ch < 0x7F) words += static_cast<char>(ch);
      else std::snprintf(buf, sizeof buf, "<%02X>", ch), words += buf;
    }
    words += "]";
    for (const auto& [at, c] : p.others) std::snprintf(buf, sizeof buf, "@%zu=%x", at, static_cast<unsigned>(c)), words += buf;
    if (p.not_held) words += "+" + std::to_string(p.not_held);
    if (p.cut_short) words += "cut";
  }
  term.leave(0, words + "\n");
}

// A paste reaches the program as one key::paste with all its text, however
// the terminal's writes cut it up; nothing in it acts as a key, and keys
// before and after it are keys.
TEST(Terminal, PastesArriveWholeWhateverTheirReads) {
  Child c([] { report_pastes(4); });
  ASSERT_TRUE(c.wait_key(0));
  c.type("a\x1b[200~x\x1b[Ay\r\nz\x1b" "f\xc3\xa9\xe2\x82\xac\x1b[201~b");
  ASSERT_TRUE(c.wait_key(3));
  c.type("\x1b[200~hello\r");  // the rest comes in later writes
  usleep(100 * 1000);
  c.type("wor\xc3");
  usleep(100 * 1000);
  c.type("\xa9ld\x1b[20");
  usleep(100 * 1000);
  c.type("1~");
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("keys 1e61 paste[x^[[Ay|z^[f<82><B1>]@10=20ac 3062 paste[hello|wor<82>ld]\r\n"), std::string::npos)
      << show(c.out.substr(c.out.size() > 80 ? c.out.size() - 80 : 0));
}

// A paste whose end never comes is ended by the terminal's silence: the
// program takes keys again, and the end coming late is no key.
TEST(Terminal, APasteWithoutItsEndEndsWhenTheTerminalFallsSilent) {
  Child c([] { report_pastes(3); });
  ASSERT_TRUE(c.wait_key(0));
  const auto sent = std::chrono::steady_clock::now();
  c.type("\x1b[200~abc\x1b[A");
  ASSERT_TRUE(c.wait_key(1));
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(waited, std::chrono::milliseconds(con::paste_timeout_ms));
  c.type("\x1b[201~q");
  ASSERT_TRUE(c.wait_key(2));
  c.type("\x1b[200~\x1b[201~");  // an empty paste is a paste too
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("keys paste[abc^[[A]cut 1071 paste[]\r\n"), std::string::npos)
      << show(c.out.substr(c.out.size() > 80 ? c.out.size() - 80 : 0));
}

TEST(Terminal, QuitSignalsLeaveThroughTheRestore) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    Child c([] { report_keys(1); });
    ASSERT_TRUE(c.wait_key(0));
    kill(c.pid, sig);
    const int status = c.finish();
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << ": " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << "signal " << sig;
    EXPECT_NE(c.out.find(restore), std::string::npos) << "signal " << sig;
    termios after;
    ASSERT_EQ(tcgetattr(c.master, &after), 0);
    EXPECT_EQ(after.c_lflag, c.start.c_lflag) << "signal " << sig;
  }
}

TEST(Terminal, FatalErrorsRestoreTheTerminalFirst) {
  struct Case {
    const char* what;
    void (*crash)();
    int signal;
  };
  const Case cases[] = {
      {"std::terminate", [] { std::terminate(); }, SIGABRT},
      {"segmentation fault", [] { raise(SIGSEGV); }, SIGSEGV},
  };
  for (const Case& k : cases) {
    Child c([&k] {
      con::Terminal term;
      con::use_backend(term);
      term.present();
      k.crash();
    });
    const int status = c.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.signal) << k.what << ": " << status;
    EXPECT_NE(c.out.find(enter), std::string::npos) << k.what;
    EXPECT_NE(c.out.find(restore), std::string::npos) << k.what << ": " << show(c.out.substr(c.out.size() > 80 ? c.out.size() - 80 : 0));
    termios after;
    ASSERT_EQ(tcgetattr(c.master, &after), 0);
    EXPECT_EQ(after.c_lflag, c.start.c_lflag) << k.what;
  }
}

// Wait up to `ms` for the child to end; its wait status, or -1.
int wait_end(Child& c, int ms) {
  int status = -1;
  for (int i = 0; i < ms / 10; ++i) {
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;
      return status;
    }
    usleep(10 * 1000);
  }
  return -1;
}

// Make these lines the unsaved text of `path`, with the emergency save in place.
void unsaved_text(const std::string& path, const std::vector<std::string>& text) {
  harness::fresh();
  harness::set_text(text);
  std::strcpy(name, path.c_str());
  std::strcpy(title, "F.TXT");
  save = 0;
  undo_changed_elsewhere();
  con::on_forced_end(emergency_save);
}

// The program's side for the endings with unsaved text: `count` lines of
// text that belong to `path`, unsaved, and the emergency save in place.
void unsaved_editor(const std::string& path, int count) {
  std::vector<std::string> text(static_cast<std::size_t>(count), "a line of unsaved text");
  text.back() = "the last line";
  unsaved_text(path, text);
  con::Terminal term;
  con::use_backend(term);
  con::bioskey(0);
  term.leave(0, "");
}

TEST(Terminal, EndsWhenTheTerminalGoesAwayAndSavesTheText) {
  file_test::TempDir d;
  const std::string path = d.at("f.txt");
  Child c([&] { unsaved_editor(path, 3); });
  ASSERT_TRUE(c.wait_key(0));
  close(c.master);
  c.master = -1;
  const int status = wait_end(c, 5000);
  ASSERT_TRUE(WIFEXITED(status)) << "still running or killed: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
  EXPECT_EQ(file_test::read_bytes(path + ".save"),
            file_test::image(std::vector<std::string>{"a line of unsaved text", "a line of unsaved text", "the last line"}));
}

TEST(Terminal, SignalEndsWithTheTextSavedAndOneLineOnTheUsersScreen) {
  file_test::TempDir d;
  const std::string path = d.at("f.txt");
  Child c([&] { unsaved_editor(path, 2); });
  ASSERT_TRUE(c.wait_key(0));
  kill(c.pid, SIGTERM);
  const int status = c.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  // The restore first, then the line on the user's own screen.
  const std::size_t r = c.out.find(pop_title + restore);
  ASSERT_NE(r, std::string::npos) << show(c.out);
  EXPECT_EQ(c.out.substr(r + pop_title.size() + restore.size()),
            "scred: unsaved text written to " + path + ".save\r\n");
  EXPECT_EQ(file_test::read_bytes(path + ".save"), file_test::image(std::vector<std::string>{"a line of unsaved text", "the last line"}));
}

// A file and a directory whose names hold control sequences: the line on
// the user's screen names them escaped, and not one byte of the sequences
// reaches the terminal after the restore.
TEST(Terminal, HostileNamesReachTheUsersScreenEscaped) {
  file_test::TempDir d;
  const std::string dir = d.at("dir\x1b[2J\x9b" "1m");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string path = dir + "/inj\x1b]2;PWN\x07\x1b[31m\xc2\x9b" "0m\xff";
  Child c([&] {
    setenv("LC_ALL", "C.UTF-8", 1);
    unsaved_editor(path, 2);
  });
  ASSERT_TRUE(c.wait_key(0));
  kill(c.pid, SIGTERM);
  const int status = c.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::size_t r = c.out.find(pop_title + restore);
  ASSERT_NE(r, std::string::npos) << show(c.out);
  const std::string after = c.out.substr(r + pop_title.size() + restore.size());
  EXPECT_EQ(after, "scred: unsaved text written to " + d.path + "/dir\\e[2J\\x9b1m/inj\\e]2;PWN\\a\\e[31m\\xc2\\x9b0m\\xff.save\r\n")
      << show(after);
  EXPECT_EQ(after.find_first_of("\x1b\x07\x9b"), std::string::npos) << show(after);
  EXPECT_EQ(file_test::read_bytes(path + ".save"), file_test::image(std::vector<std::string>{"a line of unsaved text", "the last line"}));
}

// Signals that come while the text is being written neither cut the writing
// short nor change how the program ends.
TEST(Terminal, FurtherSignalsDuringTheSaveDoNotCutItShort) {
  file_test::TempDir d;
  const std::string path = d.at("f.txt");
  constexpr int lines = 200000;  // 25 MB to write
  Child c([&] { unsaved_editor(path, lines); });
  ASSERT_TRUE(c.wait_key(0));
  kill(c.pid, SIGTERM);
  int status = -1;
  for (int i = 0; i < 3000 && status == -1; ++i) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGTSTP, SIGTERM}) kill(c.pid, sig);
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) c.pid = -1;
    else status = -1, usleep(1000);
  }
  if (c.pid > 0) status = c.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const std::string saved = file_test::read_bytes(path + ".save");
  EXPECT_EQ(saved.size(), static_cast<std::size_t>(lines) * 126);
  EXPECT_EQ(saved.substr(saved.size() - 126), file_test::image("the last line"));
}

// Output the terminal does not take (nobody reads it) must not keep a
// signal from ending the program: a quit signal, or a fault signal sent from
// outside with kill(), with the emergency save; a fault of the program's
// own (a signal its own thread is sent, as raise() does) with its restore.
TEST(Terminal, StalledOutputStillEndsOnASignal) {
  struct Case {
    int sig;
    bool own_fault;  // sent to the thread, as the program's own fault: no save
  };
  for (const Case& k : {Case{SIGTERM, false}, Case{SIGSEGV, false}, Case{SIGSEGV, true}}) {
    SCOPED_TRACE(std::to_string(k.sig) + (k.own_fault ? " to the thread" : ""));
    file_test::TempDir d;
    const std::string path = d.at("f.txt");
    Child c([&] {
      unsaved_text(path, {"stalled"});
      // A screen in many colours: each repaint is several kilobytes.
      for (int i = 0; i < 2000; ++i) {
        con::video()[2 * i] = static_cast<unsigned char>('A' + i % 26);
        con::video()[2 * i + 1] = static_cast<unsigned char>(i % 127 + 1);
      }
      con::Terminal term;
      con::use_backend(term);
      con::bioskey(0);
      term.leave(0, "");
    });
    ASSERT_TRUE(c.wait_key(0));
    // Each resize repaints the whole screen; from here on nothing is read.
    for (int i = 0; i < 200; ++i) {
      kill(c.pid, SIGWINCH);
      usleep(2000);
    }
    int queued = 0;
    ASSERT_EQ(ioctl(c.master, FIONREAD, &queued), 0);
    EXPECT_GT(queued, 1000) << "the output did not back up";
    ASSERT_EQ(waitpid(c.pid, nullptr, WNOHANG), 0) << "ended before the signal";
    if (k.own_fault) syscall(SYS_tgkill, c.pid, c.pid, k.sig);
    else kill(c.pid, k.sig);
    const int status = wait_end(c, 5000);
    ASSERT_NE(status, -1) << "still running with its output stalled";
    termios after;
    ASSERT_EQ(tcgetattr(c.master, &after), 0);
    EXPECT_EQ(after.c_lflag, c.start.c_lflag) << "the mode is given back all the same";
    if (k.own_fault) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.sig) << status;
      EXPECT_EQ(access((path + ".save").c_str(), F_OK), -1) << "a fault of its own writes nothing";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + k.sig);
    EXPECT_EQ(file_test::read_bytes(path + ".save"), file_test::image("stalled"));
  }
}

[[noreturn]] void throw_up() { throw std::runtime_error("escaped"); }
// An exception out of a function that lets none out ends the program.
void escape_from_noexcept() noexcept { throw_up(); }

// An exception that escapes writes the unsaved text first, gives the
// terminal back and aborts.
TEST(Terminal, EscapingExceptionSavesTheTextThenAborts) {
  file_test::TempDir d;
  const std::string path = d.at("f.txt");
  Child c([&] {
    unsaved_text(path, {"thrown"});
    con::Terminal term;
    con::use_backend(term);
    term.present();
    escape_from_noexcept();
  });
  const int status = c.finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  EXPECT_EQ(file_test::read_bytes(path + ".save"), file_test::image("thrown"));
  EXPECT_NE(c.out.find("scred: unsaved text written to " + path + ".save"), std::string::npos) << show(c.out);
  EXPECT_NE(c.out.find(restore), std::string::npos);
}

// A signal that ends the editor while its shell runs hangs the shell up (an
// interactive shell ignores SIGTERM), saves the text and ends; a shell that
// ignores the hang-up too is not waited for long.
TEST(Terminal, SignalDuringTheShellEndsBothAndSavesTheText) {
  for (const char* traps : {"TERM", "TERM HUP"}) {
    SCOPED_TRACE(traps);
    file_test::TempDir d;
    const std::string path = d.at("f.txt");
    const std::string script = d.at("stubborn shell");
    file_test::write_bytes(script, std::string("#!/bin/sh\ntrap '' ") + traps + "\necho $$ > \"$(dirname \"$0\")/pid\"\n"
                                   "while :; do sleep 0.05; done\n");
    chmod(script.c_str(), 0755);
    setenv("SHELL", script.c_str(), 1);
    Child c([&] {
      unsaved_text(path, {"kept through the shell"});
      con::Terminal term;
      con::use_backend(term);
      con::system("");
      term.leave(0, "");
    });
    unsetenv("SHELL");
    for (int i = 0; i < 500 && access(d.at("pid").c_str(), F_OK) != 0; ++i) usleep(10 * 1000);
    usleep(50 * 1000);
    kill(c.pid, SIGTERM);
    const int status = wait_end(c, 5000);
    const std::string shell = file_test::read_bytes(d.at("pid"));
    if (!shell.empty()) kill(std::stoi(shell), SIGKILL);
    ASSERT_TRUE(WIFEXITED(status)) << "still waiting for the shell, or killed: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(file_test::read_bytes(path + ".save"), file_test::image("kept through the shell"));
  }
}

TEST(Terminal, SmallTerminalShowsANoticeAndRefusesKeysUntilItGrows) {
  Child c([] { report_keys(2); }, 60, 20);
  ASSERT_TRUE(c.wait_key(0));
  EXPECT_NE(c.out.find("scred needs a terminal of at least 80x24"), std::string::npos) << show(c.out);
  EXPECT_NE(c.out.find("this one is 60x20"), std::string::npos) << show(c.out);
  EXPECT_EQ(c.out.find("hello from the console"), std::string::npos);
  std::size_t before = c.out.size();
  c.type("a");
  ASSERT_TRUE(c.wait_for("\a", before)) << "a refused key rings";
  winsize ws{};
  ws.ws_col = 79;
  ws.ws_row = 30;
  before = c.out.size();
  ioctl(c.master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
  ASSERT_TRUE(c.wait_for("this one is 79x30", before)) << show(c.out.substr(before));
  c.type("\x1b[A");
  ASSERT_TRUE(c.wait_for("\a", before));
  ws.ws_col = 100;
  before = c.out.size();
  ioctl(c.master, TIOCSWINSZ, &ws);
  ASSERT_TRUE(c.wait_for("hello from the console", before)) << show(c.out.substr(before));
  EXPECT_NE(c.out.find("\x1b[2J", before), std::string::npos);
  c.type("b");
  c.type("c");
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("keys 3062 2e63"), std::string::npos) << show(c.out);
}

// While the terminal is too small, a paste is refused with one bell like a
// key, and none of its text acts as a key.
TEST(Terminal, SmallTerminalRefusesAPasteWithOneBell) {
  Child c([] { report_keys(1); }, 60, 20);
  ASSERT_TRUE(c.wait_key(0));
  const std::size_t before = c.out.size();
  c.type("\x1b[200~" + std::string(3000, 'x') + "\x1b[A\r\x1b[201~");
  ASSERT_TRUE(c.wait_for("\a", before));
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(c.master, TIOCSWINSZ, &ws);
  ASSERT_TRUE(c.wait_for("hello from the console", before)) << show(c.out.substr(before));
  c.type("b");
  EXPECT_EQ(c.finish() >> 8, 0);
  std::string during = c.out.substr(before, c.out.find("hello from the console", before) - before);
  for (std::size_t t; (t = during.find("\x1b]2;")) != std::string::npos;)  // the wait's title is no bell
    during.erase(t, during.find('\a', t) + 1 - t);
  EXPECT_EQ(std::count(during.begin(), during.end(), '\a'), 1) << show(during);
  EXPECT_NE(c.out.find("keys 3062\r\n"), std::string::npos) << show(c.out.substr(c.out.size() - 60));
}

// Exactly 24 rows: the screen shows without its row 24, row 25 on the last
// row, and keys act as usual.
TEST(Terminal, TwentyFourRowsLeaveOutRowTwentyFour) {
  Child c(
      [] {
        con::Terminal term;
        con::use_backend(term);
        con::gotoxy(1, 23);
        con::cputs("row twenty-three");
        con::gotoxy(1, 24);
        con::cputs("row twenty-four");
        con::gotoxy(1, 25);
        con::cputs("row twenty-five");
        char buf[16];
        std::snprintf(buf, sizeof buf, "key %04x\n", con::bioskey(0));
        term.leave(0, buf);
      },
      80, 24);
  ASSERT_TRUE(c.wait_key(0));
  EXPECT_EQ(c.out.find("scred needs"), std::string::npos);
  // Row 25's text follows row 23's, one line feed below it: on row 24.
  EXPECT_NE(c.out.find("row twenty-three\x1b[64X\n\rrow twenty-five"), std::string::npos) << show(c.out);
  EXPECT_EQ(c.out.find("row twenty-four"), std::string::npos);
  EXPECT_EQ(c.out.find("\x1b[25"), std::string::npos) << "nothing goes below the last row";
  c.type("x");
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("key 2d78"), std::string::npos);
}

TEST(Terminal, ShellRunsInTheUsersModeAndTheScreenComesBack) {
  char dir[] = "/tmp/scred-shell-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string script = std::string(dir) + "/fake shell";  // a blank: never split
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#!/bin/sh\necho \"shell ran with $*\"\nstty -a | grep -o -- '-\\?icanon'\n", f);
  std::fclose(f);
  chmod(script.c_str(), 0755);
  setenv("SHELL", script.c_str(), 1);
  Child c([] {
    con::Terminal term;
    con::use_backend(term);
    con::cputs("row one");
    con::gotoxy(1, 2);
    con::printf("Type exit to return");
    con::system("");
    con::clrscr();
    con::cputs("back again");
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", con::bioskey(0));
    term.leave(0, buf);
  });
  ASSERT_TRUE(c.wait_key(0)) << show(c.out);
  c.type("q");
  EXPECT_EQ(c.finish() >> 8, 0);
  unsetenv("SHELL");
  std::remove(script.c_str());
  rmdir(dir);
  // The editor's screen left, the console's text on the user's screen, the
  // shell in cooked mode, then the editor back with a full repaint.
  const std::size_t gone = c.out.find(restore);
  ASSERT_NE(gone, std::string::npos);
  const std::size_t text = c.out.find("\x1b[H\x1b[2Jrow one\r\nType exit to return", gone);
  EXPECT_NE(text, std::string::npos) << show(c.out.substr(gone));
  const std::size_t ran = c.out.find("shell ran with -i", gone);
  EXPECT_NE(ran, std::string::npos) << show(c.out.substr(gone));
  EXPECT_NE(c.out.find("\nicanon", gone), std::string::npos) << show(c.out.substr(gone));
  const std::size_t back = c.out.find(enter, gone);
  ASSERT_NE(back, std::string::npos);
  EXPECT_GT(back, ran);
  EXPECT_NE(c.out.find("\x1b[2J", back), std::string::npos);
  EXPECT_NE(c.out.find("back again", back), std::string::npos);
  EXPECT_NE(c.out.find("1071", back), std::string::npos) << show(c.out.substr(back));
}

TEST(Terminal, ShellFallsBackToTheSystemShell) {
  setenv("SHELL", "/nonexistent/shell", 1);
  setenv("PS1", "PROMPT> ", 1);
  Child c([] {
    con::Terminal term;
    con::use_backend(term);
    con::printf("Type exit to return");
    con::system("");
    term.leave(0, "editor back\n");
  });
  unsetenv("SHELL");
  unsetenv("PS1");
  ASSERT_TRUE(c.wait_for("PROMPT> ")) << show(c.out);
  kill(c.pid, SIGINT);  // the editor waits for the shell, ignoring it
  c.type("echo from the shell\n");
  ASSERT_TRUE(c.wait_for("\nfrom the shell"));
  c.type("exit\n");
  EXPECT_EQ(c.finish() >> 8, 0);
  const std::size_t back = c.out.rfind(enter);
  ASSERT_NE(back, std::string::npos);
  EXPECT_GT(back, c.out.find("from the shell"));
  EXPECT_NE(c.out.find("editor back", back), std::string::npos);
}

// The state letter of a process (R, S, T ...), from /proc.
char state_of(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return '?';
  char st = '?';
  if (std::fscanf(f, "%*d (%*[^)]) %c", &st) != 1) st = '?';
  std::fclose(f);
  return st;
}

// Wait up to 5 s for a process to reach a state.
bool wait_state(pid_t pid, char want) {
  for (int i = 0; i < 500; ++i) {
    if (state_of(pid) == want) return true;
    usleep(10 * 1000);
  }
  return false;
}

// A stop from outside gives the terminal back; going on takes it back with
// a full repaint. The program runs as a job of its own in the foreground,
// as a job-control shell starts it, so that the system lets it stop.
TEST(Terminal, StopAndContinueGiveBackAndRetakeTheTerminal) {
  int link[2];
  ASSERT_EQ(pipe(link), 0);
  Child c([&] {
    const pid_t job = fork();
    if (job == 0) {
      signal(SIGTTOU, SIG_IGN);
      setpgid(0, 0);
      tcsetpgrp(STDIN_FILENO, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      report_keys(1);
    }
    setpgid(job, job);
    [[maybe_unused]] ssize_t n = write(link[1], &job, sizeof job);
    int status = 0;
    waitpid(job, &status, 0);  // a shell that lets its job stop and go on
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  });
  close(link[1]);
  pid_t job = -1;
  ASSERT_EQ(read(link[0], &job, sizeof job), ssize_t(sizeof job));
  close(link[0]);
  ASSERT_TRUE(c.wait_key(0)) << show(c.out);
  termios mode;

  std::size_t from = c.out.size();
  kill(job, SIGTSTP);
  ASSERT_TRUE(wait_state(job, 'T')) << "it did not stop";
  ASSERT_TRUE(c.wait_for(pop_title + restore, from)) << show(c.out.substr(from));
  ASSERT_EQ(tcgetattr(c.master, &mode), 0);
  EXPECT_EQ(mode.c_lflag, c.start.c_lflag) << "stopped in raw mode";
  from = c.out.size();
  kill(job, SIGCONT);
  ASSERT_TRUE(c.wait_for(push_title + enter, from)) << show(c.out.substr(from));
  ASSERT_TRUE(c.wait_for("hello from the console", from)) << "no repaint";
  ASSERT_TRUE(c.wait_for("scred-wait 0", from));
  ASSERT_EQ(tcgetattr(c.master, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "not raw again";

  // Stopped where it cannot see it (SIGSTOP) and the mode changed meanwhile,
  // as a shell does: going on, it takes the terminal back all the same.
  kill(job, SIGSTOP);
  ASSERT_TRUE(wait_state(job, 'T'));
  ASSERT_EQ(tcsetattr(c.master, TCSANOW, &c.start), 0);
  from = c.out.size();
  kill(job, SIGCONT);
  ASSERT_TRUE(c.wait_for("hello from the console", from)) << "no repaint: " << show(c.out.substr(from));
  EXPECT_NE(c.out.find("\x1b[2J", from), std::string::npos);
  ASSERT_TRUE(c.wait_for("scred-wait 0", from));
  ASSERT_EQ(tcgetattr(c.master, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u) << "not raw again";

  c.type("\x1b[B");
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("keys 5000"), std::string::npos);
}

// A shell that stops does not hang the editor: the editor comes back, and
// the next shell command lets the same shell go on.
TEST(Terminal, StoppedShellGivesTheEditorBackAndGoesOnNextTime) {
  file_test::TempDir d;
  const std::string script = d.at("stopping shell");
  file_test::write_bytes(script, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/first\"\nkill -STOP $$\n"
                                 "echo $$ > \"$(dirname \"$0\")/second\"\n");
  chmod(script.c_str(), 0755);
  setenv("SHELL", script.c_str(), 1);
  Child c([] {
    con::Terminal term;
    con::use_backend(term);
    con::system("");
    con::cputs("editor back");
    con::bioskey(0);
    con::system("");
    term.leave(0, "done\n");
  });
  unsetenv("SHELL");
  ASSERT_TRUE(c.wait_key(0)) << "the editor did not come back: " << show(c.out);
  EXPECT_EQ(access(d.at("second").c_str(), F_OK), -1) << "the shell went on by itself";
  c.type("x");
  EXPECT_EQ(c.finish() >> 8, 0);
  EXPECT_NE(c.out.find("done"), std::string::npos);
  EXPECT_EQ(file_test::read_bytes(d.at("second")), file_test::read_bytes(d.at("first")))
      << "not the same shell";
}

}  // namespace
