// Putting a file's new text in place of the old: the table of how a save
// goes for what it finds at the path, the new file beside the old one with
// all the old one has, renamed over it; its fallbacks (rewriting in place, a
// file nothing can be renamed over) and the new files that take no existing
// name. The old file is let go of on a thread of its own.
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "appendfile.h"
#include "inplace.h"
#include "ondisk.h"
#include "signals.h"
#include "textfile.h"
#include "textwrite.h"

namespace con {

namespace {

// ---- how a save goes: the decision table --------------------------------------

// What a save finds at the path, in the order it is looked for.
enum class Found : unsigned char {
  refused,       // the kernel refuses to open the path for writing (read-only file,
                 // another user's file, a protected symbolic link, an immutable file)
  nothing,       // no file there yet
  device,        // a character device that opened for writing
  special,       // a FIFO, socket or block device
  shared,        // a regular file with more than one hard link
  closed_dir,    // a regular file in a directory that takes no new file
  foreign,       // a regular file whose owner, group or extended attributes (access
                 // control lists, labels) a new file could not be given
  unmovable,     // a regular file nothing can be renamed over (a bind mount, another file system)
  plain,         // a regular file a new file can replace, keeping all it has
};

// What to do in each case.
struct Rule {
  Found found;
  Put put;
};
constexpr Rule rules[] = {
    {Found::refused, Put::refuse},     {Found::nothing, Put::create},
    {Found::device, Put::direct},      {Found::special, Put::refuse},
    {Found::shared, Put::in_place},    {Found::closed_dir, Put::in_place},
    {Found::foreign, Put::in_place},   {Found::unmovable, Put::in_place},
    {Found::plain, Put::replace},
};

// Look up the way to save for what was found.
Put strategy(Found f) {
  for (const Rule& r : rules)
    if (r.found == f) return r.put;
  return Put::refuse;
}

// Forget the temporary file: remove it.
void drop_temp(TextOut& out) {
  if (out.temp[0]) ::unlink(out.temp);
  out.temp[0] = '\0';
}

// Freeing a replaced file's blocks and cached pages happens when its last
// reference goes, which for a big file takes milliseconds. A save holds the
// old file open across the rename, so that the rename only drops a name, and
// then closes it on a thread of its own while the editor goes on. The next
// save first waits for that, so that a nearly full disk has its room back.
std::atomic<bool> releasing{false};

void release_later(int fd) {
  text_settle();
  releasing = true;
  std::thread closing = thread_without_signals([fd] {
    ::close(fd);
    releasing = false;
    releasing.notify_all();
  });
  if (closing.joinable()) {
    closing.detach();
  } else {
    ::close(fd);
    releasing = false;
  }
}

// Let go of the old file once the new one has its name (`replaced`) or the
// save is given up.
void let_go_of_old(TextOut& out, bool replaced) {
  if (out.old_fd < 0) return;
  if (replaced) release_later(out.old_fd);
  else ::close(out.old_fd);
  out.old_fd = -1;
}

// The copy of a file's extended attributes, as the library's check of each
// name sees it: the context first, so that the library's pointer to it
// leads to the two files. The context has no procedures: the result tells
// of a failure, and nothing is printed.
struct XattrCopy {
  error_context ctx{};
  int from = -1;  // the old file
  int to = -1;    // the new file
};

// Tell whether the attribute `name` is still to be given to the new file:
// not when the file has it with the same value already (a label, or an
// access control list from its directory), which the system need not let
// it be given again. A value that cannot be read is left to the copy, which
// then fails.
int not_given_yet(const char* name, error_context* ctx) {
  const XattrCopy* copy = reinterpret_cast<const XattrCopy*>(ctx);
  static char value[65536];
  static char mine[sizeof value];
  ssize_t v = ::fgetxattr(copy->from, name, value, sizeof value);
  if (v < 0) return 1;
  ssize_t m = ::fgetxattr(copy->to, name, mine, sizeof mine);
  return m == v && std::memcmp(mine, value, static_cast<std::size_t>(v)) == 0 ? 0 : 1;
}

// Give the new file the extended attributes of the old one (open as `old`):
// every one the old file shows, its access control lists, labels and the
// user's own (the library's own choice, from /etc/xattr.conf, would leave
// the access control lists out); false when one of them cannot be given.
// A file system without extended attributes has none to give.
bool take_xattrs(TextOut& out, int old) {
  XattrCopy copy;
  copy.from = old;
  copy.to = out.fd;
  return attr_copy_fd(out.target, old, out.temp, out.fd, not_given_yet, &copy.ctx) == 0;
}

// Give the new file the owner, group, extended attributes and permission
// bits of the old one (open as `old`); false when it cannot have them all.
bool take_attributes(TextOut& out, int old) {
  struct stat mine;
  if (::fstat(out.fd, &mine) != 0) return false;
  if (mine.st_uid != out.old_uid || mine.st_gid != out.old_gid) {
    if (::fchown(out.fd, out.old_uid, out.old_gid) != 0) return false;
  }
  if (!take_xattrs(out, old)) return false;
  return ::fchmod(out.fd, out.old_mode & 07777) == 0;
}

// Give the new file its name: over the old one, or (a new file) only while
// the name is still free. Returns 0, or the error.
int move_into_place(TextOut& out) {
  if (out.how == Put::replace) {
    // Still the file that was checked?
    struct stat st;
    if (::lstat(out.target, &st) != 0 || !same_inode(id_of(st), out.id)) return EEXIST;
    return ::rename(out.temp, out.target) == 0 ? 0 : errno;
  }
  if (::renameat2(AT_FDCWD, out.temp, AT_FDCWD, out.target, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(out.temp, out.target) == 0) {
    ::unlink(out.temp);
    return 0;
  }
  return errno;
}

}  // namespace

void text_settle() { releasing.wait(true); }

bool text_create(TextOut& out, const char* path) {
  text_settle();
  out.fd = -1;
  out.old_fd = -1;
  out.how = Put::refuse;
  out.failed = out.interrupted = false;
  out.error = 0;
  out.stop_on_quit = true;
  out.len = 0;
  out.written = out.old_size = 0;
  out.id = FileId{};
  out.temp[0] = out.backup[0] = '\0';
  out.backup_fd = out.backup_dir_fd = -1;
  out.backup_own_dir = false;
  if (path[0] == '\0' || !follow_links(path, out.target, sizeof out.target)) {
    out.error = path[0] == '\0' ? ENOENT : errno;
    return false;
  }

  // The kernel's own check for opening the path for writing, symbolic links
  // and their protections included; it neither empties nor waits.
  Found found = Found::plain;
  int why = 0;  // the cause of a refusal or failure, as the system gave it
  int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd < 0) {
    why = errno;
    found = why == ENOENT ? Found::nothing : Found::refused;
  } else if (::fstat(fd, &st) != 0) {
    why = errno;
    found = Found::refused;
  } else {
    out.id = id_of(st);
    out.old_uid = st.st_uid;
    out.old_gid = st.st_gid;
    out.old_mode = st.st_mode;
    struct stat there;
    if (S_ISCHR(st.st_mode)) found = Found::device;
    else if (!S_ISREG(st.st_mode)) found = Found::special, why = ENXIO;
    else if (::lstat(out.target, &there) != 0 || !same_inode(id_of(there), out.id))
      found = Found::refused;  // the links lead elsewhere than the file opened
    else if (st.st_nlink > 1) found = Found::shared;
  }
  if (found == Found::plain) {
    // A new file beside the old one, if the directory takes it and it can
    // have the old one's owner, group and bits.
    out.fd = make_file(out.temp, out.target, dir_length(out.target), ".scred-XXXXXX");
    if (out.fd < 0) {
      why = errno;
      if (why == EACCES || why == EPERM) found = Found::closed_dir;
      else found = Found::refused;
    } else if (!take_attributes(out, fd)) {
      ::close(out.fd);
      out.fd = -1;
      drop_temp(out);
      found = Found::foreign;
    }
  }
  out.how = strategy(found);
  switch (out.how) {
    case Put::refuse:
      break;
    case Put::create:
      out.fd = make_file(out.temp, out.target, dir_length(out.target), ".scred-XXXXXX");
      if (out.fd < 0) why = errno;
      if (out.fd >= 0 && ::fchmod(out.fd, new_file_mode()) != 0) {
        why = errno;
        ::close(out.fd);
        out.fd = -1;
        drop_temp(out);
      }
      break;
    case Put::replace:
      out.old_fd = fd;  // the new file is open already
      fd = -1;
      break;
    case Put::in_place:
      if (begin_in_place(out, fd)) fd = -1;
      else why = errno;
      break;
    case Put::direct:
      out.fd = fd;
      fd = -1;
      break;
  }
  if (fd >= 0) ::close(fd);
  if (out.fd < 0) {
    out.how = Put::refuse;
    out.error = why;
    return false;
  }
  if (out.temp[0]) {
    struct stat made;
    if (::fstat(out.fd, &made) == 0) tell_save_step(out, SaveStep::temp_made, id_of(made));
  }
  // Past a size limit a write must fail with an error, not end the program.
  out.xfsz = std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

bool text_finish(TextOut& out) {
  if (out.fd < 0) return false;
  flush(out);
  stop_hand(out);
  // A quit signal that came while the last chunks were written stops the
  // save as one before them does: the old file stays, the ending saves the text.
  if (!out.failed && out.stop_on_quit && quit_pending()) {
    fail_with(out, EINTR);
    out.interrupted = true;
  }
  struct stat st;
  switch (out.how) {
    case Put::create:
    case Put::replace: {
      if (!out.failed && ::fsync(out.fd) != 0) fail_with(out, errno);
      if (!out.failed && ::fstat(out.fd, &st) != 0) fail_with(out, errno);
      // The new text stays open for the rewriting in place that a file
      // nothing can be renamed over takes: its name is in a directory
      // others may write to.
      int written = out.how == Put::replace && !out.failed ? ::fcntl(out.fd, F_DUPFD_CLOEXEC, 0) : -1;
      if (::close(out.fd) != 0 && errno != EINTR) fail_with(out, errno);
      out.fd = -1;
      if (!out.failed) {
        int err = move_into_place(out);
        let_go_of_old(out, err == 0);
        if (err == 0) {
          // The new name on disk too before the save counts as done.
          sync_dir_of(out.target);
          tell_save_step(out, SaveStep::placed, id_of(st));
          out.temp[0] = '\0';
          out.id = id_of(st);
        } else if (out.how == Put::replace && (err == EBUSY || err == EXDEV) &&
                   strategy(Found::unmovable) == Put::in_place) {
          // A bind mount, or another file system: write it over the old one.
          out.how = Put::in_place;
          if (!copy_in_place(out, written)) fail_with(out, errno);
        } else {
          fail_with(out, err);
        }
      }
      if (written >= 0) ::close(written);
      let_go_of_old(out, false);
      drop_temp(out);
      break;
    }
    case Put::in_place:
      if (!out.failed && (::ftruncate(out.fd, out.written) != 0 || ::fsync(out.fd) != 0)) fail_with(out, errno);
      if (out.failed) {
        put_back(out, out.fd);
      } else {
        tell_save_step(out, SaveStep::written, FileId{});
        drop_copy(out);
      }
      if (::fstat(out.fd, &st) == 0) out.id = id_of(st);
      if (::close(out.fd) != 0 && errno != EINTR) fail_with(out, errno);
      out.fd = -1;
      break;
    case Put::direct:
    case Put::refuse:
      if (::close(out.fd) != 0 && errno != EINTR) fail_with(out, errno);
      out.fd = -1;
      break;
  }
  std::signal(SIGXFSZ, out.xfsz);
  return !out.failed;
}

// ---- new files that take no existing name --------------------------------

bool text_create_new(TextOut& out, const char* path, bool unique) {
  text_settle();
  out.fd = out.old_fd = -1;
  out.how = Put::direct;
  out.failed = out.interrupted = false;
  out.error = 0;
  out.keep_part = out.partial = false;
  out.stop_on_quit = false;  // written because the program is ending: never cut short
  out.len = 0;
  out.written = 0;
  out.temp[0] = '\0';
  if (!copy_path(out.target, sizeof out.target, path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (unique) out.fd = ::mkostemp(out.target, O_CLOEXEC);  // O_EXCL, mode 0600
  else out.fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) return false;
  // Past a size limit a write must fail with an error, not end the program.
  out.xfsz = std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

bool text_finish_new(TextOut& out) {
  if (out.fd < 0) return false;
  flush(out);
  if (!out.failed && ::fsync(out.fd) != 0) fail_with(out, errno);
  struct stat st;
  if (out.failed && out.keep_part) {
    ::fsync(out.fd);  // what did reach the file, kept on disk
    out.partial = ::fstat(out.fd, &st) == 0 && st.st_size > 0;
  }
  if (::close(out.fd) != 0 && errno != EINTR && !out.failed) fail_with(out, errno);
  out.fd = -1;
  std::signal(SIGXFSZ, out.xfsz);
  if (!out.failed) return true;
  if (!out.partial) ::unlink(out.target);
  errno = out.error ? out.error : EIO;
  return false;
}

}  // namespace con
