// The journal of the text's unsaved changes, and what the next start makes
// of a journal left behind.
//
// ---- where the journals are ---------------------------------------------------------
//
// In the state directory, $XDG_STATE_HOME/scred (~/.local/state/scred when
// that is unset, empty or not absolute): made 0700, refused when it is a
// symbolic link, not a directory, another user's or open to others' writes.
// Each journal is one file of mode 0600, made under a hidden name (O_EXCL,
// O_NOFOLLOW), locked with flock for as long as its process runs, and named
// once its header is written:
//
//   HHHHHHHHHHHHHHHH-DEV-INO-PID-N.journal   the text of a file
//   untitled-PID-N.journal                   an untitled text
//
// HHHH... is a hash (FNV-1a, 64 bits, in hex) of the file's absolute path,
// DEV and INO (hex) the device and inode of the file when the journal began
// (0 for a file not made yet), PID the process, N counts the journals of the
// process. A journal whose lock nobody holds was left by a run that no
// longer runs; the next open of its file offers its text back.
//
// ---- the file ---------------------------------------------------------------------------
//
// A sequence of frames. A frame is
//
//   u32 size | u8 type | body (size - 1 bytes) | u32 CRC-32C of all before it
//
// with every integer little-endian. A frame is whole when all its bytes are
// there and its CRC matches; reading stops at the first frame that is not,
// so a journal cut at any byte (a power cut, a full disk) gives back exactly
// the frames before the cut. The file is made longer a MiB at a time ahead
// of its frames: zero bytes from a frame's start to the end of the file are
// that room, the journal's clean end; anything else there is a damaged end. "var" below is an unsigned LEB128 number,
// "svar" a zigzag-coded signed one, "str" a u32 length and its bytes, and a
// line is "var cct, var n, n bytes, var w, w characters": the line's length,
// its bytes up to the last one that is not zero (a record holds zero bytes
// after them), and each character of its table of characters code page 437
// lacks (lines.h) as u8 place, u32 character.
//
// At offset 0, the header frame 'H':
//   8 bytes "SCREDJNL", u32 version (2), u64 pid, u64 process start and u64
//   journal start (ns of the wall clock), u8 base (0 none: the journal only
//   follows a save; 1 lines; 2 the file's bytes), u64 offset and u64 length
//   of the base region, u64 lines of the base (base 1), u8 file known, u64
//   dev, u64 ino, i64 mtime (ns), i64 size of the file the text belongs to
//   as it was loaded or saved, i64 the load's byte limit, str absolute path
//   ("" untitled), str title, str the name of a journal this one replaces,
//   u8 1 when the text is of UTF-8 characters (its file's bytes are read
//   back so, and the lines' characters are kept as such), else 0.
//
// The base region: the text the changes start from, written once, while
// the editor goes on: a base of lines under a MiB at once, a bigger one by
// the journal's thread; the file's bytes at the first change, from the
// text's own when they are the file's as loaded (else from the file,
// opened then), under a MiB at once, more by the thread from then on; or
// never, when the text is saved first: a save beside the file leaves the
// old file where it is until the
// new one, whole and on disk, takes its name, and from then on the save's
// journal tells the next start that the file holds the text (a save in
// place waits for the copy before it writes over the old bytes); change
// frames are written after the region, which is left for it. Base 1:
// frames 'L' (u32 lines, then the lines), each under a MiB; when the text's
// lines were read from a file's bytes still held, the region begins with a
// frame 'F' (u64 bytes, u32 CRC-32C of them, u64 where the text ends among
// them, u8 the rules they were read by, u8 the form a save writes, u8 the
// usual line end, u8 1 when the last line had a line end, u8 1 when
// carriage returns inside lines were dropped, u8 1 when read as UTF-8),
// those bytes raw after it, and each line of the 'L' frames is followed by
// var its origin's bits among them (0 for a line not read from them), so
// that a line nobody changed is written back as the file had it. Base 2: the file's bytes as they were
// loaded, raw, read back through the line file codec at recovery, so that
// the lines come back exactly as the load made them. The region ends with
// a frame 'E': u64 lines (base 1) or bytes (base 2), u64 bytes of the region
// before it, u32 CRC-32C of those bytes (base 2; 0 for base 1, whose frames
// carry their own). Until 'E' is there the base counts as missing; a base 2
// journal then falls back on the file itself, if it is still the file that
// was loaded (device, inode, mtime and size).
//
// After the region, in the order they happened:
//   'C' one key's changes: var seq (1, 2, ... in each file), then operations,
//       each a byte and its fields, applied in order over the lines:
//         'i' var n, line     insert the line so that it becomes line n
//         's' var n, line     line n takes these bytes
//         'r' var n, var k    remove lines n to n + k - 1
//         'u' var n, var k, var j
//                             insert copies of the lines the frame's 'r'
//                             ops removed before it, the j-th to the
//                             (j + k - 1)-th of them (from 0: each op's
//                             lines from the top down, the ops in order),
//                             so that they become lines n to n + k - 1
//         'y' var n, var k, var m
//                             insert copies of lines m to m + k - 1 (as
//                             they are before the op) so that they become
//                             lines n to n + k - 1
//       A copy is each line's field as a line of its own would give it
//       ('u' and 'y' came after the rest of version 2: a reader without
//       them stops at the first frame that holds one). The writer uses them
//       for inserted lines it has found to hold what those lines hold: a
//       block moved (the lines it removed) or copied (lines above every
//       line the frame changes, so that they are the same before and after
//       it), so that a big block costs the journal a few bytes.
//       and last 'c': where the cursor is after the key: svar line of the
//       cursor, svar index in the line, svar first line shown, svar scroll,
//       u8 insert mode, svar begin mark index, svar its line, svar end mark
//       index, svar its line. A frame is applied whole or not at all: one
//       whose operations do not fit the text ends the reading.
//   'S' a save's step: var seq of the last 'C' before it, u8 step, then
//         1 temp made: str path, u64 dev, u64 ino, str target
//         2 copy of the old file made: str path, u64 dev, u64 ino, i64 size,
//           str target, u64 dev, u64 ino, i64 mtime of the old file
//         3 written in place, 4 placed, 5 ended: str target
//
// A journal grows by its changes; when it holds more than twice the text
// (and 64 KiB), the next key starts a new one whose base is the text as it
// is then, which names the old one as replaced; the old one goes once the
// new base is on disk, and takes the same frames until then. Recovery takes
// the newest of such a pair whose base is whole.
//
// ---- what each ending loses ---------------------------------------------------------
//
// Every change is written (write(2)) before the next key is read: a kill,
// a crash of the program or of its terminal loses nothing. The thread puts
// the journal on disk (fdatasync) within a second of a change, and as soon
// as the editor has waited 40 ms for a key: a power cut loses at most the
// changes of the last second. Until a file's bytes are copied into its
// journal (a bigger file's take the thread a moment after the first
// change), the file itself is the base: should another program remove or
// change it in that moment and the program then be killed, or the power
// fail before the copy is on disk, those changes are lost too; a base of
// lines is written before the next key, and is on disk with it.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "appendfile.h"
#include "console.h"
#include "lines.h"
#include "linefile.h"
#include "screen.h"
#include "state.h"
#include "undo.h"

namespace {

// ---- CRC-32C ----------------------------------------------------------------------------

struct crc_tables {
  std::uint32_t t[8][256];
  crc_tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};
const crc_tables tables;

std::uint32_t crc_soft(std::uint32_t c, const unsigned char* p, std::size_t n) {
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= c;
    c = tables.t[7][w & 0xFF] ^ tables.t[6][(w >> 8) & 0xFF] ^ tables.t[5][(w >> 16) & 0xFF] ^
        tables.t[4][(w >> 24) & 0xFF] ^ tables.t[3][(w >> 32) & 0xFF] ^ tables.t[2][(w >> 40) & 0xFF] ^
        tables.t[1][(w >> 48) & 0xFF] ^ tables.t[0][w >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ tables.t[0][(c ^ *p++) & 0xFF];
  return c;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("sse4.2"))) std::uint32_t crc_hard(std::uint32_t c, const unsigned char* p, std::size_t n) {
  std::uint64_t c64 = c;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    c64 = __builtin_ia32_crc32di(c64, w);
    p += 8;
    n -= 8;
  }
  c = static_cast<std::uint32_t>(c64);
  while (n--) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}
const bool have_crc_instruction = __builtin_cpu_supports("sse4.2");
#endif

// ---- bytes ---------------------------------------------------------------------------------

