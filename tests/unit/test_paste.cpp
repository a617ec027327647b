// Pastes on the headless console: one insertion in the text, typing at a
// line prompt, and nothing but one bell wherever a key answers, chooses or
// closes. Each paste is given as the bytes a terminal sends between its
// markers and decoded as the terminal backend decodes them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "keys.h"
#include "lines.h"
#include "pasting.h"
#include "state.h"
#include "test_file_fixture.h"
#include "test_memory_fixture.h"
#include "undo.h"

using file_test::keys;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using harness::typed;
namespace K = con::key;

namespace {

using lines_t = std::vector<std::string>;
using keys_t = std::vector<std::uint16_t>;

// A paste as the terminal backend hands it on: the bytes between CSI 200 ~
// and CSI 201 ~, decoded.
con::Paste from_terminal(const std::string& bytes) {
  const std::string all = bytes + "\x1b[201~";
  con::Paste p;
  const con::PasteStep s = con::decode_paste(reinterpret_cast<const unsigned char*>(all.data()), all.size(), 0, p);
  EXPECT_TRUE(s.ended && s.used == all.size());
  return p;
}

// Queue a paste of these bytes: the key word and what it stands for.
void queue_paste(const std::string& bytes) { harness::backend.pastes.push_back(from_terminal(bytes)); }

// Show bytes readably in failure messages: controls as ^X, others as they are.
std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20) out += "^" + std::string(1, static_cast<char>(c + '@'));
    else out += static_cast<char>(c);
  }
  return out;
}

std::string joined(const lines_t& v) {
  std::string s;
  for (const std::string& l : v) s += shown(l) + "|";
  return s;
}

// ---- in the text ---------------------------------------------------------------

struct text_case {
  const char* what;
  lines_t text;       // the text before
  int arr;            // the cursor's index on line 1
  int ins;            // the typing mode
  std::string bytes;  // what the terminal sends between the paste's markers
  lines_t want;       // the text after
  long line;          // the cursor's line after
  int at;             // and its index
  long lost;          // characters not entered
};

std::string a_s(int n) { return std::string(static_cast<std::size_t>(n), 'a'); }
std::string b_s(int n) { return std::string(static_cast<std::size_t>(n), 'b'); }

// clang-format off
const text_case text_cases[] = {
    {"a word inside a line", {"abcdef"}, 3, 1, "XY", {"abcXYdef"}, 1, 5, 0},
    {"overwrite mode writes over the line", {"abcdef"}, 1, 0, "XY", {"aXYdef"}, 1, 3, 0},
    {"past the line's end, blanks fill the gap", {"ab"}, 5, 1, "X", {"ab   X"}, 1, 6, 0},
    {"CR LF, CR and LF each end one line", {"abcdef"}, 3, 1, "1\r\n2\r3\n4", {"abc1", "2", "3", "4def"}, 4, 1, 0},
    {"a line end splits in overwrite mode too", {"abcdef", "next"}, 0, 0, "XY\rZ", {"XY", "Zdef", "next"}, 2, 1, 0},
    {"a Tab inserts eight blanks", {"ab"}, 2, 1, "\tx", {"ab        x"}, 1, 11, 0},
    {"a Tab skips eight places in overwrite mode", {"abcdefghijkl"}, 0, 0, "\tX", {"abcdefghXjkl"}, 1, 9, 0},
    {"a line the paste ends keeps no trailing blanks", {""}, 0, 1, "x  \t\ry", {"x", "y"}, 2, 1, 0},
    {"a long line goes on in new lines of 124", {""}, 0, 1, a_s(300), {a_s(124), a_s(124), a_s(52)}, 3, 52, 0},
    {"a line end right after 124 characters makes no other line", {""}, 0, 1, a_s(124) + "\r\nb",
     {a_s(124), "b"}, 2, 1, 0},
    {"a line filled to 124 ends with the cursor at its end", {""}, 0, 1, a_s(124), {a_s(124)}, 1, 124, 0},
    {"a Tab is cut where the line is full", {""}, 0, 1, a_s(120) + "\tb", {a_s(120), "b"}, 2, 1, 0},
    {"what followed the cursor follows the long line", {"XY"}, 1, 1, a_s(130), {"X" + a_s(123), a_s(7) + "Y"}, 2, 7,
     0},
    {"what followed the cursor goes on in a line of its own when the line fills", {b_s(120)}, 60, 1, a_s(10),
     {b_s(60) + a_s(10) + b_s(54), b_s(6)}, 1, 70, 0},
    {"overwrite mode at the full line goes on in a new line", {a_s(124), "next"}, 122, 0, "XYZ",
     {a_s(122) + "XY", "Z", "next"}, 2, 1, 0},
    {"controls and Esc are characters, never keys", {""}, 0, 1, "text \x1b" "fDvictim.txt\x01\x7f",
     {"text \x1b" "fDvictim.txt\x01\x7f"}, 1, 20, 0},
    {"characters the text cannot hold are counted", {"ab"}, 1, 1,
     std::string("x\xe2\x82\xacy\x1az") + '\0' + "w\x9bv", {"axyzwvb"}, 1, 6, 4},
    {"characters a code page 437 text holds enter as such", {""}, 0, 1, "caf\xc3\xa9 \xe2\x96\x91",
     {"caf\x82 \xb0"}, 1, 6, 0},
};
// clang-format on

