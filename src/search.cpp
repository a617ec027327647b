// Finding a word and replacing it, once or all through the text, and going
// to a line by its number.
#include "search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "editing.h"
#include "keys.h"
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

// Where a string was found: its line and the index just after it.
struct hit {
  row* line;    // null when the string was not found
  int end;      // index just after the occurrence's last character
  long number;  // the line's number
};

// Try each start on a line as the rule reads, byte by byte; the index just
// after the first occurrence of s that begins at index `from` or later, or
// -1. An occurrence that begins before `from` is passed over as a failed
// attempt is: the scan goes on from where it stopped.
int try_every_start(const row* r, const char* s, int n, int from) {
  int p = 0;
  while (p <= LAST_INDEX) {
    const int start = p;
    int k = 0;
    while (p <= LAST_INDEX && r->a[p] == s[k]) {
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
// prompt takes blanks), is tried the long way.
int on_line(const row* r, const char* s, int n, int from) {
  if (n == 0 || std::memchr(s, ' ', static_cast<std::size_t>(n))) return try_every_start(r, s, n, from);
  const char* text = r->a;
  const int last_start = LAST_INDEX + 1 - n;  // the last index an occurrence may begin at
  for (int q = std::max(from, 0); q <= last_start;) {
    const void* first = std::memchr(text + q, s[0], static_cast<std::size_t>(last_start - q + 1));
    if (!first) break;
    q = static_cast<int>(static_cast<const char*>(first) - text);
    if ((q == 0 || text[q - 1] == ' ') && std::memcmp(text + q, s, static_cast<std::size_t>(n)) == 0) return q + n;
    ++q;
  }
  return -1;
}

// Find the first occurrence of s from index `from` of line r (numbered
// `number`) on, down the text to its end, or to the line `last` when it is
// given.
hit find_down(row* r, long number, int from, const char* s, const row* last = nullptr) {
  const int n = static_cast<int>(std::strlen(s));
  for (; r; r = r->down, ++number, from = 0) {
    if (int end = on_line(r, s, n, from); end >= 0) return {r, end, number};
    if (r == last) break;
  }
  return {nullptr, 0, 0};
}

// The index just after the last occurrence of s on a line that begins
// before index `before`, or -1.
int last_on_line(const row* r, const char* s, int n, int before) {
  int found = -1;
  for (int from = 0;;) {
    const int end = on_line(r, s, n, from);
    if (end < 0 || end - n >= before) return found;
    found = end;
    from = end - n + 1;
  }
}

// Find the last occurrence of s that begins before index `before` of line
// r (numbered `number`), up the text to its first line, or to the line
// `last` when it is given.
hit find_up(row* r, long number, int before, const char* s, const row* last = nullptr) {
  const int n = static_cast<int>(std::strlen(s));
  for (; r; r = r->up, --number, before = LINE_LEN + 1) {
    if (int end = last_on_line(r, s, n, before); end >= 0) return {r, end, number};
    if (r == last) break;
  }
  return {nullptr, 0, 0};
}

// Find the first occurrence of s in the whole text.
hit find(const char* s) { return find_down(hd, 1, 0, s); }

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

// What F4 and F6 look for: the last word Find looked for, and the last pair
// Replace or replace-all was given.
char find_word[WORD_BYTES];     // the last Find word
bool find_known = false;        // a Find has looked for find_word
char replace_from[WORD_BYTES];  // the last string replaced
char replace_to[WORD_BYTES];    // and the string put in its place
bool replace_known = false;     // a Replace has been given both strings

// Show a message in the message box, of background `bg`, until a key is
// pressed; the box is widened for a message longer than its text row.
// Gives the key.
std::uint16_t tell(int bg, const char* message) {
  const int len = static_cast<int>(std::strlen(message));
  const int right = std::min(con::COLS, std::max(MSG_BOX.right, MSG_BOX.left + 1 + len));
  const area box{MSG_BOX.left, MSG_BOX.top, right, MSG_BOX.bottom};
  unsigned char under[con::COLS * 3 * 2];
  save_area(box, under);
  msg_box(bg, false, box.left, box.right);
  con::cputs(message);
  const std::uint16_t key = key_at(waits_at::notice);
  restore_area(box, under);
  colors(0, 3);
  return key;
}

// Tell that s is not in the text, in a box of background `bg`.
void tell_not_found(int bg, const char* s) {
  char message[WORD_BYTES + 16];
  std::snprintf(message, sizeof message, "\"%s\" not found", s);
  tell(bg, message);
}

// Find s after the cursor (forward) or before it, going on from the other
// end of the text when the cursor's end has none; `wrapped` tells whether
// it did.
hit find_from_cursor(const char* s, bool forward, bool& wrapped) {
  const long number = number_of(t);
  hit h = forward ? find_down(t, number, arr + 1, s) : find_up(t, number, arr, s);
  wrapped = false;
  if (h.line) return h;
  h = forward ? find_down(hd, 1, 0, s, t) : find_up(last_of_text(), lines_in_text(), LINE_LEN + 1, s, t);
  wrapped = h.line != nullptr;
  return h;
}

// Read a string at the message box's prompt: a box of background `bg` with
// `question` in it. False on Esc (the box is then gone).
bool ask(int bg, const char* question, char* into) {
  msg_box(bg, false);
  con::cputs(question);
  return prompt_line(into, PROMPT_CHARS, takes::words);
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
  std::memcpy(find_word, s, sizeof find_word);
  find_known = true;
  hit h = find(s);
  msg_box(1, false);
  const int start = h.end - static_cast<int>(std::strlen(s));
  if (h.line) con::cprintf("\"%s\" at Row  = %ld  Col  = %d", s, h.number, start + 1);
  else
    con::cprintf("\"%s\" not found", s);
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
  char s[WORD_BYTES] = "";
  if (!prompt_line(s, PROMPT_CHARS, takes::words)) return;
  int n = static_cast<int>(std::strlen(s));
  hit h = find(s);
  msg_box(4, false);
  if (!h.line) {
    con::cprintf("\"%s\" not found", s);
    key_at(waits_at::notice);
    restore_area(MSG_BOX, a);
    colors(0, 3);
    return;
  }
  char from[WORD_BYTES];
  std::memcpy(from, s, sizeof from);
  con::cputs("Enter new string:");
  if (!prompt_line(s, PROMPT_CHARS, takes::words)) return;
  std::memcpy(replace_from, from, sizeof replace_from);
  std::memcpy(replace_to, s, sizeof replace_to);
  replace_known = true;
  replace_at(h.line, h.end, n, s);
  restore_area(MSG_BOX, a);
  colors(0, 3);
}

void search_reset() {
  find_known = replace_known = false;
  find_word[0] = replace_from[0] = replace_to[0] = '\0';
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
  show_at(h.line, h.end - static_cast<int>(std::strlen(find_word)), NEAR_OR_MIDDLE);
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
  const int n = static_cast<int>(std::strlen(replace_from));
  const int r = static_cast<int>(std::strlen(replace_to));
  const bool fits = h.line->cct - n + r <= LINE_LEN;
  if (fits) replace_at(h.line, h.end, n, replace_to);
  show_at(h.line, h.end - n, NEAR_OR_MIDDLE);
  if (!fits) bell();
  if (wrapped) tell(1, "Search wrapped");
  return fits;
}

long replace_all() {
  save_area(MSG_BOX, a);
  char from[WORD_BYTES] = "";
  if (!ask(1, "Enter string to replace:", from)) {
    colors(0, 3);
    return 0;
  }
  const int n = static_cast<int>(std::strlen(from));
  const hit first = find_down(t, number_of(t), arr, from);
  if (!first.line) {
    restore_area(MSG_BOX, a);
    tell_not_found(4, from);
    return 0;
  }
  char to[WORD_BYTES] = "";
  if (!ask(4, "Enter new string:", to)) {
    colors(0, 3);
    return 0;
  }
  restore_area(MSG_BOX, a);
  std::memcpy(replace_from, from, sizeof replace_from);
  std::memcpy(replace_to, to, sizeof replace_to);
  replace_known = true;
  const int r = static_cast<int>(std::strlen(to));
  long replaced = 0, too_long = 0;
  int from_index = first.end - n;
  for (row* line = first.line; line; line = line->down, from_index = 0) {
    // The occurrences are those of the line as it stands before any of them
    // is replaced: what a replacement puts in is not looked at again.
    int ends[LINE_LEN + 2];
    int count = 0;
    for (int end; (end = on_line(line, from, n, from_index)) >= 0; from_index = end - n + 1) ends[count++] = end;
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