void put_u8(std::string& b, unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); }
void put_u32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u64(std::string& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_var(std::string& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<char>(v));
}
void put_svar(std::string& b, long long v) {
  put_var(b, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}
void put_str(std::string& b, const std::string& s) {
  put_u32(b, static_cast<std::uint32_t>(s.size()));
  b += s;
}
void set_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t get_u32_at(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reading the fields of a frame's body; any field past its end makes it bad.
struct reader {
  const unsigned char* p;
  const unsigned char* end;
  bool bad = false;

  bool has(std::size_t n) {
    if (bad || static_cast<std::size_t>(end - p) < n) bad = true;
    return !bad;
  }
  bool done() const { return p == end; }
  unsigned u8() { return has(1) ? *p++ : 0; }
  std::uint32_t u32() {
    if (!has(4)) return 0;
    std::uint32_t v = get_u32_at(p);
    p += 4;
    return v;
  }
  std::uint64_t u64() {
    if (!has(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    p += 8;
    return v;
  }
  std::uint64_t var() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (!has(1)) return 0;
      unsigned char c = *p++;
      v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
    bad = true;
    return 0;
  }
  long long svar() {
    std::uint64_t v = var();
    return static_cast<long long>((v >> 1) ^ (~(v & 1) + 1));
  }
  std::string str() {
    std::uint32_t n = u32();
    if (!has(n)) return {};
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
};

// ---- frames ----------------------------------------------------------------------------------

constexpr std::size_t FRAME_HEAD = 5;  // size and type
constexpr std::size_t FRAME_TAIL = 4;  // CRC
constexpr std::uint32_t MOST_FRAME = 1u << 30;
constexpr std::size_t CHUNK = 1u << 20;                                 // bytes of a base frame, about
constexpr std::size_t END_FRAME = FRAME_HEAD + 8 + 8 + 4 + FRAME_TAIL;  // an 'E' frame
constexpr long long SLACK = 64 * 1024;  // a journal may exceed twice its text by this much
constexpr std::size_t SMALL_BASE = 1u << 20;  // a base this small is written before the next key
constexpr long long GROW = 1 << 20;           // the file is made longer by this much at a time
constexpr std::size_t COPY_CHUNK = 1u << 18;  // bytes of the file copied at a time into a base
constexpr int VERSION = 2;
constexpr char MAGIC[8] = {'S', 'C', 'R', 'E', 'D', 'J', 'N', 'L'};

enum : unsigned char { BASE_NONE = 0, BASE_LINES = 1, BASE_FILE = 2 };
enum : unsigned char { SAVE_BEGUN = 0, SAVE_TEMP = 1, SAVE_COPY = 2, SAVE_WRITTEN = 3, SAVE_PLACED = 4 };

// Begin a frame of a type at the end of b; where it starts.
std::size_t open_frame(std::string& b, char type) {
  std::size_t at = b.size();
  b.append(4, '\0');
  b.push_back(type);
  return at;
}

// Close the frame begun at `at`: its size, and its CRC unless `later`
// (a job fills it in, see seal_frames).
void close_frame(std::string& b, std::size_t at, bool later = false) {
  set_u32(b, at, static_cast<std::uint32_t>(b.size() - at - 4));
  put_u32(b, later ? 0 : journal_format::crc32c(b.data() + at, b.size() - at));
}

// Fill in the CRCs of the frames that make up b.
void seal_frames(std::string& b) {
  for (std::size_t at = 0; at + FRAME_HEAD + FRAME_TAIL <= b.size();) {
    std::size_t body = get_u32_at(reinterpret_cast<const unsigned char*>(b.data() + at));
    std::size_t end = at + 4 + body;
    set_u32(b, end, journal_format::crc32c(b.data() + at, end - at));
    at = end + FRAME_TAIL;
  }
}

// A frame found in some bytes.
struct frame {
  char type = 0;
  reader body{nullptr, nullptr};
  std::size_t length = 0;  // bytes of the whole frame
};

enum class found : unsigned char { whole, cut, bad };

// Look for a whole frame at the start of n bytes at p.
found frame_at(const unsigned char* p, std::size_t n, frame& f) {
  if (n < FRAME_HEAD + FRAME_TAIL) return found::cut;
  std::uint32_t size = get_u32_at(p);
  if (size < 1 || size > MOST_FRAME) return found::bad;
  if (n - 4 - FRAME_TAIL < size) return found::cut;
  if (journal_format::crc32c(p, 4 + size) != get_u32_at(p + 4 + size)) return found::bad;
  f.type = static_cast<char>(p[4]);
  f.body = reader{p + FRAME_HEAD, p + 4 + size};
  f.length = 4 + size + FRAME_TAIL;
  return found::whole;
}

// ---- lines -------------------------------------------------------------------------------------

// The bytes of a record worth keeping: up to its last byte that is not zero.
int kept_bytes(const row* r) {
  int n = LINE_LEN;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, r->a + n - 8, 8);
    if (w) break;
    n -= 8;
  }
  while (n > 0 && r->a[n - 1] == 0) --n;
  return n;
}

constexpr std::size_t CHARACTER_BYTES = 1 + 4;  // a character of a line's table: u8 place, u32 character

// The characters of a record's table, as a line's field ends with them
// (without their count).
std::string characters_of(const row* r) {
  std::string c;
  for (int i = 0; has_wide(r) && i < LINE_LEN; ++i) {
    if (!r->wide[i]) continue;
    put_u8(c, static_cast<unsigned>(i));
    put_u32(c, r->wide[i]);
  }
  return c;
}

void put_line_bytes(std::string& b, int cct, const char* s, int n, const std::string& characters = "") {
  put_var(b, static_cast<std::uint64_t>(cct));
  put_var(b, static_cast<std::uint64_t>(n));
  b.append(s, static_cast<std::size_t>(n));
  put_var(b, characters.size() / CHARACTER_BYTES);
  b += characters;
}

void put_line(std::string& b, const row* r) {
  put_line_bytes(b, r->cct < 0 ? 0 : r->cct, r->a, kept_bytes(r), characters_of(r));
}

// Read a line into a record; false when the field is not one (or there is
// no memory for the table of its characters).
bool get_line(reader& rd, row* r) {
  std::uint64_t cct = rd.var();
  std::uint64_t n = rd.var();
  if (rd.bad || cct > LINE_LEN || n > LINE_LEN || !rd.has(n)) return false;
  std::memset(r->a, 0, LINE_LEN);
  clear_wide(r);
  std::memcpy(r->a, rd.p, n);
  rd.p += n;
  r->cct = static_cast<short>(cct);
  const std::uint64_t w = rd.var();
  if (rd.bad || w > LINE_LEN || !rd.has(w * CHARACTER_BYTES)) return false;
  for (std::uint64_t k = 0; k < w; ++k) {
    const unsigned i = rd.u8();
    const char32_t c = rd.u32();
    // A character apart stands at a stand-in byte and is one no byte holds.
    if (i >= LINE_LEN || r->a[i] != STAND_IN || c > 0x10FFFF || place_of(c).wide != c) return false;
    if (!put_place(r, static_cast<int>(i), {STAND_IN, c})) return false;
  }
  return true;
}

// Skip a line's field; false when it is not one.
bool skip_line(reader& rd) {
  std::uint64_t cct = rd.var();
  std::uint64_t n = rd.var();
  if (rd.bad || cct > LINE_LEN || n > LINE_LEN || !rd.has(n)) return false;
  rd.p += n;
  const std::uint64_t w = rd.var();
  if (rd.bad || w > LINE_LEN || !rd.has(w * CHARACTER_BYTES)) return false;
  rd.p += w * CHARACTER_BYTES;
  return true;
}

// About the bytes a line takes in the journal.
long long line_size(const row* r) { return 3 + kept_bytes(r) + static_cast<long long>(characters_of(r).size()); }

// ---- lines being rebuilt -------------------------------------------------------------------------

// The lines of a text being rebuilt, in blocks, so that inserting and
// removing in the middle of a long text stays cheap; the place last used is
// kept, since changes come near each other.
class line_seq {
 public:
  line_seq() = default;
  line_seq(const line_seq&) = delete;
  line_seq& operator=(const line_seq&) = delete;
  ~line_seq() {
    for (auto& b : blocks_)
      for (row* r : b) free_record(r);
  }
  long size() const { return n_; }
  void push_back(row* r) {
    if (blocks_.empty() || blocks_.back().size() >= SPLIT) blocks_.emplace_back();
    blocks_.back().push_back(r);
    ++n_;
  }
  // Insert a line so that it has index i (0 <= i <= size).
  void insert(long i, row* r) {
    if (i == n_) {
      push_back(r);
      return;
    }
    auto [b, o] = locate(i);
    auto& v = blocks_[b];
    v.insert(v.begin() + o, r);
    ++n_;
    if (v.size() > 2 * SPLIT) {
      std::vector<row*> tail(v.begin() + SPLIT, v.end());
      v.resize(SPLIT);
      blocks_.insert(blocks_.begin() + static_cast<long>(b) + 1, std::move(tail));
    }
  }
  row* at(long i) {
    auto [b, o] = locate(i);
    return blocks_[b][o];
  }
  // Remove the line of index i and free it.
  void erase(long i) { free_record(take(i)); }
  // Remove the line of index i and give it to the caller.
  row* take(long i) {
    auto [b, o] = locate(i);
    auto& v = blocks_[b];
    row* r = v[o];
    v.erase(v.begin() + o);
    --n_;
    if (v.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<long>(b));
      hint_b_ = 0;
      hint_start_ = 0;
    }
    return r;
  }
  // Hand the lines over, in order.
  std::vector<row*> hand_over() {
    std::vector<row*> all;
    all.reserve(static_cast<std::size_t>(n_));
    for (auto& b : blocks_) all.insert(all.end(), b.begin(), b.end());
    blocks_.clear();
    n_ = 0;
    return all;
  }

 private:
  static constexpr std::size_t SPLIT = 512;
  std::pair<std::size_t, std::size_t> locate(long i) {
    if (hint_b_ >= blocks_.size()) hint_b_ = 0, hint_start_ = 0;
    while (i < hint_start_) {
      --hint_b_;
      hint_start_ -= static_cast<long>(blocks_[hint_b_].size());
    }
    while (i >= hint_start_ + static_cast<long>(blocks_[hint_b_].size())) {
      hint_start_ += static_cast<long>(blocks_[hint_b_].size());
      ++hint_b_;
    }
    return {hint_b_, static_cast<std::size_t>(i - hint_start_)};
  }
  std::vector<std::vector<row*>> blocks_;
  long n_ = 0;
  std::size_t hint_b_ = 0;
  long hint_start_ = 0;
};

// ---- the header ----------------------------------------------------------------------------------

struct header {
  long long pid = 0, started_ns = 0, created_ns = 0;
  unsigned base = BASE_NONE;
  long long region_at = 0, region_len = 0, base_lines = 0;
  con::FileId file;
  long long file_size = 0;
  long long read_limit = 0;
  std::string path, title, replaces;
  bool utf8 = false;  // the text is of UTF-8 characters
};

std::string encode_header(const header& h) {
  std::string b;
  std::size_t at = open_frame(b, 'H');
  b.append(MAGIC, sizeof MAGIC);
  put_u32(b, VERSION);
  put_u64(b, static_cast<std::uint64_t>(h.pid));
  put_u64(b, static_cast<std::uint64_t>(h.started_ns));
  put_u64(b, static_cast<std::uint64_t>(h.created_ns));
  put_u8(b, h.base);
  put_u64(b, static_cast<std::uint64_t>(h.region_at));
  put_u64(b, static_cast<std::uint64_t>(h.region_len));
  put_u64(b, static_cast<std::uint64_t>(h.base_lines));
  put_u8(b, h.file.known ? 1 : 0);
  put_u64(b, h.file.dev);
  put_u64(b, h.file.ino);
  put_u64(b, static_cast<std::uint64_t>(h.file.mtime_ns));
  put_u64(b, static_cast<std::uint64_t>(h.file_size));
  put_u64(b, static_cast<std::uint64_t>(h.read_limit));
  put_str(b, h.path);
  put_str(b, h.title);
  put_str(b, h.replaces);
  put_u8(b, h.utf8 ? 1 : 0);
  close_frame(b, at);
  return b;
}

bool decode_header(reader rd, header& h) {
  if (!rd.has(sizeof MAGIC) || std::memcmp(rd.p, MAGIC, sizeof MAGIC) != 0) return false;
  rd.p += sizeof MAGIC;
  if (rd.u32() != VERSION) return false;
  h.pid = static_cast<long long>(rd.u64());
  h.started_ns = static_cast<long long>(rd.u64());
  h.created_ns = static_cast<long long>(rd.u64());
  h.base = rd.u8();
  h.region_at = static_cast<long long>(rd.u64());
  h.region_len = static_cast<long long>(rd.u64());
  h.base_lines = static_cast<long long>(rd.u64());
  h.file.known = rd.u8() != 0;
  h.file.dev = rd.u64();
  h.file.ino = rd.u64();
  h.file.mtime_ns = static_cast<long long>(rd.u64());
  h.file_size = static_cast<long long>(rd.u64());
  h.read_limit = static_cast<long long>(rd.u64());
  h.path = rd.str();
  h.title = rd.str();
  h.replaces = rd.str();
  h.utf8 = rd.u8() != 0;
  return !rd.bad && h.base <= BASE_FILE && h.region_at >= 0 && h.region_len >= 0;
}

// Read the header frame of a journal file.
bool read_header(int fd, header& h, long long& header_end) {
  unsigned char head[4];
  if (con::read_at(fd, head, 4, 0) != 4) return false;
  std::uint32_t size = get_u32_at(head);
  if (size < 1 || size > (1u << 20)) return false;
  std::string b(4 + size + FRAME_TAIL, '\0');
  if (con::read_at(fd, b.data(), b.size(), 0) != static_cast<long long>(b.size())) return false;
  frame f;
  if (frame_at(reinterpret_cast<const unsigned char*>(b.data()), b.size(), f) != found::whole || f.type != 'H')
    return false;
  header_end = static_cast<long long>(f.length);
  return decode_header(f.body, h) && h.region_at >= header_end;
}

// ---- the base -------------------------------------------------------------------------------------

// The lines of the text at a moment, as the frames of a base region.
struct snapshot {
  std::string head;   // the 'F' frame, when the lines were read from bytes still held
  std::string raw;    // those bytes
  std::string bytes;  // 'L' frames and the 'E' frame
  long long lines = 0;
  std::atomic<bool> sealed{false};  // the CRCs are filled in
  long long size() const { return static_cast<long long>(head.size() + raw.size() + bytes.size()); }
};

constexpr std::size_t RAW_CRC_AT = FRAME_HEAD + 8;  // where the 'F' frame holds the CRC of the bytes

// Fill in the CRCs of a snapshot's frames.
void seal_snapshot(snapshot& s) {
  if (!s.head.empty()) {
    set_u32(s.head, RAW_CRC_AT, journal_format::crc32c(s.raw.data(), s.raw.size()));
    seal_frames(s.head);
  }
  seal_frames(s.bytes);
  s.sealed = true;
}

// Write a snapshot's region at `at`, with the thread's write-back when
// `back`; false when it could not all be written.
bool put_snapshot(con::Appended& f, const snapshot& s, long long at, bool back) {
  for (const std::string* part : {&s.head, &s.raw, &s.bytes}) {
    for (std::size_t done = 0; done < part->size(); done += CHUNK) {
      const std::size_t n = std::min(CHUNK, part->size() - done);
      if (!con::put_at(f, at + static_cast<long long>(done), part->data() + done, n)) return false;
      if (back) con::start_writeback(f, at + static_cast<long long>(done), n);
    }
    at += static_cast<long long>(part->size());
  }
  return true;
}

// Take the lines of the text, but for `skip` (a line just inserted, whose
// report comes after it is linked).
std::shared_ptr<snapshot> take_snapshot(const row* skip) {
  auto s = std::make_shared<snapshot>();
  const linefile::source& src = text_source();
  const bool origins = src.file.data != nullptr;
  if (origins) {  // the bytes the lines were read from, and how they were read
    std::string& h = s->head;
    std::size_t f = open_frame(h, 'F');
    put_u64(h, src.file.size);
    put_u32(h, 0);  // the CRC of the bytes, filled in with the frame's
    put_u64(h, src.text_end);
    put_u8(h, static_cast<unsigned>(src.rules));
    put_u8(h, static_cast<unsigned>(src.saves));
    put_u8(h, static_cast<unsigned>(src.usual));
    put_u8(h, src.final_end ? 1 : 0);
    put_u8(h, src.returns_inside ? 1 : 0);
    put_u8(h, src.utf8 ? 1 : 0);
    close_frame(h, f, true);
    s->raw.assign(src.file.data, src.file.size);
  }
  std::string& b = s->bytes;
  std::size_t at = 0;
  std::size_t count_at = 0;
  std::uint32_t in_frame = 0;
  line_copy read_as;  // a line the list holds as read, as its record
  for (long i = 0, lines = lines_in_text(); i < lines; ++i) {
    const line_ref l = line_ref_at(i);
    if (l.record && l.record == skip) continue;
    if (!l.record) linefile::decode(src, l.from, &read_as.line);
    const row* p = l.record ? l.record : &read_as.line;
    if (in_frame == 0) {
      at = open_frame(b, 'L');
      count_at = b.size();
      put_u32(b, 0);
    }
    put_line(b, p);
    if (origins) put_var(b, p->from.known() ? p->from.bits() : 0);
    ++in_frame;
    ++s->lines;
    if (b.size() - at >= CHUNK) {
      set_u32(b, count_at, in_frame);
      close_frame(b, at, true);
      in_frame = 0;
    }
  }
  if (in_frame) {
    set_u32(b, count_at, in_frame);
    close_frame(b, at, true);
  }
  const std::size_t data = b.size();
  at = open_frame(b, 'E');
  put_u64(b, static_cast<std::uint64_t>(s->lines));
  put_u64(b, data);
  put_u32(b, 0);
  close_frame(b, at, true);
  // A small one is sealed at once, and written by the editor itself.
  if (s->size() <= static_cast<long long>(SMALL_BASE)) seal_snapshot(*s);
  return s;
}

// ---- what a journal holds ----------------------------------------------------------------------

// The cursor and the marks as a change left them.
struct cursor_at {
  long long line = 1, arr = 0, page = 1, tck = 0;
  unsigned ins = 1;
  long long xx1 = 0, yy1 = 0, xx2 = 0, yy2 = 0;
};

// The last save a journal tells of.
struct save_seen {
  bool any = false;          // a save began
  std::string text_journal;  // the journal of the text being saved, "" for none
  long long text_seq = 0;    // its last change frame then
  bool temp = false, copy = false, written = false, placed = false;
  std::string temp_path, copy_path, target;
  con::FileId temp_id, copy_id, old_id;
  long long old_size = 0;
};

// What reading a journal's frames after its base found.
struct log_read {
  bool whole = true;
  long changes = 0;
  long long last_seq = 0;
  bool has_cursor = false;
  cursor_at cursor;
  save_seen save;
};

void read_cursor(reader& rd, cursor_at& c) {
  c.line = rd.svar();
  c.arr = rd.svar();
  c.page = rd.svar();
  c.tck = rd.svar();
  c.ins = rd.u8();
  c.xx1 = rd.svar();
  c.yy1 = rd.svar();
  c.xx2 = rd.svar();
  c.yy2 = rd.svar();
}

// Check a change frame's operations against a text of `size` lines without
// applying them; false when one does not fit.
bool fits(reader rd, long size, cursor_at& c) {
  std::uint64_t removed = 0;  // lines the frame's 'r' ops removed so far
  for (;;) {
    unsigned op = rd.u8();
    if (rd.bad) return false;
    if (op == 'c') {
      read_cursor(rd, c);
      return !rd.bad && rd.done();
    }
    std::uint64_t n = rd.var();
    if (rd.bad || n < 1) return false;
    if (op == 'i') {
      if (n > static_cast<std::uint64_t>(size) + 1 || !skip_line(rd)) return false;
      ++size;
    } else if (op == 's') {
      if (n > static_cast<std::uint64_t>(size) || !skip_line(rd)) return false;
    } else if (op == 'r') {
      std::uint64_t k = rd.var();
      if (rd.bad || k < 1 || n + k - 1 > static_cast<std::uint64_t>(size) || static_cast<std::uint64_t>(size) <= k)
        return false;
      size -= static_cast<long>(k);
      removed += k;
    } else if (op == 'u' || op == 'y') {
      const std::uint64_t k = rd.var(), from = rd.var();
      if (rd.bad || k < 1 || k > (1u << 30) || n > static_cast<std::uint64_t>(size) + 1) return false;
      if (op == 'u' && (from > removed || k > removed - from)) return false;
      if (op == 'y' && (from < 1 || from - 1 + k > static_cast<std::uint64_t>(size))) return false;
      size += static_cast<long>(k);
    } else {
      return false;
    }
  }
}

// A new record holding what r holds, as a line's field gives it back.
row* copy_of(const row* r) {
  static std::string field;
  field.clear();
  put_line(field, r);
  row* c = new_record();
  if (!c) return nullptr;
  reader rd{reinterpret_cast<const unsigned char*>(field.data()),
            reinterpret_cast<const unsigned char*>(field.data() + field.size())};
  if (!get_line(rd, c)) {
    free_record(c);
    return nullptr;
  }
  return c;
}

// Apply a change frame's operations, which fit.
bool apply(reader rd, line_seq& lines) {
  std::vector<row*> removed;  // the lines the frame's 'r' ops removed, in order, for 'u'
  struct free_removed {
    std::vector<row*>& v;
    ~free_removed() {
      for (row* r : v) free_record(r);
    }
  } own_removed{removed};
  for (;;) {
    unsigned op = rd.u8();
    if (op == 'c') return true;
    long n = static_cast<long>(rd.var());
    if (op == 'u' || op == 'y') {
      const long k = static_cast<long>(rd.var()), from = static_cast<long>(rd.var());
      std::vector<row*> made;
      made.reserve(static_cast<std::size_t>(k));
      for (long j = 0; j < k; ++j) {
        row* c = copy_of(op == 'u' ? removed[static_cast<std::size_t>(from + j)] : lines.at(from - 1 + j));
        if (!c) {
          for (row* m : made) free_record(m);
          return false;
        }
        made.push_back(c);
      }
      for (long j = 0; j < k; ++j) lines.insert(n - 1 + j, made[static_cast<std::size_t>(j)]);
      continue;
    }
    if (op == 'i') {
      row* r = new_record();
      if (!r) return false;
      if (!get_line(rd, r)) {
        free_record(r);
        return false;
      }
      lines.insert(n - 1, r);
    } else if (op == 's') {
      if (!get_line(rd, lines.at(n - 1))) return false;
    } else {
      long k = static_cast<long>(rd.var());
      for (long i = 0; i < k; ++i) removed.push_back(lines.take(n - 1));
    }
  }
}

void read_save(reader rd, save_seen& s) {
  rd.var();
  unsigned step = rd.u8();
  if (rd.bad) return;
  if (step == SAVE_BEGUN) {
    s = save_seen{};
    s.any = true;
    s.text_journal = rd.str();
    s.text_seq = static_cast<long long>(rd.var());
  } else if (step == SAVE_TEMP) {
    s.temp = true;
    s.temp_path = rd.str();
    s.temp_id.dev = rd.u64();
    s.temp_id.ino = rd.u64();
    s.temp_id.known = true;
    s.target = rd.str();
  } else if (step == SAVE_COPY) {
    s.copy = true;
    s.copy_path = rd.str();
    s.copy_id.dev = rd.u64();
    s.copy_id.ino = rd.u64();
    s.copy_id.known = true;
    s.old_size = static_cast<long long>(rd.u64());
    s.target = rd.str();
    s.old_id.dev = rd.u64();
    s.old_id.ino = rd.u64();
    s.old_id.mtime_ns = static_cast<long long>(rd.u64());
    s.old_id.known = true;
  } else if (step == SAVE_WRITTEN) {
    s.written = true;
  } else if (step == SAVE_PLACED) {
    s.placed = true;
  }
}

// Read the frames of a journal after its base, applying its changes to
// `lines` when it is not null.
log_read read_log(const std::string& bytes, line_seq* lines) {
  log_read got;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0, n = bytes.size();
  while (at < n) {
    frame f;
    if (frame_at(p + at, n - at, f) != found::whole) {
      // Zero bytes to the end: the room the file was given ahead of its frames.
      if (std::all_of(p + at, p + n, [](unsigned char c) { return c == 0; })) n = at;
      break;
    }
    if (f.type == 'C') {
      reader rd = f.body;
      long long seq = static_cast<long long>(rd.var());
      cursor_at c;
      if (rd.bad || seq != got.last_seq + 1) break;
      if (lines && !fits(rd, lines->size(), c)) break;
      if (lines && !apply(rd, *lines)) break;
      got.last_seq = seq;
      ++got.changes;
      got.cursor = c;
      got.has_cursor = true;
    } else if (f.type == 'S') {
      read_save(f.body, got.save);
    } else {
      break;
    }
    at += f.length;
  }
  got.whole = at == n;
  return got;
}

// Rebuild the base of a journal into `lines`: false when it cannot be. A
// base of the file's bytes gives them to `text`, when it is not null, and
// each line its origin among them.
bool read_base(int fd, const header& h, line_seq& lines, linefile::source* text = nullptr) {
  if (h.base == BASE_LINES) {
    // The bytes the lines were read from, when the region begins with them.
    linefile::source kept;
    struct release_kept {
      linefile::source& s;
      ~release_kept() { linefile::release(s); }
    } own_kept{kept};
    long long skip = 0;  // bytes of the region before the 'L' frames
    {
      std::string first(static_cast<std::size_t>(std::min<long long>(h.region_len, 256)), '\0');
      if (con::read_at(fd, first.data(), first.size(), h.region_at) != static_cast<long long>(first.size()))
        return false;
      frame f;
      if (frame_at(reinterpret_cast<const unsigned char*>(first.data()), first.size(), f) == found::whole &&
          f.type == 'F') {
        const std::uint64_t n = f.body.u64();
        const std::uint32_t crc = f.body.u32();
        const std::uint64_t text_end = f.body.u64();
        const unsigned rules = f.body.u8(), saves = f.body.u8(), usual = f.body.u8();
        const unsigned final_end = f.body.u8(), returns_inside = f.body.u8(), utf8 = f.body.u8();
        if (f.body.bad || !f.body.done() || n > static_cast<std::uint64_t>(h.region_len) || text_end > n || rules > 1 ||
            saves > 1 || usual > 3)
          return false;
        skip = static_cast<long long>(f.length + n);
        if (skip > h.region_len) return false;
        con::TextIn in;
        bool read =
            con::text_open_part(in, fd, h.region_at + static_cast<long long>(f.length), static_cast<long long>(n)) &&
            con::text_read_all(in, kept.file);
        con::text_close(in);
        if (!read || kept.file.size != n || journal_format::crc32c(kept.file.data, kept.file.size) != crc) return false;
        kept.text_end = static_cast<std::size_t>(text_end);
        kept.rules = static_cast<linefile::form>(rules);
        kept.saves = static_cast<linefile::form>(saves);
        kept.usual = static_cast<linefile::ending>(usual);
        kept.final_end = final_end != 0;
        kept.returns_inside = returns_inside != 0;
        kept.utf8 = utf8 != 0;
      }
    }
    const bool origins = kept.file.data != nullptr;
    std::string region(static_cast<std::size_t>(h.region_len - skip), '\0');
    if (con::read_at(fd, region.data(), region.size(), h.region_at + skip) != h.region_len - skip) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(region.data());
    std::size_t at = 0;
    for (;;) {
      frame f;
      if (frame_at(p + at, region.size() - at, f) != found::whole) return false;
      if (f.type == 'E') {
        std::uint64_t count = f.body.u64();
        std::uint64_t data = f.body.u64();
        const bool ok =
            !f.body.bad && data == at && count == static_cast<std::uint64_t>(lines.size()) && lines.size() > 0;
        if (ok && origins && text) {  // the lines' bytes go with them
          linefile::release(*text);
          *text = kept;
          kept = linefile::source{};
        }
        return ok;
      }
      if (f.type != 'L') return false;
      std::uint32_t k = f.body.u32();
      for (std::uint32_t i = 0; i < k; ++i) {
        row* r = new_record();
        if (!r) return false;
        if (!get_line(f.body, r)) {
          free_record(r);
          return false;
        }
        if (origins) {  // where the line's bytes lie among them
          const origin from = origin::of_bits(f.body.var());
          if (f.body.bad || (from.bits() != 0 && (!from.known() || from.end() > kept.file.size))) {
            free_record(r);
            return false;
          }
          r->from = from;
        }
        lines.push_back(r);
      }
      if (!f.body.done()) return false;
      at += f.length;
    }
  }
  if (h.base != BASE_FILE) return false;
  // The file's bytes, whole by the CRC of the end frame; else the file itself
  // when it is still the one that was loaded.
  const long long data = h.region_len - static_cast<long long>(END_FRAME);
  bool copy_whole = false;
  if (data >= 0) {
    std::string end(END_FRAME, '\0');
    frame f;
    if (con::read_at(fd, end.data(), end.size(), h.region_at + data) == static_cast<long long>(END_FRAME) &&
        frame_at(reinterpret_cast<const unsigned char*>(end.data()), end.size(), f) == found::whole && f.type == 'E') {
      std::uint64_t bytes = f.body.u64();
      std::uint64_t before = f.body.u64();
      std::uint32_t crc = f.body.u32();
      if (!f.body.bad && bytes == static_cast<std::uint64_t>(data) && before == bytes) {
        std::string chunk(CHUNK, '\0');
        std::uint32_t c = 0;
        long long done = 0;
        while (done < data) {
          std::size_t want = static_cast<std::size_t>(std::min<long long>(CHUNK, data - done));
          if (con::read_at(fd, chunk.data(), want, h.region_at + done) != static_cast<long long>(want)) break;
          c = journal_format::crc32c(chunk.data(), want, c);
          done += static_cast<long long>(want);
        }
        copy_whole = done == data && c == crc;
      }
    }
  }
  con::TextIn* in = new con::TextIn;
  std::unique_ptr<con::TextIn> own(in);
  bool opened = false;
  if (copy_whole) {
    opened = con::text_open_part(*in, fd, h.region_at, data);
  } else if (!h.path.empty() && h.file.known) {
    struct stat st;
    if (::stat(h.path.c_str(), &st) == 0 && st.st_size == h.file_size &&
        con::same_file(con::file_id(h.path.c_str()), h.file))
      opened = con::text_open(*in, h.path.c_str()) && con::same_file(in->id, h.file);
    if (!opened) con::text_close(*in);
  }
  if (!opened) return false;
  linefile::lines_read got =
      linefile::read(*in, h.read_limit > 0 ? h.read_limit : load_limit, line_format_saves, h.utf8);
  con::text_close(*in);
  bool ok = got.result == linefile::load::done || got.result == linefile::load::capped;
  for (long i = 0; ok && i < got.lines.count; ++i) {
    row* r = new_record();
    if (!r) {
      ok = false;
      break;
    }
    linefile::decode(got.text, origin::of_bits(got.lines.line[i]), r);
    lines.push_back(r);
  }
  linefile::free_table(got.lines);
  if (ok && text) {
    linefile::release(*text);
    *text = got.text;
  } else {
    linefile::release(got.text);
  }
  return ok && lines.size() > 0;
}

// Read the frames after a journal's base: from the end of the region to the end of the file.
bool read_tail(int fd, const header& h, std::string& tail) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  const long long from = h.region_at + h.region_len;
  if (st.st_size <= from) {
    tail.clear();
    return true;
  }
  tail.resize(static_cast<std::size_t>(st.st_size - from));
  long long got = con::read_at(fd, tail.data(), tail.size(), from);
  if (got < 0) return false;
  tail.resize(static_cast<std::size_t>(got));
  return true;
}

