/*
 * Keeps up to a set number of jobs going through a JobRunner until all have ended, the runner
 * reports a failure or a stop signal arrives. run_jobs fills the free slots, then waits in reap
 * for no longer than the progress line can go without a redraw. The signal handler and the failure
 * path both set g_signal, which ends the loops and which a runner sees through stop_requested.
 * Progress counts its times from its own construction, so build it just before the run.
 */
#include "evaljobs.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>

#include "evalrun.h"

namespace gesture {

namespace {

// Zero while the run may go on, the signal's number once one has come, -1 after a failure of our
// own. sig_atomic_t is a type a handler may write.
volatile sig_atomic_t g_signal = 0;
void on_signal(int sig) { g_signal = sig; }

}  // namespace

bool stop_requested() { return g_signal != 0; }

double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Progress::Progress(std::ostream& err, bool shown, std::size_t jobs, const JobRunner* runner)
    : err_(err), shown_(shown), jobs_(jobs), runner_(runner), begin_(seconds_now()) {}

namespace {

// "40s", "3m12s", "75m03s".
std::string duration_text(double seconds) {
  const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
  char b[32];
  if (s < 60)
    std::snprintf(b, sizeof b, "%llds", s);
  else
    std::snprintf(b, sizeof b, "%lldm%02llds", s / 60, s % 60);
  return b;
}

}  // namespace

void Progress::show(std::size_t n, bool last) {
  if (!shown_) return;
  std::vector<JobRunner::Started> running;
  if (runner_ != nullptr && !last) running = runner_->started();
  const double now = seconds_now();
  const double t = now - begin_;
  char line[160];
  // The mean time per finished job times the jobs left: 4 of 10 done after 60 s gives 60 / 4 * 6 =
  // 90 s.
  const double left = n > 0 ? t / static_cast<double>(n) * static_cast<double>(jobs_ - n) : 0;
  char about[64] = "";
  if (n > 0 && !last) std::snprintf(about, sizeof about, ", about %.0f s left", left);
  std::snprintf(line, sizeof line, "\revaluate: %zu of %zu jobs done, %.0f s elapsed%s", n, jobs_, t, about);
  std::string text = line;
  {
    // The two running longest, then how many more.
    std::stable_sort(running.begin(), running.end(),
                     [](const JobRunner::Started& a, const JobRunner::Started& b) { return a.start < b.start; });
    constexpr std::size_t kNamed = 2;
    for (std::size_t k = 0; k < running.size() && k < kNamed; ++k)
      text += (k == 0 ? "; running: " : ", ") + running[k].name + " " + duration_text(now - running[k].start) +
              (running[k].detail.empty() ? "" : " (" + running[k].detail + ")");
    if (running.size() > kNamed) text += " and " + std::to_string(running.size() - kNamed) + " more";
  }
  const std::size_t width = text.size();
  text.append(3 + (width_ > width ? width_ - width : 0), ' ');
  width_ = width;
  err_ << text << (last ? "\n" : "") << std::flush;
  at_ = t;
}

void Progress::done(std::size_t n) { show(n, false); }

void Progress::tick(std::size_t n) {
  if (seconds_now() - begin_ - at_ >= 1) show(n, false);
}

void Progress::last(std::size_t n) { show(n, true); }

double Progress::until_tick() const {
  if (!shown_) return 3600;
  return std::max(0.0, at_ + 1 - (seconds_now() - begin_));
}

int run_jobs(const std::vector<Job>& jobs, int parallel, JobRunner& runner, Progress& progress, std::ostream& err) {
  // The flags stay 0: without SA_RESTART a blocking wait is interrupted by the signal instead of
  // resumed.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  struct sigaction old[3];
  const int* const sigs = kStopSignals;
  // A signal ignored when the run started (nohup) stays ignored.
  for (int k = 0; k < 3; ++k)
    if (sigaction(sigs[k], nullptr, &old[k]) == 0 && old[k].sa_handler != SIG_IGN) sigaction(sigs[k], &sa, nullptr);
  // Longest first: the long jobs do not start last and leave the other slots idle at the end.
  std::vector<std::size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return jobs[a].cost > jobs[b].cost; });
  std::size_t next = 0, done = 0;
  int status = 0;
  auto fail = [&](const std::string& message) {
    err << "gesturetool evaluate: " << message << "\n";
    status = 2;
    g_signal = -1;
  };
  while ((next < jobs.size() || runner.running() > 0) && g_signal == 0) {
    // `parallel` must be at least 1: with 0 no job would ever start and the outer loop would not
    // end.
    while (next < jobs.size() && runner.running() < static_cast<std::size_t>(parallel) && g_signal == 0) {
      std::string message;
      const JobRunner::Start s = runner.start(jobs[order[next++]], message);
      if (s == JobRunner::Start::kFailed) {
        fail(message);
        break;
      }
      // A job without its program takes no slot but counts as done, or the line would never reach
      // the full number.
      if (s == JobRunner::Start::kMissing) {
        if (!message.empty()) err << "gesturetool evaluate: " << message << "\n";
        ++done;
      }
    }
    std::string message;
    const JobRunner::Reap r = runner.reap(message, progress.until_tick());
    if (r == JobRunner::Reap::kFailed) {
      fail(message);
    } else if (r == JobRunner::Reap::kEnded) {
      if (!message.empty()) err << "gesturetool evaluate: " << message << "\n";
      ++done;
      progress.done(done);
    } else if (r == JobRunner::Reap::kNone) {
      progress.tick(done);
    }
  }
  // Stopped: the children first, each given time to leave its files whole.
  if (g_signal != 0) {
    runner.stop_all();
    // SIGINT, number 2, gives 130; after a failure g_signal is -1 and the status stays 2.
    if (g_signal > 0) status = 128 + g_signal;
  }
  progress.last(done);
  for (int k = 0; k < 3; ++k) sigaction(sigs[k], &old[k], nullptr);
  g_signal = 0;
  return status;
}

}  // namespace gesture
