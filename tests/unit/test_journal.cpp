// The journal of unsaved changes, read back as the next start reads it:
// each kind of change through the key loop, a journal cut at every byte
// (a power cut) or damaged, its compaction, when there is none, and a state
// directory the editor cannot use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "appendfile.h"
#include "console.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "journal.h"
#include "keys.h"
#include "linefile.h"
#include "keyloop.h"
#include "rescue.h"
#include "state.h"
#include "test_fault_fixture.h"
#include "test_file_fixture.h"
#include "undo.h"

namespace K = con::key;
using file_test::TempDir;

namespace {

using keys = std::vector<std::uint16_t>;

std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }
keys typed(const std::string& s) { return harness::typed(s); }
keys operator+(keys k, const keys& more) {
  k.insert(k.end(), more.begin(), more.end());
  return k;
}
keys times(int n, std::uint16_t key) { return keys(static_cast<std::size_t>(n), key); }

// Each line of a list as its record holds it: the bytes up to the last one
// that is not zero, and the length.
std::vector<std::string> records(const std::vector<const row*>& lines) {
  std::vector<std::string> out;
  for (const row* p : lines) {
    int n = LINE_LEN;
    while (n > 0 && p->a[n - 1] == 0) --n;
    out.push_back(std::string(p->a, static_cast<std::size_t>(n)) + "#" + std::to_string(p->cct));
  }
  return out;
}

std::vector<std::string> records(const std::vector<row*>& lines) {
  return records(std::vector<const row*>(lines.begin(), lines.end()));
}

// Each line of the editor's text as its record holds it (a line the list
// holds as read, as its origin reads).
std::vector<std::string> text_records() {
  std::vector<row> read_as(static_cast<std::size_t>(lines_in_text()));
  std::vector<const row*> lines;
  for (long i = 0; i < lines_in_text(); ++i) {
    const line_ref l = line_ref_at(i);
    if (!l.record) linefile::decode(text_source(), l.from, &read_as[static_cast<std::size_t>(i)]);
    lines.push_back(l.record ? l.record : &read_as[static_cast<std::size_t>(i)]);
  }
  return records(lines);
}

// The cursor and marks as a journal's text or the editor has them.
std::string where(long line, int at, long top, int scroll, int mode, int x1, long y1, int x2, long y2) {
  return std::to_string(line) + ":" + std::to_string(at) + " top " + std::to_string(top) + " tck " +
         std::to_string(scroll) + " ins " + std::to_string(mode) + " marks " + std::to_string(x1) + "," +
         std::to_string(y1) + "-" + std::to_string(x2) + "," + std::to_string(y2);
}
std::string where_now() { return where(number_of(t), arr, number_of(page), tck, ins, xx1, yy1, xx2, yy2); }
std::string where_in(const journal_text& j) {
  return where(j.line, j.arr, j.page_line, j.tck, j.ins, j.xx1, j.yy1, j.xx2, j.yy2);
}

// A journal's text, its lines given back when it goes.
struct read_text : journal_text {
  explicit read_text(journal_text j) : journal_text(j) {}
  read_text(const read_text&) = delete;
  ~read_text() { journal_discard(*this); }
};

// Read the journal that these bytes make, as a file of their own.
journal_text read_bytes(const TempDir& d, const std::string& bytes) {
  file_test::write_bytes(d.at("copy"), bytes);
  int fd = ::open(d.at("copy").c_str(), O_RDONLY);
  journal_text j = journal_format::read_fd(fd);
  ::close(fd);
  return j;
}

// Each case has a state directory of its own and the journal on, as the
// program keeps it.
class Journal : public ::testing::Test {
 protected:
  TempDir d;
  std::string state_before;

  void SetUp() override {
    const char* was = std::getenv("XDG_STATE_HOME");
    state_before = was ? was : "";
    setenv("XDG_STATE_HOME", d.at("state").c_str(), 1);
    harness::fresh();
    journal_use(true);
    con::on_key_wait(journal_before_key, nullptr);
    con::watch_saves(journal_save_step);
  }
  void TearDown() override {
    harness::fresh();
    con::watch_saves(nullptr);
    setenv("XDG_STATE_HOME", state_before.c_str(), 1);
  }

