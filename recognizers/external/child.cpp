#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "exit_status.h"
#include "platform.h"

namespace {

// Bytes asked of the child's output at a time.
constexpr std::size_t CHUNK = 1 << 16;
// What the child may write beyond the line being read (answers it gave early, say) before it is
// stopped as writing without being asked.
constexpr std::size_t MAX_UNREAD = 4 * CHILD_MAX_LINE;

// The running child; 0 when there is none. The signal handler reads it.
volatile pid_t child_pid = 0;
int to_child = -1;
int from_child = -1;
std::string child_name;
std::string phase;
double timeout_seconds = 0.0;

// The child's output: bytes from |unread| on are not yet taken as lines; |scanned| of them hold no
// line end.
std::string output;
std::size_t unread = 0;
std::size_t scanned = 0;
long lines_read = 0;

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void pause_briefly(long nanoseconds) {
  const timespec ts{0, nanoseconds};
  nanosleep(&ts, nullptr);
}

// Waits up to |seconds| for the child |pid| to end; true, with its |status|, when it did. Safe in
// a signal handler.
bool wait_for_end(pid_t pid, double seconds, int& status) {
  const double deadline = now() + seconds;
  long pause = 100000;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      status = 0;
      return true;  // not ours to wait for (any more)
    }
    if (now() >= deadline) return false;
    pause_briefly(pause);
    if (pause < 10000000) pause *= 2;
  }
}

// SIGTERM to the child's process group, SIGKILL after the grace period; reaps the child. Safe in a
// signal handler.
void stop_process(pid_t pid) {
  if (kill(-pid, SIGTERM) != 0) kill(pid, SIGTERM);
  int status;
  if (wait_for_end(pid, CHILD_GRACE_SECONDS, status)) return;
  if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void close_pipes() {
  if (to_child >= 0) close(to_child);
  if (from_child >= 0) close(from_child);
  to_child = from_child = -1;
}

void stop_child() {
  const pid_t pid = child_pid;
  close_pipes();
  if (pid <= 0) return;
  stop_process(pid);
  child_pid = 0;
}

// The break key, a hang-up and a termination request stop the child before the program ends as
// the signal would have. The action in place before ours (the harness's, which removes the
// answers log's temporary and raises the signal again) runs after.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int NUM_STOP_SIGNALS = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];
struct sigaction earlier_actions[NUM_STOP_SIGNALS];
bool handlers_installed = false;

extern "C" void stop_child_on_signal(int sig) {
  const int saved_errno = errno;
  const pid_t pid = child_pid;
  if (pid > 0) {
    stop_process(pid);
    child_pid = 0;
  }
  for (int k = 0; k < NUM_STOP_SIGNALS; ++k) {
    if (STOP_SIGNALS[k] != sig) continue;
    const struct sigaction& earlier = earlier_actions[k];
    if ((earlier.sa_flags & SA_SIGINFO) == 0 && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
      earlier.sa_handler(sig);
    }
  }
  errno = saved_errno;
  // SA_RESETHAND has put back the default action and SA_NODEFER left the signal unblocked.
  raise(sig);
}

void install_signal_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int k = 0; k < NUM_STOP_SIGNALS; ++k) {
    sigaction(STOP_SIGNALS[k], nullptr, &earlier_actions[k]);
    if (earlier_actions[k].sa_handler == SIG_IGN) continue;  // nohup: stays ignored
    struct sigaction action {};
    action.sa_handler = stop_child_on_signal;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    sigaction(STOP_SIGNALS[k], &action, nullptr);
  }
}

sigset_t block_stop_signals() {
  sigset_t set;
  sigset_t earlier;
  sigemptyset(&set);
  for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &earlier);
  return earlier;
}

std::string format(const char* fmt, double value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

std::string describe_end(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* abbrev = sigabbrev_np(WTERMSIG(status));
    return "was ended by signal " + std::to_string(WTERMSIG(status)) +
           (abbrev != nullptr ? " (SIG" + std::string(abbrev) + ")" : std::string());
  }
  return "ended";
}

