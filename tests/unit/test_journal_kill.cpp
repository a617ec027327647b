// The real program killed in a pseudo-terminal after each kind of change,
// and the next start on the file: y gives back exactly the text before the
// kill, n the file as it is with the text in FILE.save, Esc the file and the
// question again next time. A fault signal sent from outside goes through
// the emergency save instead. The expected text comes from the same keys on
// the headless console.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "test_file_fixture.h"
#include "vt.h"

namespace K = con::key;
using file_test::image;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;

namespace {

// A key as the terminal sends it and as the editor reads it.
struct key {
  std::string bytes;
  std::uint16_t word;
};
using keys = std::vector<key>;

keys text(const std::string& s) {
  keys out;
  for (unsigned char c : s) out.push_back({std::string(1, static_cast<char>(c)), con::key_word(c)});
  return out;
}
keys operator+(keys a, const keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const key ENTER{"\r", K::enter}, DOWN{"\x1b[B", K::down}, UP{"\x1b[A", K::up}, RIGHT{"\x1b[C", K::right},
    END{"\x1b[4~", K::end}, HOME{"\x1b[1~", K::home}, CTRL_Y{"\x19", K::ctrl_y}, CTRL_K{"\x0b", K::ctrl_k},
    CTRL_Z{"\x1a", K::ctrl_z}, ALT_Z{"\x1bz", K::alt_z}, F2{"\x1bOQ", K::f2}, ALT_S{"\x1bs", K::alt_s},
    ALT_X{"\x1bx", K::alt_x}, ESC{"\x1b", K::esc}, CTRL_PGUP{"\x1b[5;5~", K::ctrl_pgup};
key letter(char c) { return {std::string(1, c), con::key_word(static_cast<unsigned char>(c))}; }

// The real program on a pseudo-terminal of 80x25 in a directory of its own,
// with HOME and XDG_STATE_HOME there too.
class Scred {
 public:
  Scred(const TempDir& d, const std::vector<std::string>& args) {
    std::filesystem::create_directories(d.at("home"));
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(d.path.c_str()) != 0) _exit(126);
      setenv("HOME", d.at("home").c_str(), 1);
      setenv("XDG_STATE_HOME", d.at("home/state").c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      setenv("SCRED_ANNOUNCE", "1", 1);
      std::vector<char*> argv{const_cast<char*>("scred")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SCRED_BINARY_FILE, argv.data());
      _exit(127);
    }
  }
  ~Scred() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  Scred(const Scred&) = delete;
  Scred& operator=(const Scred&) = delete;

  // Wait until the program waits for a key with `n` read; false after 10 s.
  bool waits(long n) {
    const std::string mark = "\x1b]2;scred-wait " + std::to_string(n) + "\a";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::size_t at = pending_.find(mark);
      if (at != std::string::npos) {
        show(pending_.substr(0, at + mark.size()));
        pending_.erase(0, at + mark.size());
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[8192];
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) return false;
      pending_.append(buf, static_cast<std::size_t>(got));
    }
  }
  // Send keys and wait until all of them are read.
  bool press(const keys& k) {
    std::string bytes;
    for (const key& one : k) bytes += one.bytes;
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
    read_ += static_cast<long>(k.size());
    return waits(read_);
  }
  // Start: wait for the credit screen and take it away.
  bool past_credits() { return waits(0) && press(text("x")); }
  // Row r of the screen (1-based) as text.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < 80; ++c) {
      const char32_t ch = screen_.cells[static_cast<std::size_t>((r - 1) * 80 + c)].ch;
      s += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return s;
  }
  bool shows(const std::string& needle) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(needle) != std::string::npos) return true;
    return false;
  }
  std::string dump() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
    return s;
  }
  // End it with a signal; its wait status.
  int end_with(int sig) {
    kill(pid_, sig);
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Quit with Alt-X, answering n when it asks about unsaved changes; its wait status.
  int quit() {
    if (write(master_, ALT_X.bytes.data(), ALT_X.bytes.size()) < 0) return -1;
    if (waits(++read_) && write(master_, "n", 1) < 0) return -1;
    return ended();
  }
  // Wait for it to end by itself; its wait status.
  int ended() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = -1;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      char buf[4096];
      pollfd p{master_, POLLIN, 0};
      // Once the terminal is hung up, poll answers at once: wait a moment then.
      if (poll(&p, 1, 10) <= 0 || read(master_, buf, sizeof buf) <= 0) usleep(2000);
    }
    return -1;
  }

 private:
  // Play output into the screen model, without the titles the waits announce.
  void show(std::string out) {
    for (std::size_t at; (at = out.find("\x1b]")) != std::string::npos;) {
      std::size_t end = out.find('\a', at);
      out.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    screen_.feed(out);
  }
  pid_t pid_ = -1;
  int master_ = -1;
  long read_ = 0;  // keys read so far
  std::string pending_;
  vt::Term screen_{80, 25};
};

