// Blocks of 25, 1,000 and 100,000 lines through the block keys and the BLOCK
// menu: the text, the clipboard and the marks each command leaves, and that
// one undo gives back the text and the marks and one redo the command's
// result again; the characters code page 437 lacks in such blocks of a
// UTF-8 text; and a block the clipboard has no memory for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "console.h"
#include "edit.h"
#include "harness.h"
#include "keys.h"
#include "lines.h"
#include "state.h"
#include "test_editing_fixture.h"
#include "test_file_fixture.h"
#include "undo.h"
#include "view.h"

using editing_test::numbered;
using editing_test::place;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
namespace K = con::key;

namespace {

using keys = std::vector<std::uint16_t>;
using text_lines = std::vector<std::string>;

std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

class BigBlocks : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

// The block of a case: from index 3 of line 11 to index 4 of line 10 + n, so
// that its first and last lines are pieces.
struct block_marks {
  int x1 = 3;
  long y1 = 11;
  int x2 = 4;
  long y2;
};

std::string marks_now() {
  return std::to_string(xx1) + "," + std::to_string(yy1) + " " + std::to_string(xx2) + "," + std::to_string(yy2);
}

std::string marks_of(const block_marks& m) {
  return std::to_string(m.x1) + "," + std::to_string(m.y1) + " " + std::to_string(m.x2) + "," + std::to_string(m.y2);
}

// The lines the clipboard holds for the block.
text_lines block_lines(const text_lines& text, const block_marks& m) {
  text_lines v{text[static_cast<std::size_t>(m.y1 - 1)].substr(static_cast<std::size_t>(m.x1))};
  for (long n = m.y1 + 1; n < m.y2; ++n) v.push_back(text[static_cast<std::size_t>(n - 1)]);
  v.push_back(text[static_cast<std::size_t>(m.y2 - 1)].substr(0, static_cast<std::size_t>(m.x2)));
  return v;
}

std::string joined(const text_lines& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? std::string(1, '\0') : "") + v[i];
  return s;
}

std::string clipboard() { return std::string(text, static_cast<std::size_t>(length)); }

// The text with the block taken out: the head of its first line and the tail
// of its last stay, each on its line.
text_lines cut_out(const text_lines& text, const block_marks& m) {
  text_lines v(text.begin(), text.begin() + (m.y1 - 1));
  v.push_back(text[static_cast<std::size_t>(m.y1 - 1)].substr(0, static_cast<std::size_t>(m.x1)));
  v.push_back(text[static_cast<std::size_t>(m.y2 - 1)].substr(static_cast<std::size_t>(m.x2)));
  v.insert(v.end(), text.begin() + m.y2, text.end());
  return v;
}

// The text with lines put in before line n.
text_lines put_before(text_lines text, long n, const text_lines& lines) {
  text.insert(text.begin() + (n - 1), lines.begin(), lines.end());
  return text;
}

// Marks moved as a paste at the start of line n moves them: those on line n
// and below go down by the lines it adds.
block_marks pasted_over(block_marks m, long n, long added) {
  if (m.y1 >= n) m.y1 += added;
  if (m.y2 >= n) m.y2 += added;
  return m;
}

// What a command leaves: the text, the clipboard's lines, the marks, the cursor's line.
struct outcome {
  text_lines text;
  text_lines clip;
  std::string marks;
  long line;
};

enum class command { copy_paste, cut, move, menu_cut, menu_copy, menu_paste };

struct Case {
  const char* what;
  command cmd;
  keys press;
  long cursor;  // the cursor's line before, at index 0; 0 for the line below the block's last by 5
};

// What the case's command does to the text, worked out on the lines.
outcome expected(const Case& c, const text_lines& text, const block_marks& m, long cursor) {
  const text_lines clip = block_lines(text, m);
  const long n = static_cast<long>(clip.size());
  const long middle = m.y2 - m.y1 - 1;                              // whole lines a cut removes
  const long after_cut = cursor > m.y2 ? cursor - middle : cursor;  // the cursor's line once the block is cut
  switch (c.cmd) {
    case command::copy_paste:
    case command::menu_paste:
      return {put_before(text, cursor, clip), clip, marks_of(pasted_over(m, cursor, n)), cursor + n};
    case command::cut:
    case command::menu_cut: return {cut_out(text, m), clip, "0,0 0,0", after_cut};
    case command::move:
      return {put_before(cut_out(text, m), after_cut, clip), clip, marks_of(pasted_over(m, after_cut, n)),
              after_cut + n};
    case command::menu_copy: return {text, clip, marks_of(m), cursor};
  }
  return {};
}

