// Line records and the two list procedures that add and remove them.
#include <cstdlib>
#include <cstring>

#include "editing.h"
#include "state.h"

// Take a record from the heap: text all zero, the line-end byte at 124, no links.
row* new_record() {
  row* r = static_cast<row*>(std::malloc(sizeof(row)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->a[LINE_LEN] = LINE_END;
  return r;
}

// Give a record back.
void free_record(row* r) { std::free(r); }

// Insert a new empty line below l and renumber the lines below it.
row* insert_below(row* l) {
  row* r = new_record();
  if (!r) return nullptr;
  r->down = l->down;
  l->down = r;
  r->up = l;
  r->rct = l->rct + 1;
  for (row* p = r->down; p; p = p->down) ++p->rct;
  if (r->down) r->down->up = r;
  return r;
}

// Unlink and free a line that is not the last record, renumbering below it.
void remove_line(row* r) {
  for (row* p = r->down; p; p = p->down) --p->rct;
  if (r == page) page = r->down;
  if (r == hd) {
    hd = r->down;
    hd->up = nullptr;
  } else {
    r->up->down = r->down;
    r->down->up = r->up;
  }
  free_record(r);
}

// Release every record of the text.
void free_list() {
  for (row* p = hd; p;) {
    row* next = p->down;
    free_record(p);
    p = next;
  }
  hd = t = page = nullptr;
}