// What the keys leave, on the headless console: the file a save of the text
// writes, and the cursor's row and column fields.
struct outcome {
  std::string saved;
  std::string status;
};

outcome twin(const TempDir& d, const std::string& start, const keys& k) {
  write_bytes(d.at("twin.txt"), start);
  harness::fresh();
  std::vector<std::uint16_t> words{con::key_word('x')};
  for (const key& one : k) words.push_back(one.word);
  harness::run_program({d.at("twin.txt")}, words);
  outcome o;
  o.status = harness::cells(25, 50, 80);
  harness::press({K::f2});
  o.saved = read_bytes(d.at("twin.txt"));
  harness::fresh();
  return o;
}

const std::string START = image({"alpha beta gamma", "delta", "epsilon zeta eta", "theta", "iota kappa"});

// Mark lines from..to-1 as a block, from the first line.
keys mark(int from, int to) {
  keys k{CTRL_PGUP, HOME};
  for (int i = 1; i < from; ++i) k.push_back(DOWN);
  k = k + keys{CTRL_K, letter('b')};
  for (int i = from; i < to; ++i) k.push_back(DOWN);
  return k + keys{CTRL_K, letter('k')};
}

struct kind {
  const char* what;
  keys k;
};

const kind kinds[] = {
    {"typing", text("typed ")},
    {"Enter", keys{RIGHT, RIGHT, ENTER}},
    {"Ctrl-Y", keys{DOWN, CTRL_Y}},
    {"block cut", mark(2, 4) + keys{CTRL_K, letter('y')}},
    {"block copy", mark(1, 3) + keys{DOWN, DOWN, CTRL_K, letter('c')}},
    {"block move", mark(1, 2) + keys{DOWN, DOWN, DOWN, CTRL_K, letter('m')}},
    {"replace", keys{ALT_S, DOWN, ENTER} + text("zeta") + keys{ENTER} + text("ZETA") + keys{ENTER}},
    {"undo", text("one ") + keys{ENTER} + text("two") + keys{CTRL_Z}},
    {"redo", keys{DOWN, CTRL_Y, CTRL_Z, ALT_Z}},
    {"a save, then more typing", text("saved ") + keys{F2} + keys{DOWN} + text("after")},
};

// The journals in the state directory.
std::vector<std::string> journals(const TempDir& d) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(d.at("home/state/scred"), ec))
    out.push_back(e.path().filename());
  return out;
}

