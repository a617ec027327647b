// Processor time per key: the user and system time of the editor's own
// process over a 2,000-key mixed script (typing, Del, Backspace, Enter, the
// arrows, Home and End, PgDn and PgUp, Ctrl-Y) on texts of 1,000, 100,000
// and 1,000,000 lines, less that of an idle session of the same editor on
// the same text as long, over the keys. scred, dte and ne run on
// the same script, each on an 80x25 pseudo-terminal; each key is sent once
// the update of the last one is over (scred names its waits; the others
// are done when the terminal stays quiet), so no editor folds keys together.
//
//   build/bench/keycpu [scred binary [runs [editors, as scred,dte,ne]]]
//   (its files are made in a directory of its own under $TMPDIR)
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "peers.h"
#include "ptyrun.h"
#include "workdir.h"

using namespace bench;

namespace {

constexpr int SCRIPT_KEYS = 2000;
constexpr int QUIET_MS = 8;        // silence that ends another editor's update
constexpr int NO_UPDATE_MS = 150;  // a key with no output in this long caused none

// One editor on a pseudo-terminal, whose processor time is taken when it is
// killed. Cursor keys go as xterm sends them: SS3 forms once the editor has
// set application cursor keys (DECCKM), CSI forms before.
class Timed : public PtyProcess {
 public:
  Timed(const std::vector<std::string>& argv, bool announces)
      : PtyProcess(argv, "xterm-256color",
                   announces ? std::vector<std::pair<const char*, const char*>>{{"SCRED_ANNOUNCE", "1"}}
                             : std::vector<std::pair<const char*, const char*>>{}),
        announces_(announces) {
    if (announces_) {
      until_wait();
      key("x");  // past the credit screen; the file loads
    } else {
      settle(20000, 300);
    }
  }
  // Send a key and wait for the update it causes to end.
  void key(const std::string& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the terminal failed");
    ++keys_;
    if (announces_) until_wait();
    else silent_ += !settle(NO_UPDATE_MS, QUIET_MS);
  }
  // Read what comes for `ms` without sending anything.
  void idle(double ms) {
    const auto end = clock_type::now() + std::chrono::microseconds(static_cast<long>(ms * 1000));
    while (clock_type::now() < end) {
      struct pollfd p {
        fd_, POLLIN, 0
      };
      const int left = static_cast<int>(ms_between(clock_type::now(), end)) + 1;
      if (poll(&p, 1, left) > 0) drain();
    }
  }
  // The processor time the editor's threads have used so far, user and
  // system, in ms: the kernel's exact count of their time on a processor
  // (/proc/PID/task/*/schedstat), which getrusage() reports split in two.
  double used_ms() const {
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r");
      if (!f) continue;
      unsigned long long run = 0;
      if (std::fscanf(f, "%llu", &run) == 1) ns += static_cast<double>(run);
      std::fclose(f);
    }
    return ns / 1e6;
  }
  // Kill the editor; its user plus system time in ms, all told (wait4).
  double cpu_ms() {
    kill(pid_, SIGKILL);
    int status = 0;
    struct rusage ru {};
    if (wait4(pid_, &status, 0, &ru) != pid_) throw std::runtime_error("wait4 failed");
    forget_journals_of(pid_);
    pid_ = -1;
    auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
    };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
  }
  std::string cursor(char k) const { return std::string(app_cursor_ ? "\x1bO" : "\x1b[") + k; }
  int silent() const { return silent_; }

 private:
  void drain() {
    char buf[65536];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the editor ended early");
    pending_.append(buf, static_cast<std::size_t>(n));
    const std::size_t set = pending_.rfind("\x1b[?1h"), reset = pending_.rfind("\x1b[?1l");
    if (set != std::string::npos && (reset == std::string::npos || reset < set)) app_cursor_ = true;
    if (reset != std::string::npos && (set == std::string::npos || set < reset)) app_cursor_ = false;
  }
  // Wait for scred's announcement of its wait for the next key.
  void until_wait() {
    const std::string mark = "\x1b]2;scred-wait " + std::to_string(keys_) + "\x07";
    for (;;) {
      const std::size_t at = pending_.find(mark);
      if (at != std::string::npos) {
        pending_.erase(0, at + mark.size());
        return;
      }
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (poll(&p, 1, 20000) <= 0) throw std::runtime_error("scred did not wait for key " + std::to_string(keys_));
      drain();
    }
  }
  // Read until the terminal has been quiet for `quiet` ms after some
  // output; false if none came in `first` ms.
  bool settle(int first, int quiet) {
    bool got = false;
    for (;;) {
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (poll(&p, 1, got ? quiet : first) <= 0) break;
      drain();
      got = true;
      if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 16);
    }
    return got;
  }
  bool announces_;
  bool app_cursor_ = false;
  long keys_ = 0;
  int silent_ = 0;
  std::string pending_;
};

// The script: 50 rounds of 40 keys, each round edits a few lines and moves
// down the text, so that every key changes what is shown.
enum Key { CH, DEL, BS, ENTER, UP, DOWN, LEFT, RIGHT, HOME, END, PGDN, PGUP, CTRL_Y };
std::vector<std::pair<Key, char>> script() {
  std::vector<std::pair<Key, char>> s;
  auto add = [&s](Key k, int times = 1) {
    for (int i = 0; i < times; ++i) s.push_back({k, 0});
  };
  auto type = [&s](const char* t) {
    for (; *t; ++t) s.push_back({CH, *t});
  };
  while (static_cast<int>(s.size()) < SCRIPT_KEYS) {
    add(DOWN, 2), add(RIGHT, 3), type("hello"), add(DEL, 2), add(BS, 2);              // 14
    add(END), add(HOME), add(ENTER), type("ab"), add(UP), add(DOWN);                  // 21
    add(CTRL_Y), add(PGDN), add(LEFT), add(RIGHT), type("xyz"), add(BS);              // 29
    add(DOWN, 3), add(END), type("q"), add(HOME), add(PGUP), add(DOWN, 2), add(DEL);  // 40
  }
  s.resize(SCRIPT_KEYS);
  return s;
}

