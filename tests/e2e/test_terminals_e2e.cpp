// The program in terminals of every kind: what it refuses to run on, and
// the command line seen from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "session.h"
#include "tmux.h"

namespace {

using e2e::bytes_of;
using e2e::Tmux;

// Quote a word for a shell command line.
std::string q(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// How a run that was meant to be refused ended.
struct Ended {
  std::string status, out, err;
  std::string screen;    // the pane's text afterwards, rows joined
  std::string alt;       // whether the pane ever switched to the alternate screen
};

// Run `scred ARGS` (by default notes.txt) in a terminal through a shell
// line that adds `redirect` and sets `env`, pressing `key` (a tmux key name)
// once it waits, and collect what it left.
Ended run_in_terminal(const std::string& env, const std::string& redirect,
                      const std::string& args = "notes.txt", const std::string& key = "") {
  const e2e::TempDir temp("scred-refuse");
  const std::string& dir = temp.path;
  static int runs = 0;
  const std::string sock = "scred-refuse-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  // A program that is to wait for the key announces it (the refusals come before it would).
  const std::string announce = key.empty() ? "" : " SCRED_ANNOUNCE=1";
  std::string line = "cd " + q(dir) + "; env " + env + " HOME=" + q(dir) + announce + " " + q(SCRED_BINARY) + " " +
                     args + " " + redirect + "; echo $? > status.tmp; mv status.tmp status; exec sleep 60";
  std::ofstream(dir + "/tmux.conf") << "set -g remain-on-exit on\nset -g status off\n";
  e2e::run("tmux -L " + sock + " -f " + q(dir + "/tmux.conf") + " new-session -d -s t -x 80 -y 25 " +
           q("sh -c " + q(line)));
  if (!key.empty()) {
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
      waiting = e2e::run("tmux -L " + sock + " display -p -t t '#{pane_title}'") == "scred-wait 0\n";
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(waiting) << "the program never waited for a key";
    e2e::run("tmux -L " + sock + " send-keys -t t " + key);
  }
  Ended e;
  for (int i = 0; i < 500 && e.status.empty(); ++i) {
    e.status = bytes_of(dir + "/status");
    if (e.status == "(missing)") e.status.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  e.out = bytes_of(dir + "/out");
  e.err = bytes_of(dir + "/err");
  e.screen = e2e::run("tmux -L " + sock + " capture-pane -p -J -t t");
  e.alt = e2e::run("tmux -L " + sock + " display -p -t t '#{alternate_on}#{cursor_x},#{cursor_y}'");
  e2e::end_server(sock);
  const bool created = bytes_of(dir + "/notes.txt") != "(missing)";
  EXPECT_FALSE(created) << "a refused run created its file";
  return e;
}

// Text without trailing blanks and blank lines.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST(TerminalsE2E, RefusesWhatIsNotATerminal) {
  const Ended in = run_in_terminal("TERM=xterm-256color", "</dev/null >out 2>err");
  EXPECT_EQ(in.status, "1\n");
  EXPECT_EQ(in.out, "");
  EXPECT_EQ(in.err, "scred: standard input is not a terminal; run it in a terminal\n");
  const Ended out = run_in_terminal("TERM=xterm-256color", ">out 2>err");
  EXPECT_EQ(out.status, "1\n");
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "scred: standard output is not a terminal; run it in a terminal\n");
  EXPECT_EQ(trimmed(out.screen), "") << "nothing reached the terminal";
}

TEST(TerminalsE2E, RefusesTermUnsetOrDumbAndSendsItNothing) {
  struct Case {
    std::string env, err;
  };
  const Case cases[] = {
      {"TERM=dumb",
       "scred: TERM=dumb cannot move the cursor or show colours; it needs a terminal such as "
       "xterm-256color, screen or linux\n"},
      {"TERM=",
       "scred: TERM is not set; it needs a terminal that moves the cursor and shows colours "
       "(for example TERM=xterm-256color)\n"},
      {"-u TERM",
       "scred: TERM is not set; it needs a terminal that moves the cursor and shows colours "
       "(for example TERM=xterm-256color)\n"},
  };
  for (const Case& c : cases) {
    const Ended e = run_in_terminal(c.env, "2>err");
    EXPECT_EQ(e.status, "1\n") << c.env;
    EXPECT_EQ(e.err, c.err) << c.env;
    EXPECT_EQ(trimmed(e.screen), "") << c.env << ": the terminal was written to";
    EXPECT_EQ(e.alt, "00,0\n") << c.env;
  }
  // On the terminal itself, the refusal is one line.
  const Ended shown = run_in_terminal("TERM=dumb", "");
  EXPECT_EQ(trimmed(shown.screen),
            "scred: TERM=dumb cannot move the cursor or show colours; it needs a terminal such as "
            "xterm-256color, screen or linux");
}

TEST(TerminalsE2E, TwoFilesAreRefusedOnStderr) {
  const Ended e = run_in_terminal("TERM=xterm-256color", "2>err", "notes.txt other.txt", "x");
  EXPECT_EQ(e.status, "2\n");
  EXPECT_EQ(e.err, "\n only one argument is possible \n");
  EXPECT_EQ(e.alt.substr(0, 1), "0") << "the user's screen is back";
}

TEST(TerminalsE2E, CommandLineWithoutATerminal) {
  const std::string bin = q(SCRED_BINARY);
  EXPECT_EQ(e2e::run(bin + " --version </dev/null 2>&1; echo $?"), "scred 1.0\n0\n");
  const std::string help = e2e::run(bin + " --help </dev/null 2>/dev/null; echo $?");
  EXPECT_EQ(help.rfind("Usage: scred", 0), 0u) << help;
  EXPECT_EQ(help.substr(help.size() - 2), "0\n");
  EXPECT_EQ(e2e::run(bin + " -x 2>&1 >/dev/null </dev/null; echo $?"),
            "scred: unknown option '-x' (try 'scred --help')\n2\n");
  EXPECT_EQ(e2e::run(bin + " --foo notes 2>&1 >/dev/null </dev/null; echo $?"),
            "scred: unknown option '--foo' (try 'scred --help')\n2\n");
}

TEST(TerminalsE2E, DoubleDashOpensAFileNamedLikeAnOption) {
  const e2e::TempDir dir("scred-dash");  // made first, so that it goes after the program
  std::ofstream(dir.path + "/-file") << "dashed\n";
  Tmux tm({"--", "-file"}, {}, dir.path);
  ASSERT_TRUE(tm.wait_keys(0));
  tm.type("x");
  ASSERT_TRUE(tm.wait_keys(1));
  EXPECT_EQ(tm.text(3, 2, 7), "dashed");
}

}  // namespace

