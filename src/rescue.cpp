// The emergency save: when the program is ended from outside, the unsaved
// text goes to a new file, never over anything that exists: beside its own
// file, or else in the first of the user's other places that takes it.
#include "rescue.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editing.h"
#include "escape.h"
#include "journal.h"
#include "linefile.h"
#include "state.h"
#include "textfile.h"
#include "undo.h"

namespace {

constexpr int MAX_NUMBER = 9;                 // NAME.save.1 to NAME.save.9 are tried after NAME.save
constexpr const char* SAVE_END = ".save";     // what every name the text takes ends in, before its number
constexpr const char* PART_END = ".partial";  // added to the name of a file that holds part of the text

std::string told;  // the line for the user, kept until the program has printed it

// How the emergency save is going.
struct rescue {
  linefile::text_to_write text{};  // the text written, in the form a save gives it
  std::string stem;     // the start of each name: the file's own name (scred for untitled text)
  std::string written;  // the file that holds the whole text; "" until there is one
  std::string part;     // a file that holds the beginning of the text; "" for none
  int part_error = 0;   // why that file holds only part of it
  std::string first;    // the first name tried
  int first_error = 0;  // why the first place could not take the text (a taken name aside)
};

// Make the name of a file for the text: the stem, the save ending and
// `tail`, the stem cut (at the start of a character) so that all of it fits
// in one name of a directory.
std::string leaf(const std::string& stem, const std::string& tail) {
  const std::size_t room = NAME_MAX - std::strlen(SAVE_END) - tail.size();
  std::size_t n = stem.size();
  if (n > room) {
    n = room;
    while (n > 0 && (static_cast<unsigned char>(stem[n]) & 0xC0) == 0x80) --n;
  }
  return stem.substr(0, n) + SAVE_END + tail;
}

// Note why a place could not take the text, once for the first place.
void note_error(rescue& r, const std::string& path, int err) {
  if (r.first.empty()) r.first = path;
  if (r.first_error == 0 && err != EEXIST) r.first_error = err;
}

// Deal with a file the text went to only in part: the first such file stays,
// named as partial when that name is free; any later one goes.
void keep_part(rescue& r, const std::string& path, int err) {
  if (!r.part.empty()) {
    ::unlink(path.c_str());
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string renamed = dir + leaf(r.stem, PART_END);
  r.part = con::rename(path.c_str(), renamed.c_str()) == 0 ? renamed : path;
  r.part_error = err;
}

// Try to write the whole text to the directory `dir` (its path and '/'):
// as NAME.save, NAME.save.1 ... NAME.save.9, then a name nothing has yet.
// True once the whole text is there.
bool write_in(rescue& r, const std::string& dir) {
  for (int n = 0; n <= MAX_NUMBER + 1; ++n) {
    linefile::new_file how;
    how.unique = n > MAX_NUMBER;
    how.keep_part = true;
    const std::string tail = n == 0 ? "" : how.unique ? ".XXXXXX" : "." + std::to_string(n);
    const std::string path = dir + leaf(r.stem, tail);
    if (linefile::write_new_file(path.c_str(), r.text, &how)) {
      r.written = how.path;
      return true;
    }
    const int err = errno;
    note_error(r, path, err);
    if (how.part_kept) keep_part(r, how.path, err);
    if (err != EEXIST) return false;  // this place cannot take it under any name
  }
  return false;
}

// Tell whether a line holds nothing but blanks (the current line is kept
// padded with them).
bool blank(const row* r) {
  for (int i = 0; i < LINE_LEN; ++i)
    if (r->a[i] != ' ' && r->a[i] != 0) return false;
  return true;
}

// Write the text somewhere: beside its file at `file_path` (in the working
// directory for untitled text, null), else in the state directory, else in $HOME, else in a
// directory of its own made under $TMPDIR.
void write_somewhere(rescue& r, const char* file_path) {
  std::string beside;
  if (!file_path) {
    char cwd[PATH_BYTES];
    if (::getcwd(cwd, sizeof cwd)) beside = std::string(cwd) + (cwd[1] ? "/" : "");
  } else {
    const char* slash = std::strrchr(file_path, '/');
    beside.assign(file_path, slash ? static_cast<std::size_t>(slash - file_path + 1) : 0);
  }
  if (write_in(r, beside)) return;
  char path[PATH_BYTES];
  int fd = con::open_state_dir(path, sizeof path);
  if (fd >= 0) {
    ::close(fd);
    if (write_in(r, std::string(path) + "/")) return;
  }
  const char* home = std::getenv("HOME");
  if (home && home[0] && write_in(r, std::string(home) + (home[std::strlen(home) - 1] == '/' ? "" : "/"))) return;
  fd = con::make_private_dir(path, sizeof path);
  if (fd >= 0) {
    ::close(fd);
    if (write_in(r, std::string(path) + "/")) return;
    if (r.part.rfind(std::string(path) + "/", 0) != 0) ::rmdir(path);  // nothing of the text in it
  }
}

// Write a text, the text of the file at `path` (null for untitled text),
// where the emergency save writes.
rescue write_rescue(const linefile::text_to_write& what, const char* path) {
  rescue r;
  r.text = what;
  if (!path) {
    r.stem = "scred";
  } else {
    const char* slash = std::strrchr(path, '/');
    r.stem = slash ? slash + 1 : path;
  }
  write_somewhere(r, path);
  return r;
}

}  // namespace

std::string write_rescued(const linefile::text_to_write& what, const char* path) {
  rescue r = write_rescue(what, path);
  if (!r.part.empty()) ::unlink(r.part.c_str());  // the whole text is elsewhere, or nowhere
  if (r.written.empty()) errno = r.part_error ? r.part_error : r.first_error ? r.first_error : EEXIST;
  return r.written;
}

const char* emergency_save(int) {
  told.clear();
  if (!text_changed() || hd == nullptr) return "";
  const bool untitled = std::strcmp(title, "UNTITLED") == 0 || name[0] == '\0';
  if (untitled && hd->down() == nullptr && blank(hd)) return "";  // no text to lose
  const linefile::form as = line_format_saves ? linefile::form::line : text_source().saves;
  rescue r = write_rescue({&text_lines(), &text_source(), as}, untitled ? nullptr : name);
  // The names and the system's words about them go to the user's terminal: escaped.
  using con::escape_for_terminal;
  if (!r.written.empty()) {
    if (!r.part.empty()) ::unlink(r.part.c_str());  // the whole text is elsewhere
    journal_end();                                  // the text is in that file now
    told = "scred: unsaved text written to " + escape_for_terminal(r.written);
  } else if (!r.part.empty()) {
    told = "scred: unsaved text written only in part to " + escape_for_terminal(r.part) + ": " +
           escape_for_terminal(std::strerror(r.part_error));
  } else {
    told = "scred: unsaved text could not be written to " + escape_for_terminal(r.first) + ": " +
           escape_for_terminal(std::strerror(r.first_error ? r.first_error : EEXIST));
  }
  return told.c_str();
}
