#include "evalresume.h"

#include <filesystem>

#include "evalcheck.h"
#include "evalprocess.h"

namespace gesture::eval {
namespace fs = std::filesystem;

namespace {

// nettest's status when a stop signal ended it: its network saved, its training not over.
constexpr int kNettestStopped = 99;

}  // namespace

bool job_finished(const std::string& job) {
  RunResult r;
  if (!read_result(job, r)) return false;
  return r.status >= 0 && r.status < 128 && r.status != kNettestStopped;
}

std::string unfinished_jobs(const std::string& dir, const std::string& shown, const std::vector<Unit>& units,
                            std::vector<Job>& jobs, std::size_t& all) {
  all = 0;
  auto as_shown = [&](std::string s) { return s.starts_with(dir) ? shown + s.substr(dir.size()) : s; };
  for (const Unit& u : units)
    for (std::size_t k = 0; k < u.ranges.size(); ++k) {
      ++all;
      const std::string jd = job_dir(dir, u, k);
      std::string name, program;
      PlannedData data;
      if (!read_job_file(jd, name, program, data))
        return as_shown(jd) + ": no job.txt (not a job directory that gesturetool evaluate made)";
      // What it names is run: the plan's program, by an absolute path, and nothing else.
      const fs::path p(program);
      if (name != u.program || (!program.empty() && (!p.is_absolute() || p.filename() != name)))
        return as_shown(jd) + "/job.txt: damaged (a program name or path evaluate does not plan)";
      for (const auto& [path, planned] : data)
        if (std::string e = check_unchanged(path, planned); !e.empty()) return as_shown(e);
      if (job_finished(jd)) continue;
      jobs.push_back({jd, name, program, cost_per_sample(name)});
    }
  return "";
}

}  // namespace gesture::eval
