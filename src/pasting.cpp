// Pastes: the table of what a paste is at each place the editor waits for a
// key, the key wait that keeps to it, and the insertion of a paste into the
// text, built straight into the lines through the list's changes and shown
// once.
#include "pasting.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "editing.h"
#include "lines.h"
#include "state.h"
#include "view.h"

namespace {

struct paste_rule {
  waits_at where;
  paste_is what;
};

// What a paste is at each place the editor waits for a key. A paste is
// never a key: where text has no place, it answers, chooses and closes
// nothing.
constexpr paste_rule paste_rules[] = {
    {waits_at::editing, paste_is::insertion},  // the key table's paste command
    {waits_at::prompt, paste_is::typing},      // prompt_line fills the prompt with it
    {waits_at::question, paste_is::refused},   // the n of "morning" is no answer
    {waits_at::menu, paste_is::refused},       // its letters choose no item
    {waits_at::pager, paste_is::refused},      // its pages turn on keys alone
    {waits_at::about, paste_is::refused},      // any key closes it, no paste
    {waits_at::notice, paste_is::refused},     // the message stays until a key
    {waits_at::prefix, paste_is::refused},     // no block or word command
};

constexpr int TAB_WIDTH = 8;  // positions a pasted Tab inserts or skips, as the Tab key does

// Tell whether a line can hold a byte: a zero byte would cut it when it is
// read back, and 0x1A would end the file there.
bool held_by_a_line(char ch) { return ch != 0 && ch != 0x1A; }

// A paste being written into the text. Its new lines are records of no
// line yet, filled in order and linked below the cursor's line all at once
// at the end: linking them one by one would renumber the records below for
// each.
struct builder {
  row* line = nullptr;      // the line written now: the cursor's line, or the last of `fresh`
  int pos = 0;              // the index its next character goes to
  row* rest = nullptr;      // insert mode: the line holding what stood after the cursor,
                            // just below the cursor's line, until it joins the last line; or null
  std::vector<row*> fresh;  // the new lines written so far, in order
  long added = 0;           // lines the text has more than before
  int split_at = 0;         // the index at which the cursor's line was first split
  bool no_memory = false;   // a line was wanted and none was left
};

// Drop the blanks that end a line.
void trim(row* r) {
  int n = r->cct;
  while (n > 0 && r->a[n - 1] == ' ') r->a[--n] = 0;
  r->cct = static_cast<short>(n);
}

// Tell whether n places of r from index `from` hold a character apart.
bool apart_in(const row* r, int from, int n) {
  for (int i = from; has_wide(r) && i < from + n; ++i)
    if (wide_at(r, i)) return true;
  return false;
}

// Move the places of r from index `from` on to the start of the empty line
// `to`. False, with nothing moved, without memory for the table `to` needs.
bool move_rest(row* r, int from, row* to) {
  const int moved = r->cct - from;
  if (moved <= 0) return true;
  if (apart_in(r, from, moved) && !make_wide(to)) return false;
  copy_places(to, 0, r, from, moved);
  fill_places(r, from, moved, 0);
  to->cct = static_cast<short>(moved);
  r->cct = static_cast<short>(from);
  return true;
}

// Start writing at the cursor: fill the gap to it with blanks; in insert
// mode what stands after it moves to a line of its own first. False when
// there was no memory for that line; nothing has changed then.
bool begin(builder& w) {
  w.line = t;
  w.pos = arr;
  if (ins && arr < t->cct) {
    w.rest = insert_below(t);
    if (w.rest && apart_in(t, arr, t->cct - arr) && !make_wide(w.rest)) {
      remove_line(w.rest);
      w.rest = nullptr;
    }
    if (!w.rest) return false;
    change_line(w.rest);
    change_line(t);
    move_rest(t, arr, w.rest);  // w.rest has the table it needs
    w.split_at = arr;
    ++w.added;
    return true;
  }
  change_line(t);
  if (arr > t->cct) {
    fill_places(t, t->cct, arr - t->cct, ' ');
    t->cct = static_cast<short>(arr);
  }
  return true;
}

// End the line written and go on at the start of a new one below it, which
// takes what follows the index (overwrite mode: a line end splits the line
// as Enter in insert mode does). The line ended keeps no trailing blanks.
bool new_line(builder& w) {
  // Room in the list first, so that linking the new lines cannot fail.
  row* r = room_for_lines(static_cast<long>(w.fresh.size()) + 1) ? new_record() : nullptr;
  if (r && apart_in(w.line, w.pos, w.line->cct - w.pos) && !make_wide(r)) {
    free_record(r);
    r = nullptr;
  }
  if (r) {
    try {
      w.fresh.push_back(r);
    } catch (const std::bad_alloc&) {
      free_record(r);
      r = nullptr;
    }
  }
  if (!r) {
    w.no_memory = true;
    return false;
  }
  move_rest(w.line, w.pos, r);  // r has the table it needs
  trim(w.line);
  if (w.added == 0) w.split_at = w.pos;
  w.line = r;
  w.pos = 0;
  ++w.added;
  return true;
}

// Write one character at the index, on a new line when the line is full.
bool put_char(builder& w, place ch) {
  if (w.pos == LINE_LEN && !new_line(w)) return false;
  row* l = w.line;
  if (!put_place(l, w.pos, ch)) {
    w.no_memory = true;
    return false;
  }
  ++w.pos;
  if (w.pos > l->cct) l->cct = static_cast<short>(w.pos);
  return true;
}

// Move the index on eight places as the Tab key does, blanks filling what
// lies past the line's end, cut where the line is full.
bool put_tab(builder& w) {
  if (w.pos == LINE_LEN && !new_line(w)) return false;
  row* l = w.line;
  const int to = std::min(w.pos + TAB_WIDTH, static_cast<int>(LINE_LEN));
  if (to > l->cct) {
    fill_places(l, l->cct, to - l->cct, ' ');
    l->cct = static_cast<short>(to);
  }
  w.pos = to;
  return true;
}

// Insert mode: bring back what stood after the cursor behind the paste, on
// the last line as far as it has room, the rest staying on its own line.
void finish(builder& w) {
  row* r = w.rest;
  if (!r) return;
  row* l = w.line;
  int moved = std::min(static_cast<int>(r->cct), LINE_LEN - l->cct);
  if (apart_in(r, 0, moved) && !make_wide(l)) moved = 0;  // no memory: it stays on its own line
  copy_places(l, l->cct, r, 0, moved);
  l->cct = static_cast<short>(l->cct + moved);
  if (moved == r->cct) {
    remove_line(r);
    --w.added;
    return;
  }
  move_places(r, 0, moved, r->cct - moved);
  fill_places(r, r->cct - moved, moved, 0);
  r->cct = static_cast<short>(r->cct - moved);
}

// Link the new lines below the cursor's line `top`, where new_line made
// room for them.
void link_fresh(builder& w, row* top) {
  if (!w.fresh.empty()) insert_records_below(top, w.fresh.data(), static_cast<long>(w.fresh.size()));
}

}  // namespace

