// Undo and redo on a text of 1,000,000 lines.
//
//   build/bench/bench_undo            (its file is made in a directory of its own under $TMPDIR)
//
// Each command runs as the key loop runs it (between the undo unit's key
// brackets, on the headless console, the text area repainted as usual),
// then is undone and redone, many times over; the figures are the median of
// seven rounds of the mean time of one command, one undo and one redo. The
// last row undoes a change made half a million lines from the cursor, where
// finding the line is most of the work.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit.h"
#include "editing.h"
#include "file.h"
#include "headless.h"
#include "keys.h"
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

void row_of(const char* what, const figures& f) {
  std::printf("%-58s %9.2f %9.2f %9.2f\n", what, f.command_us, f.undo_us, f.redo_us);
}

}  // namespace

int main() {
  const std::string big = work_dir().at("scred-bench-undo-1m.txt");
  make_text_file(big, 1000000);
  static con::Headless headless;
  con::use_backend(headless);
  new_();
  std::strcpy(name, big.c_str());
  if (!fileopen(1)) return 1;
  const long lines = lines_in_text();
  std::printf("%s: %ld lines; %d times each, median of %d rounds, microseconds\n\n", big.c_str(), lines,
              TIMES, ROUNDS);
  std::printf("%-58s %9s %9s %9s\n", "", "command", "undo", "redo");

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
  if (length <= 0) return 1;
  row_of("paste of 20 lines on line 500,000", measure([] { go_to(500000, 0); }, [] { key([] { paste(length); }); }));
  row_of("Ctrl-D on line 500,000 (cursor then to line 1)", measure([] { go_to(500000, 0); }, [] {
           key(word_del);
           key([] { go_to(1, 0); });
         }));
  // The same, but the list is then asked about lines near the start until it
  // knows no number near line 500,000: undo walks there from the nearest it knows.
  row_of("Ctrl-D on line 500,000 (cursor to line 30, list forgets it)", measure([] { go_to(500000, 0); }, [] {
           key(word_del);
           key([] {
             go_to(30, 0);
             for (long n = 2; n < 40; n += 2) line_at(n);
             number_of(t);
             number_of(page);
           });
         }));

  // Many steps: 100,000 Enters on line 500,000, the memory they hold, and
  // the time to undo them all.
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