// Make the changes of a kind in the real program and kill it; the file as
// the kill left it.
std::string killed_after(const TempDir& d, const kind& c, int sig = SIGKILL) {
  write_bytes(d.at("f.txt"), START);
  Scred s(d, {"f.txt"});
  EXPECT_TRUE(s.past_credits());
  EXPECT_TRUE(s.press(c.k)) << s.dump();
  const int status = s.end_with(sig);
  EXPECT_TRUE(sig == SIGKILL ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
  return read_bytes(d.at("f.txt"));
}

TEST(JournalKill, YesGivesBackTheTextBeforeTheKill) {
  for (const kind& c : kinds) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const outcome want = twin(d, START, c.k);
    const std::string on_disk = killed_after(d, c);
    ASSERT_EQ(journals(d).size(), 1u);
    Scred s(d, {"f.txt"});
    ASSERT_TRUE(s.past_credits());
    ASSERT_TRUE(s.shows("Unsaved changes found. Recover [y/n]:")) << s.dump();
    ASSERT_TRUE(s.press(text("y")));
    EXPECT_EQ(s.row(25).substr(49), want.status) << "the cursor where it was\n" << s.dump();
    EXPECT_EQ(s.row(1).substr(39, 1), "*") << "marked unsaved";
    EXPECT_EQ(read_bytes(d.at("f.txt")), on_disk) << "the file is not touched until a save";
    ASSERT_TRUE(s.press({F2}));
    EXPECT_EQ(read_bytes(d.at("f.txt")), want.saved);
    EXPECT_EQ(s.quit(), 0);
    EXPECT_TRUE(journals(d).empty()) << journals(d)[0];
  }
}

// Big blocks: a plain UTF-8 file of 3,000 lines with characters code page
// 437 lacks, and one of Tabs, trailing blanks and accented letters, every
// line copied above itself, or about 2,000 lines copied or moved to the
// end, or cut; killed at once, the next start gives the text back whole. A
// block copied or moved to the end is journaled as copies of the lines the
// journal already has, not as their bytes.
TEST(JournalKill, ABigBlockCommandComesBackWhole) {
  std::string wide, tabs;
  for (int i = 1; i <= 3000; ++i) {
    wide += "line " + std::to_string(i) + " \u2014 \u20ac \u263a\n";
    tabs += "\tline " + std::to_string(i) + "\tcaf\u00e9 \u00fcber" + std::string(i % 3, ' ') + "\n";
  }
  const key PGDN{"\x1b[6~", K::pgdn};
  keys first_2000{CTRL_PGUP, HOME, CTRL_K, letter('b')};
  for (int i = 0; i < 2000 / 21; ++i) first_2000.push_back(PGDN);  // a page is 21 lines
  first_2000 = first_2000 + keys{CTRL_K, letter('k')};
  const key CTRL_PGDN{"\x1b[6;5~", K::ctrl_pgdn};
  struct big_kind {
    const char* what;
    keys k;
    bool by_reference;  // the block's lines go into the journal as copies
  };
  const big_kind big[] = {
      {"every line copied to the top",
       keys{CTRL_PGUP, HOME, CTRL_K, letter('b'), CTRL_PGDN, END, CTRL_K, letter('k'), CTRL_PGUP, CTRL_K, letter('c')},
       false},
      {"about 2,000 lines copied to the end", first_2000 + keys{CTRL_PGDN, END, CTRL_K, letter('c')}, true},
      {"about 2,000 lines moved to the end", first_2000 + keys{CTRL_PGDN, END, CTRL_K, letter('m')}, true},
      {"about 2,000 lines cut", first_2000 + keys{CTRL_K, letter('y')}, false},
  };
  for (const std::string* file : {&wide, &tabs}) {
    const std::string& start = *file;
    for (const big_kind& c : big) {
      SCOPED_TRACE(std::string(c.what) + (file == &wide ? ", UTF-8 characters apart" : ", Tabs"));
      TempDir d;
      const outcome want = twin(d, start, c.k);
      ASSERT_NE(want.saved, start);
      write_bytes(d.at("f.txt"), start);
      {
        Scred s(d, {"f.txt"});
        ASSERT_TRUE(s.past_credits());
        ASSERT_TRUE(s.press(c.k)) << s.dump();
        if (c.by_reference) {
          ASSERT_EQ(journals(d).size(), 1u);
          const std::string journal = read_bytes(d.at("home/state/scred/" + journals(d)[0]));
          std::size_t used = journal.find_last_not_of('\0');  // the file is made longer ahead of its frames
          used = used == std::string::npos ? 0 : used + 1;
          // The file's bytes as the base (their room, until the copy), then frames of a few bytes.
          EXPECT_LT(used, start.size() + 4000) << "the block's lines journaled as their bytes";
        }
        const int status = s.end_with(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
      }
      ASSERT_EQ(read_bytes(d.at("f.txt")), start);
      Scred s(d, {"f.txt"});
      ASSERT_TRUE(s.past_credits());
      ASSERT_TRUE(s.shows("Unsaved changes found. Recover [y/n]:")) << s.dump();
      ASSERT_TRUE(s.press(text("y")));
      EXPECT_EQ(s.row(25).substr(49), want.status) << "the cursor where it was\n" << s.dump();
      ASSERT_TRUE(s.press({F2}));
      EXPECT_EQ(read_bytes(d.at("f.txt")), want.saved);
      EXPECT_EQ(s.quit(), 0);
    }
  }
}

TEST(JournalKill, NoWritesTheTextBesideAndEscAsksAgain) {
  for (const kind& c : {kinds[0], kinds[3], kinds[9]}) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const outcome want = twin(d, START, c.k);
    const std::string on_disk = killed_after(d, c);
    {
      Scred s(d, {"f.txt"});
      ASSERT_TRUE(s.past_credits());
      ASSERT_TRUE(s.shows("Recover [y/n]:")) << s.dump();
      ASSERT_TRUE(s.press({ESC}));
      EXPECT_TRUE(s.shows("delta")) << "the file as it is\n" << s.dump();
      EXPECT_EQ(s.quit(), 0);
    }
    EXPECT_EQ(journals(d).size(), 1u) << "Esc keeps the journal";
    Scred s(d, {"f.txt"});
    ASSERT_TRUE(s.past_credits());
    ASSERT_TRUE(s.shows("Recover [y/n]:")) << "asked again\n" << s.dump();
    ASSERT_TRUE(s.press(text("n")));
    EXPECT_TRUE(s.shows("f.txt.save")) << "the message names it\n" << s.dump();
    EXPECT_EQ(read_bytes(d.at("f.txt.save")), want.saved);
    EXPECT_EQ(read_bytes(d.at("f.txt")), on_disk);
    ASSERT_TRUE(s.press(text("x")));  // the message's key
    EXPECT_EQ(s.quit(), 0);
    EXPECT_TRUE(journals(d).empty());
  }
}

