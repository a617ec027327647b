// Running the editor on the headless console: a fresh start for each test,
// runs of the key loop, and reading the screen and the text.
#include "harness.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "console.h"
#include "edit.h"
#include "editing.h"
#include "file.h"
#include "journal.h"
#include "keyloop.h"
#include "keys.h"
#include "linefile.h"
#include "lines.h"
#include "menu.h"
#include "menuop.h"
#include "screen.h"
#include "search.h"
#include "state.h"
#include "undo.h"
#include "view.h"

namespace harness {

// Tests drive the editor in-process through the globals it shares with this code. Keys are queued
// in this one backend, a key loop consumes them until they run out or the program exits, and
// results are read back from video memory and the line list. A test starts with fresh(), then
// calls run_program(), or set_text() followed by press().
con::Headless backend;

// Each unit that owns state puts it back to its start values.
void fresh() {
  lines_reset();
  journal_reset();
  journal_use(false);  // the cases about the journal turn it on
  con::on_key_wait(nullptr, nullptr);
  con::reset();
  // Drops keys an earlier test left unread; press() appends, so they would otherwise be typed
  // first.
  backend = con::Headless{};
  con::use_backend(backend);
  view_reset();
  editing_reset();
  edit_reset();
  undo_reset();
  file_reset();
  screen_reset();
  menu_reset();
  menuop_reset();
  search_reset();
}

namespace {

// Run key loop passes until the keys run out or the program ends, checking
// the editing relations after every key; `begin` runs first, inside the
// same catch.
template <typename F>
outcome loop(F begin) {
  outcome o;
  try {
    begin();
    // Only an exception ends this loop. If keys run out inside dispatch(), check_invariants() is
    // skipped for that pass, and a later press() starts again at pass_top().
    for (;;) {
      pass_top();
      dispatch(next_command_key());
      check_invariants();
    }
  } catch (const con::Starved&) {
  } catch (const con::Exited& e) {
    o.exited = true;
    o.status = e.status;
    o.farewell = e.farewell;
  }
  return o;
}

}  // namespace

outcome run_program(const std::vector<std::string>& args, const std::vector<std::uint16_t>& keys) {
  // The first entry fills argv[0], the program name.
  std::vector<std::string> storage{"scred"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into storage, so it must not grow or change after this. The closing null
  // is not counted: one argument gives argc 2 and three argv entries.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  backend.keys.assign(keys.begin(), keys.end());
  // Start-up runs inside loop()'s catch because it can itself use up the keys.
  return loop([&] { startup(static_cast<int>(storage.size()), argv.data()); });
}

outcome press(const std::vector<std::uint16_t>& keys) {
  backend.keys.insert(backend.keys.end(), keys.begin(), keys.end());
  return loop([] {});
}

std::vector<std::uint16_t> typed(const std::string& s) {
  std::vector<std::uint16_t> out;
  for (unsigned char ch : s) out.push_back(con::key_word(ch));
  return out;
}

void set_text(const std::vector<std::string>& text_lines) {
  free_list();
  draw_screen();
  insert();
  // An empty list becomes one empty line, so hd has a row for t and page to point at.
  for (const std::string& s : text_lines.empty() ? std::vector<std::string>{""} : text_lines) {
    if (s.size() > LINE_LEN) throw std::invalid_argument("line longer than 124");
    row* r = append_line();
    std::memcpy(r->a, s.data(), s.size());
    // No terminator is copied; cct alone marks where the text ends.
    r->cct = static_cast<short>(s.size());
  }
  t = page = hd;
  ro = 3;
  col = 2;
  arr = 0;
  tck = 0;
  if (!title[0]) std::strcpy(title, "UNTITLED");
  ref_scr();
  colors(0, 3);
}

std::vector<std::string> lines() {
  std::vector<std::string> out;
  // One buffer serves every decoded line; emplace_back copies the text out before the next decode
  // overwrites it.
  line_copy read_as;
  for (long i = 0; i < lines_in_text(); ++i) {
    const line_ref l = line_ref_at(i);
    if (!l.record) linefile::decode(text_source(), l.from, &read_as.line);
    const row* p = l.record ? l.record : &read_as.line;
    out.emplace_back(p->a, p->cct);
  }
  return out;
}

std::string cells(int r, int c1, int c2) {
  std::string s;
  for (int c = c1; c <= c2; ++c) {
    // A row is 80 cells of two bytes, character then attribute: row 2, column 3 is at 160 + 4 =
    // 164, its attribute at 165.
    char ch = static_cast<char>(con::video()[(r - 1) * 160 + (c - 1) * 2]);
    s += ch == '\0' ? ' ' : ch;
  }
  return s;
}

// Takes the column first, unlike cells().
int attr(int c, int r) { return con::video()[(r - 1) * 160 + (c - 1) * 2 + 1]; }

std::string boxed_message() {
  const std::string row = cells(13, 2, 79);  // inside the screen's own frame
  const std::size_t left = row.find('\xB3'), right = row.find('\xB3', left + 1);
  if (left == std::string::npos || right == std::string::npos) return "?";
  const std::string inside = row.substr(left + 1, right - left - 1);
  const std::size_t from = inside.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return inside.substr(from, inside.find_last_not_of(' ') - from + 1);
}

std::string screen_diff(const unsigned char* want) {
  std::ostringstream o;
  int n = 0;
  for (int i = 0; i < con::VIDEO_BYTES && n < 8; i += 2) {
    const unsigned char* got = con::video() + i;
    if (got[0] == want[i] && got[1] == want[i + 1]) continue;
    ++n;
    // Turns the byte offset back into (column,row), from 1: 164 gives (3,2).
    o << "(" << i % 160 / 2 + 1 << "," << i / 160 + 1 << ") got " << int(got[0]) << "/0x" << std::hex
      << int(got[1]) << " want " << std::dec << int(want[i]) << "/0x" << std::hex << int(want[i + 1])
      << std::dec << "; ";
  }
  return o.str();
}

std::string dump() {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += cells(r) + "\n";
  return s;
}

}  // namespace harness
