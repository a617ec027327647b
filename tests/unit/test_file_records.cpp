// Line records as the loader and the editing commands get them: each line its
// own zeroed record, records reused once given back, and the memory of a
// replaced text given back to the system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "editing.h"
#include "file.h"
#include "harness.h"
#include "linefile.h"
#include "memblock.h"
#include "state.h"
#include "test_file_fixture.h"

namespace {

class Records : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

// The process's mapped address space, in bytes.
long mapped_bytes() {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// A taken record is zeroed with its line-end byte, also when its memory held
// another line before.
TEST_F(Records, ATakenRecordIsClean) {
  std::vector<row*> dirty;
  for (int i = 0; i < 50; ++i) {
    row* r = new_record();
    ASSERT_NE(r, nullptr);
    std::memset(static_cast<void*>(r), 0x5A, sizeof *r);
    r->wide = nullptr;  // the table is memory of its own: half of them go back with one
    if (i % 2) {
      ASSERT_TRUE(put_place(r, 3, {STAND_IN, 0x20AC}));
    }
    dirty.push_back(r);
  }
  for (row* r : dirty) free_record(r);
  for (int i = 0; i < 50; ++i) {
    row* r = new_record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cct, 0);
    EXPECT_FALSE(r->from.known()) << "a new line has no origin";
    EXPECT_EQ(r->wide, nullptr) << "a new line has no table";
    for (int k = 0; k < LINE_LEN; ++k) ASSERT_EQ(r->a[k], 0);
    EXPECT_EQ(r->a[LINE_LEN], LINE_END);
    dirty[i] = r;
  }
  for (row* r : dirty) free_record(r);
}

// Records live in blocks but never share memory, across block boundaries too.
TEST_F(Records, EachLineHasItsOwnRecord) {
  std::vector<row*> taken;
  for (int i = 0; i < 30000; ++i) {
    taken.push_back(new_record());
    ASSERT_NE(taken.back(), nullptr);
    std::memcpy(taken.back()->a, &i, sizeof i);
  }
  std::set<std::uintptr_t> starts;
  for (row* r : taken) starts.insert(reinterpret_cast<std::uintptr_t>(r));
  ASSERT_EQ(starts.size(), taken.size());
  std::uintptr_t prev = 0;
  for (std::uintptr_t s : starts) {
    if (prev) {
      EXPECT_GE(s - prev, sizeof(row)) << "records overlap";
    }
    prev = s;
  }
  for (int i = 0; i < 30000; ++i) {
    int held;
    std::memcpy(&held, taken[i]->a, sizeof held);
    ASSERT_EQ(held, i) << "a record was overwritten";
  }
  // Give back every other record and take as many again: the gaps are reused.
  for (std::size_t i = 0; i < taken.size(); i += 2) free_record(taken[i]);
  long before = mapped_bytes();
  for (std::size_t i = 0; i < taken.size(); i += 2) taken[i] = new_record();
  EXPECT_LE(mapped_bytes(), before) << "reused, nothing more mapped";
  for (row* r : taken) free_record(r);
}

// Replacing a text gives its memory back: loading a big file, then another
// one, then a new text leaves no more mapped than before, give or take three
// blocks (a spare one, and those shared by the two texts).
TEST_F(Records, AReplacedTextGivesItsMemoryBack) {
  file_test::TempDir d;
  constexpr long lines = 1000000;
  {
    std::ofstream f(d.at("big.txt"));
    for (long i = 0; i < lines; ++i) f << "line " << i << "\n";
  }
  harness::set_text({"start"});
  const long start = mapped_bytes();
  std::strcpy(name, d.at("big.txt").c_str());
  ASSERT_NE(fileopen(1), 0);
  const long one = mapped_bytes();
  // The file's bytes, and a line's origin for each line.
  const long text =
      static_cast<long>(std::filesystem::file_size(d.at("big.txt"))) + lines * static_cast<long>(linefile::LINE_BYTES);
  const long slack = 3L * static_cast<long>(con::BLOCK_BYTES);
  EXPECT_GE(one - start, text - slack) << "the text is mapped";
  ASSERT_NE(fileopen(1), 0);
  EXPECT_LE(mapped_bytes() - one, slack) << "the first text's records were given back";
  new_();
  EXPECT_LE(mapped_bytes() - start, slack) << "and so were the second's";
}

}  // namespace
