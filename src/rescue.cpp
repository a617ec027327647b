// The emergency save: when the program is ended from outside, the unsaved
// text goes to a new file beside its own, never over anything that exists.
#include "rescue.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editing.h"
#include "linefile.h"
#include "state.h"

namespace {

constexpr int MAX_NUMBER = 999;  // NAME.save.1 to NAME.save.999 are tried after NAME.save

std::string told;  // the line for the user, kept until the program has printed it

// Write the text to `base`, or to `base`.1, `base`.2 ... when that name is
// taken. The path written, or "" with errno set.
std::string write_numbered(const std::string& base) {
  for (int n = 0; n <= MAX_NUMBER; ++n) {
    std::string path = n == 0 ? base : base + "." + std::to_string(n);
    const linefile::form as = line_format_saves ? linefile::form::line : text_source().saves;
    if (linefile::write_new_file(path.c_str(), {hd, &text_source(), as})) return path;
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

// Tell whether a line holds nothing but blanks (the current line is kept
// padded with them).
bool blank(const row* r) {
  for (int i = 0; i < LINE_LEN; ++i)
    if (r->a[i] != ' ' && r->a[i] != 0) return false;
  return true;
}

// Return the last part of a path.
std::string base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

const char* emergency_save(int) {
  told.clear();
  if (save != 0 || hd == nullptr) return "";
  const bool untitled = std::strcmp(title, "UNTITLED") == 0 || name[0] == '\0';
  if (untitled && hd->down == nullptr && blank(hd)) return "";  // no text to lose
  std::string first = untitled ? "scred.save" : std::string(name) + ".save";
  if (untitled) {
    char cwd[PATH_BYTES];
    if (::getcwd(cwd, sizeof cwd)) first = std::string(cwd) + (cwd[1] ? "/" : "") + first;
  }
  std::string written = write_numbered(first);
  int err = errno;
  if (written.empty()) {
    // Beside its file it cannot be: in the home directory, then.
    const char* home = std::getenv("HOME");
    if (home && *home) {
      std::string again = write_numbered(std::string(home) + "/" + base_name(first.c_str()));
      if (!again.empty()) written = again;
      else if (err == EEXIST) err = errno;
    }
  }
  if (!written.empty()) told = "scred: unsaved text written to " + written;
  else told = "scred: unsaved text could not be written to " + first + ": " + std::strerror(err);
  return told.c_str();
}
