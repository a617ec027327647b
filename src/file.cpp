// The file commands: opening and saving the text with their questions and
// messages, the unsaved-changes question, and deleting and renaming files.
// What the bytes of a line file are is the codec's (linefile.cpp).
#include "file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "console.h"
#include "cp437.h"
#include "display.h"
#include "edit.h"
#include "editing.h"
#include "journal.h"
#include "keys.h"
#include "linefile.h"
#include "lines.h"
#include "memblock.h"
#include "menu.h"
#include "pasting.h"
#include "rescue.h"
#include "screen.h"
#include "state.h"
#include "textfile.h"
#include "undo.h"
#include "view.h"

char name[PATH_BYTES];
long long load_limit = machine_load_limit();
bool line_format_saves = false;
char drive[con::MAXDRIVE_CHARS];
char dir[con::MAXDIR_CHARS];
char file[con::MAXFILE_CHARS];
char ext[con::MAXEXT_CHARS];

// Half the machine's memory (a gibibyte when it cannot tell): the bytes of a
// file a load reads at most, and the memory its lines may take.
long long machine_load_limit() {
  const std::size_t memory = con::machine_memory();
  return memory ? static_cast<long long>(memory / 2) : con::READ_LIMIT;
}

namespace {

constexpr int RENAME_CHARS = 19;  // characters a rename prompt takes

con::TextIn reader;   // the file being loaded
con::TextOut writer;  // the file being saved

con::FileId loaded;            // the file the text was loaded from or last saved to, as it was then
char loaded_path[PATH_BYTES];  // the path of that file in `name` then; empty for none

// Split `name` into drive, dir, file and ext, and show its file name and
// extension as the title. Of a path too long to split whole, the last part
// is split. In a UTF-8 display the parts count characters, the name being
// UTF-8 as the system's names are; elsewhere they count bytes.
void take_title() {
  static_assert(sizeof title >= con::MAXFILE_CHARS + con::MAXEXT_CHARS - 1);
  const bool characters = con::display().utf8;
  const std::size_t n = std::strlen(name);
  const char* from = name;
  if ((characters ? con::utf8_prefix(name, n, con::MAXPATH) : con::MAXPATH) < n) {
    const char* slash = std::strrchr(name, '/');
    if (slash) from = slash;
  }
  con::fnsplit(from, drive, dir, file, ext, characters);
  con::fnmerge(title, nullptr, nullptr, file, ext, characters);
}

// Show a message in the box until a key is pressed.
void tell(int x, const char* message) {
  msg_box(1, true);
  con::gotoxy(x, 13);
  con::cputs(message);
  key_at(waits_at::notice);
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
    std::uint16_t k = key_at(waits_at::question);
    char answer = static_cast<char>(k & 0xFF);
    if (k == con::key::esc || answer == 'n' || answer == 'N') return false;
    if (answer == 'y' || answer == 'Y') return true;
    bell();
  }
}

// Tell whether a save under a name just given would write over a file that
// is there (through a symbolic link too): any but the one the text was
// loaded from or last saved to, as it was then.
bool name_taken() {
  const con::FileId there = con::file_id(name);
  if (!there.known) return false;
  return !(std::strcmp(name, loaded_path) == 0 && con::same_file(loaded, there));
}

// Ask whether to write over the file a name just given has: "y" saves, "n"
// and Esc do not; any other key rings the bell and the question stays.
bool overwrite() {
  msg_box(1, false);
  con::cputs("File exists. Overwrite [y/n]:");
  for (;;) {
    std::uint16_t k = key_at(waits_at::question);
    char answer = static_cast<char>(k & 0xFF);
    if (k == con::key::esc || answer == 'n' || answer == 'N') return false;
    if (answer == 'y' || answer == 'Y') return true;
    con::cprintf("\a");
  }
}

