// The clipboard: copy, cut and paste through Ctrl-K c, y, m and the BLOCK menu.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_editing_fixture.h"
#include "test_memory_fixture.h"

using editing_test::numbered;
using editing_test::place;
using editing_test::Start;
using editing_test::state;
namespace K = con::key;

namespace {

using key_words = std::vector<std::uint16_t>;
// Ctrl-K c copies and pastes in one command, while the menu's copy fills the clipboard and stops
// there. Cases that must see the copy alone use menu_copy.
const key_words copy_paste{K::ctrl_k, 0x2E63};
const key_words cut_clear{K::ctrl_k, 0x1579};
const key_words move_block{K::ctrl_k, 0x326D};
// The menu sequences rest on the order of the BLOCK menu: cut is selected when it opens, copy is
// one step down and paste two. A new or moved entry there changes what these keys do.
const key_words menu_cut{K::alt_b, K::enter};
const key_words menu_copy{K::alt_b, K::down, K::enter};
const key_words menu_paste{K::alt_b, K::down, K::down, K::enter};

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
};

std::string rep(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

// The clipboard's bytes: its content by `length`, and any nonzero bytes after it.
std::string clipboard() {
  // Zero bytes separate lines, so the end can't be found by looking for the first zero. The scan
  // runs back from the end of the room, and length puts back a trailing separator: "def\0ghi\0"
  // with length 8 scans to 7 and is returned as 8 bytes. With length 0, bytes left in the buffer
  // still show.
  std::size_t n = static_cast<std::size_t>(text_room);
  while (n > 0 && text[n - 1] == 0) --n;
  return std::string(text, std::max(n, static_cast<std::size_t>(length)));
}

void fill_clipboard(const std::string& s, int len) {
  // The whole room is cleared, since clipboard() would report leftovers of a longer earlier
  // content. The parallel table text_wide may be null and is cleared along with it when present. s
  // must fit in text_room, as the copy below does not check.
  std::memset(text, 0, static_cast<std::size_t>(text_room));
  if (text_wide) std::memset(text_wide, 0, static_cast<std::size_t>(text_room) * sizeof(char32_t));
  std::memcpy(text, s.data(), s.size());
  // Set apart from s.size() on purpose: a case can put "XY\0Z" in the buffer and say its length is
  // 0.
  length = len;
}

std::string marks() {
  return std::to_string(xx1) + "," + std::to_string(yy1) + " " + std::to_string(xx2) + "," + std::to_string(yy2);
}

// The marks before a case: begin index and line, end index and line.
struct Marks {
  // All zeros, as {} gives in a case, means that nothing is marked.
  int xx1 = 0;
  long yy1 = 0;
  int xx2 = 0;
  long yy2 = 0;
};

// One case: the text and cursor, the marks and the clipboard, the keys, and
// the text, clipboard, marks and editing state they leave.
struct Case {
  const char* what;
  Start start;
  Marks marks;
  key_words keys;
  std::vector<std::string> lines;
  std::string clip;
  int length;
  std::string marks_after;
  std::string state;
  // The default "OLD" shows whether a refused copy or cut touched the clipboard. Cases that paste
  // without copying give their own content here.
  std::string clip_before = "OLD";
  int length_before = 3;
};

void run(const Case& c) {
  harness::fresh();
  place(c.start);
  // The marks are written straight to the globals, so a case can hold pairs that need not come
  // from marking at the cursor, such as an end line past the text.
  xx1 = c.marks.xx1;
  yy1 = c.marks.yy1;
  xx2 = c.marks.xx2;
  yy2 = c.marks.yy2;
  fill_clipboard(c.clip_before, c.length_before);
  harness::press(c.keys);  // the editing relations are checked after every key
  EXPECT_EQ(harness::lines(), c.lines) << c.what;
  EXPECT_EQ(clipboard(), c.clip) << c.what;
  EXPECT_EQ(length, c.length) << c.what;
  EXPECT_EQ(marks(), c.marks_after) << c.what;
  EXPECT_EQ(state(), c.state) << c.what;
  // Bytes behind a line's cct must be zero up to LINE_LEN, or characters that were cut would
  // linger there unseen by the comparison of lines. A failed ASSERT leaves run() alone, so the
  // later cases still run.
  for (row* p = hd; p; p = p->down())
    for (int i = p->cct; i < LINE_LEN; ++i) ASSERT_EQ(p->a[i], 0) << c.what << ": line " << number_of(p) << " index " << i;
}

const std::vector<std::string> abc{"abcdef", "ghi", "uvwxyz"};
// The explicit length is needed because the constructor from a plain literal would stop at the
// first zero byte. It counts 3 + 1 + 3 + 1 + 2 = 10.
const std::string def_uv("def\0ghi\0uv", 10);

TEST_F(Clipboard, CopyAndPaste) {
  const Case cases[] = {
      {"one-line block to the end of its line, pasted at the cursor",
       {{"x", "x", "x", "Hello world"}, 4, 11}, {6, 4, 11, 4}, copy_paste,
       {"x", "x", "x", rep(' ', 11) + "world", "Hello world"}, "world", 5, "6,5 11,5",
       "line 5 arr 11 col 13 tck 0 page 1 row 7"},
      {"one-line block whose end lies inside the cursor's line: refused",
       {{"x", "x", "x", "Hello world"}, 4, 8}, {6, 4, 8, 4}, menu_copy,
       {"x", "x", "x", "Hello world"}, "OLD", 3, "6,4 8,4", "line 4 arr 8 col 10 tck 0 page 1 row 6"},
      {"one-line block tested on its own line: its end inside its text, the cursor on a shorter line",
       {{"Hello world", "ab"}, 2, 1}, {6, 1, 8, 1}, menu_copy, {"Hello world", "ab"}, "OLD", 3, "6,1 8,1",
       "line 2 arr 1 col 3 tck 0 page 1 row 4"},
      {"one-line block tested on its own line: its end at its end, the cursor on a longer line",
       {{"Hello", "a longer line"}, 2, 1}, {0, 1, 5, 1}, menu_copy, {"Hello", "a longer line"}, "Hello", 5,
       "0,1 5,1", "line 2 arr 1 col 3 tck 0 page 1 row 4"},
      {"a refused copy leaves the whole clipboard for a later paste", {{"xyz"}, 1, 0}, {},
       [] {
         // The refused copy must not go on to its own paste. The menu paste that follows then
         // inserts ab and cd once; had both pasted, they would stand there twice.
         key_words k = copy_paste;
         k.insert(k.end(), menu_paste.begin(), menu_paste.end());
         return k;
       }(),
       {"ab", "cd", "xyz"}, std::string("ab\0cd", 5), 5, "0,0 0,0", "line 3 arr 0 col 2 tck 0 page 1 row 5",
       std::string("ab\0cd", 5), 5},
      {"three lines into an empty line",
       {{"abcdef", "ghi", "uvwxyz", ""}, 4, 0}, {3, 1, 2, 3}, copy_paste,
       {"abcdef", "ghi", "uvwxyz", "def", "ghi", "uv"}, def_uv, 10, "3,1 2,3",
       "line 6 arr 0 col 2 tck 0 page 1 row 8"},
      {"block ending at index 0 of its last line: no empty line pasted for it",
       {{"abcdef", "ghi", "uvwxyz", "end"}, 4, 0}, {3, 1, 0, 3}, copy_paste,
       {"abcdef", "ghi", "uvwxyz", "def", "ghi", "end"}, std::string("def\0ghi\0", 8), 8, "3,1 0,3",
       "line 6 arr 0 col 2 tck 0 page 1 row 8"},
      {"end mark past a short last line: only its characters",
       {{"abcdef", "ghi", ""}, 3, 0}, {3, 1, 9, 2}, menu_copy,
       {"abcdef", "ghi", ""}, std::string("def\0ghi", 7), 7, "3,1 9,2", "line 3 arr 0 col 2 tck 0 page 1 row 5"},
      {"paste XY into abcdef at index 3", {{"abcdef"}, 1, 3}, {}, menu_paste,
       {"   XY", "abcdef"}, "XY", 2, "0,0 0,0", "line 2 arr 3 col 5 tck 0 page 1 row 4", "XY", 2},
      {"paste with length 0: the first clipboard line only, the old text below",
       {{"abcdef"}, 1, 2}, {}, menu_paste, {"  XY", "abcdef"}, std::string("XY\0Z", 4), 0, "0,0 0,0",
       "line 2 arr 2 col 4 tck 0 page 1 row 4", std::string("XY\0Z", 4), 0},
      {"paste of a never filled clipboard on a non-empty line", {{"abcdef"}, 1, 2}, {}, menu_paste,
       {"  ", "abcdef"}, "", 0, "0,0 0,0", "line 2 arr 2 col 4 tck 0 page 1 row 4", "", 0},
      {"paste on row 23 scrolls the view once for every line it inserts",
       {numbered(30), 21, 0}, {}, menu_paste,
       [] {
         auto v = numbered(30);
         v.insert(v.begin() + 20, {"ab", "cd"});
         return v;
       }(),
       std::string("ab\0cd", 5), 5, "0,0 0,0", "line 23 arr 0 col 2 tck 0 page 3 row 23", std::string("ab\0cd", 5), 5},
      {"too long a first line for the room right of the cursor goes on over the next line",
       {{""}, 1, 77}, {}, menu_paste, {rep(' ', 77) + rep('a', 47), rep('b', 13), "cd"},
       rep('a', 47) + rep('b', 13) + std::string("\0cd", 3), 63, "0,0 0,0", "line 3 arr 77 col 79 tck 0 page 1 row 5",
       rep('a', 47) + rep('b', 13) + std::string("\0cd", 3), 63},
      {"only the begin mark set: copy refused, nothing pasted", {abc, 2, 0}, {1, 1, 0, 0}, copy_paste, abc,
       "OLD", 3, "1,1 0,0", "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"end line above the begin line: refused", {abc, 1, 0}, {1, 3, 2, 2}, menu_copy, abc, "OLD", 3,
       "1,3 2,2", "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"end line past the end of the text: refused", {abc, 1, 0}, {1, 2, 2, 5}, menu_copy, abc, "OLD", 3,
       "1,2 2,5", "line 1 arr 0 col 2 tck 0 page 1 row 3"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Clipboard, Cut) {
  // Cut shortens the begin line, drops the lines between and takes the front off the end line,
  // without joining the two remains: abcdef, ghi, uvwxyz from 3,1 to 2,3 leaves abc and wxyz. A
  // begin line marked from index 0 goes entirely, as does an end line with nothing left. The marks
  // are cleared by a cut that succeeds and kept by one that is refused. After a one-line cut the
  // cursor goes to index 0 of the line behind the block, or stays on the last line if there is
  // none.
  const Case cases[] = {
      {"three lines, cursor above the block: heads and tails stay on their own lines",
       {{"top", "abcdef", "ghi", "uvwxyz"}, 1, 2}, {3, 2, 2, 4}, menu_cut, {"top", "abc", "wxyz"}, def_uv, 10,
       "0,0 0,0", "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"cursor inside the block goes to the first line after it",
       {{"abcdef", "ghi", "uvwxyz", "after"}, 2, 1}, {3, 1, 2, 3}, cut_clear, {"abc", "wxyz", "after"}, def_uv,
       10, "0,0 0,0", "line 3 arr 0 col 2 tck 0 page 1 row 5"},
      {"cursor inside a block that reaches the last line ends on the last line", {abc, 2, 1}, {3, 1, 2, 3},
       menu_cut, {"abc", "wxyz"}, def_uv, 10, "0,0 0,0", "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"cursor below the block keeps its line", {{"abcdef", "ghi", "uvwxyz", "x", "here"}, 5, 2},
       {3, 1, 2, 3}, menu_cut, {"abc", "wxyz", "x", "here"}, def_uv, 10, "0,0 0,0",
       "line 4 arr 0 col 2 tck 0 page 1 row 6"},
      {"block from index 0: its first line goes and the marks move up", {{"top", "abc", "def", "ghi"}, 1, 0},
       {0, 2, 1, 3}, menu_cut, {"top", "ef", "ghi"}, std::string("abc\0d", 5), 5, "0,0 0,0",
       "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"cursor on the first line of a block from index 0: to the line in its place",
       {{"top", "abc", "def", "ghi"}, 2, 2}, {0, 2, 1, 3}, menu_cut, {"top", "ef", "ghi"},
       std::string("abc\0d", 5), 5, "0,0 0,0", "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"first line of a block from index 0 with the whole last line cut: the line after takes it",
       {{"top", "abc", "def", "ghi"}, 2, 2}, {0, 2, 3, 3}, menu_cut, {"top", "ghi"},
       std::string("abc\0def", 7), 7, "0,0 0,0", "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"a whole block to the end of the text leaves one empty line", {{"abc", "def"}, 1, 0}, {0, 1, 3, 2},
       menu_cut, {""}, std::string("abc\0def", 7), 7, "0,0 0,0", "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"block ending at index 0: its last line stays whole", {{"abcdef", "ghi", "uvwxyz"}, 3, 0},
       {3, 1, 0, 3}, menu_cut, {"abc", "uvwxyz"}, std::string("def\0ghi\0", 8), 8, "0,0 0,0",
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"block ending at index 0 of an empty last line: that line goes", {{"abcdef", "ghi", "", "end"}, 4, 1},
       {3, 1, 0, 3}, menu_cut, {"abc", "end"}, std::string("def\0ghi\0", 8), 8, "0,0 0,0",
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"one-line block: the cursor to the start of the next line", {{"Hello world", "next"}, 1, 11},
       {6, 1, 11, 1}, cut_clear, {"Hello ", "next"}, "world", 5, "0,0 0,0", "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"one-line block on the last line", {{"top", "Hello world"}, 2, 11}, {6, 2, 11, 2}, menu_cut,
       {"top", "Hello "}, "world", 5, "0,0 0,0", "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"one-line block from index 0: its line goes, the marks move up", {{"Hello", "next"}, 1, 5}, {0, 1, 5, 1},
       menu_cut, {"next"}, "Hello", 5, "0,0 0,0", "line 1 arr 0 col 2 tck 0 page 1 row 3"},
      {"one-line block on row 23: the view follows the cursor to the next line", {numbered(30), 21, 7},
       {5, 21, 7, 21}, menu_cut,
       [] {
         auto v = numbered(30);
         v[20] = "line ";
         return v;
       }(),
       "21", 2, "0,0 0,0", "line 22 arr 0 col 2 tck 0 page 2 row 23"},
      {"block ending on row 23 with the cursor on it: the view follows to the next line",
       {numbered(30), 21, 3}, {5, 20, 2, 21}, menu_cut,
       [] {
         auto v = numbered(30);
         v[19] = "line ";
         v[20] = "ne 21";
         return v;
       }(),
       std::string("20\0li", 5), 5, "0,0 0,0", "line 22 arr 0 col 2 tck 0 page 2 row 23"},
      {"one-line block above the view: the view goes back to the cursor", {numbered(30), 25, 0, 0, 10},
       {5, 2, 7, 2}, menu_cut,
       [] {
         auto v = numbered(30);
         v[1] = "line ";
         return v;
       }(),
       "2", 1, "0,0 0,0", "line 3 arr 0 col 2 tck 0 page 3 row 3"},
      {"begin mark past the end of its line: that line keeps its length", {{"abc", "defgh"}, 2, 0},
       {6, 1, 2, 2}, menu_cut, {"abc", "fgh"}, std::string("\0de", 3), 3, "0,0 0,0",
       "line 2 arr 0 col 2 tck 0 page 1 row 4"},
      {"refused cut changes nothing", {{"Hello world"}, 1, 8}, {6, 1, 8, 1}, menu_cut, {"Hello world"}, "OLD", 3,
       "6,1 8,1", "line 1 arr 8 col 10 tck 0 page 1 row 3"},
      {"no marks: Ctrl-K y changes nothing", {abc, 2, 1}, {}, cut_clear, abc, "OLD", 3, "0,0 0,0",
       "line 2 arr 1 col 3 tck 0 page 1 row 4"},
      {"refused Ctrl-K m changes nothing", {abc, 2, 1}, {1, 3, 2, 2}, move_block, abc, "OLD", 3, "1,3 2,2",
       "line 2 arr 1 col 3 tck 0 page 1 row 4"},
  };
  for (const Case& c : cases) run(c);
}

// A refused block command rings the bell and leaves the text unchanged and
// unmarked as changed.
TEST_F(Clipboard, RefusalsRingAndLeaveTheTextSaved) {
  // The list mixes single commands with those made of two steps, such as copy and paste. A refusal
  // of the first step must end the command, so exactly one bell is expected from each.
  for (const key_words& keys : {copy_paste, cut_clear, move_block, menu_cut, menu_copy}) {
    harness::fresh();
    place({abc, 2, 1});
    xx1 = 4, yy1 = 2, xx2 = 1, yy2 = 2;  // a one-line block ending inside its text
    // Set by hand to the saved state, so that a command that marks the text as changed before it
    // refuses would be caught.
    save = 1;
    const long bells = con::screen.bells;
    harness::press(keys);
    EXPECT_EQ(con::screen.bells - bells, 1) << keys[0] << " " << keys[1];
    EXPECT_EQ(save, 1) << keys[0] << " " << keys[1];
    EXPECT_EQ(harness::lines(), abc);
  }
}

// Lines pasted above a block move its marks with its lines, so a later cut
// takes exactly the lines that were marked.
TEST_F(Clipboard, PasteAboveABlockMovesItsMarks) {
  place({numbered(6), 1, 0});
  xx1 = 0, yy1 = 4, xx2 = 6, yy2 = 5;
  fill_clipboard(std::string("AB\0CD", 5), 5);
  harness::press(menu_paste);
  EXPECT_EQ(marks(), "0,6 6,7");
  harness::press(cut_clear);
  EXPECT_EQ(harness::lines(), (std::vector<std::string>{"AB", "CD", "line 1", "line 2", "line 3", "line 6"}));
  EXPECT_EQ(clipboard(), std::string("line 4\0line 5", 13));
}

TEST_F(Clipboard, Move) {
  const Case cases[] = {
      {"cursor below the block: the block goes before the cursor's line",
       {{"abcdef", "ghi", "uvwxyz", "x", "here"}, 5, 2}, {3, 1, 2, 3}, move_block,
       {"abc", "wxyz", "x", "def", "ghi", "uv", "here"}, def_uv, 10, "3,1 2,3",
       "line 7 arr 0 col 2 tck 0 page 1 row 9"},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(Clipboard, MenuCutLeavesNoMarksForACopyToFollow) {
  place({{"top", "abc", "def", "ghi"}, 1, 0});
  // The cut leaves top, ef, ghi. If these marks outlived it, the copy below would find a valid
  // block in the new text and replace the clipboard with "ef\0g".
  xx1 = 0, yy1 = 2, xx2 = 1, yy2 = 3;
  harness::press(menu_cut);
  ASSERT_EQ(marks(), "0,0 0,0");
  const long bells = con::screen.bells;
  harness::press(menu_copy);  // nothing is marked: the clipboard keeps the cut block
  EXPECT_EQ(clipboard(), std::string("abc\0d", 5));
  EXPECT_EQ(length, 5);
  EXPECT_EQ(con::screen.bells, bells + 1);
}

// The clipboard's own 3000 bytes are a floor: a bigger block takes what it
// needs, exactly, and a block that fits again goes back to the own bytes.
TEST_F(Clipboard, BlockOverTheClipboardsOwnBytesIsTakenWhole) {
  std::vector<std::string> big(30, rep('q', 124));
  place({big, 1, 0});
  // 24 lines of 124 characters and 23 separators make 2999, which still fits the clipboard's own
  // bytes.
  xx1 = 0, yy1 = 1, xx2 = 124, yy2 = 24;  // 24 full lines: 2999 bytes
  EXPECT_EQ(copy(), 2999);
  EXPECT_EQ(text_room, 3000);
  xx1 = 0, yy1 = 1, xx2 = 124, yy2 = 30;
  // 30 * 124 characters and 29 separators make 3749. The room becomes exactly that, with no spare
  // byte behind the text, so code that expects a closing zero after it would read past the end.
  EXPECT_EQ(copy(), 30 * 125 - 1);
  EXPECT_EQ(text_room, 30 * 125 - 1);
  EXPECT_EQ(text_wide, nullptr) << "no character apart: no table";
  EXPECT_EQ(cut(), 30 * 125 - 1);
  EXPECT_EQ(harness::lines(), std::vector<std::string>{""});
  // copy() and cut() are called directly here and hand back the count, so the test stores it in
  // length itself before pasting.
  length = 30 * 125 - 1;
  paste(length);
  // The cut left one empty line, and pasting at it leaves no such line over: the result is the 30
  // lines and not 31.
  EXPECT_EQ(harness::lines(), big);
  // A small copy after the big one checks the way back to 3000 bytes, and that nothing of the 3749
  // shows behind the new 124.
  xx1 = 0, yy1 = 1, xx2 = 124, yy2 = 1;
  length = copy();
  EXPECT_EQ(length, 124);
  EXPECT_EQ(text_room, 3000);
  EXPECT_EQ(clipboard(), rep('q', 124));
}

// Paste with room for only `spare` more line records, in a child process
// that takes all the others; give the text and editing state it leaves,
// and the bells rung, as one string (or what went wrong in the child).
std::string paste_with_spare_records(int spare) {
  // Both lambdas share these variables: the first fills them around the paste, and the second puts
  // them into the string that is returned.
  long rung = 0;
  std::string said;
  return memory_test::with_spare_records(
      spare,
      [&] {
        const long bells = con::screen.bells;
        // Queued before the paste because a failed paste shows a message that waits for a key. A
        // key still in the queue afterwards tells that no message came.
        harness::backend.keys.push_back(con::key_word(' '));  // the key that ends the message
        paste(length);
        rung = con::screen.bells - bells;
        said = harness::backend.keys.empty() ? "said so" : "said nothing";
      },
      [&] {
        std::string out;
        for (const std::string& l : harness::lines()) out += l + "|";
        return out + state() + " bells " + std::to_string(rung) + " " + said;
      });
}

TEST_F(Clipboard, PasteWithoutMemoryLosesNoText) {
#if defined(__SANITIZE_ADDRESS__)
  // The test needs such a limit to make record allocation fail at a chosen count.
  GTEST_SKIP() << "an address space limit cannot be set under AddressSanitizer";
#endif
  // Pasting XY and Z turns two lines into four, so two new records are needed. With 0 or 1 to
  // spare, the paste must leave the text as it was rather than stop halfway.
  place({{"abcdef", "x"}, 1, 3});
  fill_clipboard(std::string("XY\0Z", 4), 4);
  // A lack of memory is reported by the message and not by the bell, hence "bells 0" together with
  // "said so".
  const std::string unchanged = "abcdef|x|line 1 arr 3 col 5 tck 0 page 1 row 3 bells 0 said so";
  EXPECT_EQ(paste_with_spare_records(0), unchanged) << "no record for the first new line: nothing changes";
  EXPECT_EQ(paste_with_spare_records(1), unchanged) << "no record for the moved line: nothing changes";
  EXPECT_EQ(paste_with_spare_records(2), "   XY|Z|abcdef|x|line 3 arr 3 col 5 tck 0 page 1 row 5 bells 0 said nothing")
      << "a record for each: the paste is whole";
}

}  // namespace
