// evaluate's job scheduler against a fake runner: which jobs start when, what a failure of a job,
// of a program not found, of our own and a stop signal do, without a program started. The real
// runner's end-to-end tests are evaluate_test.cpp's and tests/faults'.

#include "evaljobs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "evalplan.h"
#include "evalprocess.h"
#include "run_program.h"

namespace gesture {
namespace {

// Runs each job for the number of reaps its program names ("3" runs three; each reap ages every
// running job by one and ends the first, in start order, whose time is up), records what it was
// asked in `log`, and raises a signal when `signal_after` jobs have ended.
class FakeRunner : public JobRunner {
 public:
  Start start(const Job& j, std::string& message) override {
    if (j.program == "unstartable") {
      message = "fork: Resource temporarily unavailable";
      log.push_back("refused " + j.name);
      return Start::kFailed;
    }
    if (j.program.empty()) {
      log.push_back("missing " + j.name);
      if (j.name == "unwritable") message = "out/unwritable/run.txt: No space left on device";
      return Start::kMissing;
    }
    running_.push_back({j.name, std::stoi(j.program)});
    most = std::max(most, running_.size());
    log.push_back("start " + j.name);
    return Start::kRunning;
  }
  Reap reap(std::string& message, double wait) override {
    waits.push_back(wait);
    for (auto& r : running_) --r.left;
    const auto it = std::find_if(running_.begin(), running_.end(), [](const Run& r) { return r.left <= 0; });
    if (it == running_.end()) return Reap::kNone;
    log.push_back("end " + it->name);
    if (it->name == "full") message = "out/full/run.txt: No space left on device";
    running_.erase(it);
    if (++ended == signal_after) raise(signal);
    return Reap::kEnded;
  }
  std::size_t running() const override { return running_.size(); }
  // Each running job as started `age[name]` seconds ago.
  std::vector<Started> started() const override {
    std::vector<Started> all;
    for (const Run& r : running_)
      all.push_back({r.name, seconds_now() - (age.count(r.name) ? age.at(r.name) : 0),
                     detail.count(r.name) ? detail.at(r.name) : ""});
    return all;
  }
  std::map<std::string, double> age;
  std::map<std::string, std::string> detail;  // what each job says of itself
  void stop_all() override {
    for (const Run& r : running_) log.push_back("stop " + r.name);
    running_.clear();
  }

  std::vector<std::string> log;
  std::vector<double> waits;  // what each reap was given to wait
  std::size_t most = 0;
  int signal_after = -1, signal = SIGINT, ended = 0;

