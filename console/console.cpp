// The console operations over the video memory.
#include "console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "cp437.h"
#include "display.h"
#include "frame.h"
#include "headless.h"

namespace con {

Console screen;

namespace {

Headless idle_backend;           // shows nothing, has no keys: until a real one is chosen
Backend* current = &idle_backend;
std::string farewell_text;       // printed on the user's screen at exit
std::uint16_t pushed_back = 0;   // a key read ahead by cscanf("%s"), 0 if none
const char* (*rescue_hook)(int) = nullptr;  // what runs before an ending from outside
void (*before_key_hook)() = nullptr;        // what runs before every key is read
void (*idle_hook)() = nullptr;              // what runs when a key wait finds no key yet

unsigned char* cell(int x, int y) { return screen.video + (y - 1) * 160 + (x - 1) * 2; }
char32_t& other(int x, int y) { return screen.others[(y - 1) * COLS + (x - 1)]; }

// Give a cell a byte: the stand-in written as a byte is the ▒ itself.
void set_byte(int x, int y, unsigned char ch) {
  cell(x, y)[0] = ch;
  if (ch == STAND_IN) other(x, y) = 0;
}

// Fill the cells of one screen row from column l to r with blanks in `attr`.
void blank_row(int y, int l, int r, int attr) {
  for (int x = l; x <= r; ++x) {
    cell(x, y)[0] = ' ';
    cell(x, y)[1] = static_cast<unsigned char>(attr);
  }
}

// Move the rows of the rectangle up by one, blanking its last row.
void scroll_up(int l, int t, int r, int b, int attr) {
  for (int y = t; y < b; ++y) {
    std::memcpy(cell(l, y), cell(l, y + 1), (r - l + 1) * 2);
    std::memcpy(&other(l, y), &other(l, y + 1), (r - l + 1) * sizeof(char32_t));
  }
  blank_row(b, l, r, attr);
}

// The characters apart of the rectangles that gettext saved, by the buffer
// they went to, so that puttext from that buffer shows them again: only
// rectangles with such a character are kept, the latest few.
struct saved_others {
  const void* buf;
  int left, top, right, bottom;
  std::vector<std::pair<int, char32_t>> cells;  // the index of each cell in the buffer, and its character
};
constexpr std::size_t MOST_SAVED = 16;
std::vector<saved_others> saved;

void forget_saved(const void* buf) {
  for (std::size_t i = 0; i < saved.size(); ++i)
    if (saved[i].buf == buf) {
      saved.erase(saved.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void put_window_cell(unsigned char ch);

// Write one byte at the cursor, confined to the window: BEL rings, BS, CR
// and LF move the cursor, any other byte is a cell.
void put_window(unsigned char ch) {
  Console& s = screen;
  switch (ch) {
    case 7: ++s.bells; return;
    case 8: if (s.x > s.left) --s.x; return;
    case 13: s.x = s.left; return;
    case 10:
      if (s.y < s.bottom) ++s.y;
      else scroll_up(s.left, s.top, s.right, s.bottom, s.attr);
      return;
    default: break;
  }
  put_window_cell(ch);
}

// Write one byte's glyph at the cursor, confined to the window; a control
// byte too.
void put_window_cell(unsigned char ch) {
  Console& s = screen;
  // A cursor that printf left outside the window is brought back into it.
  if (s.x < s.left || s.x > s.right) s.x = s.left;
  if (s.y < s.top || s.y > s.bottom) s.y = s.top;
  set_byte(s.x, s.y, ch);
  cell(s.x, s.y)[1] = static_cast<unsigned char>(s.attr);
  if (++s.x > s.right) {
    s.x = s.left;
    if (s.y < s.bottom) ++s.y;
    else scroll_up(s.left, s.top, s.right, s.bottom, s.attr);
  }
}

// Write one byte at the cursor as standard output does: whole screen, colours kept.
void put_stdout(unsigned char ch) {
  Console& s = screen;
  auto next_row = [&s] {
    if (s.y < ROWS) ++s.y;
    else scroll_up(1, 1, COLS, ROWS, 0x07);
  };
  switch (ch) {
    case 7: ++s.bells; return;
    case 8: if (s.x > 1) --s.x; return;
    case 13: s.x = 1; return;
    case 10: s.x = 1; next_row(); return;
    default: break;
  }
  if (s.x < 1 || s.x > COLS || s.y < 1 || s.y > ROWS) { s.x = 1; s.y = 1; }
  set_byte(s.x, s.y, ch);
  if (++s.x > COLS) { s.x = 1; next_row(); }
}

// Format into a string, whatever its length.
std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Read one key word, taking a pushed-back one first. A character code
// page 437 lacks is given only with `characters`; for any other caller it
// rings the bell and the next key is read.
std::uint16_t next_key(bool characters = false) {
  if (pushed_back) {
    std::uint16_t k = pushed_back;
    pushed_back = 0;
    return k;
  }
  for (;;) {
    current->present();
    if (before_key_hook) before_key_hook();
    const std::uint16_t k = current->read_key();
    if (k != key::character || characters) return k;
    ++screen.bells;
  }
}

}  // namespace

void use_backend(Backend& b) { current = &b; }
Backend& backend() { return *current; }

void reset() {
  screen = Console{};
  for (int y = 1; y <= ROWS; ++y) blank_row(y, 1, COLS, 0x07);
  pushed_back = 0;
  farewell_text.clear();
  saved.clear();
}

unsigned char* video() { return screen.video; }

void repaint() { ++screen.repaints; }

void window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > COLS || bottom > ROWS || left > right || top > bottom) return;
  screen.left = left;
  screen.top = top;
  screen.right = right;
  screen.bottom = bottom;
  screen.x = left;
  screen.y = top;
}

void clrscr() {
  for (int y = screen.top; y <= screen.bottom; ++y) blank_row(y, screen.left, screen.right, screen.attr);
  screen.x = screen.left;
  screen.y = screen.top;
}

void gotoxy(int x, int y) {
  int sx = screen.left + x - 1, sy = screen.top + y - 1;
  if (x < 1 || y < 1 || sx > screen.right || sy > screen.bottom) return;
  screen.x = sx;
  screen.y = sy;
}

int wherex() { return screen.x - screen.left + 1; }
int wherey() { return screen.y - screen.top + 1; }

void textcolor(int c) { screen.attr = (screen.attr & 0x70) | (c & 0x0F); }
void textbackground(int c) { screen.attr = (screen.attr & 0x0F) | ((c & 0x07) << 4); }

void put_char(unsigned char ch) { put_window(ch); }

void cputs(const char* s) {
  for (; *s; ++s) put_window(static_cast<unsigned char>(*s));
}

void put_other(char32_t c) {
  Console& s = screen;
  // Where put_window will write: a cursor outside the window comes back into it.
  const int x = s.x < s.left || s.x > s.right ? s.left : s.x;
  const int y = s.y < s.top || s.y > s.bottom ? s.top : s.y;
  put_window(STAND_IN);
  other(x, y) = c;
}

void put_name(const char* s) {
  const std::size_t n = std::strlen(s);
  const bool utf8 = display().utf8;
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = 0;
    const std::size_t len = utf8 && b >= 0x80 ? utf8_decode(s + i, n - i, &c) : 1;
    if (len == 0) {  // no character: shown as such, one cell a byte
      put_other(0xFFFD);
      ++i;
      continue;
    }
    i += len;
    const int byte = c ? cp437_from_unicode(c) : b;
    if (c && byte < 0x80) put_other(c);
    else put_window_cell(static_cast<unsigned char>(byte));
  }
}

std::size_t name_cells(const char* s, std::size_t n) {
  if (!display().utf8) return n;
  std::size_t cells = 0;
  for (std::size_t i = 0; i < n; ++cells) i += utf8_prefix(s + i, n - i, 1);
  return cells;
}

std::size_t name_bytes(const char* s, std::size_t n, std::size_t cells) {
  return display().utf8 ? utf8_prefix(s, n, cells) : std::min(n, cells);
}

void put_cell(int x, int y, unsigned char byte, int attr, char32_t c) {
  if (x < 1 || x > COLS || y < 1 || y > ROWS) return;
  cell(x, y)[0] = byte;
  cell(x, y)[1] = static_cast<unsigned char>(attr);
  other(x, y) = byte == STAND_IN ? c : 0;
}

void put_cells(int x, int y, const unsigned char* bytes, const char32_t* others, int n, int attr) {
  if (y < 1 || y > ROWS || x > COLS || n <= 0) return;
  if (x < 1) {
    if (n <= 1 - x) return;
    bytes += 1 - x, n -= 1 - x;
    if (others) others += 1 - x;
    x = 1;
  }
  n = std::min(n, COLS - x + 1);
  unsigned char* c = cell(x, y);
  char32_t* o = &other(x, y);
  const auto a = static_cast<unsigned char>(attr);
  for (int i = 0; i < n; ++i) {
    c[2 * i] = bytes[i];
    c[2 * i + 1] = a;
    o[i] = bytes[i] == STAND_IN && others ? others[i] : 0;
  }
}

char32_t other_at(int x, int y) {
  if (x < 1 || x > COLS || y < 1 || y > ROWS || cell(x, y)[0] != STAND_IN) return 0;
  return other(x, y);
}

int cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vformat(fmt, ap);
  va_end(ap);
  // "%c" with a zero byte is a character too: write every byte formatted.
  for (char ch : out) put_window(static_cast<unsigned char>(ch));
  return static_cast<int>(out.size());
}

int printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = vformat(fmt, ap);
  va_end(ap);
  for (char ch : out) put_stdout(static_cast<unsigned char>(ch));
  return static_cast<int>(out.size());
}

int gettext(int left, int top, int right, int bottom, void* buf) {
  if (left < 1 || top < 1 || right > COLS || bottom > ROWS || left > right || top > bottom) return 0;
  auto* out = static_cast<unsigned char*>(buf);
  int width = (right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, out += width) std::memcpy(out, cell(left, y), width);
  forget_saved(buf);
  saved_others kept{buf, left, top, right, bottom, {}};
  for (int y = top, i = 0; y <= bottom; ++y)
    for (int x = left; x <= right; ++x, ++i)
      if (const char32_t c = other_at(x, y)) kept.cells.emplace_back(i, c);
  if (!kept.cells.empty()) {
    if (saved.size() == MOST_SAVED) saved.erase(saved.begin());
    saved.push_back(std::move(kept));
  }
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* buf) {
  if (left < 1 || top < 1 || right > COLS || bottom > ROWS || left > right || top > bottom) return 0;
  const auto* in = static_cast<const unsigned char*>(buf);
  int width = (right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, in += width) {
    std::memcpy(cell(left, y), in, width);
    for (int x = left; x <= right; ++x) other(x, y) = 0;
  }
  // The characters apart the buffer's rectangle had, where it still holds their stand-in.
  const auto* bytes = static_cast<const unsigned char*>(buf);
  for (const saved_others& k : saved) {
    if (k.buf != buf || k.left != left || k.top != top || k.right != right || k.bottom != bottom) continue;
    const int w = right - left + 1;
    for (const auto& [i, c] : k.cells)
      if (bytes[2 * i] == STAND_IN) other(left + i % w, top + i / w) = c;
  }
  return 1;
}

