// The line list: records, insertion and removal, the reset, trailing blanks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editing.h"
#include "harness.h"
#include "state.h"

namespace {

class Lines : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

long count_records() {
  long n = 0;
  for (row* p = hd; p; p = p->down) ++n;
  return n;
}

row* line(long n) {
  row* p = hd;
  while (p && p->rct != n) p = p->down;
  return p;
}

TEST_F(Lines, NewGivesOneBlankLine) {
  harness::set_text({"one", "two", "three", "four"});
  save = 1;
  new_();
  ASSERT_EQ(count_records(), 1);
  EXPECT_EQ(hd, t);
  EXPECT_EQ(hd, page);
  EXPECT_EQ(hd->rct, 1);
  EXPECT_EQ(hd->cct, 1);
  EXPECT_EQ(hd->a[0], ' ');
  for (int i = 1; i < LINE_LEN; ++i) ASSERT_EQ(hd->a[i], 0) << "index " << i;
  EXPECT_EQ(hd->a[LINE_LEN], LINE_END);
  EXPECT_EQ(hd->up, nullptr);
  EXPECT_EQ(hd->down, nullptr);
  EXPECT_EQ(arr, 0);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(ro, 3);
  EXPECT_EQ(tck, 0);
  EXPECT_EQ(ins, 1);
  EXPECT_STREQ(title, "UNTITLED");
  EXPECT_EQ(save, 1) << "the reset leaves save alone";
  check_invariants();
}

TEST_F(Lines, InsertBelowRenumbers) {
  harness::set_text({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  row* r = insert_below(line(3));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rct, 4);
  EXPECT_EQ(r->cct, 0);
  EXPECT_EQ(r->a[LINE_LEN], LINE_END);
  EXPECT_EQ(r->up, line(3));
  EXPECT_EQ(r->down->up, r);
  long n = 0;
  for (row* p = hd; p; p = p->down) EXPECT_EQ(p->rct, ++n);
  EXPECT_EQ(n, 11);
  EXPECT_EQ(std::string(line(11)->a), "10");

  row* last = line(11);
  row* tail = insert_below(last);
  EXPECT_EQ(tail->rct, 12);
  EXPECT_EQ(tail->down, nullptr);
  EXPECT_EQ(last->rct, 11) << "inserting at the end renumbers nothing";
}

TEST_F(Lines, RemoveFirstLineMovesHeadAndPage) {
  harness::set_text({"a", "b", "c", "d", "e"});
  row* second = hd->down;
  t = second;
  ro = 4;
  remove_line(hd);
  EXPECT_EQ(hd, second);
  EXPECT_EQ(page, second);
  EXPECT_EQ(hd->up, nullptr);
  EXPECT_EQ(hd->rct, 1);
  EXPECT_EQ(count_records(), 4);
  EXPECT_EQ(line(4)->a[0], 'e');
}

TEST_F(Lines, RemoveMiddleLineRelinks) {
  harness::set_text({"a", "b", "c"});
  remove_line(line(2));
  EXPECT_EQ(hd->down->a[0], 'c');
  EXPECT_EQ(hd->down->up, hd);
  EXPECT_EQ(hd->down->rct, 2);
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
  EXPECT_EQ(p->rct, 40001);
  free_list();
  EXPECT_EQ(hd, nullptr);
}

TEST_F(Lines, BrokenRelationsAreCaught) {
  harness::set_text({"a", "b"});
  check_invariants();
  col = 5;  // arr is 0 and tck 0: col must be 2
  EXPECT_THROW(check_invariants(), std::logic_error);
  col = 2;
  hd->down->rct = 3;
  EXPECT_THROW(check_invariants(), std::logic_error);
}

}  // namespace
