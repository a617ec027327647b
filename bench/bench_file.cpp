// Loading, finding in and saving big plain files, beside dte and vim, with
// the goals the editor keeps as ratios.
//
//   build/bench/bench_file            (its files are made in a directory of its own under $TMPDIR)
//   build/bench/bench_file save find  (only these parts: open, loader, find, save, quit)
//
// The files are plain text: lines of 20 to 100 characters, every tenth with
// a Tab and UTF-8 (accents, a euro sign, a dash).
// 1. Open 1,000,000 lines to the first screen: the real program from its
//    start to the credit screen plus from the key that leaves it to the
//    program waiting for the next key (the load and the first screen),
//    beside dte from its start to the end of its first screen; its resident
//    memory then, beside vim's peak on the same file. The same for
//    10,000,000 lines, which must open whole.
// 2. The editor's loader in a fresh process, with and without huge pages
//    asked for the file's bytes.
// 3. Find a word that only the last line of 1,000,000 lines holds: from the
//    Enter that ends the word to the answer, beside dte's search.
// 4. F2 after one change (write, flush to disk, replace, repaint) on
//    1,000,000 lines, with the journal and without (-n), beside the floor (a
//    small program writing the same bytes to a new file, flushing it to
//    disk and renaming it over the old one) and vim's :w with fsync of the
//    same file after one change, round by round.
// 5. Leaving with 1,000,000 lines loaded and just saved, beside dte's quit.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "editing.h"
#include "file.h"
#include "headless.h"
#include "memblock.h"
#include "peers.h"
#include "ptyrun.h"
#include "state.h"
#include "workdir.h"

using namespace bench;

namespace {

constexpr int RUNS = 7;

// A figure from the status file of a process, in kB ("VmRSS", "VmHWM").
long status_kb(const std::string& pid, const char* field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == std::string(field) + ":") {
      in >> value;
      return value;
    }
    in.ignore(1 << 20, '\n');
  }
  return -1;
}

// Run `measure` in a fresh child process; the two numbers it reports.
std::pair<double, double> in_child(const std::function<std::pair<double, double>()>& measure) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::pair<double, double> r = measure();
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  std::pair<double, double> r{-1, -1};
  if (read(fds[0], &r, sizeof r) != sizeof r) std::fprintf(stderr, "a measurement failed\n");
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

// The editor's loader, as the command line runs it: time in ms, memory in MB.
std::pair<double, double> editor_load(const std::string& path, bool huge_pages) {
  con::ask_for_huge_pages(huge_pages);
  static con::Headless headless;
  con::use_backend(headless);
  new_();
  long rss0 = status_kb("self", "VmRSS");
  std::strcpy(name, path.c_str());
  auto t0 = clock_type::now();
  if (!fileopen(1)) std::exit(1);
  double ms = ms_between(t0, clock_type::now());
  return {ms, (status_kb("self", "VmRSS") - rss0) / 1024.0};
}

// The real program's first screen of a file.
struct opened {
  double ms = 0;       // from its start to the credit screen, and from the key that leaves it to its next wait
  double start_ms = 0; // the first of these
  double rss_mb = 0;   // its resident memory then
  double peak_mb = 0;  // the most it had resident
  bool whole = false;  // the whole file loaded: no "File too big"
};

opened first_screen(const std::vector<std::string>& args) {
  Pty pty(args);
  opened o;
  pty.until_wait(0);
  o.ms = o.start_ms = ms_between(pty.started(), clock_type::now());
  auto sent = pty.send("x");
  const std::string screen = pty.until_wait(1);
  o.ms += ms_between(sent, clock_type::now());
  const std::string pid = std::to_string(pty.pid());
  o.rss_mb = status_kb(pid, "VmRSS") / 1024.0;
  o.peak_mb = status_kb(pid, "VmHWM") / 1024.0;
  o.whole = screen.find("too big") == std::string::npos;
  return o;
}

// vim's peak resident memory, in MB, having shown the first screen of a file.
double vim_peak(const std::string& path) {
  Peer p({"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", path});
  return status_kb(std::to_string(p.pid()), "VmHWM") / 1024.0;
}

