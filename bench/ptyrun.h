// Running the real program in a pseudo-terminal for the benchmarks: keys in,
// bytes out, and the announcement the program makes each time it waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double ms_between(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Remove the journals a killed scred session (process `pid`) left in the
// benchmark's own state directory, named <file>-<pid>-<serial>.journal, so
// that the next session on the same file starts as the first did, not at
// the question whether to recover them. Outside a benchmark's directory
// nothing is touched.
inline void forget_journals_of(pid_t pid) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (!state || std::string(state).find("/scred-bench-") == std::string::npos) return;
  const std::string mark = "-" + std::to_string(pid) + "-";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(state) / "scred", ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0 && name.find(mark) != std::string::npos)
      std::filesystem::remove(e.path(), ec);
  }
}

// A program started on an 80x25 pseudo-terminal, killed when this goes.
class PtyProcess {
 public:
  // Start argv[0] (looked up on the PATH when it has no slash) with TERM and
  // the extra environment variables set.
  PtyProcess(const std::vector<std::string>& argv, const char* term,
             const std::vector<std::pair<const char*, const char*>>& env = {}) {
    struct winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    started_ = clock_type::now();
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      setenv("TERM", term, 1);
      for (const auto& [key, value] : env) setenv(key, value, 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~PtyProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      forget_journals_of(pid_);
    }
    if (fd_ >= 0) close(fd_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  clock_type::time_point started() const { return started_; }
  pid_t pid() const { return pid_; }

  // Write bytes of any amount, reading what the program writes meanwhile
  // into `out`, so that neither side waits on the other's full buffer;
  // `last_read`, when given, is set to when the last of those bytes came.
  void write_all(const std::string& bytes, std::string& out, clock_type::time_point* last_read = nullptr) {
    // Not blocking: a write that waits for room would never read the
    // output the program waits to write before it reads on.
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    std::size_t done = 0;
    while (done < bytes.size()) {
      struct pollfd p = {fd_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 10000) <= 0) throw std::runtime_error("the terminal took no input for 10 s");
      if (p.revents & POLLIN) {
        char buf[65536];
        const ssize_t got = read(fd_, buf, sizeof buf);
        if (got <= 0) throw std::runtime_error("the program ended early");
        out.append(buf, static_cast<std::size_t>(got));
        if (last_read) *last_read = clock_type::now();
      }
      if (p.revents & POLLOUT) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 4096);
        const ssize_t put = write(fd_, bytes.data() + done, chunk);
        if (put < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("write to the terminal failed");
        if (put > 0) done += static_cast<std::size_t>(put);
      }
    }
    fcntl(fd_, F_SETFL, flags);
  }

 protected:
  int fd_ = -1;
  pid_t pid_ = -1;
  clock_type::time_point started_;
};

// Build the argument list of the program and its arguments.
inline std::vector<std::string> with_program(const char* program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

class Pty : public PtyProcess {
 public:
  // Start the program with these arguments on an 80x25 pseudo-terminal.
  explicit Pty(const std::vector<std::string>& args, const char* binary = SCRED_BINARY)
      : PtyProcess(with_program(binary, args), "xterm-256color", {{"SCRED_ANNOUNCE", "1"}}) {}

  // Read until the program announces that it waits with `n` keys read.
  // Returns the bytes it wrote before the announcement (not counted), and
  // sets `first_byte` to when the first of them arrived.
  std::string until_wait(long n, clock_type::time_point* first_byte = nullptr) {
    const std::string mark = "\x1b]2;scred-wait " + std::to_string(n) + "\x07";
    bool got_first = false;
    for (;;) {
      size_t at = pending_.find(mark);
      if (at != std::string::npos) {
        std::string out = pending_.substr(0, at);
        pending_.erase(0, at + mark.size());
        return out;
      }
      struct pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) throw std::runtime_error("the program did not wait for key " + std::to_string(n));
      char buf[65536];
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got <= 0) throw std::runtime_error("the program ended early");
      if (!got_first && first_byte) *first_byte = clock_type::now();
      got_first = true;
      pending_.append(buf, static_cast<size_t>(got));
    }
  }
  // Wait for the first byte the program writes; when it came.
  clock_type::time_point first_output() {
    struct pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) throw std::runtime_error("the program wrote nothing");
    auto when = clock_type::now();
    char buf[4096];
    ssize_t got = read(fd_, buf, sizeof buf);
    if (got > 0) pending_.append(buf, static_cast<size_t>(got));
    return when;
  }
  // Read until the program has closed the terminal (it ended); false when
  // it has not within 10 s.
  bool until_end() {
    for (;;) {
      struct pollfd p {
        fd_, POLLIN, 0
      };
      if (poll(&p, 1, 10000) <= 0) return false;
      char buf[65536];
      if (read(fd_, buf, sizeof buf) <= 0) return true;
    }
  }
  // Send bytes of any amount (a paste), reading meanwhile; returns when they began.
  clock_type::time_point send_all(const std::string& bytes) {
    auto now = clock_type::now();
    write_all(bytes, pending_);
    return now;
  }
  // Send bytes as typed keys; returns when they were written.
  clock_type::time_point send(const std::string& bytes) {
    auto now = clock_type::now();
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to the terminal failed");
    return now;
  }
 private:
  std::string pending_;
};

// Write a text file of `lines` lines of 20 to 100 characters, the same every
// time; the first `short_lines` of them are one character long instead.
inline void make_text_file(const std::string& path, long lines, long short_lines = 0) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  for (long i = 0; i < short_lines && i < lines; ++i) std::fputs("x\n", f);
  lines -= short_lines < lines ? short_lines : lines;
  unsigned long seed = 12345;
  const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
                         "iota", "kappa", "lambda", "mu"};
  for (long i = 0; i < lines; ++i) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    int len = 20 + static_cast<int>((seed >> 33) % 81);
    std::string s;
    while (static_cast<int>(s.size()) < len) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      s += words[(seed >> 33) % 12];
      s += ' ';
    }
    s.resize(len);
    if (s.back() == ' ') s.back() = '.';
    std::fprintf(f, "%s\n", s.c_str());
  }
  std::fclose(f);
}

// Write a text file of `lines` lines as make_text_file does, but every
// tenth line a Tab, words and UTF-8 (accents, a euro sign, a dash): plain
// text as a Unix user has it.
inline void make_plain_file(const std::string& path, long lines) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + path);
  unsigned long seed = 12345;
  const char* words[] = {"alpha", "beta",  "gamma", "delta", "epsilon", "zeta",
                         "eta",   "theta", "iota",  "kappa", "lambda",  "mu"};
  std::string s;
  for (long i = 0; i < lines; ++i) {
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    int len = 20 + static_cast<int>((seed >> 33) % 81);
    s.clear();
    if (i % 10 == 3) {
      s = "\tcaf\xc3\xa9 \xe2\x82\xac 12 \xe2\x80\x94 na\xc3\xafve ";
      len = std::max(len, static_cast<int>(s.size()) + 5);  // whole characters
    }
    while (static_cast<int>(s.size()) < len) {
      seed = seed * 6364136223846793005UL + 1442695040888963407UL;
      s += words[(seed >> 33) % 12];
      s += ' ';
    }
    s.resize(static_cast<std::size_t>(len));
    if (s.back() == ' ') s.back() = '.';
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), f);
  }
  std::fclose(f);
}

// The median of some numbers.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace bench