  std::string dir() const { return d.at("state/scred"); }
  std::string path() const { return dir() + "/" + journal_format::current_name(); }
  // The files in the state directory.
  std::vector<std::string> kept() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir(), ec)) out.push_back(e.path().filename());
    return out;
  }
  // The journal's bytes once the thread has written what it was given.
  std::string bytes() const {
    con::wait_for_jobs();
    return file_test::read_bytes(path());
  }
  // Start on an untitled text of these lines.
  void untitled(const std::vector<std::string>& lines) {
    std::strcpy(title, "UNTITLED");
    harness::set_text(lines);
    journal_from_lines();
  }
  // Start on a file of these lines, loaded as the program loads it.
  void loaded(const std::vector<std::string>& lines) {
    file_test::write_bytes(d.at("f.txt"), file_test::image(lines));
    harness::set_text({""});
    std::strcpy(name, d.at("f.txt").c_str());
    ASSERT_EQ(fileopen(1), 1);
    ref_scr();
  }
};

const std::vector<std::string> START = {"alpha beta gamma", "delta", "epsilon zeta eta", "theta", "iota kappa"};

// Mark the block from the start of line `from` to the start of line `to`.
keys mark_lines(int from, int to) {
  return keys{K::ctrl_pgup, K::home} + times(from - 1, K::down) + keys{K::ctrl_k, ch('b')} + times(to - from, K::down) +
         keys{K::ctrl_k, ch('k')};
}

// One kind of change, and the keys that make it.
struct change_case {
  const char* what;
  keys k;
};

const change_case changes[] = {
    {"typing", typed("new words ")},
    {"typing in overwrite mode", keys{K::ins} + typed("XY")},
    {"Enter splits a line", times(5, K::right) + keys{K::enter}},
    {"Enter at the end adds a line", keys{K::end, K::enter} + typed("added")},
    {"Ctrl-Y deletes a line", keys{K::down, K::ctrl_y}},
    {"Ctrl-D deletes a word", keys{K::ctrl_d}},
    {"Del", keys{K::right, K::del}},
    {"Backspace", keys{K::down, K::end, K::backspace, K::backspace}},
    {"Backspace on an empty line", keys{K::end, K::enter, K::backspace}},
    {"Tab", keys{K::tab}},
    {"block copy", mark_lines(1, 3) + keys{K::down, K::down, K::down, K::ctrl_k, ch('c')}},
    {"block cut", mark_lines(2, 4) + keys{K::ctrl_k, ch('y')}},
    {"block move", mark_lines(1, 2) + keys{K::down, K::down, K::down, K::ctrl_k, ch('m')}},
    {"undo", typed("abc") + keys{K::enter} + typed("def") + keys{K::ctrl_z}},
    {"redo", keys{K::down, K::ctrl_y, K::ctrl_z, K::alt_z}},
    {"undo of a block cut", typed("x") + mark_lines(2, 5) + keys{K::ctrl_k, ch('y'), K::ctrl_z}},
    {"every line away and back", mark_lines(1, 5) + keys{K::end, K::ctrl_k, ch('k'), K::ctrl_k, ch('y')}},
};

TEST_F(Journal, EachKindOfChangeReadsBackAsTheText) {
  for (bool from_file : {false, true}) {
    for (const change_case& c : changes) {
      SCOPED_TRACE(std::string(c.what) + (from_file ? ", a file loaded" : ", untitled"));
      harness::fresh();
      journal_use(true);
      con::on_key_wait(journal_before_key, nullptr);
      if (from_file) loaded(START);
      else untitled(START);
      harness::press(c.k);
      ASSERT_TRUE(text_changed());
      read_text j(read_bytes(d, bytes()));
      ASSERT_TRUE(j.ok);
      EXPECT_TRUE(j.whole);
      EXPECT_EQ(records(j.lines), text_records());
      EXPECT_EQ(static_cast<long>(j.lines.size()), lines_in_text());
      EXPECT_EQ(where_in(j), where_now());
      EXPECT_EQ(kept().size(), 1u) << "one journal for the text";
    }
  }
}

