// The world ending the program in a real terminal: a signal, the terminal
// window closed, a stop from outside, a terminal that takes no more output.
// Unsaved text is left in NAME.save and the terminal is given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "session.h"

namespace {

using e2e::bytes_of;
using e2e::Session;
using e2e::Tmux;

// A line as the editor writes it.
std::string image(const std::string& text) { return text + std::string(124 - text.size(), ' ') + "\r\n"; }

void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether some row of the screen holds `needle`.
bool on_screen(Tmux& tm, const std::string& needle) {
  for (int r = 1; r <= 25; ++r)
    if (tm.text(r).find(needle) != std::string::npos) return true;
  return false;
}

// Wait up to 5 s for the screen to equal `want`.
::testing::AssertionResult screen_becomes(Tmux& tm, const e2e::Screen& want) {
  ::testing::AssertionResult last = ::testing::AssertionFailure();
  for (int i = 0; i < 100; ++i) {
    last = e2e::same_screen(tm.screen(), want);
    if (last) return last;
    pause_ms(50);
  }
  return last;
}

// The names in a directory ending in .save or holding ".save.".
std::vector<std::string> saves_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename();
    if (n.find(".save") != std::string::npos) out.push_back(n);
  }
  return out;
}

// A session on a file "f.txt" holding one line, loaded and waiting.
struct Loaded : Session {
  Loaded() : Session({"f.txt"}) {
    sync();
    put_file(path("f.txt"), image("first line"));
    type("x");  // past the credit screen: the file is loaded now
    sync();
  }
};

TEST(RescueE2E, SigtermWithUnsavedTextLeavesTheSaveAndTheTerminalRestored) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  Loaded s;
  s.type("new ");
  ASSERT_TRUE(s.sync());
  ASSERT_EQ(kill(std::stoi(s.tm.pid()), SIGTERM), 0);
  EXPECT_EQ(s.tm.wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(bytes_of(s.path("f.txt.save")), image("new first line"));
  EXPECT_EQ(bytes_of(s.path("f.txt")), image("first line")) << "the file itself is not touched";
  EXPECT_EQ(s.tm.query("#{alternate_on} #{cursor_flag}"), "0 1");
  const std::string mode = s.tm.tty_mode();
  EXPECT_NE(mode.find(" icanon"), std::string::npos) << mode;
  EXPECT_NE(mode.find(" echo"), std::string::npos) << mode;
  EXPECT_TRUE(on_screen(s.tm, "scred: unsaved text written to f.txt.save"));
  EXPECT_EQ(s.tm.query("#{pane_title}"), host) << "the title from before the program";
}

TEST(RescueE2E, NoUnsavedChangesNothingWritten) {
  {
    Loaded s;
    s.type("x");
    s.keys({"F2"});  // saved: nothing left to lose
    ASSERT_TRUE(s.sync());
    ASSERT_EQ(kill(std::stoi(s.tm.pid()), SIGTERM), 0);
    EXPECT_EQ(s.tm.wait_exit(), 128 + SIGTERM);
    EXPECT_EQ(bytes_of(s.path("f.txt")), image("xfirst line"));
    EXPECT_TRUE(saves_in(s.tm.dir()).empty()) << saves_in(s.tm.dir()).front();
    EXPECT_FALSE(on_screen(s.tm, "scred:"));
  }
  {
    Session s;  // a new untitled buffer holds no text
    s.type("x");
    ASSERT_TRUE(s.sync());
    ASSERT_EQ(kill(std::stoi(s.tm.pid()), SIGHUP), 0);
    EXPECT_EQ(s.tm.wait_exit(), 128 + SIGHUP);
    EXPECT_TRUE(saves_in(s.tm.dir()).empty()) << saves_in(s.tm.dir()).front();
  }
}

// Killing the tmux server is closing the terminal window. The pane's shell
// ignores the hang-up, so that it lives on to record how the program ended.
TEST(RescueE2E, ClosingTheTerminalLeavesTheSave) {
  Tmux tm({"f.txt"}, {}, "", "trap '' HUP; ");
  ASSERT_TRUE(tm.wait_keys(0));
  put_file(tm.dir() + "/f.txt", image("first line"));
  tm.type("x");
  ASSERT_TRUE(tm.wait_keys(1));
  tm.type("kept ");
  ASSERT_TRUE(tm.wait_keys(6));
  const std::string shell = tm.query("#{pane_pid}");
  tm.tmux("kill-server");
  EXPECT_EQ(tm.wait_exit(), 128 + SIGHUP) << "the terminal gone ends it as a hang-up";
  EXPECT_EQ(bytes_of(tm.dir() + "/f.txt.save"), image("kept first line"));
  kill(std::stoi(shell), SIGKILL);  // the pane's shell, now a sleep, outlived its server
}

