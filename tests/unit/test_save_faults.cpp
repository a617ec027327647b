// Saving when the world fails or says no: size limits, full and failing disks,
// read-only files and directories, other users' files, hard links, bind
// mounts, swapped symbolic links, FIFOs and devices, a signal in mid-save.
// Each case runs F2 in a child with a time limit and checks the file on disk
// (the old one byte for byte, or the new one with all the old one had), the
// message shown, the text kept, and that nothing is left behind.
#include <gtest/gtest.h>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "keys.h"
#include "state.h"
#include "terminal.h"
#include "test_fault_fixture.h"
#include "test_file_fixture.h"
#include "textfile.h"

using file_test::image;
using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;
using harness::cells;
namespace K = con::key;

namespace {

using lines_t = std::vector<std::string>;
using text_fn = std::function<std::string(const TempDir&)>;
using step_fn = std::function<void(const TempDir&)>;

const std::string OLD = image(lines_t{"first", "second", "third"});  // every old file
constexpr uid_t OTHER = 1234;  // a user who is neither root nor nobody

// The text saved: n lines of its own, long enough to overrun the limits.
lines_t new_text(int n) {
  lines_t out;
  for (int i = 1; i <= n; ++i) out.push_back("changed line " + std::to_string(i));
  return out;
}

constexpr uid_t MINE = static_cast<uid_t>(-1);  // the owner a file gets by default: whoever runs the test
constexpr gid_t MY_GROUP = static_cast<gid_t>(-1);

// A case set-up the machine cannot make (giving a file to another user
// needs root): the case is skipped with this reason.
struct Unable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Give a path an owner and a group, unless both are the user's own.
void own(const std::string& path, uid_t uid, gid_t gid) {
  if (uid == MINE && gid == MY_GROUP) return;
  if (chown(path.c_str(), uid, gid) == 0) return;
  if (errno == EPERM) throw Unable("needs root: gives " + path + " to another user");
  throw std::runtime_error("cannot set up " + path);
}

// Make a file with these bytes, mode and owner.
void make(const std::string& path, const std::string& bytes, mode_t mode, uid_t uid = MINE, gid_t gid = MY_GROUP) {
  write_bytes(path, bytes);
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot set up " + path);
  own(path, uid, gid);
}

// Make a directory with this mode and owner.
void make_dir(const std::string& path, mode_t mode, uid_t uid = MINE, gid_t gid = MY_GROUP) {
  if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot set up " + path);
  own(path, uid, gid);
}

// The names in a directory, sorted, or "?" when it cannot be read.
std::string listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  if (ec) return "?";
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& n : names) s += n + " ";
  return s;
}

// Mount a small tmpfs at dir (in the child's own mount namespace).
std::string small_disk(const std::string& dir) {
  make_dir(dir, 0777);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k,mode=0777") != 0)
    return std::string(fault::SKIPPED) + "cannot mount a tmpfs";
  return "";
}

