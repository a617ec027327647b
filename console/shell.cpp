// The user's shell: starting or resuming it, waiting for it, and giving
// the editor the terminal back after.
#include "shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "signals.h"
#include "tty.h"

namespace con {

namespace {

pid_t stopped_shell = 0;      // the user's shell, stopped; the next shell command resumes it

// Run `shell -i` in a child with the signals as a new program has them;
// report through `report` (close-on-exec) when it could not be started.
[[noreturn]] void exec_shell(int report) {
  for (int sig : quit_signals) std::signal(sig, SIG_DFL);
  for (int sig : fatal_signals) std::signal(sig, SIG_DFL);
  std::signal(SIGWINCH, SIG_DFL);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const char* shell = std::getenv("SHELL");
  if (shell && *shell) {
    char* const argv[] = {const_cast<char*>(shell), const_cast<char*>("-i"), nullptr};
    ::execvp(shell, argv);
  }
  char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-i"), nullptr};
  ::execv("/bin/sh", argv);
  const int err = errno;
  [[maybe_unused]] ssize_t n = ::write(report, &err, sizeof err);
  ::_exit(127);
}

// Make the editor's process group the terminal's foreground again, should
// a shell that died have left its own there.
void reclaim_terminal() {
  if (::tcgetpgrp(tty) == ::getpgrp()) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(tty, ::getpgrp());
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Give a stopped shell the terminal again and let it go on.
void resume_shell(pid_t pid) {
  const pid_t group = ::getpgid(pid);
  if (group > 0 && group != ::getpgrp()) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(tty, group);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::kill(-group, SIGCONT);
  } else {
    ::kill(pid, SIGCONT);
  }
}

// Wait for the shell to end or stop. A stopped shell is kept for the next
// shell command and the editor comes back. A signal that ends the editor
// hangs the shell up (an interactive shell ignores SIGTERM) and waits for it
// a moment at most.
void wait_shell(pid_t pid) {
  long long deadline = 0;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WUNTRACED | (deadline ? WNOHANG : 0));
    if (r == pid && WIFSTOPPED(status)) {
      if (deadline) {
        ::kill(pid, SIGCONT);  // let it take the hang-up
        continue;
      }
      stopped_shell = pid;
      return;
    }
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (quit_signal && !deadline) {
      ::kill(pid, SIGHUP);
      ::kill(pid, SIGCONT);
      deadline = now_ms() + 2000;
    }
    if (deadline) {
      if (now_ms() >= deadline) return;
      timespec pause{0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

void run_user_shell() {
  // The keyboard's signals are the shell's while it runs: a Ctrl-Z there
  // must not stop the editor once it is back.
  struct sigaction ignore, old_int, old_quit, old_tstp;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  ::sigaction(SIGTSTP, &ignore, &old_tstp);
  pid_t pid = stopped_shell;
  stopped_shell = 0;
  if (pid > 0) {
    resume_shell(pid);
  } else {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) == 0) {
      pid = ::fork();
      if (pid == 0) {
        ::close(report[0]);
        exec_shell(report[1]);
      }
      ::close(report[1]);
      if (pid > 0) {
        int err = 0;
        while (::read(report[0], &err, sizeof err) < 0 && errno == EINTR) {
        }
      }
      ::close(report[0]);
    }
  }
  if (pid > 0) wait_shell(pid);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  ::sigaction(SIGTSTP, &old_tstp, nullptr);
  reclaim_terminal();
}

void end_stopped_shell() {
  if (stopped_shell <= 0) return;
  ::kill(stopped_shell, SIGHUP);
  ::kill(stopped_shell, SIGCONT);
  stopped_shell = 0;
}

}  // namespace con
