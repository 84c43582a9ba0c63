/*
 * Does the file-system, process and signal work beneath an evaluation: resolving paths, clearing
 * an earlier output directory, replacing files, making memory directories, setting up a child and
 * holding signals back. Most functions that can fail return an empty string or a message. An
 * output directory is emptied only after a walk over it has found no foreign entry. A memory
 * directory carries a mark with its maker's process id and start time, and the first
 * make_memory_dir of a process uses such marks to clear away directories whose maker has ended.
 */
#include "evalrun.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>

#include "datafile.h"
#include "outputs.h"

namespace gesture {
namespace fs = std::filesystem;

namespace {

// The mark of a memory directory: which process made it, and when that process started (a
// process id alone may be a later process's).
constexpr const char* kMark = ".gesturetool-evaluate";
constexpr const char* kMemoryPrefix = "gesturetool-nettest-";
// Written by mark_text and read back as part of a sscanf format in remove_dead_memory_dirs, so it
// must hold no percent sign, and a changed text leaves directories with the former one
// unrecognised.
constexpr const char* kMarkHead = "gesturetool evaluate memory directory";

// What an evaluation leaves beside its job directories.
constexpr const char* kTopFiles[] = {"evaluate.txt", "jobs.txt",     "results.csv", "results.json",
                                     "per_class.csv", "pairwise.csv", "report.html",
                                     "per_writer.csv", "learning.csv", "answers.csv",  "changes.csv",  "compare.csv",
                                     "reject.csv"};
constexpr const char* kUnitFiles[] = {"answers.tsv", "confusion.svg"};

std::string too_long(const std::string& shown, std::size_t n) {
  return shown + ": " + std::to_string(n) + " bytes once made absolute, longer than a path may be (" +
         std::to_string(kLongestPath) + ")";
}

std::string working_directory() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

// One of |names|, or one of them with the suffix of a temporary or a kept copy left by a run that
// was killed while it wrote (".tmpXXXXXX", ".oldXXXXXX").
bool one_of(const std::string& name, std::span<const char* const> names) {
  for (const std::string n : names) {
    if (name == n) return true;
    // 10 is the four characters of the suffix plus mkostemp's six, which are not checked:
    // "jobs.txt.tmpAb12Cd" has 8 + 10 characters and passes.
    if (name.size() == n.size() + 10 && name.starts_with(n) &&
        (name.compare(n.size(), 4, ".tmp") == 0 || name.compare(n.size(), 4, ".old") == 0))
      return true;
  }
  return false;
}

// confusion_PROGRAM.csv, for a name a program can have (or its temporary).
bool confusion_file(const std::string& name) {
  const std::string n = name.size() > 10 && (name.compare(name.size() - 10, 4, ".tmp") == 0 ||
                                             name.compare(name.size() - 10, 4, ".old") == 0)
                            ? name.substr(0, name.size() - 10)
                            : name;
  // 14 is "confusion_" (10) plus ".csv" (4), so a name with no program between them is refused.
  if (!n.starts_with("confusion_") || !n.ends_with(".csv") || n.size() <= 14) return false;
  return std::all_of(n.begin() + 10, n.end() - 4, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  });
}

// symlink_status does not follow links, so a symbolic link to a directory is not a real directory
// here.
bool real_directory(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// "" when every entry under |dir|/|rel| belongs to the evaluation whose job directories are
// |jobs| and whose other directories are |between|; else the first entry that does not.
std::string foreign_entry(const fs::path& dir, const std::string& rel, const std::set<std::string>& jobs,
                          const std::set<std::string>& between) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / rel, ec)) {
    const std::string name = e.path().filename().string();
    const std::string p = rel.empty() ? name : rel + "/" + name;
    // Inside a job directory nothing but the presence of a regular job.txt is checked; whatever
    // else lies there counts as the job's own.
    if (jobs.count(p)) {
      if (!real_directory(dir / p) || !regular_file(dir / p / "job.txt")) return p;
    } else if (between.count(p)) {
      if (!real_directory(dir / p)) return p;
      if (std::string f = foreign_entry(dir, p, jobs, between); !f.empty()) return f;
    } else {
      // Anything but a directory counts as a file, a symbolic link included; remove_all later
      // removes such a link and not its target.
      const bool file = !real_directory(dir / p);
      if (!file || !(rel.empty() ? one_of(name, kTopFiles) || confusion_file(name) : one_of(name, kUnitFiles))) return p;
    }
  }
  return ec ? rel : "";
}