// SIGSEGV sent from outside is no fault of the program: the emergency save
// writes the text and takes the journal away; the next start names the save.
TEST(JournalKill, FaultSignalFromOutsideGoesThroughTheEmergencySave) {
  for (const kind& c : {kinds[0], kinds[6]}) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const outcome want = twin(d, START, c.k);
    killed_after(d, c, SIGSEGV);
    EXPECT_EQ(read_bytes(d.at("f.txt.save")), want.saved);
    EXPECT_TRUE(journals(d).empty());
    Scred s(d, {"f.txt"});
    ASSERT_TRUE(s.past_credits());
    EXPECT_TRUE(s.shows("f.txt.save holds unsaved text. Press a KEY")) << s.dump();
    EXPECT_FALSE(s.shows("Recover"));
  }
}

}  // namespace

namespace {

// A plain file whose lines are not what a record shows: Tabs, trailing
// blanks, CR LF among LF, a byte that is not UTF-8, a line longer than a
// record, no line end at the end.
const std::string PLAIN = std::string("first line\n") + "\tone Tab\tand another\n" + "trailing blanks   \n" +
                          "a CR LF line\r\n" + "latin-1 caf\xe9 and \xff\n" + std::string(200, 'w') + "\n" +
                          "last, no line end";

// The journal of a plain file begun again from its lines (a journal grown
// past twice the text, a text taken back from a journal) still gives back
// every line not changed as the file had it: killed, taken back and saved,
// the file is the one a save without the kill writes.
TEST(JournalKill, APlainFileComesBackByteForByteFromAJournalOfLines) {
  keys many;  // a journal over twice the text: each round two changes of the first line
  for (int i = 0; i < 1200; ++i) many = many + text("a") + keys{{"\x1b[D", K::left}, {"\x1b[3~", K::del}};
  struct way {
    const char* what;
    keys k;
    bool again;  // killed again once taken back, and taken back once more
  };
  const way ways[] = {
      {"a journal grown past twice the text", text("X") + many, false},
      {"a text taken back, killed again", text("X"), true},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.what);
    TempDir d;
    const outcome want = twin(d, PLAIN, w.k);
    ASSERT_NE(want.saved, PLAIN);
    write_bytes(d.at("f.txt"), PLAIN);
    {
      Scred s(d, {"f.txt"});
      ASSERT_TRUE(s.past_credits());
      ASSERT_TRUE(s.press(text("X")));
      usleep(300 * 1000);  // the editor waits idle: the file's bytes go into the journal
      if (w.k.size() > 1) {
        ASSERT_TRUE(s.press(keys(w.k.begin() + 1, w.k.end()))) << s.dump();
      }
      usleep(300 * 1000);
      // A journal begun again is written whole before the old one goes:
      // under load the two can stand side by side for a while.
      for (int waited = 0; journals(d).size() != 1 && waited < 100; ++waited) usleep(100 * 1000);
      ASSERT_EQ(journals(d).size(), 1u);
      if (!w.again) {
        EXPECT_EQ(journals(d)[0].find("-1.journal"), std::string::npos) << "begun again: " << journals(d)[0];
      }
      s.end_with(SIGKILL);
    }
    if (w.again) {
      Scred s(d, {"f.txt"});
      ASSERT_TRUE(s.past_credits());
      ASSERT_TRUE(s.shows("Recover [y/n]:")) << s.dump();
      ASSERT_TRUE(s.press(text("y")));
      usleep(300 * 1000);
      s.end_with(SIGKILL);
    }
    Scred s(d, {"f.txt"});
    ASSERT_TRUE(s.past_credits());
    ASSERT_TRUE(s.shows("Recover [y/n]:")) << s.dump();
    ASSERT_TRUE(s.press(text("y")));
    ASSERT_TRUE(s.press({F2}));
    EXPECT_EQ(read_bytes(d.at("f.txt")), want.saved);
    EXPECT_EQ(s.quit(), 0);
  }
}