namespace {

// Send raw bytes to the program, as a terminal would.
void send_bytes(Tmux& tm, const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, " %02x", c);
    hex += b;
  }
  tm.tmux("send-keys -t t -H" + hex);
}

TEST(TerminalsE2E, ModernKeyEncodingsAndMouseReports) {
  e2e::Session s;
  s.type("x");
  ASSERT_TRUE(s.sync());
  // Mouse reports of three kinds type nothing.
  send_bytes(s.tm, "\x1b[M !!\x1b[M#\xff\xc3\x1b[<0;10;5M\x1b[<0;10;5m\x1b[32;10;5M");
  send_bytes(s.tm, "\x1b[97u"), ++s.sent;          // a (CSI u)
  send_bytes(s.tm, "\x1b[27;2;65~"), ++s.sent;     // Shift-A (modifyOtherKeys)
  send_bytes(s.tm, "\x1b[13;2u"), ++s.sent;        // Shift-Enter
  s.type("ok");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 6), "aA   ");
  EXPECT_EQ(s.tm.text(4, 2, 6), "ok   ");
  send_bytes(s.tm, "\x1b[27;3;102~"), ++s.sent;    // Alt-f
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 3, 5), "New") << "the FILE menu is open";
  send_bytes(s.tm, "\x1b[27u"), ++s.sent;          // Esc (CSI u) closes it
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 6), "aA   ");
}

