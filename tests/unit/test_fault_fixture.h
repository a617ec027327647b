// Faults of the world for the save and load tests, made through the kernel:
// a child process with a time limit (so a hang fails instead of stalling),
// optionally an unprivileged user or a mount namespace of its own; system
// calls failing with EIO (a seccomp filter); a signal sent at the n-th read
// or write of a file (the child traced, so the moment is exact).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace fault {

constexpr uid_t NOBODY = 65534;   // the unprivileged user the children become
constexpr gid_t NOGROUP = 65534;  // and its group
constexpr const char* SKIPPED = "skip: ";  // how a child's answer starts when the machine cannot do it
inline int answer_fd = -1;  // in a child: where its answer goes (spare it from injected faults)

// How a child runs.
struct Child {
  bool as_nobody = false;   // become `nobody` before the body (after `prepare`)
  bool own_mounts = false;  // mounts made in `prepare` stay inside the child
  int seconds = 30;         // the child is killed by SIGALRM after this long
  // Traced: the parent sends `signal` when the child enters system call
  // `syscall` for the `nth` time with a count of at least `min_bytes`.
  long syscall = -1;
  int nth = 0;
  int signal = SIGTERM;
  unsigned long min_bytes = 0;
  void (*act)(pid_t) = nullptr;  // done at that moment in place of the signal
};

// Become the unprivileged user, groups and all; false when not allowed.
inline bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(NOGROUP) == 0 && ::setuid(NOBODY) == 0;
}

// Make these system calls fail with EIO on file descriptors 3 and above, but
// for `spared`, when they move at least `min_bytes` (the sanitizers' own small
// probes go through); false when no filter could be installed.
inline bool fail_with_eio(std::initializer_list<long> calls, int spared, unsigned min_bytes = 0) {
#if defined(__x86_64__)
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  for (long nr : calls) {
    struct sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(nr), 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, min_bytes, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(spared), 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof f / sizeof f[0]), f};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) return false;
  }
  return true;
#else
  (void)calls;
  (void)spared;
  return false;
#endif
}

namespace detail {

// The exit status of the traced child when trace() reaped it, else -1.
inline int reaped_status = -1;

// Follow a traced child, each of its threads too: at the chosen system call
// send the signal, then let every thread go on untraced, until the child
// ends (reaped here). False when tracing failed or the child ended before
// the moment.
inline bool trace(pid_t pid, const Child& how) {
#if defined(__x86_64__)
  reaped_status = -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
  std::map<pid_t, bool> entering{{pid, true}};  // the threads traced: is the next system call stop an entry?
  int seen = 0;
  bool came = false;  // the moment came: each thread is let go at its next stop
  pid_t tid = pid;
  int pass = 0;
  bool resume = true;  // `tid` stopped and waits to go on
  for (;;) {
    // Once the moment came, each thread is let go at its next stop, and the
    // tracing ends with the child: a thread it makes meanwhile (a save's
    // writer, say) is traced from its start and must be let go too, or it
    // would stay a traced zombie that nobody but this loop can reap.
    if (resume && came) {
      ::ptrace(PTRACE_DETACH, tid, 0, pass);
      entering.erase(tid);
    } else if (resume && ::ptrace(PTRACE_SYSCALL, tid, 0, pass) != 0) {
      return false;
    }
    resume = true;
    pass = 0;
    tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      entering.erase(tid);
      if (tid == pid) {
        reaped_status = status;
        return came;
      }
      resume = false;
      continue;
    }
    if (!WIFSTOPPED(status)) {
      resume = false;
      continue;
    }
    const int sig = WSTOPSIG(status);
    if (!entering.count(tid)) {  // a new thread, stopped as it starts
      entering[tid] = true;
      continue;
    }
    if (status >> 16 != 0) continue;  // an event stop (a thread made): it goes on as it was
    if (sig != (SIGTRAP | 0x80)) {
      pass = sig;  // a signal of its own: deliver it
      continue;
    }
    struct user_regs_struct regs;
    if (::ptrace(PTRACE_GETREGS, tid, 0, &regs) != 0) return false;
    bool& entry = entering[tid];
    if (!came && entry && static_cast<long>(regs.orig_rax) == how.syscall && regs.rdi >= 3 &&
        regs.rdx >= how.min_bytes && ++seen == how.nth) {
      if (how.act) how.act(pid);
      else ::kill(pid, how.signal);
      came = true;
    }
    entry = !entry;
  }
#else
  (void)pid;
  (void)how;
  return false;
#endif
}

}  // namespace detail

// Run `prepare` (as root) and then `body` in a child as `how` says; the
// child's answer: "" when all was well, else what went wrong ("skip: ..."
// when the machine cannot make the fault). Killed or timed out children
// answer so.
inline std::string run(const Child& how, const std::function<std::string()>& prepare,
                       const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    answer_fd = pipe_fds[1];
    std::string answer;
    try {
      ::alarm(static_cast<unsigned>(how.seconds));
      if (how.own_mounts && (::unshare(CLONE_NEWNS) != 0 ||
                             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        answer = std::string(SKIPPED) + "no mount namespace of its own (needs root or CAP_SYS_ADMIN)";
      if (answer.empty()) answer = prepare();
      if (answer.empty() && how.as_nobody && !become_nobody())
        answer = std::string(SKIPPED) + "cannot become nobody (needs root)";
      if (answer.empty() && how.syscall >= 0) {
        if (::ptrace(PTRACE_TRACEME, 0, 0, 0) != 0)
          answer = std::string(SKIPPED) + "cannot be traced (ptrace is not allowed here)";
        else ::raise(SIGSTOP);
      }
      if (answer.empty()) answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    } catch (...) {
      answer = "exception";
    }
    answer += '.';  // the end of the answer: a child that dies first gives none
    [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  detail::reaped_status = -1;  // a child traced before this one is not this one
  bool traced = how.syscall >= 0 ? detail::trace(pid, how) : true;
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  if (detail::reaped_status >= 0) status = detail::reaped_status;
  else ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    return WTERMSIG(status) == SIGALRM ? "hung: killed after " + std::to_string(how.seconds) + " s"
                                       : "killed by signal " + std::to_string(WTERMSIG(status));
  }
  if (!traced) return "the traced moment never came: " + answer;
  if (answer.empty() || answer.back() != '.') return "died before answering (status " + std::to_string(status) + ")";
  answer.pop_back();
  return answer;
}

// Why the machine cannot make the fault, when a child's answer says so
// ("skip: ..."), else "": the caller skips the case with GTEST_SKIP() and
// the reason.
inline std::string skip_reason(const std::string& answer) {
  const std::string mark = SKIPPED;
  return answer.rfind(mark, 0) == 0 ? answer.substr(mark.size()) : "";
}

}  // namespace fault