// Set or clear a file's immutable flag; false when the file system will not.
bool set_immutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// An access control list giving `nobody` read access, as the kernel stores it.
std::string acl_for_nobody() {
  struct entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const entry entries[] = {{0x01, 6, ~0u}, {0x02, 4, fault::NOBODY}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::uint32_t version = 2;
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

// The extended attributes of a file, name and value, or "?".
std::string xattrs_of(const std::string& path) {
  char names[4096], value[4096];
  ssize_t n = listxattr(path.c_str(), names, sizeof names);
  if (n < 0) return "?";
  std::vector<std::string> all;
  for (const char* at = names; at < names + n; at += std::strlen(at) + 1) {
    ssize_t v = getxattr(path.c_str(), at, value, sizeof value);
    all.push_back(std::string(at) + "=" + (v < 0 ? "?" : std::string(value, static_cast<std::size_t>(v))));
  }
  std::sort(all.begin(), all.end());
  std::string s;
  for (const auto& x : all) s += x + ";";
  return s;
}

// A limit on the size of the files the process writes.
std::string size_limit() {
  struct rlimit lim{2000, 2000};
  return setrlimit(RLIMIT_FSIZE, &lim) == 0 ? "" : "cannot set a size limit";
}

// Writes to files failing with EIO.
std::string write_eio() {
  return fault::fail_with_eio({SYS_write, SYS_pwrite64}, fault::answer_fd, 4096)
             ? ""
             : std::string(fault::SKIPPED) + "no seccomp filter";
}

// Flushes to disk failing with EIO.
std::string fsync_eio() {
  return fault::fail_with_eio({SYS_fsync, SYS_fdatasync}, fault::answer_fd)
             ? ""
             : std::string(fault::SKIPPED) + "no seccomp filter";
}

// One way a save meets the world.
struct SaveCase {
  const char* what;
  fault::Child how;
  text_fn prepare;              // in the child, as root: the files; the path to load ("skip: ..." to skip)
  step_fn after_load = nullptr; // in the child, as root, after loading: what changes under the editor
  std::function<std::string()> fault = nullptr;  // as the user, right before the save
  bool saves = false;           // the save succeeds
  std::string kept = "f";       // the file that must hold the old text, or after success the new
  bool in_place = false;        // after success the file is the same inode
  std::vector<std::uint16_t> keys = {K::f2};
  int lines = 1000;             // lines of the text saved
  text_fn extra = nullptr;      // further checks after the save
  step_fn cleanup = nullptr;    // what the directory needs before it can be removed
};

// Load the case's file, change the text and save as the case says; what went
// wrong, or "". A failed save must say `cause`.
std::string run_case(const SaveCase& c, const TempDir& d, const std::string& cause = "") {
  const lines_t text = new_text(c.lines);
  struct stat before {};
  std::string kept, kept_dir, path, dir_before;
  auto prepare = [&]() -> std::string {
    setenv("TMPDIR", d.at("tmp").c_str(), 1);
    make_dir(d.at("tmp"), 01777);
    setenv("XDG_STATE_HOME", d.at("state").c_str(), 1);
    make_dir(d.at("state"), 01777);
    std::string p;
    try {
      p = c.prepare(d);
    } catch (const Unable& e) {
      return std::string(fault::SKIPPED) + e.what();
    }
    if (p.rfind(fault::SKIPPED, 0) == 0) return p;
    path = p[0] == '/' ? p : d.at(p);
    kept = c.kept.empty() ? "" : c.kept[0] == '/' ? c.kept : d.at(c.kept);
    harness::fresh();
    std::strcpy(name, path.c_str());
    if (fileopen(1) == 0) return "the file did not load";
    harness::set_text(text);
    save = 0;
    if (!kept.empty()) {
      if (stat(kept.c_str(), &before) != 0) return "no file " + kept;
      kept_dir = kept.substr(0, kept.rfind('/'));
    }
    if (c.after_load) c.after_load(d);
    if (!kept.empty()) dir_before = listing(kept_dir);
    return "";
  };
  auto body = [&]() -> std::string {
    std::string problem = c.fault ? c.fault() : "";
    if (!problem.empty()) return problem;
    harness::press(c.keys);
    std::string bad;
    auto expect = [&](bool ok, const std::string& what) {
      if (!ok) bad += what + "; ";
    };
    if (c.saves) {
      expect(save == 1, "not marked saved");
      expect(harness::boxed_message().find("Error") == std::string::npos, "an error was shown");
    } else {
      expect(save == 0, "marked saved");
      expect(harness::boxed_message() == "Error: " + cause + ". Press a KEY",
             "shows [" + harness::boxed_message() + "]");
    }
    expect(harness::lines() == text, "the text changed");
    if (!kept.empty()) {
      struct stat after {};
      std::string bytes;
      try {
        bytes = read_bytes(kept);
      } catch (const std::exception&) {
        bytes = "(unreadable)";
      }
      if (c.saves) expect(bytes == image(text), "the file does not hold the new text");
      else expect(bytes == OLD, "the old file changed: " + std::to_string(bytes.size()) + " bytes");
      expect(stat(kept.c_str(), &after) == 0, "the file is gone");
      expect(after.st_uid == before.st_uid && after.st_gid == before.st_gid, "owner or group changed");
      expect((after.st_mode & 07777) == (before.st_mode & 07777), "permission bits changed");
      expect(after.st_nlink == before.st_nlink, "hard links changed");
      if (c.in_place) expect(after.st_ino == before.st_ino, "not written in place");
      if (!c.saves)
        expect(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec,
               "the file's time changed (the next save would ask about a change on disk)");
      expect(listing(kept_dir) == dir_before, "left in its directory: " + listing(kept_dir));
    }
    expect(listing(d.at("tmp")).empty(), "left in $TMPDIR: " + listing(d.at("tmp")));
    const std::string state = listing(d.at("state/scred"));
    expect(state.empty() || state == "?", "left in the state directory: " + state);
    if (c.extra) bad += c.extra(d);
    if (c.cleanup) c.cleanup(d);
    return bad;
  };
  return fault::run(c.how, prepare, body);
}

fault::Child user() {
  fault::Child c;
  c.as_nobody = true;
  return c;
}
fault::Child mounts() {
  fault::Child c;
  c.own_mounts = true;
  return c;
}

// One case to a few lines, laid out by hand.
// clang-format off
const SaveCase save_cases[] = {
    // ---- the save fails: the old file stays as it was ----
    {"a size limit", {}, [](const TempDir& d) { make(d.at("f"), OLD, 0640); return std::string("f"); },
     nullptr, size_limit},
    {"a size limit, two hard links (in place, put back)", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0640);
       link(d.at("f").c_str(), d.at("g").c_str());
       return std::string("f");
     },
     nullptr, size_limit},
    {"a full file system", mounts(),
     [](const TempDir& d) {
       std::string skip = small_disk(d.at("disk"));
       if (!skip.empty()) return skip;
       make(d.at("disk/f"), OLD, 0644);
       return std::string("disk/f");
     },
     nullptr, nullptr, false, "disk/f"},
    {"a full file system, two hard links (in place, put back)", mounts(),
     [](const TempDir& d) {
       std::string skip = small_disk(d.at("disk"));
       if (!skip.empty()) return skip;
       make(d.at("disk/f"), OLD, 0644);
       link(d.at("disk/f").c_str(), d.at("disk/g").c_str());
       return std::string("disk/f");
     },
     nullptr, nullptr, false, "disk/f"},
    {"EIO on write", {}, [](const TempDir& d) { make(d.at("f"), OLD, 0644); return std::string("f"); }, nullptr,
     write_eio},
    {"EIO on write, two hard links", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0644);
       link(d.at("f").c_str(), d.at("g").c_str());
       return std::string("f");
     },
     nullptr, write_eio},
    {"EIO on flushing to disk", {}, [](const TempDir& d) { make(d.at("f"), OLD, 0644); return std::string("f"); },
     nullptr, fsync_eio},
    {"EIO on flushing to disk, two hard links", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0644);
       link(d.at("f").c_str(), d.at("g").c_str());
       return std::string("f");
     },
     nullptr, fsync_eio},
    {"a 0444 file of one's own", user(),
     [](const TempDir& d) {
       make_dir(d.at("home"), 0755, fault::NOBODY, fault::NOGROUP);
       make(d.at("home/f"), OLD, 0444, fault::NOBODY, fault::NOGROUP);
       return std::string("home/f");
     },
     nullptr, nullptr, false, "home/f"},
    {"another user's 0644 file in a writable directory", user(),
     [](const TempDir& d) {
       make_dir(d.at("shared"), 0777);
       make(d.at("shared/f"), OLD, 0644, OTHER, OTHER);
       return std::string("shared/f");
     },
     nullptr, nullptr, false, "shared/f"},
    {"an immutable file", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0644);
       if (!set_immutable(d.at("f"), true)) return std::string(fault::SKIPPED) + "no immutable files here";
       return std::string("f");
     },
     nullptr, nullptr, false, "f", false, {K::f2}, 1000, nullptr,
     [](const TempDir& d) { set_immutable(d.at("f"), false); }},
    {"a symbolic link swapped in for the file in a sticky directory", user(),
     [](const TempDir& d) {
       // The save refuses the stranger's link itself, whatever the host's
       // fs.protected_symlinks says.
       make_dir(d.at("home"), 0755, fault::NOBODY, fault::NOGROUP);
       make(d.at("home/.bashrc"), OLD, 0644, fault::NOBODY, fault::NOGROUP);
       make_dir(d.at("sticky"), 01777);
       make(d.at("sticky/log"), "a shared log\n", 0666, OTHER, OTHER);
       return std::string("sticky/log");
     },
     [](const TempDir& d) {  // the other user swaps it
       unlink(d.at("sticky/log").c_str());
       if (symlink(d.at("home/.bashrc").c_str(), d.at("sticky/log").c_str()) != 0 ||
           lchown(d.at("sticky/log").c_str(), OTHER, OTHER) != 0)
         throw std::runtime_error("cannot plant the link");
     },
     nullptr, false, "home/.bashrc", false, {K::f2, 'y'}},
    {"a FIFO without a reader", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0644);
       return std::string("f");
     },
     [](const TempDir& d) {
       mkfifo(d.at("pipe").c_str(), 0666);
       std::strcpy(name, d.at("pipe").c_str());
     },
     nullptr, false, "f"},
    {"a FIFO with a reader", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0644);
       return std::string("f");
     },
     [](const TempDir& d) {
       mkfifo(d.at("pipe").c_str(), 0666);
       open(d.at("pipe").c_str(), O_RDONLY | O_NONBLOCK);  // stays open in the child
       std::strcpy(name, d.at("pipe").c_str());
     },
     nullptr, false, "f"},
    {"/dev/full", {}, [](const TempDir&) { return std::string("/dev/null"); },
     [](const TempDir&) { std::strcpy(name, "/dev/full"); }, nullptr, false, ""},
    {"a quit signal in mid-save",
     [] {
       fault::Child c;
       c.syscall = SYS_write;
       c.nth = 2;
       c.min_bytes = 65536;
       return c;
     }(),
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0644);
       return std::string("f");
     },
     nullptr,
     [] {
       con::catch_signals();
       return std::string();
     },
     false, "f", false, {K::f2}, 20000},

    // ---- the save succeeds, keeping all the old file had ----
    {"two hard links", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0640);
       link(d.at("f").c_str(), d.at("g").c_str());
       return std::string("f");
     },
     nullptr, nullptr, true, "f", true, {K::f2}, 1000,
     [](const TempDir& d) {
       return read_bytes(d.at("g")) == read_bytes(d.at("f")) ? "" : "the other link kept the old text; ";
     }},
    {"two hard links on a full file system, the text shorter (the copy in $TMPDIR)", mounts(),
     [](const TempDir& d) {
       std::string skip = small_disk(d.at("disk"));
       if (!skip.empty()) return skip;
       make(d.at("disk/f"), image(lines_t(100, "old")), 0644);  // 12,600 of the 16,384 bytes
       link(d.at("disk/f").c_str(), d.at("disk/g").c_str());
       return std::string("disk/f");
     },
     nullptr, nullptr, true, "disk/f", true, {K::f2}, 10},
    {"a read-only directory", user(),
     [](const TempDir& d) {
       make_dir(d.at("ro"), 0755, fault::NOBODY, fault::NOGROUP);
       make(d.at("ro/f"), OLD, 0644, fault::NOBODY, fault::NOGROUP);
       chmod(d.at("ro").c_str(), 0555);
       return std::string("ro/f");
     },
     nullptr, nullptr, true, "ro/f", true},
    {"a bind-mounted file", mounts(),
     [](const TempDir& d) {
       make(d.at("src"), OLD, 0644);
       make(d.at("f"), "the mount point\n", 0644);
       if (mount(d.at("src").c_str(), d.at("f").c_str(), nullptr, MS_BIND, nullptr) != 0)
         return std::string(fault::SKIPPED) + "cannot bind-mount";
       return std::string("f");
     },
     nullptr, nullptr, true, "f", true, {K::f2}, 1000,
     [](const TempDir& d) {
       return read_bytes(d.at("src")) == read_bytes(d.at("f")) ? "" : "the mounted file kept the old text; ";
     }},
    {"another user's 0666 file in one's own directory", user(),
     [](const TempDir& d) {
       make_dir(d.at("home"), 0755, fault::NOBODY, fault::NOGROUP);
       make(d.at("home/f"), OLD, 0666, OTHER, OTHER);
       return std::string("home/f");
     },
     nullptr, nullptr, true, "home/f", true},
    {"root saving another user's file", {},
     [](const TempDir& d) {
       if (geteuid() != 0) return std::string(fault::SKIPPED) + "needs root";
       make(d.at("f"), OLD, 0640, fault::NOBODY, fault::NOGROUP);
       return std::string("f");
     },
     nullptr, nullptr, true},
    {"/dev/null", {}, [](const TempDir&) { return std::string("/dev/null"); }, nullptr, nullptr, true, ""},
    {"an access control list and a user attribute", {},
     [](const TempDir& d) {
       make(d.at("f"), OLD, 0640);
       const std::string acl = acl_for_nobody();
       if (setxattr(d.at("f").c_str(), "user.note", "kept", 4, 0) != 0 ||
           setxattr(d.at("f").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
         return std::string(fault::SKIPPED) + "no extended attributes here";
       write_bytes(d.at("attrs"), xattrs_of(d.at("f")));
       return std::string("f");
     },
     nullptr, nullptr, true, "f", false, {K::f2}, 1000,
     [](const TempDir& d) {
       return xattrs_of(d.at("f")) == read_bytes(d.at("attrs")) ? "" : "attributes now " + xattrs_of(d.at("f")) + "; ";
     }},
};
// clang-format on

// What each failed save says of its cause.
const std::map<std::string, std::string> causes = {
    {"a size limit", "File too large"},
    {"a size limit, two hard links (in place, put back)", "File too large"},
    {"a full file system", "No space left on device"},
    {"a full file system, two hard links (in place, put back)", "No space left on device"},
    {"EIO on write", "Input/output error"},
    {"EIO on write, two hard links", "Input/output error"},
    {"EIO on flushing to disk", "Input/output error"},
    {"EIO on flushing to disk, two hard links", "Input/output error"},
    {"a 0444 file of one's own", "Permission denied"},
    {"another user's 0644 file in a writable directory", "Permission denied"},
    {"an immutable file", "Operation not permitted"},
    {"a symbolic link swapped in for the file in a sticky directory", "Permission denied"},
    {"a FIFO without a reader", "No such device or address"},
    {"a FIFO with a reader", "No such device or address"},
    {"/dev/full", "No space left on device"},
    {"a quit signal in mid-save", "Interrupted system call"},
};

// A case's name for the test's name: its words run together, each capitalised.
std::string case_name(const char* what) {
  std::string name;
  bool word_start = true;
  for (const char* p = what; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch == '\'') continue;  // "one's" is one word
    if (!std::isalnum(ch)) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
    word_start = false;
  }
  return name;
}