void run(const Case& c, long lines) {
  SCOPED_TRACE(std::string(c.what) + ", a block of " + std::to_string(lines) + " lines");
  harness::fresh();
  const text_lines text = numbered(static_cast<int>(lines + 40));
  const block_marks m{.y2 = 10 + lines};
  const long cursor = c.cursor ? c.cursor : m.y2 + 5;
  place({text, cursor, 0, 0, std::max(1L, cursor - 10)});
  xx1 = m.x1, yy1 = m.y1, xx2 = m.x2, yy2 = m.y2;
  if (c.cmd == command::menu_paste) {
    length = copy();
    ASSERT_GT(length, 0);
  }
  const outcome want = expected(c, text, m, cursor);
  const long steps = undo_steps();
  harness::press(c.press);
  ASSERT_EQ(harness::lines(), want.text);
  EXPECT_EQ(clipboard(), joined(want.clip));
  EXPECT_GE(text_room, CLIP_FLOOR);
  EXPECT_EQ(marks_now(), want.marks);
  EXPECT_EQ(number_of(t), want.line);
  EXPECT_EQ(arr, 0);
  if (c.cmd == command::menu_copy) {
    EXPECT_EQ(undo_steps(), steps) << "a copy changes no text";
    return;
  }
  ASSERT_EQ(undo_steps(), steps + 1) << "the command is one step";
  harness::press({K::ctrl_z});
  EXPECT_EQ(harness::lines(), text) << "undo";
  EXPECT_EQ(marks_now(), marks_of(m)) << "undo";
  harness::press({K::alt_z});
  EXPECT_EQ(harness::lines(), want.text) << "redo";
  EXPECT_EQ(marks_now(), want.marks) << "redo";
  EXPECT_EQ(clipboard(), joined(want.clip)) << "neither undo nor redo touches the clipboard";
}

const Case cases[] = {
    {"Ctrl-K c below the block", command::copy_paste, {K::ctrl_k, ch('c')}, 0},
    {"Ctrl-K c above the block", command::copy_paste, {K::ctrl_k, ch('c')}, 5},
    {"Ctrl-K y, the cursor below the block", command::cut, {K::ctrl_k, ch('y')}, 0},
    {"Ctrl-K y, the cursor on the block's first line", command::cut, {K::ctrl_k, ch('y')}, 11},
    {"Ctrl-K m below the block", command::move, {K::ctrl_k, ch('m')}, 0},
    {"Ctrl-K m above the block", command::move, {K::ctrl_k, ch('m')}, 5},
    {"BLOCK Cut", command::menu_cut, {K::alt_b, ch('c')}, 0},
    {"BLOCK Copy", command::menu_copy, {K::alt_b, ch('o')}, 0},
    {"BLOCK Paste below the block", command::menu_paste, {K::alt_b, ch('p')}, 0},
    {"BLOCK Paste above the block", command::menu_paste, {K::alt_b, ch('p')}, 5},
};

TEST_F(BigBlocks, OfTwentyFiveLines) {
  for (const Case& c : cases) run(c, 25);
}

TEST_F(BigBlocks, OfAThousandLines) {
  for (const Case& c : cases) run(c, 1000);
}

TEST_F(BigBlocks, OfAHundredThousandLines) {
  for (const Case& c : cases) run(c, 100000);
}

// Whole lines from the first: the block's first line goes with the rest, and
// undo puts lines back above the first one.
TEST_F(BigBlocks, WholeLinesFromTheFirst) {
  constexpr long n = 1000;
  const text_lines text = numbered(static_cast<int>(n + 40));
  const text_lines rest(text.begin() + n, text.end());
  const text_lines block(text.begin(), text.begin() + n);
  const std::string clip = joined(block) + std::string(1, '\0');  // the end mark at index 0 of line n + 1
  struct {
    const char* what;
    keys press;
    text_lines text;
    std::string marks;
    long line;
  } whole[] = {
      {"Ctrl-K y", {K::ctrl_k, ch('y')}, rest, "0,0 0,0", 6},
      {"Ctrl-K m", {K::ctrl_k, ch('m')}, put_before(rest, 6, block), "0,0 0," + std::to_string(2 * n), 6 + n},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.what);
    harness::fresh();
    place({text, n + 6, 0, 0, n});
    xx1 = 0, yy1 = 1, xx2 = 0, yy2 = n + 1;
    harness::press(c.press);
    ASSERT_EQ(harness::lines(), c.text);
    EXPECT_EQ(clipboard(), clip);
    EXPECT_EQ(marks_now(), c.marks);
    EXPECT_EQ(number_of(t), c.line);
    harness::press({K::ctrl_z});
    EXPECT_EQ(harness::lines(), text) << "undo";
    EXPECT_EQ(marks_now(), "0,1 0," + std::to_string(n + 1)) << "undo";
    harness::press({K::alt_z});
    EXPECT_EQ(harness::lines(), c.text) << "redo";
  }
}