// Tell whether a journal's base is whole, without keeping its lines.
bool base_whole(int fd, const header& h) {
  if (h.base == BASE_NONE) return false;
  line_seq lines;
  return read_base(fd, h, lines);
}

// ---- this run's journal -----------------------------------------------------------------------------

// How the writing of a journal's base went.
constexpr int BASE_WRITING = 0;  // the thread has it still
constexpr int BASE_WHOLE = 1;    // written and on disk
constexpr int BASE_FAILED = -1;  // it could not be written (the disk is full, or failing)
constexpr int BASE_STALE = -2;   // the file changed on disk before its bytes were copied
constexpr int BASE_GONE = -3;    // the journal went before its base was written: the thread leaves it

// One journal file of this run.
struct journal_file {
  con::AppendedRef file;                   // null when none
  std::string name;                        // its name in the state directory
  long long end = 0;                       // where the next frame goes
  long long seq = 0;                       // the last change frame's sequence number
  long long base_size = 0;                 // bytes of its base region
  std::shared_ptr<std::atomic<int>> base;  // BASE_WRITING, BASE_WHOLE, BASE_FAILED or BASE_STALE
  bool ours = true;                        // written by this run (false: a journal found and adopted)
  std::string text_name, text_title;       // `name` and `title` when it began: its file
  long long room = 0;                      // the file's length: zero bytes after `end`
};

