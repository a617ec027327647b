// Bytes the terminal receives for each kind of key, the time from a key to
// the first byte out, and the time to the first frame: the real program in
// an 80x25 pseudo-terminal on generated files.
//
//   build/bench/keybytes            (files are generated in /tmp)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ptyrun.h"

using namespace bench;

namespace {

const std::string DOWN = "\x1b[B", UP = "\x1b[A", RIGHT = "\x1b[C", HOME = "\x1b[1~", END = "\x1b[4~",
                  PGDN = "\x1b[6~", ENTER = "\r", CTRL_Y = "\x19", CTRL_PGUP = "\x1b[5;5~";

struct session {
  Pty pty;
  long keys = 0;
  explicit session(const std::string& file) : pty({file}) {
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

// Line numbers (from 1) of the file's lines shorter than 78 characters.
std::vector<long> short_lines(const std::string& path, long limit) {
  std::ifstream in(path);
  std::vector<long> out;
  std::string s;
  for (long n = 1; n <= limit && std::getline(in, s); ++n)
    if (s.size() < 60) out.push_back(n);
  return out;
}

}  // namespace

int main() {
  const std::string small = "/tmp/scred-bench-100.txt", mid = "/tmp/scred-bench-100k.txt",
                    big = "/tmp/scred-bench-1m.txt";
  make_text_file(small, 100);
  make_text_file(mid, 100000);
  make_text_file(big, 1000000);

  // First frame: from the start of the process to the first byte it writes.
  {
    std::vector<double> first;
    for (int i = 0; i < 20; ++i) {
      Pty p({});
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
  }

  {
    session s(mid);
    std::printf("\nbytes per key, 100,000-line file (median):\n");
    std::printf("  Ctrl-H (repaint, nothing changed)  %6.0f\n", s.bytes("\x08", 5));
    std::printf("  Down inside the view               %6.0f\n", s.bytes(DOWN, 9));
    for (int i = 0; i < 12; ++i) s.press(DOWN);  // to the last row
    std::printf("  Down on the last row (scrolls)     %6.0f\n", s.bytes(DOWN, 9));
    for (int i = 0; i < 10; ++i) s.press(RIGHT);
    std::printf("  typing in the middle of a line     %6.0f\n", s.bytes("a", 9));
    std::printf("  PgDn                               %6.0f\n", s.bytes(PGDN, 5));
    s.press(CTRL_PGUP);
    std::vector<long> shorts = short_lines(mid, 20);
    long at = 1;
    std::vector<double> end_b, home_b;
    for (long n : shorts) {
      while (at < n) s.press(DOWN), ++at;
      end_b.push_back(static_cast<double>(s.press(END).size()));
      home_b.push_back(static_cast<double>(s.press(HOME).size()));
    }
    std::printf("  End on a short line                %6.0f\n", median(end_b));
    std::printf("  Home on a short line               %6.0f\n", median(home_b));
  }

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

  // Enter and Ctrl-Y on line 1 renumber every line below.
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
