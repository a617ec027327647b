// Bytes the terminal receives for each kind of key, beside nano, vim, ne
// and dte on the same key script; the time from a key to the first byte
// out, and the time to the first frame: the real program in an 80x25
// pseudo-terminal on generated files.
//
//   build/bench/keybytes [scred binary]     (its files are made in a directory of its own under $TMPDIR)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peers.h"
#include "ptyrun.h"
#include "workdir.h"

using namespace bench;

namespace {

const char* scred_binary = SCRED_BINARY;  // the program measured

const std::string DOWN = "\x1b[B", UP = "\x1b[A", RIGHT = "\x1b[C", HOME = "\x1b[1~", END = "\x1b[4~",
                  PGDN = "\x1b[6~", ENTER = "\r", CTRL_Y = "\x19", CTRL_PGUP = "\x1b[5;5~";

struct session {
  Pty pty;
  long keys = 0;
  explicit session(const std::string& file) : pty({file}, scred_binary) {
    pty.until_wait(0);
    press("x");  // past the credit screen; the file loads
  }
  // Press a key; the bytes it caused and the time to the first of them.
  std::string press(const std::string& k, double* latency_ms = nullptr) {
    auto sent = pty.send(k);
    clock_type::time_point first{};
    std::string out = pty.until_wait(++keys, &first);
    if (latency_ms) *latency_ms = out.empty() ? 0 : ms_between(sent, first);
    return out;
  }
  // Press a key n times; the median byte count.
  double bytes(const std::string& k, int n, std::vector<double>* latencies = nullptr) {
    std::vector<double> counts;
    for (int i = 0; i < n; ++i) {
      double lat = 0;
      counts.push_back(static_cast<double>(press(k, &lat).size()));
      if (latencies) latencies->push_back(lat);
    }
    return median(counts);
  }
};

// One editor under the key script: keys in, the bytes of each screen update
// out. Cursor keys are sent as xterm sends them: SS3 forms once the editor
// has set application cursor keys (DECCKM), CSI forms before.
class Editor {
 public:
  virtual ~Editor() = default;
  // Send keys (`words` key words in all); the bytes of the update they caused.
  std::string press(const std::string& keys, int words = 1) {
    std::string out = update(keys, words);
    const std::size_t set = out.rfind("\x1b[?1h"), reset = out.rfind("\x1b[?1l");
    if (set != std::string::npos && (reset == std::string::npos || reset < set)) app_cursor_ = true;
    if (reset != std::string::npos && (set == std::string::npos || set < reset)) app_cursor_ = false;
    return out;
  }
  // The bytes of a cursor key: 'A' up, 'B' down, 'C' right, 'D' left, 'H' Home, 'F' End.
  std::string cursor(char k) const { return std::string(app_cursor_ ? "\x1bO" : "\x1b[") + k; }

 protected:
  virtual std::string update(const std::string& keys, int words) = 0;
  bool app_cursor_ = false;
};

// scred, which names each wait for a key: the update is exact.
class Scred : public Editor {
 public:
  explicit Scred(const std::string& file) : pty_({file}, scred_binary) {
    pty_.until_wait(0);
    update("x", 1);  // past the credit screen; the file loads
  }

 private:
  std::string update(const std::string& keys, int words) override {
    pty_.send(keys);
    keys_ += words;
    return pty_.until_wait(keys_);
  }
  Pty pty_;
  long keys_ = 0;
};

// Another editor: its update ends when the terminal stays quiet.
class Other : public Editor {
 public:
  Other(const std::vector<std::string>& args, const std::string& first_keys) : peer_(args) {
    press(cursor('H'));  // an update to read the cursor key mode from
    if (!first_keys.empty()) press(first_keys);
  }

