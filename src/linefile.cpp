// The line file codec: reading a file whole and into a list of line records
// by the rules of its form, writing a text in the line format or as a plain
// file, and telling what reading a written file back changes. The rules are
// in linefile.h.
#include "linefile.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "cp437.h"
#include "lines.h"
#include "memblock.h"
#include "textwrite.h"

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
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: a byte is below 32 when the lesser of it and 31 is itself.
  const __m128i most = _mm_set1_epi8(31);
  for (; i + 16 <= n; i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(w, most), w)))
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(below)));
  }
#endif
  // Eight bytes at a time. In each word the lowest byte flagged by the test
  // is the first one below 32 (a borrow only runs up from a byte that is
  // below 32).
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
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

void free_table(line_table& lines) {
  con::give_room(lines.line, lines.bytes);
  lines = line_table{};
}

void release(source& s) {
  con::free_bytes(s.file);
  s = source{};
}

namespace {

constexpr int TAB_BLANKS = 8;  // blanks a Tab stands for in a file read

// What reading one line found.
struct line_found {
  std::size_t next;  // where the next line begins
  int filled;        // positions the line's characters took
  bool last;         // the reading ends with this line
  bool altered;      // a Tab was expanded, or the line was split
  bool zero;         // the line holds a zero byte
  bool wide;         // the line holds a character code page 437 lacks (UTF-8 only)
};

// The index of the first byte below 32 or from 0x80 on among the n bytes at
// s; n when there is none. As first_control, eight bytes at a time: a byte
// from 0x80 on is flagged by its own high bit, one below 32 by the borrow.
std::size_t first_control_or_high(const char* s, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    std::uint64_t flagged = (((w - ones * ' ') & ~w) | w) & highs;
    if (!flagged) continue;
    if constexpr (std::endian::native == std::endian::little)
      return i + static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
    break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) >= ' ' && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Read the line that begins at `at` (before `end`, where the text ends) by
// a form's rules, as UTF-8 characters with `utf8`. With `a` not null its
// characters go there (LINE_LEN bytes, zero) and, with `wide` not null, the
// characters code page 437 lacks to `wide` at their places (zero where
// none is written). With `bare` not null each run of carriage returns that
// the line format's rules drop and that a byte other than a line feed
// follows is counted there.
line_found read_line(const char* b, std::size_t at, std::size_t end, form rules, bool utf8, char* a, char32_t* wide,
                     long* bare) {
  line_found f{at, 0, false, false, false, false};
  std::size_t& q = f.next;
  int& p = f.filled;
  // The line format's rules drop carriage returns wherever they stand.
  auto drop_returns = [&] {
    if (rules != form::line || q == end || b[q] != '\r') return;
    while (q < end && b[q] == '\r') ++q;
    if (bare && q < end && b[q] != '\n') ++*bare;
  };
  for (;;) {
    drop_returns();
    if (q == end) {
      f.last = true;
      return f;
    }
    if (p == LINE_LEN) {
      // One more byte is looked at: a line end right after the characters
      // still belongs to the line; any other byte begins the next one.
      if (b[q] == '\n') {
        ++q;
      } else if (b[q] == '\r') {  // only the plain rules keep carriage returns
        ++q;
        if (q < end && b[q] == '\n') ++q;
      } else {
        f.altered = true;
      }
      break;
    }
    // Take the characters up to the next control byte (or in UTF-8 the next
    // byte from 0x80 on); then act on that byte.
    const std::size_t n = std::min(end - q, static_cast<std::size_t>(LINE_LEN - p));
    const std::size_t k = utf8 ? first_control_or_high(b + q, n) : first_control(b + q, n);
    if (a) std::memcpy(a + p, b + q, k);
    p += static_cast<int>(k);
    q += k;
    if (k == n) continue;
    const char ch = b[q];
    if (utf8 && static_cast<unsigned char>(ch) >= 0x80) {
      // One character, one place; a byte that begins none (a source not
      // checked as UTF-8) is taken as its code page 437 character.
      char32_t c;
      std::size_t len = con::utf8_decode(b + q, end - q, &c);
      const place pl = len ? place_of(c) : place{ch, 0};
      q += len ? len : 1;
      if (a) a[p] = pl.byte;
      if (a && wide && pl.wide) wide[p] = pl.wide;
      f.wide |= pl.wide != 0;
      ++p;
      continue;
    }
    if (ch == '\r' && rules == form::line) continue;  // dropped at the top
    ++q;
    if (ch == '\n') break;
    if (ch == '\r') {  // a line end, alone or before a line feed
      if (q < end && b[q] == '\n') ++q;
      break;
    }
    if (ch == '\t') {
      f.altered = true;
      const int blanks = std::min(TAB_BLANKS, LINE_LEN - p);
      if (a) std::memset(a + p, ' ', static_cast<std::size_t>(blanks));
      p += blanks;
      continue;
    }
    if (a) a[p] = ch;
    ++p;
    f.zero |= ch == 0;
  }
  // The end of the text right after a line ends the reading.
  drop_returns();
  f.last = q == end;
  return f;
}

// The length of the usual line that begins at `at`, its line end included:
// at most 124 characters, none of them a control byte, then a line feed or
// CR LF. 0 for any other line, which read_line reads.
std::size_t usual_line(const char* b, std::size_t at, std::size_t end) {
  const std::size_t n = std::min(end - at, static_cast<std::size_t>(LINE_LEN + 2));
  const std::size_t k = first_control(b + at, n);
  if (k == n || k > LINE_LEN) return 0;
  if (b[at + k] == '\n') return k + 1;
  if (b[at + k] == '\r' && k + 1 < end - at && b[at + k + 1] == '\n') return k + 2;
  return 0;
}

// Give a line read from a file its final form: a line that fills its record
// loses its trailing blanks; its length runs to the first zero byte, when
// it holds one and `cut_at_zero` (the line format's rules), else to its
// last byte that is not zero. True when text after a zero byte is left out
// of the line.
bool finish_line(row* r, int filled, bool zero, bool cut_at_zero) {
  int c = filled;
  if (c == LINE_LEN) {
    c = trimmed_length(r->a, LINE_LEN, ' ');
    std::memset(r->a + c, 0, LINE_LEN - c);
  }
  if (!cut_at_zero) {
    r->cct = static_cast<short>(zero ? trimmed_length(r->a, c, 0) : c);
    return false;
  }
  const void* at = zero ? std::memchr(r->a, 0, c) : nullptr;
  r->cct = static_cast<short>(at ? static_cast<const char*>(at) - r->a : c);
  return at && trimmed_length(r->a, c, 0) > r->cct;
}

// The line end at the end of the n bytes at s, as a plain file's line has it.
ending ending_of(const char* s, std::size_t n) {
  if (n == 0) return ending::none;
  if (s[n - 1] == '\r') return ending::cr;
  if (s[n - 1] != '\n') return ending::none;
  return n >= 2 && s[n - 2] == '\r' ? ending::crlf : ending::lf;
}

std::size_t bytes_of(ending e) { return e == ending::none ? 0 : e == ending::crlf ? 2 : 1; }
const char* text_of(ending e) { return e == ending::cr ? "\r" : e == ending::crlf ? "\r\n" : "\n"; }

}  // namespace

