// The emergency save: what it writes, the names it takes and never takes,
// where it goes when the file's directory cannot take it, and what it does
// when the disk is full or the file too big.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "harness.h"
#include "keys.h"
#include "rescue.h"
#include "state.h"
#include "terminal.h"
#include "test_file_fixture.h"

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
  void SetUp() override { harness::fresh(); }
  TempDir d;

  // A changed text that belongs to the file at `path` ("" for no file).
  void edit(const lines_t& text, const std::string& path) {
    if (path.empty()) {
      name[0] = '\0';
      std::strcpy(title, "UNTITLED");
    } else {
      std::strcpy(name, path.c_str());
      std::strcpy(title, "FILE.TXT");
    }
    harness::set_text(text);
    save = 0;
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
  harness::fresh();
  line_format_saves = true;
  harness::run_program({d.at("script")}, {'x', 'k', 'X'});  // a key for the load's notice
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "scred: unsaved text written to " + d.at("script.save.1"));
  EXPECT_EQ(read_bytes(d.at("script.save.1")), image(lines_t{"X#!/bin/sh", "        echo one", "last        line"}));
}

TEST_F(Rescue, WritesNothingWithoutUnsavedChanges) {
  edit(some_text, d.at("file.txt"));
  save = 1;
  EXPECT_EQ(std::string(emergency_save(SIGHUP)), "");
  InDir here(d.path);
  edit(some_text, "");
  save = 1;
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

// As an unprivileged user: a directory the user cannot write sends the text
// to $HOME; with $HOME unwritable too, the line says why nothing was written.
TEST_F(Rescue, GoesHomeWhenTheDirectoryCannotTakeIt) {
  ASSERT_EQ(mkdir(d.at("locked").c_str(), 0755), 0);  // root's: nobody cannot write here
  ASSERT_EQ(mkdir(d.at("home").c_str(), 0700), 0);
  ASSERT_EQ(chown(d.at("home").c_str(), nobody_uid(), static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  struct Case {
    std::string file;      // the text's file, "" for untitled text
    std::string home;      // $HOME
    std::string told;      // the line for the user
    std::string written;   // the file that holds the text, "" for none
  } cases[] = {
      {d.at("locked/f.txt"), d.at("home"), "scred: unsaved text written to " + d.at("home/f.txt.save"),
       d.at("home/f.txt.save")},
      {"", d.at("home"), "scred: unsaved text written to " + d.at("home/scred.save"), d.at("home/scred.save")},
      {d.at("locked/g.txt"), d.at("locked"),
       "scred: unsaved text could not be written to " + d.at("locked/g.txt.save") + ": Permission denied", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.empty() ? "untitled" : c.file);
    edit(some_text, c.file);
    // The child tells the line back through a pipe.
    int link[2];
    ASSERT_EQ(pipe(link), 0);
    const int code = in_child([&] {
      close(link[0]);
      if (chdir(d.at("locked").c_str()) != 0 || !become_nobody()) return 2;
      setenv("HOME", c.home.c_str(), 1);
      const std::string told = emergency_save(SIGTERM);
      return write(link[1], told.data(), told.size()) == static_cast<ssize_t>(told.size()) ? 0 : 3;
    });
    close(link[1]);
    std::string told;
    char buf[512];
    for (ssize_t n; (n = read(link[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<std::size_t>(n));
    close(link[0]);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(told, c.told);
    if (!c.written.empty()) {
      EXPECT_EQ(read_bytes(c.written), image(some_text));
    }
    std::vector<std::string> locked;
    for (const auto& e : std::filesystem::directory_iterator(d.at("locked"))) locked.push_back(e.path());
    EXPECT_TRUE(locked.empty()) << locked.front();
    std::filesystem::remove_all(c.written.empty() ? d.at("home/none") : c.written);
  }
}

// A text bigger than the room left: no half-written save stays behind, the
// text goes to $HOME instead, and when that fails too the line says why.
TEST_F(Rescue, FullDiskLeavesNoHalfSaveAndGoesHome) {
  lines_t big(2000, std::string(100, 'x'));  // 252,000 bytes written
  big.back() = "the last line";
  ASSERT_EQ(mkdir(d.at("small").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.at("home").c_str(), 0755), 0);
  edit(big, d.at("small/f.txt"));
  int link[2];
  ASSERT_EQ(pipe(link), 0);
  const int code = in_child([&] {
    close(link[0]);
    // A file system of 64 KiB of its own, seen by this child only.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", d.at("small").c_str(), "tmpfs", 0, "size=64k") != 0)
      return 77;
    setenv("HOME", d.at("home").c_str(), 1);
    std::string report = emergency_save(SIGTERM);
    for (const auto& e : std::filesystem::directory_iterator(d.at("small"))) report += "\nleft " + e.path().string();
    setenv("HOME", d.at("small").c_str(), 1);  // nowhere else to go: full as well
    report += "\n" + std::string(emergency_save(SIGTERM));
    for (const auto& e : std::filesystem::directory_iterator(d.at("small"))) report += "\nleft " + e.path().string();
    return write(link[1], report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3;
  });
  close(link[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(link[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  close(link[0]);
  if (code == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(code, 0);
  EXPECT_EQ(report, "scred: unsaved text written to " + d.at("home/f.txt.save") +
                        "\nscred: unsaved text could not be written to " + d.at("small/f.txt.save") +
                        ": No space left on device");
  EXPECT_EQ(read_bytes(d.at("home/f.txt.save")), image(big));
}

TEST_F(Rescue, FileSizeLimitLeavesNoHalfSave) {
  lines_t big(2000, std::string(100, 'y'));
  edit(big, d.at("f.txt"));
  Home home(d.path);
  const int code = in_child([&] {
    rlimit lim{65536, 65536};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
    const std::string told = emergency_save(SIGTERM);
    return told == "scred: unsaved text could not be written to " + d.at("f.txt.save") + ": File too large" ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << "the child was ended by a signal, or told otherwise";
  EXPECT_TRUE(d.entries().empty()) << d.entries().front();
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