// A paste in the text, in either typing mode: the lines it makes, where the
// cursor ends, the characters it counts as not entered (said once, in the
// message box until a key), the text marked changed, the cursor's line
// shown where the cursor is.
TEST(PasteInText, EntersAsTypedAndSplitsAsALoadDoes) {
  for (const text_case& c : text_cases) {
    SCOPED_TRACE(c.what);
    harness::fresh();
    harness::set_text(c.text);
    ins = c.ins;
    arr = c.arr;
    col = arr + 2;
    save = 1;
    queue_paste(c.bytes);
    const long bells = con::screen.bells;
    harness::press({K::paste});
    EXPECT_EQ(joined(harness::lines()), joined(c.want));
    EXPECT_EQ(number_of(t), c.line);
    EXPECT_EQ(arr, c.at);
    EXPECT_EQ(save, 0);
    const std::size_t seen = static_cast<std::size_t>(std::min(t->cct - tck, 78));
    EXPECT_EQ(harness::cells(ro, 2, 79).substr(0, seen), std::string(t->a + tck, seen))
        << "the cursor's line is shown on its row";
    if (c.lost == 0) {
      EXPECT_EQ(con::screen.bells, bells);
      EXPECT_EQ(harness::boxed_message(), "?") << "no message";
      continue;
    }
    EXPECT_EQ(harness::boxed_message(), std::to_string(c.lost) + " characters not entered. Press a KEY");
    const std::string shown_then = harness::dump();
    // Again, with a key after the paste: it only takes the message away.
    harness::fresh();
    harness::set_text(c.text);
    ins = c.ins;
    arr = c.arr;
    col = arr + 2;
    queue_paste(c.bytes);
    harness::press({K::paste, con::key_word('q')});
    EXPECT_EQ(harness::boxed_message(), "?");
    EXPECT_EQ(joined(harness::lines()), joined(c.want));
    EXPECT_NE(harness::dump(), shown_then);
  }
}

// A paste of nothing the text can hold changes nothing, and says so once.
TEST(PasteInText, NothingToEnterLeavesTheTextAsItWas) {
  harness::fresh();
  harness::set_text({"saved"});
  save = 1;
  queue_paste("\xe2\x82\xac");
  harness::press({K::paste});
  EXPECT_EQ(harness::boxed_message(), "1 character not entered. Press a KEY");
  EXPECT_EQ(joined(harness::lines()), "saved|");
  EXPECT_EQ(save, 1);
  EXPECT_EQ(undo_steps(), 0);
}

// A whole paste is one step of undo, whatever it spans; redo brings it
// back; undoing it back to the text as saved marks the text saved again.
TEST(PasteInText, OneUndoStepTakesTheWholePasteBack) {
  harness::fresh();
  harness::set_text({"first", "second line", "third"});
  t = line_at(2);
  ro = 4;
  arr = 7;
  col = 9;
  save = 1;
  const lines_t before = harness::lines();
  std::string bytes = "one\r\n\ttwo " + a_s(200) + "\rthree";
  queue_paste(bytes);
  harness::press({K::paste});
  const lines_t after = harness::lines();
  ASSERT_EQ(after.size(), 6u) << joined(after);
  EXPECT_EQ(after[1], "second one");
  EXPECT_EQ(after[2], "        two " + a_s(112));
  EXPECT_EQ(after[3], a_s(88));
  EXPECT_EQ(after[4], "threeline");
  EXPECT_EQ(undo_steps(), 1);
  harness::press({K::ctrl_z});
  EXPECT_EQ(joined(harness::lines()), joined(before));
  EXPECT_EQ(number_of(t), 2);
  EXPECT_EQ(arr, 7);
  EXPECT_EQ(save, 1);
  harness::press({K::alt_z});
  EXPECT_EQ(joined(harness::lines()), joined(after));
  EXPECT_EQ(save, 0);
}

