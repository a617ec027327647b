// Opening and saving line files, the unsaved-changes question, and deleting
// and renaming files.
#include "file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "keys.h"
#include "lines.h"
#include "menu.h"
#include "screen.h"
#include "state.h"
#include "textfile.h"
#include "undo.h"
#include "view.h"

char name[PATH_BYTES];
long long load_limit = con::READ_LIMIT;
char drive[3];
char dir[66];
char file[9];
char ext[5];

namespace {

constexpr int TAB_BLANKS = 8;     // blanks a Tab stands for in a file read
constexpr int RENAME_CHARS = 19;  // characters a rename prompt takes

con::TextIn reader;   // the file being loaded
con::TextOut writer;  // the file being saved

con::FileId loaded;            // the file the text was loaded from or last saved to, as it was then
char loaded_path[PATH_BYTES];  // the path of that file in `name` then; empty for none

// A line that reading back the file just written changes.
struct reshape {
  row* line;     // the line
  short text;    // bytes kept: its text without trailing blanks
  short length;  // its length then, up to the first zero byte
};
std::vector<reshape> reshaped;  // the lines the reload after a save changes

long altered_lines = 0;  // lines the last read gave otherwise than the file holds them

// How reading a file into a new list went.
enum class load {
  done,         // the whole file was read
  no_memory,    // no record was left for a line
  read_error,   // a read failed
  capped,       // the file went on past the load limit: the list holds its beginning
  interrupted,  // a quit signal stopped the reading
};

// Measure the n bytes at s without the run of bytes `fill` at their end,
// eight bytes at a time.
int trimmed_length(const char* s, int n, char fill) {
  std::uint64_t word;
  std::memset(&word, fill, sizeof word);
  while (n >= 8) {
    std::uint64_t last;
    std::memcpy(&last, s + n - 8, sizeof last);
    std::uint64_t differ = last ^ word;
    if (differ == 0) {
      n -= 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) return n - std::countl_zero(differ) / 8;
    break;
  }
  while (n > 0 && s[n - 1] == fill) --n;
  return n;
}

// Give a line read from a file its final form: a line that fills its record
// loses its trailing blanks; its length runs to the first zero byte, when
// it holds one. True when text after a zero byte is left out of the line.
bool finish_line(row* r, int filled, bool zero) {
  int c = filled;
  if (c == LINE_LEN) {
    c = trimmed_length(r->a, LINE_LEN, ' ');
    std::memset(r->a + c, 0, LINE_LEN - c);
  }
  const void* at = zero ? std::memchr(r->a, 0, c) : nullptr;
  r->cct = static_cast<short>(at ? static_cast<const char*>(at) - r->a : c);
  return at && trimmed_length(r->a, c, 0) > r->cct;
}

// Find the first byte below 32 among the n bytes at s (n when there is none),
// eight bytes at a time. In each word the lowest byte flagged by the test is
// the first one below 32 (a borrow only runs up from a byte that is below 32).
std::size_t first_control(const char* s, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    std::uint64_t below = (w - ones * ' ') & ~w & highs;
    if (!below) continue;
    if constexpr (std::endian::native == std::endian::little)
      return i + static_cast<std::size_t>(std::countr_zero(below)) / 8;
    break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) >= ' ') ++i;
  return i;
}

// Free a chain of records linked through `down`.
void free_chain(row* p) {
  while (p) {
    row* next = p->down;
    free_record(p);
    p = next;
  }
}