class EachFault : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EachFault, KeepsTheOldFileOrSavesAllOfIt) {
  const SaveCase& c = save_cases[GetParam()];
  TempDir d;
  chmod(d.path.c_str(), 0755);
  if (!c.saves && !causes.count(c.what)) ADD_FAILURE() << "no cause given for " << c.what;
  const std::string answer = run_case(c, d, c.saves || !causes.count(c.what) ? "" : causes.at(c.what));
  if (const std::string why = fault::skip_reason(answer); !why.empty()) GTEST_SKIP() << c.what << ": " << why;
  EXPECT_EQ(answer, "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(SaveFaults, EachFault, ::testing::Range<std::size_t>(0, std::size(save_cases)),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return case_name(save_cases[param.param].what);
                         });

}  // namespace

namespace {

constexpr const char* CHANGED_QUESTION = "File changed on disk. Save anyway [y/n]:";

class ChangedOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { harness::fresh(); }
  TempDir d;

  // Load the file, then change the text.
  void load_and_edit(const std::string& path) {
    std::strcpy(name, path.c_str());
    ASSERT_NE(fileopen(1), 0);
    harness::set_text({"mine"});
    save = 0;
  }
};

// A plain save over a file that is no longer the one loaded asks; only "y"
// writes over it.
TEST_F(ChangedOnDisk, APlainSaveAsksFirst) {
  struct {
    const char* what;
    void (*change)(const TempDir&);
  } changes[] = {
      {"rewritten in place", [](const TempDir& dir) {
         struct stat st;
         stat(dir.at("f").c_str(), &st);
         write_bytes(dir.at("f"), "theirs\n");
         struct timespec later[2] = {st.st_atim, st.st_mtim};
         later[1].tv_sec += 5;  // a coarse clock could give the same time
         utimensat(AT_FDCWD, dir.at("f").c_str(), later, 0);
       }},
      {"replaced by another file", [](const TempDir& dir) {
         write_bytes(dir.at("other"), "theirs\n");
         rename(dir.at("other").c_str(), dir.at("f").c_str());
       }},
      {"removed", [](const TempDir& dir) { unlink(dir.at("f").c_str()); }},
  };
  struct {
    std::uint16_t key;
    bool saves;
  } answers[] = {{K::esc, false}, {'n', false}, {'N', false}, {'y', true}, {'Y', true}};
  for (const auto& c : changes) {
    for (const auto& answer : answers) {
      for (bool answering : {false, true}) {
        harness::fresh();
        write_bytes(d.at("f"), "loaded\n");
        load_and_edit(d.at("f"));
        c.change(d);
        if (answering) break;
        harness::press({K::f2});
        EXPECT_EQ(cells(13, 21, 60), CHANGED_QUESTION) << c.what;
        EXPECT_EQ(cells(13, 20, 20) + cells(13, 61, 61), "\xB3\xB3") << "the box's edges: " << c.what;
        EXPECT_EQ(save, 0) << c.what;
      }
      const bool existed = std::filesystem::exists(d.at("f"));
      const std::string before = existed ? read_bytes(d.at("f")) : "";
      const long bells = con::screen.bells;
      harness::press({K::f2, 'x', answer.key});  // a key that is no answer rings and changes nothing
      std::string what = std::string(c.what) + ", answered " + static_cast<char>(answer.key & 0xFF);
      EXPECT_EQ(con::screen.bells, bells + 1) << what;
      EXPECT_EQ(harness::lines(), lines_t{"mine"}) << what;
      if (answer.saves) {
        EXPECT_EQ(save, 1) << what;
        EXPECT_EQ(read_bytes(d.at("f")), image("mine")) << what;
      } else {
        EXPECT_EQ(save, 0) << what;
        EXPECT_EQ(std::filesystem::exists(d.at("f")), existed) << what;
        if (existed) {
          EXPECT_EQ(read_bytes(d.at("f")), before) << what;
        }
        EXPECT_EQ(cells(13, 21, 60).find("File changed"), std::string::npos) << "the question is gone: " << what;
        EXPECT_EQ(cells(3, 2, 5), "mine") << what;
      }
      std::filesystem::remove(d.at("f"));
    }
  }
}

