/*
 * Runs a program as a child process in a given directory and collects its output, error stream and
 * exit status. run_program prepares arguments and environment, forks, and reads both pipes until
 * they end, sending the interrupt or the kill when it falls due; then it waits for the child.
 * TempDir makes a scratch directory and removes it again, while WorkDir makes one current for the
 * whole test process, so nested ones must end in reverse order.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Only async-signal-safe calls between fork and exec: the test process may hold locks.
[[noreturn]] void exec_child(const std::string& dir, const RunOptions& options, int out_fd, int err_fd,
                             char* const* argv, char* const* envp) {
  if (chdir(dir.c_str()) != 0) _exit(127);
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(127);
  if (!options.stdout_path.empty()) {
    // Opened after chdir, so a relative path lands in the child's directory. The pipe then gets no
    // output, and run.out stays empty.
    out_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0) _exit(127);
  }
  // dup2 clears close-on-exec on the copies, so descriptors 1 and 2 survive execve while the
  // pipe's own ends do not.
  if (dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(127);
  for (int fd = 3; fd < 64; ++fd) close(fd);
  signal(SIGINT, SIG_DFL);
  // Handlers are reset by exec but an ignored signal stays ignored, so a test process that ignores
  // it would otherwise start a child that cannot be interrupted this way.
  signal(options.interrupt_signal, SIG_DFL);
#ifndef __SANITIZE_ADDRESS__
  if (options.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                       static_cast<rlim_t>(options.address_space_limit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
#endif
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  if (options.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);  // kept across exec: the write fails with EFBIG instead
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  execve(argv[0], argv, envp);
  // Reached when execve fails; like the setup failures above it shows up as status 127.
  _exit(127);
}

}  // namespace

// execve does no PATH search and runs after chdir, so a relative |exe| is looked up from |dir|.
ProgramRun run_program(const std::string& exe, const std::string& dir, const std::vector<std::string>& args,
                       const RunOptions& options) {
  ProgramRun run;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The environment is made before fork: nothing may allocate between fork and exec.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
#ifdef __SANITIZE_ADDRESS__
  if (options.address_space_limit >= 0) {
    // The address sanitizer reserves far more address space than such a limit allows, so its own
    // resident memory bound stands in. The shift turns bytes into megabytes: 268435456 becomes
    // 256.
    const std::string bound = "hard_rss_limit_mb=" + std::to_string(options.address_space_limit >> 20);
    bool found = false;
    for (std::string& e : env_strings)
      if (e.starts_with("ASAN_OPTIONS=")) e += ":" + bound, found = true;
    if (!found) env_strings.push_back("ASAN_OPTIONS=" + bound);
  }
#endif
  // These pointers refer into env_strings, so they are taken after its last change; a later append
  // could move the text.
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return run;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) exec_child(dir, options, out_pipe[1], err_pipe[1], argv.data(), envp.data());
  // The parent must drop its write ends, or the reads below would never see the end of the
  // streams.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    run.err = "cannot start " + exe;
    return run;
  }

  // Both streams are drained together so that a program filling one pipe never blocks.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const bool wants_interrupt = options.interrupt_after >= 0.0;
  const std::string marker = options.interrupt_marker.empty() ? "" : dir + "/" + options.interrupt_marker;
  const auto delay =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.interrupt_after));
  // Without a marker the delay runs from the start; with one it runs from the moment the file is
  // first seen in |dir|.
  bool armed = wants_interrupt && marker.empty();
  Clock::time_point interrupt_at = Clock::now() + delay;
  constexpr int MARKER_POLL_MS = 1;
  bool interrupted = false;
  const Clock::time_point kill_at =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.kill_after));
  bool killed = false;
  int open_streams = 2;
  char buf[65536];
  while (open_streams > 0) {
    if (wants_interrupt && !armed && access(marker.c_str(), F_OK) == 0) {
      armed = true;
      interrupt_at = Clock::now() + delay;
    }
    int timeout_ms = -1;
    if (wants_interrupt && !armed) timeout_ms = MARKER_POLL_MS;
    if (armed && !interrupted) {
      // The cast drops fractions: with 0.4 ms left the timeout is 0, and the loop polls again
      // until the time is reached.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(interrupt_at - Clock::now()).count();
      timeout_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    if (options.kill_after >= 0.0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - Clock::now()).count();
      // The loop goes on after the kill to collect what is still in the pipes. The killed flag
      // keeps the signal from being sent twice.
      if (left <= 0 && !killed) kill(pid, SIGKILL), killed = true;
      const int ms = left > 0 ? static_cast<int>(left) : 1000;
      timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
    }
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (armed && !interrupted && Clock::now() >= interrupt_at) {
      kill(pid, options.interrupt_signal);
      interrupted = true;
    }
    if (ready <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      // A closed stream has fd -1, which poll skips. Any event leads to a read, so a hangup
      // without data arrives as n = 0 and closes the stream.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_streams;
        continue;
      }
      sinks[k]->append(buf, static_cast<std::size_t>(n));
    }
  }
  // Streams are still open here only when poll failed and ended the loop early.
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does: SIGKILL (9) gives 137, SIGINT (2) gives 130.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.interrupted = interrupted;
  return run;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hbtest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string.
std::string file_contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

WorkDir::WorkDir() : previous_(std::filesystem::current_path().string()) {
  if (chdir(dir_.path().c_str()) != 0) std::abort();
}

// The destructor body runs before dir_ is destroyed, so the process has left the directory by the
// time it goes away.
WorkDir::~WorkDir() {
  if (chdir(previous_.c_str()) != 0) std::abort();
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(file(name), std::ios::binary);
  out << text;
}
