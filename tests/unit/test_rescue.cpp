// The emergency save: what it writes, the names it takes and never takes,
// where it goes when the file's directory cannot take it, and what it keeps
// when the disk is full or the file too big.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "harness.h"
#include "keys.h"
#include "rescue.h"
#include "state.h"
#include "terminal.h"
#include "test_file_fixture.h"
#include "undo.h"

using file_test::image;
using file_test::in_child;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;

namespace {

using lines_t = std::vector<std::string>;

const lines_t some_text = {"unsaved line one", "", "\xb0 line three \xdb"};

// The working directory for as long as it lives.
struct InDir {
  std::string was;
  explicit InDir(const std::string& where) {
    char buf[PATH_MAX];
    was = getcwd(buf, sizeof buf) ? buf : "/";
    if (chdir(where.c_str()) != 0) ADD_FAILURE() << "chdir " << where;
  }
  ~InDir() { [[maybe_unused]] int r = chdir(was.c_str()); }
};

// $HOME for as long as it lives.
struct Home {
  std::string was;
  bool had;
  explicit Home(const std::string& where) : had(std::getenv("HOME") != nullptr) {
    if (had) was = std::getenv("HOME");
    setenv("HOME", where.c_str(), 1);
  }
  ~Home() {
    if (had) setenv("HOME", was.c_str(), 1);
    else unsetenv("HOME");
  }
};

// Give up root in a forked child for the permission cases; false when it cannot.
bool become_nobody() {
  const passwd* pw = getpwnam("nobody");
  return pw && setgid(pw->pw_gid) == 0 && setuid(pw->pw_uid) == 0;
}

uid_t nobody_uid() {
  const passwd* pw = getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

class Rescue : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::fresh();
    setenv("XDG_STATE_HOME", d.at("state").c_str(), 1);
    setenv("TMPDIR", d.at("tmp").c_str(), 1);  // made by the cases that want one
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    unsetenv("TMPDIR");
  }
  TempDir d;

  // A text that belongs to the file at `path` ("" for no file), changed
  // there unless `changed` is false.
  void edit(const lines_t& text, const std::string& path, bool changed = true) {
    if (path.empty()) {
      name[0] = '\0';
      std::strcpy(title, "UNTITLED");
    } else {
      std::strcpy(name, path.c_str());
      std::strcpy(title, "FILE.TXT");
    }
    harness::set_text(text);
    save = 0;
    if (changed) undo_changed_elsewhere();
  }
};

TEST_F(Rescue, WritesTheTextBesideItsFileInTheLineFormat) {
  write_bytes(d.at("file.txt"), "old contents\r\n");
  edit(some_text, d.at("file.txt"));
  const std::string told = emergency_save(SIGTERM);
  EXPECT_EQ(told, "scred: unsaved text written to " + d.at("file.txt.save"));
  EXPECT_EQ(read_bytes(d.at("file.txt.save")), image(some_text));
  struct stat st;
  ASSERT_EQ(stat(d.at("file.txt.save").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_bytes(d.at("file.txt")), "old contents\r\n") << "the file itself is not touched";
  EXPECT_EQ(save, 0) << "the text is still unsaved as far as the editor knows";
}

// A plain file's unsaved text goes out in the form F2 would give it: the
// file's bytes but for the line changed, so that FILE.save can be moved over
// the file.
TEST_F(Rescue, WritesAPlainFileAsASaveWould) {
  const std::string bytes = "#!/bin/sh\n\techo one\r\nlast\tline";
  write_bytes(d.at("script"), bytes);
  harness::run_program({d.at("script")}, {'x', con::key::down, con::key::down, con::key::end, 'X'});
  ASSERT_EQ(save, 0);
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "scred: unsaved text written to " + d.at("script.save"));
  EXPECT_EQ(read_bytes(d.at("script.save")), "#!/bin/sh\n\techo one\r\nlast\tlineX");
  EXPECT_EQ(read_bytes(d.at("script")), bytes);
  // Under --line-format it is the line format, as a save would write.
  // The file a second older than its save, so that the save is newer than
  // it even where both were written within one tick of the file clock.
  struct stat st {};
  ASSERT_EQ(stat(d.at("script").c_str(), &st), 0);
  const timespec earlier[2] = {{st.st_mtim.tv_sec - 1, st.st_mtim.tv_nsec},
                               {st.st_mtim.tv_sec - 1, st.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, d.at("script").c_str(), earlier, 0), 0);
  harness::fresh();
  line_format_saves = true;
  // Keys for the load's notice and for the one that says script.save is newer.
  harness::run_program({d.at("script")}, {'x', con::key::esc, con::key::esc, 'X'});
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "scred: unsaved text written to " + d.at("script.save.1"));
  EXPECT_EQ(read_bytes(d.at("script.save.1")), image(lines_t{"X#!/bin/sh", "        echo one", "last        line"}));
}