TEST_F(ChangedOnDisk, NoQuestionWhenNothingChangedOrTheNameIsNew) {
  // Unchanged since the load, and again after saving (the saved file is the known one).
  write_bytes(d.at("f"), "loaded\n");
  load_and_edit(d.at("f"));
  harness::press({K::f2});
  EXPECT_EQ(save, 1);
  harness::set_text({"second"});
  save = 0;
  harness::press({K::f2});
  EXPECT_EQ(save, 1) << "the file the first save wrote is the one the text belongs to";
  EXPECT_EQ(read_bytes(d.at("f")), image("second"));

  // Save As asks only whether to write over a file that is there, not about a change.
  write_bytes(d.at("f"), "theirs\n");
  harness::set_text({"third"});
  save = 0;
  harness::backend.keys.clear();
  for (std::uint16_t k : file_test::keys({harness::typed(d.at("f")), {K::enter, 'y'}}))
    harness::backend.keys.push_back(k);
  filesave(1);
  EXPECT_EQ(save, 1);
  EXPECT_EQ(read_bytes(d.at("f")), image("third"));

  // A buffer started for a missing file asks when a file has appeared there.
  harness::fresh();
  harness::run_program({d.at("new")}, {'x', 'y'});  // CREATE? y
  ASSERT_STREQ(title, "new");
  write_bytes(d.at("new"), "someone else's\n");
  save = 0;
  harness::press({K::f2});
  EXPECT_EQ(cells(13, 21, 60), CHANGED_QUESTION);
  harness::press({K::f2, K::esc});
  EXPECT_EQ(read_bytes(d.at("new")), "someone else's\n");
  EXPECT_EQ(save, 0);
}

