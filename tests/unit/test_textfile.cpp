// The platform's file services: text-mode reading and writing, the safe
// replacement of a file, the path split and merge, deleting and renaming.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_file_fixture.h"
#include "textfile.h"

using file_test::read_bytes;
using file_test::TempDir;
using file_test::write_bytes;

namespace {

con::TextIn in_file;    // the reader under test
con::TextOut out_file;  // the writer under test

// Everything a text-mode read of the file gives.
std::string read_text(const std::string& path) {
  if (!con::text_open(in_file, path.c_str())) throw std::runtime_error("cannot open " + path);
  std::string s;
  while (con::text_more(in_file)) {
    s.append(in_file.buf + in_file.pos, in_file.len - in_file.pos);
    in_file.pos = in_file.len;
  }
  con::text_close(in_file);
  return s;
}

// Write bytes through the text-mode writer; whether it succeeded.
bool write_text(const std::string& path, const std::string& bytes) {
  if (!con::text_create(out_file, path.c_str())) return false;
  con::text_write(out_file, bytes.data(), bytes.size());
  return con::text_finish(out_file);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(TextFile, ReadingDropsReturnsAndStopsAtCtrlZ) {
  const std::string big(con::TEXT_CHUNK - 1, 'x');
  struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "ab"},
      {"\r\r\r", ""},
      {"ab\x1a" "cd\n", "ab"},
      {"\x1a" "abc", ""},
      {"\xff\x80\x01\t\n", "\xff\x80\x01\t\n"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // across the reader's chunks: a return on the edge, then 0x1A further on
      {big + "\r\nyz" + std::string(10, '\r') + "w\x1a" "tail", big + "\nyzw"},
      {std::string(con::TEXT_CHUNK + 5, '\r') + "z", "z"},
  };
  TempDir d;
  for (const auto& c : cases) {
    write_bytes(d.at("f"), c.bytes);
    std::string got = read_text(d.at("f"));
    EXPECT_EQ(got.size(), c.text.size()) << "input of " << c.bytes.size() << " bytes";
    EXPECT_TRUE(got == c.text) << "input of " << c.bytes.size() << " bytes";
  }
}

TEST(TextFile, ReadingFailures) {
  TempDir d;
  EXPECT_FALSE(con::text_open(in_file, d.at("missing").c_str()));
  EXPECT_FALSE(con::text_open(in_file, d.path.c_str())) << "a directory does not open";
  EXPECT_FALSE(con::text_open(in_file, ""));
  // A read that fails ends the text and says so: memory at address 0 cannot be read.
  ASSERT_TRUE(con::text_open(in_file, "/proc/self/mem"));
  EXPECT_FALSE(con::text_more(in_file));
  EXPECT_TRUE(in_file.failed);
  con::text_close(in_file);
}

TEST(TextFile, WritingTurnsLineFeedsIntoReturnLineFeed) {
  const std::string big(con::WRITE_CHUNK + 7, 'q');
  struct {
    std::string text, bytes;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"a\rb", "a\rb"},
      {"\x1a\xff", "\x1a\xff"},
      {big + "\n" + big, big + "\r\n" + big},
  };
  TempDir d;
  for (const auto& c : cases) {
    ASSERT_TRUE(write_text(d.at("out"), c.text));
    EXPECT_TRUE(read_bytes(d.at("out")) == c.bytes) << "text of " << c.text.size() << " bytes";
  }
  EXPECT_EQ(d.entries(), std::vector<std::string>{"out"}) << "no temporary file is left";
}

