// Loading and saving big files.
//
//   build/bench/bench_file            (its files are made in a directory of its own under $TMPDIR)
//
// 1. A file of 1,000,000 lines (20 to 100 characters): the time to load it
//    and the memory it takes, for a plain loader that takes each 152-byte
//    record from the heap with malloc, and for the editor's loader, each in a
//    fresh process; then the real program's first screen of that file (from
//    the key that leaves the credit screen to the program waiting for the
//    next key) and its memory.
//    dte beside it: from its start to the end of its first screen.
// 2. F2 on a file of 100,000 lines after one change (write, flush to disk,
//    replace, repaint) in the real program, beside vim's :w of the same file
//    after one change (vim flushes to disk too), when vim is there, round by
//    round.
// 3. Find a word that only the last line of 1,000,000 lines holds: from the
//    Enter that ends the word to the answer, beside dte's search.
// 4. Leaving with 1,000,000 lines loaded and just saved: from the key to the
//    end of the process, beside dte's quit.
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

// The plain loader: the file read in large pieces, each line copied into a
// 152-byte record of its own from malloc, zeroed first, linked to the last.
// Returns the time in ms and the memory it added in MB.
std::pair<double, double> plain_load(const std::string& path) {
  struct rec {
    long number;
    short cct;
    char a[125];
    rec* up;
    rec* down;
  };
  static_assert(sizeof(rec) == 152);
  long rss0 = status_kb("self", "VmRSS");
  auto t0 = clock_type::now();
  FILE* f = std::fopen(path.c_str(), "rb");
  static char buf[1 << 18];
  char line[125];
  std::size_t held = 0;
  rec* last = nullptr;
  long n = 0;
  for (;;) {
    std::size_t got = std::fread(buf, 1, sizeof buf, f);
    if (got == 0) break;
    const char* p = buf;
    const char* end = buf + got;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      std::size_t k = (lf ? lf : end) - p;
      std::size_t room = 124 - held;
      std::memcpy(line + held, p, k < room ? k : room);
      held += k < room ? k : room;
      if (!lf) break;
      rec* r = static_cast<rec*>(std::malloc(sizeof(rec)));
      std::memset(r, 0, sizeof *r);
      std::memcpy(r->a, line, held);
      r->a[124] = '\n';
      r->cct = static_cast<short>(held);
      r->number = ++n;
      r->up = last;
      if (last) last->down = r;
      last = r;
      held = 0;
      p = lf + 1;
    }
  }
  std::fclose(f);
  double ms = ms_between(t0, clock_type::now());
  return {ms, (status_kb("self", "VmRSS") - rss0) / 1024.0};
}

