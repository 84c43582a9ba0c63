#pragma once
// How gesturetool evaluate runs its jobs: the scheduler (up to N at once, a stop signal ends the
// run), behind it a JobRunner that starts and reaps them (ProcessRunner, evalprocess.h, runs the
// programs; the tests use a fake), and beside both the progress line.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace gesture {

struct Job {
  std::string dir, name, program;  // program "" when not found
  double cost = 0;                 // estimated seconds: the costliest jobs start first
};

// Starts and reaps jobs. Messages of its own (a note on where a job works) it writes itself;
// what it returns as `message` the scheduler says under evaluate's prefix.
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  enum class Start { kRunning, kMissing, kFailed };
  // kRunning: the job runs. kMissing: its program was not found and its result says so
  // (`message` non-empty when that could not be written). kFailed: a failure of our own
  // (`message` says which); nothing runs.
  virtual Start start(const Job& job, std::string& message) = 0;
  enum class Reap { kNone, kEnded, kAgain, kFailed };
  // Waits up to `wait` seconds for a running job to end, sleeping until one does (not polling),
  // and returns early when a stop signal arrives. kEnded: a running job ended and its result is
  // written (`message` non-empty when it could not be). kNone: none ended within the wait, or a
  // stop signal came. kAgain: one ended that runs again (still running). kFailed: a failure of
  // our own (`message`).
  virtual Reap reap(std::string& message, double wait) = 0;
  virtual std::size_t running() const = 0;
  // The running jobs, each named as under the output directory ("corrtest/shard-2") with the time
  // it started on seconds_now()'s clock, for the progress line.
  struct Started {
    std::string name;
    double start = 0;
    std::string detail;  // what the job says of itself ("pass 120, sum of squares 3.2146"), or ""
  };
  virtual std::vector<Started> started() const { return {}; }
  // Stops every running job, each given time to leave its files whole, and reaps it.
  virtual void stop_all() = 0;
};

// "evaluate: D of N jobs done, T s elapsed, about L s left" on the error stream when it is a
// terminal, rewritten in place at most about once a second, and a last one with its line end.
// Given the runner, it adds the jobs running longest and for how long ("; running: nettest
// 3m12s"), so that a long job is seen to be alive, and what such a job says of itself ("nettest
// 3m12s (pass 120, sum of squares 3.2146)").
class Progress {
 public:
  Progress(std::ostream& err, bool shown, std::size_t jobs, const JobRunner* runner = nullptr);
  void done(std::size_t n);       // after a job ended
  void tick(std::size_t n);       // while waiting: shown when a second has passed
  void last(std::size_t n);
  // Seconds until the next tick is due (a long time when the line is not shown).
  double until_tick() const;

 private:
  void show(std::size_t n, bool last);
  std::ostream& err_;
  bool shown_;
  std::size_t jobs_;
  const JobRunner* runner_;
  double begin_, at_ = 0;
  std::size_t width_ = 0;  // of the line shown last, so that a shorter one covers it
};

// Runs the jobs, up to `parallel` at once, through `runner`, the costliest first (those of equal
// cost in the order given). SIGINT, SIGTERM and SIGHUP (those not
// ignored when the run started) stop the run: the running jobs are stopped. Returns 0, 2 on a
// failure of our own, or 128 + N when signal N stopped it.
int run_jobs(const std::vector<Job>& jobs, int parallel, JobRunner& runner, Progress& progress, std::ostream& err);

// True once a stop signal has come during run_jobs: a runner's wait checks it with the stop
// signals blocked, then sleeps with them unblocked, so that none is missed in between.
bool stop_requested();

// Seconds on a steady clock.
double seconds_now();

}  // namespace gesture