// Read the open file into a new list of lines: its first line in *first, its
// last in *last_read and the number of lines in *lines.
// A line ends at a line feed, at the end of the file, or when it holds 124
// characters (a line feed right after them still belongs to it); a Tab is 8
// blanks, cut at the end of the line. The end of the file right after a line
// ends the reading without another line. The reading stops at `load_limit`
// bytes of the file, or when the lines would take more memory than that.
load read_lines(row** first, row** last_read, long* lines) {
  altered_lines = 0;
  row* head = nullptr;
  row* last = nullptr;
  long number = 0;
  const long most_lines = static_cast<long>(std::max<long long>(load_limit / sizeof(row), 1));
  reader.limit = load_limit;
  bool stop = false;
  bool full = false;  // the lines reached their memory
  while (!stop) {
    if (number > 0 && !con::text_more(reader)) break;
    if (number == most_lines) {
      full = true;
      break;
    }
    row* r = new_record();
    if (!r) {
      free_chain(head);
      return load::no_memory;
    }
    ++number;
    r->up = last;
    if (last) last->down = r;
    else head = r;
    last = r;
    int filled = 0;
    bool zero = false;     // the line holds a zero byte
    bool altered = false;  // a Tab was expanded, or the line was split
    for (;;) {
      if (!con::text_more(reader)) {
        stop = true;
        break;
      }
      if (filled == LINE_LEN) {
        if (reader.buf[reader.pos] == '\n') ++reader.pos;
        else altered = true;
        break;
      }
      // Copy up to the next control byte; then act on that byte.
      const char* s = reader.buf + reader.pos;
      std::size_t n = std::min(reader.len - reader.pos, static_cast<std::size_t>(LINE_LEN - filled));
      std::size_t k = first_control(s, n);
      std::memcpy(r->a + filled, s, k);
      filled += static_cast<int>(k);
      reader.pos += k;
      if (k == n) continue;
      char ch = s[k];
      ++reader.pos;
      if (ch == '\n') break;
      if (ch == '\t') {
        altered = true;
        int blanks = std::min(TAB_BLANKS, LINE_LEN - filled);
        std::memset(r->a + filled, ' ', blanks);
        filled += blanks;
      } else {
        r->a[filled++] = ch;
        zero |= ch == 0;
      }
    }
    if (finish_line(r, filled, zero) || altered) ++altered_lines;
  }
  if (reader.failed || reader.interrupted) {
    free_chain(head);
    return reader.failed ? load::read_error : load::interrupted;
  }
  *first = head;
  *last_read = last;
  *lines = number;
  return full || reader.capped ? load::capped : load::done;
}

// Write the usual record straight into the file's bytes: 124 characters,
// each zero byte a blank, then the line end. The usual record has no byte
// below 32 in its `n` characters of text, and only zero bytes after them;
// false (nothing written) for any other, which takes the general path.
// Sixteen bytes at a time (the compiler's vector types: SSE2, NEON); the
// last vector starts at 108 and leaves out the four bytes already counted.
bool put_plain_record(const char* text, int n) {
  using bytes16 = unsigned char __attribute__((vector_size(16)));
  constexpr int LAST = LINE_LEN - 16;
  bytes16 converted[8], controls = {}, zeros = {};
  for (int k = 0; k < 8; ++k) {
    bytes16 w;
    std::memcpy(&w, text + (k < 7 ? 16 * k : LAST), sizeof w);
    bytes16 zero = (bytes16)(w == 0);  // 0xFF at each zero byte
    if (k == 7) {
      const bytes16 fresh = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
      controls |= (bytes16)(w < 32) & ~zero & fresh;
      zeros += zero & fresh;
    } else {
      controls |= (bytes16)(w < 32) & ~zero;
      zeros += zero & 1;
    }
    converted[k] = w | (zero & ' ');
  }
  int zero_count = 0;
  unsigned char any_control = 0;
  for (int i = 0; i < 16; ++i) zero_count += zeros[i], any_control |= controls[i];
  if (any_control != 0 || zero_count != LINE_LEN - n) return false;
  char* at = con::text_room(writer, LINE_LEN + 2);
  if (!at) return true;  // the writing failed: the finish says so
  std::memcpy(at, converted, 16 * 7);
  std::memcpy(at + LAST, &converted[7], 16);
  at[LINE_LEN] = '\r';
  at[LINE_LEN + 1] = '\n';
  return true;
}

// Tell whether these bytes of a line hold one that the reading rules treat
// otherwise than as a character, so that reading them back changes them.
bool reads_back_otherwise(const char* text, int n) {
  for (char special : {'\t', '\n', '\r', '\x1a'})
    if (std::memchr(text, special, n)) return true;
  return false;
}