 private:
  struct Run {
    std::string name;
    int left;
  };
  std::vector<Run> running_;
};

std::vector<Job> jobs_of(const std::vector<std::pair<std::string, std::string>>& named) {
  std::vector<Job> jobs;
  for (const auto& [name, program] : named) jobs.push_back({"out/" + name, name, program});
  return jobs;
}

struct Ran {
  int status;
  std::string err;
};

Ran run(const std::vector<Job>& jobs, int parallel, FakeRunner& runner) {
  std::ostringstream err;
  Progress progress(err, false, jobs.size());
  const int status = run_jobs(jobs, parallel, runner, progress, err);
  return {status, err.str()};
}

TEST(EvalJobs, NoMoreThanJAtOnceStartedInTheirOrderAsOthersEnd) {
  const std::vector<Job> jobs = jobs_of({{"a", "3"}, {"b", "1"}, {"c", "1"}, {"d", "2"}, {"e", "1"}});
  const struct {
    int parallel;
    std::size_t most;
    std::vector<std::string> log;
  } cases[] = {
      {1, 1, {"start a", "end a", "start b", "end b", "start c", "end c", "start d", "end d", "start e", "end e"}},
      {2, 2, {"start a", "start b", "end b", "start c", "end c", "start d", "end a", "start e", "end d", "end e"}},
      {8, 5, {"start a", "start b", "start c", "start d", "start e", "end b", "end c", "end a", "end d", "end e"}},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    const Ran r = run(jobs, c.parallel, runner);
    EXPECT_EQ(r.status, 0) << c.parallel;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(runner.most, c.most) << c.parallel;
    EXPECT_EQ(runner.log, c.log) << c.parallel;
  }
}

// The costliest jobs start first, those of equal cost in their order: the long ones do not start
// last and leave the other slots idle at the end.
TEST(EvalJobs, TheCostliestJobsStartFirst) {
  std::vector<Job> jobs = jobs_of({{"a", "1"}, {"b", "1"}, {"c", "3"}, {"d", "2"}, {"e", "2"}});
  const double costs[] = {0.2, 0.1, 3, 2, 2};
  for (std::size_t k = 0; k < jobs.size(); ++k) jobs[k].cost = costs[k];
  FakeRunner runner;
  const Ran r = run(jobs, 2, runner);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(runner.log, (std::vector<std::string>{"start c", "start d", "end d", "start e", "end c", "start a",
                                                  "end e", "start b", "end a", "end b"}));
}

// The scheduler sleeps in the runner's wait rather than asking again and again: each reap may
// wait until the progress line is due (an hour when it is not shown), never not at all.
TEST(EvalJobs, TheSchedulerWaitsInTheRunnerWithoutPolling) {
  for (const bool shown : {false, true}) {
    FakeRunner runner;
    const std::vector<Job> jobs = jobs_of({{"a", "2"}, {"b", "1"}});
    std::ostringstream err;
    Progress progress(err, shown, jobs.size());
    EXPECT_EQ(run_jobs(jobs, 2, runner, progress, err), 0);
    ASSERT_EQ(runner.waits.size(), 2u);
    for (const double w : runner.waits) {
      EXPECT_GT(w, shown ? 0.5 : 3599) << shown;
      EXPECT_LE(w, shown ? 1 : 3600) << shown;
    }
  }
}

// A program not found takes no slot; a result that cannot be written is said and the run goes
// on: both are the job's, whose row says so. A job that cannot be started at all is ours: no
// further job starts, the running ones are stopped, status 2.
TEST(EvalJobs, AMissingProgramOrAFailedJobIsTheJobsAFailedStartIsOurs) {
  {
    FakeRunner runner;
    const Ran r = run(jobs_of({{"a", "2"}, {"none", ""}, {"unwritable", ""}, {"full", "1"}, {"b", "1"}}), 2, runner);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "gesturetool evaluate: out/unwritable/run.txt: No space left on device\n"
              "gesturetool evaluate: out/full/run.txt: No space left on device\n");
    EXPECT_EQ(runner.log, (std::vector<std::string>{"start a", "missing none", "missing unwritable", "start full",
                                                    "end full", "start b", "end a", "end b"}));
  }
  {
    FakeRunner runner;
    const Ran r = run(jobs_of({{"a", "5"}, {"b", "unstartable"}, {"c", "1"}}), 3, runner);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "gesturetool evaluate: fork: Resource temporarily unavailable\n");
    EXPECT_EQ(runner.log, (std::vector<std::string>{"start a", "refused b", "stop a"}));
  }
}

// A stop signal during the run: no job starts after it, the running ones are stopped, and the
// status says which signal (128 + N); the handlers are the caller's again afterwards.
TEST(EvalJobs, AnInterruptStopsTheRunningJobsAndStartsNoMore) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    FakeRunner runner;
    runner.signal_after = 1, runner.signal = sig;
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    const Ran r = run(jobs_of({{"a", "1"}, {"b", "3"}, {"c", "1"}, {"d", "1"}}), 2, runner);
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(runner.log, (std::vector<std::string>{"start a", "start b", "end a", "stop b"})) << sig;
    struct sigaction after {};
    sigaction(sig, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << sig;
  }
}

// The real runner sleeps until its child ends: one reap, given long enough, returns the job's end
// (a runner that polled would come back empty-handed after its poll interval).
TEST(EvalJobs, TheProcessRunnerSleepsUntilTheChildEnds) {
  TempDir dir;
  dir.write("slow", "#!/bin/sh\nsleep 0.3\n");
  ASSERT_EQ(chmod(dir.file("slow").c_str(), 0755), 0);
  std::ostringstream err;
  ProcessRunner runner(err);
  std::string message;
  ASSERT_EQ(runner.start({dir.path(), "slow", dir.file("slow")}, message), JobRunner::Start::kRunning) << message;
  EXPECT_EQ(runner.reap(message, 60), JobRunner::Reap::kEnded);
  EXPECT_EQ(message, "");
  EXPECT_EQ(runner.running(), 0u);
  EXPECT_EQ(err.str(), "");
}