// The child closed its input or its output: when it ends within the grace period, the message says
// how it ended, else |what_if_running|.
[[noreturn]] void child_gone(const char* what_if_running) {
  const pid_t pid = child_pid;
  int status = 0;
  close_pipes();
  if (pid > 0 && wait_for_end(pid, CHILD_GRACE_SECONDS, status)) {
    child_pid = 0;
    child_fail(describe_end(status));
  }
  child_fail(what_if_running);
}

// Moves a descriptor above the standard three, so that the child's dup2 onto 0 and 1 never meets
// one of its own pipes.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

bool make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fds[0] = above_standard(fds[0]);
  fds[1] = above_standard(fds[1]);
  return fds[0] >= 0 && fds[1] >= 0;
}

// Writes without being ended by SIGPIPE when the child has closed its input: the signal is blocked
// around the write and a pending one of its making taken back.
ssize_t write_quietly(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set;
  sigset_t earlier;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_set, &earlier);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = write(fd, data, size);
  const int saved_errno = errno;
  if (written < 0 && saved_errno == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  sigprocmask(SIG_SETMASK, &earlier, nullptr);
  errno = saved_errno;
  return written;
}

std::string long_line_message() {
  return "wrote line " + std::to_string(lines_read + 1) + " longer than " + std::to_string(CHILD_MAX_LINE) +
         " bytes, beginning " + child_quote(output.substr(unread, 201));
}

// Reads what the child has written into |output|; false at the end of its output.
bool read_output() {
  if (unread > 0 && unread >= output.size() / 2) {
    output.erase(0, unread);
    unread = 0;
  }
  const std::size_t had = output.size();
  output.resize(had + CHUNK);
  ssize_t got;
  do {
    got = read(from_child, output.data() + had, CHUNK);
  } while (got < 0 && errno == EINTR);
  output.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
  if (got == 0) return false;
  if (got < 0 && errno != EAGAIN) child_fail(std::string("could not be read from: ") + std::strerror(errno));
  if (output.size() - unread > MAX_UNREAD) {
    const bool whole_line = output.find('\n', unread) - unread <= CHILD_MAX_LINE;
    if (!whole_line) child_fail(long_line_message());
    child_fail("wrote more than " + std::to_string(MAX_UNREAD) + " bytes that were not asked for");
  }
  return true;
}

// Waits for |fds| until |deadline|; false when it passed.
bool wait_until(pollfd* fds, nfds_t count, double deadline) {
  for (;;) {
    const double left = deadline - now();
    if (left <= 0.0) return false;
    const double ms = std::ceil(left * 1000.0);
    const int r = poll(fds, count, ms > 1e9 ? 1000000000 : static_cast<int>(ms));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) child_fail(std::string("could not be waited for: ") + std::strerror(errno));
  }
}

std::string timeout_text() { return format("%g", timeout_seconds) + " s"; }

}  // namespace

std::string child_quote(const std::string& text) {
  constexpr std::size_t CUT = 200;
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size() && k < CUT; ++k) {
    const unsigned char ch = static_cast<unsigned char>(text[k]);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch < 0x20 || ch >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    } else {
      out += static_cast<char>(ch);
    }
  }
  out += text.size() > CUT ? "\"..." : "\"";
  return out;
}

void child_fail(const std::string& what) {
  stop_child();
  std::string message = "***Recognizer " + child_quote(child_name) + " " + what;
  if (!phase.empty()) message += " " + phase;
  message += "!\n";
  // The harness's words for a fatal error, and its status.
  std::fprintf(stderr, "\n****Fatal Error: %s", message.c_str());
  plat_Exit(EXIT_FATAL);
}

void child_set_phase(const std::string& text) { phase = text; }

