// Where a benchmark keeps its files: a directory of its own under $TMPDIR
// (or /tmp), which is also the working directory and the home of every
// program the benchmark starts, so that nothing they leave (another editor's
// emergency copy, its history) lands in the work tree or the user's home.
// A watcher process removes the directory once the benchmark has ended in
// any way, a crash or SIGKILL included.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

class WorkDir {
 public:
  WorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/scred-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a directory in " + tmpl);
    path_ = tmpl;
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("cannot enter " + path_);
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
    watch();
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  // The path of a file in the directory.
  std::string at(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  // A grandchild (not a child: nobody's wait() meets it) that waits until
  // the benchmark's end closes the pipe, then removes the directory.
  void watch() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (fork() != 0) _exit(0);
      close(fds[1]);
      for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(sig, SIG_IGN);
      char byte;
      for (;;) {
        const ssize_t n = read(fds[0], &byte, 1);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
      }
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
      _exit(0);
    }
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    held_ = fds[1];  // open as long as the benchmark lives; not passed to the programs it starts
  }

  std::string path_;
  int held_ = -1;
};

// The benchmark's directory, made on first use.
inline WorkDir& work_dir() {
  static WorkDir dir;
  return dir;
}

}  // namespace bench
