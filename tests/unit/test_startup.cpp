// Start-up, the pass, and the ways the program ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "editing.h"
#include "frame.h"
#include "harness.h"
#include "keyloop.h"
#include "keys.h"
#include "state.h"

using harness::attr;
using harness::cells;

namespace {

// Drives the program from start-up to its endings with scripted keys and judges it by the
// characters and attributes left in video memory. run_program starts it with arguments and a first
// batch of keys; press then feeds more keys to that same session, so it comes second. A run that
// uses up its keys stops with exited false. The editor's state is global, so SetUp makes it fresh
// before each test.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

TEST_F(Startup, CreditScreenWaitsForAKey) {
  auto o = harness::run_program({}, {});
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(cells(10, 27, 48), "         SCREEN EDITOR");
  EXPECT_EQ(cells(8, 18, 18), "\xDA");
  EXPECT_EQ(attr(36, 10), 0x2E) << "yellow on green";
  EXPECT_EQ(attr(30, 15), 0x27) << "the box is cleared green";
  EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::hidden);
  EXPECT_EQ(harness::backend.keys_read, 0);
}

TEST_F(Startup, WorkingScreenAfterTheKey) {
  // The x is spent on the credit screen and types nothing, which is why the column field below
  // still reads 1.
  auto o = harness::run_program({}, {'x'});
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(cells(1, 70, 80), "INS  on    ");
  EXPECT_EQ(cells(1, 44, 51), "UNTITLED");
  EXPECT_EQ(cells(1, 40, 40), "*") << "the buffer counts as changed from the start";
  EXPECT_EQ(cells(25, 45, 72), "Row No. (  1)  Col No. (  1)");
  EXPECT_EQ(attr(2, 3), 3) << "the text area is painted cyan on black";
  EXPECT_EQ(attr(1, 3), 0x7E);
  EXPECT_EQ(con::screen.x, 2);
  EXPECT_EQ(con::screen.y, 3);
  EXPECT_EQ(con::look_of(con::screen.shape_start, con::screen.shape_end), con::CursorLook::underline);
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->down, nullptr);
  EXPECT_EQ(cells(10, 27, 48), std::string(22, ' ')) << "the credit screen is gone";
}

TEST_F(Startup, EscAndCtrlHChangeNothing) {
  harness::run_program({}, {'x'});
  unsigned char before[con::VIDEO_BYTES];
  std::memcpy(before, con::video(), sizeof before);
  // Ctrl-H repaints, so equal bytes mean the repaint rebuilds the same screen, attributes
  // included.
  harness::press({con::key::esc, con::key::ctrl_h});
  EXPECT_EQ(std::memcmp(before, con::video(), sizeof before), 0);
  EXPECT_EQ(save, 0);
}

TEST_F(Startup, CtrlHRepaints) {
  harness::run_program({}, {'x'});
  // The Z goes into video memory but into no line of text, so a repaint from the text has to wipe
  // it, colour included.
  writechar(5, 5, 'Z', 0x70);
  harness::press({con::key::ctrl_h});
  EXPECT_EQ(cells(5, 5, 5), " ");
  EXPECT_EQ(attr(5, 5), 3);
}

TEST_F(Startup, TwoArgumentsEndAtOnce) {
  auto o = harness::run_program({"a.txt", "b.txt"}, {'x'});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.farewell, "\n only one argument is possible \n");
  EXPECT_EQ(cells(2, 1, 31), " only one argument is possible ") << "written over the editor screen";
  EXPECT_EQ(cells(1, 3, 6), "FILE");
}

TEST_F(Startup, AltXEndsWithStatusZero) {
  save = 1;  // nothing to ask about
  harness::run_program({}, {'x'});
  // Set again so that save is 1 when Alt-X arrives, whatever start-up did to it.
  save = 1;
  auto o = harness::press({con::key::alt_x});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(hd, nullptr) << "a build that looks for leaks releases every line";
#else
  EXPECT_NE(hd, nullptr) << "the lines go with the process, not one by one";
#endif
  EXPECT_EQ(cells(1), std::string(80, ' ')) << "the screen is cleared";
}

TEST_F(Startup, UnboundKeysAreReadAndTheLoopGoesOn) {
  harness::run_program({}, {'x'});
  auto o = harness::press({con::key::f10, con::key::shift_tab, con::key::f4});
  EXPECT_FALSE(o.exited);
  // The count runs on across both calls: one key for the credit screen and three here make 4.
  EXPECT_EQ(harness::backend.keys_read, 4);
}

}  // namespace
