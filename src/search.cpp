// Finding a word and replacing it, once or all through the text, and going
// to a line by its number.
#include "search.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "cp437.h"
#include "editing.h"
#include "keys.h"
#include "linefile.h"
#include "lines.h"
#include "menu.h"
#include "pasting.h"
#include "screen.h"
#include "state.h"
#include "view.h"

namespace {

constexpr int WORD_BYTES = 15;     // a search or replace string and its terminator
constexpr int PROMPT_CHARS = 13;   // characters a replace prompt takes
constexpr int LAST_INDEX = LINE_LEN;  // the last index a comparison may read
constexpr int LINE_DIGITS = 10;       // digits the go-to-line prompt takes

// A search or replace string as a line holds it: its bytes, and for a
// character code page 437 lacks (a text of UTF-8 characters) the character
// at its index.
struct word {
  char s[WORD_BYTES] = "";         // the bytes, zero-terminated
  char32_t wide[WORD_BYTES] = {};  // the characters apart, 0 elsewhere
  int n = 0;                       // its places
  bool any_wide() const {
    for (int k = 0; k < n; ++k)
      if (wide[k]) return true;
    return false;
  }
};

// Show a string at the cursor, each of its characters as the text shows it.
void show_word(const word& w) {
  for (int k = 0; k < w.n; ++k) {
    if (w.wide[k]) con::put_other(w.wide[k]);
    else con::cprintf("%c", w.s[k]);
  }
}

// Where a string was found: its line and the index just after it.
struct hit {
  row* line;    // null when the string was not found
  int end;      // index just after the occurrence's last character
  long number;  // the line's number
};

// Tell whether place p of a line holds place k of a string.
bool same_at(const row* r, int p, const word& w, int k) { return r->a[p] == w.s[k] && wide_at(r, p) == w.wide[k]; }

// Try each start on a line as the rule reads, place by place; the index
// just after the first occurrence of w that begins at index `from` or
// later, or -1. An occurrence that begins before `from` is passed over as
// a failed attempt is: the scan goes on from where it stopped.
int try_every_start(const row* r, const word& w, int from) {
  const int n = w.n;
  int p = 0;
  while (p <= LAST_INDEX) {
    const int start = p;
    int k = 0;
    while (p <= LAST_INDEX && same_at(r, p, w, k)) {
      ++p;
      ++k;
      if (k >= n) break;
    }
    if (k == n && start >= from) return p;
    while (p < LAST_INDEX && r->a[p] != ' ') ++p;
    ++p;
  }
  return -1;
}

// The index just after the first occurrence of s on a line that begins at
// index `from` or later and begins the line or follows a blank, or -1.
// A failed attempt goes on from where it stopped, so the positions it
// covered are not tried again. For a string without a blank, that tries
// every index that begins the record or follows a blank, in order, and an
// occurrence may run up to the line-end byte; so the scan looks for s's
// first byte with memchr and compares from each index it finds that may
// begin an occurrence. An empty string, or one with a blank (a replace
// prompt takes blanks), is tried the long way. The places compared are the
// bytes, and where either side has a character apart, that character too.
int on_line(const row* r, const word& w, int from) {
  const char* s = w.s;
  const int n = w.n;
  if (n == 0 || std::memchr(s, ' ', static_cast<std::size_t>(n))) return try_every_start(r, w, from);
  const bool wide = w.any_wide() || has_wide(r);
  const char* text = r->a;
  const int last_start = LAST_INDEX + 1 - n;  // the last index an occurrence may begin at
  for (int q = std::max(from, 0); q <= last_start;) {
    const void* first = std::memchr(text + q, s[0], static_cast<std::size_t>(last_start - q + 1));
    if (!first) break;
    q = static_cast<int>(static_cast<const char*>(first) - text);
    if ((q == 0 || text[q - 1] == ' ') && std::memcmp(text + q, s, static_cast<std::size_t>(n)) == 0) {
      bool all = true;
      for (int k = 0; wide && all && k < n; ++k) all = wide_at(r, q + k) == w.wide[k];
      if (all) return q + n;
    }
    ++q;
  }
  return -1;
}

// A string as the file's bytes hold it: its bytes, or in a text of UTF-8
// characters its characters in UTF-8; `usable` when it can be looked for
// among the bytes of the lines as read. A line as read (no record) reads as
// its file's bytes with each Tab as blanks and without its line end, so a
// string without a blank or a control byte occurs in such a line only
// where it occurs among its bytes (unless carriage returns inside lines
// were dropped from them).
struct in_file {
  char bytes[4 * WORD_BYTES];
  std::size_t n = 0;
  bool usable;
  explicit in_file(const word& w)
      : usable(w.n > 0 && !std::memchr(w.s, ' ', static_cast<std::size_t>(w.n)) && !text_source().returns_inside &&
               linefile::first_control(w.s, static_cast<std::size_t>(w.n)) == static_cast<std::size_t>(w.n)) {
    const bool utf8 = text_source().utf8;
    for (int k = 0; k < w.n; ++k) {
      if (utf8 && (static_cast<unsigned char>(w.s[k]) >= 0x80 || w.wide[k]))
        n += con::utf8_encode(character_of({w.s[k], w.wide[k]}), bytes + n);
      else
        bytes[n++] = w.s[k];
    }
  }
};

// A line to look at: its record, or `scratch` given what its origin reads as.
const row* line_to_look_at(const line_ref& l, line_copy& scratch) {
  if (l.record) return l.record;
  linefile::decode(text_source(), l.from, &scratch.line);
  return &scratch.line;
}

// Find the first occurrence of w on the lines of index i to `stop` (from 0,
// `stop` included), without making records of the lines that do not hold
// it. The lines as read that follow each other in the file are searched as
// one run of bytes when w allows, each occurrence there tried on the line it
// falls in.
hit find_in_lines(long i, long stop, const word& w) {
  const in_file f(w);
  const bool bytes_will_do = f.usable;
  const char* bytes = text_source().bytes();
  line_copy scratch;
  while (i <= stop) {
    const line_ref l = line_ref_at(i);
    if (l.record || !bytes_will_do) {
      if (int end = on_line(line_to_look_at(l, scratch), w, 0); end >= 0) return {line_at(i + 1), end, i + 1};
      ++i;
      continue;
    }
    // The run of lines as read from line i on whose bytes follow each other.
    long j = i;
    std::size_t end_of_run = l.from.end();
    for (; j < stop; ++j) {
      const line_ref next = line_ref_at(j + 1);
      if (next.record || next.from.at() != end_of_run) break;
      end_of_run = next.from.end();
    }
    std::size_t from = l.from.at();
    for (long line = i;;) {
      const void* found = memmem(bytes + from, end_of_run - from, f.bytes, f.n);
      if (!found) break;
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
      // The line of the run it falls in: the last whose origin begins at or before it.
      long lo = line, hi = j;
      while (lo < hi) {
        const long mid = lo + (hi - lo + 1) / 2;
        if (line_ref_at(mid).from.at() <= at) lo = mid;
        else hi = mid - 1;
      }
      line = lo;
      if (int end = on_line(line_to_look_at(line_ref_at(line), scratch), w, 0); end >= 0)
        return {line_at(line + 1), end, line + 1};
      if (++line > j) break;
      from = line_ref_at(line).from.at();
    }
    i = j + 1;
  }
  return {nullptr, 0, 0};
}

// Find the first occurrence of w from index `from` of line r (numbered
// `number`) on, down the text to its end, or to the line `last` when it is
// given.
hit find_down(row* r, long number, int from, const word& w, const row* last = nullptr) {
  if (int end = on_line(r, w, from); end >= 0) return {r, end, number};
  if (r == last) return {nullptr, 0, 0};
  return find_in_lines(number, last ? number_of(last) - 1 : lines_in_text() - 1, w);
}

// The index just after the last occurrence of w on a line that begins
// before index `before`, or -1.
int last_on_line(const row* r, const word& w, int before) {
  int found = -1;
  for (int from = 0;;) {
    const int end = on_line(r, w, from);
    if (end < 0 || end - w.n >= before) return found;
    found = end;
    from = end - w.n + 1;
  }
}

// Find the last occurrence of w that begins before index `before` of line
// r (numbered `number`), up the text to its first line, or to the line
// `last` when it is given. A line as read is read only when its bytes hold
// w, where w allows.
hit find_up(row* r, long number, int before, const word& w, const row* last = nullptr) {
  if (int end = last_on_line(r, w, before); end >= 0) return {r, end, number};
  if (r == last) return {nullptr, 0, 0};
  const long stop = last ? number_of(last) - 1 : 0;
  const in_file f(w);
  const bool bytes_will_do = f.usable;
  const char* bytes = text_source().bytes();
  line_copy scratch;
  for (long i = number - 2; i >= stop; --i) {
    const line_ref l = line_ref_at(i);
    if (!l.record && bytes_will_do && !memmem(bytes + l.from.at(), l.from.length(), f.bytes, f.n)) continue;
    if (int end = last_on_line(line_to_look_at(l, scratch), w, LINE_LEN + 1); end >= 0)
      return {line_at(i + 1), end, i + 1};
  }
  return {nullptr, 0, 0};
}

// Find the first occurrence of w in the whole text.
hit find(const word& w) { return find_down(hd, 1, 0, w); }

// Put the string `with` in place of the n characters before index `end` of a
// line, keeping the line's text after them; what passes index 123 is dropped.
// Without memory for the table its characters need, nothing changes and the
// bell rings.
void replace_at(row* r, int end, int n, const word& with) {
  if (with.any_wide() && !make_wide(r)) {
    bell();
    return;
  }
  change_line(r);
  int m = end - n;
  line_copy temp;
  int kept = std::max(0, r->cct - end);
  copy_places(&temp.line, 0, r, std::min(end, LINE_LEN), kept);
  int i = m;
  for (int k = 0; k < with.n && i < LINE_LEN; ++k) put_place(r, i++, {with.s[k], with.wide[k]});
  for (int k = 0; k < kept && i < LINE_LEN; ++k) put_place(r, i++, place_at(&temp.line, k));
  int len = std::min(i, LINE_LEN);
  fill_places(r, len, LINE_LEN - len, 0);
  r->cct = static_cast<short>(len);
}

// What F4 and F6 look for: the last word Find looked for, and the last pair
// Replace or replace-all was given.
word find_word;              // the last Find word
bool find_known = false;     // a Find has looked for find_word
word replace_from;           // the last string replaced
word replace_to;             // and the string put in its place
bool replace_known = false;  // a Replace has been given both strings

// Show a message in the message box, of background `bg`, until a key is
// pressed: `message`, then the string `w` and `after` when there is one;
// the box is widened for a message longer than its text row. Gives the key.
std::uint16_t tell(int bg, const char* message, const word* w = nullptr, const char* after = "") {
  const int len = static_cast<int>(std::strlen(message) + (w ? w->n : 0) + std::strlen(after));
  const int right = std::min(con::COLS, std::max(MSG_BOX.right, MSG_BOX.left + 1 + len));
  const area box{MSG_BOX.left, MSG_BOX.top, right, MSG_BOX.bottom};
  unsigned char under[con::COLS * 3 * 2];
  save_area(box, under);
  msg_box(bg, false, box.left, box.right);
  con::cputs(message);
  if (w) show_word(*w);
  con::cputs(after);
  const std::uint16_t key = key_at(waits_at::notice);
  restore_area(box, under);
  colors(0, 3);
  return key;
}

// Tell that w is not in the text, in a box of background `bg`.
void tell_not_found(int bg, const word& w) { tell(bg, "\"", &w, "\" not found"); }

// Find w after the cursor (forward) or before it, going on from the other
// end of the text when the cursor's end has none; `wrapped` tells whether
// it did.
hit find_from_cursor(const word& w, bool forward, bool& wrapped) {
  const long number = number_of(t);
  hit h = forward ? find_down(t, number, arr + 1, w) : find_up(t, number, arr, w);
  wrapped = false;
  if (h.line) return h;
  h = forward ? find_down(hd, 1, 0, w, t) : find_up(last_of_text(), lines_in_text(), LINE_LEN + 1, w, t);
  wrapped = h.line != nullptr;
  return h;
}

// Read a string at a prompt at the cursor, as prompt_line does; a text of
// UTF-8 characters takes any character.
bool read_word(word& w, int most) {
  char32_t* wide = text_is_utf8() ? w.wide : nullptr;
  if (!prompt_line(w.s, most, takes::words, wide)) return false;
  w.n = static_cast<int>(std::strlen(w.s));
  if (!wide) std::fill(std::begin(w.wide), std::end(w.wide), 0);
  return true;
}

// Read a string at the message box's prompt: a box of background `bg` with
// `question` in it. False on Esc (the box is then gone).
bool ask(int bg, const char* question, word& into) {
  msg_box(bg, false);
  con::cputs(question);
  return read_word(into, PROMPT_CHARS);
}

}  // namespace