// The next start on the file names an emergency save newer than the file,
// and one beside a file that is gone when the file is made anew; an older
// save is not named.
TEST_F(Rescue, TheNextStartNamesTheSave) {
  const std::string notice = "f.txt.save holds unsaved text. Press a KEY";
  const struct {
    const char* what;
    bool file, file_older;
    std::vector<std::uint16_t> keys;
    bool named;
  } cases[] = {
      {"the file older than its save", true, true, {'x'}, true},
      {"the file newer than its save", true, false, {'x'}, false},
      {"the file gone, made anew", false, false, {'x', 'y'}, true},
  };
  for (const auto& c : cases) {
    harness::fresh();
    std::filesystem::remove(d.at("f.txt"));
    write_bytes(d.at("f.txt.save"), "the unsaved text\n");
    if (c.file) {
      write_bytes(d.at("f.txt"), "the file\n");
      const auto save_time = std::filesystem::last_write_time(d.at("f.txt.save"));
      std::filesystem::last_write_time(d.at("f.txt"), save_time + std::chrono::hours(c.file_older ? -1 : 1));
    }
    harness::run_program({d.at("f.txt")}, c.keys);
    EXPECT_EQ(harness::dump().find(notice) != std::string::npos, c.named) << c.what << "\n" << harness::dump();
  }
}

TEST_F(Rescue, WritesNothingWithoutUnsavedChanges) {
  edit(some_text, d.at("file.txt"), false);  // only looked at: a file named on the command line has `save` 0
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "");
  InDir here(d.path);
  edit(some_text, "", false);
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "");
  for (const char* line : {"", "      "}) {
    edit({line}, "");  // a new buffer: there is no text to lose
    EXPECT_EQ(std::string(emergency_save(SIGHUP)), "");
  }
  EXPECT_TRUE(d.entries().empty()) << d.entries().front();
  edit({""}, d.at("emptied.txt"));  // a file emptied: that is a change
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "scred: unsaved text written to " + d.at("emptied.txt.save"));
}

TEST_F(Rescue, TakesTheFirstFreeNameAndNeverFollowsOrReplacesOne) {
  write_bytes(d.at("victim"), "someone else's file");
  write_bytes(d.at("f.save"), "an older save");
  ASSERT_EQ(symlink(d.at("victim").c_str(), d.at("f.save.1").c_str()), 0);
  ASSERT_EQ(symlink(d.at("nowhere").c_str(), d.at("f.save.2").c_str()), 0);  // dangling
  ASSERT_EQ(mkdir(d.at("f.save.3").c_str(), 0700), 0);
  edit(some_text, d.at("f"));
  EXPECT_EQ(std::string(emergency_save(SIGTERM)), "scred: unsaved text written to " + d.at("f.save.4"));
  EXPECT_EQ(read_bytes(d.at("f.save.4")), image(some_text));
  EXPECT_EQ(read_bytes(d.at("f.save")), "an older save");
  EXPECT_EQ(read_bytes(d.at("victim")), "someone else's file");
  EXPECT_EQ(access(d.at("nowhere").c_str(), F_OK), -1) << "a dangling link's target was created";
  // The next ending takes the next name.
  EXPECT_EQ(std::string(emergency_save(SIGTERM)), "scred: unsaved text written to " + d.at("f.save.5"));
}

TEST_F(Rescue, UntitledTextGoesToTheWorkingDirectory) {
  InDir here(d.path);
  edit(some_text, "");
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "scred: unsaved text written to " + d.at("scred.save"));
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "scred: unsaved text written to " + d.at("scred.save.1"));
  EXPECT_EQ(read_bytes(d.at("scred.save.1")), image(some_text));
}

// The line names a file it could not write escaped, with the system's reason.
TEST_F(Rescue, NamesAHostileDirectoryEscaped) {
  Home none("");  // no home to fall back on
  write_bytes(d.at("plain"), "");
  setenv("XDG_STATE_HOME", d.at("plain").c_str(), 1);  // no state directory either: a file is in its way
  const char* was = std::getenv("LC_ALL");
  const std::string saved = was ? was : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  edit(some_text, d.at("gone\x1b]2;PWN\x07\x85/f\x1b[31m"));  // a directory that is not there
  const std::string told = emergency_save(SIGTERM);
  if (was) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_EQ(told, "scred: unsaved text could not be written to " + d.path +
                      "/gone\\e]2;PWN\\a\\x85/f\\e[31m.save: No such file or directory");
}

