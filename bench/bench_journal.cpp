// What the journal costs on a text of 1,000,000 lines:
//  - in the editor itself (the key loop on the headless console), the time
//    of typing keys with a journal and without, and of the first change,
//    when the journal begins and a thread copies the file into it; then the
//    journal's size after 100,000 edits;
//  - in the real program in a pseudo-terminal, with and without -n, each
//    key sent once the program waits for it and timed to its next wait (this
//    one also measures the terminal, and a busy machine).
//
//   build/bench/bench_journal [scred binary]    (its files are made in a directory of its own under $TMPDIR)
//
// Runs with and without the journal take turns, and each figure is the
// median of its runs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "appendfile.h"
#include "console.h"
#include "editing.h"
#include "file.h"
#include "headless.h"
#include "journal.h"
#include "keyloop.h"
#include "keys.h"
#include "lines.h"
#include "ptyrun.h"
#include "state.h"
#include "workdir.h"

using namespace bench;

namespace {

constexpr int KEYS = 10000;    // keys timed in a run
constexpr int EDITS = 100000;  // keys of the session whose journal is measured
constexpr int RUNS = 7;        // runs of each kind in the real program

// The key of a typing pattern: a line of 60 letters, then Enter.
std::string key_at(long i) { return i % 61 == 60 ? "\r" : std::string(1, static_cast<char>('a' + i % 26)); }

struct run {
  double first_ms = 0;  // the first change
  double mean_us = 0;   // the keys after it
  double median_us = 0;
  double worst_ms = 0;
  double total_ms = 0;
};

// Leave without saving (Alt-X, then n): the journal goes with the session.
void quit(Pty& pty, long keys) {
  pty.send("\x1bx");
  pty.until_wait(keys + 1);
  pty.send("n");
  if (!pty.until_end()) throw std::runtime_error("the program did not end");
}

// Type into the file in a session of its own, with or without a journal.
run type_into(const std::string& binary, const std::string& file, bool journal) {
  std::vector<std::string> args;
  if (!journal) args.push_back("-n");
  args.push_back(file);
  Pty pty(args, binary.c_str());
  pty.until_wait(0);
  long keys = 0;
  pty.send("x");  // past the credit screen: the file is loaded
  pty.until_wait(++keys);
  pty.send("\x1b[4~");  // End
  pty.until_wait(++keys);
  run r;
  auto sent = pty.send("\r");  // the first change: a new line
  pty.until_wait(++keys);
  r.first_ms = ms_between(sent, clock_type::now());
  std::vector<double> us;
  us.reserve(KEYS);
  const auto start = clock_type::now();
  for (long i = 0; i < KEYS; ++i) {
    sent = pty.send(key_at(i));
    pty.until_wait(++keys);
    us.push_back(ms_between(sent, clock_type::now()) * 1000);
  }
  r.total_ms = ms_between(start, clock_type::now());
  r.mean_us = std::accumulate(us.begin(), us.end(), 0.0) / static_cast<double>(us.size());
  r.median_us = median(us);
  r.worst_ms = *std::max_element(us.begin(), us.end()) / 1000;
  quit(pty, keys);
  return r;
}

// ---- in the editor ----------------------------------------------------------

// The key word of a key of the typing pattern.
std::uint16_t word_at(long i) {
  return i % 61 == 60 ? con::key::enter : con::key_word(static_cast<unsigned char>('a' + i % 26));
}

// Press a key as the key loop does, the journal told before the next key.
void press(std::uint16_t key) {
  pass_top();
  dispatch(key);
  journal_before_key();
}

// Load the file anew and type `keys` keys of the pattern after the end of its
// first line, timed; the text is then left without saving.
run type_in_editor(const std::string& file, bool journal, long keys, bool base_first = false) {
  journal_use(journal);
  new_();
  std::strcpy(name, file.c_str());
  if (fileopen(1) == 0) throw std::runtime_error("cannot load " + file);
  press(con::key::end);
  run r;
  auto t0 = clock_type::now();
  press(con::key::enter);  // the first change
  r.first_ms = ms_between(t0, clock_type::now());
  if (base_first) con::wait_for_jobs();
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(keys));
  const auto start = clock_type::now();
  for (long i = 0; i < keys; ++i) {
    t0 = clock_type::now();
    press(word_at(i));
    us.push_back(ms_between(t0, clock_type::now()) * 1000);
  }
  r.total_ms = ms_between(start, clock_type::now());
  r.mean_us = std::accumulate(us.begin(), us.end(), 0.0) / static_cast<double>(us.size());
  r.median_us = median(us);
  r.worst_ms = *std::max_element(us.begin(), us.end()) / 1000;
  return r;
}