TEST(TerminalsE2E, CharactersTheCodePageCannotHoldRingTheBell) {
  e2e::Session s;
  s.tm.tmux("set -g monitor-bell on");
  s.type("x");
  ASSERT_TRUE(s.sync());
  s.tm.type("é½░");
  s.sent += 3;
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.query("#{window_bell_flag}"), "0");
  s.tm.type("ø€😀中");  // each read as a key, refused by the text of bytes
  s.sent += 4;
  s.type("b");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 7), "é½░b  ") << "the refused characters entered nothing";
  EXPECT_EQ(s.tm.query("#{window_bell_flag}"), "1");
}

}  // namespace

namespace {

// A session over a file "t.txt" holding "start", in a directory of its own,
// with the environment given; counts the key words sent.
struct FileSession {
  e2e::TempDir temp{"scred-term"};  // goes after the program (members go in reverse order)
  const std::string& dir = temp.path;
  std::unique_ptr<Tmux> tm;
  long sent = 0;

  explicit FileSession(const std::vector<std::string>& env) {
    std::ofstream(dir + "/t.txt") << "start\n";
    tm = std::make_unique<Tmux>(std::vector<std::string>{"t.txt"}, env, dir);
  }
  void keys(const std::vector<std::string>& names) {
    tm->keys(names);
    sent += static_cast<long>(names.size());
  }
  void type(const std::string& utf8, long words) {
    tm->type(utf8);
    sent += words;
  }
  void bytes(const std::string& raw, long words) {
    send_bytes(*tm, raw);
    sent += words;
  }
  bool sync() { return tm->wait_keys(sent); }
  // Record from now on what the program writes to the terminal.
  void record() { tm->tmux("pipe-pane -O -t t " + q("cat >> " + q(dir + "/raw"))); }
  std::string recorded() {
    tm->tmux("pipe-pane -t t");  // stop, flushing
    return bytes_of(dir + "/raw");
  }
  std::string file() { return bytes_of(dir + "/t.txt"); }
};

// Edit, save, show help page 1 and return that screen; then quit. In a
// UTF-8 locale the file (ASCII, so UTF-8) takes the characters typed in
// UTF-8; in any other its bytes are the code page's.
e2e::Screen edit_save_and_help(FileSession& s, bool utf8_locale) {
  s.type("x", 1);
  EXPECT_TRUE(s.sync());
  s.type("é½", 2);
  s.keys({"F2", "F1"});
  EXPECT_TRUE(s.sync());
  const e2e::Screen shown = s.tm->screen();
  s.keys({"Escape", "M-x"});
  EXPECT_EQ(s.tm->wait_exit(), 0);
  const std::string want = utf8_locale ? "\xC3\xA9\xC2\xBDstart" : "\x82\xABstart";
  EXPECT_EQ(s.file().substr(0, want.size()), want) << (utf8_locale ? "UTF-8" : "the code page's bytes");
  return shown;
}

TEST(TerminalsE2E, SameScreenOnEveryTerminalAndLocale) {
  FileSession ref({"TERM=tmux-256color", "LANG=C.UTF-8"});
  const e2e::Screen want = edit_save_and_help(ref, true);
  ASSERT_EQ(want[2][1].ch, "é");
  ASSERT_EQ(want[5][29].ch, "┌");
  // In a locale without those characters: the nearest ASCII, and the
  // boxes from the terminal's line-drawing set.
  e2e::Screen ascii = want;
  ascii[2][1].ch = "e";
  ascii[2][2].ch = "?";
  struct Case {
    std::vector<std::string> env;
    const e2e::Screen* expected;
  };
  const Case cases[] = {
      {{"TERM=xterm-256color"}, &want},
      {{"TERM=screen"}, &want},
      {{"TERM=linux"}, &want},
      {{"TERM=rxvt-unicode"}, &want},
      {{"TERM=xterm-256color", "LANG=C"}, &ascii},
      {{"TERM=screen", "LANG=C"}, &ascii},
      {{"TERM=linux", "LANG=C"}, &ascii},
      {{"TERM=rxvt-unicode", "LANG=C"}, &ascii},
      {{"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=POSIX"}, &ascii},
      {{"TERM=tmux-256color", "LANG=", "LC_ALL=", "LC_CTYPE="}, &ascii},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& e : c.env) name += e + " ";
    FileSession s(c.env);
    EXPECT_TRUE(e2e::same_screen(edit_save_and_help(s, c.expected == &want), *c.expected)) << name;
  }
}

