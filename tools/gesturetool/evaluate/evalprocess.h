#pragma once
// The job runner of gesturetool evaluate that runs the programs: each job a child process in its
// job directory (nettest's on a memory file system), its streams made fresh, its result in
// run.txt (status, wall time, peak memory).

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "evaljobs.h"

namespace gesture {

struct RunResult {
  int status = -1;  // exit status; 128 + N for signal N; 127 not found; -1 not run
  double wall = 0;
  long long rss_kb = 0;
};

// run.txt of job directory `job` read back; false when it is missing or damaged.
bool read_result(const std::string& job, RunResult& r);

class ProcessRunner : public JobRunner {
 public:
  // Notes of its own (where a job works) go to `err`.
  explicit ProcessRunner(std::ostream& err) : err_(err) {}
  ~ProcessRunner() override;
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;
  Start start(const Job& job, std::string& message) override;
  Reap reap(std::string& message, double wait) override;
  std::size_t running() const override { return running_.size(); }
  std::vector<Started> started() const override;
  void stop_all() override;

  struct Running {
    std::string job, program, memdir;
    std::string name;               // the row: the program's, or a recognizer's run by exttest
    std::vector<std::string> args;  // after "--answers answers.tsv"
    std::string note;  // why a memory directory was not used
    pid_t pid = -1;
    int pidfd = -1;  // to sleep on until the child ends
    double start = 0;
  };

 private:
  void sleep_for_child(double wait);
  void forget(pid_t pid);
  std::ostream& err_;
  std::map<pid_t, Running> running_;
};

}  // namespace gesture