// Show that a save failed and why, as a load error names its cause ("Error:
// No space left on device. Press a KEY"), in a box widened about the middle
// to fit (the plain "Error." when no cause is known); when the old file
// could not be put back as it was, name the complete copy of it that was
// kept, in a box as wide.
void tell_save_failed() {
  constexpr int usual = 39;  // characters of the message box's line
  constexpr int most = 76;   // characters of the widest box's line
  std::string message = "Error.   Press a KEY";
  if (writer.error != 0) {
    message = std::string("Error: ") + std::strerror(writer.error);
    if (message.size() + 13 > static_cast<std::size_t>(most)) message.resize(most - 13);
    message += ". Press a KEY";
  }
  const int room = std::max(usual, static_cast<int>(message.size()));
  const int left = 20 - (room - usual + 1) / 2, right = 60 + (room - usual) / 2;
  msg_box(1, true, left, right);
  con::gotoxy(writer.error != 0 ? left + 1 : 26, 13);
  con::cputs(message.c_str());
  key_at(waits_at::notice);
  if (!writer.backup[0]) return;
  std::string line = "Old text in ";
  const std::string path = writer.backup;
  const std::size_t cells = con::name_cells(path.data(), path.size());
  if (line.size() + cells <= static_cast<std::size_t>(room)) line += path;
  else line += "..." + path.substr(con::name_bytes(path.data(), path.size(), cells - (room - line.size() - 3)));
  msg_box(1, true, left, right);
  con::gotoxy(left + 1, 13);
  con::put_name(line.c_str());
  key_at(waits_at::notice);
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
void reload_written(const linefile::readback& back) {
  linefile::reshape_lines(text_source(), back);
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
  load_limit = machine_load_limit();
  line_format_saves = false;
  loaded = con::FileId{};
  loaded_path[0] = '\0';
  line_format_saves = false;
}

// Ask whether unsaved changes are to be saved: "y" saves them, "n" goes on
// without, Esc takes the question back; any other key rings the bell and the
// question stays. 0 when the asking command is to stop: Esc, or a wanted save
// that did not happen.
int check_save() {
  if (save != 0) return 1;
  restore_area(menu_of('f').under, a);  // the FILE menu, when it is open
  msg_box(1, false);
  con::cputs("File ");
  con::put_name(title);
  con::cputs(" not saved. Save [y/n]:");
  for (;;) {
    std::uint16_t k = key_at(waits_at::question);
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

// Tell, once, that the file holds bytes the text does not show, which a
// save writes back.
void tell_hidden_bytes() {
  tell(21, "Some bytes kept, not shown. Press a KEY");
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

// Show a line naming files in the message box, widened for a long one (cut
// at its start when even that is too narrow), until a key is pressed; the
// names show as put_name shows them.
void tell_long(std::string line) {
  std::size_t cells = con::name_cells(line.data(), line.size());
  if (cells > 76) {
    line = "..." + line.substr(con::name_bytes(line.data(), line.size(), cells - 73));
    cells = 76;
  }
  const int width = std::max(41, static_cast<int>(cells) + 2);
  const int left = (80 - width) / 2 + 1;
  msg_box(1, true, left, left + width - 1);
  con::gotoxy(left + 1, 13);
  con::put_name(line.c_str());
  con::getch();
  colors(0, 3);
}

// Ask whether to take back the text a journal holds: 'y', 'n', or 0 for
// Esc; any other key rings the bell and the question stays.
char ask_recover() {
  msg_box(1, false);
  con::cputs("Unsaved changes found. Recover [y/n]:");
  for (;;) {
    std::uint16_t k = con::bioskey(0);
    char answer = static_cast<char>(k & 0xFF);
    if (k == con::key::esc) return 0;
    if (answer == 'y' || answer == 'Y') return 'y';
    if (answer == 'n' || answer == 'N') return 'n';
    con::cprintf("\a");
  }
}

// Offer back, one question each and newest first, the texts that runs no
// longer running left in journals for the file at `path` (null: untitled
// texts), and tell when another running scred keeps a journal of the same
// file. True when a text was taken back; `wrote` tells when one was
// written to a file of its own instead.
bool offer_journals(const char* path, const con::FileId& id, bool& wrote) {
  wrote = false;
  journals_found found = journal_find(path, id);
  bool taken = false;
  for (const found_journal& j : found.left) {
    if (taken) {  // one text at a time: the others wait for the next start
      journal_let_go(j);
      continue;
    }
    journal_text jt = journal_read(j);
    if (!jt.ok) {
      journal_let_go(j);
      tell_long("Unsaved changes found, but they cannot be read. Press a KEY");
      continue;
    }
    const char answer = ask_recover();
    if (answer == 'y') {
      if (!journal_adopt(j, jt)) {
        tell_long("No memory to take the changes back: they stay for the next start. Press a KEY");
        continue;
      }
      remember(jt.file);  // a save asks when the file changed since the load the changes began from
      insert();
      taken = true;
      if (!jt.whole) tell_long("The journal's end was damaged: its last change is lost. Press a KEY");
      continue;
    }
    if (answer == 'n') {
      // Written in the form a save of the recovered text would give it.
      linefile::source form = journal_form_of(text_source());
      form.utf8 = jt.utf8;  // the lines are of the characters they were kept in
      const linefile::source& from = jt.text.file.data ? jt.text : form;
      const linefile::record_lines lines(jt.lines);
      const std::string written =
          write_rescued({&lines, &from, line_format_saves ? linefile::form::line : from.saves}, path);
      const int why = errno;
      journal_discard(jt);
      if (!written.empty()) {
        journal_forget(j);
        wrote = true;
        tell_long("Unsaved changes written to " + written + ". Press a KEY");
      } else {
        journal_let_go(j);
        tell_long(std::string("Unsaved changes not written: ") + std::strerror(why) + ". Press a KEY");
      }
      continue;
    }
    journal_discard(jt);
    journal_let_go(j);
  }
  if (found.other_running) tell(21, "Open in another scred. Press a KEY");
  colors(0, 3);
  return taken;
}

// Tell once when a file FILE.save or FILE.save.N beside the file at `path`
// is newer than it, or is there at all when the file is not: an emergency
// save holds text the file does not.
void tell_newer_save(const char* path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file(path);
  auto own = fs::last_write_time(file, ec);
  if (ec) own = fs::file_time_type::min();
  const std::string stem = file.filename().string() + ".save";
  fs::path dir_of = file.parent_path();
  if (dir_of.empty()) dir_of = ".";
  std::string newest;
  auto newest_time = own;
  for (fs::directory_iterator it(dir_of, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string leaf = it->path().filename().string();
    if (leaf.compare(0, stem.size(), stem) != 0) continue;
    const std::string rest = leaf.substr(stem.size());
    const bool numbered =
        rest.size() > 1 && rest[0] == '.' && rest.find_first_not_of("0123456789", 1) == std::string::npos;
    if (!rest.empty() && !numbered) continue;
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const auto when = it->last_write_time(e2);
    if (!e2 && when > newest_time) newest_time = when, newest = leaf;
  }
  if (!newest.empty()) tell_long(newest + " holds unsaved text. Press a KEY");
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
    if (!prompt_name(name, PROMPT_PATH)) return 0;
  }
  char store[sizeof title];
  std::strcpy(store, title);
  take_title();
  clear_text_area();
  // A save of this file cut short is finished or undone before it is read.
  const std::string repaired = reload ? "" : journal_finish_saves(name);
  if (!repaired.empty()) {
    tell_long(repaired);
    clear_text_area();
  }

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
    const char answer = static_cast<char>(key_at(waits_at::question) & 0xFF);
    con::cprintf("%c", answer);  // the answer shows as typed
    if (answer == 'y' || answer == 'Y') {
      start_empty();
      clear_marks();
      remember(con::FileId{});  // a file there at the first save is someone else's
      journal_from_lines();
      bool wrote = false;
      const bool recovered = offer_journals(name, con::FileId{}, wrote);
      if (!recovered && !wrote) tell_newer_save(name);
      clear_text_area();
      return recovered ? 2 : 1;
    }
    // Declined: the buffer keeps its file, its title and the path it saves to.
    std::strcpy(title, store);
    std::strcpy(name, previous);
    take_box_away(f);
    return 0;
  }

  linefile::lines_read got = linefile::read(reader, load_limit, line_format_saves, con::display().utf8);
  con::text_close(reader);
  using linefile::load;
  if (got.result != load::done && got.result != load::capped) {
    std::strcpy(title, store);
    std::strcpy(name, previous);
    if (got.result == load::interrupted) return 0;  // the program is ending: the old text stays
    tell(21, got.result == load::no_memory ? "No memory to load the file. Press a KEY"
                                           : "Error in reading the file. Press a KEY");
    colors(0, 3);
    return 0;
  }
  adopt_text(std::move(got.text), std::move(got.lines));
  page = t = hd;
  reset_cursor();
  insert();
  if (got.result == load::capped) {
    // Only the file's beginning: it must never be saved over the whole file.
    journal_from_lines();
    std::strcpy(title, "UNTITLED");
    loaded_path[0] = '\0';
    clear_marks();
    tell(21, "File too big, part loaded. Press a KEY");
    colors(0, 3);
    return 1;
  }
  remember(reader.id);
  journal_from_file(name, reader.id);
  if (reload) return 1;
  clear_marks();
  bool wrote = false;
  const bool recovered = offer_journals(name, reader.id, wrote);
  if (!recovered && text_source().rules == linefile::form::line && got.changed > 0) tell_load_changes(got.changed);
  else if (!recovered && got.hidden) tell_hidden_bytes();
  if (!recovered && !wrote) tell_newer_save(name);
  clear_text_area();
  return recovered ? 2 : 1;
}

}  // namespace

// Load a file into the buffer (asking for its name when f is 0), or offer to
// start an empty buffer under that name when there is no such file.
int fileopen(int f) { return open_file(f, false); }

// Offer back the untitled texts that runs no longer running left in journals.
bool recover_untitled() {
  bool wrote = false;
  const bool recovered = offer_journals(nullptr, con::FileId{}, wrote);
  if (recovered || wrote) clear_text_area();
  return recovered;
}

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
    char previous[PATH_BYTES];
    std::strcpy(previous, name);
    if (!prompt_name(name, PROMPT_PATH)) return;
    if (name_taken() && !overwrite()) {
      std::strcpy(name, previous);  // a plain save still writes where it did
      restore_area(MSG_BOX, a);
      ref_scr();
      return;
    }
    restore_area(MSG_BOX, a);
  }
  take_title();
  linefile::readback back;
  linefile::form wrote = linefile::form::line;
  const linefile::form as_form = line_format_saves ? linefile::form::line : text_source().saves;
  const linefile::text_to_write lines{&text_lines(), &text_source(), as_form, named, &wrote};
  journal_save_begins();
  if (!linefile::write_file(writer, name, lines, linefile::target::replace, &back)) {
    journal_save_ended(false);
    tell_save_failed();
    colors(0, 3);
    return;
  }
  set_saved_form(wrote);
  remember(writer.id);
  if (back.exact) reload_written(back);
  else open_file(1, true);
  con::textcolor(3);
  con::gotoxy(2, 3);
  ref_scr();
  save = 1;
  undo_saved();
  journal_saved(name, writer.id);
  journal_save_ended(true);
}