bool in_line_format(const char* bytes, std::size_t size) {
  constexpr std::size_t LINE = LINE_LEN + 2;
  if (size == 0 || size % LINE != 0) return false;
  for (const char* g = bytes; g < bytes + size; g += LINE) {
    if (g[LINE_LEN] != '\r' || g[LINE_LEN + 1] != '\n') return false;
    for (std::size_t i = first_control(g, LINE_LEN); i < LINE_LEN; i += 1 + first_control(g + i + 1, LINE_LEN - i - 1))
      if (g[i] == '\n' || g[i] == '\r' || g[i] == '\x1a') return false;
  }
  return true;
}

decoded decode(const source& s, origin from, row* r) {
  std::memset(r->a, 0, LINE_LEN);
  r->a[LINE_LEN] = LINE_END;
  const std::size_t at = std::min(from.at(), s.text_end);
  // A plain line's bytes are all its own; the line format's rules find the
  // line's end themselves (a run of dropped carriage returns may be longer
  // than an origin tells).
  const std::size_t end = s.rules == form::plain ? std::min(s.text_end, at + from.length()) : s.text_end;
  // The characters apart are gathered first and given a table only when
  // there are any; a table the record has (a line_copy's) is emptied.
  char32_t wide[LINE_LEN];
  if (s.utf8) std::memset(wide, 0, sizeof wide);
  const line_found f = read_line(s.bytes(), at, end, s.rules, s.utf8, r->a, s.utf8 ? wide : nullptr, nullptr);
  if (f.wide && !make_wide(r)) return decoded::no_memory;
  clear_wide(r);
  for (int i = 0; f.wide && i < f.filled; ++i)
    if (wide[i]) put_place(r, i, {r->a[i], wide[i]});
  r->from = from;
  return finish_line(r, f.filled, f.zero, s.rules == form::line) ? decoded::part : decoded::whole;
}

namespace {

// The reading of a file's lines: each line's origin into the table, what the
// load notice tells, and the line ends found.
struct line_reader {
  source& s;
  line_table& lines;
  form rules;          // the rules the lines are read by
  long most_lines;     // lines the limit allows
  long room = 0;       // lines the table has room for
  std::size_t at = 0;  // where the next line begins
  bool done = false;   // the reading has ended: its last line is in, or the lines are at their limit
  bool full = false;   // the lines reached their limit
  bool no_memory = false;
  long altered_lines = 0;  // lines the reading gave otherwise than the file holds them
  long bare = 0;           // runs of carriage returns that ran two lines together
  long ends[4] = {};       // the plain lines' ends, by kind
  long unended = 0;        // plain lines without a line end: the last, and the parts of lines cut at 124
  ending final = ending::none;

