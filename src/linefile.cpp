// The line file codec: reading a file into a list of line records by the
// reading rules, writing a list as 124-character records, and telling what
// reading a written file back changes. The rules are in linefile.h.
#include "linefile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "lines.h"

namespace linefile {

int trimmed_length(const char* s, int n, char fill) {
  // Eight bytes at a time from the end, then byte by byte.
  std::uint64_t word;
  std::memset(&word, fill, sizeof word);
  while (n >= 8) {
    std::uint64_t last;
    std::memcpy(&last, s + n - 8, sizeof last);
    std::uint64_t differ = last ^ word;
    if (differ == 0) {
      n -= 8;
      continue;
    }
    if constexpr (std::endian::native == std::endian::little) return n - std::countl_zero(differ) / 8;
    break;
  }
  while (n > 0 && s[n - 1] == fill) --n;
  return n;
}

std::size_t first_control(const char* s, std::size_t n) {
  // Eight bytes at a time. In each word the lowest byte flagged by the test
  // is the first one below 32 (a borrow only runs up from a byte that is
  // below 32).
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    std::uint64_t below = (w - ones * ' ') & ~w & highs;
    if (!below) continue;
    if constexpr (std::endian::native == std::endian::little)
      return i + static_cast<std::size_t>(std::countr_zero(below)) / 8;
    break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) >= ' ') ++i;
  return i;
}

void free_lines(row* first) {
  while (first) {
    row* next = first->down;
    free_record(first);
    first = next;
  }
}

namespace {

constexpr int TAB_BLANKS = 8;  // blanks a Tab stands for in a file read

// Give a line read from a file its final form: a line that fills its record
// loses its trailing blanks; its length runs to the first zero byte, when
// it holds one. True when text after a zero byte is left out of the line.
bool finish_line(row* r, int filled, bool zero) {
  int c = filled;
  if (c == LINE_LEN) {
    c = trimmed_length(r->a, LINE_LEN, ' ');
    std::memset(r->a + c, 0, LINE_LEN - c);
  }
  const void* at = zero ? std::memchr(r->a, 0, c) : nullptr;
  r->cct = static_cast<short>(at ? static_cast<const char*>(at) - r->a : c);
  return at && trimmed_length(r->a, c, 0) > r->cct;
}

}  // namespace

lines_read read(con::TextIn& in, long long limit) {
  lines_read got;
  long altered_lines = 0;  // lines the reading itself gave otherwise than the file holds them
  row* head = nullptr;
  row* last = nullptr;
  long number = 0;
  const long most_lines = static_cast<long>(std::max<long long>(limit / sizeof(row), 1));
  in.limit = limit;
  bool stop = false;
  bool full = false;  // the lines reached their memory
  while (!stop) {
    if (number > 0 && !con::text_more(in)) break;
    if (number == most_lines) {
      full = true;
      break;
    }
    row* r = new_record();
    if (!r) {
      free_lines(head);
      got.result = load::no_memory;
      return got;
    }
    ++number;
    r->up = last;
    if (last) last->down = r;
    else head = r;
    last = r;
    int filled = 0;
    bool zero = false;     // the line holds a zero byte
    bool altered = false;  // a Tab was expanded, or the line was split
    for (;;) {
      if (!con::text_more(in)) {
        stop = true;
        break;
      }
      if (filled == LINE_LEN) {
        if (in.buf[in.pos] == '\n') ++in.pos;
        else altered = true;
        break;
      }
      // Copy up to the next control byte; then act on that byte.
      const char* s = in.buf + in.pos;
      std::size_t n = std::min(in.len - in.pos, static_cast<std::size_t>(LINE_LEN - filled));
      std::size_t k = first_control(s, n);
      std::memcpy(r->a + filled, s, k);
      filled += static_cast<int>(k);
      in.pos += k;
      if (k == n) continue;
      char ch = s[k];
      ++in.pos;
      if (ch == '\n') break;
      if (ch == '\t') {
        altered = true;
        int blanks = std::min(TAB_BLANKS, LINE_LEN - filled);
        std::memset(r->a + filled, ' ', blanks);
        filled += blanks;
      } else {
        r->a[filled++] = ch;
        zero |= ch == 0;
      }
    }
    if (finish_line(r, filled, zero) || altered) ++altered_lines;
  }
  if (in.failed || in.interrupted) {
    free_lines(head);
    got.result = in.failed ? load::read_error : load::interrupted;
    return got;
  }
  got.result = full || in.capped ? load::capped : load::done;
  got.first = head;
  got.last = last;
  got.count = number;
  got.changed = altered_lines + in.bare_returns + (in.cut_short ? 1 : 0);
  return got;
}