TEST(TextFile, WritingPaddedLines) {
  struct {
    std::string text;
    std::size_t width;
    std::string bytes;
  } cases[] = {
      {"ab", 5, "ab   \r\n"},
      {"", 3, "   \r\n"},
      {"abcde", 5, "abcde\r\n"},
      {"abcdef", 3, "abcdef\r\n"},
      {"a\nb", 5, "a\r\nb  \r\n"},
  };
  TempDir d;
  std::string all;
  ASSERT_TRUE(con::text_create(out_file, d.at("lines").c_str()));
  for (const auto& c : cases) {
    con::text_write_line(out_file, c.text.data(), c.text.size(), c.width);
    all += c.bytes;
  }
  // Enough lines to fill the buffer several times over.
  const std::string x(124, 'x');
  for (int i = 0; i < 5000; ++i) {
    con::text_write_line(out_file, x.data(), static_cast<std::size_t>(i % 125), 124);
    all += x.substr(0, static_cast<std::size_t>(i % 125)) + std::string(124 - i % 125, ' ') + "\r\n";
  }
  ASSERT_TRUE(con::text_finish(out_file));
  EXPECT_TRUE(read_bytes(d.at("lines")) == all);
}

TEST(TextFile, ReplacingKeepsPermissionBits) {
  TempDir d;
  mode_t mask = umask(022);
  ASSERT_TRUE(write_text(d.at("fresh"), "x"));
  umask(mask);
  EXPECT_EQ(mode_of(d.at("fresh")), 0644u) << "a new file gets the usual bits";
  for (mode_t m : {0640, 0755, 0600, 0444}) {
    // Only root may write over a file without write permission.
    if (m == 0444 && geteuid() != 0) GTEST_SKIP() << "needs root: writes over a 0444 file";
    write_bytes(d.at("f"), "old");
    chmod(d.at("f").c_str(), m);
    ASSERT_TRUE(write_text(d.at("f"), "new"));
    EXPECT_EQ(mode_of(d.at("f")), m);
    EXPECT_EQ(read_bytes(d.at("f")), "new");
  }
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"f", "fresh"}));
}

TEST(TextFile, ReplacingWritesThroughSymbolicLinks) {
  TempDir d;
  std::filesystem::create_directory(d.at("real"));
  std::filesystem::create_directory(d.at("links"));
  write_bytes(d.at("real/target"), "old");
  chmod(d.at("real/target").c_str(), 0640);
  symlink("../real/target", d.at("links/one").c_str());  // relative, from another directory
  symlink(d.at("links/one").c_str(), d.at("two").c_str());  // a link to the link
  ASSERT_TRUE(write_text(d.at("two"), "new\n"));
  EXPECT_EQ(read_bytes(d.at("real/target")), "new\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(d.at("two")));
  EXPECT_TRUE(std::filesystem::is_symlink(d.at("links/one")));
  EXPECT_EQ(mode_of(d.at("real/target")), 0640u);
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"links", "real", "two"}));
  EXPECT_EQ(std::filesystem::directory_iterator(d.at("real"))->path().filename(), "target");

  // A link to a file not there yet creates it where the link points.
  symlink("real/later", d.at("dangling").c_str());
  ASSERT_TRUE(write_text(d.at("dangling"), "made"));
  EXPECT_EQ(read_bytes(d.at("real/later")), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(d.at("dangling")));

  symlink("loop", d.at("loop").c_str());
  EXPECT_FALSE(write_text(d.at("loop"), "x"));
}

TEST(TextFile, ReplacingFailsWithoutHarm) {
  TempDir d;
  write_bytes(d.at("keep"), "old");
  EXPECT_FALSE(write_text(d.at("no/such/dir/f"), "x"));
  EXPECT_FALSE(write_text("", "x"));
  std::filesystem::create_directory(d.at("sub"));
  EXPECT_FALSE(write_text(d.at("sub"), "x")) << "a directory is not replaced";
  EXPECT_TRUE(std::filesystem::is_directory(d.at("sub")));
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"keep", "sub"}));
  EXPECT_TRUE(std::filesystem::is_empty(d.at("sub")));
}

