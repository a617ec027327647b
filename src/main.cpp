// The program's entry: the command line, a terminal it can use, then the
// key loop.
#include <cstdio>

#include "cmdline.h"
#include "console.h"
#include "journal.h"
#include "keyloop.h"
#include "memblock.h"
#include "terminal.h"

int main(int argc, char** argv) {
  con::keep_freed_heap();
  if (const int status = command_line(argc, argv, stdout, stderr); status >= 0) return status;
  journal_use(!no_journal);
  if (const char* why = con::unusable_terminal()) {
    std::fprintf(stderr, "scred: %s\n", why);
    return 1;
  }
  con::Terminal term;
  con::use_backend(term);
  return editor_main(argc, argv);
}