// Start again on `name` after a kill, making the file anew when it is gone,
// take the text back from the journal and save it with F2 (yes to saving over
// a file that is not the one the changes began from); `screen` is told what
// the screen showed last.
void recover_and_save(const TempDir& d, const char* name, std::string* screen) {
  Scred s(d, {name});
  ASSERT_TRUE(s.past_credits());
  if (s.shows("CREATE")) {
    ASSERT_TRUE(s.press(text("y")));
  }
  ASSERT_TRUE(s.shows("Recover [y/n]:")) << s.dump();
  ASSERT_TRUE(s.press(text("y")));
  ASSERT_TRUE(s.press({F2}));
  if (s.shows("Save anyway [y/n]:")) {
    ASSERT_TRUE(s.press(text("y")));
  }
  *screen = s.dump();
}

// The text's file deleted or renamed through the FILE menu right after the
// first change, before the journal copied its bytes (it waits for a pause in
// the typing), then a kill: the journal still gives the text back.
TEST(JournalKill, TheFileGoneThroughTheMenuLeavesTheTextInTheJournal) {
  const key ALT_F{"\x1b" "f", K::alt_f};
  struct way {
    const char* what;
    keys k;
    const char* reopened;  // the name the next start is given
  };
  const way ways[] = {
      {"deleted", keys{ALT_F, letter('D')} + text("f.txt") + keys{ENTER, letter('k')}, "f.txt"},
      {"renamed", keys{ALT_F, letter('R')} + text("f.txt") + keys{ENTER} + text("g.txt") + keys{ENTER, letter('k')},
       "g.txt"},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.what);
    TempDir d;
    const outcome want = twin(d, START, text("typed "));
    write_bytes(d.at("f.txt"), START);
    {
      Scred s(d, {"f.txt"});
      ASSERT_TRUE(s.past_credits());
      ASSERT_TRUE(s.press(text("typed ") + w.k)) << s.dump();
      ASSERT_FALSE(std::filesystem::exists(d.at("f.txt"))) << s.dump();
      s.end_with(SIGKILL);
    }
    ASSERT_EQ(journals(d).size(), 1u);
    std::string screen;
    recover_and_save(d, w.reopened, &screen);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(std::filesystem::exists(d.at(w.reopened))) << screen;
    EXPECT_EQ(read_bytes(d.at(w.reopened)), want.saved) << screen;
  }
}