  // Make room for one more line; false when there is none.
  bool make_room() {
    if (lines.count < room) return true;
    if (room == most_lines) {
      full = done = true;
      return false;
    }
    const std::size_t want = static_cast<std::size_t>(std::min(most_lines, std::max(2 * room, 1024L))) * LINE_BYTES;
    void* p =
        lines.line ? con::resize_room(lines.line, lines.bytes, want, &lines.bytes) : con::take_room(want, &lines.bytes);
    if (!p) {
      no_memory = done = true;
      return false;
    }
    lines.line = static_cast<std::uint64_t*>(p);
    room = std::min<long>(most_lines, static_cast<long>(lines.bytes / LINE_BYTES));
    return true;
  }

  // Note a line read: its origin, and what the notice and the line ends need.
  void add(std::size_t next, bool altered, ending e) {
    if (altered) ++altered_lines;
    lines.line[lines.count++] = origin(at, next - at).bits();
    final = e;
    ++ends[static_cast<int>(e)];
    unended += e == ending::none;
    at = next;
  }

  // Read one line by the rules, the long way.
  void one_line(std::size_t end) {
    const char* b = s.bytes();
    const bool plain = rules == form::plain;
    line_found f{};
    if (const std::size_t usual = usual_line(b, at, end);
        usual != 0 && (plain || at + usual == end || b[at + usual] != '\r')) {
      f.next = at + usual;
      f.last = f.next == end;
    } else {
      f = read_line(b, at, end, rules, false, nullptr, nullptr, plain ? nullptr : &bare);
    }
    // Whether the line format's rules leave out text after a zero byte
    // (the plain rules keep it), the record tells.
    bool left_out = false;
    if (f.zero) {
      line_copy r;
      source as_line = s;
      as_line.rules = form::line;
      left_out = decode(as_line, origin(at, f.next - at), &r.line) == decoded::part;
    }
    add(f.next, left_out || f.altered, plain ? ending_of(b + at, f.next - at) : ending::none);
    done |= f.last;
  }

  // Read the lines that begin before `until`, of a text that ends at `end`
  // (or of which only the bytes up to `end` are in, when no line read now
  // reaches them).
  void lines_before(std::size_t until, std::size_t end) {
    s.text_end = end;
#ifdef __SSE2__
    if (rules == form::plain) {
      usual_lines(until, end);
      return;
    }
#endif
    while (!done && at < until && make_room()) one_line(end);
  }

#ifdef __SSE2__
  // Read the lines of the plain rules that begin before `until`, the usual
  // ones (at most 124 characters, no control byte, a line feed or CR LF) by
  // the control bytes of sixteen bytes at a time, aligned: each block is
  // looked at once however many lines it holds. The bytes' memory is whole
  // pages, so a block that runs past their end stays in it; the bits past
  // `end` are not looked at.
  void usual_lines(std::size_t until, std::size_t end) {
    const char* b = s.bytes();
    const __m128i most = _mm_set1_epi8(31);
    auto controls = [&](std::size_t block) {
      const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(b + block));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(w, most), w)));
    };
    std::size_t block = at & ~std::size_t{15};
    unsigned mask = controls(block) & (~0u << (at - block));
    while (!done && at < until && make_room()) {
      // The first control byte from `at` on, and how far it is.
      std::size_t k;
      for (;;) {
        if (mask) {
          k = block + static_cast<std::size_t>(std::countr_zero(mask));
          break;
        }
        block += 16;
        if (block >= end || block - at > LINE_LEN + 1) {
          k = end;
          break;
        }
        mask = controls(block);
      }
      std::size_t next = 0;
      if (k < end && k - at <= LINE_LEN) {
        if (b[k] == '\n') next = k + 1;
        else if (b[k] == '\r' && k + 1 < end && b[k + 1] == '\n') next = k + 2;
      }
      if (next) {
        add(next, false, next == k + 1 ? ending::lf : ending::crlf);
        done = next == end;
      } else {
        one_line(end);
      }
      // Go on from the new line's start.
      if (at >= block + 16 || at < block) {
        block = at & ~std::size_t{15};
        if (block >= end) break;
        mask = controls(block);
      }
      mask &= ~0u << (at - block);
    }
  }
#endif
};

// Bytes a line of the plain rules takes at most: 124 characters, a carriage
// return, and the byte after it that tells whether a line feed ends it too.
constexpr std::size_t LONGEST_LINE = LINE_LEN + 3;

