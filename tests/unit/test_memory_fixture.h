// Commands run short of line records: in a child process whose address space
// is capped and whose records are all taken but a few.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "lines.h"
#include "state.h"

namespace memory_test {

// In a child with room for only `spare` more line records, run `act`, give
// the records back, and return what `report` says then (or what went wrong
// in the child).
inline std::string with_spare_records(int spare, const std::function<void()>& act,
                                      const std::function<std::string()>& report) {
  std::fflush(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4 << 20);
    struct rlimit lim {
      room, room
    };
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    row* hog = nullptr;  // every line record there is room for, linked through `older`
    while (row* r = new_record()) {
      r->older = hog;
      hog = r;
    }
    for (int k = 0; k < spare && hog; ++k) {
      row* next = hog->older;
      free_record(hog);
      hog = next;
    }
    act();
    while (hog) {
      row* next = hog->older;
      free_record(hog);
      hog = next;
    }
    const std::string out = report();
    if (write(pipe_ends[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(3);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(pipe_ends[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
  return out;
}

}  // namespace memory_test