// Write the text to the file of a path in the line file format: each line as
// 124 characters, its text padded with blanks, then the line end. False when
// it could not be written. *exact tells whether reading the file back would
// give each line's bytes; then `reshaped` lists the lines that reading it back
// would change (trailing blanks dropped, the length cut at a zero byte).
// A `fresh` file takes a name that nothing has yet.
bool write_lines(const char* path, bool* exact, bool fresh = false) {
  *exact = true;
  reshaped.clear();
  if (!(fresh ? con::text_create_new(writer, path) : con::text_create(writer, path))) return false;
  for (row* p = hd; p; p = p->down) {
    // The text runs to the last byte that is not zero; the zero bytes after it are blanks.
    int n = trimmed_length(p->a, LINE_LEN, 0);
    bool control = false;
    if (!put_plain_record(p->a, n)) {
      control = first_control(p->a, static_cast<std::size_t>(n)) < static_cast<std::size_t>(n);
      if (control && *exact && reads_back_otherwise(p->a, n)) *exact = false;
      con::text_write_line(writer, p->a, n, LINE_LEN);
    }
    // What reading it back gives: no trailing blanks, the length up to the first zero byte.
    int c = trimmed_length(p->a, n, ' ');
    const void* zero = control ? std::memchr(p->a, 0, c) : nullptr;
    int reread = zero ? static_cast<int>(static_cast<const char*>(zero) - p->a) : c;
    if (*exact && (c != n || reread != p->cct)) {
      try {
        reshaped.push_back({p, static_cast<short>(c), static_cast<short>(reread)});
      } catch (const std::bad_alloc&) {
        *exact = false;  // the file is read back instead
      }
    }
  }
  return fresh ? con::text_finish_new(writer) : con::text_finish(writer);
}

// Split `name` into drive, dir, file and ext, and show its file name and
// extension as the title. Of a path too long to split whole, the last part
// is split.
void take_title() {
  const char* from = name;
  if (std::strlen(name) > con::MAXPATH) {
    const char* slash = std::strrchr(name, '/');
    if (slash) from = slash;
  }
  con::fnsplit(from, drive, dir, file, ext);
  con::fnmerge(title, nullptr, nullptr, file, ext);
}

// Show a message in the box until a key is pressed.
void tell(int x, const char* message) {
  msg_box(1, true);
  con::gotoxy(x, 13);
  con::cputs(message);
  con::getch();
}

// Remember the file at `name` as the one the text belongs to, as it is now.
void remember(const con::FileId& id) {
  loaded = id;
  std::strcpy(loaded_path, name);
}

// Tell whether a plain save to `name` would write over a file other than the
// one the text was loaded from or last saved to (or over one where there was
// none), or over that file changed since.
bool changed_on_disk() {
  if (std::strcmp(name, loaded_path) != 0) return false;
  return !con::same_file(loaded, con::file_id(name));
}

// Ask whether to save over a file that changed on disk: "y" saves, "n" and
// Esc do not; any other key rings the bell and the question stays.
bool save_anyway() {
  msg_box(1, false, 20, 61);  // the question takes 40 columns, one more than the box
  con::cputs("File changed on disk. Save anyway [y/n]:");
  for (;;) {
    std::uint16_t k = con::bioskey(0);
    char answer = static_cast<char>(k & 0xFF);
    if (k == con::key::esc || answer == 'n' || answer == 'N') return false;
    if (answer == 'y' || answer == 'Y') return true;
    bell();
  }
}

// Show that a save failed; when the old file could not be put back as it
// was, name the complete copy of it that was kept.
void tell_save_failed() {
  tell(26, "Error.   Press a KEY");
  if (!writer.backup[0]) return;
  constexpr std::size_t room = 39;  // characters of the message box's line
  char line[room + 1];
  const char* path = writer.backup;
  std::size_t n = std::strlen(path);
  if (n + 12 <= room) std::snprintf(line, sizeof line, "Old text in %s", path);
  else std::snprintf(line, sizeof line, "Old text in ...%s", path + n - (room - 15));
  tell(21, line);
}

// Start an empty buffer under the title already set, as the reset does.
void start_empty() {
  clear_text_area();
  con::textcolor(3);
  free_list();
  reset_cursor();
  con::gotoxy(2, 3);
  right_arrow();
  home();
  insert();
}

// Give the lines the form that reading back the file just written gives
// them, and put the cursor at the start as a load does: the reload after a
// save, without reading the file again.
void reload_written() {
  for (const reshape& r : reshaped) {
    change_line(r.line, change::padding);
    std::memset(r.line->a + r.text, 0, LINE_LEN - r.text);
    r.line->cct = r.length;
  }
  reshaped.clear();
  clear_text_area();
  t = page = hd;
  reset_cursor();
  insert();
}

}  // namespace

