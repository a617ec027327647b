// The menu commands through the files, blocks and search they call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "frame.h"
#include "harness.h"
#include "keyloop.h"
#include "keys.h"
#include "state.h"

using harness::cells;
namespace K = con::key;

namespace {

using keys = std::vector<std::uint16_t>;
using image = std::array<unsigned char, con::VIDEO_BYTES>;

image snap() {
  image im;
  std::memcpy(im.data(), con::video(), im.size());
  return im;
}

// The first cell where the screen differs from `want`; "" if none.
std::string diff(const image& want) {
  for (int i = 0; i < con::VIDEO_BYTES; i += 2)
    if (con::video()[i] != want[i] || con::video()[i + 1] != want[i + 1])
      return "(" + std::to_string(i % 160 / 2 + 1) + "," + std::to_string(i / 160 + 1) + ")";
  return "";
}

enum class ended { returned, waiting, exited };

// Dispatch a key word with `then` queued behind it.
ended run(std::uint16_t key, const keys& then) {
  harness::backend.keys.assign(then.begin(), then.end());
  try {
    dispatch(key);
  } catch (const con::Starved&) {
    return ended::waiting;
  } catch (const con::Exited& e) {
    EXPECT_EQ(e.status, 0);
    return ended::exited;
  }
  return ended::returned;
}

// The keys of a typed text, then more keys.
keys typed(const std::string& s, const keys& more = {}) {
  keys k = harness::typed(s);
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

keys join(keys k, const keys& more) {
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Each test runs in a directory of its own, so that short file names work
// at the 19-character rename prompts.
class MenuCommands : public ::testing::Test {
 protected:
  std::string home, dir;
  image base{};
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home = cwd;
    char tmpl[] = "/tmp/scred-menu-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    start({"hello world", "second line"}, 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home.c_str()), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // A text, its `save`, the working screen after a pass.
  void start(const std::vector<std::string>& text, int saved) {
    harness::fresh();
    harness::set_text(text);
    save = saved;
    harness::press({});
    base = snap();
  }
};

TEST_F(MenuCommands, NewAndQuitKeepTheTextWhenTheWantedSaveFails) {
  // "y" to the question, then Esc at the name prompt: nothing is saved.
  const keys runs[] = {{ch('n'), ch('y'), K::esc}, {ch('q'), ch('Y'), K::esc}, {K::up, K::enter, ch('y'), K::esc}};
  for (const keys& k : runs) {
    start({"hello world", "second line"}, 0);
    EXPECT_EQ(run(K::alt_f, k), ended::returned) << "the editor stays";
    EXPECT_EQ(harness::lines(), (std::vector<std::string>{"hello world", "second line"}));
    EXPECT_EQ(save, 0);
    EXPECT_EQ(diff(base), "") << "menu closed, question gone\n" << harness::dump();
    EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::underline);
  }
}

TEST_F(MenuCommands, NewAndQuitAfterTheWantedSave) {
  ASSERT_EQ(run(K::alt_f, join({ch('n'), ch('y')}, typed("a.txt", {K::enter}))), ended::returned);
  EXPECT_EQ(slurp("a.txt").size(), 2u * 126) << "the text was saved first";
  EXPECT_EQ(harness::lines(), std::vector<std::string>{" "}) << "then a new text began";
  EXPECT_STREQ(title, "UNTITLED");
  EXPECT_EQ(save, 1);

  start({"hello world"}, 0);
  EXPECT_EQ(run(K::alt_f, join({ch('q'), ch('y')}, typed("b.txt", {K::enter}))), ended::exited);
  EXPECT_EQ(slurp("b.txt").size(), 126u);
}

TEST_F(MenuCommands, Open) {
  std::ofstream("in.txt") << "first\nsecond\nthird\n";
  // Answer "n" to the unsaved question, then the name.
  ASSERT_EQ(run(K::alt_f, join({ch('o'), ch('n')}, typed("in.txt", {K::enter}))), ended::returned);
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(save, 1);
  EXPECT_STREQ(title, "in.txt");
  EXPECT_EQ(cells(4, 2, 7), "second");

  // A missing file, its creation declined: the text and its mark stay.
  start({"hello world"}, 0);
  ASSERT_EQ(run(K::alt_f, join({K::down, K::enter, ch('n')}, typed("none.txt", {K::enter, ch('n')}))),
            ended::returned);
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"hello world"});
  EXPECT_EQ(save, 0);
  EXPECT_EQ(diff(base), "") << harness::dump();