// The text's file removed, renamed or written over by another program right
// after the first change (of the text as loaded, or as saved), then a kill:
// the journal holds the file's bytes as they were from the first change on,
// so that the next start gives the text back whole.
TEST(JournalKill, TheFileGoneFromOutsideAtOnceLeavesTheTextInTheJournal) {
  struct way {
    const char* what;
    void (*outside)(const TempDir&);
    const char* reopened;  // the name the next start is given
  };
  const way ways[] = {
      {"removed", [](const TempDir& d) { std::filesystem::remove(d.at("f.txt")); }, "f.txt"},
      {"renamed", [](const TempDir& d) { std::filesystem::rename(d.at("f.txt"), d.at("g.txt")); }, "g.txt"},
      {"written over in place", [](const TempDir& d) { write_bytes(d.at("f.txt"), "other\n"); }, "f.txt"},
  };
  for (const way& w : ways) {
    for (const keys& before : {keys{}, text("saved ") + keys{F2}}) {
      SCOPED_TRACE(std::string(w.what) + (before.empty() ? "" : ", after a save"));
      TempDir d;
      const outcome want = twin(d, START, before + text("typed "));
      write_bytes(d.at("f.txt"), START);
      {
        Scred s(d, {"f.txt"});
        ASSERT_TRUE(s.past_credits());
        if (!before.empty()) {
          ASSERT_TRUE(s.press(before)) << s.dump();
        }
        ASSERT_TRUE(s.press(text("t"))) << s.dump();
        w.outside(d);
        ASSERT_TRUE(s.press(text("yped "))) << s.dump();
        s.end_with(SIGKILL);
      }
      ASSERT_EQ(journals(d).size(), 1u);
      std::string screen;
      recover_and_save(d, w.reopened, &screen);
      if (HasFatalFailure()) return;
      EXPECT_EQ(read_bytes(d.at(w.reopened)), want.saved) << screen;
    }
  }
}

// How a run ends, for the table of endings.
struct ending {
  const char* what;
  std::vector<std::string> args;
  keys k;      // the keys before the ending
  int sig;     // the signal that ends it, or 0: Alt-X (and n when asked)
  bool saved;  // FILE.save holds the text afterwards
};

// After every ending but a kill with unsaved changes, the state directory
// holds nothing; with -n, or when the text was only looked at, nothing is
// ever written there (nor beside the file).
TEST(JournalKill, EndingsLeaveNothingBehind) {
  const ending endings[] = {
      {"looked at, SIGKILL", {"f.txt"}, keys{DOWN, END, RIGHT}, SIGKILL, false},
      {"looked at, SIGTERM", {"f.txt"}, keys{DOWN, END}, SIGTERM, false},
      {"looked at, SIGHUP", {"f.txt"}, keys{DOWN}, SIGHUP, false},
      {"changed and changed back, SIGKILL", {"f.txt"}, text("ab") + keys{CTRL_Z}, SIGKILL, false},
      {"typed, Alt-X without saving", {"f.txt"}, text("ab"), 0, false},
      {"typed, saved, Alt-X", {"f.txt"}, text("ab") + keys{F2}, 0, false},
      {"typed, saved, SIGKILL", {"f.txt"}, text("ab") + keys{F2}, SIGKILL, false},
      {"typed, SIGTERM", {"f.txt"}, text("ab"), SIGTERM, true},
      {"typed, SIGHUP", {"f.txt"}, text("ab"), SIGHUP, true},
      {"-n, typed, SIGKILL", {"-n", "f.txt"}, text("ab"), SIGKILL, false},
      {"-n, typed, SIGTERM", {"-n", "f.txt"}, text("ab"), SIGTERM, true},
      {"untitled, typed, Alt-X", {}, text("ab"), 0, false},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(e.what);
    TempDir d;
    write_bytes(d.at("f.txt"), START);
    {
      Scred s(d, e.args);
      ASSERT_TRUE(s.past_credits());
      ASSERT_TRUE(s.press(e.k)) << s.dump();
      const int status = e.sig ? s.end_with(e.sig) : s.quit();
      if (e.sig == 0) {
        EXPECT_EQ(status, 0);
      }
    }
    EXPECT_TRUE(journals(d).empty()) << journals(d)[0];
    const bool dash_n = !e.args.empty() && e.args[0] == "-n";
    if (dash_n || std::string(e.what).rfind("looked at", 0) == 0) {
      EXPECT_FALSE(std::filesystem::exists(d.at("home/state/scred"))) << "nothing written at all";
    }
    EXPECT_EQ(std::filesystem::exists(d.at("f.txt.save")), e.saved);
  }
}