// Forget the file, as the program starts: its name, the parts of the last
// split path, the file last loaded or saved, and the load limit.
void file_reset() {
  std::memset(name, 0, sizeof name);
  drive[0] = dir[0] = file[0] = ext[0] = '\0';
  load_limit = con::READ_LIMIT;
  loaded = con::FileId{};
  loaded_path[0] = '\0';
}

// Ask whether unsaved changes are to be saved: "y" saves them, "n" goes on
// without, Esc takes the question back; any other key rings the bell and the
// question stays. 0 when the asking command is to stop: Esc, or a wanted save
// that did not happen.
int check_save() {
  if (save != 0) return 1;
  restore_area(menu_of('f').under, a);  // the FILE menu, when it is open
  msg_box(1, false);
  con::cprintf("File %s not saved. Save [y/n]:", title);
  for (;;) {
    std::uint16_t k = con::bioskey(0);
    char answer = static_cast<char>(k & 0xFF);
    if (k == con::key::esc) {
      ref_scr();  // the text stays as it was: take the question off it
      return 0;
    }
    if (answer == 'n' || answer == 'N') {
      con::cprintf("%c", answer);
      return 1;
    }
    if (answer == 'y' || answer == 'Y') {
      con::cprintf("%c", answer);
      break;
    }
    bell();
  }
  filesave(0);
  if (save != 0) return 1;
  ref_scr();  // the text stays: take the question off it
  return 0;
}

namespace {

// Put the message box's rectangle back as an open leaves it when the text
// stays: from `a` after a prompt, cleared like the text area otherwise.
void take_box_away(int f) {
  if (f == 0) restore_area(MSG_BOX, a);
  else clear_area(MSG_BOX, 0, 3);
}

// Tell why a file that is there could not be opened, until a key is pressed.
void tell_open_error(int why) {
  constexpr std::size_t room = 39;  // the box's text row
  const char* cause = std::strerror(why);
  std::string message = std::string("Error: ") + cause + ". Press a KEY";
  if (message.size() > room) message = std::string(cause).substr(0, room - 13) + ". Press a KEY";
  tell(21, message.c_str());
  colors(0, 3);
}

// Tell, once, that the text loaded differs from what the file holds in
// `lines` lines, so that the next save changes the file there.
void tell_load_changes(long lines) {
  const char* noun = lines == 1 ? "line" : "lines";
  char message[64];
  std::snprintf(message, sizeof message, "Loading changed %ld %s. Press a KEY", lines, noun);
  if (std::strlen(message) > 39) std::snprintf(message, sizeof message, "Changed %ld %s. Press a KEY", lines, noun);
  tell(21, message);
  colors(0, 3);
}

// Load a file as fileopen does. The reload after a save (`reload`) keeps the
// block marks and tells nothing of what reading changed; any other load
// forgets the marks, which named lines of the text it replaces.
int open_file(int f, bool reload) {
  char previous[PATH_BYTES];
  std::strcpy(previous, name);
  if (f == 0) {
    save_area(MSG_BOX, a);
    msg_box(1, true);
    con::cputs("Enter File name to open:");
    if (!prompt_line(name, PROMPT_PATH)) return 0;
  }
  char store[sizeof title];
  std::strcpy(store, title);
  take_title();
  clear_text_area();

  if (!con::text_open(reader, name)) {
    const int why = errno;
    if (why != ENOENT && why != ENOTDIR) {
      // The file is there but cannot be read: creating it anew would be wrong.
      std::strcpy(title, store);
      std::strcpy(name, previous);
      tell_open_error(why);
      take_box_away(f);
      return 0;
    }
    msg_box(1, true);
    con::cputs("File Does Not Exist. CREATE ?[Y/N]:");
    char answer = 0;
    con::cscanf("%c", &answer);
    if (answer == 'y' || answer == 'Y') {
      start_empty();
      clear_marks();
      remember(con::FileId{});  // a file there at the first save is someone else's
      return 1;
    }
    // Declined: the buffer keeps its file, its title and the path it saves to.
    std::strcpy(title, store);
    std::strcpy(name, previous);
    take_box_away(f);
    return 0;
  }

  row* first = nullptr;
  row* last = nullptr;
  long lines = 0;
  load result = read_lines(&first, &last, &lines);
  con::text_close(reader);
  if (result != load::done && result != load::capped) {
    std::strcpy(title, store);
    std::strcpy(name, previous);
    if (result == load::interrupted) return 0;  // the program is ending: the old text stays
    tell(21, result == load::no_memory ? "No memory to load the file. Press a KEY"
                                       : "Error in reading the file. Press a KEY");
    colors(0, 3);
    return 0;
  }
  free_list();
  adopt_list(first, last, lines);
  page = t = first;
  reset_cursor();
  insert();
  if (result == load::capped) {
    // Only the file's beginning: it must never be saved over the whole file.
    std::strcpy(title, "UNTITLED");
    loaded_path[0] = '\0';
    clear_marks();
    tell(21, "File too big, part loaded. Press a KEY");
    colors(0, 3);
    return 1;
  }
  remember(reader.id);
  if (reload) return 1;
  clear_marks();
  const long changed = altered_lines + reader.bare_returns + (reader.cut_short ? 1 : 0);
  if (changed > 0) {
    tell_load_changes(changed);
    clear_text_area();
  }
  return 1;
}

}  // namespace