// Loading from what is not a plain file: nothing waits, the text stays when
// nothing can be read, an endless source is cut at the load limit and the
// text it gives can never be saved over the source by a plain F2.
TEST(LoadFaults, SpecialFilesNeverHangAndEndlessOnesAreCut) {
  TempDir d;
  mkfifo(d.at("pipe").c_str(), 0666);
  std::string answer = fault::run(
      {},
      [] { return std::string(); },
      [&]() -> std::string {
        std::string bad;
        for (bool writer : {false, true}) {
          harness::fresh();
          harness::set_text({"kept"});
          std::strcpy(title, "kept.txt");
          int w = writer ? open(d.at("pipe").c_str(), O_RDWR | O_NONBLOCK) : -1;  // a writer that writes nothing
          std::strcpy(name, d.at("pipe").c_str());
          try {
            fileopen(1);
          } catch (const con::Starved&) {
          }
          if (cells(13, 21, 59).find("Press a KEY") == std::string::npos) bad += "no message for a FIFO; ";
          if (harness::lines() != lines_t{"kept"} || std::strcmp(title, "kept.txt") != 0) bad += "text lost; ";
          if (w >= 0) close(w);
        }
        // /dev/zero and a sparse file of 4 GiB, under a lowered limit.
        for (const char* source : {"/dev/zero", "sparse"}) {
          std::string path = source[0] == '/' ? source : d.at(source);
          if (path != source) {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0 || ftruncate(fd, 4LL << 30) != 0) return "cannot make a sparse file";
            close(fd);
          }
          harness::fresh();
          load_limit = 1 << 20;
          std::strcpy(name, path.c_str());
          int replaced = 0;
          try {
            replaced = fileopen(1);
          } catch (const con::Starved&) {
            replaced = 1;  // waiting at the message
          }
          if (!replaced) bad += std::string(source) + " not loaded; ";
          if (cells(13, 21, 58) != "File too big, part loaded. Press a KEY")
            bad += std::string(source) + " shows [" + cells(13, 21, 58) + "]; ";
          long n = static_cast<long>(harness::lines().size());
          if (n < 1000 || n > (1 << 20) / 124 + 1) bad += std::string(source) + " gave " + std::to_string(n) + " lines; ";
          if (std::strcmp(title, "UNTITLED") != 0) bad += "titled " + std::string(title) + "; ";
          save = 0;
          harness::press({K::f2});
          if (cells(13, 26, 41) != "Enter file name:") bad += "F2 does not ask for a name; ";
        }
        load_limit = con::READ_LIMIT;
        return bad;
      });
  EXPECT_EQ(answer, "");
}