  // The wanted save fails: no open prompt follows, the name keys stay unread.
  start({"hello world"}, 0);
  const keys rest = typed("in.txt", {K::enter});
  ASSERT_EQ(run(K::alt_f, join({ch('o'), ch('y'), K::esc}, rest)), ended::returned);
  EXPECT_EQ(harness::backend.keys.size(), rest.size());
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"hello world"});
  EXPECT_EQ(save, 0);
  EXPECT_EQ(diff(base), "") << harness::dump();
}

TEST_F(MenuCommands, SaveAsDeleteRename) {
  ASSERT_EQ(run(K::alt_f, typed("a", typed("out.txt", {K::enter}))), ended::returned);
  EXPECT_EQ(slurp("out.txt").size(), 2u * 126);
  EXPECT_EQ(save, 1);
  EXPECT_STREQ(title, "out.txt");

  start({"hello world"}, 0);
  ASSERT_EQ(run(K::alt_f, join(typed("r"), typed("out.txt", join({K::enter}, typed("new.txt", {K::enter, ch('x')}))))),
            ended::returned);
  EXPECT_TRUE(exists("new.txt"));
  EXPECT_FALSE(exists("out.txt"));
  EXPECT_EQ(save, 0);
  EXPECT_EQ(diff(base), "") << harness::dump();

  ASSERT_EQ(run(K::alt_f, join(typed("d"), typed("new.txt", {K::enter, ch('x')}))), ended::returned);
  EXPECT_FALSE(exists("new.txt"));
  EXPECT_EQ(save, 0);
  EXPECT_EQ(harness::lines(), std::vector<std::string>{"hello world"});
  EXPECT_EQ(diff(base), "") << harness::dump();
}

TEST_F(MenuCommands, BlockCutCopyPaste) {
  // Mark "world", to the end of line 1.
  start({"hello world", "second line"}, 1);
  const keys six(6, K::right), five(5, K::right);
  harness::press(join(join(six, {K::ctrl_k, ch('b')}), join(five, {K::ctrl_k, ch('k')})));
  ASSERT_EQ(run(K::alt_b, {K::down, K::enter}), ended::returned);  // Copy
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::string(text, 6), std::string("world\0", 6));
  EXPECT_EQ(save, 1);
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"hello world", "second line"}));

  ASSERT_EQ(run(K::alt_b, {K::enter}), ended::returned);  // Cut
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"hello ", "second line"}));
  EXPECT_EQ(cells(3, 2, 13), "hello       ") << "the text area is redrawn";
  EXPECT_EQ(length, 5);
  EXPECT_EQ(save, 0);
  // The block is gone with its marks: a second cut finds nothing and takes nothing.
  const long bells = con::screen.bells;
  harness::press({K::ctrl_k, ch('y')});
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"hello ", "second line"}));
  EXPECT_EQ(con::screen.bells, bells + 1);

  save = 1;
  ASSERT_EQ(run(K::alt_b, {ch('p')}), ended::returned);  // Paste, on line 2 where the cut left the cursor
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"hello ", "world", "second line"}));
  EXPECT_EQ(cells(4, 2, 6), "world");
  EXPECT_EQ(save, 0);
  EXPECT_NO_THROW(check_invariants());
}

TEST_F(MenuCommands, FindAndReplace) {
  start({"hello world", "second line"}, 1);
  ASSERT_EQ(run(K::alt_s, join({K::enter}, typed("line", {K::enter}))), ended::waiting);
  EXPECT_NE(cells(13, 21, 59).find("\"line\" at Row  = 2"), std::string::npos) << harness::dump();

  start({"hello world", "second line"}, 1);
  ASSERT_EQ(run(K::alt_s, join({ch('f')}, typed("line", {K::enter, ch('x')}))), ended::returned);
  EXPECT_EQ(diff(base), "") << "the message is taken off again\n" << harness::dump();
  EXPECT_EQ(save, 1);

  ASSERT_EQ(run(K::alt_s, join({K::down, K::enter}, typed("world", join({K::enter}, typed("there", {K::enter}))))), ended::returned);
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"hello there", "second line"}));
  EXPECT_EQ(cells(3, 2, 12), "hello there");
  EXPECT_EQ(save, 0);
}

}  // namespace