// A file of more than a MiB, removed or renamed right after the first
// change (of the text as loaded, or as saved): the thread copies the base
// from the text's own bytes, or from the file opened at the first change,
// so that the journal holds the text whole without the file.
TEST_F(Journal, ABigFileGoneAfterTheFirstChangeIsStillTheBase) {
  std::vector<std::string> big;
  for (int i = 0; i < 30000; ++i) big.push_back("a line of a big file, number " + std::to_string(i));
  for (bool saved_first : {false, true}) {
    for (bool renamed : {false, true}) {
      SCOPED_TRACE(std::string(renamed ? "renamed" : "removed") + (saved_first ? ", after a save" : ""));
      harness::fresh();
      journal_use(true);
      con::on_key_wait(journal_before_key, nullptr);
      loaded(big);
      ASSERT_GT(file_test::read_bytes(d.at("f.txt")).size(), std::size_t{1} << 20);
      if (saved_first) harness::press(typed("saved ") + keys{K::f2});
      harness::press(typed("x"));
      if (renamed) std::filesystem::rename(d.at("f.txt"), d.at("g.txt"));
      else std::filesystem::remove(d.at("f.txt"));
      read_text j(read_bytes(d, bytes()));
      ASSERT_TRUE(j.ok);
      EXPECT_EQ(records(j.lines), text_records());
      std::filesystem::remove(d.at("g.txt"));
    }
  }
}

// Big blocks moved or copied below themselves are journaled as copies of
// lines the journal has (a few bytes), and read back as the text, also
// where some lines of the block differ from their copies (a first line
// taken from the middle), with their undo and redo.
TEST_F(Journal, BigBlocksMovedOrCopiedReadBackAsTheText) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 400; ++i) lines.push_back("line " + std::to_string(i) + (i % 7 ? "" : "   ") + " |");
  struct big_case {
    const char* what;
    keys k;
  };
  const keys block = mark_lines(1, 301);
  const keys from_middle = keys{K::ctrl_pgup, K::home, K::right, K::right, K::ctrl_k, ch('b')} + times(300, K::down) +
                           keys{K::ctrl_k, ch('k')};
  const big_case cases[] = {
      {"moved to the end", block + keys{K::ctrl_pgdn, K::end, K::ctrl_k, ch('m')}},
      {"copied to the end", block + keys{K::ctrl_pgdn, K::end, K::ctrl_k, ch('c')}},
      {"copied to its own end", block + keys{K::ctrl_k, ch('c')}},
      {"a block from inside a line copied", from_middle + keys{K::ctrl_pgdn, K::ctrl_k, ch('c')}},
      {"a block from inside a line moved", from_middle + keys{K::ctrl_pgdn, K::ctrl_k, ch('m')}},
      {"moved, undone", block + keys{K::ctrl_pgdn, K::end, K::ctrl_k, ch('m'), K::ctrl_z}},
      {"moved, undone, redone", block + keys{K::ctrl_pgdn, K::end, K::ctrl_k, ch('m'), K::ctrl_z, K::alt_z}},
      {"moved up, undone", mark_lines(101, 401) + keys{K::ctrl_pgup, K::ctrl_k, ch('m'), K::ctrl_z}},
  };
  long long block_bytes = 0;
  for (int i = 0; i < 300; ++i) block_bytes += static_cast<long long>(lines[static_cast<std::size_t>(i)].size());
  for (bool from_file : {false, true}) {
    for (const big_case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (from_file ? ", a file loaded" : ", untitled"));
      harness::fresh();
      journal_use(true);
      con::on_key_wait(journal_before_key, nullptr);
      if (from_file) loaded(lines);
      else untitled(lines);
      harness::press(typed("x"));  // the journal begun, its base written
      const long long begun = journal_format::current_bytes();
      harness::press(c.k);
      ASSERT_TRUE(text_changed());
      const long long written = journal_format::current_bytes() - begun;
      EXPECT_LT(written * 10, block_bytes) << "the block's lines written as their bytes";
      read_text j(read_bytes(d, bytes()));
      ASSERT_TRUE(j.ok);
      EXPECT_TRUE(j.whole);
      EXPECT_EQ(records(j.lines), text_records());
      EXPECT_EQ(where_in(j), where_now());
    }
  }
}

// The texts after each key, and the journal's length once its changes are written.
struct history {
  std::vector<std::vector<std::string>> text;
  std::vector<long long> end;
};

history press_each(const keys& k) {
  history h;
  for (std::uint16_t key : k) {
    harness::press({key});
    h.text.push_back(text_records());
    h.end.push_back(journal_format::current_bytes());
  }
  return h;
}