// The lines are read a byte a place as the bytes come. A text of UTF-8
// characters is cut at 124 characters instead, which only changes the
// lines the bytes cut (a line's characters are no more than its bytes, and
// a Tab is 8 places either way): each such line is read again as
// characters, its parts taking their places in the table, as many as before
// or fewer.
void cut_in_characters(const source& s, line_table& lines) {
  const char* b = s.bytes();
  auto part = [&](long i) { return origin::of_bits(lines.line[i]); };
  auto unended = [&](origin o) { return ending_of(b + o.at(), o.length()) == ending::none; };
  long w = 0;
  for (long i = 0; i < lines.count;) {
    if (i + 1 == lines.count || !unended(part(i))) {
      lines.line[w++] = lines.line[i++];
      continue;
    }
    long j = i;  // the line's last part: the first with a line end, or the text's last
    while (j + 1 < lines.count && unended(part(j))) ++j;
    const std::size_t end = part(j).end();
    for (std::size_t at = part(i).at(); at < end;) {
      const line_found f = read_line(b, at, end, form::plain, true, nullptr, nullptr, nullptr);
      lines.line[w++] = origin(at, f.next - at).bits();
      at = f.next;
    }
    i = j + 1;
  }
  lines.count = w;
}

}  // namespace

std::size_t parallel_from = std::size_t{16} << 20;
std::size_t parallel_part = std::size_t{2} << 20;

namespace {

// The lines of a big plain file, read by threads as its bytes come: each
// part of the text (a few MiB, cut right after a line feed, where a line
// always begins, and a character too) goes to a thread of its own once its
// bytes are in, which reads its lines into a table of its own and tells
// whether the part is well-formed UTF-8; the last part is read once all
// the bytes are in. The parts' lines then go into the reader's table in
// order, and what each found into the reader.
class parts_reader {
 public:
  explicit parts_reader(long most) : most_(most) {}
  parts_reader(const parts_reader&) = delete;
  parts_reader& operator=(const parts_reader&) = delete;
  ~parts_reader() {
    wait();
    for (auto& p : parts_) free_table(p->lines);
  }

  // The bytes of `s` are in up to `upto` (no 0x1A before it): hand out the
  // parts of about `size` bytes they hold whole.
  void arrived(const source& s, std::size_t upto, std::size_t size = parallel_part) {
    while (upto > next_ && upto - next_ > size) {
      const void* lf = std::memchr(s.bytes() + next_ + size, '\n', upto - next_ - size);
      if (!lf) return;
      const std::size_t cut = static_cast<std::size_t>(static_cast<const char*>(lf) - s.bytes()) + 1;
      part& p = add(s, next_, cut);
      p.worker = con::thread_without_signals([&p] { p.read(); });
      if (!p.worker.joinable()) p.read();  // no thread: here, then
      next_ = cut;
    }
  }
  // Wait until every part handed out is read (before the bytes may move).
  void wait() {
    for (auto& p : parts_)
      if (p->worker.joinable()) p->worker.join();
  }
  // All the bytes are in and the text ends at `text_end`: read the last
  // part here, and give `r` (whose table holds no line yet) every part's
  // lines; `utf8` tells whether the whole text is well-formed UTF-8. False
  // without memory for the lines.
  bool finish(line_reader& r, const source& s, std::size_t text_end, bool& utf8) {
    // What is left goes to threads too, in parts a quarter as long, but for
    // the last, read here. The end of the text right after a line ends the
    // reading without another line, but that an empty text is one line.
    arrived(s, text_end, std::max<std::size_t>(1, parallel_part / 4));
    if (next_ < text_end || parts_.empty()) add(s, next_, text_end, true).read();
    wait();
    long count = 0;
    bool ok = true;
    for (const auto& p : parts_) {
      count += p->lines.count;
      ok &= !p->reader.no_memory;
    }
    // Room for a few more lines than were read, as a reading in order leaves.
    const std::size_t want =
        (static_cast<std::size_t>(count) + static_cast<std::size_t>(count) / 8 + 1024) * LINE_BYTES;
    void* room = ok ? con::take_room(want, &r.lines.bytes) : nullptr;
    if (!room) {
      r.no_memory = r.done = true;
      return false;
    }
    r.lines.line = static_cast<std::uint64_t*>(room);
    r.room = std::min<long>(most_, static_cast<long>(r.lines.bytes / LINE_BYTES));
    // Each part's lines go to their place, by the threads again: a quarter
    // of the parts each, the new table's pages given to four at once.
    std::vector<long> place(parts_.size() + 1, 0);
    for (std::size_t i = 0; i < parts_.size(); ++i) place[i + 1] = place[i] + parts_[i]->lines.count;
    auto copy = [&](std::size_t first, std::size_t end) {
      for (std::size_t i = first; i < end; ++i) {
        part& p = *parts_[i];
        if (p.lines.count > 0)
          std::memcpy(r.lines.line + place[i], p.lines.line, static_cast<std::size_t>(p.lines.count) * LINE_BYTES);
        free_table(p.lines);
      }
    };
    const std::size_t n = parts_.size(), each = (n + 3) / 4;
    for (std::size_t first = each; first < n; first += each) {
      part& p = *parts_[first];  // its thread is done: it takes the copying of these parts
      p.worker = con::thread_without_signals([&copy, first, end = std::min(n, first + each)] { copy(first, end); });
      if (!p.worker.joinable()) copy(first, std::min(n, first + each));
    }
    copy(0, std::min(n, each));
    wait();
    r.lines.count = count;
    utf8 = true;
    for (const auto& p : parts_) {
      r.altered_lines += p->reader.altered_lines;
      for (int e = 0; e < 4; ++e) r.ends[e] += p->reader.ends[e];
      r.unended += p->reader.unended;
      utf8 &= p->utf8;
    }
    r.final = parts_.back()->reader.final;
    r.at = text_end;
    r.done = true;
    return true;
  }