// The editor's loader, as the command line runs it: time in ms, memory in MB.
std::pair<double, double> editor_load(const std::string& path) {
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

// The process id of the one child of this process.
std::string child_pid() {
  std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/children");
  std::string pid;
  in >> pid;
  return pid;
}

// The real program's first screen of a file: ms from the key that leaves the
// credit screen to its wait for the next key, and its resident memory in MB.
std::pair<double, double> first_screen(const std::vector<std::string>& args) {
  Pty pty(args);
  pty.until_wait(0);
  auto sent = pty.send("x");
  pty.until_wait(1);
  double ms = ms_between(sent, clock_type::now());
  return {ms, status_kb(child_pid(), "VmRSS") / 1024.0};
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

// dte's first screen of a file: ms from its start to the last byte of it.
double dte_first_screen(const std::string& path) {
  Peer p({"dte", "-R", path});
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

}  // namespace

int main() {
  const std::string big = work_dir().at("scred-bench-file-1m.txt");
  const std::string mid = work_dir().at("scred-bench-file-100k.txt");
  make_text_file(big, 1000000);
  make_text_file(mid, 100000);
  const std::string findable = work_dir().at("scred-bench-file-find.txt"), word = "zebra";
  make_text_file(findable, 999999);
  {
    std::ofstream(findable, std::ios::app) << "the last line: " << word << " and more\n";
  }
  std::ifstream sized(big, std::ios::ate);
  long lines = count_lines(big);
  std::printf("%s: %ld lines, %.1f MB; the records alone take %.1f MB\n\n", big.c_str(), lines,
              static_cast<double>(sized.tellg()) / 1e6, lines * static_cast<double>(sizeof(row)) / (1 << 20));

  // Loading, alternating the two loaders, each in a fresh process.
  std::vector<double> plain_ms, plain_mb, editor_ms, editor_mb;
  for (int i = 0; i < RUNS; ++i) {
    auto p = in_child([&] { return plain_load(big); });
    auto e = in_child([&] { return editor_load(big); });
    plain_ms.push_back(p.first);
    plain_mb.push_back(p.second);
    editor_ms.push_back(e.first);
    editor_mb.push_back(e.second);
  }
  double pm = median(plain_ms), em = median(editor_ms);
  std::printf("load, median of %d fresh processes:\n", RUNS);
  std::printf("  plain malloc-per-record loader  %7.1f ms  %6.1f MB\n", pm, median(plain_mb));
  std::printf("  editor's loader (fileopen)      %7.1f ms  %6.1f MB   time %.2fx the plain loader\n", em,
              median(editor_mb), em / pm);

  std::vector<double> screen_ms, screen_mb, empty_mb;
  for (int i = 0; i < RUNS; ++i) {
    auto s = first_screen({big});
    screen_ms.push_back(s.first);
    screen_mb.push_back(s.second);
    empty_mb.push_back(first_screen({}).second);
  }
  double sm = median(screen_ms);
  double text_mb = median(screen_mb) - median(empty_mb);
  double records_mb = lines * static_cast<double>(sizeof(row)) / (1 << 20);
  std::printf("\nreal program, first screen of the file, median of %d:\n", RUNS);
  std::printf("  %.1f ms (%.2fx the plain loader's load); resident %.1f MB, %.1f MB more than with no file\n",
              sm, sm / pm, median(screen_mb), text_mb);
  std::printf("  memory for the text: %.1f%% over its records\n", (text_mb / records_mb - 1) * 100);
  if (have("dte")) {
    std::vector<double> d;
    for (int i = 0; i < RUNS; ++i) d.push_back(dte_first_screen(big));
    double dm = median(d);
    std::printf("  dte: %.1f ms from its start to its first screen; scred / dte = %.2f\n", dm, sm / dm);
  }

  // Find a word on the last line.
  {
    std::vector<double> f;
    for (int i = 0; i < RUNS; ++i) f.push_back(scred_find(findable, word));
    double fm = median(f);
    std::printf("\nfind a word on the last of 1,000,000 lines, median of %d:\n  scred %7.1f ms\n", RUNS, fm);
    if (have("dte")) {
      std::vector<double> d;
      for (int i = 0; i < RUNS; ++i) d.push_back(dte_find(findable, word));
      double dm = median(d);
      std::printf("  dte   %7.1f ms; scred / dte = %.2f\n", dm, fm / dm);
    }
  }

  // Leaving with the big file loaded.
  {
    const std::string quit_file = work_dir().at("scred-bench-file-quit.txt");
    std::filesystem::copy_file(big, quit_file, std::filesystem::copy_options::overwrite_existing);
    std::vector<double> q;
    for (int i = 0; i < RUNS; ++i) q.push_back(quit_time({SCRED_BINARY, quit_file}, {"x", "\x1bOQ"}, "\x1bx"));
    double qm = median(q);
    std::printf("\nleave after a save, 1,000,000 lines, median of %d:\n  scred %6.1f ms (Alt-X)\n", RUNS, qm);
    if (have("dte")) {
      std::vector<double> d;
      for (int i = 0; i < RUNS; ++i) d.push_back(quit_time({"dte", quit_file}, {}, "\x11"));
      std::printf("  dte   %6.1f ms (Ctrl-Q)\n", median(d));
    }
  }

  // F2 after one change, on the 100,000-line file. The disk's speed drifts
  // from one second to the next, so each round takes scred's save and vim's
  // saves of the same text one after the other.
  {
    constexpr int ROUNDS = 15;
    const std::string work = work_dir().at("scred-bench-file-f2.txt");
    const std::string vim_file = work_dir().at("scred-bench-file-vim.txt");
    std::filesystem::copy_file(mid, work, std::filesystem::copy_options::overwrite_existing);
    const bool vim = have_vim();
    Pty pty({work});
    long keys = 0;
    pty.until_wait(keys);
    pty.send("x");
    pty.until_wait(++keys);
    std::vector<double> f2, v, v_same;
    for (int i = 0; i <= ROUNDS; ++i) {
      pty.send("a");
      pty.until_wait(++keys);
      auto sent = pty.send("\x1bOQ");
      pty.until_wait(++keys);
      if (i == 0) continue;  // the first save changes the format
      f2.push_back(ms_between(sent, clock_type::now()));
      if (!vim) continue;
      std::filesystem::copy_file(mid, vim_file, std::filesystem::copy_options::overwrite_existing);
      v.push_back(vim_write(vim_file));
      // The same bytes for both: vim on the file as scred writes it.
      std::filesystem::copy_file(work, vim_file, std::filesystem::copy_options::overwrite_existing);
      v_same.push_back(vim_write(vim_file));
    }
    const double scred_f2 = median(f2);
    std::printf("\nF2 after one change, %s (100,000 lines), median of %d rounds:\n", work.c_str(), ROUNDS);
    std::printf("  scred  %6.1f ms (write, flush to disk, replace, repaint; %.1f MB written)\n", scred_f2,
                static_cast<double>(std::filesystem::file_size(work)) / 1e6);
    if (vim) {
      std::printf("  vim    %6.1f ms (:w with fsync, %.1f MB written)\n", median(v),
                  static_cast<double>(std::filesystem::file_size(mid)) / 1e6);
      std::printf("  scred / vim = %.2f\n", scred_f2 / median(v));
      std::printf("  vim    %6.1f ms on scred's own file (%.1f MB written); scred / vim = %.2f\n", median(v_same),
                  static_cast<double>(std::filesystem::file_size(work)) / 1e6, scred_f2 / median(v_same));
    } else {
      std::printf("  vim is not installed: no peer figure\n");
    }
  }
  return 0;
}