// A journal cut at any byte of its changes gives the text after the last
// change it holds whole, says whether it was cut, and never anything else;
// cut within its start (its header or base) it gives no text, or, for a
// file's journal, the file as it was loaded.
TEST_F(Journal, CutAtEveryByteGivesTheTextOfTheLastWholeChange) {
  const keys k = typed("ab") + keys{K::enter, K::down, K::ctrl_y, K::end} + typed(" x") + mark_lines(1, 2) +
                 keys{K::ctrl_k, ch('y'), K::ctrl_z, K::ctrl_d};
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "a file loaded" : "untitled");
    harness::fresh();
    journal_use(true);
    con::on_key_wait(journal_before_key, nullptr);
    if (from_file) loaded(START);
    else untitled(START);
    const std::vector<std::string> at_start = text_records();
    history h = press_each(k);
    const std::string file = bytes();
    ASSERT_GE(static_cast<long long>(file.size()), h.end.back());
    EXPECT_EQ(file.find_first_not_of('\0', static_cast<std::size_t>(h.end.back())), std::string::npos)
        << "zero bytes after the last frame, the room the file was given";
    const std::string all = file.substr(0, static_cast<std::size_t>(h.end.back()));
    const std::size_t header = 8 + (static_cast<unsigned char>(all[0]) | static_cast<unsigned char>(all[1]) << 8);
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
      read_text j(read_bytes(d, all.substr(0, cut)));
      // The last key whose changes end at or before the cut.
      long last = -1;
      bool at_a_key_end = false;
      for (std::size_t i = 0; i < h.end.size(); ++i) {
        if (h.end[i] <= static_cast<long long>(cut)) last = static_cast<long>(i);
        at_a_key_end |= h.end[i] == static_cast<long long>(cut);
      }
      if (!j.ok) {
        ASSERT_EQ(last, -1) << "no text from a journal cut at " << cut;
        if (from_file) {
          ASSERT_LT(cut, header) << "a file's journal falls back on the file";
        }
        continue;
      }
      if (last < 0) {  // cut in its base or its first change: the text as it started
        ASSERT_EQ(records(j.lines), at_start) << "cut at " << cut;
        continue;
      }
      ASSERT_EQ(records(j.lines), h.text[static_cast<std::size_t>(last)]) << "cut at " << cut;
      ASSERT_EQ(j.whole, at_a_key_end) << "cut at " << cut;
    }
  }
}

// A byte gone wrong in the middle ends the reading before the change it
// is in; garbage after the last change is left out and said so; zero bytes
// to the end are the room the file keeps ahead of its frames.
TEST_F(Journal, DamageEndsTheReadingAtTheChangeBeforeIt) {
  untitled(START);
  history h = press_each(typed("one") + keys{K::enter} + typed("two") + keys{K::enter} + typed("three"));
  std::string all = bytes();
  const std::size_t mid = h.end.size() / 2;
  std::string damaged = all;
  damaged[static_cast<std::size_t>(h.end[mid - 1]) + 6] ^= 0x40;  // inside the frame of key mid
  {
    read_text j(read_bytes(d, damaged));
    ASSERT_TRUE(j.ok);
    EXPECT_FALSE(j.whole);
    EXPECT_EQ(records(j.lines), h.text[mid - 1]);
  }
  all.resize(static_cast<std::size_t>(h.end.back()));
  for (const std::string& tail : {std::string(4096, '\0'), std::string("\x05\x00\x00\x00Cjunk", 9),
                                  std::string("\x05\x00\x00\x00", 4) + std::string(4096, '\0')}) {
    read_text j(read_bytes(d, all + tail));
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.whole, tail.find_first_not_of('\0') == std::string::npos) << tail.size();
    EXPECT_EQ(records(j.lines), h.text.back());
  }
}

// A journal that grows past twice its text starts again from the text as
// it is: it stays under twice the text (and a little), the journal it
// replaces goes once the new one is on disk, and it reads back whole.
TEST_F(Journal, CompactionKeepsTheJournalUnderTwiceTheText) {
  untitled(START);
  // The bytes the text takes in a journal.
  auto text_size = [] {
    long long n = 0;
    for (const std::string& r : text_records()) n += 2 + static_cast<long long>(r.find('#'));
    return n;
  };
  const keys k = typed("0123456789") + keys{K::home} + times(10, K::del) + keys{K::down};
  long long most = 0;
  std::set<std::string> names;
  for (int i = 0; i < 400; ++i) {
    harness::press(k);
    con::wait_for_jobs();
    harness::press({K::right, K::left});  // a key more: the journals replaced are let go
    names.insert(journal_format::current_name());
    most = std::max(most, journal_format::current_bytes() - 2 * text_size());
  }
  EXPECT_GT(names.size(), 1u) << "the journal started again from the text";
  EXPECT_LE(most, 64 * 1024 + 1024) << "beyond twice the text";
  EXPECT_EQ(kept().size(), 1u);
  read_text j(read_bytes(d, bytes()));
  ASSERT_TRUE(j.ok);
  EXPECT_TRUE(j.whole);
  EXPECT_EQ(records(j.lines), text_records());
}

