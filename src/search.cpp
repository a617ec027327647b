// Finding a word and replacing its first occurrence.
#include "search.h"

#include <algorithm>
#include <cstring>
#include <string.h>

#include "console.h"
#include "cp437.h"
#include "linefile.h"
#include "lines.h"
#include "menu.h"
#include "screen.h"
#include "state.h"
#include "view.h"

namespace {

constexpr int WORD_BYTES = 15;     // a search or replace string and its terminator
constexpr int PROMPT_CHARS = 13;   // characters a replace prompt takes
constexpr int LAST_INDEX = LINE_LEN;  // the last index a comparison may read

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

// Ask for a string at a prompt, as prompt_line does; a text of UTF-8
// characters takes any character.
bool ask(word& w, int most) {
  char32_t* wide = text_is_utf8() ? w.wide : nullptr;
  if (!prompt_line(w.s, most, takes::words, wide)) return false;
  w.n = static_cast<int>(std::strlen(w.s));
  if (!wide) std::fill(std::begin(w.wide), std::end(w.wide), 0);
  return true;
}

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
// just after the first occurrence of w, or -1.
int try_every_start(const row* r, const word& w) {
  const int n = w.n;
  int p = 0;
  while (p <= LAST_INDEX) {
    int k = 0;
    while (p <= LAST_INDEX && same_at(r, p, w, k)) {
      ++p;
      ++k;
      if (k >= n) break;
    }
    if (k == n) return p;
    while (p < LAST_INDEX && r->a[p] != ' ') ++p;
    ++p;
  }
  return -1;
}

// Find the first occurrence of s in a record that begins it or follows a
// blank: the index just after it, or -1. A failed attempt goes on from
// where it stopped, so the positions it covered are not tried again. For a
// string without a blank, that tries every index that begins the record or
// follows a blank, in order, and an occurrence may run up to the line-end
// byte; so the scan looks for s's first byte with memchr and compares from
// each index it finds that may begin an occurrence. An empty string, or one
// with a blank (a replace prompt takes blanks), is tried the long way.
// The places compared are the bytes, and where either side has a
// character apart, that character too.
int find_on_line(const row* r, const word& w, bool long_way) {
  if (long_way) return try_every_start(r, w);
  const char* s = w.s;
  const int n = w.n;
  const bool wide = w.any_wide() || has_wide(r);
  const char* text = r->a;
  int last_start = LAST_INDEX + 1 - n;  // the last index an occurrence may begin at
  for (int q = 0; q <= last_start;) {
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

// Find the first line that holds w as find_on_line finds it. A line as read
// (no record) reads as its file's bytes with each Tab as blanks and without
// its line end; so a string without a blank or a control byte occurs in a
// line only where it occurs among those bytes (in a text of UTF-8
// characters, where its UTF-8 form does; unless carriage returns inside
// lines were dropped from them), and the lines as read that follow each
// other in the file are searched as one run of bytes, each occurrence there
// tried on the line it falls in. The long way reads each line.
hit find(const word& w) {
  const char* s = w.s;
  int n = w.n;
  bool long_way = n == 0 || std::memchr(s, ' ', static_cast<std::size_t>(n));
  const linefile::source& src = text_source();
  bool by_bytes = !long_way && !src.returns_inside &&
                  linefile::first_control(s, static_cast<std::size_t>(n)) == static_cast<std::size_t>(n);
  // The bytes the string is among the file's: in UTF-8, its characters so.
  char in_file[4 * WORD_BYTES];
  std::size_t file_n = 0;
  for (int k = 0; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (src.utf8 && (b >= 0x80 || w.wide[k])) file_n += con::utf8_encode(character_of({s[k], w.wide[k]}), in_file + file_n);
    else in_file[file_n++] = s[k];
  }
  line_copy copy;
  row* const read_as = &copy.line;
  const long count = lines_in_text();
  for (long i = 0; i < count;) {
    const line_ref l = line_ref_at(i);
    if (l.record) {
      if (int end = find_on_line(l.record, w, long_way); end >= 0) return {l.record, end, i + 1};
      ++i;
      continue;
    }
    if (!by_bytes) {
      linefile::decode(src, l.from, read_as);
      if (int end = find_on_line(read_as, w, long_way); end >= 0) return {line_at(i + 1), end, i + 1};
      ++i;
      continue;
    }
    // The run of lines as read from line i on whose bytes follow each other.
    long j = i;
    std::size_t end_of_run = l.from.end();
    for (; j + 1 < count; ++j) {
      const line_ref next = line_ref_at(j + 1);
      if (next.record || next.from.at() != end_of_run) break;
      end_of_run = next.from.end();
    }
    const char* bytes = src.bytes();
    std::size_t from = l.from.at();
    long line = i;  // the line that holds `from`
    for (;;) {
      const void* found = memmem(bytes + from, end_of_run - from, in_file, file_n);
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
      linefile::decode(src, line_ref_at(line).from, read_as);
      if (int end = find_on_line(read_as, w, false); end >= 0) return {line_at(line + 1), end, line + 1};
      if (++line > j) break;
      from = line_ref_at(line).from.at();
    }
    i = j + 1;
  }
  return {nullptr, 0, 0};
}

// Put the string `with` in place of the n characters before index `end` of a
// line, keeping the line's text after them; what passes index 123 is dropped.
// Without memory for the table its characters need, nothing changes and the
// bell rings.
void replace_at(row* r, int end, int n, const word& with) {
  if ((with.any_wide() || has_wide(r)) && !make_wide(r)) {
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

}  // namespace

// Ask for a word and report where it first occurs in the text.
void findword() {
  restore_area(menu_of('s').under, a);  // the SEARCH menu
  save_area(MSG_BOX, a);
  msg_box(1, false);
  con::cputs("Enter string:");
  word w;
  if (!ask(w, WORD_BYTES - 1)) {
    colors(0, 3);
    return;
  }
  hit h = find(w);
  msg_box(1, false);
  con::cputs("\"");
  show_word(w);
  if (h.line)
    con::cprintf("\" at Row  = %ld  Col  = %d", h.number, h.end - w.n + 1);
  else
    con::cputs("\" not found");
  con::getch();
  restore_area(MSG_BOX, a);
  colors(0, 3);
}

// Ask for a string and a new one, and put the new one in place of the first
// occurrence of the first.
void replace_word() {
  restore_area(menu_of('s').under, a);  // the SEARCH menu
  save_area(MSG_BOX, a);
  msg_box(1, false);
  con::cputs("Enter string to replace:");
  word w;
  if (!ask(w, PROMPT_CHARS)) return;
  int n = w.n;
  hit h = find(w);
  msg_box(4, false);
  if (!h.line) {
    con::cputs("\"");
    show_word(w);
    con::cputs("\" not found");
    con::getch();
    restore_area(MSG_BOX, a);
    colors(0, 3);
    return;
  }
  con::cputs("Enter new string:");
  word with;
  if (!ask(with, PROMPT_CHARS)) return;
  replace_at(h.line, h.end, n, with);
  restore_area(MSG_BOX, a);
  colors(0, 3);
}
