// The columns a terminal gives each character: the ranges that do not take
// one column, searched by halves.
#include "width.h"

#include <algorithm>
#include <iterator>

namespace con {

namespace {

struct width_range {
  char32_t first, last;
  signed char columns;
};

constexpr width_range ranges[] = {
#include "width_table.inc"
};

}  // namespace

int columns_of(char32_t c) {
  if (c > 0x10FFFF) return -1;
  const width_range* r = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                          [](char32_t v, const width_range& w) { return v < w.first; });
  if (r == std::begin(ranges)) return 1;
  --r;
  return c <= r->last ? r->columns : 1;
}

}  // namespace con