// Delete a file named at a prompt.
void deletefile() {
  char victim[name_room(PROMPT_PATH)] = {};  // its own buffer: a plain save still writes to `name`
  save_area(MSG_BOX, a);
  msg_box(1, true);
  con::cputs("Enter File name to delete:");
  if (!prompt_name(victim, PROMPT_PATH)) return;
  journal_before_files_change();  // the text's journal may still read its file
  int result = con::remove(victim);
  tell(21, result == 0 ? "file deleted successfully" : "File Does Not Exist. ");
  restore_area(MSG_BOX, a);
  colors(0, 3);
}

// Give a file named at a prompt a new name, asked for at a second prompt.
void renamefile() {
  char oldname[name_room(RENAME_CHARS)] = {};
  char newname[name_room(RENAME_CHARS)] = {};
  save_area(MSG_BOX, a);
  msg_box(1, true);
  con::cputs("Enter File name to be renamed:");
  if (!prompt_name(oldname, RENAME_CHARS)) return;
  msg_box(1, true);
  con::cputs("Enter new File name :");
  if (!prompt_name(newname, RENAME_CHARS)) return;
  journal_before_files_change();
  int result = con::rename(oldname, newname);
  tell(21, result == 0 ? "File Renamed Successfully" : "Error in Renaming the file ");
  restore_area(MSG_BOX, a);
  colors(0, 3);
}
