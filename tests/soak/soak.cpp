// The key-stream soak: long random streams of key words through the whole
// editor on the headless console, checking its state after every key and
// the text at the end of every stream.
//
//   scred_soak [--seeds A-B | --seeds A,B,...] [--keys N] [--quiet]
//   scred_soak --seeds S --replay 2D00,2C7A,...   (replay keys on seed S's texts)
//   scred_soak --seeds A-B --crash-points N       (kill a journaled stream at N keys)
//
// Each seed makes one stream of N keys (default 3000) on a text of its own.
// A stream is cut into segments where the program ends (Alt-X, Quit): the
// next segment starts on a new text. After every key:
//  - the relations of the line list and the editing state (check_invariants);
//  - no line holds bytes past its length, the marks' indexes lie in a line
//    (their line numbers may leave the text: Enter and Ctrl-Y shift them
//    whether they are set or not), the clipboard's length in the clipboard;
//  - each text row the key redrew (a mark planted at its end is gone) shows
//    what a fresh repaint shows, but for cells an earlier key left otherwise
//    (a message box that stays);
//  - a key that changed the text marked it unsaved, unless it saved or
//    loaded it;
//  - a command returns to the key loop within a few hundred keys.
// When the program ends, text with unsaved changes was offered for saving,
// and a "y" left it in the file. At the end of a segment, the properties in
// `segment_properties` run: add a row there to check more.
//
// A failing seed is cut down to the fewest keys that still fail, and printed
// as key words, ready to become a unit test; the seed itself joins the list
// that `make test` runs.
//
// With --crash-points, each seed's stream runs again N times with the
// journal kept, in a child killed (SIGKILL) as it is about to read key k, for
// k at random: the text the journal it left gives back must be the text the
// editor held then, and there must be none when the text was as its file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "editing.h"
#include "file.h"
#include "harness.h"
#include "headless.h"
#include "journal.h"
#include "keyloop.h"
#include "keys.h"
#include "linefile.h"
#include "lines.h"
#include "state.h"
#include "undo.h"

namespace {

namespace K = con::key;
using key_list = std::vector<std::uint16_t>;

// A broken property: what broke, after which key.
struct Broken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::uint16_t ch(char c) { return con::key_word(static_cast<unsigned char>(c)); }

key_list typed(const std::string& s) { return harness::typed(s); }

// ---- the keys -----------------------------------------------------------------

// The console's backend for the soak: keys come from a replay list, or are
// made up as the editor asks for them, from what the screen shows.
class Feed : public con::Headless {
 public:
  std::mt19937_64 rng;
  const key_list* replay = nullptr;  // keys to hand out in order; null: make them up
  std::size_t replay_at = 0;
  key_list record;                  // every key handed out, in order
  std::deque<std::uint16_t> plan;  // keys made up ahead, for the same command
  std::deque<key_list> script;     // key loop keys made up ahead, each with the keys its command reads
  bool top = false;             // the next read is the key loop's own
  long nested = 0;              // keys read inside the current command
  long budget = 0;              // key loop keys still to make up
  char last_answer = 0;         // the last answer to "Save [y/n]", 0 if none
  long crash_at = -1;           // with this many keys read, report the text and die
  int crash_fd = -1;            // where the text is reported
  unsigned long stream_seed = 0;  // the stream's seed: with their number, what its pastes hold
  long pastes_made = 0;           // pastes handed out in the stream so far

  // A key; a pause the plan holds (after an Esc) is passed over by a wait
  // without a time limit, as the user's pause would be.
  std::uint16_t read_key() override {
    for (;;)
      if (const std::uint16_t k = next(); k != con::pause) return k;
  }
  bool read_key_within(int, std::uint16_t& key) override {
    key = next();
    return key != con::pause;
  }

 private:
  std::uint16_t next() {
    if (crash_at >= 0 && static_cast<long>(record.size()) == crash_at) crash();
    const bool at_top = top;
    top = false;
    if (!at_top && ++nested > 600)
      throw Broken("a command does not return to the key loop after 600 keys");
    std::uint16_t k;
    if (replay) {
      if (replay_at >= replay->size()) throw con::Starved{};
      k = (*replay)[replay_at++];
    } else if (at_top) {
      if (budget <= 0) throw con::Starved{};
      --budget;
      plan.clear();
      if (script.empty()) {
        k = top_key();
      } else {
        k = then(script.front());
        script.pop_front();
      }
    } else if (!plan.empty()) {
      k = plan.front();
      plan.pop_front();
    } else {
      k = nested > 300 ? K::esc : answer();
    }
    if (question_shown()) last_answer = static_cast<char>(k & 0xFF);
    if (k == K::paste) last_paste = made_paste(pastes_made++);
    record.push_back(k);
    ++keys_read;
    return k;
  }

