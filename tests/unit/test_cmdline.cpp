// The command line: --help, --version, unknown options, "--" and the
// operands left for the editor.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline.h"
#include "file.h"
#include "test_file_fixture.h"

namespace {

struct Outcome {
  // -1 lets the editor run, 0 follows help or version, 1 is output that could not be written and 2
  // is a usage error.
  int status;
  std::vector<std::string> left;  // argv[1..] afterwards (when the editor runs)
  std::string out, err;
};

// Run command_line over the words, capturing what it prints.
Outcome parse(std::vector<std::string> words) {
  // The pointers lead into the strings of words, which is a copy owned by this function, so
  // command_line gets writable text that outlives the call. The null behind them ends the list as
  // in main().
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome o;
  // command_line takes the options and the first "--" off argv and lowers argc to match, so both
  // are read again below with their new values.
  o.status = command_line(argc, argv.data(), out, err);
  for (int i = 1; i < argc; ++i) o.left.emplace_back(argv[i]);
  // After words are removed the closing null has to move up with the rest, as argv must still end
  // at argc.
  EXPECT_EQ(argv[argc], nullptr);
  for (auto [f, s] : {std::pair{out, &o.out}, std::pair{err, &o.err}}) {
    // Writing left the position at the end of the file, so reading needs to go back to the start
    // first.
    std::rewind(f);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s->append(buf, n);
    std::fclose(f);
  }
  return o;
}

std::string joined(const std::vector<std::string>& v) {
  // The brackets keep word borders visible: {"a", "b"} gives [a][b] and {"a b"} gives [a b]. An
  // empty list gives an empty string, which an empty word does not.
  std::string s;
  for (const std::string& w : v) s += "[" + w + "]";
  return s;
}

TEST(CommandLine, OperandsReachTheEditor) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> left;
  };
  // The first "--" ends the options and is dropped, and what follows is kept as it stands, even a
  // second "--". A lone "-" counts as an operand. An operand ends the options as well, so "--help"
  // after "a" is passed on to the editor.
  const Case cases[] = {
      {{"scred"}, {}},
      {{"scred", "notes.txt"}, {"notes.txt"}},
      {{"scred", "--", "-file"}, {"-file"}},
      {{"scred", "--", "--help"}, {"--help"}},
      {{"scred", "--", "--"}, {"--"}},
      {{"scred", "--"}, {}},
      {{"scred", "-"}, {"-"}},
      {{"scred", "a", "b"}, {"a", "b"}},          // two files: the editor refuses them
      {{"scred", "a", "--help"}, {"a", "--help"}},  // options only before the first operand
      {{"scred", "--", "a", "b"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    const Outcome o = parse(c.argv);
    EXPECT_EQ(o.status, -1) << joined(c.argv);
    EXPECT_EQ(joined(o.left), joined(c.left)) << joined(c.argv);
    EXPECT_EQ(o.out + o.err, "") << joined(c.argv);
  }
}

TEST(CommandLine, NoJournalIsAnOptionBeforeTheFile) {
  struct Case {
    std::vector<std::string> argv;
    bool none;  // no_journal afterwards
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"scred", "notes.txt"}, false, {"notes.txt"}},
      {{"scred", "-n", "notes.txt"}, true, {"notes.txt"}},
      {{"scred", "--no-journal"}, true, {}},
      {{"scred", "-n", "--", "-n"}, true, {"-n"}},
      {{"scred", "--", "-n"}, false, {"-n"}},
      {{"scred", "notes.txt", "-n"}, false, {"notes.txt", "-n"}},  // after the file: an operand
  };
  for (const Case& c : cases) {
    // command_line sets this global when it meets the option, so it is reset for each case, or the
    // cases that expect false would see the true of an earlier one. The reset after the loop
    // protects later tests in the same process.
    no_journal = false;
    const Outcome o = parse(c.argv);
    EXPECT_EQ(o.status, -1) << joined(c.argv);
    EXPECT_EQ(no_journal, c.none) << joined(c.argv);
    EXPECT_EQ(joined(o.left), joined(c.left)) << joined(c.argv);
  }
  no_journal = false;
}

// --line-format is taken off the words and asks for the line format.
TEST(CommandLine, LineFormatOption) {
  line_format_saves = false;
  Outcome o = parse({"scred", "--line-format", "notes.txt"});
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(joined(o.left), "[notes.txt]");
  EXPECT_TRUE(line_format_saves);
  // Back to false before the second parse; otherwise the value from the first would hide whether
  // "--line-format" after "--" was taken as an option.
  line_format_saves = false;
  o = parse({"scred", "--", "--line-format"});
  EXPECT_EQ(joined(o.left), "[--line-format]");
  EXPECT_FALSE(line_format_saves) << "after --, a file name";
}

