// The command line: --help, --version, -n, --line-format, "--" and the
// refusal of unknown options.
#include "cmdline.h"

#include <cstring>

#include "escape.h"
#include "file.h"

// Walks argv from the front, comparing each argument with the known options, and stops at the
// first operand, at "--", or at an option that ends the run. The two switches only set globals,
// this one and line_format_saves, while the walk goes on. What is left is then moved down in argv
// for the caller. A result of -1 means carry on; any other is an exit status.
bool no_journal = false;

namespace {

constexpr char version_text[] = "scred 1.0\n";

constexpr char help_text[] =
    "Usage: scred [OPTION]... [--] [FILE]\n"
    "A full-screen text editor of an 80x25 text screen, in any terminal.\n"
    "FILE is opened for editing; without it the text starts UNTITLED.\n"
    "\n"
    "  -n, --no-journal  keep no journal of unsaved changes (for secrets, or\n"
    "                    read-only media)\n"
    "  --line-format     save every file in the line format: each line as 124\n"
    "                    characters padded with blanks and CR LF\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "  --                end of options: a FILE may start with '-'\n"
    "\n"
    "Until a text is saved, each change is kept in a journal in\n"
    "$XDG_STATE_HOME/scred (~/.local/state/scred when that is not set): after a\n"
    "kill, a crash or a power cut, the next scred on the file offers it back.\n"
    "\n"
    "Keys at a glance:\n"
    "  Alt-F Alt-B Alt-S Alt-H  open the FILE, BLOCK, SEARCH and HELP menus\n"
    "  Alt-X                    quit (asks first about unsaved changes)\n"
    "  Esc, then the letter     the same as Alt with it within a second, where\n"
    "                           Alt sends nothing\n"
    "  F1 help   F2 save   F3 open   Ins insert/overwrite\n"
    "  Ctrl-Y delete line   Ctrl-D delete word   Ctrl-W L/R word left/right\n"
    "  Ctrl-J join the next line onto this one\n"
    "  Ctrl-K B/K mark block begin/end, then C copy, Y cut, M move\n"
    "  Shift with the arrows, Home, End   mark a block as they move\n"
    "  Ctrl-Z undo the last change   Alt-Z redo the change undone\n"
    "  Enter at Find's answer   go to the word found\n"
    "  F4, Shift-F4             find the next, the previous of the last Find word\n"
    "  F6                       replace the next as the last Replace did\n"
    "  Alt-R                    replace every one from the cursor to the end\n"
    "  Alt-G                    go to a line by its number\n"
    "  Ctrl-P, then a key       enter that key's character (Ctrl keys ring)\n"
    "\n"
    "A save writes back only what you changed: every other line keeps its bytes,\n"
    "its Tabs and its line end. New files are written in the line format.\n"
    "It needs a terminal of at least 80x24 with TERM set.\n"
    "More: man scred, and README.md beside the source.\n";

}  // namespace

// Options count only before the first operand: in "scred a.txt -n" both words stay as operands.
// The first deciding argument wins, so an unknown option ahead of --help gives usage_status and no
// help.
int command_line(int& argc, char** argv, std::FILE* out, std::FILE* err) {
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    // Tested before the unknown-option refusal, which would otherwise catch it; i steps past it so
    // that it is not kept as an operand.
    if (std::strcmp(arg, "--") == 0) {
      ++i;
      break;
    }
    // An empty argument ends the options too, since its first character is not '-'.
    if (arg[0] != '-' || arg[1] == '\0') break;  // the first operand ("-" is one)
    if (std::strcmp(arg, "--help") == 0) {
      std::fputs(help_text, out);
      // The text may still sit in the stream's buffer, so a failed write, as on a full disk, may
      // show only at the flush; status 1 reports it.
      return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    }
    if (std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "--no-journal") == 0) {
      no_journal = true;
      continue;
    }
    if (std::strcmp(arg, "--line-format") == 0) {
      line_format_saves = true;
      continue;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::fputs(version_text, out);
      return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
    }
    // The escaped string is a temporary that lives until fprintf returns, so its c_str() stays
    // valid for the call.
    std::fprintf(err, "scred: unknown option '%s' (try 'scred --help')\n", con::escape_for_terminal(arg).c_str());
    return usage_status;
  }
  // Keep argv[0] and the operands from i on.
  const int operands = argc - i;
  // Copying upwards is sound because i is at least 1, so no slot is overwritten before it is read.
  // For "scred -n -- -x", i is 3 and operands is 1: argv[3] moves to argv[1] and argc becomes 2.
  for (int k = 0; k < operands; ++k) argv[1 + k] = argv[i + k];
  argc = 1 + operands;
  // Keeps argv ended by a null pointer, as main receives it; argc never grows here, so the slot
  // exists.
  argv[argc] = nullptr;
  return -1;
}
