#include "evalprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <thread>
#include <vector>

#include "datafile.h"
#include "evalcheck.h"
#include "evallearn.h"
#include "evalrun.h"
#include "evaltables.h"
#include "textscan.h"

namespace gesture {
namespace fs = std::filesystem;

namespace {

constexpr double kStopGrace = 10.0;  // seconds a stopped child has before SIGKILL

std::string slurp(const std::string& path, bool& ok) {
  std::string bytes;
  ok = read_regular_file(path, bytes).empty();
  return bytes;
}

// Every file of an evaluation is made fresh: what someone planted at its name is replaced.
std::string put_file(const std::string& path, std::string_view text) { return put_own_file(path, text); }

using eval::fixed;

std::string result_text(const RunResult& r) {
  return "status " + std::to_string(r.status) + "\nwall_s " + fixed(r.wall, 3) + "\npeak_rss_kb " +
         std::to_string(r.rss_kb) + "\n";
}

// nettest rewrites its weight files at every training step: a memory file system spares the disk.
std::string memory_dir() {
  if (const char* e = std::getenv("GESTURETOOL_MEMORY_DIR")) return e;
  return "/dev/shm";
}

// The bytes of the regular files in |dir|.
std::size_t files_size(const std::string& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.symlink_status(ec).type() == fs::file_type::regular) n += static_cast<std::size_t>(e.file_size(ec));
  return n;
}

using Running = ProcessRunner::Running;

// A descriptor that becomes readable when child `pid` ends (close-on-exec), or -1.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Starts `program` in job directory `job` (or, for nettest unless `in_place`, a copy of it on a
// memory file system).
bool start_job(const std::string& job, const std::string& program, Running& run, std::string& error,
               bool in_place = false) {
  run.job = job, run.program = program;
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--answers"),
                             const_cast<char*>("answers.tsv")};
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const char* f : {"run.txt", "stdout.txt", "stderr.txt", "answers.tsv"}) unlink((job + "/" + f).c_str());
  if (program.empty()) {
    run.pid = -1;
    return true;
  }
  std::string work = job;
  const std::string mem = memory_dir();
  if (!in_place && fs::path(program).filename() == "nettest" && !mem.empty() && access(mem.c_str(), W_OK) == 0) {
    std::string made;
    run.note = make_memory_dir(mem, files_size(job) + kNettestWorkBytes, made);
    if (run.note.empty()) {
      if (const std::string e = copy_own_files(job, made); e.empty()) {
        run.memdir = work = made;
      } else {
        run.note = "the memory directory " + mem + " cannot take the job's files (" + e + ")";
        std::error_code ec;
        fs::remove_all(made, ec);
      }
    }
    if (!run.note.empty()) run.note = "gesturetool evaluate: " + run.note + "; it works in " + job;
  }
  // The streams are made here, fresh, and handed to the child open: the child never opens a
  // name in the job directory, where someone could have put a symbolic link meanwhile.
  int o = -1, e = -1;
  if (error = open_fresh(job + "/stdout.txt", o); error.empty()) error = open_fresh(job + "/stderr.txt", e);
  if (!error.empty()) {
    if (o >= 0) close(o);
    if (!run.memdir.empty()) fs::remove_all(run.memdir);
    return false;
  }
  const pid_t parent = getpid();
  run.start = seconds_now();
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    close(o), close(e);
    if (!run.memdir.empty()) fs::remove_all(run.memdir);
    return false;
  }
  if (pid == 0) {
    prepare_child(parent);
    if (chdir(work.c_str()) != 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0), close(null);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  close(o), close(e);
  run.pid = pid;
  return true;
}

std::string finish_job(const Running& run, int wait_status, const rusage& ru) {
  RunResult r;
  r.wall = seconds_now() - run.start;
  r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  r.rss_kb = ru.ru_maxrss;
  std::string error;
  if (!run.memdir.empty()) {
    error = copy_own_files(run.memdir, run.job);
    std::error_code ec;
    fs::remove_all(run.memdir, ec);
  }
  if (std::string e = put_file(run.job + "/run.txt", result_text(r)); !e.empty()) error = e;
  return error;
}

std::string missing_job(const Running& run, const std::string& name) {
  if (std::string e = put_file(run.job + "/stderr.txt", name + ": not found\n"); !e.empty()) return e;
  RunResult r;
  r.status = 127;
  return put_file(run.job + "/run.txt", result_text(r));
}

}  // namespace

bool read_result(const std::string& job, RunResult& r) {
  bool ok;
  const std::string text = slurp(job + "/run.txt", ok);
  if (!ok) return false;
  long long status = 0, rss = 0;
  double wall = 0;
  std::string_view rest = text;
  bool got[3] = {};
  for (std::string_view key; !(key = next_token(rest)).empty();) {
    const std::string_view v = next_token(rest);
    if (key == "status") got[0] = parse_integer(v, status);
    if (key == "wall_s") got[1] = parse_real(v, wall);
    if (key == "peak_rss_kb") got[2] = parse_integer(v, rss);
  }
  if (!got[0] || !got[1] || !got[2]) return false;
  r.status = static_cast<int>(status), r.wall = wall, r.rss_kb = rss;
  return true;
}

