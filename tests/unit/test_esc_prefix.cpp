// Esc in the text as a prefix: the next letter, within a second, counts as
// with Alt where the key table binds that Alt key; any other key acts as
// itself; a second Esc waits again; after a pause the Esc stands alone and
// the letter is typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "harness.h"
#include "keys.h"
#include "state.h"

namespace {

namespace K = con::key;
using harness::cells;

std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

class EscPrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::fresh();
    harness::run_program({}, {ch('x')});
    harness::set_text({"ab"});
  }
};

TEST_F(EscPrefix, MenuLettersOpenTheirMenus) {
  struct Case {
    std::vector<std::uint16_t> keys;
    char menu;
  };
  const Case cases[] = {
      {{K::esc, ch('f')}, 'f'}, {{K::esc, ch('F')}, 'f'}, {{K::esc, ch('b')}, 'b'},
      {{K::esc, ch('s')}, 's'}, {{K::esc, ch('h')}, 'h'}, {{K::esc, K::esc, K::esc, ch('b')}, 'b'},
  };
  for (const Case& c : cases) {
    SetUp();
    blkno = 0;
    harness::press(c.keys);
    EXPECT_EQ(blkno, c.menu) << c.keys.size() << " keys, menu " << c.menu;
    EXPECT_EQ(harness::lines(), std::vector<std::string>{"ab"});
  }
  // The same menu by Alt itself, for comparison: the screens agree.
  SetUp();
  harness::press({K::esc, ch('f')});
  const std::string by_esc = harness::dump();
  SetUp();
  harness::press({K::alt_f});
  EXPECT_EQ(harness::dump(), by_esc);
}

TEST_F(EscPrefix, EscThenXQuits) {
  save = 1;
  const harness::outcome o = harness::press({K::esc, ch('x')});
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
}

TEST_F(EscPrefix, OtherKeysActAsThemselves) {
  struct Case {
    std::vector<std::uint16_t> keys;
    std::string line;
  };
  const Case cases[] = {
      {{K::esc, ch('q')}, "qab"},                 // no Alt-Q command
      {{K::esc, ch('1')}, "1ab"},                 // no Alt-1 command
      {{K::esc, ch(';')}, ";ab"},
      {{K::right, K::esc, K::right, ch('c')}, "abc"},
      {{K::esc, K::del}, "b"},
      {{K::esc, K::end, ch('z')}, "abz"},
  };
  for (const Case& c : cases) {
    SetUp();
    harness::press(c.keys);
    EXPECT_EQ(harness::lines().back(), c.line) << c.keys.size() << " keys";
  }
}

TEST_F(EscPrefix, AfterAPauseTheLetterIsTyped) {
  struct Case {
    std::vector<std::uint16_t> keys;
    std::string line;
    char menu;  // the menu opened, 0 none
  };
  const Case cases[] = {
      {{K::esc, con::pause, ch('f')}, "fab", 0},
      {{K::esc, con::pause, ch('x')}, "xab", 0},
      {{K::esc, K::esc, con::pause, ch('h'), ch('i')}, "hiab", 0},
      {{K::esc, con::pause, K::esc, ch('b')}, "ab", 'b'},  // a new Esc, a new prefix
  };
  for (const Case& c : cases) {
    SetUp();
    save = 1;
    blkno = 0;
    const std::string mark = cells(1, 62, 66);
    const harness::outcome o = harness::press(c.keys);
    EXPECT_FALSE(o.exited) << c.line;
    EXPECT_EQ(harness::lines(), std::vector<std::string>{c.line}) << c.keys.size() << " keys";
    EXPECT_EQ(blkno, c.menu) << c.line;
    EXPECT_EQ(cells(1, 62, 66), mark) << c.line << ": the mark is gone";
  }
}

TEST_F(EscPrefix, TheMarkShowsWhileItWaits) {
  const std::string before = cells(1, 62, 66);
  harness::press({K::esc});
  EXPECT_EQ(cells(1, 62, 66), "Esc  ");
  EXPECT_EQ(con::screen.x, 2) << "the cursor waits in the text";
  EXPECT_EQ(con::screen.y, 3);
  SetUp();
  harness::press({K::esc, ch('q')});
  EXPECT_EQ(cells(1, 62, 66), before);
}

TEST_F(EscPrefix, CtrlHAsksForAWholeRepaint) {
  const long before = con::screen.repaints;
  harness::press({K::ctrl_h});
  EXPECT_EQ(con::screen.repaints, before + 1);
  harness::press({ch('a')});
  EXPECT_EQ(con::screen.repaints, before + 1) << "only Ctrl-H does";
}

}  // namespace