// A change noted and not yet written.
struct pending_op {
  char what;     // 'i', 's' or 'r'
  long line;     // its line number when it was made
  long count;    // 'r': lines removed
  const row* r;  // 'i', 's': the line, whose bytes are read when the op is written;
                 // null once they were taken, at `at` in the pool
  std::uint32_t at;
  short n, cct;
  std::uint16_t characters;  // bytes of the line's characters apart after its n bytes in the pool
  long long grows;           // what the op adds to the size of the text (negative: takes away)
};

bool enabled = true;    // a journal is wanted
bool broken = false;    // one could not be kept: none is tried again
bool told = false;      // the user was told why
int trouble_errno = 0;  // why it could not be kept
bool saying = false;    // the user is being told (a key is read meanwhile)

journal_file cur;                 // the text's journal
std::vector<journal_file> older;  // journals cur replaces, until its base is on disk
journal_file save_j;              // the journal of a save going on, which holds no text

std::vector<pending_op> ops;                             // changes since the last written
std::string pool;                                        // bytes of lines removed after a change
// The lines removed since the last frame written, as the 'r' ops tell of
// them: each line's field (put_line) in `gone`, at gone_at (length 0: not
// kept, past GONE_MOST), and whether it lay above the lines its op had
// removed before it (a run removed from the bottom up). An 'r' op's lines
// are the entries from its `at` on, `count` of them.
struct gone_line {
  std::uint32_t at, length;
  bool above;
};
std::string gone;
std::vector<gone_line> gone_at;
constexpr std::size_t GONE_MOST = 64u << 20;             // bytes of lines removed kept for that, at most
std::unordered_map<const row*, std::size_t> pending_of;  // ops of lines still to be read, when many

// Where the changes start from.
bool from_file = false;  // the file `from_path` as `from_id`; else the lines
bool from_held = false;  // and the text's bytes (text_source) are that file's, as loaded
std::string from_path;
con::FileId from_id;
std::shared_ptr<snapshot> before;  // the lines before the changes noted, once taken
con::FileId text_file;             // the file the text belongs to, as loaded or saved
long long text_size = 0;           // about the bytes the text takes now

int dir_fd = -1;  // the state directory, once opened
std::string dir_path;
int serial = 0;  // journals this run has made

// Journals found and locked by this run, by name.
std::unordered_map<std::string, int> taken;

// ---- the state directory and names ---------------------------------------------------------------

std::string state_path() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/scred";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/scred";
  return "";
}

// Open the state directory, making it when `make`; its descriptor or -1.
int state_dir(bool make) {
  if (dir_fd >= 0) return dir_fd;
  if (!make) {
    struct stat st;
    const std::string path = state_path();
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return -1;
  }
  char path[PATH_MAX];
  dir_fd = con::open_state_dir(path, sizeof path);
  if (dir_fd >= 0) dir_path = path;
  return dir_fd;
}