// Ask for a word and report where it first occurs in the text.
void findword() {
  restore_area(menu_of('s').under, a);  // the SEARCH menu
  save_area(MSG_BOX, a);
  msg_box(1, false);
  con::cputs("Enter string:");
  word w;
  if (!read_word(w, WORD_BYTES - 1)) {
    colors(0, 3);
    return;
  }
  find_word = w;
  find_known = true;
  hit h = find(w);
  msg_box(1, false);
  const int start = h.end - w.n;
  con::cputs("\"");
  show_word(w);
  if (h.line) con::cprintf("\" at Row  = %ld  Col  = %d", h.number, start + 1);
  else
    con::cputs("\" not found");
  const std::uint16_t key = key_at(waits_at::notice);
  restore_area(MSG_BOX, a);
  colors(0, 3);
  if (h.line && key == con::key::enter) {
    blnk_cor();
    show_at(h.line, start, NEAR_OR_MIDDLE);
  }
}

// Ask for a string and a new one, and put the new one in place of the first
// occurrence of the first.
void replace_word() {
  restore_area(menu_of('s').under, a);  // the SEARCH menu
  save_area(MSG_BOX, a);
  msg_box(1, false);
  con::cputs("Enter string to replace:");
  word from;
  if (!read_word(from, PROMPT_CHARS)) return;
  int n = from.n;
  hit h = find(from);
  msg_box(4, false);
  if (!h.line) {
    con::cputs("\"");
    show_word(from);
    con::cputs("\" not found");
    key_at(waits_at::notice);
    restore_area(MSG_BOX, a);
    colors(0, 3);
    return;
  }
  con::cputs("Enter new string:");
  word to;
  if (!read_word(to, PROMPT_CHARS)) return;
  replace_from = from;
  replace_to = to;
  replace_known = true;
  // A line the new string would push past its last place keeps its text,
  // as F6 and replace-all leave such a line: nothing of it is dropped.
  if (h.line->cct - n + to.n <= LINE_LEN) replace_at(h.line, h.end, n, to);
  else bell();
  restore_area(MSG_BOX, a);
  colors(0, 3);
}

