#include "outputs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace gesture {
namespace {

// The names the signal handler removes. A handler may only read memory that is never
// reallocated, so the names live in a fixed table; a run has at most four outputs (two data files
// and their sample tables), each with a temporary, a lock file and, while they are renamed, a copy
// of what it had.
constexpr int kSlots = 16;
constexpr std::size_t kMaxPath = 4096;
struct Slot {
  volatile std::sig_atomic_t used;
  char path[kMaxPath];
};
Slot slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
const char* oom_label = "gesturetool";

// Lock files held, with their descriptors (closed at release; the locks go with them).
struct Lock {
  int slot;
  int fd;
};
Lock locks[kSlots];
int num_locks = 0;

std::string os_error(const std::string& path) { return path + ": " + std::strerror(errno); }

// While blocked, none of the signals the handler takes can come between making a file and
// entering it in the table, or between a rename and its removal from the table.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Enters `path` in the table; -1 when it is full or the name too long (the file is then still
// removed on every ordinary path, only not by the handler).
int track(const std::string& path) {
  if (path.size() >= kMaxPath) return -1;
  for (int k = 0; k < kSlots; ++k) {
    if (slots[k].used) continue;
    std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
    slots[k].used = 1;
    return k;
  }
  return -1;
}

void untrack(int slot) {
  if (slot >= 0) slots[slot].used = 0;
}

// Async-signal-safe: unlink only.
void remove_tracked() {
  for (Slot& s : slots)
    if (s.used) unlink(s.path);
}

extern "C" void on_signal(int sig) {
  remove_tracked();
  // Ends the program as the signal would have: the default action, with the signal unblocked.
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void on_out_of_memory() {
  remove_tracked();
  // No allocation here: the message is put together from fixed parts.
  const char* parts[] = {oom_label, ": out of memory\n"};
  for (const char* p : parts) {
    std::size_t n = std::strlen(p);
    while (n > 0) {
      const ssize_t w = ::write(2, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w, n -= static_cast<std::size_t>(w);
    }
  }
  _exit(2);
}

// A device or a pipe at `path` (/dev/stdout, /dev/null, a FIFO) is written where it is: a rename
// would put a regular file in its place, and nothing of it can be kept whole anyway.
bool is_special(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool same_file(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) {
    SignalsBlocked blocked;
    unlink(tmp_.c_str());
    untrack(slot_);
  }
}

std::string OutputFile::open() {
  if (mode_ == kDevicesInPlace && is_special(path_)) {
    direct_ = true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return fd_ < 0 ? os_error(path_) : "";
  }
  std::string tmp = path_ + ".tmpXXXXXX";
  {
    SignalsBlocked blocked;
    fd_ = mkstemp(tmp.data());
    if (fd_ < 0) return os_error(path_);
    tmp_ = tmp;
    slot_ = track(tmp_);
  }
  // mkstemp creates the file private; an output is meant to be shared like any other file.
  if (fchmod(fd_, 0644) != 0) return os_error(path_);
  return "";
}

std::string OutputFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_error(path_);
    done += static_cast<std::size_t>(n);
  }
  return "";
}

std::string OutputFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return os_error(path_);
  return "";
}

std::string OutputFile::commit() {
  OutputFile* const self = this;
  return commit_all(std::span<OutputFile* const>(&self, 1));
}

