// The buffered writer of a text file, as the ways of putting a file in place
// drive it: the bytes waiting in a chunk written out, and the thread that
// writes the chunk before while the editor makes the next.
#pragma once

#include <pthread.h>

#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include "textfile.h"

namespace con {

// Note that the save failed, and why (an errno value; the first cause noted stays).
inline void fail_with(TextOut& out, int err) {
  out.failed = true;
  if (out.error == 0) out.error = err;
}
// Write out the bytes waiting in out.buf, and start putting them on disk:
// straight away into a device, by the save's thread into a file.
void flush(TextOut& out);
// End the thread of a save once its last chunk is written, noting a
// failure to write it.
void stop_hand(TextOut& out);

// Start a thread that takes no signal meant for the editor (it blocks them
// all); not joinable when the system would start none.
template <class Work>
std::thread thread_without_signals(Work work) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread started;
  try {
    started = std::thread(std::move(work));
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

}  // namespace con