// The clipboard keeps only the last block: a big block's bytes go when a
// small one replaces it, and its own bytes beyond the small one are zero.
TEST_F(BigBlocks, ASmallBlockAfterABigOneTakesTheClipboardsOwnBytes) {
  place({numbered(2000), 1, 0});
  xx1 = 0, yy1 = 1, xx2 = 0, yy2 = 1500;
  ASSERT_GT(copy(), CLIP_FLOOR);
  EXPECT_GT(text_room, CLIP_FLOOR);
  xx1 = 0, yy1 = 1, xx2 = 2, yy2 = 2;
  EXPECT_EQ(copy(), 9);
  EXPECT_EQ(text_room, CLIP_FLOOR);
  EXPECT_EQ(std::string(text, 9), std::string("line 1\0li", 9));
  for (int i = 9; i < CLIP_FLOOR; ++i) ASSERT_EQ(text[i], 0) << i;
}

// A UTF-8 text whose lines hold characters code page 437 lacks: a block of
// n lines of them copied, cut and moved through the keys, each undone and
// redone, gives the characters back as themselves, and the save writes them
// as the file had them.
TEST_F(BigBlocks, CharactersTheCodePageLacksGoWithTheBlock) {
  for (const long n : {25L, 1000L, 100000L}) {
    TempDir d;
    std::string file;
    text_lines lines;
    for (long i = 1; i <= n + 20; ++i) {
      lines.push_back("l" + std::to_string(i) + " \u2014 \u20ac \u263a \u0416 \u00e9");
      file += lines.back() + "\n";
    }
    const keys commands[] = {{K::ctrl_k, ch('c')}, {K::ctrl_k, ch('y')}, {K::ctrl_k, ch('m')}};
    for (const keys& k : commands) {
      SCOPED_TRACE(std::to_string(n) + " lines, Ctrl-K " + std::string(1, static_cast<char>(k[1] & 0xFF)));
      harness::fresh();
      write_bytes(d.at("u.txt"), file);
      harness::run_program({d.at("u.txt")}, {ch('x')});
      ASSERT_TRUE(text_is_utf8());
      ASSERT_EQ(lines_in_text(), n + 20);
      // Lines 3 to n + 2 whole, the cursor at the start of line n + 10.
      xx1 = 0, yy1 = 3, xx2 = 0, yy2 = n + 3;
      show_at(line_at(n + 10), 0, JUST_ENOUGH);
      text_lines want = lines;
      const text_lines block(lines.begin() + 2, lines.begin() + 2 + n);
      if (k[1] != ch('y')) want.insert(want.begin() + (n + 9), block.begin(), block.end());
      if (k[1] != ch('c')) want.erase(want.begin() + 2, want.begin() + 2 + n);
      harness::press(k);
      ASSERT_EQ(check_places(), nullptr);
      EXPECT_NE(text_wide, nullptr) << "the clipboard keeps the characters apart";
      harness::press({K::f2});
      std::string saved;
      for (const std::string& l : want) saved += l + "\n";
      EXPECT_EQ(read_bytes(d.at("u.txt")), saved) << "the command";
      harness::press({K::ctrl_z, K::f2});
      EXPECT_EQ(read_bytes(d.at("u.txt")), file) << "undone";
      harness::press({K::alt_z, K::f2});
      EXPECT_EQ(read_bytes(d.at("u.txt")), saved) << "redone";
      ASSERT_EQ(check_places(), nullptr);
    }
  }
}