std::uint64_t path_hash(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string hex(std::uint64_t v, int width = 0) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(v));
  return buf;
}

// The absolute path of a file, its directory's links resolved (the file
// itself need not exist).
std::string absolute(const char* path) {
  char real[PATH_MAX];
  if (::realpath(path, real)) return real;
  std::string p = path;
  std::size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (::realpath(dir.c_str(), real)) return std::string(real) + (real[1] ? "/" : "") + leaf;
  if (p[0] == '/') return p;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd)) return std::string(cwd) + (cwd[1] ? "/" : "") + p;
  return p;
}

// The path this run's text belongs to, or "" for untitled text.
std::string text_path() {
  if (std::strcmp(title, "UNTITLED") == 0 || name[0] == '\0') return "";
  return absolute(name);
}

// What a journal's name tells.
struct name_parts {
  bool ok = false;
  bool untitled = false;
  std::uint64_t hash = 0, dev = 0, ino = 0;
  long long pid = 0;
};

name_parts parse_name(const std::string& n) {
  name_parts p;
  const std::string suffix = ".journal";
  if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0) return p;
  std::string stem = n.substr(0, n.size() - suffix.size());
  std::vector<std::string> f;
  for (std::size_t at = 0;;) {
    std::size_t dash = stem.find('-', at);
    f.push_back(stem.substr(at, dash == std::string::npos ? std::string::npos : dash - at));
    if (dash == std::string::npos) break;
    at = dash + 1;
  }
  char* end = nullptr;
  if (f.size() == 3 && f[0] == "untitled") {
    p.untitled = true;
    p.pid = std::strtoll(f[1].c_str(), &end, 10);
    p.ok = *end == '\0';
    return p;
  }
  if (f.size() != 5) return p;
  p.hash = std::strtoull(f[0].c_str(), &end, 16);
  if (*end) return p;
  p.dev = std::strtoull(f[1].c_str(), &end, 16);
  if (*end) return p;
  p.ino = std::strtoull(f[2].c_str(), &end, 16);
  if (*end) return p;
  p.pid = std::strtoll(f[3].c_str(), &end, 10);
  p.ok = *end == '\0';
  return p;
}

std::string new_name(const std::string& path, const con::FileId& id) {
  const std::string tail = "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".journal";
  if (path.empty()) return "untitled" + tail;
  return hex(path_hash(path), 16) + "-" + hex(id.known ? id.dev : 0) + "-" + hex(id.known ? id.ino : 0) + tail;
}

// ---- telling the user ---------------------------------------------------------------------------------

// Note that no journal can be kept; the user is told once, at the next key.
void give_up(int why) {
  broken = true;
  trouble_errno = why;
  ops.clear();
  pool.clear();
  gone.clear();
  gone_at.clear();
  pending_of.clear();
  before.reset();
}

void tell_trouble() {
  if (told || saying) return;
  told = true;
  saying = true;
  struct said {
    ~said() { saying = false; }
  } done;  // also when the key wait ends the run
  unsigned char under[41 * 3 * 2];
  con::gettext(20, 12, 60, 14, under);
  const int x = con::wherex(), y = con::wherey();
  const int attr = con::screen.attr;
  msg_box(4, false);
  con::cputs("No journal can be kept. Press a KEY");
  con::getch();
  con::puttext(20, 12, 60, 14, under);
  con::screen.attr = attr;
  con::gotoxy(x, y);
}

// ---- writing frames ------------------------------------------------------------------------------------

// Write a frame at the end of a journal file; false when it could not be
// written whole (what was written of it is taken back).
bool put_frame(journal_file& j, const std::string& f) {
  const long long end = j.end + static_cast<long long>(f.size());
  if (end > j.room) {
    // The file is made longer a MiB at a time ahead of its frames: a write
    // that does not make it longer costs the system less.
    const long long room = (end + GROW) / GROW * GROW;
    if (con::set_size(*j.file, room)) j.room = room;
  }
  if (!con::put_at(*j.file, j.end, f.data(), f.size())) {
    con::set_size(*j.file, j.end);  // what was written of it goes, and the room after it
    j.room = j.end;
    return false;
  }
  j.end = end;
  con::mark_written(j.file);
  return true;
}

// The 'E' frame that ends a base of a file's `size` bytes with CRC `crc`.
std::string file_base_end(long long size, std::uint32_t crc) {
  std::string e;
  std::size_t f = open_frame(e, 'E');
  put_u64(e, static_cast<std::uint64_t>(size));
  put_u64(e, static_cast<std::uint64_t>(size));
  put_u32(e, crc);
  close_frame(e, f);
  return e;
}

// Held by the thread while it copies a piece of the text's bytes into a
// base: the bytes stay until the journal that wants them has gone (drop_file).
std::mutex held_copying;

// Close a journal file of this run and remove it; a base the thread has
// still to write is left unwritten.
void drop_file(journal_file& j) {
  if (j.base) {
    int writing = BASE_WRITING;
    // A base the thread copies from the text's bytes: once the piece it
    // may be copying now is done, it touches them no more.
    if (j.base->compare_exchange_strong(writing, BASE_GONE)) std::lock_guard<std::mutex> done(held_copying);
  }
  if (j.file && dir_fd >= 0) con::remove_file(dir_fd, j.name.c_str());
  j = journal_file{};
}

// The base of a file's bytes: the file open as `in` (closed here), as it
// was at `id`, checked before and after the copy; `state` says how it went.
// A journal that went meanwhile (its text saved) is left as it is. While a
// save beside the file runs the copy waits, so as not to slow it: the old
// file stays until the save is done, and once it is the copy is not needed.
// On the thread (`on_thread`) the copy is put on disk and `state` told;
// else the caller sees to both (true when it was written whole).
std::atomic<bool> save_running{false};

bool copy_file_base(const con::AppendedRef& out, int in, con::FileId id, long long size, long long at,
                    const std::shared_ptr<std::atomic<int>>& state, bool on_thread) {
  if (state->load() == BASE_GONE) {
    ::close(in);
    return false;
  }
  bool ok = false, same = false;
  if (in >= 0) {
    ok = same = con::still_same(in, id, size);
    std::string chunk(COPY_CHUNK, '\0');
    std::uint32_t crc = 0;
    long long done = 0;
    while (ok && done < size) {
      while (on_thread && save_running.load() && state->load() != BASE_GONE)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (state->load() == BASE_GONE) {
        ::close(in);
        return false;
      }
      std::size_t want = static_cast<std::size_t>(std::min<long long>(COPY_CHUNK, size - done));
      ok = con::read_at(in, chunk.data(), want, done) == static_cast<long long>(want) &&
           con::put_at(*out, at + done, chunk.data(), want);
      if (ok && on_thread) con::start_writeback(*out, at + done, want);
      crc = journal_format::crc32c(chunk.data(), want, crc);
      done += static_cast<long long>(want);
    }
    if (ok && !con::still_same(in, id, size)) ok = same = false;
    ::close(in);
    if (ok) {
      const std::string e = file_base_end(size, crc);
      ok = con::put_at(*out, at + size, e.data(), e.size());
    }
  }
  if (!on_thread) {
    if (!ok) state->store(same ? BASE_FAILED : BASE_STALE);
    return ok;
  }
  ok = con::flush_now(*out) && ok;
  int writing = BASE_WRITING;
  state->compare_exchange_strong(writing, ok ? BASE_WHOLE : same ? BASE_FAILED : BASE_STALE);
  return ok;
}

// The base of a file's bytes from the text's own (the file as it was
// loaded), written by the thread a piece at a time; `state` says how it
// went. A journal that went meanwhile is left as it is, and its bytes are
// not touched again (held_copying). While a save runs the copy waits, so as
// not to slow it.
void copy_held_base(const con::AppendedRef& out, const char* bytes, long long size, long long at,
                    const std::shared_ptr<std::atomic<int>>& state) {
  bool ok = true;
  std::uint32_t crc = 0;
  for (long long done = 0; ok && done < size;) {
    while (save_running.load() && state->load() != BASE_GONE) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> copying(held_copying);
    if (state->load() == BASE_GONE) return;
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(COPY_CHUNK, size - done));
    ok = con::put_at(*out, at + done, bytes + done, want);
    if (ok) con::start_writeback(*out, at + done, want);
    crc = journal_format::crc32c(bytes + done, want, crc);
    done += static_cast<long long>(want);
  }
  if (ok) {
    const std::string e = file_base_end(size, crc);
    ok = con::put_at(*out, at + size, e.data(), e.size());
  }
  ok = con::flush_now(*out) && ok;
  int writing = BASE_WRITING;
  state->compare_exchange_strong(writing, ok ? BASE_WHOLE : BASE_FAILED);
}