TEST(CommandLine, HelpAndVersionPrintToStdoutAndSucceed) {
  const Outcome help = parse({"scred", "--help", "file"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match at the very start alone, so this checks that the help begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: scred [OPTION]... [--] [FILE]\n", 0), 0u) << help.out;
  for (const char* part : {"--version", "--line-format", "Alt-X", "F2 save", "man scred", "README.md", "-n, --no-journal",
                           "~/.local/state/scred"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  const Outcome version = parse({"scred", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "scred 1.0\n");
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, UnknownOptionsAreUsageErrors) {
  // Near misses of real options: there is no short -h, --help takes no value, and "---" is not the
  // "--" that ends options. "-file" gets the same answer, so a file of that name has to follow
  // "--".
  for (const char* opt : {"-x", "--foo", "-h", "--help=1", "---", "-file"}) {
    const Outcome o = parse({"scred", opt, "notes.txt"});
    EXPECT_EQ(o.status, 2) << opt;
    EXPECT_EQ(o.out, "") << opt;
    EXPECT_EQ(o.err, std::string("scred: unknown option '") + opt + "' (try 'scred --help')\n") << opt;
  }
}

// An option that is a control sequence, C1 controls raw and as UTF-8, and
// bytes that are no UTF-8 at all: named escaped, a real character kept.
const std::string hostile_option = "-\x1b]2;PWN\x07\x1b[31m\xc2\x9b\x9b\xff\xc3\xa9";
// ESC and BEL get their short names, \e and \a. Bytes without one are written as \x and two
// digits, which covers the C1 control in both forms and 0xFF. The pair 0xC3 0xA9 is valid UTF-8
// for a printable letter and stays raw.
const std::string hostile_shown = "-\\e]2;PWN\\a\\e[31m\\xc2\\x9b\\x9b\\xff\xc3\xa9";

TEST(CommandLine, UnknownOptionIsNamedEscaped) {
  const char* was = std::getenv("LC_ALL");
  // Copied at once, because the setenv call below may make the pointer from getenv invalid.
  const std::string saved = was ? was : "";
  // A UTF-8 locale is set, as the expected text keeps a two-byte character whole. Afterwards the
  // old value is put back, or the variable removed if there was none, since unset and empty are
  // different settings.
  setenv("LC_ALL", "C.UTF-8", 1);
  const Outcome o = parse({"scred", hostile_option});
  if (was) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "scred: unknown option '" + hostile_shown + "' (try 'scred --help')\n");
}

// The same through the program itself, read off its terminal byte for byte.
TEST(CommandLine, UnknownOptionReachesTheTerminalEscaped) {
  file_test::TempDir home;
  int master = -1;
  // In the child, standard input, output and error are all the new terminal, so what the program
  // prints arrives at master as a real terminal would get it.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TERM", "xterm-256color", 1);
    // Home and state directory point into the temporary directory, so the program cannot touch
    // those of the person running the tests. These settings exist in the child alone and need no
    // restoring.
    setenv("HOME", home.path.c_str(), 1);
    setenv("XDG_STATE_HOME", home.at("state").c_str(), 1);
    execl(SCRED_BINARY_FILE, "scred", hostile_option.c_str(), static_cast<char*>(nullptr));
    // Reached just when execl fails. _exit ends the child without running the test program's exit
    // handlers, and 127 then fails the check for status 2.
    _exit(127);
  }
  std::string out;
  char buf[512];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Ten seconds without output end the loop, so a silent program does not hold up the reading
    // for good.
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    // On Linux, reading the master side after the program has closed the terminal gives an error
    // rather than 0, so both count as the end of the output.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  int status = -1;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // The line ends in \r\n, because the terminal driver puts a carriage return before a newline on
  // output.
  EXPECT_EQ(out, "scred: unknown option '" + hostile_shown + "' (try 'scred --help')\r\n");
  EXPECT_EQ(out.find_first_of("\x1b\x07\x9b"), std::string::npos);
}

TEST(CommandLine, HelpThatCannotBeWrittenFails) {
  // Writes to /dev/full fail with "no space left". Standard output is buffered, so printing can
  // seem to work until the flush; status 1 means that command_line noticed before it returned.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  std::string w0 = "scred", w1 = "--help";
  char* argv[] = {w0.data(), w1.data(), nullptr};
  int argc = 2;
  EXPECT_EQ(command_line(argc, argv, full, stderr), 1);
  std::fclose(full);
}

}  // namespace
