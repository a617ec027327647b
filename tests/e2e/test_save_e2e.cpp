// Loads and saves that meet an unfriendly world in a real terminal: an
// endless source stopped by a signal, a FIFO that must not hang the editor,
// a save stopped half-way by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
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

// Whether some row of the screen holds `needle`.
bool on_screen(e2e::Tmux& tm, const std::string& needle) {
  for (int r = 1; r <= 25; ++r)
    if (tm.text(r).find(needle) != std::string::npos) return true;
  return false;
}

// Milliseconds since `start`.
long long since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Whether the process has /dev/zero open.
bool reading_dev_zero(pid_t pid) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(fd.path(), link_ec) == "/dev/zero") return true;
  }
  return false;
}

// The state letter of a process (R, S, T ...), '?' when it is gone.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line) || line.rfind(") ") == std::string::npos) return '?';
  return line[line.rfind(") ") + 2];
}

// SIGTERM while /dev/zero loads (a gigabyte at most, seconds of work) ends
// the program at once, with the terminal given back. The program is caught
// in the middle of the load however fast the machine is: stopped while it
// has /dev/zero open, before the message that ends the load.
TEST(SaveE2E, SigtermEndsALoadOfDevZeroAtOnce) {
  Session s({"/dev/zero"});
  ASSERT_TRUE(s.sync());
  const pid_t pid = std::stoi(s.tm.pid());
  s.type("x");  // past the credit screen: the load begins
  bool loading = false;
  for (int i = 0; i < 5000 && !loading; ++i) {
    loading = reading_dev_zero(pid);
    if (!loading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(loading) << "the load never began";
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  for (int i = 0; i < 500 && state_of(pid) != 'T'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(state_of(pid), 'T');
  ASSERT_TRUE(reading_dev_zero(pid)) << "the load ended before the signal";
  ASSERT_FALSE(on_screen(s.tm, "File too big")) << "the load ended before the signal";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_EQ(s.tm.wait_exit(), 128 + SIGTERM);
  EXPECT_LT(since(start), 2000) << "ms from the signal to the end";
  EXPECT_EQ(s.tm.query("#{alternate_on} #{cursor_flag}"), "0 1");
}

// A FIFO named on the command line is refused without waiting for a writer,
// and F2 to a FIFO is refused without waiting for a reader.
TEST(SaveE2E, AFifoNeverHangs) {
  Session s({"pipe"});
  ASSERT_EQ(mkfifo(s.path("pipe").c_str(), 0666), 0);
  ASSERT_TRUE(s.sync());
  s.type("x");
  ASSERT_TRUE(s.sync()) << "the editor waits for a key again";
  EXPECT_TRUE(on_screen(s.tm, "Press a KEY"));
  s.type("k");
  s.type("text");
  s.keys({"F2"});  // the text is untitled again: the name is asked for
  s.type("pipe");
  s.keys({"Enter"});
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(on_screen(s.tm, "File exists. Overwrite [y/n]:"));
  s.type("y");
  ASSERT_TRUE(s.sync());
  EXPECT_TRUE(on_screen(s.tm, "Error: No such device or address. Press a KEY"));
  s.type("k");
  s.keys({"M-x"});
  s.type("n");
  EXPECT_EQ(s.tm.wait_exit(), 0);
}

}  // namespace