// Load a file into the buffer (asking for its name when f is 0), or offer to
// start an empty buffer under that name when there is no such file.
int fileopen(int f) { return open_file(f, false); }

// Write the buffer to its file (asking for a name for an untitled buffer, or
// always when `as` is 1), reload it and mark it saved. A plain save over a
// file that is no longer the one loaded asks first.
void filesave(int as) {
  restore_area(menu_of('f').under, a);  // the FILE menu, when it is open
  bool named = std::strcmp(title, "UNTITLED") == 0 || as == 1;
  if (!named && changed_on_disk() && !save_anyway()) {
    ref_scr();
    return;
  }
  if (named) {
    save_area(MSG_BOX, a);
    msg_box(1, true);
    con::gotoxy(26, 13);
    if (as == 1) {
      con::gotoxy(21, 13);
      con::cputs("File to be Saved As:");
    } else {
      con::cputs("Enter file name:");
    }
    if (!prompt_line(name, PROMPT_PATH)) return;
    restore_area(MSG_BOX, a);
  }
  take_title();
  bool exact = false;
  if (!write_lines(name, &exact)) {
    tell_save_failed();
    colors(0, 3);
    return;
  }
  remember(writer.id);
  if (exact) reload_written();
  else open_file(1, true);
  con::textcolor(3);
  con::gotoxy(2, 3);
  ref_scr();
  save = 1;
  undo_saved();
}

// Write the text in the line file format to a new file of mode 0600 at a
// path that names nothing yet; false with errno set when it could not be.
bool write_new_file(const char* path) {
  bool exact = false;
  const bool done = write_lines(path, &exact, true);
  const int err = errno;
  reshaped.clear();
  errno = err;
  return done;
}

// Delete a file named at a prompt.
void deletefile() {
  char victim[PROMPT_PATH + 1] = {};  // its own buffer: a plain save still writes to `name`
  save_area(MSG_BOX, a);
  msg_box(1, true);
  con::cputs("Enter File name to delete:");
  if (!prompt_line(victim, PROMPT_PATH)) return;
  int result = con::remove(victim);
  tell(21, result == 0 ? "file deleted successfully" : "File Does Not Exist. ");
  restore_area(MSG_BOX, a);
  colors(0, 3);
}

// Give a file named at a prompt a new name, asked for at a second prompt.
void renamefile() {
  char oldname[RENAME_CHARS + 1] = {};
  char newname[RENAME_CHARS + 1] = {};
  save_area(MSG_BOX, a);
  msg_box(1, true);
  con::cputs("Enter File name to be renamed:");
  if (!prompt_line(oldname, RENAME_CHARS)) return;
  msg_box(1, true);
  con::cputs("Enter new File name :");
  if (!prompt_line(newname, RENAME_CHARS)) return;
  int result = con::rename(oldname, newname);
  tell(21, result == 0 ? "File Renamed Successfully" : "Error in Renaming the file ");
  restore_area(MSG_BOX, a);
  colors(0, 3);
}
