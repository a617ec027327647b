// The journal in a real terminal: the program killed with SIGKILL after each
// kind of change, and a new one on the file answering y, shows the text, the
// view and the cursor as they were.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"

namespace {

using e2e::bytes_of;
using e2e::Session;
using e2e::Tmux;

std::string image(const std::string& text) { return text + std::string(124 - text.size(), ' ') + "\r\n"; }

// One kind of change: keys by tmux name, or text to type (a name starting with '=').
struct kind {
  const char* what;
  std::vector<std::string> steps;
};

const kind kinds[] = {
    {"typing", {"=some words "}},
    {"Enter", {"Right", "Right", "Right", "Enter"}},
    {"Ctrl-Y", {"Down", "C-y"}},
    {"block move", {"C-k", "=b", "Down", "Down", "C-k", "=k", "Down", "Down", "C-k", "=m"}},
    {"undo", {"=one ", "Enter", "=two", "C-z"}},
    {"redo", {"Down", "C-y", "C-z", "M-z"}},
    {"a save, then more typing", {"=saved ", "F2", "Down", "=after"}},
};

// The text area and the cursor's fields, as the screen shows them.
std::string shown(Tmux& tm) {
  std::string s;
  for (int r = 3; r <= 23; ++r) s += tm.text(r) + "\n";
  return s + tm.text(25, 50, 80);
}

TEST(JournalE2E, KilledThenStartedAgainGivesBackTheTextAsItWas) {
  std::string start;
  for (const char* l : {"alpha beta", "gamma delta", "epsilon", "zeta eta theta", "iota"}) start += image(l);
  for (const kind& c : kinds) {
    SCOPED_TRACE(c.what);
    Session first({"f.txt"});
    ASSERT_TRUE(first.sync());
    std::ofstream(first.path("f.txt"), std::ios::binary) << start;
    first.type("x");  // past the credit screen: the file is loaded
    ASSERT_TRUE(first.sync());
    for (const std::string& step : c.steps) {
      if (step[0] == '=') first.type(step.substr(1));
      else first.keys({step});
    }
    ASSERT_TRUE(first.sync());
    const std::string before = shown(first.tm);
    const std::string on_disk = bytes_of(first.path("f.txt"));
    ASSERT_EQ(kill(std::stoi(first.tm.pid()), SIGKILL), 0);
    EXPECT_EQ(first.tm.wait_exit(), 128 + SIGKILL);

    Tmux second({"f.txt"}, {"XDG_STATE_HOME=" + first.tm.dir() + "/.local/state"}, first.tm.dir());
    ASSERT_TRUE(second.wait_keys(0));
    second.type("x");
    ASSERT_TRUE(second.wait_keys(1));
    EXPECT_EQ(second.text(13, 21, 57), "Unsaved changes found. Recover [y/n]:");
    second.type("y");
    ASSERT_TRUE(second.wait_keys(2));
    EXPECT_EQ(shown(second), before);
    EXPECT_EQ(second.text(1, 40, 40), "*") << "marked unsaved";
    EXPECT_EQ(bytes_of(first.path("f.txt")), on_disk) << "the file is not touched";
    second.keys({"M-x"});
    ASSERT_TRUE(second.wait_keys(3));  // the unsaved-changes question
    second.type("n");
    EXPECT_EQ(second.wait_exit(), 0);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(first.tm.dir() + "/.local/state/scred", ec)) << "no journal left";
  }
}

}  // namespace