// Nothing is written for a text that has no unsaved changes: one only
// looked at, one changed and changed back, one saved; and a quit or a
// new text takes the journal away.
TEST_F(Journal, NoJournalWithoutUnsavedChanges) {
  loaded(START);
  harness::press({K::down, K::end, K::right, K::right, K::pgdn, K::ctrl_pgup, K::left});
  EXPECT_TRUE(kept().empty()) << "moving about";
  harness::press(typed("abc") + keys{K::ctrl_z});
  EXPECT_TRUE(kept().empty()) << "changed and changed back";
  harness::press(typed("abc"));
  EXPECT_EQ(kept().size(), 1u);
  harness::press({K::f2});
  EXPECT_TRUE(kept().empty()) << "saved";
  harness::press(typed("more"));
  EXPECT_EQ(kept().size(), 1u);
  harness::press({K::alt_f, ch('n'), ch('n')});  // New, not saving
  EXPECT_TRUE(kept().empty()) << "a new text";
  harness::press(typed("more"));
  EXPECT_EQ(kept().size(), 1u);
  harness::outcome o = harness::press({K::alt_x, ch('n')});
  EXPECT_TRUE(o.exited);
  EXPECT_TRUE(kept().empty()) << "a quit without saving";
}

// A state directory the editor cannot use: the text is edited as ever, and
// the user is told once that no journal can be kept.
TEST_F(Journal, UnusableStateDirectoryIsToldOnce) {
  struct place {
    const char* what;
    void (*make)(const TempDir&);
  };
  const place places[] = {
      {"a symbolic link",
       [](const TempDir& t) {
         std::filesystem::create_directories(t.at("elsewhere"));
         std::filesystem::create_directories(t.at("state"));
         std::filesystem::create_symlink(t.at("elsewhere"), t.at("state/scred"));
       }},
      {"a file",
       [](const TempDir& t) {
         std::filesystem::create_directories(t.at("state"));
         file_test::write_bytes(t.at("state/scred"), "x");
       }},
      {"another user's directory",
       [](const TempDir& t) {
         std::filesystem::create_directories(t.at("state/scred"));
         if (::chown(t.at("state/scred").c_str(), 1234, 1234) != 0) throw std::runtime_error("chown");
       }},
      {"a directory others may write to",
       [](const TempDir& t) {
         std::filesystem::create_directories(t.at("state/scred"));
         ::chmod(t.at("state/scred").c_str(), 0777);
       }},
  };
  for (const place& p : places) {
    SCOPED_TRACE(p.what);
    for (bool whole_run : {false, true}) {
      std::filesystem::remove_all(d.at("state"));
      std::filesystem::remove_all(d.at("elsewhere"));
      harness::fresh();
      journal_use(true);
      con::on_key_wait(journal_before_key, nullptr);
      p.make(d);
      untitled(START);
      if (!whole_run) {  // the keys run out while the message waits for one
        harness::press(typed("a"));
        EXPECT_NE(harness::cells(13).find("No journal can be kept"), std::string::npos) << harness::dump();
        continue;
      }
      // The key after the first change takes the message away; typing goes on.
      harness::press(typed("a") + keys{ch('z')} + typed("cd") + keys{K::enter} + typed("ef"));
      EXPECT_EQ(harness::lines()[0].substr(0, 3), "acd");
      EXPECT_EQ(harness::lines()[1].substr(0, 2), "ef");
      EXPECT_EQ(harness::dump().find("No journal"), std::string::npos) << "told once";
      EXPECT_FALSE(journal_in_use());
      EXPECT_TRUE(!std::filesystem::exists(d.at("elsewhere")) || std::filesystem::is_empty(d.at("elsewhere")));
    }
  }
}

}  // namespace