TEST(TerminalsE2E, LinuxConsoleGetsItsOwnCursorShapes) {
  FileSession s({"TERM=linux"});
  s.type("x", 1);
  ASSERT_TRUE(s.sync());
  s.record();
  s.keys({"IC"});
  ASSERT_TRUE(s.sync());
  s.keys({"IC", "F2", "M-x"});
  EXPECT_EQ(s.tm->wait_exit(), 0);
  const std::string raw = s.recorded();
  const std::size_t block = raw.find("\x1b[?8c"), underline = raw.find("\x1b[?2c");
  EXPECT_NE(block, std::string::npos) << "overwrite mode's block";
  EXPECT_NE(underline, std::string::npos) << "insert mode's underline";
  EXPECT_LT(block, underline);
  EXPECT_NE(raw.find("\x1b[?0c"), std::string::npos) << "the console's default at exit";
  EXPECT_EQ(raw.find(" q"), std::string::npos) << "no DECSCUSR on the Linux console";
}

TEST(TerminalsE2E, EightBitLocale) {
  const e2e::TempDir temp("scred-locale");
  const std::string& locales = temp.path;
  e2e::run("localedef -i en_US -f ISO-8859-1 " + q(locales + "/en_US.ISO-8859-1") + " >/dev/null 2>&1");
  const bool made = bytes_of(locales + "/en_US.ISO-8859-1/LC_CTYPE") != "(missing)";
  if (!made) GTEST_SKIP() << "localedef could not build en_US.ISO-8859-1 (the locales package is needed)";
  FileSession s({"TERM=xterm-256color", "LOCPATH=" + locales, "LANG=en_US.ISO-8859-1"});
  s.tm->tmux("set -g monitor-bell on");
  s.type("x", 1);
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm->text(2, 1, 3), "┌──") << "boxes from the line-drawing set";
  s.record();
  s.bytes("\xe9", 1);  // é as Latin-1 sends it
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm->query("#{window_bell_flag}"), "0");
  s.bytes("\xa4", 0);  // ¤: not in the code page, refused with the bell
  s.bytes("\xbd", 1);  // ½
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm->query("#{window_bell_flag}"), "1");
  const std::string raw = s.recorded();
  EXPECT_NE(raw.find("\xe9"), std::string::npos) << "shown in the terminal's own set";
  EXPECT_NE(raw.find("\xbd"), std::string::npos) << "shown in the terminal's own set";
  EXPECT_EQ(raw.find("\xc3"), std::string::npos) << "no UTF-8 sent";
  s.keys({"F2"});
  ASSERT_TRUE(s.sync());
  s.keys({"M-x"});
  EXPECT_EQ(s.tm->wait_exit(), 0) << s.tm->tmux("capture-pane -p -t t");
  EXPECT_EQ(s.file().substr(0, 7), "\x82\xAB" "start");
}

}  // namespace