double median_of(const std::vector<run>& runs, double run::*field) {
  std::vector<double> v;
  for (const run& r : runs) v.push_back(r.*field);
  return median(v);
}

// Bytes of the files in a directory.
long long bytes_in(const std::string& dir, int* files = nullptr) {
  long long n = 0;
  std::error_code ec;
  if (files) *files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    n += static_cast<long long>(e.file_size(ec));
    if (files) ++*files;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? std::filesystem::absolute(argv[1]).string() : SCRED_BINARY;
  const std::string big = work_dir().at("scred-bench-journal-1m.txt");
  make_text_file(big, 1000000);
  const std::string state = work_dir().at(".local/state/scred");

  static con::Headless headless;
  con::use_backend(headless);
  con::watch_saves(journal_save_step);
  auto table = [](const char* heading, const std::vector<run>& with, const std::vector<run>& without) {
    std::printf("%s\n", heading);
    std::printf("%-22s %12s %12s %12s %12s %12s\n", "", "first key ms", "mean us", "median us", "worst ms", "total ms");
    for (auto [what, runs] : {std::pair{"without (-n)", &without}, std::pair{"with the journal", &with}})
      std::printf("%-22s %12.3f %12.2f %12.2f %12.2f %12.0f\n", what, median_of(*runs, &run::first_ms),
                  median_of(*runs, &run::mean_us), median_of(*runs, &run::median_us), median_of(*runs, &run::worst_ms),
                  median_of(*runs, &run::total_ms));
    // Each run with the journal came right after one without: the median of
    // the pairs' differences, which the machine's other work disturbs least.
    std::vector<double> us, share;
    for (std::size_t i = 0; i < with.size(); ++i) {
      us.push_back(with[i].mean_us - without[i].mean_us);
      share.push_back(with[i].total_ms / without[i].total_ms - 1);
    }
    std::printf(
        "the journal's cost: %+.2f us a key on average, %+.1f %% of the time to type them"
        " (the median of %zu pairs of runs)\n\n",
        median(us), 100 * median(share), us.size());
  };
  {
    std::vector<run> with, without, settled;
    for (int i = 0; i < 5; ++i) {
      without.push_back(type_in_editor(big, false, KEYS));
      with.push_back(type_in_editor(big, true, KEYS));
      journal_end();
      settled.push_back(type_in_editor(big, true, KEYS, true));
      journal_end();
      if (bytes_in(state) != 0) throw std::runtime_error("a journal outlived its text");
    }
    table(
        "In the editor: 10,000 keys typed into a text of 1,000,000 lines (lines of 60 letters and Enter),"
        " median of 5 runs",
        with, without);
    table("The same, the journal's base (the file's 58 MB) copied before the keys", settled, without);
  }
  {
    // A session of EDITS keys, then the journal's size beside the text's.
    journal_use(true);
    new_();
    std::strcpy(name, big.c_str());
    fileopen(1);
    press(con::key::end);
    const auto start = clock_type::now();
    for (long i = 0; i < EDITS; ++i) press(word_at(i));
    const double ms = ms_between(start, clock_type::now());
    con::wait_for_jobs();
    int files = 0;
    const long long journal = bytes_in(state, &files);
    struct stat st {};
    stat(big.c_str(), &st);
    // The text as a save writes it: each line 126 bytes.
    const long long as_saved = lines_in_text() * 126;
    std::printf(
        "%d edits on a text of 1,000,000 lines (%.0f ms): the journal is %.1f MB in %d file%s; the file\n"
        "as loaded is %.1f MB, the text now %.1f MB as saved: %.2f times the file, %.2f the text\n\n",
        EDITS, ms, journal / 1048576.0, files, files == 1 ? "" : "s", st.st_size / 1048576.0, as_saved / 1048576.0,
        static_cast<double>(journal) / static_cast<double>(st.st_size),
        static_cast<double>(journal) / static_cast<double>(as_saved));
    journal_end();
  }

  std::vector<run> with, without;
  for (int i = 0; i < RUNS; ++i) {
    without.push_back(type_into(binary, big, false));
    with.push_back(type_into(binary, big, true));
    if (bytes_in(state) != 0) throw std::runtime_error("a journal outlived its session");
  }
  table("The real program: 10,000 keys typed into a text of 1,000,000 lines, each once it waits, median of 7 runs",
        with, without);
  return 0;
}