namespace {

// The names in a directory that a save leaves beside a file, or anything in
// a directory a save makes for the copy of the old text.
std::vector<std::string> leftovers(const TempDir& d) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(d.path, ec)) {
    const std::string n = e.path().filename();
    if (n.rfind(".scred-", 0) == 0 || n.rfind("old-text-", 0) == 0 || n.rfind("scred-", 0) == 0)
      out.push_back(e.path().string().substr(d.path.size()));
  }
  return out;
}

// A save killed at a moment of its own: a system call, the n-th of it that
// moves at least `min_bytes`.
struct cut_save {
  const char* what;
  bool in_place;  // the file has a second hard link: it is rewritten in place
  long syscall;
  int nth;
  unsigned long min_bytes;
  bool new_text;  // the file holds the new text whole afterwards (else the old)
};

const cut_save cut_saves[] = {
    {"a new file beside, at its first write", false, SYS_write, 1, 65536, false},
    {"a new file beside, at a middle write", false, SYS_write, 2, 65536, false},
    {"a new file beside, at its last write", false, SYS_write, 3, 65536, false},
    // The first flush is the journal's own, of its directory, as the
    // text's journal begins; the save does not wait for the file's bytes to
    // be copied into it.
    {"a new file beside, at its flush", false, SYS_fsync, 2, 0, false},
    {"a new file beside, at its rename", false, SYS_rename, 1, 0, false},
    {"a new file beside, once renamed", false, SYS_fsync, 3, 0, true},
    {"in place, at the first write", true, SYS_write, 1, 65536, false},
    {"in place, at a middle write", true, SYS_write, 2, 65536, false},
    {"in place, at the last write", true, SYS_write, 3, 65536, false},
    {"in place, written, its copy not yet removed", true, SYS_unlinkat, 1, 0, true},
};

// SIGKILL in the middle of a save, then a start on the file: the file holds
// the old text or the new one, whole; the copy of the old text and the new
// file beside are gone; the text typed is still offered when the file does
// not hold it.
void save_cut_short(const TempDir& d, bool in_place) {
  std::vector<std::string> old_lines;
  for (int i = 0; i < 18000; ++i) old_lines.push_back("old line " + std::to_string(i));  // 2.3 MB: 3 writes
  const std::string old_text = file_test::image(old_lines);
  std::vector<std::string> new_lines = old_lines;
  new_lines[0] = "new " + new_lines[0];
  const std::string new_text = file_test::image(new_lines);
  for (const cut_save& c : cut_saves) {
    if (c.in_place != in_place) continue;
    SCOPED_TRACE(c.what);
    TempDir w;
    setenv("XDG_STATE_HOME", w.at("state").c_str(), 1);
    file_test::write_bytes(w.at("f.txt"), old_text);
    if (c.in_place) {
      ASSERT_EQ(::link(w.at("f.txt").c_str(), w.at("g.txt").c_str()), 0);
    }
    fault::Child how;
    how.syscall = c.syscall;
    how.nth = c.nth;
    how.min_bytes = c.min_bytes;
    how.signal = SIGKILL;
    const std::string answer = fault::run(
        how, [] { return std::string(); },
        [&] {
          harness::fresh();
          journal_use(true);
          harness::run_program({w.at("f.txt")}, keys{ch('x')} + typed("new ") + keys{K::f2});
          return std::string("the save was not cut short");
        });
    ASSERT_EQ(answer, "killed by signal 9");
    // The next start on the file.
    harness::fresh();
    journal_use(true);
    harness::run_program({w.at("f.txt")}, {ch('x')});
    const std::string said = harness::dump();
    EXPECT_EQ(file_test::read_bytes(w.at("f.txt")), c.new_text ? new_text : old_text);
    if (c.in_place) {
      EXPECT_EQ(file_test::read_bytes(w.at("g.txt")), file_test::read_bytes(w.at("f.txt")));
    }
    EXPECT_TRUE(leftovers(w).empty()) << leftovers(w)[0];
    if (!c.new_text || c.in_place) {
      EXPECT_NE(said.find("Unfinished save"), std::string::npos) << said;
    }
    if (c.new_text) {  // the text is in the file: no question
      EXPECT_EQ(said.find("Recover"), std::string::npos) << said;
      EXPECT_TRUE(std::filesystem::is_empty(w.at("state/scred")));
    } else {  // once the message is taken away, the text typed is offered
      harness::fresh();
      journal_use(true);
      harness::run_program({w.at("f.txt")}, {ch('x'), ch('y')});
      EXPECT_EQ(harness::lines()[0], "new old line 0");
      EXPECT_EQ(harness::dump().find("Unfinished save"), std::string::npos) << "seen to once";
    }
    harness::fresh();
  }
  setenv("XDG_STATE_HOME", d.at("state").c_str(), 1);
}

