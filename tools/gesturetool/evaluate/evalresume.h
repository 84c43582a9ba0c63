#pragma once
// evaluate --resume: which jobs of an earlier run did not finish, so that only they run again,
// each in its own directory with the files it left (nettest's saved network among them).

#include <cstddef>
#include <string>
#include <vector>

#include "evaljobs.h"
#include "evalplan.h"

namespace gesture::eval {

// True when the job in |job| finished: its run.txt is there and records an end of the job's own,
// not a stop (a signal, or nettest's status 99 when a stop signal made it save its network and
// end). A job that failed of itself finished: it would fail again.
bool job_finished(const std::string& job);

// The jobs of the plan |units| in |dir| (shown as |shown|) that did not finish, each as its
// job.txt names it, into |jobs|, with the number of jobs in all in |all|. Returns "" or why the
// directory cannot be resumed: a job directory without its job.txt, a job.txt that names what
// evaluate does not plan, or a data file of a job changed since the plan.
std::string unfinished_jobs(const std::string& dir, const std::string& shown, const std::vector<Unit>& units,
                            std::vector<Job>& jobs, std::size_t& all);

}  // namespace gesture::eval