// A block of a UTF-8 text whose characters apart come only late: none on
// its first lines (its first line has some, before the begin mark), then
// some on its last lines, on the last line before and after the end mark. Copied
// (within the clipboard's own bytes and past them) and pasted at the start
// of a line, each character lands where it was, the ones outside the marks
// stay out, and the save writes them as the file had them.
TEST_F(BigBlocks, CharactersApartThatComeLateInABlockKeepTheirPlaces) {
  using chars = std::vector<std::string>;  // a line, one character each
  auto plain = [](long i) {
    chars c;
    for (char x : "p" + std::to_string(i) + " abcdefgh") c.push_back(std::string(1, x));
    return c;
  };
  const chars apart{"\u2014", "a", "\u20ac", " ", "\u263a", "b", "\u0416", "c", "\u00e9", "\u2014"};
  auto joined = [](const chars& c, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < std::min(to, c.size()); ++i) s += c[i];
    return s;
  };
  for (const long n : {6L, 5000L}) {  // lines of the block: 6 fit the clipboard's own bytes
    SCOPED_TRACE(std::to_string(n) + " lines");
    TempDir d;
    std::vector<chars> lines;
    for (long i = 1; i <= n + 20; ++i) lines.push_back(i >= n && i <= n + 2 ? apart : plain(i));
    lines[2] = plain(3);
    lines[2].insert(lines[2].begin(), apart.begin(), apart.end());  // line 3: apart at indices 0 to 9
    std::string file;
    for (const chars& l : lines) file += joined(l, 0, l.size()) + "\n";
    // From index 12 of line 3 to index 7 of line n + 2, the cursor at the start of line n + 10.
    harness::fresh();
    write_bytes(d.at("late.txt"), file);
    harness::run_program({d.at("late.txt")}, {ch('x')});
    ASSERT_TRUE(text_is_utf8());
    xx1 = 12, yy1 = 3, xx2 = 7, yy2 = n + 2;
    show_at(line_at(n + 10), 0, JUST_ENOUGH);
    std::vector<std::string> want;
    for (const chars& l : lines) want.push_back(joined(l, 0, l.size()));
    std::vector<std::string> block{joined(lines[2], 12, LINE_LEN)};
    for (long i = 4; i < n + 2; ++i) block.push_back(want[static_cast<std::size_t>(i - 1)]);
    block.push_back(joined(lines[static_cast<std::size_t>(n + 1)], 0, 7));
    const std::string moved = want[static_cast<std::size_t>(n + 9)];
    want[static_cast<std::size_t>(n + 9)] = block.front();
    want.insert(want.begin() + (n + 10), block.begin() + 1, block.end());
    want.insert(want.begin() + (n + 9) + static_cast<long>(block.size()), moved);
    harness::press({K::ctrl_k, ch('c'), K::f2});
    ASSERT_EQ(check_places(), nullptr);
    EXPECT_NE(text_wide, nullptr) << "the clipboard keeps the characters apart";
    std::string saved;
    for (const std::string& l : want) saved += l + "\n";
    EXPECT_EQ(read_bytes(d.at("late.txt")), saved);
  }
}

// A copy the heap cannot hold, in a child whose address space is near its
// limit: the editor says so, the clipboard and the text stay as they were,
// and nothing waits to be undone.
TEST_F(BigBlocks, ABlockTheClipboardHasNoMemoryForChangesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit cannot be set under AddressSanitizer";
#endif
  const text_lines full(30000, std::string(124, 'q'));  // 3.75 MB as a block
  place({full, 30000, 0, 0, 29990});
  for (const keys& k : {keys{K::ctrl_k, ch('c')}, keys{K::ctrl_k, ch('y')}, keys{K::ctrl_k, ch('m')},
                        keys{K::alt_b, ch('c')}, keys{K::alt_b, ch('o')}}) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      xx1 = 0, yy1 = 1, xx2 = 124, yy2 = 30000;
      std::memcpy(::text, "OLD", 3);
      length = 3;
      long pages = 0;
      std::ifstream("/proc/self/statm") >> pages;
      const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
      rlimit lim{};
      lim.rlim_cur = lim.rlim_max = room;
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
      // Take the heap's free memory too, but for a little that the keys need.
      std::vector<void*> hog;
      for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}})
        while (void* p = std::malloc(piece)) hog.push_back(p);
      for (int i = 0; i < 64 && !hog.empty(); ++i) {
        std::free(hog.back());
        hog.pop_back();
      }
      const long steps = undo_steps();
      harness::press(k);  // the keys run out where the message waits for one
      if (harness::boxed_message().find("No memory for the block") == std::string::npos) _exit(3);
      harness::press({ch(' ')});
      const bool same = harness::backend.keys.empty() && length == 3 && std::string(::text, 3) == "OLD" &&
                        lines_in_text() == 30000 && line_at(1)->cct == 124 && undo_steps() == steps;
      _exit(same ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k[0] << " " << k[1] << ": status " << status;
  }
}

}  // namespace