TEST_F(Journal, SaveBesideCutShortIsUndoneOrFinishedAtTheNextStart) { save_cut_short(d, false); }
TEST_F(Journal, SaveInPlaceCutShortIsUndoneOrFinishedAtTheNextStart) { save_cut_short(d, true); }

}  // namespace

namespace {

// A full disk for the state directory, and a home the user cannot write to:
// the editor still edits, says once that no journal can be kept, and the
// emergency save still writes the text beside its file.
TEST(JournalWorld, FullDiskAndReadOnlyHomeStillEdit) {
  struct world {
    const char* what;
    fault::Child how;
    std::string (*prepare)(const TempDir&);
  };
  fault::Child mounts;
  mounts.own_mounts = true;
  fault::Child nobody;
  nobody.as_nobody = true;
  const world worlds[] = {
      {"a full disk", mounts,
       [](const TempDir& t) {
         std::filesystem::create_directories(t.at("home/state"));
         if (::mount("tmpfs", t.at("home/state").c_str(), "tmpfs", 0, "size=4k,mode=0700") != 0)
           return std::string(fault::SKIPPED) + "cannot mount a tmpfs";
         // Filled up to the last byte.
         const int fd = ::open(t.at("home/state/filler").c_str(), O_WRONLY | O_CREAT, 0600);
         const std::string block(512, 'x');
         while (::write(fd, block.data(), block.size()) > 0) {
         }
         while (::write(fd, "x", 1) > 0) {
         }
         ::close(fd);
         setenv("XDG_STATE_HOME", t.at("home/state").c_str(), 1);
         return std::string();
       }},
      {"a read-only home", nobody,
       [](const TempDir& t) {
         std::filesystem::create_directories(t.at("home"));
         ::chmod(t.at("home").c_str(), 0555);
         unsetenv("XDG_STATE_HOME");
         return std::string();
       }},
  };
  for (const world& w : worlds) {
    SCOPED_TRACE(w.what);
    TempDir t;
    ::chmod(t.path.c_str(), 0777);
    file_test::write_bytes(t.at("f.txt"), file_test::image(std::vector<std::string>{"line 0", "line 1"}));
    ::chmod(t.at("f.txt").c_str(), 0666);
    const std::string answer = fault::run(
        w.how,
        [&] {
          setenv("HOME", t.at("home").c_str(), 1);
          return w.prepare(t);
        },
        [&] {
          // The first change finds no journal can be kept, and says so.
          harness::fresh();
          journal_use(true);
          harness::run_program({t.at("f.txt")}, keys{ch('x')} + typed("a"));
          if (harness::dump().find("No journal can be kept") == std::string::npos)
            return "not told:\n" + harness::dump();
          // The key after it takes the message away; editing goes on, told no more.
          harness::fresh();
          journal_use(true);
          harness::run_program({t.at("f.txt")},
                               keys{ch('x')} + typed("abc") + keys{K::end, K::enter} + typed("more lines"));
          if (journal_in_use()) return std::string("a journal is kept");
          const std::vector<std::string> got = harness::lines();
          if (got.size() != 3 || got[0] != "acline 0" || got[1] != "more lines")
            return "the editing: " + got[0] + " / " + got[1];
          const std::string told = emergency_save(SIGTERM);
          if (told != "scred: unsaved text written to " + t.at("f.txt.save")) return "the emergency save: " + told;
          if (file_test::read_bytes(t.at("f.txt.save")) != file_test::image(got)) return std::string("saved wrong");
          return std::string();
        });
    if (answer.rfind(fault::SKIPPED, 0) == 0) {
      std::printf("%s: %s\n", w.what, answer.c_str());
      continue;
    }
    EXPECT_EQ(answer, "");
  }
}

}  // namespace