  // Report what the editor holds now (changed or not, its title and file,
  // the bytes and length of each line) and die as a kill makes it.
  void crash() {
    std::string out = text_changed() ? "changed\n" : "same\n";
    out += std::string(title) + "\n" + name + "\n";
    for (long k = 1; k <= lines_in_text(); ++k) {
      const row* p = line_at(k);
      int n = LINE_LEN;
      while (n > 0 && p->a[n - 1] == 0) --n;
      out += std::to_string(n) + " " + std::to_string(p->cct) + " " + std::string(p->a, static_cast<std::size_t>(n));
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t put = ::write(crash_fd, out.data() + at, out.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(crash_fd);
    ::raise(SIGKILL);
  }

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T, std::size_t N>
  T one_of(const T (&v)[N]) { return v[pick(N)]; }

  static bool shows(const char* what) { return harness::cells(13, 21, 59).find(what) != std::string::npos; }
  static bool question_shown() { return shows("Save [y/n]"); }

  // Queue keys behind the one returned now.
  std::uint16_t then(const key_list& ks) {
    plan.assign(ks.begin() + 1, ks.end());
    return ks.front();
  }

  std::uint16_t printable() { return ch(static_cast<char>(' ' + pick(95))); }

  // The n-th paste of the stream, the same for the same seed and n whatever
  // keys came before it (a stream cut down for a failure holds fewer):
  // words and line ends, Tabs, lines past 124 characters, controls and
  // code page 437 characters, bytes a line cannot hold, now and then
  // characters the paste could not hold, and now and then thousands of bytes.
  con::Paste made_paste(long n) const {
    std::mt19937_64 r(stream_seed * 1000003u + static_cast<unsigned long>(n));
    auto below = [&r](unsigned k) { return static_cast<unsigned>(r() % k); };
    con::Paste p;
    const unsigned pieces = below(20) == 0 ? 400 + below(400) : 1 + below(12);
    for (unsigned i = 0; i < pieces; ++i) {
      const unsigned what = below(100);
      if (what < 55) {
        for (unsigned k = 1 + below(9); k > 0; --k) p.text += static_cast<char>('a' + below(26));
        p.text += ' ';
      } else if (what < 75) {
        p.text += '\n';
      } else if (what < 82) {
        p.text += '\t';
      } else if (what < 88) {
        p.text += std::string(100 + below(200), static_cast<char>('A' + below(26)));
      } else if (what < 94) {
        static const char controls[] = {0x1B, 0x01, 0x08, 0x7F, 0x07, 0x1F};
        p.text += controls[below(sizeof controls)];
      } else if (what < 98) {
        p.text += static_cast<char>(0x80 + below(128));
      } else {
        p.text += below(2) ? '\0' : '\x1A';
      }
    }
    if (below(10) == 0) p.not_held = 1 + below(3);
    return p;
  }

  // A key for the key loop, with the keys its command will want queued.
  std::uint16_t top_key() {
    static constexpr std::uint16_t moves[] = {K::up,        K::down,      K::left, K::right,   K::home,
                                              K::end,       K::pgup,      K::pgdn, K::up,      K::down,
                                              K::ctrl_pgup, K::ctrl_pgdn, K::f4,   K::shift_f4};
    static constexpr std::uint16_t shifted[] = {K::shift_up,    K::shift_down, K::shift_left,
                                                K::shift_right, K::shift_home, K::shift_end};
    static constexpr std::uint16_t edits[] = {K::enter,  K::backspace, K::del,    K::tab,       K::ctrl_y,
                                              K::ctrl_d, K::ins,       K::enter,  K::backspace, K::del,
                                              K::ctrl_z, K::alt_z,     K::ctrl_j, K::ctrl_j,    K::f6};
    // Keys no command is bound to: Ctrl-A, Ctrl-E, Alt-V, F5, F10, Ctrl-Right,
    // Ctrl-Left, Alt-Q, Alt-1, Ctrl-@, Shift-Tab, Ctrl-Enter.
    static constexpr std::uint16_t unbound[] = {0x1E01, 0x1205, 0x2F00, 0x3F00, 0x4400, 0x7400,
                                                0x7300, 0x1000, 0x7800, 0x0300, 0x0F00, 0x1C0A};
    const int r = pick(1000);
    if (r < 285) {  // a word typed
      key_list w;
      for (int n = 1 + pick(8); n > 0; --n) w.push_back(chance(85) ? ch(static_cast<char>('a' + pick(26))) : printable());
      if (chance(30)) w.push_back(ch(' '));
      return then(w);
    }
    if (r < 315) {  // a word typed at the end of the line, where long lines scroll sideways
      key_list w{K::end};
      for (int n = 1 + pick(6); n > 0; --n) w.push_back(ch(static_cast<char>('a' + pick(26))));
      return then(w);
    }
    if (r < 330) return static_cast<std::uint16_t>(0x80 + pick(128));  // a code page 437 character
    if (r < 345) return one_of(unbound);
    if (r < 350) {  // Ctrl-P and a key to enter: a control key, a character, or one without
      // (not Tab or Enter: a load turns their bytes into others, and says so)
      static constexpr std::uint16_t entered[] = {0x1205, K::ctrl_j, 0x1F13, K::ctrl_p, 0x3F00, K::esc};
      return then({K::ctrl_p, chance(60) ? one_of(entered) : printable()});
    }
    if (r < 365) return K::paste;
    if (r < 570) return one_of(moves);
    if (r < 600) {  // a run of Shift-moves, then perhaps a block command on what they marked
      key_list m;
      for (int n = 1 + pick(5); n > 0; --n) m.push_back(one_of(shifted));
      if (chance(40)) m.insert(m.end(), {K::ctrl_k, ch(chance(50) ? 'c' : chance(50) ? 'y' : 'm')});
      return then(m);
    }
    if (r < 760) return one_of(edits);
    if (r < 832) {  // a block command
      static constexpr char second[] = {'b', 'k', 'c', 'y', 'm', 'b', 'k', 'x'};
      return then({K::ctrl_k, ch(one_of(second))});
    }
    if (r < 840) return big_block();
    if (r < 870) return then({K::ctrl_w, ch(chance(50) ? 'l' : chance(80) ? 'r' : 'q')});
    if (r < 880) return K::ctrl_h;
    if (r < 885) return then({K::esc, con::pause});  // an Esc that nothing follows in time
    if (r < 890) {                                   // Esc and a letter at once: an Alt key where one is bound
      static constexpr char letters[] = {'f', 'b', 's', 'h', 'r', 'g', 'q', 'z'};
      return then({K::esc, ch(one_of(letters)), K::esc});
    }
    if (r < 900) return then({K::f1, chance(50) ? K::pgdn : K::esc, K::esc});
    if (r < 930) return K::f2;
    if (r < 940) return K::f3;
    if (r < 950) {  // replace all from the cursor, or go to a line
      if (chance(50)) return K::alt_r;
      return K::alt_g;
    }
    if (r < 997) {  // a menu: a few steps, then a choice or Esc
      static constexpr std::uint16_t menus[] = {K::alt_f, K::alt_b, K::alt_s, K::alt_h};
      static constexpr std::uint16_t steps[] = {K::up, K::down, K::down, K::left, K::right};
      key_list m{one_of(menus)};
      for (int n = pick(4); n > 0; --n) m.push_back(one_of(steps));
      const int end = pick(10);
      if (end < 5) m.push_back(K::enter);
      else if (end < 8) m.push_back(ch(static_cast<char>('a' + pick(26))));
      else m.push_back(K::esc);
      return then(m);
    }
    return K::alt_x;
  }

  // Mark a block of many lines from the cursor (or from the first line to the
  // last) and copy, cut, move or paste it, by keys or through the BLOCK menu.
  // A text that has grown big gets short blocks instead.
  std::uint16_t big_block() {
    script.clear();
    const bool whole = chance(15);
    if (whole) script.push_back({K::ctrl_pgup});
    script.push_back({K::ctrl_k, ch('b')});
    if (whole) {
      script.push_back({K::ctrl_pgdn});
    } else {
      const int pages = lines_in_text() > 20000 ? pick(2) : 1 + pick(60);
      for (int n = 0; n < pages; ++n) script.push_back({K::pgdn});
      for (int n = pick(21); n > 0; --n) script.push_back({K::down});
      if (chance(50)) script.push_back({K::end});
    }
    script.push_back({K::ctrl_k, ch('k')});
    static const key_list commands[] = {{K::ctrl_k, ch('c')}, {K::ctrl_k, ch('y')}, {K::ctrl_k, ch('m')},
                                        {K::alt_b, ch('c')},  {K::alt_b, ch('o')},  {K::alt_b, ch('p')}};
    if (chance(40)) {  // the cursor goes elsewhere first
      static constexpr std::uint16_t away[] = {K::ctrl_pgup, K::pgup, K::up, K::pgdn};
      for (int n = 1 + pick(3); n > 0; --n) script.push_back({one_of(away)});
    }
    script.push_back(one_of(commands));
    if (chance(50)) script.push_back({K::alt_b, ch('p')});  // and a paste of it
    const key_list first = script.front();
    script.pop_front();
    return then(first);
  }

  // Answer whatever the editor is asking inside a command.
  std::uint16_t answer() {
    static const char* const names[] = {"f.txt", "g.txt", "f.txt", "new.txt", ".", "sub/x.txt", "",
                                        "a-name-of-seventy-nine-characters-that-fills-the-prompt-to-its-end-0123456789xy"};
    if (chance(3)) return K::paste;  // no answer, no name, no choice: one bell, and the wait goes on
    if (question_shown()) return ch(chance(50) ? 'y' : chance(80) ? 'n' : 'q');
    if (shows("CREATE")) return ch(chance(60) ? 'y' : 'n');
    if (shows("file name") || shows("File name") || shows("Saved As")) {
      if (chance(10)) return K::esc;
      key_list k = typed(one_of(names));
      if (chance(10)) k.insert(k.begin(), {ch('z'), K::backspace});
      k.push_back(K::enter);
      return then(k);
    }
    if (shows("Go to line")) {
      if (chance(10)) return K::esc;
      key_list k = typed(std::to_string(chance(20) ? pick(100000) : pick(50)));
      if (chance(10)) k.push_back(ch('x'));
      k.push_back(K::enter);
      return then(k);
    }
    if (shows("Enter string") || shows("Enter new string")) {
      if (chance(10)) return K::esc;
      key_list k;
      for (int n = 1 + pick(4); n > 0; --n) k.push_back(ch(static_cast<char>('a' + pick(26))));
      k.push_back(K::enter);
      return then(k);
    }
    static constexpr std::uint16_t any[] = {K::esc,   K::esc,  K::enter, K::up,   K::down,
                                            K::left,  K::right, K::pgup, K::pgdn, K::home};
    if (chance(70)) return one_of(any);
    return chance(50) ? printable() : top_key();
  }
};

Feed feed;
bool journaling = false;      // the streams keep a journal (crash points)
long kills_with_changes = 0;  // crash points where the text had unsaved changes, all told

// ---- the checks after every key -------------------------------------------------

// Repaint marks: one in column 79 of each text row. No box or menu reaches
// that column, and the editor never reads the screen back there: a row whose
// mark the text's own character took over was redrawn.
unsigned char under_mark[21][2];  // the cells the marks cover
constexpr unsigned char MARK_CH = '#', MARK_ATTR = 0x4F;

unsigned char* mark_cell(int r) { return con::video() + (r - 1) * 160 + (79 - 1) * 2; }

void plant_marks() {
  for (int r = 3; r <= 23; ++r) {
    std::memcpy(under_mark[r - 3], mark_cell(r), 2);
    mark_cell(r)[0] = MARK_CH;
    mark_cell(r)[1] = MARK_ATTR;
  }
}

// Take the marks away; bit r-3 set for each row the key redrew.
std::uint32_t lift_marks() {
  std::uint32_t redrawn = 0;
  for (int r = 3; r <= 23; ++r) {
    if (mark_cell(r)[0] == MARK_CH && mark_cell(r)[1] == MARK_ATTR) std::memcpy(mark_cell(r), under_mark[r - 3], 2);
    else redrawn |= 1u << (r - 3);
  }
  return redrawn;
}

// The characters of the text area.
std::string text_area() {
  std::string s;
  for (int r = 3; r <= 23; ++r) s += harness::cells(r, 2, 79) + "\n";
  return s;
}

// Cells of the text area that showed something else than a fresh repaint
// after the last key: a message box left on the text ("Error.   Press a
// KEY" stays), a prompt's echo past the box. They may differ until drawn over.
std::vector<bool> stale(21 * 78);
long rows_compared = 0;  // redrawn rows compared with a fresh repaint, all told
long exits = 0;          // times the program ended in a stream, all told
long marked_saved = 0;   // keys after which a changed text was marked saved, all told
long big_clips = 0;      // keys after which the clipboard held more than its own bytes, all told
int biggest_clip = 0;    // the most bytes it held

// The first cell (column, row) of a row in `rows` (bit r-3 for row r) where
// the text area differs from a fresh repaint, cells that were stale before
// left out; {0, 0} if none. Updates `stale`.
std::pair<int, int> repaint_differs(std::uint32_t rows) {
  const con::Console kept = con::screen;
  const con::REGS kept_in = in, kept_out = out;
  const std::string shown = text_area();
  ref_scr();
  const std::string fresh = text_area();
  con::screen = kept;
  in = kept_in;
  out = kept_out;
  std::pair<int, int> first{0, 0};
  for (int r = 3; r <= 23; ++r) {
    // A row whose mark something else than its text covered (a prompt's echo
    // running past its box) was not redrawn.
    const std::size_t end = static_cast<std::size_t>(r - 3) * 79 + 77;
    if (shown[end] != fresh[end]) rows &= ~(1u << (r - 3));
    rows_compared += rows >> (r - 3) & 1;
    for (int c = 2; c <= 79; ++c) {
      const std::size_t i = static_cast<std::size_t>(r - 3) * 79 + static_cast<std::size_t>(c - 2);
      const std::size_t cell = static_cast<std::size_t>(r - 3) * 78 + static_cast<std::size_t>(c - 2);
      const bool differs = shown[i] != fresh[i];
      if (differs && !stale[cell] && (rows >> (r - 3) & 1) && first.first == 0) first = {c, r};
      stale[cell] = differs;
    }
  }
  return first;
}

void check_state(std::uint32_t redrawn) {
  check_invariants();
  long n = 0;
  for (const row* p = hd; p; p = p->down()) {
    ++n;
    for (int i = p->cct; i < LINE_LEN; ++i)
      if (p->a[i] != 0) throw Broken("line " + std::to_string(n) + " holds bytes past its length " + std::to_string(p->cct));
  }
  if (xx1 < 0 || xx1 > LINE_LEN || xx2 < 0 || xx2 > LINE_LEN || xx3 < 0 || xx3 > LINE_LEN)
    throw Broken("a mark's index is outside a line: " + std::to_string(xx1) + " " + std::to_string(xx2) + " " +
                 std::to_string(xx3));
  if (length < 0 || length > text_room || text_room < CLIP_FLOOR)
    throw Broken("clipboard length " + std::to_string(length));
  big_clips += length > CLIP_FLOOR;
  biggest_clip = std::max(biggest_clip, length);
  const auto [c, r] = repaint_differs(redrawn);
  if (c != 0)
    throw Broken("the text area differs from a fresh repaint at column " + std::to_string(c) + ", row " +
                 std::to_string(r));
}

// ---- the key loop -----------------------------------------------------------------

// How a run of the key loop ended.
enum class ended { keys_out, exited };

// What the program held just before a key.
struct before_key {
  std::vector<std::string> text;
  int save = 1;
};

std::vector<std::string> trimmed(std::vector<std::string> v) {
  for (std::string& s : v) s.erase(s.find_last_not_of(' ') + 1);
  return v;
}

std::vector<std::string> lines_of_file(const std::string& path);

// An ending of the program: unsaved text was offered for saving, and a "y"
// left it in the file.
void check_exit(const before_key& b, const con::Exited& e) {
  if (e.status != 0) throw Broken("the program ended with status " + std::to_string(e.status));
  if (b.save != 0) return;
  if (feed.last_answer == 0) throw Broken("the program ended with unsaved text without asking");
  if (feed.last_answer != 'y' && feed.last_answer != 'Y') return;
  if (lines_of_file(name) != trimmed(b.text)) throw Broken("the text saved on the way out is not the text");
}

// The lines of a file as a load gives them, trailing blanks left out, for
// the files a stream meets: lines of at most 124 characters, no Tab or 0x1A.
// A text of UTF-8 characters has each character's byte (lines.h). Empty
// when the file cannot be read.
std::vector<std::string> file_lines(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return {};
  std::string bytes;
  char buf[65536];
  for (std::size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, k);
  std::fclose(f);
  if (text_is_utf8() && con::utf8_valid(bytes.data(), bytes.size())) {
    std::string places;
    for (std::size_t i = 0; i < bytes.size();) {
      char32_t c;
      i += con::utf8_decode(bytes.data() + i, bytes.size() - i, &c);
      places += place_of(c).byte;
    }
    bytes = places;
  }
  std::vector<std::string> v{""};
  for (char c : bytes) {
    if (c == '\n') v.emplace_back();
    else if (c != '\r') v.back() += c;
  }
  if (v.size() > 1 && v.back().empty()) v.pop_back();
  return trimmed(v);
}

std::vector<std::string> saved_text;  // the text when it was last marked saved, trailing blanks left out

// A key that changed the text left it marked unsaved, unless the text is now
// that of its file (a save, a load), a new empty one, or the one last marked
// saved (undone back to it).
void check_marked(const std::vector<std::string>& before) {
  if (save == 0) return;
  const std::vector<std::string> now = trimmed(harness::lines());
  if (now != before && now != saved_text && now != std::vector<std::string>{""} && now != file_lines(name))
    throw Broken("the text changed and is not marked unsaved");
  saved_text = now;
}

// The text where the undo history begins: as the segment began, or as the
// last New, Open or create left it (the text after a key that left the
// history empty).
std::vector<std::string> history_origin;

std::string undo_and_redo_all();

// Run key loop passes until the keys run out or the program ends, checking
// after every key.
ended run_keys() {
  try {
    for (;;) {
      pass_top();
      plant_marks();
      feed.top = true;
      feed.nested = 0;
      feed.last_answer = 0;
      const std::uint16_t k = next_command_key();
      feed.top = false;
      if ((k == K::alt_x || k == K::alt_f || k == K::f3) && undo_steps() > 0) {
        const std::string what = undo_and_redo_all();  // before the history may go with the text
        if (!what.empty()) throw Broken("undo and redo every step: " + what);
      }
      const before_key b{harness::lines(), save};
      try {
        dispatch(k);
      } catch (const con::Exited& e) {
        check_exit(b, e);
        ++exits;
        return ended::exited;
      }
      check_state(lift_marks());
      check_marked(trimmed(b.text));
      marked_saved += b.save == 0 && save == 1;
      if (undo_steps() == 0 && redo_steps() == 0) history_origin = harness::lines();
    }
  } catch (const con::Starved&) {
    return ended::keys_out;
  }
}

// Press these keys through the checked key loop (for the segment properties);
// the stream's own keys wait until they are done.
ended press_keys(const key_list& ks) {
  const key_list* replay = feed.replay;
  const std::size_t at = feed.replay_at, recorded = feed.record.size();
  feed.replay = &ks;
  feed.replay_at = 0;
  ended e = run_keys();
  feed.replay = replay;
  feed.replay_at = at;
  feed.record.resize(recorded);  // not the stream's own keys
  return e;
}

// ---- properties of a whole segment -------------------------------------------------

// Undo every step, then redo as many: that gives back the text where the
// history began, then the text as it is now, line by line (less trailing
// blanks, which the cursor adds and takes back unrecorded). Checked at the
// end of a segment and before each key that may end or replace the text.
std::string undo_and_redo_all() {
  const std::vector<std::string> now = harness::lines();
  const long steps = undo_steps();
  if (press_keys(key_list(static_cast<std::size_t>(steps), K::ctrl_z)) != ended::keys_out)
    return "the program ended in an undo";
  if (undo_steps() != 0) return "steps left after undoing them all";
  if (trimmed(harness::lines()) != trimmed(history_origin))
    return "undoing every step does not give back the text it began with";
  if (press_keys(key_list(static_cast<std::size_t>(steps), K::alt_z)) != ended::keys_out)
    return "the program ended in a redo";
  if (trimmed(harness::lines()) != trimmed(now)) return "redoing every step does not give back the text";
  return "";
}

// A segment of a stream: the text it began with and the text it ended with,
// each line's bytes (its cct bytes).
struct segment {
  std::vector<std::string> start;
  std::vector<std::string> end;
};

// Load the file of a path as F3 does, outside the stream: no key is read.
bool load_quietly(const std::string& path) {
  const key_list none;
  const key_list* replay = feed.replay;
  const std::size_t at = feed.replay_at, recorded = feed.record.size();
  feed.replay = &none;
  feed.replay_at = 0;
  std::strcpy(name, path.c_str());
  int opened = 0;
  try {
    opened = fileopen(1);
  } catch (const con::Starved&) {
    feed.replay = replay;
    throw Broken("loading " + path + " asked for a key");
  }
  feed.replay = replay;
  feed.replay_at = at;
  feed.record.resize(recorded);
  return opened != 0;
}

std::vector<std::string> lines_of_file(const std::string& path) {
  harness::fresh();
  con::use_backend(feed);
  if (!load_quietly(path)) throw Broken("the file " + path + " does not load");
  return harness::lines();
}

// A save of the text at the end (Save As, a new name) writes a file that
// loads back as the text, less the trailing blanks of its lines; the text
// the editor holds after the save is that text too.
std::string saved_file_reloads(const segment& s) {
  std::strcpy(title, "UNTITLED");  // F2 asks for a name
  key_list ks{K::f2};
  for (std::uint16_t k : typed("end.txt")) ks.push_back(k);
  ks.push_back(K::enter);
  save = 0;
  if (press_keys(ks) != ended::keys_out) return "the program ended in the save";
  if (save != 1) return "the save at the end did not happen";
  const std::vector<std::string> want = trimmed(s.end);
  if (harness::lines() != want) return "the text after the save is not the text before it";
  if (lines_of_file("end.txt") != want) return "the saved file does not load back as the text";
  return "";
}

std::string undo_and_redo_everything(const segment&) { return undo_and_redo_all(); }

using property = std::string (*)(const segment&);

// What must hold at the end of every segment, checked in order on the editor
// as the segment left it. A property may press keys (press_keys); the last
// one saves and reloads the text.
const struct {
  const char* name;
  property check;
} segment_properties[] = {
    {"undo and redo every step", undo_and_redo_everything},
    {"saved file reloads to the text", saved_file_reloads},
};

// ---- streams -------------------------------------------------------------------

// A text to start a segment on: a few lines, some long, some empty; now and
// then a few thousand, for blocks bigger than the clipboard's own bytes.
std::vector<std::string> start_text(std::mt19937_64& r) {
  std::vector<std::string> v;
  const int n = r() % 6 == 0 ? static_cast<int>(200 + r() % 3000) : static_cast<int>(r() % 40);
  for (int i = 0; i < n; ++i) {
    const int kind = static_cast<int>(r() % 10);
    int len = kind < 2 ? 0 : kind < 8 ? static_cast<int>(r() % 60) : static_cast<int>(100 + r() % 25);
    std::string s;
    for (int k = 0; k < len; ++k) s += r() % 6 == 0 ? ' ' : static_cast<char>('a' + r() % 26);
    s.erase(s.find_last_not_of(' ') + 1);
    v.push_back(s);
  }
  return v;
}

// Start a segment: an untitled text, or the same loaded from a file.
segment begin_segment(std::mt19937_64& r) {
  harness::fresh();
  con::use_backend(feed);
  if (journaling) {
    journal_use(true);
    con::on_key_wait(journal_before_key, nullptr);
    con::watch_saves(journal_save_step);
  }
  std::fill(stale.begin(), stale.end(), false);
  for (const auto& e : std::filesystem::directory_iterator("."))
    std::filesystem::remove_all(e.path());
  std::vector<std::string> text = start_text(r);
  harness::set_text(text);
  keep_records(text.size() % 2 == 0 ? 0 : -1);  // half the segments let every record they can go after each key
  if (r() % 3 == 0) {
    std::FILE* f = std::fopen("f.txt", "w");
    for (const std::string& s : text) std::fprintf(f, "%s\n", s.c_str());
    std::fclose(f);
    if (!load_quietly("f.txt")) throw Broken("the start text does not load");
  }
  right_arrow();
  home();
  save = 1;
  saved_text = trimmed(harness::lines());
  history_origin = harness::lines();
  return {harness::lines(), {}};
}

// Run one stream: `replay` null makes up `count` keys from the seed; else
// the stream's keys are replayed. Returns "" or what broke, with where.
std::string run_stream(unsigned long seed, long count, const key_list* replay) {
  std::mt19937_64 texts(seed * 2 + 1);
  feed.rng.seed(seed);
  feed.stream_seed = seed;
  feed.pastes_made = 0;
  feed.record.clear();
  feed.plan.clear();
  feed.script.clear();
  feed.budget = count;
  feed.replay = nullptr;
  int segment_no = 0;
  try {
    for (;;) {
      ++segment_no;
      segment s = begin_segment(texts);
      feed.replay = replay;
      if (segment_no == 1) feed.replay_at = 0;
      const ended e = run_keys();
      if (e == ended::exited) continue;
      feed.replay = nullptr;
      s.end = harness::lines();
      for (const auto& p : segment_properties) {
        const std::string what = p.check(s);
        if (!what.empty()) throw Broken(std::string(p.name) + ": " + what);
      }
      return "";
    }
  } catch (const std::exception& e) {
    feed.replay = nullptr;
    return std::string(e.what()) + " (segment " + std::to_string(segment_no) + ", key " +
           std::to_string(feed.record.size()) + ")";
  }
}

// A line's bytes as a file holds them: blanks and zero bytes at its end,
// which the cursor adds and takes away as it moves, left out.
std::string as_written(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The lines a crash reported, as "n cct bytes" each; and whether the text
// differed from its file, its title and its file.
struct crash_report {
  bool ok = false;
  bool changed = false;
  std::string title, name;
  std::vector<std::string> lines;
};

crash_report parse_report(const std::string& s) {
  crash_report r;
  std::size_t at = 0;
  auto line = [&](std::string& into) {
    std::size_t nl = s.find('\n', at);
    if (nl == std::string::npos) return false;
    into = s.substr(at, nl - at);
    at = nl + 1;
    return true;
  };
  std::string first;
  if (!line(first) || !line(r.title) || !line(r.name)) return r;
  r.changed = first == "changed";
  while (at < s.size()) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str() + at, &end, 10);
    const long cct = std::strtol(end, &end, 10);
    at = static_cast<std::size_t>(end - s.c_str()) + 1;
    if (n < 0 || at + static_cast<std::size_t>(n) > s.size()) return r;
    (void)cct;
    r.lines.push_back(as_written(s.substr(at, static_cast<std::size_t>(n))));
    at += static_cast<std::size_t>(n);
  }
  r.ok = true;
  return r;
}

// Kill the stream of a seed as it is about to read key k, in a child that
// keeps a journal in `state`; then find what the journal it left gives back.
// "" when it is the text the child held, else what differs.
std::string crash_point(unsigned long seed, long count, long k, const std::string& state) {
  for (const auto& e : std::filesystem::directory_iterator(state)) std::filesystem::remove_all(e.path());
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    journaling = true;
    feed.crash_at = k;
    feed.crash_fd = pipe_fds[1];
    run_stream(seed, count, nullptr);
    ::_exit(0);  // the stream ended before key k
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty()) return "";  // no key k
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
    return "the child ended otherwise: " + std::to_string(status);
  const crash_report r = parse_report(said);
  if (!r.ok) return "the child's report is cut";
  // As the next start finds it.
  harness::fresh();
  journal_use(true);
  const bool untitled = r.title == "UNTITLED" || r.name.empty();
  const journals_found found =
      journal_find(untitled ? nullptr : r.name.c_str(), untitled ? con::FileId{} : con::file_id(r.name.c_str()));
  std::string what;
  if (!r.changed) {
    if (!found.left.empty()) what = "a journal for a text as its file";
  } else if (found.left.empty()) {
    ++kills_with_changes;
    what = "no journal for a changed text (" + r.title + ", " + r.name + ")";
  } else {
    ++kills_with_changes;
    journal_text jt = journal_read(found.left.front());
    std::vector<std::string> got;
    for (const row* p : jt.lines) {
      int n = LINE_LEN;
      while (n > 0 && p->a[n - 1] == 0) --n;
      got.push_back(as_written(std::string(p->a, static_cast<std::size_t>(n))));
    }
    journal_discard(jt);
    if (!jt.ok) what = "the journal gives no text";
    else if (!jt.whole) what = "the journal is not whole";
    else if (got != r.lines) {
      std::size_t i = 0;
      while (i < got.size() && i < r.lines.size() && got[i] == r.lines[i]) ++i;
      what = "the journal gives another text: line " + std::to_string(i + 1) + " is '" +
             (i < got.size() ? got[i] : "(none)") + "', held '" + (i < r.lines.size() ? r.lines[i] : "(none)") + "'";
    }
  }
  harness::fresh();
  return what;
}

// The kind of a failure, without where it happened.
std::string kind_of(const std::string& what) { return what.substr(0, what.find(" (segment")); }

// Cut the keys of a failing stream down to fewer that fail the same way.
key_list shrink(unsigned long seed, key_list ks, const std::string& kind) {
  for (std::size_t chunk = ks.size() / 2; chunk >= 1; chunk /= 2) {
    for (std::size_t at = 0; at < ks.size();) {
      key_list fewer = ks;
      fewer.erase(fewer.begin() + static_cast<long>(at),
                  fewer.begin() + static_cast<long>(std::min(at + chunk, fewer.size())));
      if (kind_of(run_stream(seed, 0, &fewer)) == kind) ks = fewer;
      else at += chunk;
    }
  }
  return ks;
}

std::string show(const key_list& ks) {
  std::string s;
  char buf[16];
  for (std::size_t i = 0; i < ks.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s0x%04X", i ? ", " : "", ks[i]);
    s += buf;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned long> seeds;
  long count = 3000;
  bool quiet = false;
  key_list replay;  // --replay: keys to replay on the first seed's texts
  int crash_points = 0;  // --crash-points: kills of each stream
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keys" && i + 1 < argc) {
      count = std::atol(argv[++i]);
    } else if (arg == "--seeds" && i + 1 < argc) {
      const std::string list = argv[++i];
      const std::size_t dash = list.find('-');
      if (dash != std::string::npos) {
        for (unsigned long s = std::stoul(list.substr(0, dash)); s <= std::stoul(list.substr(dash + 1)); ++s)
          seeds.push_back(s);
      } else {
        for (std::size_t at = 0; at < list.size();) {
          const std::size_t comma = std::min(list.find(',', at), list.size());
          seeds.push_back(std::stoul(list.substr(at, comma - at)));
          at = comma + 1;
        }
      }
    } else if (arg == "--replay" && i + 1 < argc) {
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        replay.push_back(static_cast<std::uint16_t>(std::strtoul(p, &end, 16)));
        p = *end ? end + 1 : end;
      }
    } else if (arg == "--crash-points" && i + 1 < argc) {
      crash_points = std::atoi(argv[++i]);
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--seeds A-B|A,B,...] [--keys N] [--quiet] [--replay K,K,...] [--crash-points N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (seeds.empty()) seeds = {1, 2, 3, 4, 5, 6, 7, 8};

  // Files the streams write stay in a directory of their own, in memory where
  // the system has a memory file system.
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string scratch = base + "/scred-soak-XXXXXX";
  if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0) {
    std::perror("scratch directory");
    return 2;
  }

