// Deleting and renaming files: results, messages, the prompts, and what the
// commands leave alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_file_fixture.h"

using file_test::image;
using file_test::keys;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using harness::cells;
using harness::typed;
namespace K = con::key;

namespace {

using lines_t = std::vector<std::string>;
using box_t = std::array<char, 41 * 3 * 2>;

// The tests work in their own directory, so that names fit the rename prompts.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::fresh();
    harness::set_text({"the text"});
    std::strcpy(title, "mine.txt");
    std::strcpy(name, d.at("mine.txt").c_str());
    save = 1;
    char here[4096];
    if (getcwd(here, sizeof here)) before = here;
    if (chdir(d.path.c_str()) != 0) throw std::runtime_error("chdir failed");
  }
  void TearDown() override {
    if (!before.empty() && chdir(before.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << before;
  }
  TempDir d;
  std::string before;
};

// The cells of the message box's rectangle.
box_t box_now() {
  box_t s;
  con::gettext(20, 12, 60, 14, s.data());
  return s;
}

// Run a command with these keys: the box's text row when the keys ran out
// (the command waits there), or whether the rectangle under the box came back
// as it was when the command ended. (Echo past the box's edge is not under it.)
struct run_result {
  std::string message;
  bool screen_restored;
};
run_result run(void (*command)(), const std::vector<std::uint16_t>& ks) {
  const box_t before = box_now();
  harness::backend.keys.assign(ks.begin(), ks.end());
  std::string message;
  try {
    command();
  } catch (const con::Starved&) {
    message = cells(13, 21, 59);
    return {message, false};
  }
  return {message, box_now() == before};
}

TEST_F(FileCommands, DeleteResults) {
  write_bytes(d.at("gone.txt"), "x");
  std::filesystem::create_directory(d.at("sub"));
  struct {
    std::string typed, message;
  } cases[] = {
      {"gone.txt", "file deleted successfully"},
      {"gone.txt", "File Does Not Exist. "},
      {"sub", "File Does Not Exist. "},
      {"", "File Does Not Exist. "},
  };
  for (const auto& c : cases) {
    run_result r = run(deletefile, keys({typed(c.typed), {K::enter}}));
    EXPECT_EQ(r.message, c.message + std::string(39 - c.message.size(), ' ')) << c.typed;
  }
  EXPECT_TRUE(std::filesystem::is_directory(d.at("sub")));
  write_bytes(d.at("again.txt"), "x");
  run_result r = run(deletefile, keys({typed("again.txt"), {K::enter, 'k'}}));
  EXPECT_TRUE(r.screen_restored);
  EXPECT_FALSE(std::filesystem::exists(d.at("again.txt")));
}

TEST_F(FileCommands, DeletePrompt) {
  run_result r = run(deletefile, {});
  EXPECT_EQ(r.message.substr(0, 26), "Enter File name to delete:");
  write_bytes(d.at("keep.txt"), "x");
  r = run(deletefile, keys({typed("keep.txt"), {K::esc}}));
  EXPECT_TRUE(r.screen_restored) << "Esc puts the screen back";
  EXPECT_TRUE(std::filesystem::exists(d.at("keep.txt")));
}

// The delete prompt has its own buffer: the text still saves to its own file,
// also when that file was the one deleted.
TEST_F(FileCommands, DeleteLeavesTheTextAndItsPath) {
  write_bytes(d.at("mine.txt"), "old");
  write_bytes(d.at("other.txt"), "x");
  for (const char* victim : {"other.txt", "mine.txt"}) {
    run(deletefile, keys({typed(victim), {K::enter, 'k'}}));
    EXPECT_FALSE(std::filesystem::exists(d.at(victim)));
    EXPECT_EQ(std::string(name), d.at("mine.txt"));
    EXPECT_STREQ(title, "mine.txt");
    EXPECT_EQ(harness::lines(), lines_t{"the text"});
    EXPECT_EQ(save, 1);
  }
  save = 0;
  harness::press({K::f2});
  EXPECT_EQ(read_bytes(d.at("mine.txt")), image("the text"));
  EXPECT_FALSE(std::filesystem::exists(d.at("other.txt")));
}

TEST_F(FileCommands, RenameResults) {
  write_bytes(d.at("a.txt"), "A");
  write_bytes(d.at("taken.txt"), "T");
  struct {
    std::string from, to, message;
  } cases[] = {
      {"a.txt", "b.txt", "File Renamed Successfully"},
      {"a.txt", "c.txt", "Error in Renaming the file "},
      {"b.txt", "taken.txt", "Error in Renaming the file "},
      {"b.txt", "no/dir/b.txt", "Error in Renaming the file "},
  };
  for (const auto& c : cases) {
    run_result r = run(renamefile, keys({typed(c.from), {K::enter}, typed(c.to), {K::enter}}));
    EXPECT_EQ(r.message, c.message + std::string(39 - c.message.size(), ' ')) << c.from << " " << c.to;
  }
  EXPECT_EQ(read_bytes(d.at("b.txt")), "A");
  EXPECT_EQ(read_bytes(d.at("taken.txt")), "T");
  EXPECT_EQ(d.entries(), (lines_t{"b.txt", "taken.txt"}));
  run_result r = run(renamefile, keys({typed("b.txt"), {K::enter}, typed("d.txt"), {K::enter, 'k'}}));
  EXPECT_TRUE(r.screen_restored);
  EXPECT_EQ(read_bytes(d.at("d.txt")), "A");
  EXPECT_EQ(harness::lines(), lines_t{"the text"});
  EXPECT_STREQ(title, "mine.txt");
}

TEST_F(FileCommands, RenamePrompts) {
  write_bytes(d.at("abcdefghijklmnopqrs"), "A");  // 19 characters: the prompt's limit
  // At the limit the prompt waits for Enter; more characters ring and are dropped.
  const long bells = con::screen.bells;
  run_result r = run(renamefile, typed("abcdefghijklmnopqrsXYZ"));
  EXPECT_EQ(r.message.substr(0, 30), "Enter File name to be renamed:") << "still the first prompt";
  EXPECT_EQ(con::screen.bells - bells, 3);
  r = run(renamefile, keys({typed("abcdefghijklmnopqrsXYZ"), {K::enter}, typed("0123456789012345678"),
                            {K::enter, 'k'}}));
  EXPECT_TRUE(std::filesystem::exists(d.at("0123456789012345678")));
  EXPECT_TRUE(r.screen_restored);
  EXPECT_EQ(harness::lines(), lines_t{"the text"}) << "no key meant for a prompt lands in the text";

  // Esc at either prompt renames nothing and puts the screen back.
  for (const auto& ks :
       {keys({typed("0123"), {K::esc}}), keys({typed("0123456789012345678"), typed("x"), {K::esc}})}) {
    r = run(renamefile, ks);
    EXPECT_TRUE(r.screen_restored);
    EXPECT_EQ(d.entries(), lines_t{"0123456789012345678"});
  }
}

}  // namespace