// Begin a journal file for the text: its base the lines of `snap`, the file
// the changes start from (snap null), or nothing (`bare`, a save's
// journal). False with errno set when it cannot be made.
bool begin_file(journal_file& j, const std::shared_ptr<snapshot>& snap, bool bare, const std::string& replaces) {
  int dir = state_dir(true);
  if (dir < 0) return false;
  header h;
  h.pid = ::getpid();
  h.started_ns = con::process_start_ns();
  h.created_ns = con::process_start_ns();
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0)
    h.created_ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  h.path = text_path();
  h.title = title;
  h.replaces = replaces;
  h.file = text_file;
  h.read_limit = load_limit;
  h.utf8 = text_is_utf8();
  long long file_size = 0;
  // The file to copy the base from, once open; closed here unless a copy takes it.
  struct open_file {
    int fd = -1;
    ~open_file() {
      if (fd >= 0) ::close(fd);
    }
    int take() { return std::exchange(fd, -1); }
  } from;
  // The file's bytes as loaded are the text's own: the base is copied from
  // them, whatever becomes of the file.
  const char* held = !bare && !snap && from_held ? text_source().file.data : nullptr;
  if (bare) {
    h.base = BASE_NONE;
  } else if (snap) {
    h.base = BASE_LINES;
    h.region_len = snap->size();
    h.base_lines = snap->lines;
  } else if (held) {
    file_size = static_cast<long long>(text_source().file.size);
    h.base = BASE_FILE;
    h.region_len = file_size + static_cast<long long>(END_FRAME);
  } else {
    // The file is opened now: from here on a removal or a rename of it
    // leaves the copy its bytes.
    struct stat st;
    from.fd = con::open_for_copy(from_path.c_str());
    if (from.fd < 0 || ::fstat(from.fd, &st) != 0 || !con::still_same(from.fd, from_id, st.st_size)) {
      errno = ESTALE;
      return false;
    }
    file_size = st.st_size;
    h.base = BASE_FILE;
    h.region_len = file_size + static_cast<long long>(END_FRAME);
  }
  if (h.file.known) {
    struct stat st;
    if (!h.path.empty() && ::stat(h.path.c_str(), &st) == 0 && con::same_file(con::file_id(h.path.c_str()), h.file))
      h.file_size = st.st_size;
  }
  h.region_at = static_cast<long long>(encode_header(h).size());
  const std::string head = encode_header(h);

  std::string hidden;
  con::AppendedRef f = con::append_create(dir, hidden);
  if (!f) return false;
  const std::string name_now = new_name(h.path, h.file);
  if (!con::put_at(*f, 0, head.data(), head.size()) || !con::append_name(dir, hidden, name_now)) {
    const int why = errno;
    con::remove_file(dir, hidden.c_str());
    errno = why;
    return false;
  }
  j = journal_file{};
  j.file = f;
  j.name = name_now;
  j.text_name = name;
  j.text_title = title;
  j.end = h.region_at + h.region_len;
  j.base_size = h.region_len;
  j.base = std::make_shared<std::atomic<int>>(bare ? BASE_WHOLE : BASE_WRITING);
  if (bare) {
    con::mark_written(f);
    return true;
  }
  const long long at = h.region_at;
  auto state = j.base;
  bool queued;
  if (snap && snap->sealed) {
    // A small base is written here and now, so that a kill right after the
    // first change finds it; the thread puts it on disk.
    const bool ok = put_snapshot(*f, *snap, at, false);
    if (!ok) state->store(BASE_FAILED);
    queued = ok && con::run_later([f, state, dir] {
               const bool flushed = con::flush_now(*f);
               con::sync_dir(dir);  // its name too
               state->store(flushed ? BASE_WHOLE : BASE_FAILED);
             });
    if (ok && !queued) state->store(con::flush_now(*f) ? BASE_WHOLE : BASE_FAILED);
  } else if (snap) {
    queued = con::run_later([f, snap, at, state, dir] {
      seal_snapshot(*snap);
      bool ok = put_snapshot(*f, *snap, at, true);
      ok = con::flush_now(*f) && ok;
      con::sync_dir(dir);
      state->store(ok ? BASE_WHOLE : BASE_FAILED);
    });
    if (!queued) {  // no thread: in this one, then
      seal_snapshot(*snap);
      bool ok = put_snapshot(*f, *snap, at, false) && con::flush_now(*f);
      state->store(ok ? BASE_WHOLE : BASE_FAILED);
    }
  } else if (held && h.region_len <= static_cast<long long>(SMALL_BASE)) {
    // A small file's bytes are written here and now, as a small base of
    // lines is: a kill right after the first change finds them, whatever
    // became of the file. The thread puts them on disk.
    const std::string e = file_base_end(file_size, journal_format::crc32c(held, static_cast<std::size_t>(file_size)));
    const bool ok = con::put_at(*f, at, held, static_cast<std::size_t>(file_size)) &&
                    con::put_at(*f, at + file_size, e.data(), e.size());
    if (!ok) state->store(BASE_FAILED);
    queued = ok && con::run_later([f, state, dir] {
               const bool flushed = con::flush_now(*f);
               con::sync_dir(dir);
               state->store(flushed ? BASE_WHOLE : BASE_FAILED);
             });
    if (ok && !queued) state->store(con::flush_now(*f) ? BASE_WHOLE : BASE_FAILED);
  } else if (held) {
    // A bigger one by the thread, from now on: until it is done the file
    // itself holds the base. The journal's name goes on disk first.
    con::run_later([dir] { con::sync_dir(dir); });
    queued = con::run_later([f, held, file_size, at, state] { copy_held_base(f, held, file_size, at, state); });
    if (!queued) copy_held_base(f, held, file_size, at, state);
  } else {
    const int in = from.take();
    const con::FileId id = from_id;
    if (h.region_len <= static_cast<long long>(SMALL_BASE)) {
      // A small file is copied here and now, as a small base of lines is
      // written; the thread puts it on disk.
      const bool ok = copy_file_base(f, in, id, file_size, at, state, false);
      queued = ok && con::run_later([f, state, dir] {
                 const bool flushed = con::flush_now(*f);
                 con::sync_dir(dir);
                 state->store(flushed ? BASE_WHOLE : BASE_FAILED);
               });
      if (ok && !queued) state->store(con::flush_now(*f) ? BASE_WHOLE : BASE_FAILED);
    } else {
      // A bigger one by the thread, from now on: until it is done the file
      // itself holds the base. The journal's name goes on disk first.
      con::run_later([dir] { con::sync_dir(dir); });
      queued =
          con::run_later([f, in, id, file_size, at, state] { copy_file_base(f, in, id, file_size, at, state, true); });
      if (!queued) copy_file_base(f, in, id, file_size, at, state, true);
    }
  }
  con::mark_written(f);
  return true;
}

// Encode the changes noted and the cursor as a change frame's body, and
// bring the measure of the text up to date.
// A run of inserted lines written as copies of lines the replay has: 'u'
// (lines removed earlier in the frame) or 'y' (lines of the text above
// every line the frame changes).
struct copy_run {
  char what = 0;  // 0: none open
  long line = 0, count = 0, from = 0;
  void flush(std::string& b) {
    if (!what) return;
    put_u8(b, static_cast<unsigned>(what));
    put_var(b, static_cast<std::uint64_t>(line));
    put_var(b, static_cast<std::uint64_t>(count));
    put_var(b, static_cast<std::uint64_t>(from));
    what = 0;
  }
};

constexpr long COPY_WINDOW = 4;  // the places tried for the first line of a run of copies
constexpr long COPY_MISSES = 4;  // lines in a row no copy was found for: then
constexpr long COPY_SKIP = 63;   // this many inserts are written as they are before the next look

// The lines removed in the frame, in the order the replay keeps them: each
// 'r' op's lines from the top down, the ops in order.
std::vector<std::uint32_t> stash_order() {
  std::vector<std::uint32_t> order;
  order.reserve(gone_at.size());
  for (const pending_op& o : ops) {
    if (o.what != 'r') continue;
    const std::size_t first = o.at, end = first + static_cast<std::size_t>(o.count);
    for (std::size_t e = end; e-- > first;)
      if (gone_at[e].above) order.push_back(static_cast<std::uint32_t>(e));
    for (std::size_t e = first; e < end; ++e)
      if (!gone_at[e].above) order.push_back(static_cast<std::uint32_t>(e));
  }
  return order;
}

void change_body(std::string& b) {
  b.clear();
  // Copies are looked for only among the inserts of a frame of many.
  bool look = false;
  long lowest = LONG_MAX;  // the lowest line number an op names
  long inserts = 0;
  for (const pending_op& o : ops) {
    lowest = std::min(lowest, o.line);
    inserts += o.what == 'i';
  }
  look = inserts >= 64;
  std::vector<std::uint32_t> stash;
  if (look && !gone_at.empty()) stash = stash_order();
  copy_run run;
  long next_gone = 0, next_line = 0;  // where the next copy of each kind is looked for first
  long skip = 0;                      // inserts still to be written as they are before looking again
  long misses = 0;                    // lines in a row no copy was found for
  long removed_before = 0;            // lines the 'r' ops so far removed: the copies 'u' may take
  auto end_run = [&] {
    if (run.what == 'u') next_gone = run.from + run.count;
    if (run.what == 'y') next_line = run.from + run.count;
    run.flush(b);
  };
  static std::string field, other;
  line_copy scratch;
  for (pending_op& o : ops) {
    if (o.what == 'r') {
      end_run();
      removed_before += o.count;
      put_u8(b, 'r');
      put_var(b, static_cast<std::uint64_t>(o.line));
      put_var(b, static_cast<std::uint64_t>(o.count));
      text_size += o.grows;
      continue;
    }
    field.clear();
    if (o.r) {
      const int n = kept_bytes(o.r);
      const std::string characters = characters_of(o.r);
      put_line_bytes(field, o.r->cct < 0 ? 0 : o.r->cct, o.r->a, n, characters);
      o.grows += 3 + n + static_cast<long long>(characters.size());
    } else {
      put_line_bytes(field, o.cct, pool.data() + o.at, o.n, pool.substr(o.at + o.n, o.characters));
      o.grows += 3 + o.n + o.characters;
    }
    text_size += o.grows;
    if (look && o.what == 'i') {
      auto same_gone = [&](long k) {
        if (k < 0 || k >= removed_before) return false;  // only lines removed before the op
        const gone_line& g = gone_at[stash[static_cast<std::size_t>(k)]];
        return g.length == field.size() && std::memcmp(gone.data() + g.at, field.data(), field.size()) == 0;
      };
      auto same_line = [&](long from) {  // line `from` of the text, untouched by the frame
        if (from < 1 || from >= lowest) return false;
        const row* l = read_line_at(from - 1, scratch);
        if (o.r) {  // record against record, without making the other's field
          const int n = kept_bytes(l);
          if ((l->cct < 0 ? 0 : l->cct) != (o.r->cct < 0 ? 0 : o.r->cct) || n != kept_bytes(o.r) ||
              std::memcmp(l->a, o.r->a, static_cast<std::size_t>(n)) != 0)
            return false;
          if (!has_wide(l) && !has_wide(o.r)) return true;
          return characters_of(l) == characters_of(o.r);
        }
        other.clear();
        put_line(other, l);
        return other == field;
      };
      if (run.what == 'u' && o.line == run.line + run.count && same_gone(run.from + run.count)) {
        ++run.count;
        continue;
      }
      if (run.what == 'y' && o.line == run.line + run.count && same_line(run.from + run.count)) {
        ++run.count;
        continue;
      }
      end_run();
      if (skip > 0) {  // a run of lines no copy was found for: looked at again now and then
        --skip;
        ++next_gone;
        ++next_line;
      } else {
        long found = -1;
        for (long k = next_gone; found < 0 && k < next_gone + COPY_WINDOW; ++k)
          if (same_gone(k)) found = k;
        if (found >= 0) {
          misses = 0;
          run = copy_run{'u', o.line, 1, found};
          next_gone = found + 1;
          continue;
        }
        const long tries[] = {next_line, yy1, yy1 + 1, yy1 + 2};
        for (long from : tries)
          if (found < 0 && same_line(from)) found = from;
        if (found >= 0) {
          misses = 0;
          run = copy_run{'y', o.line, 1, found};
          continue;
        }
        if (++misses == COPY_MISSES) skip = COPY_SKIP, misses = 0;
        ++next_gone;
        ++next_line;
      }
    } else {
      end_run();
    }
    put_u8(b, static_cast<unsigned>(o.what));
    put_var(b, static_cast<std::uint64_t>(o.line));
    b += field;
  }
  end_run();
  put_u8(b, 'c');
  put_svar(b, t ? number_of(t) : 1);
  put_svar(b, arr);
  put_svar(b, page ? number_of(page) : 1);
  put_svar(b, tck);
  put_u8(b, ins ? 1 : 0);
  put_svar(b, xx1);
  put_svar(b, yy1);
  put_svar(b, xx2);
  put_svar(b, yy2);
}

const std::string& change_frame(long long seq, const std::string& body) {
  static std::string f;  // kept, so that a key costs no allocation
  f.clear();
  std::size_t at = open_frame(f, 'C');
  put_var(f, static_cast<std::uint64_t>(seq));
  f += body;
  close_frame(f, at);
  return f;
}

void clear_ops() {
  ops.clear();
  pool.clear();
  gone.clear();
  gone_at.clear();
  pending_of.clear();
}

// Let go of the journals the current one replaces once its base is on disk.
void settle_older() {
  if (older.empty() || !cur.file || cur.base->load() != BASE_WHOLE) return;
  for (journal_file& j : older) drop_file(j);
  older.clear();
  con::sync_dir(dir_fd);
}