// Field 22 of /proc/PID/stat, the moment the process started; "" when there is no such process.
std::string start_time(pid_t pid) {
  std::string stat;
  if (!read_file("/proc/" + std::to_string(pid) + "/stat", stat).empty()) return "";
  // The command name in field 2 may itself hold spaces and parentheses, so counting starts at the
  // last ')'. The loop then steps over 20 spaces, the last of them just before field 22.
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return "";
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return "";
  return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

std::string mark_text() {
  return std::string(kMarkHead) + "\npid " + std::to_string(getpid()) + "\nstart " + start_time(getpid()) + "\n";
}

// The memory directories under |mem| that are ours (this user's, marked by a run) and whose run
// has ended are removed; any other is left alone.
void remove_dead_memory_dirs(const std::string& mem) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mem, ec)) {
    const std::string name = e.path().filename().string();
    struct stat st;
    if (!name.starts_with(kMemoryPrefix) || lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    // O_NOFOLLOW refuses a mark that is a symbolic link, and O_NONBLOCK keeps the open from
    // hanging on a named pipe.
    const int fd = open((e.path() / kMark).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    buf[n] = 0;
    long long pid = 0;
    char start[64];
    const std::string head = std::string(kMarkHead) + "\npid %lld\nstart %63s\n";
    if (std::sscanf(buf, head.c_str(), &pid, start) != 2 || pid <= 0) continue;
    // A process that is gone gives "", and a later process with the same id gives another start
    // time; neither equals the mark, so the directory goes. A mark without a start time has
    // already failed the sscanf above and its directory stays.
    if (start_time(static_cast<pid_t>(pid)) == start) continue;  // its run is alive
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace

// Makes control characters visible in messages, a newline as \x0a. The cast to unsigned matters:
// with a signed char, the bytes of UTF-8 letters would be negative and be escaped too.
std::string shown_path(std::string_view path) {
  std::string s;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      s += b;
    } else {
      s += ch;
    }
  }
  return s;
}

std::string control_character_check(const std::string& shown, std::string_view path) {
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f)
      return shown + ": the path holds a control character, which a line of jobs.txt or Control.txt cannot hold";
  }
  return "";
}

std::string resolve_existing(const std::string& given, std::string& resolved) {
  char* r = realpath(given.c_str(), nullptr);
  if (r == nullptr) {
    // For a relative path the message gives the length it would have once absolute: working
    // directory, slash and the path as given.
    if (errno == ENAMETOOLONG && !given.starts_with("/"))
      return too_long(shown_path(given), working_directory().size() + 1 + given.size());
    return shown_path(given) + ": " + std::strerror(errno);
  }
  resolved = r;
  std::free(r);
  if (resolved.size() > kLongestPath) return too_long(shown_path(given), resolved.size());
  return "";
}

// Works for a directory that does not exist yet by resolving its parent first, recursively, up to
// a part that exists, at the latest "/". With only /data there, /data/new/../x resolves "new" to
// /data/new, ".." back to /data, and ends as /data/x.
std::string resolve_directory(const std::string& given, std::string& resolved) {
  std::string p = given.starts_with("/") ? given : working_directory() + "/" + given;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (char* r = realpath(p.c_str(), nullptr)) {
    resolved = r;
    std::free(r);
    return "";
  }
  if (errno != ENOENT && errno != ENAMETOOLONG) return shown_path(given) + ": " + std::strerror(errno);
  // Not there yet: the part that is, resolved, and the rest as written (a name that does not
  // exist is no symbolic link, so `..` after it is its parent).
  const std::size_t slash = p.rfind('/');
  const std::string last = p.substr(slash + 1);
  std::string parent;
  if (std::string e = resolve_directory(slash == 0 ? "/" : p.substr(0, slash), parent); !e.empty()) return e;
  if (last == "." || last.empty()) {
    resolved = parent;
  } else if (last == "..") {
    resolved = fs::path(parent).parent_path().string();
  } else {
    resolved = parent == "/" ? "/" + last : parent + "/" + last;
  }
  return "";
}

std::string remove_earlier_evaluation(const std::string& dir, const std::string& shown,
                                      const std::vector<std::string>& jobs, const std::vector<std::string>& others) {
  std::set<std::string> job_set(jobs.begin(), jobs.end()), between(others.begin(), others.end());
  // Adds the directories above each job: a job "a/b/c" adds "a" and "a/b", which the walk may then
  // enter.
  for (const std::string& j : jobs)
    for (std::size_t at = j.find('/'); at != std::string::npos; at = j.find('/', at + 1)) between.insert(j.substr(0, at));
  // The whole tree is checked before the first removal, so a foreign entry leaves the directory
  // untouched.
  if (std::string f = foreign_entry(dir, "", job_set, between); !f.empty())
    return shown + "/" + f + ": not made by gesturetool evaluate";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    fs::remove_all(e.path(), ec);
    if (ec) return e.path().string() + ": " + ec.message();
  }
  return ec ? dir + ": " + ec.message() : "";
}