  if (crash_points > 0) {
    std::string state = base + "/scred-soak-state-XXXXXX";
    if (!mkdtemp(state.data())) {
      std::perror("state directory");
      return 2;
    }
    int failed = 0, killed = 0;
    for (unsigned long seed : seeds) {
      const std::string what = run_stream(seed, count, nullptr);
      const long keys_in_stream = static_cast<long>(feed.record.size());
      if (!what.empty()) {
        std::printf("seed %lu FAILED without a crash: %s\n", seed, what.c_str());
        ++failed;
        continue;
      }
      std::mt19937_64 where(seed * 7919 + 13);
      for (int i = 0; i < crash_points; ++i) {
        const long k = 1 + static_cast<long>(where() % static_cast<unsigned long>(keys_in_stream));
        const std::string broke = crash_point(seed, count, k, state);
        ++killed;
        if (broke.empty()) continue;
        ++failed;
        std::printf("seed %lu killed at key %ld FAILED: %s\n", seed, k, broke.c_str());
      }
      if (!quiet) std::printf("seed %lu: %d kills\n", seed, crash_points);
    }
    std::printf("%zu seeds, %d kills, %ld with unsaved changes; %d failed\n", seeds.size(), killed, kills_with_changes,
                failed);
    std::filesystem::remove_all(state);
    std::filesystem::remove_all(scratch);
    return failed ? 1 : 0;
  }