void child_start(const std::vector<std::string>& words, const std::string& name, double timeout,
                 const std::string& directory) {
  stop_child();
  child_name = name;
  timeout_seconds = timeout;
  phase.clear();
  output.clear();
  unread = scanned = 0;
  lines_read = 0;
  static bool finish_at_exit = false;
  if (!finish_at_exit) finish_at_exit = std::atexit(child_finish) == 0;

  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  int in[2];
  int out[2];
  int err[2];
  if (!make_pipe(in) || !make_pipe(out) || !make_pipe(err)) {
    child_fail(std::string("could not be started: ") + std::strerror(errno));
  }
  const pid_t parent = getpid();
  const sigset_t earlier_mask = block_stop_signals();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: default actions and an open mask as any started program has them, a process
    // group of its own (so that stopping it reaches what it starts), killed should we die.
    for (int sig : STOP_SIGNALS) signal(sig, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in[0], 0);
    dup2(out[1], 1);
    // Nothing else of ours reaches the program (the answers log, say); |err| closes at exec.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // What failed goes back to us: which step (0 the directory, 1 the program) and the reason.
    int failure[2] = {0, 0};
    if (directory.empty() || chdir(directory.c_str()) == 0) {
      execvp(argv[0], argv.data());
      failure[0] = 1;
    }
    failure[1] = errno;
    ssize_t ignored = write(err[1], failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  const int fork_errno = errno;
  if (pid > 0) {
    setpgid(pid, pid);
    child_pid = pid;
    install_signal_handlers();
  }
  sigprocmask(SIG_SETMASK, &earlier_mask, nullptr);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  to_child = in[1];
  from_child = out[0];
  if (pid < 0) {
    close(err[0]);
    child_fail(std::string("could not be started: ") + std::strerror(fork_errno));
  }
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = read(err[0], failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(err[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    close_pipes();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    child_pid = 0;
    const std::string where = failure[0] == 0 ? " in " + child_quote(directory) : "";
    child_fail("could not be started" + where + ": " + std::strerror(failure[1]));
  }
  fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK);
  fcntl(from_child, F_SETFL, fcntl(from_child, F_GETFL) | O_NONBLOCK);
}

void child_send(const std::string& line) {
  std::string data;
  data.reserve(line.size() + 1);
  data += line;
  data += '\n';
  std::size_t done = 0;
  double deadline = now() + timeout_seconds;
  while (done < data.size()) {
    const ssize_t written = write_quietly(to_child, data.data() + done, data.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      deadline = now() + timeout_seconds;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) child_gone("closed its input");
    if (written < 0 && errno != EAGAIN) child_fail(std::string("could not be written to: ") + std::strerror(errno));
    // No room: wait for some, taking in what the child writes meanwhile so that neither waits for
    // the other.
    pollfd fds[2] = {{to_child, POLLOUT, 0}, {from_child, POLLIN, 0}};
    if (!wait_until(fds, 2, deadline)) child_fail("read nothing of its input for " + timeout_text());
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_output()) child_gone("closed its output");
  }
}

long child_read_line(std::string& line) {
  const double deadline = now() + timeout_seconds;
  for (;;) {
    const std::size_t end = output.find('\n', unread + scanned);
    if (end != std::string::npos && end - unread <= CHILD_MAX_LINE) {
      line.assign(output, unread, end - unread);
      unread = end + 1;
      scanned = 0;
      return ++lines_read;
    }
    if (output.size() - unread > CHILD_MAX_LINE) child_fail(long_line_message());
    scanned = output.size() - unread;
    pollfd fds[1] = {{from_child, POLLIN, 0}};
    if (!wait_until(fds, 1, deadline)) {
      if (output.size() > unread) {
        child_fail("left line " + std::to_string(lines_read + 1) + " unfinished past the timeout of " + timeout_text());
      }
      child_fail("stayed silent past the timeout of " + timeout_text());
    }
    if (!read_output()) child_gone("closed its output");
  }
}

void child_finish() {
  const pid_t pid = child_pid;
  close_pipes();
  if (pid <= 0) return;
  int status = 0;
  std::string how;
  if (!wait_for_end(pid, CHILD_GRACE_SECONDS, status)) {
    stop_process(pid);
    how = "did not end within " + format("%g", CHILD_GRACE_SECONDS) + " s of the end of its input and was stopped";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    how = describe_end(status);
  }
  child_pid = 0;
  if (!how.empty()) {
    std::fprintf(stderr, "\n***Warning: recognizer %s %s at the end of the run!", child_quote(child_name).c_str(),
                 how.c_str());
  }
}
