// The command line: the options every Unix program answers, and the file
// name left for the editor.
#pragma once

#include <cstdio>

// Exit status of a command line the program cannot use.
constexpr int usage_status = 2;

// -n or --no-journal was given: keep no journal of unsaved changes.
extern bool no_journal;

// Read the options at the front of argv: --help and --version print to `out`
// and give 0; -n and --no-journal set no_journal; --line-format sets
// line_format_saves; an unknown option is named on `err` and gives
// usage_status; "--" ends the options. Otherwise remove the options from argv (and "--")
// so that argv[1..argc-1] hold the operands, and return -1: the editor runs.
int command_line(int& argc, char** argv, std::FILE* out, std::FILE* err);
