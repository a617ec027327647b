// Time from a key to the editor's next wait, on texts of 1,000, 100,000 and
// 1,000,000 lines, and how it grows from 1,000 to 1,000,000 (the goal: at
// most 3 times): the keys that add or remove a line, go to an end of the
// text or a page down, and the block commands on a 1000-line block at line 1. The real
// program runs in an 80x25 pseudo-terminal; dte runs beside it on the same
// files, timed from the key to the last byte of the screen update it causes.
//
//   build/bench/keycost [scred binary [runs]]      (its files are made in a directory of its own under $TMPDIR)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "peers.h"
#include "ptyrun.h"
#include "workdir.h"

using namespace bench;

namespace {

const std::string UP = "\x1b[A", DOWN = "\x1b[B", PGDN = "\x1b[6~", ENTER = "\r", CTRL_Y = "\x19",
                  CTRL_D = "\x04", DEL = "\x1b[3~", BACKSPACE = "\x7f", CTRL_K = "\x0b",
                  CTRL_PGUP = "\x1b[5;5~", CTRL_PGDN = "\x1b[6;5~", F5 = "\x1b[15~", F6 = "\x1b[17~",
                  F7 = "\x1b[18~";

constexpr int BLOCK = 1000;  // lines in the block the block commands move

struct session {
  Pty pty;
  long keys = 0;
  session(const std::string& binary, const std::string& file) : pty({file}, binary.c_str()) {
    pty.until_wait(0);
    press("x");  // past the credit screen; the file loads
  }
  void press(const std::string& k) {
    pty.send(k);
    pty.until_wait(++keys);
  }
  // Press a key; the time from sending it to the next wait, in ms.
  double timed(const std::string& k) {
    auto sent = pty.send(k);
    pty.until_wait(++keys);
    return ms_between(sent, clock_type::now());
  }
  // Mark lines 1 to BLOCK (begin at line 1, end at the start of the line after them).
  void mark_block() {
    press(CTRL_PGUP);
    press(CTRL_K), press("b");
    for (int i = 0; i < BLOCK / 21; ++i) press(PGDN);
    for (int i = 0; i < BLOCK % 21; ++i) press(DOWN);
    press(CTRL_K), press("k");
  }
};

// A median of `reps` runs of `prepare` then the timed `key`.
double median_of(int reps, const std::function<double()>& run) {
  std::vector<double> v;
  for (int i = 0; i < reps; ++i) v.push_back(run());
  return median(v);
}

// The dte rc file: the same commands on keys of their own.
std::string dte_rc() {
  std::string path = work_dir().at("scred-bench-dterc");
  FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f,
               "bind C-pgup bof\n"
               "bind C-pgdown eof\n"
               "bind ^Y delete-line\n"
               "bind ^D 'delete-word'\n"
               "bind F5 'bof; select -l; line %d; copy; line %d; paste'\n"
               "bind F6 'bof; select -l; line %d; cut'\n"
               "bind F7 'bof; select -l; line %d; cut; line %d; paste'\n",
               BLOCK, BLOCK + 1, BLOCK, BLOCK, BLOCK + 1);
  std::fclose(f);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // The binary's path holds in the benchmark's own working directory too.
  const std::string binary = argc > 1 ? std::filesystem::absolute(argv[1]).string() : SCRED_BINARY;
  work_dir();
  struct text {
    long lines;
    std::string path;        // the same kind of lines throughout
    std::string block_path;  // lines of one character at the top, so that a block of BLOCK lines fits the clipboard
  } texts[] = {{1000, work_dir().at("scred-bench-keys-1k.txt"), ""},
               {100000, work_dir().at("scred-bench-keys-100k.txt"), work_dir().at("scred-bench-block-100k.txt")},
               {1000000, work_dir().at("scred-bench-keys-1m.txt"), work_dir().at("scred-bench-block-1m.txt")}};
  for (const text& x : texts) {
    make_text_file(x.path, x.lines);
    if (!x.block_path.empty()) make_text_file(x.block_path, x.lines, 2 * BLOCK + 2);
  }
  const int reps = argc > 2 ? std::atoi(argv[2]) : 15;
  std::printf("key to next wait, ms (median of %d); dte: key to the end of its screen update\n", reps);
  std::printf("%-34s %9s %9s %9s %8s %11s\n", "key", "1k", "100k", "1M", "1M/1k", "dte at 1M");
  struct key_case {
    const char* what;
    std::function<double(session&)> scred;
    std::string dte_prepare, dte_key;
    bool block = false;  // each run in a fresh session on the text with the short lines at the top
  } cases[] = {
      {"Enter at line 1",
       [](session& s) {
         s.press(CTRL_PGUP);
         return s.timed(ENTER);
       },
       CTRL_PGUP, ENTER},
      {"Ctrl-Y at line 1",
       [](session& s) {
         s.press(CTRL_PGUP);
         return s.timed(CTRL_Y);
       },
       CTRL_PGUP, CTRL_Y},
      {"Del on an empty line 1",
       [](session& s) {
         s.press(CTRL_PGUP), s.press(ENTER), s.press(UP);
         return s.timed(DEL);
       },
       "", ""},
      {"Backspace on an empty line 2",
       [](session& s) {
         s.press(CTRL_PGUP), s.press(DOWN), s.press(ENTER), s.press(UP);
         return s.timed(BACKSPACE);
       },
       "", ""},
      {"Ctrl-D on an empty line 1",
       [](session& s) {
         s.press(CTRL_PGUP), s.press(ENTER), s.press(UP);
         return s.timed(CTRL_D);
       },
       CTRL_PGUP + ENTER + UP, CTRL_D},
      {"Ctrl-PgDn",
       [](session& s) {
         s.press(CTRL_PGUP);
         return s.timed(CTRL_PGDN);
       },
       CTRL_PGUP, CTRL_PGDN},
      {"PgDn from line 1",
       [](session& s) {
         s.press(CTRL_PGUP);
         return s.timed(PGDN);
       },
       CTRL_PGUP, PGDN},
      {"Ctrl-PgUp",
       [](session& s) {
         s.press(CTRL_PGDN);
         return s.timed(CTRL_PGUP);
       },
       CTRL_PGDN, CTRL_PGUP},
      {"Ctrl-K c, 1000-line block at 1",
       [](session& s) {
         s.mark_block();
         s.press(CTRL_K);
         return s.timed("c");
       },
       "", F5, true},
      {"Ctrl-K y, 1000-line block at 1",
       [](session& s) {
         s.mark_block();
         s.press(CTRL_K);
         return s.timed("y");
       },
       "", F6, true},
      {"Ctrl-K m, 1000-line block at 1",
       [](session& s) {
         s.mark_block();
         s.press(CTRL_K);
         return s.timed("m");
       },
       "", F7, true},
  };
  std::string rc = dte_rc();
  for (const key_case& c : cases) {
    std::printf("%-34s", c.what);
    double first = 0, last = 0;  // at 1k and at 1M lines
    for (const text& x : texts) {
      if (c.block && x.block_path.empty()) {
        std::printf(" %9s", "-");
        continue;
      }
      double ms = 0;
      if (c.block) {
        ms = median_of(reps, [&] {
          session s(binary, x.block_path);
          return c.scred(s);
        });
      } else {
        session s(binary, x.path);
        ms = median_of(reps, [&] { return c.scred(s); });
      }
      if (&x == &texts[0]) first = ms;
      if (&x == &texts[2]) last = ms;
      std::printf(" %9.3f", ms);
      std::fflush(stdout);
    }
    if (first > 0) std::printf(" %8.2f", last / first);  // the growth: at most 3 is the goal
    else std::printf(" %8s", "-");
    if (!c.dte_key.empty() && have("dte")) {
      auto run = [&](Peer& p) {
        if (!c.dte_prepare.empty()) p.key(c.dte_prepare);
        return p.key(c.dte_key);
      };
      double ms = 0;
      if (c.block) {
        ms = median_of(reps, [&] {
          Peer p({"dte", "-r", rc, texts[2].block_path});
          return run(p);
        });
      } else {
        Peer p({"dte", "-r", rc, texts[2].path});
        ms = median_of(reps, [&] { return run(p); });
      }
      std::printf(" %11.3f", ms);
    }
    std::printf("\n");
  }
  return 0;
}