 private:
  struct part {
    source s;  // the source as the part saw it (reading sets where its text ends)
    line_table lines;
    line_reader reader;
    std::size_t from, to;
    bool last;  // the text's last part, which runs to its end (an empty text is one line)
    bool utf8 = true;
    std::thread worker;
    part(const source& src, long most, std::size_t begin, std::size_t end, bool l)
        : s(src), reader{s, lines, form::plain, most}, from(begin), to(end), last(l) {
      reader.at = from;
    }
    void read() {
      reader.lines_before(last ? to + 1 : to, to);
      utf8 = con::utf8_valid(s.bytes() + from, to - from);
    }
  };

  part& add(const source& s, std::size_t from, std::size_t to, bool last = false) {
    parts_.push_back(std::make_unique<part>(s, most_, from, to, last));
    return *parts_.back();
  }

  long most_;
  std::size_t next_ = 0;  // where the next part begins
  std::vector<std::unique_ptr<part>> parts_;
};

// The bytes a file open for reading holds from where it stands, or 0 when
// that is not known.
std::size_t bytes_to_come(const con::TextIn& in) {
  if (in.part) return static_cast<std::size_t>(std::max(0LL, in.part_length - in.total));
  struct stat st;
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= in.total) return 0;
  return static_cast<std::size_t>(st.st_size - in.total);
}

}  // namespace