 private:
  std::string update(const std::string& keys, int) override {
    peer_.key(keys);
    return peer_.output();
  }
  Peer peer_;
};

// The mean of some byte counts.
struct Tally {
  double sum = 0;
  int n = 0;
  void add(const std::string& bytes) { sum += static_cast<double>(bytes.size()), ++n; }
  double mean() const { return n ? sum / n : NAN; }
};

enum Figure {
  TYPED,
  DEL,
  BACKSPACE,
  END_ANY,
  HOME_ANY,
  END_LONG,
  HOME_LONG,
  RIGHT_EDGE,
  TYPED_EDGE,
  ENTER_SPLIT,
  DOWN_IN,
  DOWN_LAST,
  PAGE_DOWN,
  FIGURES
};
const char* const figure_names[FIGURES] = {"typed key at column 11",
                                           "Del at column 11",
                                           "Backspace at column 11",
                                           "End",
                                           "Home",
                                           "End, lines of 79 or more",
                                           "Home, lines of 79 or more",
                                           "Right at column 79 (line 1)",
                                           "typed key at column 79 (line 1)",
                                           "Enter at column 11 (splits)",
                                           "Down inside the view",
                                           "Down on the last row (scrolls)",
                                           "PgDn"};
constexpr int SCRIPT_LINES = 20;  // lines of the file the script edits

// The key script: on each of the first lines, at column 11, type five
// letters, Del three times, Backspace three times, then End, Home and Down;
// then, on a fresh start, Right and typing at the right edge of the text
// area on line 1 (81 characters); then Down inside the view, Down on the
// last row, PgDn; then, on a fresh start, Enter at column 11 of each of the
// first lines, the Down to the next of them.
void run_script(const std::function<std::unique_ptr<Editor>()>& start, const std::vector<int>& lengths,
                Tally* t) {
  {
    std::unique_ptr<Editor> e = start();
    for (int line = 0; line < SCRIPT_LINES; ++line) {
      std::string to_column = e->cursor('H');
      for (int i = 0; i < 10; ++i) to_column += e->cursor('C');
      e->press(to_column, 11);
      for (char c : std::string("abcde")) t[TYPED].add(e->press(std::string(1, c)));
      for (int i = 0; i < 3; ++i) t[DEL].add(e->press("\x1b[3~"));
      for (int i = 0; i < 3; ++i) t[BACKSPACE].add(e->press("\x7f"));
      const std::string end = e->press(e->cursor('F')), home = e->press(e->cursor('H'));
      t[END_ANY].add(end), t[HOME_ANY].add(home);
      if (lengths[static_cast<std::size_t>(line)] - 1 >= 79) t[END_LONG].add(end), t[HOME_LONG].add(home);
      e->press(e->cursor('B'));
    }
  }
  {
    std::unique_ptr<Editor> e = start();
    std::string right;
    for (int i = 0; i < 77; ++i) right += e->cursor('C');
    e->press(right, 77);
    for (int i = 0; i < 5; ++i) t[RIGHT_EDGE].add(e->press(e->cursor('C')));
    for (char c : std::string("vwxyz")) t[TYPED_EDGE].add(e->press(std::string(1, c)));
  }
  std::unique_ptr<Editor> e = start();
  for (int i = 0; i < 9; ++i) t[DOWN_IN].add(e->press(e->cursor('B')));
  std::string down;
  for (int i = 0; i < 30; ++i) down += e->cursor('B');
  e->press(down, 30);
  for (int i = 0; i < 9; ++i) t[DOWN_LAST].add(e->press(e->cursor('B')));
  for (int i = 0; i < 5; ++i) t[PAGE_DOWN].add(e->press("\x1b[6~"));
  e = start();
  for (int line = 0; line < 10; ++line) {
    std::string to_column = e->cursor('H');
    for (int i = 0; i < 10; ++i) to_column += e->cursor('C');
    e->press(to_column, 11);
    t[ENTER_SPLIT].add(e->press("\r"));
    e->press(e->cursor('B'));
  }
}

// The most insertions (CSI n @) the terminal is sent for one row: a row
// ends where the cursor leaves it (a line feed, a cursor move up, down or
// to a place, a cursor restore, a reverse index).
int most_insertions_in_a_row(const std::string& out) {
  int most = 0, here = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    bool leaves = c == '\n';
    if (c == '\x1b' && i + 1 < out.size()) {
      if (out[i + 1] == '8' || out[i + 1] == 'M') leaves = true;
      if (out[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
        if (j == out.size()) break;
        const char final = out[j];
        if (final == '@') ++here;
        leaves = final == 'A' || final == 'B' || final == 'H' || final == 'f' || final == 'd';
        i = j;
      }
    }
    if (leaves) most = std::max(most, here), here = 0;
  }
  return std::max(most, here);
}

// Bytes per key on the script for scred and each other editor installed,
// side by side, with scred's figure over the best other one.
void key_script(const std::string& file) {
  std::vector<int> lengths;
  {
    std::ifstream in(file);
    std::string s;
    while (static_cast<int>(lengths.size()) < SCRIPT_LINES && std::getline(in, s))
      lengths.push_back(static_cast<int>(s.size()));
  }
  struct Run {
    const char* name;
    std::function<std::unique_ptr<Editor>()> start;
  };
  std::vector<Run> runs{{"scred", [&] { return std::unique_ptr<Editor>(new Scred(file)); }}};
  auto other = [&](const char* name, std::vector<std::string> args, std::string first_keys = "") {
    if (!have(name)) {
      std::printf("(%s is not installed: tools/deps %s)\n", name, name);
      return;
    }
    args.insert(args.begin(), name);
    args.push_back(file);
    runs.push_back({name, [args, first_keys] { return std::unique_ptr<Editor>(new Other(args, first_keys)); }});
  };
  other("nano", {"--ignorercfiles"});
  other("vim", {"-u", "NONE", "-i", "NONE", "-N", "-n", "-c", "set backspace=indent,eol,start"}, "i");
  other("ne", {"--no-config"});
  other("dte", {"-R", "-H"});
  std::vector<std::vector<Tally>> tallies(runs.size(), std::vector<Tally>(FIGURES));
  for (std::size_t r = 0; r < runs.size(); ++r) run_script(runs[r].start, lengths, tallies[r].data());

  std::printf("\nbytes per key, 100,000-line file, the key script on lines 1-%d (mean):\n", SCRIPT_LINES);
  std::printf("  %-32s", "");
  for (const Run& r : runs) std::printf("%8s", r.name);
  std::printf("   scred/best other\n");
  for (int f = 0; f < FIGURES; ++f) {
    std::printf("  %-32s", figure_names[f]);
    double best = NAN;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const double m = tallies[r][static_cast<std::size_t>(f)].mean();
      std::printf("%8.1f", m);
      if (r > 0 && !(m >= best)) best = m;
    }
    if (runs.size() > 1) std::printf("   %.2f", tallies[0][static_cast<std::size_t>(f)].mean() / best);
    std::printf("\n");
  }
  // A sideways scroll moves each row of the text area by one insertion (or
  // deletion): the most insertions any one row took, over the scrolls of
  // Right at column 79 and End and Home on line 1.
  {
    Scred e(file);
    std::string right;
    for (int i = 0; i < 77; ++i) right += e.cursor('C');
    e.press(right, 77);
    int most = 0;
    for (const std::string& k : {e.cursor('C'), e.cursor('C'), e.cursor('F'), e.cursor('H'), e.cursor('F')})
      most = std::max(most, most_insertions_in_a_row(e.press(k)));
    std::printf("  %-32s%8d   (goal: 1)\n", "sideways scroll, ICH in one row", most);
  }
  Scred s(file);
  Tally unchanged, repaint;
  for (int i = 0; i < 5; ++i) unchanged.add(s.press(s.cursor('A')));
  for (int i = 0; i < 5; ++i) repaint.add(s.press("\x08"));
  std::printf("  %-32s%8.1f\n", "Up on line 1 (nothing changes)", unchanged.mean());
  std::printf("  %-32s%8.1f\n", "Ctrl-H (repaints all, asked for)", repaint.mean());
}

}  // namespace

