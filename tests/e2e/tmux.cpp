/*
 * Runs the program under test in a tmux server of its own and reads back what its terminal shows.
 * The constructor writes a tmux configuration and one shell line that starts the program and
 * afterwards leaves its exit status and terminal mode as files in `dir_`. Every tmux call then
 * names the server by `socket_` and goes through `run`, so errors come back as text, not as
 * exceptions. Sending keys does not wait for the program: call `wait_keys` before reading the
 * screen. The destructor ends the server and the processes before it removes `dir_`.
 */
#include "tmux.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace e2e {

namespace {

// Quote a word for the test's own shell command lines.
std::string shell_word(const std::string& s) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

// `keys` puts these names on a shell command line unquoted, so an entry must hold no character the
// shell treats specially.
const std::set<std::string> known_keys = {
    "F1",   "F2",   "F3",     "F4",      "F5",      "F6",      "F7",     "F8",    "F9",   "F10",   "IC",     "DC",
    "Home", "End",  "PPage",  "NPage",   "C-PPage", "C-NPage", "Up",     "Down",  "Left", "Right", "BSpace", "C-h",
    "Tab",  "BTab", "Enter",  "Escape",  "Space",   "C-k",     "C-w",    "C-y",   "C-d",  "M-x",   "M-f",    "M-b",
    "M-s",  "M-h",  "C-Left", "C-Right", "C-Home",  "C-End",   "C-c",    "C-z",   "M-z",  "S-F4",  "M-r",    "M-g",
    "C-j",  "C-p",  "S-Up",   "S-Down",  "S-Left",  "S-Right", "S-Home", "S-End",
};

// A directory for a test's files under $TMPDIR (or /tmp).
std::string temp_dir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the name it chose over the X's, so `tmpl` is the real path afterwards.
  if (!mkdtemp(tmpl.data())) {
    ADD_FAILURE() << "cannot make a directory " << tmpl;
    return "";
  }
  return tmpl;
}

// Whether a process has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the state
  // letter is looked for after the last one.
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && line.compare(paren, 4, ") Z ") == 0;
}

// The first word of a process's command line.
std::string command_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

// The character a letter of the DEC line-drawing set shows, or null.
const char* line_drawing(unsigned char letter) {
  static const char* const shown[][2] = {
      {"q", "─"}, {"x", "│"}, {"l", "┌"}, {"k", "┐"}, {"m", "└"}, {"j", "┘"}, {"t", "├"},
      {"u", "┤"}, {"w", "┬"}, {"v", "┴"}, {"n", "┼"}, {"a", "▒"}, {"f", "°"}, {"g", "±"},
      {"y", "≤"}, {"z", "≥"}, {"{", "π"}, {"}", "£"}, {"~", "·"}, {"`", "◆"},
  };
  for (const auto& s : shown)
    if (static_cast<unsigned char>(s[0][0]) == letter) return s[1];
  return nullptr;
}

// Map an SGR colour index back to the DOS colour it shows.
int dos_of(int ansi) { return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

}  // namespace

TempDir::TempDir(const std::string& prefix) : path(temp_dir(prefix)) {}
TempDir::~TempDir() {
  if (!path.empty()) run("rm -rf " + shell_word(path));
}

void end_server(const std::string& name) {
  run("tmux -L " + shell_word(name) + " kill-server 2>/dev/null");
  const char* dir = std::getenv("TMUX_TMPDIR");
  // The path tmux itself uses: for user 1000 with TMUX_TMPDIR unset, /tmp/tmux-1000/ and the name.
  const std::string socket = std::string(dir && *dir ? dir : "/tmp") + "/tmux-" + std::to_string(getuid()) + "/" + name;
  unlink(socket.c_str());
}