lines_read read(con::TextIn& in, long long limit, bool line_format, bool utf8_locale) {
  lines_read got;
  in.limit = std::min<long long>(limit, static_cast<long long>(origin::MOST_AT));
  source& s = got.text;
  line_table& lines = got.lines;
  // A file in the line format reads by the plain rules as by its own, so the
  // lines are read by them as the bytes come, while they are fresh, and the
  // form is found once all are in. The line format's rules (--line-format)
  // drop carriage returns wherever they stand, so a line may take any number
  // of bytes: those lines are read once all bytes are in.
  const long most = static_cast<long>(std::max<long long>(limit / static_cast<long long>(LINE_BYTES), 1));
  line_reader r{s, lines, line_format ? form::line : form::plain, most};
  // A big plain file's lines are read once its bytes are in, by threads.
  const std::size_t coming = bytes_to_come(in);
  const bool in_parts = !line_format && coming >= parallel_from && coming > 0 &&
                        static_cast<long long>(coming) < std::min<long long>(most, in.limit);
  std::size_t searched = 0;  // bytes looked at for a 0x1A
  bool eof_found = false;    // the 0x1A that ends the text is at s.text_end
  std::unique_ptr<parts_reader> parts;
  if (in_parts) parts = std::make_unique<parts_reader>(most);
  auto arrived = [&](const con::FileBytes& f) {
    if (!eof_found) {
      if (const void* eof = std::memchr(f.data + searched, 0x1A, f.size - searched)) {
        eof_found = true;
        s.text_end = static_cast<std::size_t>(static_cast<const char*>(eof) - f.data);
      }
      searched = f.size;
    }
    const std::size_t end = eof_found ? s.text_end : f.size;
    if (parts) {
      parts->arrived(s, end);
      return;
    }
    if (r.rules == form::plain && end > LONGEST_LINE) {
      const std::size_t keep_end = s.text_end;
      r.lines_before(end - LONGEST_LINE, end);
      if (eof_found) s.text_end = keep_end;
    }
  };
  std::function<void()> moving;
  if (parts) moving = [&] { parts->wait(); };
  if (!con::text_read_all(in, s.file, arrived, moving)) {
    free_table(lines);
    got.result = in.failed ? load::read_error : in.interrupted ? load::interrupted : load::no_memory;
    return got;
  }
  const char* b = s.bytes();
  const std::size_t size = s.file.size;
  if (!eof_found) {
    const void* eof = size > searched ? std::memchr(b + searched, 0x1A, size - searched) : nullptr;
    s.text_end = eof ? static_cast<std::size_t>(static_cast<const char*>(eof) - b) : size;
  }
  const std::size_t text_end = s.text_end;
  r.most_lines = static_cast<long>(std::min<long long>(most, static_cast<long long>(text_end) + 1));
  r.room = std::min(r.room, r.most_lines);
  // Each byte at most a line: a text that fits the limit of lines is read
  // in parts; any other the one way, up to the limit.
  bool parts_utf8 = false;
  const bool line_form = line_format || in_line_format(b, size);
  const bool read_in_parts = parts && static_cast<long long>(text_end) + 1 <= most;
  if (read_in_parts) parts->finish(r, s, text_end, parts_utf8);
  else r.lines_before(text_end + 1, text_end);
  parts.reset();
  s.text_end = text_end;
  if (r.no_memory) {
    free_table(lines);
    release(s);
    got.result = load::no_memory;
    return got;
  }
  s.rules = s.saves = line_form ? form::line : form::plain;
  const bool plain = s.rules == form::plain;
  s.utf8 = plain && utf8_locale && (read_in_parts ? parts_utf8 : con::utf8_valid(b, text_end));
  if (s.utf8 && r.unended > (r.final == ending::none ? 1 : 0)) cut_in_characters(s, lines);
  // Keep room for a few more lines than were read.
  const std::size_t want =
      (static_cast<std::size_t>(lines.count) + static_cast<std::size_t>(lines.count) / 8 + 1024) * LINE_BYTES;
  if (want < lines.bytes)
    if (void* p = con::resize_room(lines.line, lines.bytes, want, &lines.bytes))
      lines.line = static_cast<std::uint64_t*>(p);
  const bool cut_short = text_end + 1 < size || (text_end < size && in.capped);
  if (plain) {
    s.final_end = r.final != ending::none;
    s.usual = ending::lf;
    for (ending e : {ending::crlf, ending::cr})
      if (r.ends[static_cast<int>(e)] > r.ends[static_cast<int>(s.usual)]) s.usual = e;
  }
  s.returns_inside = r.bare > 0;
  got.result = r.full || in.capped ? load::capped : load::done;
  got.changed = r.altered_lines + r.bare + (cut_short ? 1 : 0);
  got.hidden = plain && cut_short;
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

// Note a line that reading the file back changes; without memory for the
// note, the file is read back instead.
void note_reshape(readback* back, const reshape& r) {
  try {
    back->reshaped.push_back(r);
  } catch (const std::bad_alloc&) {
    back->exact = false;
  }
}

// Write one record to a file being written; when `back` is not null, tell
// it what reading the file back gives the record. A record that is not a
// line of the list (`p` null: the decoding of a line as read) cannot be
// reshaped: reading it back otherwise makes the readback not exact.
void write_record(con::TextOut& out, const row* rec, row* p, readback* back) {
  // The text runs to the last byte that is not zero; the zero bytes after it are blanks.
  int n = trimmed_length(rec->a, LINE_LEN, 0);
  bool control = false;
  if (!put_plain_record(out, rec->a, n)) {
    control = first_control(rec->a, static_cast<std::size_t>(n)) < static_cast<std::size_t>(n);
    if (control && back && back->exact && reads_back_otherwise(rec->a, n)) back->exact = false;
    con::text_write_line(out, rec->a, n, LINE_LEN);
  }
  if (!back || !back->exact) return;
  // What reading it back gives: no trailing blanks, the length up to the first zero byte.
  int c = trimmed_length(rec->a, n, ' ');
  const void* zero = control ? std::memchr(rec->a, 0, c) : nullptr;
  int reread = zero ? static_cast<int>(static_cast<const char*>(zero) - rec->a) : c;
  if (c == n && reread == rec->cct) return;
  if (p) note_reshape(back, {p, static_cast<short>(c), static_cast<short>(reread)});
  else back->exact = false;
}

// Write the lines as records (a line as read as what its origin reads as).
void write_records(con::TextOut& out, const source& s, const text_lines& lines, readback* back) {
  line_copy read_as;
  for (long i = 0, n = lines.count(); i < n; ++i) {
    origin from;
    if (row* p = lines.record(i, &from)) {
      write_record(out, p, p, back);
    } else {
      decode(s, from, &read_as.line);
      write_record(out, &read_as.line, nullptr, back);
    }
  }
}

// The length of a record's text without the blanks and zero bytes after it.
int text_length(const char* a) {
  int n = trimmed_length(a, LINE_LEN, 0);
  for (int m; (m = trimmed_length(a, n, ' ')) != n;) {
    n = trimmed_length(a, m, 0);
    if (n == m) break;
  }
  return n;
}

// A plain file being written: the lines' bytes, with the bytes of unchanged
// lines that follow each other in the source gathered into one copy.
class plain_writer {
 public:
  plain_writer(con::TextOut& to, const source& s) : out_(to), s_(s) {}

  // Bytes of the source, from `at`.
  void source_bytes(std::size_t at, std::size_t n) {
    if (n == 0) return;
    if (run_end_ == at && run_end_ > run_at_) {
      run_end_ += n;
      return;
    }
    flush();
    run_at_ = at;
    run_end_ = at + n;
  }
  // Other bytes.
  void bytes(const char* p, std::size_t n) {
    flush();
    con::text_put(out_, p, n);
  }
  void line_end(ending e) {
    if (e != ending::none) bytes(text_of(e), bytes_of(e));
  }
  void flush() {
    if (run_end_ > run_at_) con::text_put(out_, s_.bytes() + run_at_, run_end_ - run_at_);
    run_at_ = run_end_ = 0;
  }

 private:
  con::TextOut& out_;
  const source& s_;
  std::size_t run_at_ = 0, run_end_ = 0;  // source bytes waiting to be written
};

// How a plain save writes a line.
struct judged {
  bool as_read;  // as its origin's bytes: its record is what they read as
  bool reread;   // and reading it back gives it another record (blanks or zero bytes after its text)
};

line_copy judged_as;  // judge's reading of a line's origin

judged judge(const source& s, const row* p) {
  if (!p->from.known() || p->from.end() > s.text_end) return {false, false};
  const row* read_as = &judged_as.line;
  decode(s, p->from, &judged_as.line);
  const int n = text_length(p->a);
  if (n != text_length(read_as->a) || !same_places(p, 0, read_as, 0, n)) return {false, false};
  return {true, read_as->cct != p->cct || std::memcmp(read_as->a, p->a, LINE_LEN) != 0};
}

}  // namespace