void search_reset() {
  find_known = replace_known = false;
  find_word = replace_from = replace_to = word{};
}

void find_next(bool forward) {
  if (!find_known) {
    bell();
    return;
  }
  bool wrapped = false;
  const hit h = find_from_cursor(find_word, forward, wrapped);
  if (!h.line) {
    tell_not_found(1, find_word);
    return;
  }
  show_at(h.line, h.end - find_word.n, NEAR_OR_MIDDLE);
  if (wrapped) tell(1, "Search wrapped");
}

bool replace_next() {
  if (!replace_known) {
    bell();
    return false;
  }
  bool wrapped = false;
  const hit h = find_from_cursor(replace_from, true, wrapped);
  if (!h.line) {
    tell_not_found(4, replace_from);
    return false;
  }
  const int n = replace_from.n;
  const int r = replace_to.n;
  // A text of bytes (opened after the Replace) cannot hold a character apart.
  const bool fits = h.line->cct - n + r <= LINE_LEN && (text_is_utf8() || !replace_to.any_wide());
  if (fits) replace_at(h.line, h.end, n, replace_to);
  show_at(h.line, h.end - n, NEAR_OR_MIDDLE);
  if (!fits) bell();
  if (wrapped) tell(1, "Search wrapped");
  return fits;
}