std::string run(const std::string& cmd) {
  std::string out;
  // Only standard output is captured, so callers who want errors add 2>&1. A command that cannot
  // start gives the same empty string as one that prints nothing.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

Tmux::Tmux(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd,
           const std::string& before) {
  static int counter = 0;
  // The process id keeps test processes running at once apart, the counter the servers within one
  // process.
  socket_ = "scred-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  dir_ = temp_dir("scred-e2e");
  // remain-on-exit keeps the pane readable after its command ends, and with the status line off
  // all 25 rows belong to the program.
  std::ofstream(dir_ + "/tmux.conf") << "set -g remain-on-exit on\n"
                                        "set -s escape-time 0\n"
                                        "set -g default-terminal tmux-256color\n"
                                        "set -g status off\n"
                                        "set -g allow-rename off\n";
  // A shell of the test's own runs the program and then records how it
  // ended and the terminal mode it left behind. The program's home is the
  // test's directory, and so is its $TMPDIR (the emergency save's last place).
  std::string cmd = before + "env TERM=tmux-256color LANG=C.UTF-8 SCRED_ANNOUNCE=1 HOME=" + shell_word(dir_) +
                    " XDG_STATE_HOME=" + shell_word(dir_ + "/.local/state") + " TMPDIR=" + shell_word(dir_);
  // These come after the fixed settings, and env lets the last value of a name win, so a test can
  // override HOME or LANG.
  for (const std::string& e : env) cmd += " " + shell_word(e);
  cmd += " " + shell_word(SCRED_BINARY);
  for (const std::string& a : args) cmd += " " + shell_word(a);
  // The status is written under another name and moved into place last: once `wait_exit` sees
  // "exit", it is complete and "stty" is already written.
  cmd += "; echo $? > " + shell_word(dir_ + "/exit.tmp") + "; stty -a > " + shell_word(dir_ + "/stty") +
         " 2>&1; mv " + shell_word(dir_ + "/exit.tmp") + " " + shell_word(dir_ + "/exit") +
         "; exec sleep 120";  // a live pane still reports its cursor
  // Two layers of quotes for two shells: the one `run` starts strips the outer, the one tmux
  // starts strips the inner.
  std::string start = "new-session -d -s t -x 80 -y 25 -c " + shell_word(cwd.empty() ? dir_ : cwd) + " " +
                      shell_word("sh -c " + shell_word(cmd));
  run("tmux -L " + socket_ + " -f " + shell_word(dir_ + "/tmux.conf") + " " + start + " 2>&1");
}

// The terminal closes under the program, which may still be writing its
// rescued text into the directory: the directory goes once the program has
// ended, and the pane's shell with it, so that nothing is written there
// afterwards.
Tmux::~Tmux() {
  // Both process ids must be asked for while the server still answers.
  const std::string shell = query("#{pane_pid}");
  // A failed query returns an error message, so only an answer of digits alone counts as an id.
  const bool live = !shell.empty() && shell.find_first_not_of("0123456789") == std::string::npos;
  const pid_t program = live ? std::atoi(pid().c_str()) : 0;
  const pid_t sh = live ? std::atoi(shell.c_str()) : 0;
  end_server(socket_);
  auto wait_end = [](pid_t id, int ms) {
    for (int i = 0; i < ms / 10 && !ended(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  // 0 means no program was found; passed to kill, it would signal the test's own process group.
  if (program > 1) {
    wait_end(program, 5000);
    if (!ended(program)) kill(program, SIGKILL);  // hung: the test has failed already
  }
  // The shell outlives a hang-up it ignores, sleeping (see the constructor).
  if (sh > 1 && !ended(sh)) {
    // exec turns sh into sleep under the same id. Any other name means the id is not the pane's
    // shell, and it is left alone.
    const std::string c = command_of(sh);
    if (c == "sh" || c == "sleep") kill(sh, SIGKILL);
    wait_end(sh, 1000);
  }
  run("rm -rf " + shell_word(dir_));
}

std::string Tmux::tmux(const std::string& args) { return run("tmux -L " + socket_ + " " + args + " 2>&1"); }

void Tmux::keys(const std::vector<std::string>& names) {
  for (const std::string& k : names) {
    if (!known_keys.count(k)) {
      ADD_FAILURE() << "unknown tmux key name " << k;
      continue;
    }
    tmux("send-keys -t t " + k);
  }
}

void Tmux::type(const std::string& text) { tmux("send-keys -t t -l " + shell_word(text)); }

std::string Tmux::query(const std::string& format) {
  std::string s = tmux("display -p -t t " + shell_word(format));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool Tmux::wait_keys(long n) {
  // `n` is the total since the start, not since the last call: after 3 keys and then 2 more, wait
  // for 5. The title must match exactly, so a count already passed times out.
  std::string want = "scred-wait " + std::to_string(n);
  for (int i = 0; i < 500; ++i) {
    if (query("#{pane_title}") == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the program never waited with " << n << " keys read; title is '"
                << query("#{pane_title}") << "'";
  return false;
}

void Tmux::forget_wait() { tmux("select-pane -t t -T scred-unseen"); }

int Tmux::wait_exit() {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(dir_ + "/exit");
    int status = -1;
    // A missing file fails the read and is polled for again. A shell's status is 0 to 255, so -1
    // can only mean the timeout.
    if (in >> status) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string Tmux::pid() {
  std::string shell = query("#{pane_pid}");
  std::string child = run("pgrep -P " + shell);
  while (!child.empty() && (child.back() == '\n')) child.pop_back();
  return child;
}

std::vector<std::vector<cell>> Tmux::screen() {
  // -e keeps the colour sequences and -N the trailing blanks, so coloured blanks at a row's end
  // are read too.
  std::string raw = tmux("capture-pane -p -e -N -t t");
  std::vector<std::vector<cell>> rows;
  // Colours and modes carry over from row to row, as nothing resets them at a line feed.
  int fg = 7, bg = 0;
  bool bold = false;  // SGR 1: the dark colours 30-37 show bright
  bool acs = false;   // tmux shows the line-drawing set between SO and SI
  size_t i = 0;
  std::vector<cell> line;
  auto sgr = [&](const std::string& params) {
    std::vector<int> p;
    size_t s = 0;
    while (s <= params.size()) {
      size_t e = params.find(';', s);
      if (e == std::string::npos) e = params.size();
      // An empty parameter counts as 0, so a bare ESC [ m is a reset.
      p.push_back(e > s ? std::atoi(params.substr(s, e - s).c_str()) : 0);
      s = e + 1;
    }
    for (size_t k = 0; k < p.size(); ++k) {
      // Bold brightens in either order: "1;34" and "34;1" both give DOS colour 9. The default 7
      // stays 7 under bold.
      int v = p[k];
      if (v == 0) fg = 7, bg = 0, bold = false;
      else if (v == 1) bold = true, fg |= fg == 7 ? 0 : 8;
      else if (v == 22) bold = false;
      else if (v >= 30 && v <= 37) fg = dos_of(v - 30) | (bold ? 8 : 0);
      else if (v >= 90 && v <= 97) fg = dos_of(v - 90 + 8);
      else if (v == 39) fg = 7;
      else if (v >= 40 && v <= 47) bg = dos_of(v - 40);
      else if (v >= 100 && v <= 107) bg = dos_of(v - 100) & 7;
      else if (v == 49) bg = 0;
      else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
        // Index 12, bright blue, becomes DOS 9: bit 8 stays, and 4 and 1 change places.
        int c = dos_of(p[k + 2] & 15);
        if (v == 38) fg = c; else bg = c & 7;
        // Step over the 5 and the index, which would otherwise be read as codes of their own.
        k += 2;
      }
    }
  };
  while (i < raw.size()) {
    unsigned char ch = raw[i];
    if (ch == '\n') {
      rows.push_back(line);
      line.clear();
      ++i;
    } else if (ch == 0x1B && i + 1 < raw.size() && raw[i + 1] == '[') {
      size_t e = i + 2;
      while (e < raw.size() && !(raw[e] >= 0x40 && raw[e] <= 0x7E)) ++e;
      // Sequences with another final byte are skipped without effect.
      if (e < raw.size() && raw[e] == 'm') sgr(raw.substr(i + 2, e - i - 2));
      i = e + 1;
    } else if (ch == 0x1B) {
      i += 2;
    } else if (ch == 0x0E || ch == 0x0F) {
      acs = ch == 0x0E;
      ++i;
    } else if (acs && line_drawing(ch)) {
      line.push_back(cell{line_drawing(ch), fg, bg});
      ++i;
    } else {
      // The lead byte gives the UTF-8 length: 0xC3 starts 2 bytes, 0xE2 3, 0xF0 4.
      size_t len = ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
      line.push_back(cell{raw.substr(i, len), fg, bg});
      i += len;
    }
  }
  if (!line.empty()) rows.push_back(line);
  // Padding or cutting to 25 by 80 lets callers index any cell without checking.
  for (auto& r : rows) r.resize(80, cell{" ", 7, 0});
  rows.resize(25, std::vector<cell>(80, cell{" ", 7, 0}));
  return rows;
}

std::string Tmux::text(int r, int c1, int c2) {
  // Each call captures the screen afresh; take `screen` once to compare several rows of the same
  // moment.
  auto s = screen();
  std::string out;
  for (int c = c1; c <= c2; ++c) out += s[r - 1][c - 1].ch;
  return out;
}

std::string Tmux::tty_mode() {
  // The file exists only after the program has ended; until then the live terminal is asked.
  std::ifstream in(dir_ + "/stty");
  if (in) return std::string(std::istreambuf_iterator<char>(in), {});
  return run("stty -a -F " + query("#{pane_tty}") + " 2>&1");
}

}  // namespace e2e