// Past the process's file size limit a write fails: the old file stays whole
// and the temporary file goes. Without the signal ignored the child would die.
TEST(TextFile, ReplacingFailsPastAFileSizeLimit) {
  TempDir d;
  const std::string old(5000, 'o');
  write_bytes(d.at("f"), old);
  int code = file_test::in_child([&] {
    struct rlimit lim{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
    return write_text(d.at("f"), std::string(3000, 'n')) ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << "1: the write was reported as done; over 128: a signal ended it";
  EXPECT_TRUE(read_bytes(d.at("f")) == old);
  EXPECT_EQ(d.entries(), std::vector<std::string>{"f"});
}

TEST(TextFile, SplitAndMergePaths) {
  struct {
    std::string path, drive, dir, file, ext;
  } cases[] = {
      {"notes.txt", "", "", "notes", ".txt"},
      {"/home/me/notes.txt", "", "/home/me/", "notes", ".txt"},
      {"c:\\work\\a.b.c", "c:", "\\work\\", "a.b", ".c"},
      {"c:name", "c:", "", "name", ""},
      {"   lead.txt", "", "", "lead", ".txt"},
      {"dir.d/file", "", "dir.d/", "file", ""},
      {"UNTITLED", "", "", "UNTITLED", ""},
      {"verylongname.html", "", "", "verylong", ".htm"},
      {".profile", "", "", "", ".pro"},
      {"a/b\\c", "", "a/b\\", "c", ""},
      {"dir/", "", "dir/", "", ""},
      {"", "", "", "", ""},
      {"/" + std::string(70, 'd') + "/f.txt", "", "/" + std::string(64, 'd'), "f", ".txt"},
      {"/" + std::string(80, 'd') + "/f.txt", "", "/", "dddddddd", ""},
      {std::string(85, 'x') + ".txt", "", "", "xxxxxxxx", ""},
  };
  for (const auto& c : cases) {
    char drive[con::MAXDRIVE], dir[con::MAXDIR], file[con::MAXFILE], ext[con::MAXEXT];
    std::memset(dir, 'Z', sizeof dir);
    con::fnsplit(c.path.c_str(), drive, dir, file, ext);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  char file[con::MAXFILE], ext[con::MAXEXT];
  con::fnsplit("/tmp/x.y", nullptr, nullptr, file, ext);
  EXPECT_STREQ(file, "x");

  char path[con::MAXPATH];
  con::fnmerge(path, "c:", "\\dos\\", "notes", ".txt");
  EXPECT_STREQ(path, "c:\\dos\\notes.txt");
  con::fnmerge(path, nullptr, nullptr, "readme", "");
  EXPECT_STREQ(path, "readme");
  const std::string long_dir(100, 'd');
  con::fnmerge(path, "abc", long_dir.c_str(), "longername", ".html");
  EXPECT_EQ(std::string(path), "ab" + std::string(65, 'd') + "longerna.htm") << "each part cut to its field";
}

// Split by characters, each field counts UTF-8 characters and never cuts
// one; a byte that begins no character counts one.
TEST(TextFile, SplitAndMergePathsByCharacters) {
  const std::string e7 = "ééééééé", e9 = "ééééééééé";
  struct {
    std::string path, dir, file, ext, merged;
  } cases[] = {
      {"/d/ñoño €.txt", "/d/", "ñoño €", ".txt", "ñoño €.txt"},
      {e9 + ".ñañá", "", e9.substr(0, 16), ".ñañ", e9.substr(0, 16) + ".ñañ"},
      {"日本語のファイル名です.md", "", "日本語のファイル", ".md", "日本語のファイル.md"},
      {"caf\xE9\xE9\xE9\xE9\xE9\xE9\xE9.t\xFF\xFEx", "", "caf\xE9\xE9\xE9\xE9\xE9", ".t\xFF\xFE",
       "caf\xE9\xE9\xE9\xE9\xE9.t\xFF\xFE"},
      {"x" + e7 + "\xC3.z", "", "x" + e7, ".z", "x" + e7 + ".z"},  // é cut off by the field, not inside
      // 80 characters looked at, the last é whole: the '/' after it is not seen
      {"/" + std::string(78, 'd') + "é/f", "/", std::string(8, 'd'), "", std::string(8, 'd')},
  };
  for (const auto& c : cases) {
    char drive[con::MAXDRIVE_CHARS], dir[con::MAXDIR_CHARS], file[con::MAXFILE_CHARS], ext[con::MAXEXT_CHARS];
    con::fnsplit(c.path.c_str(), drive, dir, file, ext, true);
    EXPECT_EQ(std::string(dir), c.dir) << c.path;
    EXPECT_EQ(std::string(file), c.file) << c.path;
    EXPECT_EQ(std::string(ext), c.ext) << c.path;
    char path[con::MAXPATH_CHARS];
    con::fnmerge(path, nullptr, nullptr, file, ext, true);
    EXPECT_EQ(std::string(path), c.merged) << c.path;
  }
}

TEST(TextFile, RemoveAndRename) {
  TempDir d;
  write_bytes(d.at("a"), "A");
  write_bytes(d.at("b"), "B");
  std::filesystem::create_directory(d.at("sub"));

  EXPECT_EQ(con::remove(d.at("a").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(d.at("a")));
  EXPECT_NE(con::remove(d.at("a").c_str()), 0) << "a missing file";
  EXPECT_NE(con::remove(d.at("sub").c_str()), 0) << "a directory is not deleted";
  EXPECT_TRUE(std::filesystem::is_directory(d.at("sub")));

  EXPECT_EQ(con::rename(d.at("b").c_str(), d.at("c").c_str()), 0);
  EXPECT_EQ(read_bytes(d.at("c")), "B");
  EXPECT_NE(con::rename(d.at("b").c_str(), d.at("d").c_str()), 0) << "a missing file";
  write_bytes(d.at("e"), "E");
  EXPECT_NE(con::rename(d.at("c").c_str(), d.at("e").c_str()), 0) << "a name in use is not taken over";
  EXPECT_EQ(read_bytes(d.at("c")), "B");
  EXPECT_EQ(read_bytes(d.at("e")), "E");
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"c", "e", "sub"}));
}

}  // namespace

namespace {

// An environment variable for as long as it lives (unset for null).
struct Env {
  std::string name, was;
  bool had;
  Env(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr) {
    if (had) was = std::getenv(n);
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~Env() {
    if (had) setenv(name.c_str(), was.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace

// The places of the user's own for the editor's files: a directory made
// under $TMPDIR only when $TMPDIR keeps it the user's, and the state
// directory only when it is the user's alone.
TEST(TextFile, PrivateDirectoriesAreTheUsersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's directories are made as root";
  constexpr uid_t OTHER = 65534;
  struct {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool made;
  } tmpdirs[] = {
      {"sticky, as /tmp is", 01777, 0, true}, {"the user's own", 0700, 0, true},
      {"open to every user", 0777, 0, false}, {"open to the group", 0770, 0, false},
      {"another user's", 0755, OTHER, false}, {"another user's, sticky", 01777, OTHER, false},
  };
  for (const auto& t : tmpdirs) {
    TempDir d;
    ASSERT_EQ(mkdir(d.at("tmp").c_str(), 0700), 0);
    ASSERT_EQ(chmod(d.at("tmp").c_str(), t.mode), 0);
    ASSERT_EQ(chown(d.at("tmp").c_str(), t.owner, t.owner), 0);
    Env tmp("TMPDIR", d.at("tmp").c_str());
    char path[PATH_MAX];
    int fd = con::make_private_dir(path, sizeof path);
    EXPECT_EQ(fd >= 0, t.made) << t.what;
    if (fd < 0) {
      EXPECT_TRUE(d.entries() == std::vector<std::string>{"tmp"} && std::filesystem::is_empty(d.at("tmp"))) << t.what;
      continue;
    }
    struct stat st;
    ASSERT_EQ(lstat(path, &st), 0) << t.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 07777) == 0700 && st.st_uid == geteuid()) << t.what;
    EXPECT_EQ(std::string(path).rfind(d.at("tmp/scred-"), 0), 0u) << path;
    close(fd);
  }

  struct {
    const char* what;
    std::function<void(const TempDir&)> plant;  // what is at the state directory's place beforehand
    bool opened;
  } states[] = {
      {"nothing yet", [](const TempDir&) {}, true},
      {"the user's own", [](const TempDir& d) { mkdir(d.at("state/scred").c_str(), 0755); }, true},
      {"another user's",
       [](const TempDir& d) {
         mkdir(d.at("state/scred").c_str(), 0700);
         chown(d.at("state/scred").c_str(), OTHER, OTHER);
       },
       false},
      {"open to others",
       [](const TempDir& d) {
         mkdir(d.at("state/scred").c_str(), 0700);
         chmod(d.at("state/scred").c_str(), 0777);
       },
       false},
      {"a link to a directory of the user's",
       [](const TempDir& d) {
         mkdir(d.at("elsewhere").c_str(), 0700);
         symlink(d.at("elsewhere").c_str(), d.at("state/scred").c_str());
       },
       false},
  };
  for (const auto& s : states) {
    TempDir d;
    ASSERT_EQ(mkdir(d.at("state").c_str(), 0755), 0);
    s.plant(d);
    Env state("XDG_STATE_HOME", d.at("state").c_str());
    char path[PATH_MAX];
    int fd = con::open_state_dir(path, sizeof path);
    EXPECT_EQ(fd >= 0, s.opened) << s.what;
    if (fd >= 0) {
      EXPECT_EQ(std::string(path), d.at("state/scred")) << s.what;
      close(fd);
    }
  }
  // Nothing above the state directory's base is made: not a missing $HOME,
  // nor the missing parent of $XDG_STATE_HOME.
  {
    TempDir d;
    char path[PATH_MAX];
    Env state("XDG_STATE_HOME", d.at("gone/state").c_str());
    EXPECT_LT(con::open_state_dir(path, sizeof path), 0);
    Env unset("XDG_STATE_HOME", nullptr);
    Env home("HOME", d.at("gone").c_str());
    EXPECT_LT(con::open_state_dir(path, sizeof path), 0);
    EXPECT_TRUE(d.entries().empty()) << d.entries().front();
  }
  // Unset, it is under $HOME; set under $HOME, each missing directory below
  // $HOME is made too; each made 0700.
  for (bool set : {false, true}) {
    TempDir d;
    Env state("XDG_STATE_HOME", set ? d.at(".local/state").c_str() : nullptr);
    Env home("HOME", d.path.c_str());
    char path[PATH_MAX];
    int fd = con::open_state_dir(path, sizeof path);
    ASSERT_GE(fd, 0) << set;
    close(fd);
    EXPECT_EQ(std::string(path), d.at(".local/state/scred"));
    for (const char* dir : {".local", ".local/state", ".local/state/scred"}) {
      struct stat st;
      ASSERT_EQ(stat(d.at(dir).c_str(), &st), 0) << dir;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
    }
  }
}

namespace {

// A big file read whole, by pieces read at once from several places: every
// byte where it was, the bytes arriving in order from the start, and a
// reading after the first one already made ends where the file does. Sizes
// round and not, so that pieces and quarters end anywhere.
TEST(TextFile, ABigFileReadWholeIsItsBytesInOrder) {
  TempDir d;
  for (std::size_t size : {std::size_t{17} << 20, (std::size_t{24} << 20) + 12345}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    unsigned long seed = size;
    for (char& c : bytes) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      c = static_cast<char>(seed >> 56);
    }
    write_bytes(d.at("big"), bytes);
    con::TextIn in;
    ASSERT_TRUE(con::text_open(in, d.at("big").c_str()));
    con::FileBytes got;
    std::vector<std::size_t> sizes;
    bool in_order = true;
    ASSERT_TRUE(con::text_read_all(in, got, [&](const con::FileBytes& f) {
      // What has arrived is the file's beginning (its last byte, cheaply).
      in_order &= (sizes.empty() || f.size > sizes.back()) && f.data[f.size - 1] == bytes[f.size - 1];
      sizes.push_back(f.size);
    }));
    EXPECT_TRUE(in_order);
    EXPECT_FALSE(in.capped || in.failed);
    EXPECT_EQ(in.total, static_cast<long long>(size));
    ASSERT_EQ(got.size, size);
    EXPECT_TRUE(std::memcmp(got.data, bytes.data(), size) == 0);
    con::free_bytes(got);
    con::text_close(in);
  }
}

}  // namespace