int main(int argc, char** argv) {
  // The binary's path holds in the benchmark's own working directory too.
  const std::string given = argc > 1 ? std::filesystem::absolute(argv[1]).string() : "";
  if (argc > 1) scred_binary = given.c_str();
  work_dir();
  const std::string small = work_dir().at("scred-bench-100.txt"), mid = work_dir().at("scred-bench-100k.txt"),
                    big = work_dir().at("scred-bench-1m.txt");
  make_text_file(small, 100);
  make_text_file(mid, 100000);
  make_text_file(big, 1000000);

  // First frame: from the start of the process to the first byte it writes.
  {
    std::vector<double> first;
    for (int i = 0; i < 20; ++i) {
      Pty p({}, scred_binary);
      clock_type::time_point t1{};
      p.until_wait(0, &t1);
      first.push_back(ms_between(p.started(), t1));
    }
    std::vector<double> floor;
    for (int i = 0; i < 20; ++i) {
      Pty p({"x"}, "/bin/echo");
      floor.push_back(ms_between(p.started(), p.first_output()));
    }
    std::printf("first frame (credit screen), median of 20:   %.2f ms\n", median(first));
    std::printf("the same for /bin/echo (the floor):          %.2f ms\n", median(floor));
    // Beside the other editors on the 100-line file: the first byte out,
    // and the last byte of the first screen (the screen ends when the
    // terminal stays quiet; scred's when it waits for a key).
    std::vector<double> first_byte, whole;
    for (int i = 0; i < 10; ++i) {
      Pty p({small}, scred_binary);
      clock_type::time_point t1{};
      p.until_wait(0, &t1);
      first_byte.push_back(ms_between(p.started(), t1));
      whole.push_back(ms_between(p.started(), clock_type::now()));
    }
    std::printf("\nfirst screen of a 100-line file, median of 10 (first byte, whole screen):\n");
    std::printf("  %-6s %7.2f ms %7.2f ms\n", "scred", median(first_byte), median(whole));
    double best_first = NAN, best_whole = NAN;
    const std::vector<std::vector<std::string>> peers{
        {"nano", "--ignorercfiles"}, {"ne", "--no-config"}, {"dte", "-R", "-H"}};
    for (std::vector<std::string> args : peers) {
      if (!have(args[0])) continue;
      args.push_back(small);
      std::vector<double> b, w;
      for (int i = 0; i < 10; ++i) {
        {
          Pty p(std::vector<std::string>(args.begin() + 1, args.end()), args[0].c_str());
          b.push_back(ms_between(p.started(), p.first_output()));
        }
        Peer q(args);
        w.push_back(q.first_screen());
      }
      std::printf("  %-6s %7.2f ms %7.2f ms\n", args[0].c_str(), median(b), median(w));
      if (!(median(b) >= best_first)) best_first = median(b);
      if (!(median(w) >= best_whole)) best_whole = median(w);
    }
    if (best_first > 0)
      std::printf("  scred / fastest other: first byte %.2fx, whole screen %.2fx\n", median(first_byte) / best_first,
                  median(whole) / best_whole);
  }

  key_script(mid);

  // Time from a key to the first byte out, small and large texts alike.
  for (const std::string* f : {&small, &big}) {
    session s(*f);
    std::vector<double> lat;
    for (int i = 0; i < 10; ++i) {
      s.bytes(DOWN, 10, &lat);
      s.bytes(UP, 10, &lat);
      s.bytes("b", 5, &lat);
    }
    std::printf("\nkey to first byte, %s, median of %zu:  %.3f ms\n", f->c_str(), lat.size(), median(lat));
  }

  // Enter and Ctrl-Y on line 1 of a big text.
  {
    session s(big);
    std::vector<double> enter_ms, ctrl_y_ms;
    for (int i = 0; i < 10; ++i) {
      auto t0 = clock_type::now();
      s.press(ENTER);
      enter_ms.push_back(ms_between(t0, clock_type::now()));
      s.press(UP);
      t0 = clock_type::now();
      s.press(CTRL_Y);
      ctrl_y_ms.push_back(ms_between(t0, clock_type::now()));
    }
    std::printf("\n1,000,000 lines, line 1: Enter %.2f ms, Ctrl-Y %.2f ms (key to next wait, median of 10)\n",
                median(enter_ms), median(ctrl_y_ms));
  }
  return 0;
}