// Without --shards a unit gets about its share of the slots by its estimated seconds, rounded,
// at most the slots and never shards shorter than kShortestShard (0.25 s); worked by hand.
TEST(EvalPlan, ShardsByCostGiveTheCostlyUnitsTheirShareOfTheSlots) {
  const struct {
    std::vector<double> costs;
    int parallel;
    std::vector<int> shards;
  } cases[] = {
      // The slot is 2.6 / 4 = 0.65 s: 1.79 / 0.65 = 2.75 rounds to 3; 0.26 / 0.65 = 0.4 to 1.
      {{1.79, 0.26, 0.26, 0.17, 0.12}, 4, {3, 1, 1, 1, 1}},
      {{2, 2}, 4, {2, 2}},
      {{10}, 3, {3}},                 // no more than the slots
      {{1.0}, 8, {4}},                // 8 slots, but 1.0 / 0.25 = 4 shards
      {{0.01, 0.02}, 15, {1, 1}},     // too short to cut
      {{0, 0}, 4, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(eval::shards_by_cost(c.costs, c.parallel), c.shards) << c.costs[0];
}

TEST(EvalJobs, TheProgressLineEndsWithTheJobsDone) {
  FakeRunner runner;
  const std::vector<Job> jobs = jobs_of({{"a", "1"}, {"b", "1"}});
  std::ostringstream err;
  Progress progress(err, true, jobs.size());
  EXPECT_EQ(run_jobs(jobs, 1, runner, progress, err), 0);
  EXPECT_EQ(err.str(),
            "\revaluate: 1 of 2 jobs done, 0 s elapsed, about 0 s left   "
            "\revaluate: 2 of 2 jobs done, 0 s elapsed, about 0 s left   "
            "\revaluate: 2 of 2 jobs done, 0 s elapsed" + std::string(3 + 16, ' ') + "\n");
}

// A job that says how far it has gone (nettest's training) has it beside its time.
TEST(EvalJobs, TheProgressLineShowsWhatARunningJobSaysOfItself) {
  FakeRunner runner;
  runner.age = {{"nettest", 75}};
  runner.detail = {{"nettest", "pass 120, sum of squares 3.2146"}};
  const std::vector<Job> jobs = jobs_of({{"corrtest", "1"}, {"nettest", "2"}});
  std::ostringstream err;
  Progress progress(err, true, jobs.size(), &runner);
  EXPECT_EQ(run_jobs(jobs, 2, runner, progress, err), 0);
  const std::string head = "\revaluate: ";
  EXPECT_EQ(err.str().substr(0, err.str().find(head, 1)),
            head + "1 of 2 jobs done, 0 s elapsed, about 0 s left; running: nettest 1m15s (pass 120, sum of squares "
                   "3.2146)   ");
}

// Given the runner, the line names the two jobs running longest with their times, and each line
// covers the longer one before it.
TEST(EvalJobs, TheProgressLineNamesTheJobsRunningLongest) {
  FakeRunner runner;
  runner.age = {{"a", 192}, {"c", 75}, {"d", 3}};
  // b ends first, then a, then c and d: each reap ends one.
  const std::vector<Job> jobs = jobs_of({{"a", "2"}, {"b", "1"}, {"c", "3"}, {"d", "3"}});
  std::ostringstream err;
  Progress progress(err, true, jobs.size(), &runner);
  EXPECT_EQ(run_jobs(jobs, 4, runner, progress, err), 0);
  const std::string head = "\revaluate: ";
  EXPECT_EQ(err.str(),
            head + "1 of 4 jobs done, 0 s elapsed, about 0 s left; running: a 3m12s, c 1m15s and 1 more   " +  //
                head + "2 of 4 jobs done, 0 s elapsed, about 0 s left; running: c 1m15s, d 3s" + std::string(3 + 14, ' ') +
                head + "3 of 4 jobs done, 0 s elapsed, about 0 s left; running: d 3s" + std::string(3 + 9, ' ') +
                head + "4 of 4 jobs done, 0 s elapsed, about 0 s left" + std::string(3 + 15, ' ') +  //
                head + "4 of 4 jobs done, 0 s elapsed" + std::string(3 + 16, ' ') + "\n");
}

}  // namespace
}  // namespace gesture