// Start a new journal for the text as it is now (its lines the base, the
// changes noted already in them), replacing `replaces` and the current one.
bool begin_from_now(const std::string& replaces) {
  std::shared_ptr<snapshot> snap = take_snapshot(nullptr);
  journal_file j;
  std::string replaced = replaces.empty() ? cur.name : replaces;
  if (!begin_file(j, snap, false, replaced)) return false;
  if (cur.file) {
    if (cur.base->load() >= BASE_WRITING || !cur.ours) older.push_back(cur);
    else drop_file(cur);  // its base could not be written: it holds nothing the new one lacks
  }
  cur = j;
  text_size = snap->size();
  clear_ops();
  std::string body;
  change_body(body);
  return put_frame(cur, change_frame(++cur.seq, body));
}

// Write the changes noted, starting the journal when there is none.
void write_changes() {
  if (!cur.file) {
    bool ok;
    if (from_file && text_path() != absolute(from_path.c_str())) {
      // The text took another name since it was loaded (a Save As that
      // failed): the journal under that name, from the lines as they are now.
      if (begin_from_now("")) return;
      ok = false;
    } else if (from_file) {
      ok = begin_file(cur, nullptr, false, "");
      if (!ok && errno == ESTALE) {  // the file changed on disk since: the lines as they are now
        ok = begin_from_now("");
        if (ok) return;
      }
    } else if (!before) {  // the lines before the changes were not kept: the lines as they are now
      if (begin_from_now("")) return;
      ok = false;
    } else {
      ok = begin_file(cur, before, false, "");
      if (ok) text_size = before->size();
    }
    if (!ok) {
      give_up(errno);
      return;
    }
    if (from_file) text_size = cur.base_size;
  }
  static std::string body;
  change_body(body);
  clear_ops();
  bool ok = put_frame(cur, change_frame(++cur.seq, body));
  for (journal_file& j : older)
    if (j.ours && j.file) put_frame(j, change_frame(++j.seq, body));
  if (!ok) {
    give_up(errno ? errno : EIO);
    return;
  }
  // A base that could not be written: no journal can be kept. The file
  // changed before its bytes were copied, or a journal grown past twice the
  // text: a new one from the text as it is.
  const int base = cur.base->load();
  if (base == BASE_FAILED) {
    give_up(ENOSPC);
  } else if (base == BASE_STALE || (base == BASE_WHOLE && cur.end > 2 * std::max(text_size, 0LL) + SLACK)) {
    if (!begin_from_now("")) give_up(errno);
  }
}

// The pending op for a line whose bytes are still to be read, or null.
pending_op* pending_for(const row* r) {
  if (ops.empty()) return nullptr;
  if (ops.back().r == r && ops.back().what != 'r') return &ops.back();
  if (ops.size() <= 16) {
    for (pending_op& o : ops)
      if (o.r == r && o.what != 'r') return &o;
    return nullptr;
  }
  if (pending_of.empty()) {
    for (std::size_t i = 0; i < ops.size(); ++i)
      if (ops[i].r && ops[i].what != 'r') pending_of[ops[i].r] = i;
  }
  auto p = pending_of.find(r);
  return p == pending_of.end() ? nullptr : &ops[p->second];
}

void add_op(const pending_op& o) {
  ops.push_back(o);
  if (!pending_of.empty() && o.r) pending_of[o.r] = ops.size() - 1;
}

// Before the first change noted of a text without a journal, keep the
// lines the changes start from, when that is not a file.
void note_start(const row* inserted) {
  if (cur.file) return;
  if (!ops.empty() || from_file || before) return;
  before = take_snapshot(inserted);
}

bool listening() { return enabled && !broken; }

}  // namespace

// ---- the format ---------------------------------------------------------------------------------------

namespace journal_format {

std::uint32_t crc32c(const void* p, std::size_t n, std::uint32_t crc) {
  const auto* s = static_cast<const unsigned char*>(p);
  crc = ~crc;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (have_crc_instruction) return ~crc_hard(crc, s, n);
#endif
  return ~crc_soft(crc, s, n);
}

journal_text read_fd(int fd) {
  journal_text jt;
  header h;
  long long header_end = 0;
  if (!read_header(fd, h, header_end)) return jt;
  std::string tail;
  line_seq lines;
  if (!read_base(fd, h, lines, &jt.text) || !read_tail(fd, h, tail)) {
    linefile::release(jt.text);
    return jt;
  }
  log_read log = read_log(tail, &lines);
  jt.ok = true;
  jt.whole = log.whole;
  jt.changes = log.changes;
  jt.file = h.file;
  jt.path = h.path;
  jt.utf8 = h.utf8;
  const long count = lines.size();
  if (log.has_cursor) {
    const cursor_at& c = log.cursor;
    jt.line = std::clamp<long long>(c.line, 1, count);
    jt.page_line = std::clamp<long long>(c.page, std::max<long long>(1, jt.line - 20), jt.line);
    jt.arr = static_cast<int>(std::clamp<long long>(c.arr, 0, LINE_LEN));
    jt.tck = static_cast<int>(std::clamp<long long>(c.tck, std::max(0, jt.arr - 77), std::min(jt.arr, 48)));
    jt.ins = c.ins ? 1 : 0;
    jt.xx1 = static_cast<int>(std::clamp<long long>(c.xx1, 0, LINE_LEN));
    jt.xx2 = static_cast<int>(std::clamp<long long>(c.xx2, 0, LINE_LEN));
    jt.yy1 = static_cast<long>(std::max<long long>(c.yy1, 0));
    jt.yy2 = static_cast<long>(std::max<long long>(c.yy2, 0));
  }
  jt.lines = lines.hand_over();
  return jt;
}

std::string current_name() { return cur.file ? cur.name : ""; }
std::string state_dir() { return state_path(); }
long long current_bytes() { return cur.file ? cur.end : 0; }
long long text_bytes() { return text_size; }

}  // namespace journal_format

// ---- this run's journal ---------------------------------------------------------------------------------

void journal_use(bool on) { enabled = on; }
bool journal_in_use() { return enabled && !broken; }

void journal_from_file(const char* path, const con::FileId& id) {
  from_file = id.known;
  from_held = from_file && text_source().file.data != nullptr;
  from_path = path;
  from_id = id;
  text_file = id;
  before.reset();
}

void journal_from_lines() {
  from_file = from_held = false;
  from_path.clear();
  before.reset();
}

namespace {

// What the list tells of its changes. `content`: a change of the line's
// text, not only of blanks or zero bytes after it, which the journal leaves
// out (the record a file holds for the line stays the same).
void note_changing(const row* r, bool content) {
  if (!content || !listening()) return;
  if (pending_for(r)) return;
  note_start(nullptr);
  pending_op o{'s', number_of(r), 0, r, 0, 0, 0, 0, -line_size(r)};
  add_op(o);
}

void note_inserted(const row* r) {
  if (!listening()) return;
  note_start(r);
  add_op(pending_op{'i', number_of(r), 0, r, 0, 0, 0, 0, 0});
}

void note_removing(const row* r) {
  if (!listening()) return;
  note_start(nullptr);
  const int kept = kept_bytes(r);
  const std::string characters = has_wide(r) ? characters_of(r) : std::string();
  const long long gone_bytes = -(3 + kept + static_cast<long long>(characters.size()));  // as line_size
  if (pending_op* p = pending_for(r)) {  // its bytes go into the op now, before the line goes
    p->at = static_cast<std::uint32_t>(pool.size());
    p->n = static_cast<short>(kept);
    p->cct = r->cct;
    pool.append(r->a, static_cast<std::size_t>(kept));
    p->characters = static_cast<std::uint16_t>(characters.size());
    pool += characters;
    p->r = nullptr;
    if (!pending_of.empty()) pending_of.erase(r);
  }
  long n = number_of(r);
  // What the line holds, should the frame put it back (a block moved).
  gone_line g{static_cast<std::uint32_t>(gone.size()), 0, false};
  if (gone.size() < GONE_MOST) {
    put_line_bytes(gone, r->cct < 0 ? 0 : r->cct, r->a, kept, characters);
    g.length = static_cast<std::uint32_t>(gone.size() - g.at);
  }
  // A line removed where the last removal was, or just above it (a run
  // removed from the bottom up), widens that removal.
  if (!ops.empty() && ops.back().what == 'r' && (ops.back().line == n || ops.back().line == n + 1)) {
    g.above = ops.back().line != n;
    gone_at.push_back(g);
    ops.back().line = n;
    ++ops.back().count;
    ops.back().grows += gone_bytes;
    return;
  }
  add_op(pending_op{'r', n, 1, nullptr, static_cast<std::uint32_t>(gone_at.size()), 0, 0, 0, gone_bytes});
  gone_at.push_back(g);
}

void note_dropping() {
  journal_end();
  from_file = from_held = false;
  from_path.clear();
  text_file = con::FileId{};
  before.reset();
  text_size = 0;
}

// The journal hears of every change from the list, as undo does.
class listener final : public list_observer {
 public:
  listener() { observe_list(this); }
  void changing(const row* r, change what) override { note_changing(r, what == change::content); }
  void inserted(const row* r) override { note_inserted(r); }
  void removing(const row* r) override { note_removing(r); }
  void dropping() override { note_dropping(); }
};

listener hearing;

}  // namespace

void journal_before_key() {
  if (saying) return;
  if (broken) {
    if (!told && enabled) tell_trouble();
    return;
  }
  if (!enabled || (ops.empty() && !cur.file)) return;
  if (!text_changed()) {  // back at the text as saved: nothing to keep
    clear_ops();
    for (journal_file& j : older) drop_file(j);
    older.clear();
    if (cur.file) drop_file(cur);
    return;
  }
  if (cur.file && (cur.text_name != name || cur.text_title != title)) {
    // The text took another file's name (a Save As that failed): a journal
    // under that name, from the text as it is.
    if (!begin_from_now("")) give_up(errno);
  } else if (!ops.empty()) {
    write_changes();
  }
  settle_older();
  if (broken && !told) tell_trouble();
}

void journal_idle() { con::flush_idle(); }

void journal_end() {
  clear_ops();
  for (journal_file& j : older) drop_file(j);
  older.clear();
  drop_file(cur);
  if (dir_fd >= 0) con::sync_dir(dir_fd);
}

void journal_saved(const char* path, const con::FileId& id) {
  // The journals go; their names go on disk with the save's own journal's
  // (journal_save_ended): until then the save's journal tells the next
  // start that the file holds the text.
  clear_ops();
  for (journal_file& j : older) drop_file(j);
  older.clear();
  drop_file(cur);
  journal_from_file(path, id);
  from_held = false;  // the text's bytes are the file's it was loaded from, not the one written
}

void journal_save_begins() {
  drop_file(save_j);
  if (!listening()) return;
  // A base still to be copied from the file is not waited for: until the
  // new file takes the old one's name the old one is there, and once it
  // has, the save's journal tells the next start that the file holds the
  // text. Only a save that writes over the old file waits for the copy
  // (see journal_save_step).
  save_running = true;
  journal_file j;
  if (!begin_file(j, nullptr, true, "")) return;  // the save goes on without
  save_j = j;
  std::string f;
  std::size_t at = open_frame(f, 'S');
  put_var(f, 0);
  put_u8(f, SAVE_BEGUN);
  put_str(f, cur.file ? cur.name : "");
  put_var(f, static_cast<std::uint64_t>(cur.seq));
  close_frame(f, at);
  put_frame(save_j, f);
}