// The block marks keep to their lines as they do when Enter splits lines
// above them; the view follows the cursor down to the last row.
TEST(PasteInText, MarksBelowMoveAndTheViewFollowsTheCursor) {
  harness::fresh();
  std::vector<std::string> text;
  for (int i = 1; i <= 5; ++i) text.push_back("line " + std::to_string(i));
  harness::set_text(text);
  xx1 = 0, yy1 = 3, xx2 = 0, yy2 = 5;
  std::string bytes;
  for (int i = 1; i <= 100; ++i) bytes += "pasted " + std::to_string(i) + "\r";
  queue_paste(bytes);
  harness::press({K::paste});
  EXPECT_EQ(yy1, 103);
  EXPECT_EQ(yy2, 105);
  EXPECT_EQ(line_at(103)->a, std::string("line 3"));
  EXPECT_EQ(number_of(t), 101);
  EXPECT_EQ(ro, 23);
  EXPECT_EQ(harness::cells(22, 2, 12), "pasted 100 ");
  EXPECT_EQ(harness::cells(23, 2, 8), "line 1 ");
}

// A megabyte pasted: every line as a load would split it, in one undo step.
TEST(PasteInText, AMegabyteInOneInsertion) {
  harness::fresh();
  harness::set_text({"end"});
  std::string bytes;
  lines_t want;
  unsigned seed = 7;
  while (bytes.size() < (1u << 20)) {
    seed = seed * 1103515245u + 12345u;
    const int len = static_cast<int>((seed >> 16) % 300);
    std::string l;
    for (int i = 0; i < len; ++i) l += static_cast<char>('a' + (i + len) % 26);
    bytes += l + "\r\n";
    for (int from = 0;; from += LINE_LEN) {
      want.push_back(l.substr(static_cast<std::size_t>(from), LINE_LEN));
      if (from + LINE_LEN >= len) break;
    }
  }
  want.push_back("end");
  queue_paste(bytes);
  harness::press({K::paste});
  const lines_t got = harness::lines();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the lines differ";
  EXPECT_EQ(number_of(t), static_cast<long>(want.size()));
  EXPECT_EQ(undo_steps(), 1);
  harness::press({K::ctrl_z});
  EXPECT_EQ(joined(harness::lines()), "end|");
}

// Paste into "abcdef" at index 3 with room for only `spare` more line
// records, in a child process that takes all the others; give the lines,
// the characters counted as not entered and the bells rung, as one string
// (or what went wrong in the child).
std::string paste_with_spare_records(int spare, const std::string& bytes) {
  harness::fresh();
  harness::set_text({"abcdef", "x"});
  arr = 3;
  col = 5;
  const con::Paste p = from_terminal(bytes);
  long lost = 0, rung = 0;
  return memory_test::with_spare_records(
      spare,
      [&] {
        const long bells = con::screen.bells;
        lost = paste_into_text(p);
        rung = con::screen.bells - bells;
      },
      [&] { return joined(harness::lines()) + " lost " + std::to_string(lost) + " bells " + std::to_string(rung); });
}

// Without memory for a line the paste stops there, what stood after the
// cursor comes back behind what it entered, the rest is counted as not
// entered, and the bell rings: no text is lost.
TEST(PasteInText, WithoutMemoryStopsAndLosesNoText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit cannot be set under AddressSanitizer";
#endif
  EXPECT_EQ(paste_with_spare_records(0, "1\r2\r3"), "abcdef|x| lost 3 bells 1")
      << "no record for what follows the cursor: nothing happens";
  EXPECT_EQ(paste_with_spare_records(1, "1\r2\r3"), "abc1def|x| lost 2 bells 1");
  EXPECT_EQ(paste_with_spare_records(2, "1\r2\r3"), "abc1|2def|x| lost 1 bells 1");
  EXPECT_EQ(paste_with_spare_records(3, "1\r2\r3"), "abc1|2|3def|x| lost 0 bells 0");
}