  if (!replay.empty()) {
    const std::string what = run_stream(seeds.front(), 0, &replay);
    std::printf("%s\n%s", what.empty() ? "all held" : what.c_str(), harness::dump().c_str());
    for (const std::string& l : harness::lines()) std::printf("|%s|\n", l.c_str());
    std::filesystem::remove_all(scratch);
    return what.empty() ? 0 : 1;
  }

  int failed = 0;
  long keys_run = 0;
  for (unsigned long seed : seeds) {
    const std::string what = run_stream(seed, count, nullptr);
    keys_run += static_cast<long>(feed.record.size());
    if (what.empty()) {
      if (!quiet) std::printf("seed %lu: %zu keys, all held\n", seed, feed.record.size());
      continue;
    }
    ++failed;
    std::printf("seed %lu FAILED: %s\n", seed, what.c_str());
    const std::string screen = harness::dump();
    const key_list all = feed.record;
    const std::string replayed = run_stream(seed, 0, &all);
    if (kind_of(replayed) != kind_of(what)) {
      std::printf("  its keys replayed do not fail the same way (%s)\n  screen at the failure:\n%s\n",
                  replayed.c_str(), screen.c_str());
      continue;
    }
    const key_list few = shrink(seed, all, kind_of(what));
    const std::string again = run_stream(seed, 0, &few);
    std::printf("  cut down to %zu keys (%s):\n  {%s}\n  screen at the failure:\n%s\n", few.size(), again.c_str(),
                show(few).c_str(), screen.c_str());
  }
  std::printf(
      "%zu seeds, %ld keys, %ld redrawn rows compared with a repaint, %ld saves or loads, %ld shells, "
      "%ld exits, %ld keys with a clipboard over its own bytes (at most %d); %d failed\n",
      seeds.size(), keys_run, rows_compared, marked_saved, feed.shells, exits, big_clips, biggest_clip, failed);
  std::filesystem::remove_all(scratch);
  return failed ? 1 : 0;
}