namespace {

con::TextOut fresh_writer;  // the writer of write_new_file

// Write the usual record straight into the file's bytes: 124 characters,
// each zero byte a blank, then the line end. The usual record has no byte
// below 32 in its `n` characters of text, and only zero bytes after them;
// false (nothing written) for any other, which takes the general path.
// Sixteen bytes at a time (the compiler's vector types: SSE2, NEON); the
// last vector starts at 108 and leaves out the four bytes already counted.
bool put_plain_record(con::TextOut& out, const char* text, int n) {
  using bytes16 = unsigned char __attribute__((vector_size(16)));
  constexpr int LAST = LINE_LEN - 16;
  bytes16 converted[8], controls = {}, zeros = {};
  for (int k = 0; k < 8; ++k) {
    bytes16 w;
    std::memcpy(&w, text + (k < 7 ? 16 * k : LAST), sizeof w);
    bytes16 zero = (bytes16)(w == 0);  // 0xFF at each zero byte
    if (k == 7) {
      const bytes16 fresh = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
      controls |= (bytes16)(w < 32) & ~zero & fresh;
      zeros += zero & fresh;
    } else {
      controls |= (bytes16)(w < 32) & ~zero;
      zeros += zero & 1;
    }
    converted[k] = w | (zero & ' ');
  }
  int zero_count = 0;
  unsigned char any_control = 0;
  for (int i = 0; i < 16; ++i) zero_count += zeros[i], any_control |= controls[i];
  if (any_control != 0 || zero_count != LINE_LEN - n) return false;
  char* at = con::text_room(out, LINE_LEN + 2);
  if (!at) return true;  // the writing failed: the finish says so
  std::memcpy(at, converted, 16 * 7);
  std::memcpy(at + LAST, &converted[7], 16);
  at[LINE_LEN] = '\r';
  at[LINE_LEN + 1] = '\n';
  return true;
}

// Tell whether these bytes of a line hold one that the reading rules treat
// otherwise than as a character, so that reading them back changes them.
bool reads_back_otherwise(const char* text, int n) {
  for (char special : {'\t', '\n', '\r', '\x1a'})
    if (std::memchr(text, special, n)) return true;
  return false;
}

// Write the lines from `first` on as records to a file being written; when
// `back` is not null, tell it what reading the file back gives.
// The readback starts exact and empty.
void write_records(con::TextOut& out, row* first, readback* back) {
  for (row* p = first; p; p = p->down) {
    // The text runs to the last byte that is not zero; the zero bytes after it are blanks.
    int n = trimmed_length(p->a, LINE_LEN, 0);
    bool control = false;
    if (!put_plain_record(out, p->a, n)) {
      control = first_control(p->a, static_cast<std::size_t>(n)) < static_cast<std::size_t>(n);
      if (control && back && back->exact && reads_back_otherwise(p->a, n)) back->exact = false;
      con::text_write_line(out, p->a, n, LINE_LEN);
    }
    if (!back || !back->exact) continue;
    // What reading it back gives: no trailing blanks, the length up to the first zero byte.
    int c = trimmed_length(p->a, n, ' ');
    const void* zero = control ? std::memchr(p->a, 0, c) : nullptr;
    int reread = zero ? static_cast<int>(static_cast<const char*>(zero) - p->a) : c;
    if (c != n || reread != p->cct) {
      try {
        back->reshaped.push_back({p, static_cast<short>(c), static_cast<short>(reread)});
      } catch (const std::bad_alloc&) {
        back->exact = false;  // the file is read back instead
      }
    }
  }
}

}  // namespace

void reshape_lines(const readback& back) {
  for (const reshape& r : back.reshaped) {
    change_line(r.line, change::padding);
    std::memset(r.line->a + r.text, 0, LINE_LEN - r.text);
    r.line->cct = r.length;
  }
}

bool write_file(con::TextOut& out, const char* path, row* first, target where, readback* back) {
  if (back) {
    back->exact = true;
    back->reshaped.clear();
  }
  const bool fresh = where == target::fresh;
  if (!(fresh ? con::text_create_new(out, path) : con::text_create(out, path))) return false;
  write_records(out, first, back);
  return fresh ? con::text_finish_new(out) : con::text_finish(out);
}

bool write_new_file(const char* path, row* first, new_file* how) {
  if (!how) return write_file(fresh_writer, path, first, target::fresh, nullptr);
  how->part_kept = false;
  how->path = fresh_writer.target;
  if (!con::text_create_new(fresh_writer, path, how->unique)) return false;
  fresh_writer.keep_part = how->keep_part;
  write_records(fresh_writer, first, nullptr);
  const bool done = con::text_finish_new(fresh_writer);
  how->part_kept = !done && fresh_writer.partial;
  return done;
}

}  // namespace linefile
