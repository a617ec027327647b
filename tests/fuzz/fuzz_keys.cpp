// Fuzz the decoder of terminal input. For any bytes:
//  - each step takes at least one byte and no more than it was given, and
//    reads nothing past them (each call gets a heap copy of exactly its bytes);
//  - once the bytes have waited out the Esc timeout nothing is left partial;
//  - a decision is final: a step decided on the first k bytes is the step
//    decided on any longer run of the same bytes, so bytes that arrive later
//    never change a key already given.
// For any bytes read as a paste's text:
//  - the paste is the same however the reads cut the bytes up, and ends at
//    the same place;
//  - each step takes no more than it was given, and the silence after the
//    last read ends the paste with nothing left pending.
// And for a stream built from the input as a run of well-formed key
// encodings: decoding it gives exactly their key words, in order, no byte of
// any of them lost or joined to its neighbour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cp437.h"
#include "keys.h"

namespace {

namespace K = con::key;

[[noreturn]] void fail(const char* what, const unsigned char* b, std::size_t n) {
  std::fprintf(stderr, "key decoder: %s; input (%zu bytes):", what, n);
  for (std::size_t i = 0; i < n; ++i) std::fprintf(stderr, " %02X", b[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Decode the first n bytes of b from a buffer holding exactly those bytes.
con::Decoded decode_exact(const unsigned char* b, std::size_t n, int ms) {
  std::vector<unsigned char> copy(b, b + n);  // ASan sees any read past its end
  return con::decode(n ? copy.data() : nullptr, n, ms);
}

bool same(const con::Decoded& x, const con::Decoded& y) {
  return x.kind == y.kind && x.used == y.used && (x.kind != con::Decoded::word || x.key == y.key);
}

// The steps of arbitrary bytes, all arrived together; at the end what is
// still partial is taken after the timeout.
void check_any_bytes(const unsigned char* b, std::size_t n) {
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t left = n - pos;
    con::Decoded d = decode_exact(b + pos, left, 0);
    if (d.kind == con::Decoded::partial) {
      d = decode_exact(b + pos, left, con::esc_timeout_ms);
      if (d.kind == con::Decoded::partial) fail("partial after the timeout", b + pos, left);
    } else {
      // The same decision on every shorter run that already decides.
      for (std::size_t k = 1; k < left; ++k) {
        const con::Decoded e = decode_exact(b + pos, k, 0);
        if (e.kind != con::Decoded::partial && !same(d, e)) fail("a later byte changed a decision", b + pos, left);
      }
    }
    if (d.used == 0 || d.used > left) fail("a step took no byte or more than it had", b + pos, left);
    pos += d.used;
  }
}

// What decoding b[0..n) as a paste's text in reads of `chunk` bytes came to:
// the paste, and how many bytes it took in all.
std::pair<con::Paste, std::size_t> paste_in_reads(const unsigned char* b, std::size_t n, std::size_t chunk) {
  con::Paste p;
  std::vector<unsigned char> pending;
  std::size_t pos = 0, taken = 0;
  auto step = [&](int ms) {
    std::vector<unsigned char> copy(pending);  // ASan sees any read past its end
    const con::PasteStep s = con::decode_paste(copy.empty() ? nullptr : copy.data(), copy.size(), ms, p);
    if (s.used > copy.size()) fail("a paste step took more than it had", b, n);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(s.used));
    taken += s.used;
    return s.ended;
  };
  bool ended = false;
  while (pos < n && !ended) {
    const std::size_t r = std::min(chunk, n - pos);
    pending.insert(pending.end(), b + pos, b + pos + r);
    pos += r;
    ended = step(0);
  }
  if (!ended) {
    if (!step(con::paste_timeout_ms)) fail("the silence did not end a paste", b, n);
    if (!pending.empty()) fail("the silence left paste bytes pending", b, n);
  }
  return {p, taken};
}

void check_paste(const unsigned char* b, std::size_t n) {
  const auto whole = paste_in_reads(b, n, n ? n : 1);
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
    const auto cut = paste_in_reads(b, n, chunk);
    if (cut.second != whole.second || cut.first.text != whole.first.text ||
        cut.first.not_held != whole.first.not_held || cut.first.cut_short != whole.first.cut_short)
      fail("a paste came out otherwise when its reads were cut up", b, n);
  }
}

struct Encoding {
  std::string bytes;
  std::uint16_t word;
};

// Well-formed encodings that terminals send, with their key words.
std::vector<Encoding> encodings() {
  std::vector<Encoding> v = {
      {"\x1b[A", K::up},
      {"\x1b[B", K::down},
      {"\x1b[C", K::right},
      {"\x1b[D", K::left},
      {"\x1bOA", K::up},
      {"\x1bOB", K::down},
      {"\x1bOC", K::right},
      {"\x1bOD", K::left},
      {"\x1b[H", K::home},
      {"\x1b[F", K::end},
      {"\x1bOH", K::home},
      {"\x1bOF", K::end},
      {"\x1b[1~", K::home},
      {"\x1b[2~", K::ins},
      {"\x1b[3~", K::del},
      {"\x1b[4~", K::end},
      {"\x1b[5~", K::pgup},
      {"\x1b[6~", K::pgdn},
      {"\x1b[5;5~", K::ctrl_pgup},
      {"\x1b[6;5~", K::ctrl_pgdn},
      {"\x1b[1;5C", 0x7400},
      {"\x1b[1;5D", 0x7300},
      {"\x1bOP", K::f1},
      {"\x1bOQ", K::f2},
      {"\x1bOR", K::f3},
      {"\x1bOS", K::f4},
      {"\x1b[11~", K::f1},
      {"\x1b[12~", K::f2},
      {"\x1b[15~", 0x3F00},
      {"\x1b[21~", K::f10},
      {"\x1b[Z", K::shift_tab},
      {"\x1b[[A", K::f1},
      {"\x1b[1;2P", 0x5400},
      {"\x1bx", K::alt_x},
      {"\x1b"
       "f",
       K::alt_f},
      {"\x1b"
       "b",
       K::alt_b},
      {"\x1bs", K::alt_s},
      {"\x1bh", K::alt_h},
      {"\x1b"
       "1",
       0x7800},
      {"\x1b[27;3;102~", K::alt_f},
      {"\x1b[27;5;107~", K::ctrl_k},
      {"\x1b[102;3u", K::alt_f},
      {"\x1b[107;5u", K::ctrl_k},
      {"\x1b[97u", 0x1E61},
      {"\x1b[13u", K::enter},
      {"\x1b[1;2A", K::shift_up},
      {"\x1b[1;2D", K::shift_left},
      {"\x1b[1;2H", K::shift_home},
      {"\x1b[4;2~", K::shift_end},
      {"\x1b[a", K::shift_up},
      {"\x1b[1;2S", K::shift_f4},
  };
  for (int c = 0x01; c <= 0x7F; ++c)  // every byte typed on its own but Esc
    if (c != 0x1B) v.push_back({std::string(1, static_cast<char>(c)), con::key_word(static_cast<unsigned char>(c))});
  for (int c = 0x80; c <= 0xFF; ++c) {  // code page 437 characters as UTF-8
    char utf8[4];
    const std::size_t len = con::cp437_utf8(static_cast<unsigned char>(c), utf8);
    v.push_back({std::string(utf8, len), static_cast<std::uint16_t>(c)});
  }
  return v;
}

const std::vector<Encoding>& table() {
  static const std::vector<Encoding> t = encodings();
  return t;
}

// Each input byte picks an encoding; a last 0xFF adds a lone Esc at the end.
void check_valid_stream(const unsigned char* in, std::size_t n) {
  std::string stream;
  std::vector<std::uint16_t> want;
  for (std::size_t i = 0; i < n; ++i) {
    const Encoding& e = table()[in[i] % table().size()];
    stream += e.bytes;
    want.push_back(e.word);
  }
  if (n > 0 && in[n - 1] == 0xFF) {
    stream += '\x1b';
    want.push_back(K::esc);
  }
  const auto* b = reinterpret_cast<const unsigned char*>(stream.data());
  std::size_t pos = 0;
  std::size_t got = 0;
  while (pos < stream.size()) {
    const std::size_t left = stream.size() - pos;
    con::Decoded d = decode_exact(b + pos, left, 0);
    if (d.kind == con::Decoded::partial) d = decode_exact(b + pos, left, con::esc_timeout_ms);
    if (d.kind != con::Decoded::word) fail("a well-formed key was not given", b, stream.size());
    if (got >= want.size() || d.key != want[got]) fail("a well-formed key gave another word", b, stream.size());
    if (d.used == 0 || d.used > left) fail("a step took no byte or more than it had", b, stream.size());
    ++got;
    pos += d.used;
  }
  if (got != want.size()) fail("keys were lost", b, stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;  // the shorter-run check is quadratic
  check_any_bytes(data, size);
  check_valid_stream(data, size);
  check_paste(data, size);
  return 0;
}
