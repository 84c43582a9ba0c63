/*
 * Lets an evaluation run a user's own command as a row beside the bench's programs. The text of an
 * option becomes a name and a command, which are checked for form, for clashes with other rows and
 * for a program that exists. As one tab-separated line the recognizer stands in both the plan and
 * a job's job.txt, and the same parser reads it back from either. Before a job's command is turned
 * into arguments, its line must equal the plan's; the check of a whole unit makes the same
 * comparison for each shard.
 */
#include "evalrecognizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "command_words.h"
#include "evalcheck.h"
#include "evalrun.h"
#include "textscan.h"

namespace gesture::eval {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLongestName = 64;
// The tab belongs to the head, so a longer key is not taken for it and the name starts right after
// it. read_plan skips lines by this same text, so the two must change together.
constexpr std::string_view kLineHead = "recognizer\t";

// The bench's own programs: a row of the user's own is named otherwise.
constexpr const char* kBenchPrograms[] = {"corrtest", "meantest", "shapetest", "codetest",
                                          "codetest2", "nettest", "exttest"};

// Stricter than valid_program_name: no '.', and a letter or digit first. A name that passes can
// thus also stand in a plan's unit line and name a directory there.
bool valid_recognizer_name(std::string_view n) {
  if (n.empty() || n.size() > kLongestName || !std::isalnum(static_cast<unsigned char>(n[0]))) return false;
  return std::all_of(n.begin(), n.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

// Directories can carry the execute bit too, hence the test for a regular file, which follows
// symbolic links. An error while looking counts as not executable.
bool executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

// "" when |path| is a regular file of the running user that no one else may write, else why not.
std::string ours_alone(const std::string& path) {
  // lstat, not stat: a symbolic link is refused as such, whatever it points to.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != geteuid()) return "owned by user " + std::to_string(st.st_uid) + ", not by the user who runs the job";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others than its owner may write it";
  return "";
}

// The pointer goes into the vector and is invalid once that grows; null when no recognizer has the
// name.
const ExternalRecognizer* named(const std::vector<ExternalRecognizer>& all, const std::string& name) {
  const auto it = std::find_if(all.begin(), all.end(), [&](const ExternalRecognizer& r) { return r.name == name; });
  return it == all.end() ? nullptr : &*it;
}

}  // namespace

// Splits at the first '=', so the command may hold more of them: my=prog --x=1 gives the name my
// and the command "prog --x=1". The directory is not set here, and on an error in the command r
// already holds the new name and command.
std::string parse_recognizer_option(std::string_view value, ExternalRecognizer& r) {
  const std::size_t eq = value.find('=');
  const std::string name(value.substr(0, eq));
  if (eq == std::string_view::npos || !valid_recognizer_name(name))
    return "--recognizer: expected NAME=\"COMMAND ARGS\", NAME of letters, digits, '_' and '-' (a letter or digit "
           "first, at most " +
           std::to_string(kLongestName) + "), got '" + shown_path(value) + "'";
  r.name = name;
  r.command = value.substr(eq + 1);
  for (const char ch : r.command) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative and taken for
    // control characters. Tab and newline fall below 0x20; either would break the line that
    // recognizer_line makes.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f)
      return "--recognizer " + name + ": the command holds a control character (" + shown_path(std::string(1, ch)) +
             "), which a line of job.txt cannot hold";
  }
  // The words are dropped: this only shows that the command can be split. It is kept and passed on
  // as text.
  std::vector<std::string> words;
  std::string error;
  if (!child_split_command(r.command, words, error)) return "--recognizer " + name + ": '" + r.command + "': " + error;
  return "";
}

// Names must be unique because a row's name is also its directory, and read_plan refuses a second
// unit with the same name, fold and learning-curve run.
std::string recognizer_name_clash(const std::vector<std::string>& programs,
                                  const std::vector<ExternalRecognizer>& recognizers) {
  for (std::size_t k = 0; k < recognizers.size(); ++k) {
    const std::string& n = recognizers[k].name;
    if (std::find(std::begin(kBenchPrograms), std::end(kBenchPrograms), n) != std::end(kBenchPrograms))
      return "--recognizer " + n + ": the name of one of the bench's programs; name the row otherwise";
    if (std::find(programs.begin(), programs.end(), n) != programs.end())
      return "--recognizer " + n + ": --programs runs a program of that name; name the row otherwise";
    for (std::size_t j = 0; j < k; ++j)
      if (recognizers[j].name == n) return "--recognizer " + n + " given twice";
  }
  return "";
}

std::string check_recognizer_program(const ExternalRecognizer& r) {
  std::vector<std::string> words;
  std::string error;
  if (!child_split_command(r.command, words, error)) return "--recognizer " + r.name + ": " + error;
  const std::string& word = words[0];
  if (word.find('/') != std::string::npos) {
    // A relative path counts from the recognizer's directory, not from where evaluate runs: ./rec
    // with directory /work is looked for as /work/./rec.
    const fs::path p = fs::path(word).is_absolute() ? fs::path(word) : fs::path(r.directory) / word;
    if (executable_file(p)) return "";
    return "--recognizer " + r.name + ": no program '" + word + "'" +
           (fs::path(word).is_absolute() ? "" : " (from " + shown_path(r.directory) + ")");
  }
  // As execvp looks for it: PATH, or the system's default when there is none.
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/bin:/usr/bin";
  // An empty entry means the recognizer's directory: "/bin::/usr/bin" tries /bin, that directory,
  // then /usr/bin. The end is tested after the lookup, so the last entry, or an empty PATH as a
  // whole, is still tried.
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view d = rest.substr(0, colon);
    if (!word.empty() && executable_file((d.empty() ? fs::path(r.directory) : fs::path(d)) / word)) return "";
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return "--recognizer " + r.name + ": no program '" + word + "' in PATH";
}

std::vector<std::string> recognizer_args(const ExternalRecognizer& r) {
  return {"--recognizer", r.command, "--child-dir", r.directory};
}

// The checks below compare recognizers by this text, so a difference in name, directory or command
// counts.
std::string recognizer_line(const ExternalRecognizer& r) {
  return std::string(kLineHead) + r.name + "\t" + r.directory + "\t" + r.command;
}

// Appends to out and passes over lines of other kinds, so it serves plans and job files alike. On
// an error, out keeps the recognizers read before the damaged line.
std::string recognizers_in(std::string_view text, std::vector<ExternalRecognizer>& out) {
  std::size_t pos = 0;
  std::string_view line;
  for (int n = 1; next_line(text, pos, line); ++n) {
    if (!line.starts_with(kLineHead)) continue;
    line.remove_prefix(kLineHead.size());
    const std::size_t a = line.find('\t');
    // With no first tab, b is npos as well, so one test of b covers both. In "my\t/work\tprog -x",
    // a is 2 and b is 8: the directory is the 5 characters from 3, the command all from 9.
    const std::size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
    ExternalRecognizer r;
    if (b != std::string_view::npos) {
      r.name = line.substr(0, a), r.directory = line.substr(a + 1, b - a - 1), r.command = line.substr(b + 1);
    }
    // Only a target for the option's parser, which puts the name and command from the file through
    // the checks of the command line again.
    ExternalRecognizer again;
    const bool ok = b != std::string_view::npos && fs::path(r.directory).is_absolute() && !named(out, r.name) &&
                    parse_recognizer_option(r.name + "=" + r.command, again).empty();
    if (!ok) return "line " + std::to_string(n) + ": damaged";
    out.push_back(std::move(r));
  }
  return "";
}

std::string plan_recognizers(const std::string& dir, std::vector<ExternalRecognizer>& out) {
  const std::string plan = dir + "/" + kPlanFile;
  std::string text;
  if (std::string e = read_regular_file(plan, text); !e.empty()) return e;
  if (std::string e = recognizers_in(text, out); !e.empty()) return plan + ": " + e;
  return "";
}

// Sets external once job.txt is parsed, even if the job is refused later; args is filled only when
// every check of a recognizer's job has passed. An ordinary program's job returns "" with args
// untouched.
std::string check_recognizer_job(const std::string& job, const std::string& shown, const std::string& name,
                                 const std::string& program, bool& external, std::vector<std::string>& args) {
  const std::string job_file = job + "/job.txt";
  std::string text;
  if (std::string e = read_regular_file(job_file, text); !e.empty()) return e;
  std::vector<ExternalRecognizer> mine;
  if (std::string e = recognizers_in(text, mine); !e.empty()) return shown + "/job.txt: " + e;
  external = !mine.empty();
  if (mine.size() > 1 || (external && mine[0].name != name))
    return shown + "/job.txt: damaged (a recognizer line of another row)";
  // The plan above the job (DIR/NAME, DIR/NAME/fold-F, and a shard-S below either) that plans it.
  std::string plan_dir;
  fs::path up(job), shown_up(shown);  // the plan's directory, and as the user would name it
  // Three levels reach DIR from the deepest job, DIR/NAME/fold-F/shard-S.
  for (int level = 0; level < 3 && plan_dir.empty() && up.has_relative_path(); ++level) {
    up = up.parent_path();
    // When the path as the user gave it runs out of parents, as "shard-1" does at once, the real
    // path takes over in messages.
    shown_up = shown_up.has_relative_path() && shown_up.has_parent_path() ? shown_up.parent_path() : up;
    std::error_code ec;
    if (!fs::is_regular_file(up / kPlanFile, ec)) continue;
    std::vector<Unit> units;
    PlannedData data;
    // A plan that cannot be read does not end the search; a directory further up may hold the one
    // that plans this job.
    if (!read_plan(up.string(), units, data).empty()) continue;
    for (const Unit& u : units)
      for (std::size_t s = 0; s < u.ranges.size(); ++s)
        if (job_dir(up.string(), u, s) == job) plan_dir = up.string();
  }
  if (plan_dir.empty())
    return external ? shown + "/job.txt: a job of recognizer " + name + ", and no plan (" + kPlanFile +
                          ") above it plans it"
                    : "";
  const std::string plan = plan_dir + "/" + kPlanFile;
  const std::string shown_plan = (shown_up / kPlanFile).string();
  std::vector<ExternalRecognizer> planned;
  if (std::string e = plan_recognizers(plan_dir, planned); !e.empty())
    return e.starts_with(plan) ? shown_plan + e.substr(plan.size()) : e;
  const ExternalRecognizer* p = named(planned, name);
  // A job without a recognizer line is refused when the plan has one for its name, so losing the
  // line does not turn the row into an ordinary program.
  if (!external)
    return p == nullptr ? "" : shown + "/job.txt: the plan runs " + name + " as a recognizer, and this job does not";
  if (p == nullptr)
    return shown + "/job.txt: names recognizer " + name + ", which the plan " + shown_plan + " does not run";
  if (recognizer_line(*p) != recognizer_line(mine[0]))
    return shown + "/job.txt: the command of recognizer " + name + " is not the one of the plan " + shown_plan;
  if (!program.empty() && fs::path(program).filename() != kExternalProgram)
    return shown + "/job.txt: damaged (a recognizer runs through " + kExternalProgram + ")";
  for (const auto& [path, named_as] : {std::pair{job_file, shown + "/job.txt"}, {plan, shown_plan}})
    if (std::string e = ours_alone(path); !e.empty())
      return named_as + ": " + e + "; a recognizer's command runs only from files no one else can change";
  if (std::string e = check_recognizer_program(mine[0]); !e.empty()) return e;
  args = recognizer_args(mine[0]);
  return "";
}

std::string check_recognizer_unit(const std::string& dir, const Unit& u,
                                  const std::vector<ExternalRecognizer>& recognizers) {
  const ExternalRecognizer* p = named(recognizers, u.program);
  // Each shard has its own job.txt, so one that differs is enough to refuse the unit.
  for (std::size_t s = 0; s < u.ranges.size(); ++s) {
    const std::string job_file = job_dir(dir, u, s) + "/job.txt";
    std::string text;
    std::vector<ExternalRecognizer> mine;
    // A program's row is collected as it was without its job.txt; a recognizer's is not.
    if (std::string e = read_regular_file(job_file, text); !e.empty()) {
      if (p == nullptr) continue;
      return e;
    }
    if (std::string e = recognizers_in(text, mine); !e.empty()) return job_file + ": " + e;
    if (p == nullptr && mine.empty()) continue;
    if (p == nullptr) return job_file + ": names a recognizer the plan does not run";
    if (mine.size() != 1 || recognizer_line(mine[0]) != recognizer_line(*p))
      return job_file + ": the command of recognizer " + u.program + " is not the plan's";
  }
  return "";
}

}  // namespace gesture::eval