// Run `body` in a forked child and return what it tells back through a pipe,
// or "exit N" when it ends otherwise than with 0 (77: it could not set up).
std::string told_by_child(const std::function<std::string()>& body) {
  int link[2];
  if (pipe(link) != 0) return "no pipe";
  const int code = in_child([&] {
    close(link[0]);
    const std::string told = body();
    return write(link[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 3;
  });
  close(link[1]);
  std::string told;
  char buf[512];
  for (ssize_t n; (n = read(link[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<std::size_t>(n));
  close(link[0]);
  return code == 0 ? told : "exit " + std::to_string(code);
}

// The one file in a directory whose name starts so, or "".
std::string only_file(const std::string& dir, const std::string& start) {
  std::string found;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().filename().string().rfind(start, 0) == 0) {
      if (!found.empty()) return "several: " + found + ", " + e.path().string();
      found = e.path();
    }
  return found;
}

// As an unprivileged user whose file's directory is not writable: the text
// goes to the state directory, else $HOME, else a directory of its own under
// $TMPDIR; with none of them writable, the line says why nothing was written.
TEST_F(Rescue, GoesToTheNextPlaceWhenTheDirectoryCannotTakeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: makes directories the unprivileged user cannot write";
  ASSERT_EQ(mkdir(d.at("locked").c_str(), 0755), 0);  // root's: nobody cannot write here
  for (const char* own : {"home", "state"}) {
    ASSERT_EQ(mkdir(d.at(own).c_str(), 0700), 0);
    ASSERT_EQ(chown(d.at(own).c_str(), nobody_uid(), static_cast<gid_t>(-1)), 0);
  }
  ASSERT_EQ(mkdir(d.at("tmp").c_str(), 01777), 0);
  ASSERT_EQ(chmod(d.at("tmp").c_str(), 01777), 0);
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  const std::string none;  // the variable unset
  struct Case {
    std::string file;              // the text's file, "" for untitled text
    std::string state, home, tmp;  // $XDG_STATE_HOME, $HOME, $TMPDIR ("" unset)
    std::string written;           // where the text goes: a path, or the start of one under tmp/
  } cases[] = {
      {d.at("locked/f.txt"), d.at("state"), d.at("home"), d.at("tmp"), d.at("state/scred/f.txt.save")},
      {d.at("locked/f.txt"), d.at("locked"), d.at("home"), d.at("tmp"), d.at("home/f.txt.save")},
      {"", d.at("locked"), d.at("home"), d.at("tmp"), d.at("home/scred.save")},
      {"", none, d.at("home"), d.at("tmp"), d.at("home/.local/state/scred/scred.save")},
      {d.at("locked/f.txt"), none, none, d.at("tmp"), d.at("tmp/scred-")},
      {d.at("locked/f.txt"), none, d.at("locked"), d.at("tmp"), d.at("tmp/scred-")},
      {d.at("locked/g.txt"), d.at("locked"), d.at("locked"), d.at("locked"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.file.empty() ? "untitled" : c.file) + ", state " + c.state + ", home " + c.home);
    edit(some_text, c.file);
    const std::string told = told_by_child([&] {
      if (chdir(d.at("locked").c_str()) != 0 || !become_nobody()) return std::string("no nobody");
      for (auto [var, value] : {std::pair{"XDG_STATE_HOME", &c.state}, {"HOME", &c.home}, {"TMPDIR", &c.tmp}}) {
        if (value->empty()) unsetenv(var);
        else setenv(var, value->c_str(), 1);
      }
      return std::string(emergency_save(SIGTERM));
    });
    if (c.written.empty()) {
      EXPECT_EQ(told,
                "scred: unsaved text could not be written to " + d.at("locked/g.txt.save") + ": Permission denied");
    } else {
      const std::string prefix = "scred: unsaved text written to ";
      ASSERT_EQ(told.rfind(prefix + c.written, 0), 0u) << told;
      const std::string path = told.substr(prefix.size());
      EXPECT_EQ(read_bytes(path), image(some_text));
      struct stat st, dir;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &dir), 0);
      EXPECT_TRUE(st.st_uid == nobody_uid() && (st.st_mode & 07777) == 0600) << path;
      if (c.written != d.at("tmp/scred-")) {
        EXPECT_EQ(path, c.written);
      }
      if (path.substr(0, path.rfind('/')) != d.at("home")) {
        EXPECT_EQ(dir.st_mode & 07777, 0700u) << "the directory of " << path;
      }
      std::filesystem::remove_all(path.rfind(d.at("tmp"), 0) == 0 ? path.substr(0, path.rfind('/')) : path);
    }
    std::vector<std::string> locked;
    for (const auto& e : std::filesystem::directory_iterator(d.at("locked"))) locked.push_back(e.path());
    EXPECT_TRUE(locked.empty()) << locked.front();
    EXPECT_TRUE(std::filesystem::is_empty(d.at("tmp"))) << "a directory made under $TMPDIR stays empty";
  }
}

// Names another user planted, every numbered one, in a shared sticky
// directory: the text takes a name of its own beside them, even with no $HOME.
TEST_F(Rescue, PlantedNamesDoNotPushTheTextAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: plants names as another user";
  ASSERT_EQ(mkdir(d.at("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(d.at("shared").c_str(), 01777), 0);
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  constexpr uid_t OTHER = 1234;
  for (int n = 0; n <= 999; ++n) {
    const std::string planted = d.at("shared/b.txt.save") + (n ? "." + std::to_string(n) : "");
    if (n % 2) ASSERT_EQ(symlink(d.at("victim").c_str(), planted.c_str()), 0);
    else write_bytes(planted, "planted");
    ASSERT_EQ(lchown(planted.c_str(), OTHER, OTHER), 0);
  }
  edit(some_text, d.at("shared/b.txt"));
  const std::string told = told_by_child([&] {
    if (!become_nobody()) return std::string("no nobody");
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("TMPDIR");
    return std::string(emergency_save(SIGTERM));
  });
  const std::string prefix = "scred: unsaved text written to " + d.at("shared/b.txt.save.");
  ASSERT_EQ(told.rfind(prefix, 0), 0u) << told;
  const std::string path = told.substr(told.find(d.path));
  EXPECT_EQ(path.size(), d.at("shared/b.txt.save.XXXXXX").size()) << path;
  EXPECT_EQ(read_bytes(path), image(some_text));
  EXPECT_EQ(read_bytes(d.at("shared/b.txt.save.998")), "planted");
  EXPECT_FALSE(std::filesystem::exists(d.at("victim")));
}

// A name as long as a name can be: the save's name keeps its start (cut at
// the start of a character) and the .save, and fits.
TEST_F(Rescue, ALongNameIsShortenedKeepingItsStart) {
  struct Utf8 {  // the line shows the name's characters as they are
    const char* was = std::getenv("LC_ALL");
    std::string saved = was ? was : "";
    Utf8() { setenv("LC_ALL", "C.UTF-8", 1); }
    ~Utf8() {
      if (was) setenv("LC_ALL", saved.c_str(), 1);
      else unsetenv("LC_ALL");
    }
  } locale;
  std::string utf8;
  while (utf8.size() < 248) utf8 += "\xc3\xa9";  // é, two bytes each
  for (const std::string& leafname : {std::string(248, 'n') + ".txt", utf8 + ".txt", std::string(255, 'm')}) {
    SCOPED_TRACE(leafname.size());
    const std::string file = d.at(leafname);
    edit(some_text, file);
    for (const char* tail : {"", ".1"}) {
      const std::string told = emergency_save(SIGTERM);
      const std::string prefix = "scred: unsaved text written to " + d.path + "/";
      ASSERT_EQ(told.rfind(prefix, 0), 0u) << told;
      const std::string leaf = told.substr(prefix.size());
      EXPECT_LE(leaf.size(), static_cast<std::size_t>(NAME_MAX));
      const std::string end = std::string(".save") + tail;
      ASSERT_GT(leaf.size(), end.size() + 200);
      EXPECT_EQ(leaf.substr(leaf.size() - end.size()), end);
      const std::string start = leaf.substr(0, leaf.size() - end.size());
      EXPECT_EQ(leafname.rfind(start, 0), 0u) << "the name's start, kept";
      if (leafname == utf8 + ".txt") {
        EXPECT_EQ(start.size() % 2, 0u) << "cut inside a character";
      }
      EXPECT_EQ(read_bytes(d.at(leaf)), image(some_text));
    }
  }
}

// A text bigger than the room left: the first file that takes only part of
// it stays, named as partial, until a place takes all of it; then it goes.
TEST_F(Rescue, AFullDiskKeepsThePartWrittenUntilAPlaceTakesAll) {
  lines_t big(2000, std::string(100, 'x'));  // 252,000 bytes written
  big.back() = "the last line";
  ASSERT_EQ(mkdir(d.at("small").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.at("home").c_str(), 0755), 0);
  edit(big, d.at("small/f.txt"));
  const std::string report = told_by_child([&] {
    // A file system of 64 KiB of its own, seen by this child only.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", d.at("small").c_str(), "tmpfs", 0, "size=64k") != 0)
      _exit(77);
    auto left = [&] {
      std::string s;
      for (const auto& e : std::filesystem::recursive_directory_iterator(d.at("small")))
        if (!e.is_directory()) s += "\nleft " + e.path().string();
      return s;
    };
    mkdir(d.at("small/tmp").c_str(), 01777);
    chmod(d.at("small/tmp").c_str(), 01777);
    setenv("TMPDIR", d.at("small/tmp").c_str(), 1);
    setenv("XDG_STATE_HOME", d.at("small/state").c_str(), 1);
    setenv("HOME", d.at("home").c_str(), 1);
    std::string said = emergency_save(SIGTERM);
    said += left();
    setenv("HOME", d.at("small").c_str(), 1);  // nowhere else to go: full as well
    said += "\n" + std::string(emergency_save(SIGTERM));
    said += left();
    std::error_code ec;
    const bool tmp_empty = std::filesystem::is_empty(d.at("small/tmp"), ec);
    said += tmp_empty ? "" : "\nleft in $TMPDIR";
    const std::string part = read_bytes(d.at("small/f.txt.save.partial"));
    said += "\n" + std::to_string(part.size());
    said += image(big).compare(0, part.size(), part) == 0 ? " bytes, the text's start" : " bytes, not the text's start";
    return said;
  });
  if (report == "exit 77") GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string part = d.at("small/f.txt.save.partial");
  const std::size_t bytes = report.empty() ? 0 : std::stoul(report.substr(report.rfind('\n') + 1));
  EXPECT_EQ(report, "scred: unsaved text written to " + d.at("home/f.txt.save") +
                        "\nscred: unsaved text written only in part to " + part + ": No space left on device" +
                        "\nleft " + part + "\n" + std::to_string(bytes) + " bytes, the text's start");
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(read_bytes(d.at("home/f.txt.save")), image(big));
}

// Past a file size limit, which holds everywhere: the part written stays,
// once, and the line says why it is only part.
TEST_F(Rescue, AFileSizeLimitKeepsThePartWrittenOnce) {
  lines_t big(2000, std::string(100, 'y'));
  edit(big, d.at("f.txt"));
  Home home(d.path);
  const std::string told = told_by_child([&] {
    rlimit lim{65536, 65536};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return std::string("no limit");
    return std::string(emergency_save(SIGTERM));
  });
  EXPECT_EQ(told, "scred: unsaved text written only in part to " + d.at("f.txt.save.partial") + ": File too large");
  EXPECT_EQ(read_bytes(d.at("f.txt.save.partial")), image(big).substr(0, 65536));
  EXPECT_EQ(only_file(d.path, ""), d.at("f.txt.save.partial")) << "the part is kept once";
}

// The whole way through the editor: typed text, then a hang-up at the key wait.
TEST_F(Rescue, HangUpAtTheKeyWaitSavesTypedText) {
  InDir here(d.path);
  harness::backend.ended_by = SIGHUP;
  auto o = harness::run_program({}, file_test::keys({{'x'}, harness::typed("rescued")}));
  harness::backend.ended_by = 0;
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 128 + SIGHUP);
  EXPECT_EQ(o.farewell, "scred: unsaved text written to " + d.at("scred.save"));
  EXPECT_EQ(read_bytes(d.at("scred.save")), image("rescued"));
}

TEST_F(Rescue, UserEndingWritesNothing) {
  InDir here(d.path);
  auto o = harness::run_program({}, file_test::keys({{'x'}, harness::typed("typed"), {con::key::alt_x, 'n'}}));
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(d.entries().empty()) << d.entries().front();
}

}  // namespace

// A save earlier in the run leaves its writer set to give up on a quit
// signal; the emergency save, which runs because of one, must still write.
TEST_F(Rescue, WritesAfterAnEarlierSaveWhileTheQuitSignalIsPending) {
  int code = in_child([&] {
    con::catch_signals();
    edit({"saved once"}, d.at("f.txt"));
    harness::press({con::key::f2});
    if (read_bytes(d.at("f.txt")) != image("saved once")) return 2;
    harness::press(harness::typed("then "));
    std::raise(SIGTERM);
    if (!con::quit_pending()) return 3;
    const std::string told = emergency_save(SIGTERM);
    if (told != "scred: unsaved text written to " + d.at("f.txt.save")) return 4;
    return read_bytes(d.at("f.txt.save")) == image("then saved once") ? 0 : 5;
  });
  EXPECT_EQ(code, 0) << "2 first save, 3 no signal noted, 4 told otherwise, 5 wrong text";
}
