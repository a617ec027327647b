// The buffered writer of a text file: line feeds written as carriage return
// and line feed, lines padded to their width, and the chunks handed to a
// thread that writes them and starts putting them on disk.
#include "textwrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <semaphore>

#include "signals.h"

namespace con {

namespace {

// Write all n bytes, going on after interruptions and short writes; with
// `quit` set, give up once a quit signal is pending.
bool write_all(int fd, const char* p, std::size_t n, bool quit) {
  while (n > 0) {
    if (quit && quit_pending()) return false;
    ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// While the editor makes the next chunk of a file's bytes, a thread of its
// own writes the last one and starts putting it on disk. One chunk at a
// time is handed over; `taken` is free while no chunk is being written.
// The thread blocks every signal: they stay the editor's, which looks for a
// pending quit before each chunk it hands over.
struct Hand {
  std::thread thread;
  std::binary_semaphore posted{0}, taken{1};
  int fd = -1;
  const char* bytes = nullptr;
  std::size_t n = 0;
  long long at = 0;
  bool failed = false, stop = false;
  int error = 0;  // why the writing failed
} hand;

void write_handed() {
  for (;;) {
    hand.posted.acquire();
    if (hand.stop) return;
    if (!write_all(hand.fd, hand.bytes, hand.n, false)) hand.failed = true, hand.error = errno;
#ifdef SYNC_FILE_RANGE_WRITE
    else ::sync_file_range(hand.fd, hand.at, static_cast<off_t>(hand.n), SYNC_FILE_RANGE_WRITE);
#endif
    hand.taken.release();
  }
}

// Start the thread for a save; false when there can be none.
bool start_hand() {
  if (hand.thread.joinable()) return true;
  hand.failed = hand.stop = false;
  hand.error = 0;
  hand.thread = thread_without_signals(write_handed);
  return hand.thread.joinable();
}

// Note that the writing failed (with `err`), and whether a pending quit was the cause.
void fail(TextOut& out, int err) {
  out.interrupted = out.stop_on_quit && quit_pending();
  fail_with(out, out.interrupted ? EINTR : err);
}

}  // namespace

void stop_hand(TextOut& out) {
  if (!hand.thread.joinable()) return;
  hand.taken.acquire();
  if (hand.failed && !out.failed) fail(out, hand.error);
  hand.stop = true;
  hand.posted.release();
  hand.thread.join();
  hand.taken.release();
}

void flush(TextOut& out) {
  if (!out.failed && out.stop_on_quit && quit_pending()) fail(out, EINTR);
  if (!out.failed && out.len > 0) {
    if (out.how != Put::direct && start_hand()) {
      hand.taken.acquire();  // the chunk handed over before is written
      if (hand.failed) {
        hand.taken.release();
        fail(out, hand.error);
      } else {
        hand.fd = out.fd, hand.bytes = out.buf, hand.n = out.len, hand.at = out.written;
        out.buf = out.buf == out.chunks[0] ? out.chunks[1] : out.chunks[0];
        hand.posted.release();
      }
    } else if (!write_all(out.fd, out.buf, out.len, out.stop_on_quit)) {
      fail(out, errno);
    }
    out.written += static_cast<long long>(out.len);
  }
  out.len = 0;
}

namespace {

// Queue n bytes for writing.
void put(TextOut& out, const char* s, std::size_t n) {
  while (n > 0 && !out.failed) {
    if (out.len == WRITE_CHUNK) flush(out);
    std::size_t k = std::min(n, WRITE_CHUNK - out.len);
    std::memcpy(out.buf + out.len, s, k);
    out.len += k;
    s += k;
    n -= k;
  }
}

}  // namespace

void text_write(TextOut& out, const char* s, std::size_t n) {
  while (n > 0 && !out.failed) {
    const char* lf = static_cast<const char*>(std::memchr(s, '\n', n));
    std::size_t span = lf ? static_cast<std::size_t>(lf - s) : n;
    put(out, s, span);
    if (!lf) return;
    put(out, "\r\n", 2);
    s += span + 1;
    n -= span + 1;
  }
}

void text_write_line(TextOut& out, const char* s, std::size_t n, std::size_t width) {
  std::size_t need = std::max(n, width) + 2;
  if (n <= width && need <= WRITE_CHUNK && !std::memchr(s, '\n', n)) {
    // The usual line, put straight into the buffer.
    if (out.len + need > WRITE_CHUNK) flush(out);
    if (out.failed) return;
    char* at = out.buf + out.len;
    std::memcpy(at, s, n);
    std::memset(at + n, ' ', width - n);
    at[width] = '\r';
    at[width + 1] = '\n';
    out.len += width + 2;
    return;
  }
  text_write(out, s, n);
  for (std::size_t i = n; i < width; ++i) put(out, " ", 1);
  put(out, "\r\n", 2);
}

char* text_room(TextOut& out, std::size_t n) {
  if (out.len + n > WRITE_CHUNK) flush(out);
  if (out.failed) return nullptr;
  char* at = out.buf + out.len;
  out.len += n;
  return at;
}

}  // namespace con