JobRunner::Start ProcessRunner::start(const Job& j, std::string& message) {
  Running r;
  r.name = j.name, r.args = j.args;
  if (!start_job(j.dir, j.program, r, message)) return Start::kFailed;
  if (r.pid < 0) {
    message = missing_job(r, j.name);
    return Start::kMissing;
  }
  if (!r.note.empty()) err_ << r.note << "\n";
  r.pidfd = open_pidfd(r.pid);
  running_.emplace(r.pid, r);
  return Start::kRunning;
}

std::vector<JobRunner::Started> ProcessRunner::started() const {
  std::vector<Started> all;
  for (const auto& [pid, r] : running_) {
    // From the program's own directory down: "corrtest", "corrtest/fold-2/shard-1".
    const fs::path job(r.job);
    const std::string name = r.name.empty() ? fs::path(r.program).filename().string() : r.name;
    fs::path under;
    for (const fs::path& part : job)
      under = part == name ? fs::path(name) : under.empty() ? under : under / part;
    // nettest's training says how far it has gone: its pass and latest sum of squares.
    all.push_back({under.empty() ? name : under.string(), r.start,
                   name == "nettest" ? eval::training_progress_of(r.job + "/stdout.txt") : std::string()});
  }
  return all;
}

// Sleeps until a running child ends, `wait` seconds pass or a stop signal comes. Each child is
// watched through a pidfd; the stop signals are blocked from the check of stop_requested() until
// ppoll unblocks them, so one that comes in between ends the wait at once.
void ProcessRunner::sleep_for_child(double wait) {
  std::vector<pollfd> fds;
  for (const auto& [pid, r] : running_)
    if (r.pidfd >= 0) fds.push_back({r.pidfd, POLLIN, 0});
  if (fds.size() != running_.size()) {
    // A child without a pidfd (the kernel refused one): a short sleep stands in.
    wait = std::min(wait, 0.02);
  }
  sigset_t stops, old;
  sigemptyset(&stops);
  for (const int s : kStopSignals) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &old);
  if (!stop_requested()) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(wait);
    ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
    sigset_t during = old;
    for (const int s : kStopSignals) sigdelset(&during, s);
    ppoll(fds.data(), fds.size(), &ts, &during);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

JobRunner::Reap ProcessRunner::reap(std::string& message, double wait) {
  int ws = 0;
  rusage ru{};
  if (running_.empty()) return Reap::kNone;
  pid_t pid = wait4(-1, &ws, WNOHANG, &ru);
  if (pid == 0) {
    sleep_for_child(wait);
    pid = wait4(-1, &ws, WNOHANG, &ru);
  }
  if (pid > 0 && running_.count(pid)) {
    const Running& r = running_.at(pid);
    const bool failed = !WIFEXITED(ws) || WEXITSTATUS(ws) != 1;
    if (failed && !r.memdir.empty() && memory_ran_out(r.memdir)) {
      // The memory file system filled during the job (others use it too): not the job's
      // fault, nor DIR's. The job is run again where it is.
      err_ << "gesturetool evaluate: the memory directory " << memory_dir() << " ran out of space; nettest runs again in "
           << r.job << "\n";
      std::error_code ec;
      fs::remove_all(r.memdir, ec);
      Running again;
      again.name = r.name, again.args = r.args;
      const std::string job = r.job, program = r.program;
      forget(pid);
      if (!start_job(job, program, again, message, true)) return Reap::kFailed;
      again.pidfd = open_pidfd(again.pid);
      running_.emplace(again.pid, again);
      return Reap::kAgain;
    }
    message = finish_job(r, ws, ru);
    forget(pid);
    return Reap::kEnded;
  }
  return Reap::kNone;
}

void ProcessRunner::forget(pid_t pid) {
  if (const auto it = running_.find(pid); it != running_.end()) {
    if (it->second.pidfd >= 0) close(it->second.pidfd);
    running_.erase(it);
  }
}

ProcessRunner::~ProcessRunner() {
  for (const auto& [pid, r] : running_)
    if (r.pidfd >= 0) close(r.pidfd);
}

void ProcessRunner::stop_all() {
  for (const auto& [pid, r] : running_) kill(pid, SIGTERM);
  const double stop = seconds_now();
  while (!running_.empty()) {
    int ws = 0;
    rusage ru{};
    const pid_t pid = wait4(-1, &ws, WNOHANG, &ru);
    if (pid > 0 && running_.count(pid)) {
      finish_job(running_.at(pid), ws, ru);
      forget(pid);
    } else if (pid < 0 && errno == ECHILD) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (seconds_now() - stop > kStopGrace)
        for (const auto& [p, r] : running_) kill(p, SIGKILL);
    }
  }
}

}  // namespace gesture