std::string bytes_of(const Timed& t, std::pair<Key, char> k) {
  switch (k.first) {
    case CH: return std::string(1, k.second);
    case DEL: return "\x1b[3~";
    case BS: return "\x7f";
    case ENTER: return "\r";
    case UP: return t.cursor('A');
    case DOWN: return t.cursor('B');
    case LEFT: return t.cursor('D');
    case RIGHT: return t.cursor('C');
    case HOME: return t.cursor('H');
    case END: return t.cursor('F');
    case PGDN: return "\x1b[6~";
    case PGUP: return "\x1b[5~";
    case CTRL_Y: return "\x19";
  }
  return "";
}

struct Result {
  double per_key_ms = 0;  // over the script's span, less the idle session's
  double whole_ms = 0;    // the same from whole sessions (wait4), loading and ending included
  int silent = 0;
};

// One editor's processor time per key on one text: `runs` keyed sessions,
// each followed by an idle one as long. The time is taken over the span of
// the script (from the first key sent to the end of the last update) and
// over as long a span of the idle session, after loading, as the kernel
// counts it; and over whole sessions from wait4, where loading and ending
// a large text take more (and vary more) than the script. Whatever else
// runs on the machine only adds to a session's time, so the least of each
// kind is taken.
Result measure(const std::vector<std::string>& argv, bool announces, int runs) {
  const auto keys = script();
  double keyed = 1e300, idle = 1e300, keyed_whole = 1e300, idle_whole = 1e300;
  Result r;
  for (int run = 0; run < runs; ++run) {
    double wall = 0;
    {
      Timed t(argv, announces);
      const double before = t.used_ms();
      const auto start = clock_type::now();
      for (const auto& k : keys) t.key(bytes_of(t, k));
      wall = ms_between(start, clock_type::now());
      keyed = std::min(keyed, t.used_ms() - before);
      keyed_whole = std::min(keyed_whole, t.cpu_ms());
      r.silent = t.silent();
    }
    Timed quiet(argv, announces);
    const double before = quiet.used_ms();
    quiet.idle(wall);
    idle = std::min(idle, quiet.used_ms() - before);
    idle_whole = std::min(idle_whole, quiet.cpu_ms());
  }
  r.per_key_ms = (keyed - idle) / SCRIPT_KEYS;
  r.whole_ms = (keyed_whole - idle_whole) / SCRIPT_KEYS;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // The binary's path holds in the benchmark's own working directory too.
  const std::string binary = argc > 1 ? std::filesystem::absolute(argv[1]).string() : SCRED_BINARY;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? "," + std::string(argv[3]) + "," : "";
  const std::string rc = work_dir().at("dterc");
  if (FILE* f = std::fopen(rc.c_str(), "w")) {
    std::fputs("bind ^Y delete-line\n", f);
    std::fclose(f);
  }
  struct Text {
    const char* name;
    long lines;
  } texts[] = {{"1k", 1000}, {"100k", 100000}, {"1M", 1000000}};
  struct Editor {
    const char* name;
    std::vector<std::string> args;  // before the file
    bool announces;
  } editors[] = {
      {"scred", {binary}, true}, {"dte", {"dte", "-r", rc, "-H"}, false}, {"ne", {"ne", "--no-config"}, false}};
  std::printf(
      "processor time per key, ms: user + system over the span of %d keys, less an idle span as long;\n"
      "least of %d runs (in brackets: the same from whole sessions, wait4)\n",
      SCRIPT_KEYS, runs);
  std::printf("%-6s", "");
  for (const Editor& e : editors) std::printf(" %17s", e.name);
  std::printf("   scred/dte  scred/ne\n");
  for (const Text& x : texts) {
    const std::string file = work_dir().at(std::string("text-") + x.name + ".txt");
    std::vector<double> ms;
    std::printf("%-6s", x.name);
    for (const Editor& e : editors) {
      const bool chosen = only.empty() || only.find("," + std::string(e.name) + ",") != std::string::npos;
      if (!chosen || (!e.announces && !have(e.name))) {
        std::printf(" %17s", "-");
        ms.push_back(0);
        continue;
      }
      std::vector<std::string> command = e.args;
      command.push_back(file);
      make_text_file(file, x.lines);  // afresh: nothing is saved, but each starts alike
      const Result r = measure(command, e.announces, runs);
      ms.push_back(r.per_key_ms);
      char cell[64];
      std::snprintf(cell, sizeof cell, "%.4f (%.4f)", r.per_key_ms, r.whole_ms);
      std::printf(" %17s", cell);
      if (r.silent > 0) std::printf(" [%d keys drew nothing]", r.silent);
      std::fflush(stdout);
    }
    if (ms[0] > 0 && ms[1] > 0) std::printf("   %8.2fx", ms[0] / ms[1]);
    if (ms[0] > 0 && ms[2] > 0) std::printf("  %7.2fx", ms[0] / ms[2]);
    std::printf("\n");
  }
  return 0;
}
