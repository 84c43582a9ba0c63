#pragma once
// What gesturetool evaluate needs to run jobs safely on a machine it shares: paths resolved once
// and checked for what the job files can hold, the removal of an earlier evaluation (and of
// nothing else), files made fresh where others could plant a name, children that end with the
// run, memory directories marked as the run's own, and the CPUs the run may use.

#include <signal.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gesture {

// The longest path the system opens (PATH_MAX less its terminating zero).
inline constexpr std::size_t kLongestPath = 4095;

// |path| with every control byte written as \xHH, for a message.
std::string shown_path(std::string_view path);

// "" or what is wrong with |path| as a line of jobs.txt or Control.txt: a control character.
std::string control_character_check(const std::string& shown, std::string_view path);

// Resolves |given| (which must exist) to the one absolute path without symbolic links or `..`
// that every later check and program uses. Returns "" or "GIVEN: OS error" / too long.
std::string resolve_existing(const std::string& given, std::string& resolved);

// The same for a directory that may not exist yet: its longest existing part resolved, the rest
// appended. Returns "" or the error.
std::string resolve_directory(const std::string& given, std::string& resolved);

// --force: checks that everything in |dir| (shown as |shown|) is what the earlier evaluation
// whose job directories are |jobs| (relative to |dir|) made: its evaluate.txt and the result
// files beside it, the directories between, its merged logs, and job directories that hold
// their job.txt. Only then removes it all. Returns "" or "SHOWN/ENTRY: not made by gesturetool
// evaluate", with nothing removed. |others| are more directories of its own that hold only its
// logs (the combinations').
std::string remove_earlier_evaluation(const std::string& dir, const std::string& shown,
                                      const std::vector<std::string>& jobs,
                                      const std::vector<std::string>& others = {});

// Writes |text| to |path| under a fresh temporary name renamed into place: a symbolic link, a
// device or a pipe planted at the path is replaced, never written through.
std::string put_own_file(const std::string& path, std::string_view text);

// Makes |path| afresh for writing (a fresh name renamed over whatever was there) and returns its
// descriptor, close-on-exec, in |fd|; "" or the error.
std::string open_fresh(const std::string& path, int& fd);

// Copies the regular files of directory |from| (not symbolic links; not the run's mark) into
// |to|, each made fresh there. Returns "" or the first error.
std::string copy_own_files(const std::string& from, const std::string& to);

// The signals a run stops on, and which of them were ignored when the run started (nohup): those
// stay ignored in the run and in its programs.
inline constexpr int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
bool ignored_at_start(int sig);

// In a child between fork and exec: the stop signals as the run found them, and the child
// killed when the run ends however it ends. `parent` is the run's process id.
void prepare_child(pid_t parent);

// A memory directory for a job: made under |mem| and marked as this process's own. Before the
// first, the directories of runs that are dead are removed. Returns "" with |made| set, or why
// none could be had (the job then works where it is).
std::string make_memory_dir(const std::string& mem, std::size_t need, std::string& made);

// Bytes nettest's work files take beside its job files: the three weight files, the saved
// network and its temporary, one weight file's temporary, and room for the logs.
inline constexpr std::size_t kNettestWorkBytes = 16u << 20;

// True when the file system of memory directory |dir| has (next to) no room left: a job that
// failed then failed for want of it.
bool memory_ran_out(const std::string& dir);

// The CPUs this process may run on (its affinity), at least 1.
int usable_cpus();

// Holds the stop signals while a set of files is written; says which came, if any, and lets
// it take effect once the set is complete.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  // The held signal that came, or 0.
  int pending() const;

 private:
  sigset_t old_;
};

}  // namespace gesture
