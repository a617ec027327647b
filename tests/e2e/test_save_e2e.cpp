// Loads and saves that meet an unfriendly world in a real terminal: an
// endless source stopped by a signal, a FIFO that must not hang the editor,
// a save stopped half-way by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

// SIGTERM while /dev/zero loads (a gigabyte at most, seconds of work) ends
// the program at once, with the terminal given back.
TEST(SaveE2E, SigtermEndsALoadOfDevZeroAtOnce) {
  Session s({"/dev/zero"});
  ASSERT_TRUE(s.sync());
  s.type("x");  // past the credit screen: the load begins
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(on_screen(s.tm, "File too big")) << "the load ended before the signal";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(std::stoi(s.tm.pid()), SIGTERM), 0);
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