// The floor of a save: these bytes written to a new file beside `path`,
// flushed to disk and renamed over it, in ms.
double floor_save(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".floor";
  auto t0 = clock_type::now();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put <= 0) return -1;
    at += static_cast<std::size_t>(put);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) return -1;
  return ms_between(t0, clock_type::now());
}

// The whole of a file.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines in a file.
long count_lines(const std::string& path) {
  std::ifstream in(path);
  long n = 0;
  std::string s;
  while (std::getline(in, s)) ++n;
  return n;
}

// vim's :w of the file after one change, in ms, as vim measures it; -1 without vim.
double vim_write(const std::string& path) {
  const std::string out = work_dir().at("scred-bench-vim-time");
  std::remove(out.c_str());
  std::string cmd = "vim -u NONE -i NONE -N -n -es -c 'set fsync' -c 'normal! ggia' -c 'let t=reltime()' "
                    "-c w -c 'let e=reltimefloat(reltime(t))*1000' -c \"call writefile([string(e)], '" +
                    out + "')\" -c 'qa!' " + path + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(out);
  double ms = -1;
  in >> ms;
  return ms;
}

bool have_vim() { return std::system("command -v vim >/dev/null 2>&1") == 0; }

// dte's first screen of a file: ms from its start to the last byte of it,
// the file's first words among them; its limit on a file's size lifted.
double dte_first_screen(const std::string& path) {
  static const std::string rc = [] {
    const std::string at = work_dir().at("scred-bench-dterc-big");
    std::ofstream(at) << "set filesize-limit 4000\n";
    return at;
  }();
  Peer p({"dte", "-r", rc, path}, "xterm-256color", "alpha");
  return p.first_screen();
}

// Leave the editor with the file loaded and nothing to save: ms from the
// quit key to the end of the process (the terminal closed and the process
// reaped). `before` are the keys that load and save it.
double quit_time(const std::vector<std::string>& args, const std::vector<std::string>& before,
                 const std::string& quit_key) {
  Peer p(args);
  for (const std::string& k : before) p.key(k);
  auto sent = clock_type::now();
  p.send(quit_key);
  return p.ended(sent);
}

// Find the word in the real program: ms from the Enter that ends it to the answer.
double scred_find(const std::string& path, const std::string& word) {
  Pty pty({path});
  long keys = 0;
  pty.until_wait(keys);
  pty.send("x");
  pty.until_wait(++keys);
  for (const std::string& k : {std::string("\x1bs"), std::string("\r")}) {
    pty.send(k);
    pty.until_wait(++keys);
  }
  for (char c : word) {
    pty.send(std::string(1, c));
    pty.until_wait(++keys);
  }
  auto sent = pty.send("\r");
  std::string out = pty.until_wait(++keys);
  double ms = ms_between(sent, clock_type::now());
  if (out.find("Row") == std::string::npos) std::fprintf(stderr, "scred did not find %s\n", word.c_str());
  return ms;
}

// The same in dte: ms from the Enter that ends the word to the end of the screen update.
double dte_find(const std::string& path, const std::string& word) {
  Peer p({"dte", "-R", path});
  p.key("\x06");
  for (char c : word) p.key(std::string(1, c));
  return p.key("\r");
}

// A goal's line of the summary: the figure, what it is set against, the
// ratio and whether it is met.
struct goal {
  std::string what;
  double figure, against, most;
  std::string unit, peer;
};