namespace {

TEST(TerminalsE2E, CtrlHRepaintsWhatAnotherProgramWrote) {
  e2e::Session s;
  s.type("x");
  s.type("text");
  ASSERT_TRUE(s.sync());
  const e2e::Screen before = s.tm.screen();
  // A background job (or wall) writes on the terminal behind the editor's back.
  e2e::run("printf '\\033[10;10HJUNK\\033[24;1Hmessage from a background job' > " + q(s.tm.query("#{pane_tty}")));
  EXPECT_EQ(s.tm.text(10, 10, 13), "JUNK");
  s.keys({"C-h"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(e2e::same_screen(s.tm.screen(), before));
  EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), "5 2");
}

TEST(TerminalsE2E, EscThenALetterIsAltWithinASecond) {
  e2e::Session s;
  s.type("x");
  ASSERT_TRUE(s.sync());
  s.keys({"Escape"});
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(1, 62, 64), "Esc");
  s.type("f");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 3, 5), "New") << "the FILE menu is open";
  s.keys({"Escape"});  // in a menu, Esc closes it at once
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 3, 5), "   ");
  EXPECT_EQ(s.tm.text(1, 62, 64), "   ");
  // Esc, then a letter of no Alt command: typed as itself.
  s.keys({"Escape"});
  s.type("q");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 3), "q ");
  // Esc, and nothing for a second: the Esc stands alone, and a letter after
  // it is typed, Alt command or not.
  s.keys({"Escape"});
  s.tm.forget_wait();
  ASSERT_TRUE(s.sync()) << "the program waits for a key of its own again";
  EXPECT_EQ(s.tm.text(1, 62, 64), "   ");
  s.type("f");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 4), "qf ") << "typed, no menu open";
}

}  // namespace

namespace {

// Each terminal's own bytes for the keys, sent raw to the program running
// under that TERM, leave the cursor where the same keys sent by tmux do.
TEST(TerminalsE2E, EachTerminalsKeyBytesActAsTheKeys) {
  const std::vector<std::string> keys = {"C-PPage", "End", "Down", "Home", "C-NPage", "End", "Up", "Home"};
  struct Case {
    std::string term;
    std::vector<std::string> bytes;  // for each of `keys`
  };
  const Case cases[] = {
      {"xterm-256color", {"\x1b[5;5~", "\x1b[F", "\x1b[B", "\x1b[H", "\x1b[6;5~", "\x1bOF", "\x1bOA", "\x1bOH"}},
      {"rxvt-unicode", {"\x1b[5^", "\x1b[8~", "\x1b[B", "\x1b[7~", "\x1b[6^", "\x1b[8~", "\x1b[A", "\x1b[7~"}},
      {"linux", {"\x1b[5;5~", "\x1b[4~", "\x1b[B", "\x1b[1~", "\x1b[6;5~", "\x1b[4~", "\x1b[A", "\x1b[1~"}},
      {"screen", {"\x1b[5;5~", "\x1b[4~", "\x1bOB", "\x1b[1~", "\x1b[6;5~", "\x1b[4~", "\x1bOA", "\x1b[1~"}},
  };
  auto start = [](e2e::Session& s) {
    if (!s.sync()) return false;  // raw mode first: a cooked terminal turns Enter into Ctrl-J
    s.type("x");
    s.type("a line");
    s.keys({"Enter"});
    s.type("and a longer line");
    s.keys({"Enter"});
    s.type("end");
    return s.sync();
  };
  std::vector<std::string> want;
  {
    e2e::Session ref;
    ASSERT_TRUE(start(ref));
    for (const std::string& k : keys) {
      ref.keys({k});
      ASSERT_TRUE(ref.sync());
      want.push_back(ref.tm.query("#{cursor_x} #{cursor_y}"));
    }
  }
  ASSERT_NE(want[0], want[1]) << "the keys move the cursor";
  for (const Case& c : cases) {
    e2e::Session s({}, {"TERM=" + c.term});
    ASSERT_TRUE(start(s)) << c.term;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      send_bytes(s.tm, c.bytes[i]), ++s.sent;
      ASSERT_TRUE(s.sync()) << c.term;
      EXPECT_EQ(s.tm.query("#{cursor_x} #{cursor_y}"), want[i]) << c.term << " " << keys[i];
    }
    send_bytes(s.tm, c.term == "linux" ? "\x1b[[A" : c.term == "rxvt-unicode" ? "\x1b[11~" : "\x1bOP"), ++s.sent;
    ASSERT_TRUE(s.sync());
    EXPECT_EQ(s.tm.text(7, 32, 55), "Cursor Movement Commands") << c.term << " F1";
  }
}

}  // namespace