std::string commit_all(std::span<OutputFile* const> files) {
  // A directory at one of the paths would make its rename fail after the others: checked first.
  for (OutputFile* f : files) {
    struct stat st;
    const int got = f->mode_ == OutputFile::kReplaceAnything ? lstat(f->path_.c_str(), &st) : stat(f->path_.c_str(), &st);
    if (!f->direct_ && got == 0 && S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return os_error(f->path_);
    }
  }
  SignalsBlocked blocked;  // a signal waits until the files are all in place, or none is
  // What each path had, kept under a second name (a hard link) until all renames are done.
  std::vector<std::string> kept(files.size());
  std::vector<int> kept_slot(files.size(), -1);
  auto drop_kept = [&] {
    for (std::size_t k = 0; k < files.size(); ++k)
      if (!kept[k].empty()) unlink(kept[k].c_str()), untrack(kept_slot[k]);
  };
  if (files.size() > 1) {
    for (std::size_t k = 0; k + 1 < files.size(); ++k) {
      const std::string& path = files[k]->path_;
      if (files[k]->direct_ || access(path.c_str(), F_OK) != 0) continue;
      std::string name = path + ".oldXXXXXX";
      const int fd = mkstemp(name.data());
      if (fd < 0) continue;
      ::close(fd);
      unlink(name.c_str());
      if (link(path.c_str(), name.c_str()) != 0) {
        const std::string msg = os_error(path);
        drop_kept();
        return msg;
      }
      kept[k] = name;
      kept_slot[k] = track(name);
    }
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    OutputFile& f = *files[k];
    if (f.direct_) continue;
    if (std::rename(f.tmp_.c_str(), f.path_.c_str()) == 0) {
      untrack(f.slot_);
      f.tmp_.clear();
      continue;
    }
    const std::string msg = os_error(f.path_);
    for (std::size_t j = 0; j < k; ++j) {
      if (!kept[j].empty()) {
        std::rename(kept[j].c_str(), files[j]->path_.c_str());
        untrack(kept_slot[j]);
        kept[j].clear();
      } else if (!files[j]->direct_) {
        unlink(files[j]->path_.c_str());
      }
    }
    drop_kept();
    return msg;
  }
  drop_kept();
  return "";
}

std::string write_files(const std::vector<std::string>& paths,
                        const std::vector<std::span<const std::uint8_t>>& contents) {
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<OutputFile*> all;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    OutputFile& f = *files.emplace_back(std::make_unique<OutputFile>(paths[k]));
    all.push_back(&f);
    std::string e = f.open();
    if (e.empty()) e = f.write(contents[k]);
    if (e.empty()) e = f.close();
    if (!e.empty()) return e;
  }
  return commit_all(all);
}

void guard_outputs(const char* label) {
  oom_label = label;
  std::set_new_handler(on_out_of_memory);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (const int s : kSignals) sigaddset(&sa.sa_mask, s);
  for (const int s : kSignals) {
    // A signal ignored when the run started (nohup) stays ignored.
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

std::string lock_output(const std::string& path) {
  if (is_special(path)) return "";  // written in place, by as many as like; no lock file beside it
  const std::string name = path + ".lock";
  for (;;) {
    int slot = -1;
    int fd = -1;
    {
      SignalsBlocked blocked;
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) slot = track(name);  // ours: removed on a signal from now on
    }
    if (fd < 0 && errno == EEXIST) {
      fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0 && errno == ELOOP) return path + ": its lock " + name + " is a symbolic link";
      if (fd < 0 && errno == ENOENT) continue;  // removed by its holder in between
    }
    if (fd < 0) return "";
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      {
        SignalsBlocked blocked;
        if (slot >= 0) unlink(name.c_str()), untrack(slot);
      }
      ::close(fd);
      return held ? path + ": another run holds it (" + name + ")" : "";
    }
    // The holder before us may have removed the file as it let go: then the lock is on a name
    // that is gone, and the file now there is taken afresh.
    if (!same_file(fd, name)) {
      ::close(fd);
      continue;
    }
    if (slot < 0) {
      SignalsBlocked blocked;
      slot = track(name);
    }
    if (num_locks == kSlots) std::abort();  // a run names at most four outputs
    locks[num_locks++] = {slot, fd};
    return "";
  }
}

bool is_device_or_pipe(const std::string& path) { return is_special(path); }

void release_outputs() {
  SignalsBlocked blocked;
  for (int k = 0; k < num_locks; ++k) {
    if (locks[k].slot >= 0) {
      unlink(slots[locks[k].slot].path);
      untrack(locks[k].slot);
    }
    ::close(locks[k].fd);
  }
  num_locks = 0;
}

}  // namespace gesture