std::uint16_t bioskey(int cmd) {
  if (cmd != 0) return 0;
  return next_key();
}

int getch() { return next_key() & 0xFF; }

bool bioskey_within(int ms, std::uint16_t& key, bool characters) {
  if (pushed_back) {
    key = pushed_back;
    pushed_back = 0;
    return true;
  }
  // A character code page 437 lacks is refused here as bioskey refuses it,
  // unless the caller takes characters.
  for (;;) {
    current->present();
    if (before_key_hook) before_key_hook();
    if (!current->read_key_within(ms, key)) return false;
    if (key != key::character || characters) return true;
    ++screen.bells;
  }
}

const Paste& pasted() { return current->paste(); }

std::uint16_t key_or_character() { return next_key(true); }
char32_t typed_character() { return current->character(); }

int cscanf(const char* fmt, char* dest, std::size_t size) {
  if (std::strcmp(fmt, "%c") == 0) {
    char ch = static_cast<char>(next_key() & 0xFF);
    put_window(static_cast<unsigned char>(ch));
    *dest = ch;
    return 1;
  }
  if (std::strcmp(fmt, "%s") != 0 || size == 0) return 0;
  auto is_space = [](std::uint16_t k) {
    unsigned char c = k & 0xFF;
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  std::uint16_t k = next_key();
  while (is_space(k)) {
    put_window(k & 0xFF);
    k = next_key();
  }
  std::size_t n = 0;
  while (!is_space(k)) {
    put_window(k & 0xFF);
    if (n + 1 < size) dest[n++] = static_cast<char>(k & 0xFF);
    k = next_key();
  }
  dest[n] = '\0';
  pushed_back = k;  // the key that ended the word is read again by the next getch
  return 1;
}

void int86(int intno, REGS* in, REGS* out) {
  if (intno == 0x10 && in->ah == 1) {
    screen.shape_start = in->ch;
    screen.shape_end = in->cl;
  }
  if (out) *out = *in;
}

int system(const char* cmd) {
  if (std::strcmp(cmd, "cls") == 0) {
    for (int y = 1; y <= ROWS; ++y) blank_row(y, 1, COLS, 0x07);
    screen.x = 1;
    screen.y = 1;
    return 0;
  }
  if (cmd[0] == '\0') {
    current->present();
    current->run_shell();
    return 0;
  }
  return -1;
}

std::time_t time(std::time_t* t) {
  std::time_t now = current->now();
  if (t) *t = now;
  return now;
}

void farewell(const char* text) { farewell_text = text; }

void on_forced_end(const char* (*rescue)(int sig)) { rescue_hook = rescue; }

void on_key_wait(void (*before)(), void (*idle)()) {
  before_key_hook = before;
  idle_hook = idle;
}

void key_wait_idle() {
  if (idle_hook) idle_hook();
}

std::string forced_end(int sig) {
  const char* told = rescue_hook ? rescue_hook(sig) : nullptr;
  return told ? told : "";
}

void exit(int status) {
  current->leave(status, farewell_text);
  std::abort();  // a backend that returns from leave: never go on running
}

CursorLook look_of(int shape_start, int shape_end) {
  if (shape_start & 0x20) return CursorLook::hidden;
  return shape_start > shape_end ? CursorLook::block : CursorLook::underline;
}

Frame snapshot() {
  Frame f;
  std::memcpy(f.cells, screen.video, VIDEO_BYTES);
  for (int i = 0; i < COLS * ROWS; ++i) f.others[i] = f.cells[2 * i] == STAND_IN ? screen.others[i] : 0;
  f.x = screen.x < 1 ? 1 : screen.x > COLS ? COLS : screen.x;
  f.y = screen.y < 1 ? 1 : screen.y > ROWS ? ROWS : screen.y;
  f.look = look_of(screen.shape_start, screen.shape_end);
  return f;
}

}  // namespace con