// Each step runs only while the ones before it succeeded, so commit is not reached after a failed
// write or close.
std::string put_own_file(const std::string& path, std::string_view text) {
  OutputFile f(path, OutputFile::kReplaceAnything);
  std::string e = f.open();
  if (e.empty()) e = f.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (e.empty()) e = f.close();
  if (e.empty()) e = f.commit();
  return e;
}

std::string open_fresh(const std::string& path, int& fd) {
  // The temporary lies beside the target, which keeps the rename within one directory, and its
  // suffix is one that one_of accepts if a killed run leaves it behind.
  std::string tmp = path + ".tmpXXXXXX";
  fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  // mkostemp creates the file readable by its owner alone, hence the fchmod. The rename replaces
  // whatever name was there, a symbolic link included, instead of writing through it, and |fd|
  // stays open on the new file.
  if (fchmod(fd, 0644) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string e = path + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    close(fd);
    fd = -1;
    return e;
  }
  return "";
}

std::string copy_own_files(const std::string& from, const std::string& to) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(from, ec)) {
    const std::string name = e.path().filename().string();
    // The mark describes the memory directory and not the job, so it stays behind; subdirectories
    // and links are not copied either.
    if (name == kMark || !regular_file(e.path())) continue;
    const int in = open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return e.path().string() + ": " + std::strerror(errno);
    OutputFile out(to + "/" + name, OutputFile::kReplaceAnything);
    std::string error = out.open();
    std::vector<std::uint8_t> block(1 << 16);
    while (error.empty()) {
      const ssize_t n = read(in, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = e.path().string() + ": " + std::strerror(errno);
      if (n <= 0) break;
      error = out.write(std::span(block.data(), static_cast<std::size_t>(n)));
    }
    close(in);
    if (error.empty()) error = out.close();
    if (error.empty()) error = out.commit();
    if (!error.empty()) return error;
  }
  return ec ? from + ": " + ec.message() : "";
}

bool ignored_at_start(int sig) {
  // Nothing in the run sets a signal to be ignored: one that is was so when the run started.
  struct sigaction sa;
  return sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN;
}

// To be called in the child, with the process id of the process that forked it. The death signal
// must be set before getppid is checked: in the other order, a parent ending between the two would
// go unnoticed.
void prepare_child(pid_t parent) {
  for (const int s : kStopSignals) signal(s, ignored_at_start(s) ? SIG_IGN : SIG_DFL);
  // A run that ends by SIGKILL cannot stop its programs itself.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(126);  // it ended before the line above
}

std::string make_memory_dir(const std::string& mem, std::size_t need, std::string& made) {
  static bool cleaned = false;
  // Cleaning comes before the space is measured, so that what dead runs held counts as free; the
  // static makes it happen once per process.
  if (!cleaned) remove_dead_memory_dirs(mem), cleaned = true;
  struct statvfs vfs;
  if (statvfs(mem.c_str(), &vfs) == 0) {
    const double free = static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize);
    if (free < static_cast<double>(need)) {
      char mb[32];
      std::snprintf(mb, sizeof mb, "%.1f", free / 1e6);
      return "the memory directory " + mem + " has " + mb + " MB free, too little for nettest's work files";
    }
  }
  std::string templ = mem + "/" + kMemoryPrefix + "XXXXXX";
  // Until the mark is written, another run's cleaning finds none and leaves the directory alone.
  if (mkdtemp(templ.data()) == nullptr) return "the memory directory " + mem + ": " + std::strerror(errno);
  if (std::string e = put_own_file(templ + "/" + kMark, mark_text()); !e.empty()) {
    std::error_code ec;
    fs::remove_all(templ, ec);
    return "the memory directory " + mem + ": " + e;
  }
  made = templ;
  return "";
}

// Full means less than 1 MiB (1048576 bytes) available; when statvfs fails the answer is false.
bool memory_ran_out(const std::string& dir) {
  struct statvfs vfs;
  return statvfs(dir.c_str(), &vfs) == 0 &&
         static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) < static_cast<double>(1 << 20);
}

// Counts the CPUs this process may run on, which an affinity mask can make fewer than the machine
// has; the online count is the fallback, and the result is at least 1.
int usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

// From here to the destructor a stop signal or SIGPIPE sent to the process stays pending instead
// of acting; old_ keeps the caller's mask.
SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

// Restoring the mask lets a pending signal act at this point, unless the caller had it blocked
// already.
SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

// Only looks, without taking the signal off the queue. Stop signals come before SIGPIPE when both
// are pending; 0 means none, or that sigpending failed.
int SignalsHeld::pending() const {
  sigset_t set;
  if (sigpending(&set) != 0) return 0;
  for (const int s : kStopSignals)
    if (sigismember(&set, s)) return s;
  return sigismember(&set, SIGPIPE) ? SIGPIPE : 0;
}

}  // namespace gesture
