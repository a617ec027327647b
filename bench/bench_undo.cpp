// Undo and redo on a text of 1,000,000 lines.
//
//   build/bench/bench_undo            (its file is made in a directory of its own under $TMPDIR)
//   build/bench/bench_undo blocks     the block commands alone
//   build/bench/bench_undo blocks m   some of them alone, for a profile: c, y, m, copy, paste, or
//                                     several with commas between (c,m)
//
// Each command runs as the key loop runs it (between the undo unit's key
// brackets, on the headless console, the text area repainted as usual),
// then is undone and redone, many times over; the figures are the median of
// seven rounds of the mean time of one command, one undo and one redo. The
// rows that follow undo and redo changes made far from the cursor. Then the
// block commands on a block of 100,000 lines at line 1, through the key
// loop's own dispatch with the journal written after each key as the
// program writes it, each with its undo and redo; the same with no journal;
// and last a long run of Enters and its undoing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "edit.h"
#include "editing.h"
#include "file.h"
#include "headless.h"
#include "journal.h"
#include "keyloop.h"
#include "keys.h"
#include "lines.h"
#include "memblock.h"
#include "ptyrun.h"
#include "state.h"
#include "undo.h"
#include "workdir.h"

using namespace bench;

namespace {

constexpr int ROUNDS = 7;
constexpr int TIMES = 2000;

// Run one key's command the way the key loop does.
void key(const std::function<void()>& command, int typed = -1) {
  undo_key_begin(typed);
  command();
  undo_key_end();
}

// Put the cursor at index `at` of line n, the view showing it.
void go_to(long n, int at) {
  t = line_at(n);
  page = line_at(n > 10 ? n - 10 : 1);
  ro = static_cast<int>(3 + n - number_of(page));
  tck = 0;
  arr = at;
  col = arr + 2;
}

// The memory the process has resident now, in megabytes (0 where the system does not say).
double resident_mb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct figures {
  double command_us, undo_us, redo_us;
};

// Time a command, its undo and its redo, each `TIMES` times in a round; the
// text is back as it was after every round.
figures measure(const std::function<void()>& place, const std::function<void()>& command) {
  std::vector<double> c, u, r;
  for (int round = 0; round < ROUNDS; ++round) {
    double tc = 0, tu = 0, tr = 0;
    for (int i = 0; i < TIMES; ++i) {
      place();
      auto t0 = clock_type::now();
      command();
      auto t1 = clock_type::now();
      key(undo);
      auto t2 = clock_type::now();
      key(redo);
      auto t3 = clock_type::now();
      key(undo);
      tc += ms_between(t0, t1);
      tu += ms_between(t1, t2);
      tr += ms_between(t2, t3);
    }
    c.push_back(tc * 1000 / TIMES);
    u.push_back(tu * 1000 / TIMES);
    r.push_back(tr * 1000 / TIMES);
  }
  return {median(c), median(u), median(r)};
}

// Press keys through the key loop's own passes and dispatch.
void press(con::Headless& console, const std::vector<std::uint16_t>& keys) {
  console.keys.insert(console.keys.end(), keys.begin(), keys.end());
  while (!console.keys.empty()) {
    pass_top();
    dispatch(next_command_key());
  }
  journal_before_key();  // as the loop does before it waits for the next key
}

// Time a command given as keys, its undo and its redo, `times` times; the
// text is back as it was after each. Median figures, microseconds.
figures measure_keys(con::Headless& console, int times, const std::function<void()>& place,
                     const std::vector<std::uint16_t>& keys) {
  std::vector<double> c, u, r;
  for (int i = 0; i < times; ++i) {
    place();
    auto t0 = clock_type::now();
    press(console, keys);
    auto t1 = clock_type::now();
    press(console, {con::key::ctrl_z});
    auto t2 = clock_type::now();
    press(console, {con::key::alt_z});
    auto t3 = clock_type::now();
    press(console, {con::key::ctrl_z});
    c.push_back(ms_between(t0, t1) * 1000);
    u.push_back(ms_between(t1, t2) * 1000);
    r.push_back(ms_between(t2, t3) * 1000);
  }
  return {median(c), median(u), median(r)};
}

void row_of(const char* what, const figures& f) {
  std::printf("%-58s %9.2f %9.2f %9.2f\n", what, f.command_us, f.undo_us, f.redo_us);
}

// The rows of single keys: each command, its undo and its redo, near the
// cursor and far from it.
void per_key_rows(long lines) {
  row_of("Enter splitting line 1", measure([] { go_to(1, 3); }, [] { key([] { blnk_cor(); enter(); }); }));
  row_of("Enter splitting line 500,000",
         measure([] { go_to(500000, 3); }, [] { key([] { blnk_cor(); enter(); }); }));
  row_of("Enter after the last line",
         measure([lines] { go_to(lines, 0); }, [] { key([] { end(); blnk_cor(); enter(); }); }));
  row_of("Ctrl-Y on line 1", measure([] { go_to(1, 0); }, [] { key(ctrl_y); }));
  row_of("Ctrl-Y on line 500,000", measure([] { go_to(500000, 0); }, [] { key(ctrl_y); }));
  row_of("a word of 5 letters typed on line 500,000", measure([] { go_to(500000, 2); }, [] {
           for (char ch : std::string("hello")) key([ch] { char_entry(con::key_word(static_cast<unsigned char>(ch))); }, ch);
           key([] {});  // the next key ends the run
         }));
  // A block of 20 whole lines, copied to line 500,000.
  go_to(1, 0);
  key(ctrl_kb);
  go_to(21, 0);
  key(ctrl_kk);
  length = copy();
  if (length <= 0) std::exit(1);
  row_of("paste of 20 lines on line 500,000", measure([] { go_to(500000, 0); }, [] { key([] { paste(length); }); }));
  row_of("Ctrl-D on line 500,000 (cursor then to line 1)", measure([] { go_to(500000, 0); }, [] {
           key(word_del);
           key([] { go_to(1, 0); });
         }));
  // Undo anywhere: a change at line n, then the cursor to line 30 and the
  // list asked about lines near the start until it knows no number near n;
  // the first undo after it finds the line from the nearest number it knows.
  for (long n : {250000L, 500000L, 750000L, 999999L}) {
    char what[80];
    std::snprintf(what, sizeof what, "Ctrl-D on line %ld (cursor to line 30, list forgets it)", n);
    row_of(what, measure([n] { go_to(n, 0); },
                         [] {
                           key(word_del);
                           key([] {
                             go_to(30, 0);
                             for (long k = 2; k < 40; k += 2) line_at(k);
                             number_of(t);
                             number_of(page);
                           });
                         }));
  }

  // Redo anywhere: the same change undone, then the cursor to line 30 and
  // the list made to forget line 500,000 before the redo.
  {
    std::vector<double> rounds;
    for (int round = 0; round < ROUNDS; ++round) {
      double total = 0;
      for (int i = 0; i < TIMES / 10; ++i) {
        go_to(500000, 0);
        key(word_del);
        key(undo);
        key([] {
          go_to(30, 0);
          for (long k = 2; k < 40; k += 2) line_at(k);
          number_of(t);
          number_of(page);
        });
        auto t0 = clock_type::now();
        key(redo);
        total += ms_between(t0, clock_type::now());
        key(undo);
      }
      rounds.push_back(total * 1000 / (TIMES / 10));
    }
    std::printf("%-58s %9s %9s %9.2f\n", "Ctrl-D on line 500000 undone, redone from line 30", "", "", median(rounds));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool blocks_only = argc > 1 && std::strcmp(argv[1], "blocks") == 0;  // the block commands alone
  const char* only = blocks_only && argc > 2 ? argv[2] : nullptr;            // some block commands alone
  auto runs = [only](const char* which) {
    return !only || (std::string(",") + only + ",").find(std::string(",") + which + ",") != std::string::npos;
  };
  con::keep_freed_heap();  // as the program does
  const std::string big = work_dir().at("scred-bench-undo-1m.txt");
  make_text_file(big, 1000000);
  static con::Headless headless;
  con::use_backend(headless);
  new_();
  std::strcpy(name, big.c_str());
  if (!fileopen(1)) return 1;
  const long lines = lines_in_text();
  std::printf("%s: %ld lines; %d times each, median of %d rounds, microseconds\n\n", big.c_str(), lines, TIMES, ROUNDS);
  std::printf("%-58s %9s %9s %9s\n", "", "command", "undo", "redo");

  if (!blocks_only) per_key_rows(lines);
  // The block commands on lines 1 to 100,000 (the end mark at the start of
  // line 100,001), through the key loop; each command is undone and redone,
  // then undone again. First as the program runs, then with no journal (-n),
  // to show what undo and the commands cost by themselves.
  constexpr long BLOCK = 100000;
  constexpr int BLOCK_TIMES = 7;
  static con::Headless& console = headless;
  // From here the keys go through the key loop, and the journal writes each
  // key's changes before the next key is read, as in the program.
  con::on_key_wait(journal_before_key, nullptr);
  auto mark_block = [] {
    go_to(1, 0);
    key(ctrl_kb);
    go_to(BLOCK + 1, 0);
    key(ctrl_kk);
  };
  namespace K = con::key;
  const std::uint16_t c = con::key_word('c'), y = con::key_word('y'), m = con::key_word('m');
  auto block_row = [](const char* what, const figures& f) {
    std::printf("%-58s %9.2f %9.2f %9.2f\n", what, f.command_us / 1000, f.undo_us / 1000, f.redo_us / 1000);
  };
  // Three ways: the text as its file before each command, so that each
  // begins a journal (and the journal ends when undo takes the text back);
  // a change kept on the last line, so that the journal goes on from
  // command to command; and no journal (-n).
  enum class kept { begun, going_on, none };
  for (kept journal : {kept::begun, kept::going_on, kept::none}) {
    if (journal == kept::none) {  // the text anew, kept without a journal
      journal_use(false);
      new_();
      std::strcpy(name, big.c_str());
      if (!fileopen(1)) return 1;
    } else {
      // The journal copies the file's bytes by its thread at the first
      // pause after a change: that pause and the copy first, so that the
      // rows time the commands, not the first copy beside them.
      go_to(lines_in_text(), 0);
      press(console, journal == kept::begun ? std::vector<std::uint16_t>{con::key_word('x'), K::ctrl_z}
                                            : std::vector<std::uint16_t>{con::key_word('x')});
      for (int pause = 0; pause < 3; ++pause) {
        journal_idle();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        journal_before_key();
      }
    }
    const char* heading = journal == kept::begun      ? "a block of 100,000 lines at line 1, milliseconds"
                          : journal == kept::going_on ? "the same, the journal going on (a change kept)"
                                                      : "the same with no journal (-n)";
    std::printf("\n%-58s %9s %9s %9s\n", heading, "command", "undo", "redo");
    if (runs("c"))
      block_row("Ctrl-K c (copy, paste at line 100,001)",
                measure_keys(console, BLOCK_TIMES, mark_block, {K::ctrl_k, c}));
    if (runs("y")) block_row("Ctrl-K y (cut)", measure_keys(console, BLOCK_TIMES, mark_block, {K::ctrl_k, y}));
    if (runs("m"))
      block_row("Ctrl-K m (move to line 200,001)", measure_keys(console, BLOCK_TIMES,
                                                                [&] {
                                                                  mark_block();
                                                                  go_to(2 * BLOCK + 1, 0);
                                                                },
                                                                {K::ctrl_k, m}));
    std::vector<double> ms;  // a copy changes no text: nothing to undo
    for (int i = 0; i < BLOCK_TIMES && (runs("copy") || runs("paste")); ++i) {
      mark_block();
      auto t0 = clock_type::now();
      press(console, {K::alt_b, K::down, K::enter});
      ms.push_back(ms_between(t0, clock_type::now()));
    }
    if (runs("copy")) std::printf("%-58s %9.2f %9s %9s\n", "BLOCK menu, Copy", median(ms), "-", "-");
    if (runs("paste"))
      block_row("BLOCK menu, Paste at line 1",
                measure_keys(console, BLOCK_TIMES, [] { go_to(1, 0); }, {K::alt_b, K::down, K::down, K::enter}));
    std::printf("(the clipboard: %d bytes; %ld lines again; %.0f MB resident)\n", length, lines_in_text(),
                resident_mb());
  }

  con::on_key_wait(nullptr, nullptr);  // the rows below run as the first ones do
  if (only) return 0;
  // The lines the block commands' undo put back are records the list
  // keeps; a line added above them moves their indices.
  row_of("\nEnter splitting line 1, 100,000 lines put back by undo held", measure([] { go_to(1, 3); },
                                                                                  [] {
                                                                                    key([] {
                                                                                      blnk_cor();
                                                                                      enter();
                                                                                    });
                                                                                  }));
  if (blocks_only) return 0;
  // Many steps: 100,000 Enters on line 500,000 of the text as read, the
  // memory they hold, and the time to undo them all.
  new_();
  std::strcpy(name, big.c_str());
  if (!fileopen(1)) return 1;
  go_to(500000, 3);
  auto t0 = clock_type::now();
  for (int i = 0; i < 100000; ++i) key([] { blnk_cor(); enter(); });
  auto t1 = clock_type::now();
  const long steps = undo_steps();
  for (long i = 0; i < steps; ++i) key(undo);
  auto t2 = clock_type::now();
  std::printf("\n100,000 Enters on line 500,000: %.1f ms; the history holds %ld steps in %.1f MB "
              "(%.0f bytes a step); undoing them all: %.1f ms; %ld lines again\n",
              ms_between(t0, t1), steps, undo_bytes_held() / 1048576.0,
              static_cast<double>(undo_bytes_held()) / static_cast<double>(steps), ms_between(t1, t2),
              lines_in_text());
  return 0;
}