// A second scred on a file another one keeps a journal of says so first,
// and keeps a journal of its own; the next start offers both.
TEST(JournalKill, SecondScredOnTheFileIsTold) {
  TempDir d;
  write_bytes(d.at("f.txt"), START);
  Scred first(d, {"f.txt"});
  ASSERT_TRUE(first.past_credits());
  ASSERT_TRUE(first.press(text("one ")));
  Scred second(d, {"f.txt"});
  ASSERT_TRUE(second.past_credits());
  EXPECT_TRUE(second.shows("Open in another scred. Press a KEY")) << second.dump();
  EXPECT_FALSE(second.shows("Recover"));
  ASSERT_TRUE(second.press(text("x")));  // the message's key
  EXPECT_TRUE(second.shows("alpha beta")) << second.dump();
  ASSERT_TRUE(second.press(text("two ")));
  EXPECT_EQ(journals(d).size(), 2u);
  first.end_with(SIGKILL);
  second.end_with(SIGKILL);
  Scred third(d, {"f.txt"});
  ASSERT_TRUE(third.past_credits());
  ASSERT_TRUE(third.shows("Recover [y/n]:"));
  ASSERT_TRUE(third.press({ESC}));
  EXPECT_TRUE(third.shows("Recover [y/n]:")) << "one question each\n" << third.dump();
  ASSERT_TRUE(third.press(text("y")));
  EXPECT_TRUE(third.shows("one alpha beta") || third.shows("two alpha beta")) << third.dump();
}

// Started without a file, scred offers the untitled texts that killed runs
// left, newest first.
TEST(JournalKill, UntitledTextsAreOfferedNewestFirst) {
  TempDir d;
  {
    Scred s(d, {});
    ASSERT_TRUE(s.past_credits());
    ASSERT_TRUE(s.press(text("older text")));
    s.end_with(SIGKILL);
  }
  usleep(20000);  // a later modification time
  {
    Scred s(d, {});
    ASSERT_TRUE(s.past_credits());
    ASSERT_TRUE(s.shows("Recover [y/n]:")) << s.dump();
    ASSERT_TRUE(s.press({ESC}));
    ASSERT_TRUE(s.press(text("newer text")));
    s.end_with(SIGKILL);
  }
  Scred s(d, {});
  ASSERT_TRUE(s.past_credits());
  ASSERT_TRUE(s.shows("Recover [y/n]:"));
  ASSERT_TRUE(s.press(text("n")));  // the newer one, written to scred.save
  ASSERT_TRUE(s.press(text("x")));  // the message's key
  EXPECT_EQ(read_bytes(d.at("scred.save")), image("newer text"));
  ASSERT_TRUE(s.shows("Recover [y/n]:")) << s.dump();
  ASSERT_TRUE(s.press(text("y")));
  EXPECT_TRUE(s.shows("older text")) << s.dump();
  EXPECT_TRUE(s.shows("UNTITLED"));
}

}  // namespace