// ---- where a paste is no key -------------------------------------------------

// A place the editor waits at, reached from a text of its own, and the key
// that goes on from there.
struct place_case {
  const char* what;
  std::function<void(TempDir&)> setup;  // files, text and state before the keys
  std::function<keys_t(TempDir&)> to;   // the keys that bring the place up
  keys_t then;                          // the key that answers, closes or chooses there
  const char* shows;                    // what the screen shows while the place waits
  bool startup = false;                 // the place is the credit screen of a start
};

// Work in a test's directory while this lives, so that names are short
// and the same in every run.
struct in_dir {
  std::string was;
  explicit in_dir(const TempDir& d) : was(std::filesystem::current_path()) { std::filesystem::current_path(d.path); }
  ~in_dir() { std::filesystem::current_path(was); }
  in_dir(const in_dir&) = delete;
  in_dir& operator=(const in_dir&) = delete;
};

// Everything a run leaves: the text, its state, the screen and the files.
std::string left_by(const harness::outcome& o, TempDir& d) {
  std::string s = joined(harness::lines()) + title + "|" + name + "|" + std::to_string(save);
  for (long m : {long(xx1), yy1, long(xx2), yy2}) s += "|" + std::to_string(m);
  s += o.exited ? "|ended " + std::to_string(o.status) : "|running";
  for (const std::string& e : d.entries()) s += "|" + e + "=" + shown(read_bytes(d.at(e)));
  return s;
}

// The keys, then `bytes` pasted when asked, from a fresh start of the case.
struct run_result {
  std::string left;
  std::string screen;
  long bells;
};
run_result run_case(const place_case& c, const keys_t& after, const std::string* bytes) {
  TempDir d;
  const in_dir here(d);
  harness::fresh();
  c.setup(d);
  keys_t all = c.to(d);
  if (bytes) {
    all.push_back(K::paste);
    queue_paste(*bytes);
  }
  all.insert(all.end(), after.begin(), after.end());
  const long bells = con::screen.bells;
  harness::outcome o = c.startup ? harness::run_program({}, all) : harness::press(all);
  return {left_by(o, d), harness::dump(), con::screen.bells - bells};
}

void text_with_file(TempDir& d, int saved) {
  write_bytes(d.at("mine.txt"), "on disk\n");
  std::strcpy(title, "mine.txt");
  std::strcpy(name, "mine.txt");
  harness::set_text({"alpha", "beta"});
  save = saved;
}

const place_case places[] = {
    {"the save question of Alt-X",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::alt_x}; },
     {con::key_word('n')},
     "Save [y/n]"},
    {"the save question of FILE New",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) {
       return keys_t{K::alt_f, con::key_word('n')};
     },
     {K::esc},
     "Save [y/n]"},
    {"the CREATE question",
     [](TempDir& d) { text_with_file(d, 1); },
     [](TempDir&) {
       return keys({{K::f3}, typed("new.txt"), {K::enter}});
     },
     {con::key_word('y')},
     "CREATE"},
    {"the changed-on-disk question",
     [](TempDir& d) {
       text_with_file(d, 1);
       harness::press(keys({{K::f3}, typed("mine.txt"), {K::enter}, typed("x")}));
       write_bytes(d.at("other"), "theirs\n");
       std::rename(d.at("other").c_str(), d.at("mine.txt").c_str());
     },
     [](TempDir&) { return keys_t{K::f2}; },
     {con::key_word('n')},
     "Save anyway"},
    {"the overwrite question",
     [](TempDir& d) {
       text_with_file(d, 0);
       write_bytes(d.at("taken.txt"), "keep\n");
     },
     [](TempDir&) {
       return keys({{K::alt_f, con::key_word('a')}, typed("taken.txt"), {K::enter}});
     },
     {con::key_word('n')},
     "Overwrite [y/n]"},
    {"the FILE menu",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::alt_f}; },
     {K::down},
     "Rename file"},
    {"the SEARCH menu",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::alt_s}; },
     {K::esc},
     "Replace"},
    {"the help pager",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::f1}; },
     {K::pgdn},
     "Cursor Movement Commands"},
    {"the about box",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) {
       return keys_t{K::alt_h, K::enter};
     },
     {con::key_word('x')},
     "*** SCREEN EDITOR ***"},
    {"the credit screen",
     [](TempDir&) {},
     [](TempDir&) { return keys_t{}; },
     {con::key_word('x')},
     "the scred project",
     true},
    {"a notice",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) {
       return keys({{K::alt_s, con::key_word('f')}, typed("zzz"), {K::enter}});
     },
     {con::key_word('x')},
     "not found"},
    {"the key after Ctrl-K",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::ctrl_k}; },
     {con::key_word('b')},
     "^K"},
    {"the key after Ctrl-W",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::ctrl_w}; },
     {con::key_word('r')},
     ""},
    {"the key after Ctrl-P",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) { return keys_t{K::ctrl_p}; },
     {con::key_word('x')},
     "^P"},
    {"Find's answer",
     [](TempDir& d) { text_with_file(d, 0); },
     [](TempDir&) {
       return keys({{K::alt_s, con::key_word('f')}, typed("beta"), {K::enter}});
     },
     {K::enter},
     "\"beta\" at Row"},
};