// A quit signal in the middle of a long load ends it at once: the old text
// stays, nothing is shown, and the key wait that follows ends the program.
TEST(LoadFaults, AQuitSignalStopsALongLoad) {
  fault::Child how;
  how.syscall = SYS_read;
  how.nth = 3;
  how.min_bytes = 65536;
  std::string answer = fault::run(
      how,
      [] {
        harness::fresh();
        harness::set_text({"the old text"});
        std::strcpy(title, "old.txt");
        std::strcpy(name, "/dev/zero");
        con::catch_signals();
        return std::string();
      },
      [] {
        std::string bad;
        if (fileopen(1) != 0) bad += "the load went on; ";
        if (harness::lines() != lines_t{"the old text"}) bad += "the old text is gone; ";
        if (std::strcmp(title, "old.txt") != 0) bad += "the title changed; ";
        if (con::quit_pending() == 0) bad += "the signal was not noted; ";
        return bad;
      });
  if (const std::string why = fault::skip_reason(answer); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(answer, "");
}

// A save lets go of the file it replaced in the background; the next save
// waits for that, so that on a disk with room for two copies of the file,
// but not three, save after save finds room, and no file stays open.
TEST(SaveFaults, SaveAfterSaveOnANearlyFullDiskFindsRoom) {
  TempDir d;
  std::string answer = fault::run(
      mounts(),
      [&] {
        make_dir(d.at("disk"), 0777);
        if (mount("tmpfs", d.at("disk").c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
          return std::string(fault::SKIPPED) + "cannot mount a tmpfs";
        write_bytes(d.at("disk/f"), image(lines_t(200, "old")));  // 25,200 bytes
        return std::string();
      },
      [&] {
        auto open_files = [] {
          int n = 0;
          for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
          return n;
        };
        harness::fresh();
        std::strcpy(name, d.at("disk/f").c_str());
        if (fileopen(1) == 0) return std::string("not loaded");
        const int before = open_files();
        std::string bad;
        for (int round = 1; round <= 5; ++round) {
          const lines_t text(200, "round " + std::to_string(round));
          harness::set_text(text);
          save = 0;
          harness::press({K::f2});
          if (save != 1) bad += "save " + std::to_string(round) + " failed; ";
          if (read_bytes(d.at("disk/f")) != image(text)) bad += "file " + std::to_string(round) + " wrong; ";
        }
        con::text_settle();
        if (open_files() != before) bad += "files left open: " + std::to_string(open_files() - before) + "; ";
        if (listing(d.at("disk")) != "f ") bad += "left behind: " + listing(d.at("disk")) + "; ";
        return bad;
      });
  if (const std::string why = fault::skip_reason(answer); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(answer, "");
}

// When the old file cannot be put back after a failed save in place, the
// complete copy of it stays and the second message names it.
TEST(SaveFaults, ACopyThatCouldNotBePutBackIsKeptAndNamed) {
  TempDir d;
  chmod(d.path.c_str(), 0755);
  const std::string old = image(lines_t(3000, "old"));  // larger than the limit set in mid-save
  write_bytes(d.at("f"), old);
  link(d.at("f").c_str(), d.at("g").c_str());
  fault::Child how;
  how.syscall = SYS_write;
  how.nth = 1;
  how.min_bytes = 65536;
  how.act = [](pid_t pid) {  // the disk quota runs out, as it were, while the file is rewritten
    struct rlimit lim{1000, 1000};
    prlimit(pid, RLIMIT_FSIZE, &lim, nullptr);
  };
  std::string answer = fault::run(
      how,
      [&] {
        harness::fresh();
        std::strcpy(name, d.at("f").c_str());
        if (fileopen(1) == 0) return std::string("not loaded");
        harness::set_text(new_text(3000));
        save = 0;
        return std::string();
      },
      [&] {
        std::string bad;
        harness::press({K::f2, 'k'});  // the key takes the first message, "Error.   Press a KEY"
        std::string line = cells(13, 21, 59);
        if (line.rfind("Old text in ...", 0) != 0) bad += "shows [" + line + "]; ";
        if (save != 0) bad += "marked saved; ";
        if (harness::lines() != new_text(3000)) bad += "text changed; ";
        return bad;
      });
  if (const std::string why = fault::skip_reason(answer); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(answer, "");
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(d.path))
    if (e.path().filename().string().rfind(".scred-old-", 0) == 0) kept = e.path();
  ASSERT_FALSE(kept.empty()) << listing(d.path);
  EXPECT_TRUE(read_bytes(kept) == old) << "the copy is the whole old file";
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace

namespace {

std::string hostile_root;  // the test's directory, where the other user looks for copies to replace
int planted = 0;           // copies of the old text the other user replaced

// Another user (nobody), at the moment the old file is being rewritten:
// every copy of old text it can reach under the test's directory is
// replaced by a file of its own, as a rename over its name.
void replace_copies(pid_t) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int n = 0;
    if (fault::become_nobody()) {
      namespace fs = std::filesystem;
      std::error_code ec;
      std::vector<fs::path> copies;
      for (fs::recursive_directory_iterator it(hostile_root, fs::directory_options::skip_permission_denied, ec), end;
           !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename();
        if (it->is_regular_file(ec) && leaf.find("old") != std::string::npos) copies.push_back(it->path());
      }
      for (const fs::path& p : copies) {
        const std::string mine = p.string() + ".mine";
        int fd = open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) continue;
        bool wrote = write(fd, "nobody's 17 bytes", 17) == 17;
        close(fd);
        if (wrote && rename(mine.c_str(), p.c_str()) == 0) ++n;
        else unlink(mine.c_str());
      }
    }
    _exit(n);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  planted += WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

// A file with two hard links (so rewritten in place) on a full disk: its
// copy cannot go beside it, and the new text fails to fit. Whatever $TMPDIR
// is, the file gets its own old text back, and the other user's file stays
// out of it.
TEST(SaveFaults, AnotherUserCannotReplaceTheCopyOfTheOldText) {
  if (geteuid() != 0) GTEST_SKIP() << "the other user is made by giving up root";
  struct {
    const char* what;
    mode_t mode;
    uid_t owner;
  } tmpdirs[] = {
      {"a $TMPDIR every user may write to", 0777, 0},
      {"the other user's $TMPDIR", 0755, fault::NOBODY},
      {"a sticky $TMPDIR, as /tmp is", 01777, 0},
  };
  for (const auto& t : tmpdirs) {
    TempDir d;
    chmod(d.path.c_str(), 0755);
    hostile_root = d.path;
    planted = 0;
    SaveCase c{t.what,
               mounts(),
               [&t](const TempDir& dir) {
                 std::string skip = small_disk(dir.at("disk"));
                 if (!skip.empty()) return skip;
                 make(dir.at("disk/f"), OLD, 0644);
                 link(dir.at("disk/f").c_str(), dir.at("disk/g").c_str());
                 // The rest of the disk taken: no room for a copy beside the file.
                 int fd = open(dir.at("disk/filler").c_str(), O_WRONLY | O_CREAT, 0644);
                 static const char page[4096] = {};
                 while (fd >= 0 && write(fd, page, sizeof page) > 0) {
                 }
                 close(fd);
                 chmod(dir.at("tmp").c_str(), t.mode);
                 chown(dir.at("tmp").c_str(), t.owner, t.owner);
                 return std::string("disk/f");
               },
               nullptr,
               nullptr,
               false,
               "disk/f"};
    c.how.syscall = SYS_write;
    c.how.nth = 1;
    c.how.min_bytes = 65536;
    c.how.act = replace_copies;
    std::string answer = run_case(c, d, "No space left on device");
    if (const std::string why = fault::skip_reason(answer); !why.empty()) GTEST_SKIP() << t.what << ": " << why;
    EXPECT_EQ(answer, "") << t.what;
    EXPECT_EQ(planted, 0) << "the other user replaced a copy of the old text: " << t.what;
  }
}

}  // namespace
