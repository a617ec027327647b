// Finding a word and replacing its first occurrence.
#include "search.h"

#include <algorithm>
#include <cstring>

#include "console.h"
#include "lines.h"
#include "menu.h"
#include "screen.h"
#include "state.h"
#include "view.h"

namespace {

constexpr int WORD_BYTES = 15;     // a search or replace string and its terminator
constexpr int PROMPT_CHARS = 13;   // characters a replace prompt takes
constexpr int LAST_INDEX = LINE_LEN;  // the last index a comparison may read

// Where a string was found: its line and the index just after it.
struct hit {
  row* line;    // null when the string was not found
  int end;      // index just after the occurrence's last character
  long number;  // the line's number
};

// Try each start on a line as the rule reads, byte by byte; the index just
// after the first occurrence of s, or -1.
int try_every_start(const row* r, const char* s, int n) {
  int p = 0;
  while (p <= LAST_INDEX) {
    int k = 0;
    while (p <= LAST_INDEX && r->a[p] == s[k]) {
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

// Find the first occurrence of s that begins a line or follows a blank.
// A failed attempt goes on from where it stopped, so the positions it
// covered are not tried again. For a string without a blank, that tries
// every index that begins the record or follows a blank, in order, and an
// occurrence may run up to the line-end byte; so the scan looks for s's
// first byte with memchr and compares from each index it finds that may
// begin an occurrence. An empty string, or one with a blank (a replace
// prompt takes blanks), is tried the long way.
hit find(const char* s) {
  int n = static_cast<int>(std::strlen(s));
  bool long_way = n == 0 || std::memchr(s, ' ', static_cast<std::size_t>(n));
  long number = 0;
  for (row* r = hd; r; r = r->down) {
    ++number;
    if (long_way) {
      if (int end = try_every_start(r, s, n); end >= 0) return {r, end, number};
      continue;
    }
    const char* text = r->a;
    int last_start = LAST_INDEX + 1 - n;  // the last index an occurrence may begin at
    for (int q = 0; q <= last_start;) {
      const void* first = std::memchr(text + q, s[0], static_cast<std::size_t>(last_start - q + 1));
      if (!first) break;
      q = static_cast<int>(static_cast<const char*>(first) - text);
      if ((q == 0 || text[q - 1] == ' ') && std::memcmp(text + q, s, static_cast<std::size_t>(n)) == 0)
        return {r, q + n, number};
      ++q;
    }
  }
  return {nullptr, 0, 0};
}

// Put the string `with` in place of the n characters before index `end` of a
// line, keeping the line's text after them; what passes index 123 is dropped.
void replace_at(row* r, int end, int n, const char* with) {
  change_line(r);
  int m = end - n;
  char temp[LINE_LEN + 1];
  int kept = std::max(0, r->cct - end);
  std::memcpy(temp, r->a + std::min(end, LINE_LEN), static_cast<std::size_t>(kept));
  int i = m;
  for (const char* c = with; *c && i < LINE_LEN; ++c) r->a[i++] = *c;
  for (int k = 0; k < kept && i < LINE_LEN; ++k) r->a[i++] = temp[k];
  int len = std::min(i, LINE_LEN);
  std::memset(r->a + len, 0, static_cast<std::size_t>(LINE_LEN - len));
  r->cct = static_cast<short>(len);
}

}  // namespace

// Ask for a word and report where it first occurs in the text.
void findword() {
  restore_area(menu_of('s').under, a);  // the SEARCH menu
  save_area(MSG_BOX, a);
  msg_box(1, false);
  con::cputs("Enter string:");
  char s[WORD_BYTES] = "";
  if (!prompt_line(s, WORD_BYTES - 1, takes::words)) {
    colors(0, 3);
    return;
  }
  hit h = find(s);
  msg_box(1, false);
  if (h.line)
    con::cprintf("\"%s\" at Row  = %ld  Col  = %d", s, h.number,
                 h.end - static_cast<int>(std::strlen(s)) + 1);
  else
    con::cprintf("\"%s\" not found", s);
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
  char s[WORD_BYTES] = "";
  if (!prompt_line(s, PROMPT_CHARS, takes::words)) return;
  int n = static_cast<int>(std::strlen(s));
  hit h = find(s);
  msg_box(4, false);
  if (!h.line) {
    con::cprintf("\"%s\" not found", s);
    con::getch();
    restore_area(MSG_BOX, a);
    colors(0, 3);
    return;
  }
  con::cputs("Enter new string:");
  if (!prompt_line(s, PROMPT_CHARS, takes::words)) return;
  replace_at(h.line, h.end, n, s);
  restore_area(MSG_BOX, a);
  colors(0, 3);
}
