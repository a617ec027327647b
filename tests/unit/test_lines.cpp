// The line list: records, insertion and removal, the reset, trailing blanks.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "editing.h"
#include "file.h"
#include "harness.h"
#include "lines.h"
#include "state.h"
#include "test_file_fixture.h"

namespace {

class Lines : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

long count_records() {
  long n = 0;
  for (row* p = hd; p; p = p->down()) ++n;
  return n;
}

// The line numbered n, found by walking from the first.
row* line(long n) {
  row* p = hd;
  for (long k = 1; p && k < n; ++k) p = p->down();
  return p;
}

TEST_F(Lines, NewGivesOneBlankLine) {
  harness::set_text({"one", "two", "three", "four"});
  save = 1;
  new_();
  ASSERT_EQ(count_records(), 1);
  EXPECT_EQ(hd, t);
  EXPECT_EQ(hd, page);
  EXPECT_EQ(number_of(hd), 1);
  EXPECT_EQ(lines_in_text(), 1);
  EXPECT_EQ(last_of_text(), hd);
  EXPECT_EQ(hd->cct, 1);
  EXPECT_EQ(hd->a[0], ' ');
  for (int i = 1; i < LINE_LEN; ++i) ASSERT_EQ(hd->a[i], 0) << "index " << i;
  EXPECT_EQ(hd->a[LINE_LEN], LINE_END);
  EXPECT_EQ(hd->up(), nullptr);
  EXPECT_EQ(hd->down(), nullptr);
  EXPECT_EQ(arr, 0);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(ro, 3);
  EXPECT_EQ(tck, 0);
  EXPECT_EQ(ins, 1);
  EXPECT_STREQ(title, "UNTITLED");
  EXPECT_EQ(save, 1) << "the reset leaves save alone";
  check_invariants();
}

// Between keys the records of lines only looked at go back to their
// origins; the lines changed after they were looked at, the line added and
// the first line stay records, with their text.
TEST_F(Lines, SettlingLetsOnlyTheLinesLookedAtGo) {
  file_test::TempDir d;
  std::string file;
  for (int i = 1; i <= 2000; ++i) file += "line " + std::to_string(i) + "\n";
  file_test::write_bytes(d.at("looked.txt"), file);
  std::strcpy(name, d.at("looked.txt").c_str());
  ASSERT_EQ(fileopen(1), 1);
  for (long k = 100; k < 1100; ++k) ASSERT_NE(line_at(k), nullptr);  // looked at
  for (long k : {150L, 600L, 1000L}) change_line(line_at(k))->a[0] = 'X';
  row* added = insert_below(line_at(700));
  ASSERT_NE(added, nullptr);
  change_line(added);
  std::memcpy(added->a, "new", 3);
  added->cct = 3;
  t = page = hd;
  keep_records(0);
  lines_settle();
  EXPECT_EQ(records_held(), 5) << "the first line, three changed, one added";
  EXPECT_EQ(check_numbers(), nullptr);
  for (long k : {150L, 600L, 1001L}) EXPECT_EQ(line_at(k)->a[0], 'X') << "line " << k;  // 1000 before the line added
  EXPECT_STREQ(line_at(701)->a, "new");
  EXPECT_STREQ(line_at(702)->a, "line 701");
  EXPECT_STREQ(line_at(1101)->a, "line 1100");
  keep_records(-1);
  check_invariants();
}

TEST_F(Lines, InsertBelowNumbersTheLinesBelowOneMore) {
  harness::set_text({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  row* r = insert_below(line(3));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(number_of(r), 4);
  EXPECT_EQ(r->cct, 0);
  EXPECT_EQ(r->a[LINE_LEN], LINE_END);
  EXPECT_EQ(r->up(), line(3));
  EXPECT_EQ(r->down()->up(), r);
  long n = 0;
  for (row* p = hd; p; p = p->down()) {
    EXPECT_EQ(number_of(p), ++n);
    EXPECT_EQ(line_at(n), p);
  }
  EXPECT_EQ(n, 11);
  EXPECT_EQ(check_numbers(), nullptr);
  EXPECT_EQ(std::string(line(11)->a), "10");

  row* last = line(11);
  row* tail = insert_below(last);
  EXPECT_EQ(number_of(tail), 12);
  EXPECT_EQ(tail->down(), nullptr);
  EXPECT_EQ(last_of_text(), tail);
  EXPECT_EQ(number_of(last), 11);
  EXPECT_EQ(check_numbers(), nullptr);
}

TEST_F(Lines, RemoveFirstLineMovesHeadAndPage) {
  harness::set_text({"a", "b", "c", "d", "e"});
  row* second = hd->down();
  t = second;
  ro = 4;
  remove_line(hd);
  EXPECT_EQ(hd, second);
  EXPECT_EQ(page, second);
  EXPECT_EQ(hd->up(), nullptr);
  EXPECT_EQ(number_of(hd), 1);
  EXPECT_EQ(count_records(), 4);
  EXPECT_EQ(lines_in_text(), 4);
  EXPECT_EQ(line(4)->a[0], 'e');
}

TEST_F(Lines, RemoveMiddleLineRelinks) {
  harness::set_text({"a", "b", "c"});
  remove_line(line(2));
  EXPECT_EQ(hd->down()->a[0], 'c');
  EXPECT_EQ(hd->down()->up(), hd);
  EXPECT_EQ(number_of(hd->down()), 2);
  EXPECT_EQ(check_numbers(), nullptr);
}

TEST_F(Lines, TrailingBlanks) {
  struct {
    const char* text;
    const char* stripped;
  } cases[] = {{"ab  ", "ab"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}};
  for (const auto& c : cases) {
    harness::set_text({c.text});
    blnk_cor();
    EXPECT_EQ(harness::lines()[0], c.stripped) << "line '" << c.text << "'";
    for (int i = t->cct; i < LINE_LEN; ++i) ASSERT_EQ(t->a[i], 0) << "'" << c.text << "' index " << i;
  }
}

TEST_F(Lines, PaddingForWriting) {
  harness::set_text({"ab"});
  rev_blnk_cor();
  EXPECT_EQ(t->cct, 2);
  EXPECT_EQ(t->a[0], 'a');
  for (int i = 2; i < LINE_LEN; ++i) ASSERT_EQ(t->a[i], ' ') << i;
  EXPECT_EQ(t->a[LINE_LEN], LINE_END);

  harness::set_text({std::string("x\0y", 3)});  // a zero byte inside the text stays
  rev_blnk_cor();
  EXPECT_EQ(t->a[1], 0);
  EXPECT_EQ(t->a[3], ' ');

  harness::set_text({""});
  rev_blnk_cor();
  EXPECT_EQ(t->cct, 0);
  for (int i = 0; i < LINE_LEN; ++i) ASSERT_EQ(t->a[i], ' ') << i;
}

TEST_F(Lines, LineNumbersAreWide) {
  // More lines than a 16-bit number holds keep counting.
  harness::set_text({"first"});
  row* p = hd;
  for (int i = 0; i < 40000; ++i) p = insert_below(p);
  EXPECT_EQ(number_of(p), 40001);
  EXPECT_EQ(line_at(40001), p);
  EXPECT_EQ(line_at(40002), nullptr);
  EXPECT_EQ(line_at(0), nullptr);
  free_list();
  EXPECT_EQ(hd, nullptr);
}

// Lines added and removed anywhere, with the cursor and the view jumping
// about: every number the list gives agrees with a count from the first line.
TEST_F(Lines, NumbersFollowAnyInsertionsAndRemovals) {
  harness::set_text({"a", "b", "c"});
  unsigned long seed = 7;
  auto next = [&seed](long below) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<long>((seed >> 33) % static_cast<unsigned long>(below));
  };
  for (int step = 0; step < 3000; ++step) {
    long n = count_records();
    row* r = line(1 + next(n));
    switch (next(4)) {
      case 0:
      case 1:
        ASSERT_NE(insert_below(r), nullptr);
        break;
      case 2:
        if (n > 1) {
          if (r == t) t = r->down() ? r->down() : r->up();
          remove_line(r);
        }
        break;
      default:
        t = r;  // the cursor jumps without the list being told
        break;
    }
    n = count_records();
    if (next(3) == 0) page = line(1 + next(n));
    ASSERT_EQ(check_numbers(), nullptr) << "step " << step;
    long k = 1 + next(n);
    ASSERT_EQ(line_at(k), line(k)) << "step " << step;
    ASSERT_EQ(number_of(line(k)), k) << "step " << step;
    ASSERT_EQ(number_of(t), [&] {
      long m = 1;
      for (row* p = hd; p != t; p = p->down()) ++m;
      return m;
    }()) << "step " << step;
    ASSERT_EQ(lines_in_text(), n);
  }
}

TEST_F(Lines, BrokenRelationsAreCaught) {
  harness::set_text({"a", "b"});
  check_invariants();
  col = 5;  // arr is 0 and tck 0: col must be 2
  EXPECT_THROW(check_invariants(), std::logic_error);
  col = 2;
  row* second = hd->down();
  second->a[LINE_LEN] = 'x';  // a record of the list broken behind its back
  EXPECT_THROW(check_invariants(), std::logic_error);
  second->a[LINE_LEN] = LINE_END;
  check_invariants();
}

// A change the list is not told of is caught at the next check; one it is
// told of, before the bytes change, is not. A new line is watched from its
// empty start, a line removed up to its removal.
TEST_F(Lines, ChangesBehindTheListsBackAreCaught) {
  struct {
    const char* what;
    void (*change)();
    bool caught;
  } cases[] = {
      {"told first", [] { change_line(hd)->a[0] = 'x'; }, false},
      {"told of padding", [] { change_line(hd, change::padding)->a[3] = ' '; }, false},
      {"not told", [] { hd->a[0] = 'x'; }, true},
      {"length only, not told", [] { hd->cct = 1; }, true},
      {"told after",
       [] {
         hd->a[0] = 'x';
         change_line(hd);
       },
       true},
      {"a new line, told", [] { change_line(insert_below(hd))->a[0] = 'n'; }, false},
      {"a new line, not told", [] { insert_below(hd)->a[0] = 'n'; }, true},
      {"removed after a change not told",
       [] {
         hd->down()->a[0] = 'x';
         remove_line(hd->down());
       },
       true},
      {"removed", [] { remove_line(hd->down()); }, false},
  };
  for (const auto& c : cases) {
    harness::set_text({"abc", "def"});
    check_invariants();  // the first check after a new list takes note of its lines
    c.change();
    if (c.caught) EXPECT_THROW(check_invariants(), std::logic_error) << c.what;
    else EXPECT_NO_THROW(check_invariants()) << c.what;
  }
}

// Each change reaches every observer, in the order it happens.
TEST_F(Lines, ObserversHearEachChange) {
  static struct : list_observer {
    bool on = false;
    std::vector<std::string> heard;
    void note(const char* what, const row* r) {
      if (on) heard.push_back(std::string(what) + " " + (r ? std::to_string(number_of(r)) : ""));
    }
    void changing(const row* r, change what) override {
      note(what == change::content ? "changing" : "padding", r);
    }
    void inserted(const row* r) override { note("inserted", r); }
    void removing(const row* r) override { note("removing", r); }
    void dropping() override { note("dropping", nullptr); }
  } listener;
  static const bool added = (observe_list(&listener), true);
  (void)added;
  harness::set_text({"a", "b", "c"});
  listener.on = true;
  listener.heard.clear();
  row* r = insert_below(hd);
  change_line(r);
  change_line(hd->down()->down(), change::padding);
  remove_line(line(3));
  free_list();
  listener.on = false;
  EXPECT_EQ(listener.heard,
            (std::vector<std::string>{"inserted 2", "changing 2", "padding 3", "removing 3", "dropping "}));
}

}  // namespace