void journal_before_files_change() {
  if (listening() && cur.file && cur.base && cur.base->load() == BASE_WRITING) con::wait_for_jobs();
}

void journal_save_ended(bool ok) {
  save_running = false;
  drop_file(save_j);
  if (dir_fd < 0) return;
  // After a save the names gone need not be on disk before the next key:
  // the thread puts them there.
  const int state = dir_fd;
  if (!ok || !con::run_later([state] { con::sync_dir(state); })) con::sync_dir(dir_fd);
}

void journal_save_step(const con::TextOut& w, con::SaveStep step, const con::FileId& made) {
  if (!save_j.file) return;
  std::string f;
  std::size_t at = open_frame(f, 'S');
  put_var(f, 0);
  switch (step) {
    case con::SaveStep::temp_made:
      put_u8(f, SAVE_TEMP);
      put_str(f, w.temp);
      put_u64(f, made.dev);
      put_u64(f, made.ino);
      put_str(f, w.target);
      break;
    case con::SaveStep::backup_made:
      put_u8(f, SAVE_COPY);
      put_str(f, w.backup);
      put_u64(f, made.dev);
      put_u64(f, made.ino);
      put_u64(f, static_cast<std::uint64_t>(w.old_size));
      put_str(f, w.target);
      put_u64(f, w.id.dev);
      put_u64(f, w.id.ino);
      put_u64(f, static_cast<std::uint64_t>(w.id.mtime_ns));
      break;
    case con::SaveStep::written:
      put_u8(f, SAVE_WRITTEN);
      put_str(f, w.target);
      break;
    case con::SaveStep::placed:
      put_u8(f, SAVE_PLACED);
      put_str(f, w.target);
      break;
  }
  close_frame(f, at);
  put_frame(save_j, f);
  // The old file is about to be written over: its copy must be known on
  // disk first, and the text's journal must hold the old bytes itself, as
  // the old file put back from the copy is no longer the file it names.
  if (step == con::SaveStep::backup_made) {
    save_running = false;
    con::wait_for_jobs();
    con::flush_now(*save_j.file);
  }
}

void journal_reset() {
  con::wait_for_jobs();
  journal_end();
  drop_file(save_j);
  for (auto& [n, fd] : taken) ::close(fd);
  taken.clear();
  enabled = true;
  broken = told = saying = false;
  trouble_errno = 0;
  from_file = from_held = false;
  from_path.clear();
  text_file = con::FileId{};
  before.reset();
  text_size = 0;
  if (dir_fd >= 0) ::close(dir_fd);
  dir_fd = -1;
  dir_path.clear();
}

// ---- journals left behind ---------------------------------------------------------------------------------

namespace {

// Tell whether a name is one of this run's own journals.
bool own_name(const std::string& n) {
  if ((cur.file && cur.name == n) || (save_j.file && save_j.name == n)) return true;
  for (const journal_file& j : older)
    if (j.name == n) return true;
  return false;
}

void let_go(const std::string& n) {
  auto p = taken.find(n);
  if (p == taken.end()) return;
  ::close(p->second);
  taken.erase(p);
}

void forget(const std::string& n) {
  auto p = taken.find(n);
  if (p == taken.end()) return;
  if (dir_fd >= 0) con::remove_file(dir_fd, n.c_str());
  ::close(p->second);
  taken.erase(p);
}

// A journal found and locked, with what its header says.
struct candidate {
  std::string name;
  long long when_ns = 0;
  header h;
  int fd = -1;
};

// Find and lock the journals left behind for a path (null: untitled) or a
// file identity; note whether a running scred keeps one of the same file.
std::vector<candidate> scan(const char* path, const con::FileId& id, bool& other_running) {
  std::vector<candidate> list;
  other_running = false;
  if (!enabled) return list;
  int dir = state_dir(false);
  if (dir < 0) return list;
  const std::string abs = path ? absolute(path) : "";
  const std::uint64_t want = path_hash(abs);
  for (const con::DirFile& f : con::list_files(dir)) {
    name_parts np = parse_name(f.name);
    if (!np.ok || own_name(f.name)) continue;
    const bool same_inode = id.known && !np.untitled && np.dev == id.dev && np.ino == id.ino;
    const bool match = path ? (!np.untitled && (np.hash == want || same_inode)) : np.untitled;
    if (!match) continue;
    int fd;
    auto held = taken.find(f.name);
    if (held != taken.end()) {
      fd = held->second;
    } else {
      fd = con::take_file(dir, f.name.c_str());
      if (fd < 0) {
        if (errno == EWOULDBLOCK && same_inode) other_running = true;
        continue;
      }
      taken[f.name] = fd;
    }
    candidate c;
    c.name = f.name;
    c.when_ns = f.mtime_ns;
    c.fd = fd;
    long long header_end = 0;
    if (!read_header(fd, c.h, header_end)) {
      // Made by a run that died before its header was whole: nothing in it.
      if (f.mtime_ns + 10 * 1000000000LL < con::process_start_ns()) forget(f.name);
      else let_go(f.name);
      continue;
    }
    if (path && c.h.path != abs && !same_inode) {  // another path of the same hash
      let_go(f.name);
      continue;
    }
    list.push_back(std::move(c));
  }
  // Of a journal and one it replaces, the newer one, when its base is whole.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].h.replaces.empty()) continue;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k == i || list[k].name != list[i].h.replaces || list[k].fd < 0 || list[i].fd < 0) continue;
      std::size_t goes = base_whole(list[i].fd, list[i].h) ? k : i;
      forget(list[goes].name);
      list[goes].fd = -1;
    }
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](const candidate& c) { return c.fd < 0; }), list.end());
  std::sort(list.begin(), list.end(), [](const candidate& a, const candidate& b) { return a.when_ns > b.when_ns; });
  return list;
}

// Remove a file left by a save when it is still the one the journal names.
bool remove_if_same(const std::string& path, const con::FileId& id) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_dev != id.dev || st.st_ino != id.ino) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

std::string journal_finish_saves(const char* path) {
  bool other = false;
  std::vector<candidate> found = scan(path, con::file_id(path), other);
  std::string said;
  for (candidate& c : found) {
    if (c.h.base != BASE_NONE) {  // a text's journal: offered once the file is read
      let_go(c.name);
      continue;
    }
    std::string tail;
    if (!read_tail(c.fd, c.h, tail)) {
      let_go(c.name);
      continue;
    }
    const save_seen s = read_log(tail, nullptr).save;
    bool done = false;  // the file holds the new text whole
    if (s.copy && !s.written) {
      // Rewritten in place and cut short: the old text goes back from its copy.
      if (con::put_back_copy(s.target.c_str(), s.old_id, s.copy_path.c_str(), s.copy_id, s.old_size))
        said = "Unfinished save undone. Press a KEY";
    } else if (s.copy) {
      if (remove_if_same(s.copy_path, s.copy_id) && said.empty()) said = "Unfinished save cleared. Press a KEY";
      done = true;
    } else if (s.temp) {
      struct stat st;
      done =
          s.placed || (::stat(s.target.c_str(), &st) == 0 && st.st_dev == s.temp_id.dev && st.st_ino == s.temp_id.ino);
      if (remove_if_same(s.temp_path, s.temp_id) && said.empty()) said = "Unfinished save cleared. Press a KEY";
    }
    // The text's journal has done its work when the file holds that text whole.
    if (done && !s.text_journal.empty() && !own_name(s.text_journal)) {
      auto held = taken.find(s.text_journal);
      int fd = held != taken.end() ? held->second : con::take_file(dir_fd, s.text_journal.c_str());
      if (fd >= 0) {
        header h;
        long long header_end = 0;
        std::string rest;
        const bool in_the_file =
            read_header(fd, h, header_end) && read_tail(fd, h, rest) && read_log(rest, nullptr).last_seq == s.text_seq;
        if (held == taken.end()) {
          if (in_the_file) con::remove_file(dir_fd, s.text_journal.c_str());
          ::close(fd);
        } else if (in_the_file) {
          forget(s.text_journal);
        }
      }
    }
    forget(c.name);
  }
  if (dir_fd >= 0) con::sync_dir(dir_fd);
  return said;
}

journals_found journal_find(const char* path, const con::FileId& id) {
  journals_found found;
  for (candidate& c : scan(path, id, found.other_running)) {
    if (c.h.base == BASE_NONE) {  // a save's journal: seen to before the file is read
      let_go(c.name);
      continue;
    }
    found.left.push_back({c.name, c.when_ns});
  }
  return found;
}

journal_text journal_read(const found_journal& j) {
  auto p = taken.find(j.name);
  if (p == taken.end()) return {};
  return journal_format::read_fd(p->second);
}

bool journal_adopt(const found_journal& j, journal_text& jt) {
  // The text opened goes, with its journal; the lines rebuilt keep their
  // file's bytes, or, when the journal kept lines, the form of the file
  // opened (which the journal is of).
  linefile::source bytes = jt.text.file.data ? jt.text : journal_form_of(text_source());
  if (!jt.text.file.data) bytes.utf8 = jt.utf8;  // the lines are of the characters they were kept in
  if (!adopt_records(std::move(bytes), jt.lines)) {  // no memory: the file opened stays, the journal for the next start
    journal_discard(jt);
    journal_let_go(j);
    return false;
  }
  jt.text = linefile::source{};
  t = line_at(jt.line);
  page = line_at(jt.page_line);
  arr = jt.arr;
  tck = jt.tck;
  ins = jt.ins;
  col = arr - tck + 2;
  ro = static_cast<int>(3 + jt.line - jt.page_line);
  xx1 = jt.xx1, yy1 = jt.yy1, xx2 = jt.xx2, yy2 = jt.yy2;
  save = 0;
  undo_changed_elsewhere();
  text_file = jt.file;
  from_file = from_held = false;
  before.reset();
  if (!listening()) {
    journal_let_go(j);
    return true;
  }
  // This run's journal holds the text from now on; the one found goes once
  // that is on disk, and stays locked until then.
  auto p = taken.find(j.name);
  journal_file found_one;
  if (p != taken.end()) {
    found_one.file = std::make_shared<con::Appended>();
    found_one.file->fd = p->second;
    found_one.name = j.name;
    found_one.ours = false;
    taken.erase(p);
  }
  clear_ops();
  if (!begin_from_now(j.name)) {
    give_up(errno);
    if (found_one.file) {  // it stays, for the next start
      taken[j.name] = found_one.file->fd;
      found_one.file->fd = -1;
    }
    return true;
  }
  if (found_one.file) older.push_back(found_one);
  return true;
}

linefile::source journal_form_of(const linefile::source& s) {
  linefile::source form = s;
  form.file = con::FileBytes{};  // the bytes stay the text's
  form.text_end = 0;
  form.returns_inside = false;
  return form;
}

void journal_discard(journal_text& jt) {
  for (row* r : jt.lines) free_record(r);
  jt.lines.clear();
  linefile::release(jt.text);
}

void journal_forget(const found_journal& j) {
  forget(j.name);
  if (dir_fd >= 0) con::sync_dir(dir_fd);
}

void journal_let_go(const found_journal& j) { let_go(j.name); }