bool reads_as_origin(const source& s, const row* r) { return judge(s, r).as_read; }

namespace {

// The Tabs a plain line's origin holds: the position each stands at and the
// blanks it became, in order. In UTF-8 a character's continuation bytes
// take no position of their own.
int tabs_of(const source& s, origin from, short at[], short width[]) {
  int count = 0, p = 0;
  const char* b = s.bytes();
  for (std::size_t q = from.at(); q < from.end() && p < LINE_LEN; ++q) {
    const char ch = b[q];
    if (ch == '\n' || ch == '\r') break;
    if (ch == '\t') {
      at[count] = static_cast<short>(p);
      width[count++] = static_cast<short>(std::min(TAB_BLANKS, LINE_LEN - p));
      p += std::min(TAB_BLANKS, LINE_LEN - p);
    } else if (!s.utf8 || (static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
      ++p;
    }
  }
  return count;
}

// Append the bytes that write place i of a record in a plain file: the
// byte itself, or in a text of UTF-8 characters the character in UTF-8.
int put_place_bytes(const source& s, const row* p, int i, char* out) {
  const place pl = place_at(p, i);
  if (!s.utf8 || (static_cast<unsigned char>(pl.byte) < 0x80 && !pl.wide)) {
    out[0] = pl.byte;
    return 1;
  }
  return static_cast<int>(con::utf8_encode(character_of(pl), out));
}

// The gap that ends a part of a line the reading cut at 124 places: the
// run of Tabs and blanks its origin's bytes end with (the reading made them
// the trailing blanks the record lost), from byte *from_byte to the
// origin's end; none when *from_byte is that end.
void cut_gap(const source& s, origin from, std::size_t* from_byte) {
  const char* b = s.bytes();
  std::size_t q = from.end();
  while (q > from.at() && (b[q - 1] == ' ' || b[q - 1] == '\t')) --q;
  *from_byte = q;
}

// Append to `out` the bytes of a gap (n bytes of blanks and Tabs) that fit
// in a line from place *p on, in order, each Tab as wide as it reads;
// *p becomes the place after them. Gives the bytes appended.
int put_gap(const char* g, std::size_t n, int* p, char* out) {
  int k = 0;
  for (std::size_t i = 0; i < n && *p < LINE_LEN; ++i) {
    *p += g[i] == '\t' ? std::min(TAB_BLANKS, LINE_LEN - *p) : 1;
    out[k++] = g[i];
  }
  return k;
}

// Write a changed line of a plain file: its text without the blanks after
// it, each Tab of its origin as a Tab while the blanks it became are all
// still there, then its line end (none for the last line of a file whose
// last line had none). A changed part of a line the reading cut at 124
// places is written as a line of its own that keeps the gap its origin
// ended with (it stood between the part and the next one): its Tabs and
// blanks after the text, as many as the line's places still hold. Tell
// `back` what reading it back gives.
void write_changed(plain_writer& w, const source& s, row* p, bool last, readback* back) {
  const int n = text_length(p->a);
  char text[4 * LINE_LEN + LINE_LEN];  // a character takes up to four bytes in UTF-8; then the gap
  int k = 0;
  short tab_at[LINE_LEN], tab_width[LINE_LEN];
  const bool own_bytes = p->from.known() && p->from.end() <= s.text_end;  // its origin lies in these bytes
  const int tabs = own_bytes ? tabs_of(s, p->from, tab_at, tab_width) : 0;
  int next_tab = 0;
  for (int i = 0; i < n;) {
    while (next_tab < tabs && tab_at[next_tab] < i) ++next_tab;
    if (next_tab < tabs && tab_at[next_tab] == i && i + tab_width[next_tab] <= n &&
        trimmed_length(p->a + i, tab_width[next_tab], ' ') == 0) {
      text[k++] = '\t';
      i += tab_width[next_tab];
      continue;
    }
    k += put_place_bytes(s, p, i++, text + k);
  }
  ending e = own_bytes ? ending_of(s.bytes() + p->from.at(), p->from.length()) : ending::none;
  int places = n;  // the places the line is written with, its gap among them
  if (own_bytes && e == ending::none && p->from.end() < s.text_end) {
    std::size_t gap;
    cut_gap(s, p->from, &gap);
    k += put_gap(s.bytes() + gap, p->from.end() - gap, &places, text + k);
  }
  w.bytes(text, static_cast<std::size_t>(k));
  if (e == ending::none) e = s.usual;
  if (!last || s.final_end) w.line_end(e);
  if (!back || !back->exact) return;
  // A gap that leaves the line short of 124 places reads back as blanks
  // after the text, which the record does not hold.
  if (reads_back_otherwise(p->a, n) || (places > n && places < LINE_LEN)) {
    back->exact = false;
    return;
  }
  // Read back, its length runs to its last byte that is not a blank or zero.
  if (n != p->cct || trimmed_length(p->a, LINE_LEN, 0) != n)
    note_reshape(back, {p, static_cast<short>(n), static_cast<short>(n)});
}

// A line of a text being written as a plain file: its record (null for a
// line as read), its origin, and how it is written.
struct plain_line {
  row* record = nullptr;
  origin from{};
  judged how{};
};

plain_line line_of(const source& s, const text_lines& lines, long i) {
  plain_line l;
  l.record = lines.record(i, &l.from);
  if (l.record) {
    l.from = l.record->from;
    l.how = judge(s, l.record);
  } else {
    l.how = {true, false};
  }
  return l;
}

// Write the lines as a plain file read from `s`.
void write_plain(con::TextOut& out, const source& s, const text_lines& lines, readback* back) {
  plain_writer w(out, s);
  const long count = lines.count();
  plain_line p = count > 0 ? line_of(s, lines, 0) : plain_line{};
  for (long i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const plain_line q = last ? plain_line{} : line_of(s, lines, i + 1);
    if (!p.how.as_read) {
      write_changed(w, s, p.record, last, back);
    } else {
      const origin o = p.from;
      const ending e = ending_of(s.bytes() + o.at(), o.length());
      const std::size_t text = o.length() - bytes_of(e);
      w.source_bytes(o.at(), text);
      // The line end: its own; for the part of a line split at 124
      // characters, none while the next part follows unchanged; for the
      // last line, one only when the file's last line had one.
      ending wanted = e;
      if (last) wanted = !s.final_end ? ending::none : e != ending::none ? e : s.usual;
      else if (e == ending::none && !(q.how.as_read && q.from.at() == o.end())) wanted = s.usual;
      if (wanted == e) w.source_bytes(o.at() + text, bytes_of(e));
      else w.line_end(wanted);
      if (back && back->exact && p.how.reread) note_reshape(back, {p.record, 0, 0, true});
    }
    p = q;
  }
  // A last line written empty and without a line end leaves no trace of its
  // own: the file reads back with the line before it last, ending in a line
  // end. The text then is not what the file holds, and must be read again.
  if (back && back->exact && count > 1 && !s.final_end) {
    const plain_line l = line_of(s, lines, count - 1);
    if (!l.how.as_read && text_length(l.record->a) == 0) back->exact = false;
  }
  if (s.text_end < s.file.size) w.source_bytes(s.text_end, s.file.size - s.text_end);
  w.flush();
}

}  // namespace

void write_text(con::TextOut& out, const text_to_write& text, readback* back) {
  if (back) {
    back->exact = true;
    back->reshaped.clear();
  }
  // A text of UTF-8 characters stays a plain UTF-8 file wherever it goes.
  form as = text.new_name_line_format && out.how == con::Put::create ? form::line : text.as;
  if (text.from->utf8) as = form::plain;
  if (text.wrote) *text.wrote = as;
  if (as == form::plain && text.from->rules == form::plain) write_plain(out, *text.from, *text.lines, back);
  else write_records(out, *text.from, *text.lines, back);
}

void reshape_lines(const source& s, const readback& back) {
  for (const reshape& r : back.reshaped) {
    change_line(r.line, change::padding);
    if (r.reread) {
      // It was judged to be what its origin reads as, table and all: the
      // table is there, and the decoding needs no memory.
      decode(s, r.line->from, r.line);
      continue;
    }
    std::memset(r.line->a + r.text, 0, LINE_LEN - r.text);
    r.line->cct = r.length;
  }
}

bool write_file(con::TextOut& out, const char* path, const text_to_write& text, target where, readback* back) {
  const bool fresh = where == target::fresh;
  if (!(fresh ? con::text_create_new(out, path) : con::text_create(out, path))) return false;
  write_text(out, text, back);
  return fresh ? con::text_finish_new(out) : con::text_finish(out);
}

bool write_new_file(const char* path, const text_to_write& text, new_file* how) {
  if (!how) return write_file(fresh_writer, path, text, target::fresh, nullptr);
  how->part_kept = false;
  how->path = fresh_writer.target;
  if (!con::text_create_new(fresh_writer, path, how->unique)) return false;
  fresh_writer.keep_part = how->keep_part;
  write_text(fresh_writer, text, nullptr);
  const bool done = con::text_finish_new(fresh_writer);
  how->part_kept = !done && fresh_writer.partial;
  return done;
}

}  // namespace linefile