// Clipboards that would answer, choose or close if they were keys.
const char* const hostile[] = {"Good morning everyone", "n\r", "y",
                               "text \x1b"
                               "fDvictim.txt\r",
                               "\x1b"};

// At a question, in a menu, the pager, the about box, a notice or after a
// prefix key, a paste is no key: one bell, the same screen, and the key
// after it acts as if no paste had come.
TEST(PasteElsewhere, IsIgnoredWithOneBell) {
  for (const place_case& c : places) {
    SCOPED_TRACE(c.what);
    const run_result waiting = run_case(c, {}, nullptr);
    EXPECT_NE(waiting.screen.find(c.shows), std::string::npos) << waiting.screen;
    const run_result answered = run_case(c, c.then, nullptr);
    for (const char* clip : hostile) {
      SCOPED_TRACE(shown(clip));
      const std::string bytes = clip;
      const run_result pasted = run_case(c, {}, &bytes);
      EXPECT_EQ(pasted.bells, waiting.bells + 1);
      EXPECT_EQ(pasted.screen, waiting.screen) << "the place is still up";
      EXPECT_EQ(pasted.left, waiting.left);
      const run_result then = run_case(c, c.then, &bytes);
      EXPECT_EQ(then.bells, answered.bells + 1);
      EXPECT_EQ(then.left, answered.left);
      EXPECT_EQ(then.screen, answered.screen);
    }
  }
}

// The table names a meaning for every place.
TEST(PasteElsewhere, EveryPlaceHasItsRow) {
  EXPECT_EQ(paste_at(waits_at::editing), paste_is::insertion);
  EXPECT_EQ(paste_at(waits_at::prompt), paste_is::typing);
  for (waits_at w :
       {waits_at::question, waits_at::menu, waits_at::pager, waits_at::about, waits_at::notice, waits_at::prefix})
    EXPECT_EQ(paste_at(w), paste_is::refused);
}

// ---- at a line prompt ------------------------------------------------------

struct prompt_case {
  const char* what;
  std::function<void(TempDir&)> setup;
  std::function<keys_t(TempDir&)> to;          // the keys that bring the prompt up (and any before it)
  const char* label;                           // the prompt's words, from column 21 of row 13 on
  std::function<std::string(TempDir&)> bytes;  // the paste
  std::function<std::string(TempDir&)> echo;   // what the prompt shows of it, after its words
  bool rings;                                  // some of it was not taken
  std::function<bool(TempDir&)> done;          // Enter after the paste did what the filled prompt asks
};

