// Every test program runs with a home of its own: before any test starts,
// HOME and XDG_STATE_HOME point into a new directory under $TMPDIR (or
// /tmp), and the other XDG directories are left to follow HOME. Whatever
// the tests or the programs they start write "at home" (a text rescued on a
// hang-up, a shell's history) lands there, never in the user's home; the
// directory goes when the program ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateHome {
  std::string dir;
  pid_t owner = 0;  // the process that made it: a forked child leaves it alone

  PrivateHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/scred-home-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror(("scred tests: cannot make a home in " + tmpl).c_str());
      std::_Exit(2);  // running with the user's own home is what this prevents
    }
    dir = tmpl;
    owner = getpid();
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/.local/state").c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
  }
  ~PrivateHome() {
    if (getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const PrivateHome home;

}  // namespace