// Stopped and continued from outside (here its process group is nobody's job,
// so SIGTSTP gives the terminal back and takes it again at once): whatever
// the terminal showed meanwhile, and whatever tab stops were set, the screen
// comes back whole and the editor draws on it right.
TEST(RescueE2E, StopAndContinueRepaintTheWholeScreen) {
  Session s;
  s.type("x");
  s.type("some text");
  ASSERT_TRUE(s.sync());
  const pid_t pid = std::stoi(s.tm.pid());
  const std::string tty = s.tm.query("#{pane_tty}");
  auto scribble = [&] {
    const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Another program's screen, with its own tab stops: only one, at column 20.
    const char junk[] = "\x1b[2J\x1b[3g\x1b[20G\x1bH\x1b[5;5HSCRIBBLED";
    ASSERT_EQ(write(fd, junk, sizeof junk - 1), ssize_t(sizeof junk - 1));
    close(fd);
    for (int i = 0; i < 100 && !on_screen(s.tm, "SCRIBBLED"); ++i) pause_ms(20);
    ASSERT_TRUE(on_screen(s.tm, "SCRIBBLED"));
  };
  // A letter typed at the line's start moves the rest of the row up to the
  // frame's right edge, which the editor reaches by a tab to its own stop.
  std::string line = "some text";
  auto type_at_start = [&](const std::string& letter) {
    s.keys({"Home"});
    s.type(letter);
    ASSERT_TRUE(s.sync());
    line.insert(0, letter);
    const e2e::Screen now = s.tm.screen();
    EXPECT_TRUE(e2e::cells(now, 3, 2, line + std::string(78 - line.size(), ' '), 3, 0));
    EXPECT_TRUE(e2e::cells(now, 3, 80, "│", 14, 7)) << "the frame's right edge";
  };

  e2e::Screen before = s.tm.screen();
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  scribble();
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(screen_becomes(s.tm, before));
  type_at_start("a");

  before = s.tm.screen();
  scribble();
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(screen_becomes(s.tm, before));
  type_at_start("b");  // and it goes on editing
  EXPECT_EQ(s.tm.text(3, 2, 12), "basome text");
}

// A terminal that takes no more output (its server stopped, resizes piling
// up repaints) still lets SIGTERM end the program with the text saved.
TEST(RescueE2E, StalledTerminalStillEndsOnSigterm) {
  Loaded s;
  s.type("stalled ");
  ASSERT_TRUE(s.sync());
  const pid_t pid = std::stoi(s.tm.pid());
  const pid_t server = std::stoi(s.tm.query("#{pid}"));
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  for (int i = 0; i < 300; ++i) {
    kill(pid, SIGWINCH);
    pause_ms(2);
  }
  kill(pid, SIGTERM);
  const int status = s.tm.wait_exit();
  kill(server, SIGCONT);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(bytes_of(s.path("f.txt.save")), image("stalled first line"));
}

}  // namespace

namespace {

// The sanitizer build (make test builds it beside this one) ends when its
// terminal closes under a shell that dies of the hang-up, instead of spinning
// in its exit handlers.
TEST(RescueE2E, SanitizerBuildEndsWhenItsTerminalCloses) {
  const std::string binary = std::string(SCRED_SOURCE_DIR) + "/build-san/scred";
  if (access(binary.c_str(), X_OK) != 0) GTEST_SKIP() << "no sanitizer build at " << binary;
  const e2e::TempDir temp("scred-e2e-san");
  const std::string& dir = temp.path;
  const std::string server = "scred-san-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + server + " -f /dev/null ";
  const std::string program = "env TERM=tmux-256color LANG=C.UTF-8 SCRED_ANNOUNCE=1 HOME=" + dir +
                              " XDG_STATE_HOME=" + dir + "/.local/state " + binary;
  e2e::run(tmux + "new-session -d -s t -x 80 -y 25 -c " + dir + " \"sh -c '" + program + "; echo ended'\"");
  auto title_is = [&](const std::string& want) {
    for (int i = 0; i < 500; ++i) {
      if (e2e::run(tmux + "display -p -t t '#{pane_title}'") == want + "\n") return true;
      pause_ms(10);
    }
    return false;
  };
  ASSERT_TRUE(title_is("scred-wait 0"));
  e2e::run(tmux + "send-keys -t t x");
  ASSERT_TRUE(title_is("scred-wait 1"));
  e2e::run(tmux + "send-keys -t t -l abc");
  ASSERT_TRUE(title_is("scred-wait 4"));
  std::string pid = e2e::run("pgrep -P $(" + tmux + "display -p -t t '#{pane_pid}')");
  ASSERT_FALSE(pid.empty());
  e2e::end_server(server);
  const std::string stat = "/proc/" + std::to_string(std::stoi(pid)) + "/stat";
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    std::ifstream in(stat);
    std::string line;
    ended = !std::getline(in, line) || line.find(") Z ") != std::string::npos;
    if (!ended) pause_ms(10);
  }
  if (!ended) kill(std::stoi(pid), SIGKILL);
  EXPECT_TRUE(ended) << "still running 5 s after its terminal closed";
  EXPECT_EQ(bytes_of(dir + "/scred.save"), image("abc"));
}

}  // namespace
