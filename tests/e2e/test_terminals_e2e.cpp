// The program in terminals of every kind: what it refuses to run on, and
// the command line seen from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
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

// Run `scred notes.txt` in a terminal through a shell line that adds
// `redirect` and sets `env`, and collect what it left.
Ended run_in_terminal(const std::string& env, const std::string& redirect) {
  char tmpl[] = "/tmp/scred-refuse-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string sock = "scred-refuse-" + std::to_string(getpid());
  std::string line = "cd " + q(dir) + "; env " + env + " " + q(SCRED_BINARY) + " notes.txt " + redirect +
                     "; echo $? > status.tmp; mv status.tmp status; exec sleep 60";
  std::ofstream(dir + "/tmux.conf") << "set -g remain-on-exit on\nset -g status off\n";
  e2e::run("tmux -L " + sock + " -f " + q(dir + "/tmux.conf") + " new-session -d -s t -x 80 -y 25 " +
           q("sh -c " + q(line)));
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
  e2e::run("tmux -L " + sock + " kill-server 2>/dev/null");
  const bool created = bytes_of(dir + "/notes.txt") != "(missing)";
  e2e::run("rm -rf " + q(dir));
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
  char tmpl[] = "/tmp/scred-dash-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/-file") << "dashed\n";
  Tmux tm({"--", "-file"}, {}, dir);
  ASSERT_TRUE(tm.wait_keys(0));
  tm.type("x");
  ASSERT_TRUE(tm.wait_keys(1));
  EXPECT_EQ(tm.text(3, 2, 7), "dashed");
  e2e::run("rm -rf " + q(dir));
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
  s.tm.type("ø€😀中");
  s.type("b");
  ASSERT_TRUE(s.sync());
  EXPECT_EQ(s.tm.text(3, 2, 7), "é½░b  ") << "the refused characters entered nothing";
  EXPECT_EQ(s.tm.query("#{window_bell_flag}"), "1");
}

}  // namespace