paste_is paste_at(waits_at where) {
  for (const paste_rule& r : paste_rules)
    if (r.where == where) return r.what;
  return paste_is::refused;
}

std::uint16_t key_at(waits_at where, bool characters) {
  for (;;) {
    const std::uint16_t k = characters ? con::key_or_character() : con::bioskey(0);
    if (k != con::key::paste || paste_at(where) != paste_is::refused) return k;
    bell();
  }
}

long paste_into_text(const con::Paste& p) {
  long lost = static_cast<long>(p.not_held);
  const std::string& s = p.text;
  const long first = number_of(t);
  row* const top = t;
  builder w;
  bool begun = false;
  std::size_t i = 0;
  std::size_t next_other = 0;  // the paste's next character apart
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    place pl{ch, 0};
    if (next_other < p.others.size() && p.others[next_other].first == i) {
      pl = place_of(p.others[next_other++].second);
      if (!text_is_utf8()) {  // a text of bytes holds none
        ++lost;
        continue;
      }
    }
    if (!held_by_a_line(ch)) {
      ++lost;
      continue;
    }
    if (!begun && !begin(w)) {
      w.no_memory = true;
      break;
    }
    begun = true;
    const bool done = pl.wide ? put_char(w, pl) : ch == '\n' ? new_line(w) : ch == '\t' ? put_tab(w) : put_char(w, pl);
    if (!done) break;
  }
  if (w.no_memory) {
    for (; i < s.size(); ++i) lost += s[i] != '\n';
    bell();
  }
  if (!begun) return lost;
  finish(w);
  link_fresh(w, top);
  if (w.added > 0) marks_for_split(first, w.split_at, w.added);
  save = 0;
  show_at(w.line, w.pos, JUST_ENOUGH);
  return lost;
}