long replace_all() {
  save_area(MSG_BOX, a);
  word from;
  if (!ask(1, "Enter string to replace:", from)) {
    colors(0, 3);
    return 0;
  }
  const int n = from.n;
  const hit first = find_down(t, number_of(t), arr, from);
  if (!first.line) {
    restore_area(MSG_BOX, a);
    tell_not_found(4, from);
    return 0;
  }
  word to;
  if (!ask(4, "Enter new string:", to)) {
    colors(0, 3);
    return 0;
  }
  restore_area(MSG_BOX, a);
  replace_from = from;
  replace_to = to;
  replace_known = true;
  const int r = to.n;
  long replaced = 0, too_long = 0;
  int from_index = first.end - n;
  // From line to line that holds the string: the lines between stay as they are.
  for (hit h = first; h.line; from_index = 0) {
    row* const line = h.line;
    // The occurrences are those of the line as it stands before any of them
    // is replaced: what a replacement puts in is not looked at again.
    int ends[LINE_LEN + 2];
    int count = 0;
    for (int end; (end = on_line(line, from, from_index)) >= 0; from_index = end - n + 1) ends[count++] = end;
    int moved = 0;  // how far the replacements so far have moved the rest of the line
    for (int i = 0; i < count; ++i) {
      if (line->cct - n + r > LINE_LEN) {
        ++too_long;
        continue;
      }
      replace_at(line, ends[i] + moved, n, to);
      moved += r - n;
      ++replaced;
    }
    h = h.number < lines_in_text() ? find_in_lines(h.number, lines_in_text() - 1, from) : hit{nullptr, 0, 0};
  }
  ref_scr();
  char message[80];
  if (too_long) std::snprintf(message, sizeof message, "%ld replaced, %ld too long. Press a KEY", replaced, too_long);
  else std::snprintf(message, sizeof message, "%ld replaced. Press a KEY", replaced);
  tell(4, message);
  return replaced;
}

void go_to_line() {
  save_area(MSG_BOX, a);
  msg_box(1, false);
  con::cputs("Go to line:");
  char s[LINE_DIGITS + 1] = "";
  if (!prompt_line(s, LINE_DIGITS, takes::words)) {
    colors(0, 3);
    return;
  }
  restore_area(MSG_BOX, a);
  colors(0, 3);
  long n = 0;
  for (const char* c = s; *c; ++c) {
    if (*c < '0' || *c > '9') {
      n = 0;
      break;
    }
    n = std::min(n * 10 + (*c - '0'), 100000000000L);
  }
  if (n < 1) {
    bell();
    return;
  }
  blnk_cor();
  n = std::min(n, lines_in_text());
  show_at(line_at(n), 0, UP_TO_ROW_22);
}