namespace {

// A save that fails keeps the journal, with the text in it.
TEST_F(Journal, FailedSaveKeepsTheJournal) {
  loaded(START);
  harness::press(typed("kept "));
  ASSERT_EQ(kept().size(), 1u);
  std::strcpy(name, d.at("no-such-dir/f.txt").c_str());  // the save cannot be made
  harness::press({K::f2, ch('x')});                      // the error's key
  EXPECT_NE(harness::dump().find("Error"), std::string::npos) << harness::dump();
  con::wait_for_jobs();        // the journal under the new name is on disk:
  harness::press({K::right});  // the key after it lets the one it replaces go
  ASSERT_EQ(kept().size(), 1u) << "the journal stays (under the name the text took)";
  read_text j(read_bytes(d, bytes()));
  ASSERT_TRUE(j.ok);
  EXPECT_EQ(records(j.lines), text_records());
}

// A journal whose last frame a power cut left in part gives back what it
// holds up to the last whole change, and the start says so.
TEST_F(Journal, DamagedEndGivesTheChangesBeforeItAndIsTold) {
  file_test::write_bytes(d.at("f.txt"), file_test::image(START));
  // A run that ends as a kill ends it: a child that leaves without a word.
  const std::string answer = fault::run(
      fault::Child{}, [] { return std::string(); },
      [&] {
        harness::fresh();
        journal_use(true);
        harness::run_program({d.at("f.txt")}, keys{ch('x')} + typed("typed"));
        ::_exit(0);
        return std::string();
      });
  ASSERT_EQ(kept().size(), 1u) << answer;
  const std::string path = dir() + "/" + kept()[0];
  const std::string whole = file_test::read_bytes(path);
  const std::size_t end = whole.find_last_not_of('\0') + 1;
  file_test::write_bytes(path, whole.substr(0, end - 3));  // its last frame cut in two
  {
    journals_found found = journal_find(d.at("f.txt").c_str(), con::file_id(d.at("f.txt").c_str()));
    ASSERT_EQ(found.left.size(), 1u);
    read_text j(journal_read(found.left[0]));
    ASSERT_TRUE(j.ok);
    EXPECT_FALSE(j.whole);
    EXPECT_EQ(std::string(j.lines.front()->a, static_cast<std::size_t>(j.lines.front()->cct)), "typealpha beta gamma");
    journal_let_go(found.left[0]);
  }
  harness::fresh();
  journal_use(true);
  // y takes the text back; the key after it goes to the message about the damage.
  harness::run_program({d.at("f.txt")}, {ch('x'), ch('y'), ch('z')});
  EXPECT_EQ(harness::lines()[0], "typealpha beta gamma");
  EXPECT_EQ(save, 0);
}

// A plain file's changes taken back are saved as a save of them would have
// been: the file's own bytes but for the line changed; written beside the
// file instead (n), they are in that form too. The journal keeps the file's
// bytes, so the lines keep where they came from.
TEST_F(Journal, APlainFileTakenBackKeepsItsForm) {
  const std::string bytes = "[a]\r\nkey\t= value  \r\n\tlast line";
  for (const char answer : {'y', 'n'}) {
    file_test::write_bytes(d.at("f.ini"), bytes);
    const std::string died = fault::run(
        fault::Child{}, [] { return std::string(); },
        [&] {
          harness::fresh();
          journal_use(true);
          harness::run_program({d.at("f.ini")}, keys{ch('x'), K::down, K::end} + typed("!"));
          ::_exit(0);
          return std::string();
        });
    ASSERT_EQ(kept().size(), 1u) << died;
    harness::fresh();
    journal_use(true);
    harness::run_program({d.at("f.ini")}, {ch('x'), ch(answer), K::esc});
    const std::string changed = "[a]\r\nkey\t= value!\r\n\tlast line";
    if (answer == 'y') {
      EXPECT_EQ(harness::lines()[1], "key        = value!");
      harness::press({K::f2});
      EXPECT_EQ(file_test::read_bytes(d.at("f.ini")), changed) << "saved as the file's own form";
    } else {
      EXPECT_EQ(file_test::read_bytes(d.at("f.ini")), bytes);
      EXPECT_EQ(file_test::read_bytes(d.at("f.ini.save")), changed) << "written beside in the file's form";
      std::filesystem::remove(d.at("f.ini.save"));
    }
    harness::fresh();
    for (const std::string& k : kept()) std::filesystem::remove(dir() + "/" + k);
  }
}

}  // namespace