const prompt_case prompts[] = {
    {"FILE Open: a name's controls are refused", [](TempDir& d) { write_bytes(d.at("name.txt"), "hello\n"); },
     [](TempDir&) {
       return keys_t{K::alt_f, con::key_word('o')};
     },
     "Enter File name to open:", [](TempDir& d) { return d.at("na\tme\r.txt"); },
     [](TempDir& d) { return d.at("name.txt"); }, true, [](TempDir&) { return joined(harness::lines()) == "hello|"; }},
    {"Save As: the line end submits nothing", [](TempDir&) {},
     [](TempDir&) {
       return keys_t{K::alt_f, con::key_word('a')};
     },
     "File to be Saved As:", [](TempDir& d) { return d.at("out.txt") + "\r"; },
     [](TempDir& d) { return d.at("out.txt"); }, true,
     [](TempDir& d) { return read_bytes(d.at("out.txt")).substr(0, 5) == "alpha"; }},
    {"FILE Delete: nothing is deleted before Enter", [](TempDir& d) { write_bytes(d.at("victim.txt"), "v\n"); },
     [](TempDir&) {
       return keys_t{K::alt_f, con::key_word('d')};
     },
     "Enter File name to delete:", [](TempDir& d) { return d.at("victim.txt") + "\r\n"; },
     [](TempDir& d) { return d.at("victim.txt"); }, true, [](TempDir& d) { return d.entries().empty(); }},
    {"FILE Rename: the prompt fills to its limit", [](TempDir&) {},
     [](TempDir&) {
       return keys_t{K::alt_f, con::key_word('r')};
     },
     "Enter File name to be renamed:", [](TempDir&) { return std::string("abcdefghijklmnopqrstuvwxyz"); },
     [](TempDir&) { return std::string("abcdefghijklmnopqrs"); }, true, nullptr},
    {"SEARCH Find: a word takes no Tab and no line end", [](TempDir&) {},
     [](TempDir&) {
       return keys_t{K::alt_s, con::key_word('f')};
     },
     "Enter string:", [](TempDir&) { return std::string("be\tta\r"); }, [](TempDir&) { return std::string("beta"); },
     true, [](TempDir&) { return harness::boxed_message().find("\"beta\" at Row  = 2") == 0; }},
    {"SEARCH Replace: a word takes a control", [](TempDir&) {},
     [](TempDir&) {
       return keys({{K::alt_s, con::key_word('r')}, typed("alpha"), {K::enter}});
     },
     "Enter new string:",
     [](TempDir&) {
       return std::string(
           "om\x01"
           "ega");
     },
     [](TempDir&) {
       return std::string(
           "om\x01"
           "ega");
     },
     false,
     [](TempDir&) {
       return harness::lines().front() ==
              "om\x01"
              "ega";
     }},
    {"F3: a long paste fills the prompt to its limit", [](TempDir&) {}, [](TempDir&) { return keys_t{K::f3}; },
     "Enter File name to open:", [](TempDir&) { return std::string(300, 'x'); },
     [](TempDir&) { return std::string(79, 'x'); }, true, nullptr},
    {"Alt-G: the line end goes nowhere", [](TempDir&) {}, [](TempDir&) { return keys_t{K::alt_g}; },
     "Go to line:", [](TempDir&) { return std::string("2\r\n"); }, [](TempDir&) { return std::string("2"); }, true,
     [](TempDir&) { return number_of(t) == 2; }},
};

// At a line prompt a paste is typing: each character taken or refused by
// the prompt's rules, up to its limit, one bell for all it refused; its
// line ends submit nothing, and Enter then submits what it filled.
TEST(PasteAtPrompt, FillsThePromptAndSubmitsNothing) {
  for (const prompt_case& c : prompts) {
    SCOPED_TRACE(c.what);
    for (bool enter : {false, true}) {
      TempDir d;
      harness::fresh();
      harness::set_text({"alpha", "beta"});
      save = 1;
      c.setup(d);
      const std::vector<std::string> files = d.entries();
      const long bells = con::screen.bells;
      queue_paste(c.bytes(d));
      harness::press(keys({c.to(d), {K::paste}, enter ? keys_t{K::enter} : keys_t{}}));
      if (enter) {
        if (c.done) {
          EXPECT_TRUE(c.done(d)) << harness::dump();
        }
        continue;
      }
      const int start = 21 + static_cast<int>(std::strlen(c.label));
      EXPECT_EQ(harness::cells(13, 21, start - 1), c.label);
      const std::string want = c.echo(d).substr(0, static_cast<std::size_t>(81 - start));
      EXPECT_EQ(shown(harness::cells(13, start, start + static_cast<int>(want.size()) - 1)), shown(want));
      EXPECT_EQ(con::screen.bells - bells, c.rings ? 1 : 0);
      EXPECT_EQ(joined(harness::lines()), "alpha|beta|") << "nothing submitted";
      EXPECT_EQ(d.entries(), files) << "nothing submitted";
    }
  }
}

}  // namespace