void print_goals(const std::vector<goal>& goals) {
  std::printf("\n%-44s %10s %10s %7s %6s  %s\n", "goal", "scred", "peer", "ratio", "most", "met");
  for (const goal& g : goals) {
    if (g.against <= 0) {
      std::printf("%-44s %8.1f%-2s %10s %7s %6.2f  (no %s)\n", g.what.c_str(), g.figure, g.unit.c_str(), "-", "-",
                  g.most, g.peer.c_str());
      continue;
    }
    const double r = g.figure / g.against;
    std::printf("%-44s %8.1f%-2s %8.1f%-2s %7.2f %6.2f  %s (%s)\n", g.what.c_str(), g.figure, g.unit.c_str(), g.against,
                g.unit.c_str(), r, g.most, r <= g.most ? "yes" : "NO", g.peer.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The parts asked for on the command line, or all of them.
  auto part = [&](const char* which) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], which) == 0) return true;
    return false;
  };
  const std::string big = work_dir().at("scred-bench-file-1m.txt");
  const std::string huge = work_dir().at("scred-bench-file-10m.txt");
  const std::string findable = work_dir().at("scred-bench-file-find.txt"), word = "zebra";
  make_plain_file(big, 1000000);
  make_plain_file(huge, 10000000);
  make_plain_file(findable, 999999);
  {
    std::ofstream(findable, std::ios::app) << "the last line: " << word << " and more\n";
  }
  std::printf("%s: %ld lines, %.1f MB\n%s: %ld lines, %.1f MB\n", big.c_str(), count_lines(big),
              static_cast<double>(std::filesystem::file_size(big)) / 1e6, huge.c_str(), count_lines(huge),
              static_cast<double>(std::filesystem::file_size(huge)) / 1e6);
  const bool dte = have("dte"), vim = have_vim();
  std::vector<goal> goals;

  // 1. Open to the first screen.
  for (const auto& [path, runs, label] : {std::tuple{big, RUNS, "1,000,000"}, std::tuple{huge, 3, "10,000,000"}}) {
    if (!part("open")) break;
    std::vector<double> ms, start, rss, peak, empty, d;
    bool whole = true;
    for (int i = 0; i < runs; ++i) {
      const opened o = first_screen({path});
      ms.push_back(o.ms);
      start.push_back(o.start_ms);
      start.push_back(o.start_ms);
      rss.push_back(o.rss_mb);
      peak.push_back(o.peak_mb);
      whole &= o.whole;
      if (dte) d.push_back(dte_first_screen(path));
    }
    for (int i = 0; i < 3; ++i) empty.push_back(first_screen({}).rss_mb);
    std::printf("\nopen %s lines to the first screen, median of %d:\n", label, runs);
    std::printf("  scred %7.1f ms (%.1f ms of it to the credit screen), %s; resident %.1f MB (%.1f MB more than "
                "with no file), peak %.1f MB\n",
                median(ms), median(start), whole ? "the whole file" : "NOT the whole file", median(rss),
                median(rss) - median(empty), median(peak));
    if (dte) std::printf("  dte   %7.1f ms\n", median(d));
    goals.push_back({std::string("open ") + label + " lines" + (whole ? ", first screen" : " (NOT whole)"), median(ms),
                     dte ? median(d) : 0, 0.6, "ms", "dte"});
    if (path == big) {
      std::vector<double> v;
      for (int i = 0; vim && i < 3; ++i) v.push_back(vim_peak(path));
      if (vim) std::printf("  vim   peak resident %.1f MB\n", median(v));
      goals.push_back(
          {"memory after opening 1,000,000 lines", median(rss), vim ? median(v) : 0, 1.0, "MB", "vim's peak"});
    }
  }

  // 2. The loader with and without huge pages for the file's bytes.
  if (part("loader")) {
    std::vector<double> with, without, with_mb, without_mb;
    for (int i = 0; i < RUNS; ++i) {
      auto h = in_child([&] { return editor_load(big, true); });
      auto n = in_child([&] { return editor_load(big, false); });
      with.push_back(h.first), with_mb.push_back(h.second);
      without.push_back(n.first), without_mb.push_back(n.second);
    }
    std::printf("\nthe loader (fileopen) on 1,000,000 lines, fresh processes, median of %d:\n", RUNS);
    std::printf("  huge pages asked for  %7.1f ms  %6.1f MB\n", median(with), median(with_mb));
    std::printf("  no huge pages         %7.1f ms  %6.1f MB   the hint saves %.0f%%\n", median(without),
                median(without_mb), (1 - median(with) / median(without)) * 100);
  }

  // 3. Find a word on the last line.
  if (part("find")) {
    std::vector<double> f, d;
    for (int i = 0; i < RUNS; ++i) {
      f.push_back(scred_find(findable, word));
      if (dte) d.push_back(dte_find(findable, word));
    }
    std::printf("\nfind a word on the last of 1,000,000 lines, median of %d:\n  scred %7.1f ms\n", RUNS, median(f));
    if (dte) std::printf("  dte   %7.1f ms\n", median(d));
    goals.push_back({"find on the last of 1,000,000 lines", median(f), dte ? median(d) : 0, 0.2, "ms", "dte"});
  }

  // 4. F2 after one change, round by round: the disk's speed drifts from
  // one second to the next, so each round takes scred's saves, the floor's
  // and vim's of the same text one after the other. scred runs twice: with
  // its journal, and with -n, the save alone.
  if (part("save")) {
    constexpr int ROUNDS = 11;
    const std::string floor_file = work_dir().at("scred-bench-file-floor.txt"),
                      vim_file = work_dir().at("scred-bench-file-vim.txt");
    struct editor {
      std::string file;
      Pty pty;
      long keys = 0;
      std::vector<double> ms;
      editor(const std::string& path, const std::vector<std::string>& args) : file(path), pty(args) {
        pty.until_wait(keys);
        pty.send("x");
        pty.until_wait(++keys);
      }
      // One character typed, then F2: the save's time.
      void save_once() {
        pty.send("a");
        pty.until_wait(++keys);
        auto sent = pty.send("\x1bOQ");
        pty.until_wait(++keys);
        ms.push_back(ms_between(sent, clock_type::now()));
      }
    };
    const std::string journaled = work_dir().at("scred-bench-file-f2.txt"), bare = work_dir().at("scred-bench-file-f2n.txt");
    std::filesystem::copy_file(big, journaled, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(big, bare, std::filesystem::copy_options::overwrite_existing);
    editor with(journaled, {journaled}), without(bare, {"-n", bare});
    std::vector<double> fl, v;
    for (int i = 0; i < ROUNDS; ++i) {
      with.save_once();
      without.save_once();
      const std::string written = file_bytes(bare);
      std::filesystem::copy_file(big, floor_file, std::filesystem::copy_options::overwrite_existing);
      fl.push_back(floor_save(floor_file, written));
      if (!vim) continue;
      std::filesystem::copy_file(big, vim_file, std::filesystem::copy_options::overwrite_existing);
      v.push_back(vim_write(vim_file));
    }
    std::printf("\nF2 after one change, 1,000,000 lines (%.1f MB written), median of %d rounds:\n",
                static_cast<double>(std::filesystem::file_size(bare)) / 1e6, ROUNDS);
    std::printf("  scred -n  %6.1f ms (write, flush to disk, replace, repaint)\n", median(without.ms));
    std::printf("  scred     %6.1f ms (the same, with the journal)\n", median(with.ms));
    std::printf("  floor     %6.1f ms (the same bytes written, flushed to disk and renamed)\n", median(fl));
    if (vim) std::printf("  vim       %6.1f ms (:w with fsync)\n", median(v));
    goals.push_back({"F2 after one change (-n), 1,000,000 lines", median(without.ms), median(fl), 1.2, "ms", "the floor"});
    goals.push_back({"F2 after one change (-n), 1,000,000 lines", median(without.ms), vim ? median(v) : 0, 1.0, "ms", "vim"});
    goals.push_back({"F2 after one change, journal, 1,000,000 lines", median(with.ms), median(fl), 1.2, "ms", "the floor"});
    goals.push_back({"F2 after one change, journal, 1,000,000 lines", median(with.ms), vim ? median(v) : 0, 1.0, "ms", "vim"});
  }

  // 5. Leaving with the big file loaded.
  if (part("quit")) {
    const std::string quit_file = work_dir().at("scred-bench-file-quit.txt");
    std::filesystem::copy_file(big, quit_file, std::filesystem::copy_options::overwrite_existing);
    std::vector<double> q, d;
    for (int i = 0; i < RUNS; ++i) {
      q.push_back(quit_time({SCRED_BINARY, quit_file}, {"x", "\x1bOQ"}, "\x1bx"));
      if (dte) d.push_back(quit_time({"dte", quit_file}, {}, "\x11"));
    }
    std::printf("\nleave after a save, 1,000,000 lines, median of %d:\n  scred %6.1f ms (Alt-X)\n", RUNS, median(q));
    if (dte) std::printf("  dte   %6.1f ms (Ctrl-Q)\n", median(d));
  }

  print_goals(goals);
  return 0;
}
