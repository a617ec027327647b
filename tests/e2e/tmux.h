// The real program in a private tmux server: keys by name, the screen read
// back cell by cell with its colours, and the state of the pane.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// One screen cell as tmux shows it: its character (UTF-8) and DOS colours.
struct cell {
  std::string ch;
  int fg = 7;  // DOS colour 0-15 (the terminal's default shows as 7)
  int bg = 0;  // DOS colour 0-7
};

class Tmux {
 public:
  // Start the program with these arguments in an 80x25 pane. `env` holds
  // extra NAME=value settings; `before` is shell text run first in the
  // pane's shell ("trap '' HUP; "). The program announces each wait for a key.
  explicit Tmux(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
                const std::string& cwd = "", const std::string& before = "");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Send keys by tmux name (F1, IC, Home, C-k, M-x, Escape ...); an unknown
  // name fails the test instead of being typed as text. A lone Escape is
  // taken apart from what follows it only once the program has read it
  // (Session::keys waits for that).
  void keys(const std::vector<std::string>& names);
  // Type literal text.
  void type(const std::string& text);
  // Wait until the program has read `n` key words in all and waits again.
  // False on timeout.
  bool wait_keys(long n);
  // Forget the program's last announcement, so that the next wait_keys sees
  // only a wait that begins after this: one after a signal (a resize), or
  // after keys the program refuses without counting them.
  void forget_wait();
  // Wait until the program has ended; its exit status, or -1 on timeout.
  int wait_exit();
  // The program's process id while it runs.
  std::string pid();

  // The screen now: 25 rows of 80 cells.
  std::vector<std::vector<cell>> screen();
  // Row r (1-based) from column c1 to c2 as text.
  std::string text(int r, int c1 = 1, int c2 = 80);
  // A tmux format about the pane, e.g. "#{cursor_x}".
  std::string query(const std::string& format);
  // The terminal's mode (stty -a): now, or as the program left it once it ended.
  std::string tty_mode();

  // Run a tmux command on this server and return its output.
  std::string tmux(const std::string& args);
  const std::string& dir() const { return dir_; }

 private:
  std::string socket_;
  std::string dir_;
};

// A directory of a test's own under $TMPDIR (or /tmp), removed with all in it.
// Made before a Tmux whose program works in it, it goes after that program.
struct TempDir {
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

// Run a shell command line of the test's own, returning its output.
std::string run(const std::string& cmd);

// End the tmux server of socket name `name` (tmux -L) and remove its
// socket, which tmux leaves behind in its directory.
void end_server(const std::string& name);

}  // namespace e2e
