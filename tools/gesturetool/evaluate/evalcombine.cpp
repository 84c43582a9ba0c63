/*
 * Lets a rule over several programs' answers stand beside the programs as one more of them. A
 * Combination comes from an option or from a line of the plan and is checked against the programs
 * evaluated. Once the units are collected, add_combined_outcomes builds its answers fold by fold,
 * mark_combined_rows labels its rows and write_combined_logs saves its logs. check_combinations
 * has to come before the outcomes are built, because it fills in the programs of a rule that names
 * none.
 */
#include "evalcombine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "evalrun.h"
#include "textscan.h"

namespace gesture::eval {

namespace {

std::string joined(const std::vector<std::string>& names, const char* between) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : between) + n;
  return s;
}

// `which` receives a pointer into `combinations`, good only while that vector is unchanged. The "
// (merged " after the name keeps a program called, say, "vote2" from being taken for the vote
// rule.
bool is_combination(const std::vector<Combination>& combinations, const std::string& name,
                    const Combination** which = nullptr) {
  for (const Combination& c : combinations)
    // Its rows with classes merged are named "RULE (merged ...)".
    if (c.name() == name || name.starts_with(c.name() + " (merged ")) {
      if (which != nullptr) *which = &c;
      return true;
    }
  return false;
}

// DIR/NAME made as a directory of evaluate's, or found as one; never followed through a link.
std::string own_directory(const std::string& path) {
  // lstat looks at the link itself, so a symbolic link to a directory is refused as well. Only
  // ENOENT leads on to mkdir, which makes a single level: the parent must exist by then.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? "" : path + ": not a directory (gesturetool evaluate writes a combination's answers there)";
  if (errno != ENOENT) return path + ": " + std::strerror(errno);
  if (mkdir(path.c_str(), 0755) != 0) return path + ": " + std::strerror(errno);
  return "";
}

std::string fold_text(int fold) { return fold > 0 ? " fold " + std::to_string(fold) : ""; }

}  // namespace

std::string parse_combination(std::string_view value, Combination& c) {
  // Clears what an earlier call left, as the names are appended below.
  c = {};
  const std::size_t colon = value.find(':');
  // Without a colon substr takes the whole value as the rule, and the list of programs stays empty
  // for check_combinations to fill.
  const std::string_view rule = value.substr(0, colon);
  if (!parse_combine_rule(rule, c.rule))
    return "--combine: unknown rule '" + std::string(rule) + "' (vote, borda or oracle)";
  if (colon == std::string_view::npos) return "";
  std::string_view rest = value.substr(colon + 1);
  // Each round takes the name up to the next plus: "vote:a+b" gives a, then b, and ends where no
  // plus is left.
  while (true) {
    const std::size_t plus = rest.find('+');
    const std::string_view name = rest.substr(0, plus);
    if (!valid_program_name(name))
      return "--combine: expected RULE or RULE:P1+P2+..., got '" + std::string(value) + "'";
    c.programs.emplace_back(name);
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  return "";
}

std::string check_combinations(std::vector<Combination>& combinations, const std::vector<std::string>& programs) {
  std::set<std::string> rules;
  for (Combination& c : combinations) {
    // Built before the empty list is filled, so that a message repeats the option as it was given.
    const std::string what = "--combine " + c.name() + (c.programs.empty() ? "" : ":" + joined(c.programs, "+"));
    // Combinations are told apart by rule alone: vote:a+b and vote:a+c together are refused, since
    // both would write to the same directory.
    if (!rules.insert(c.name()).second) return "--combine " + c.name() + " given twice";
    if (std::find(programs.begin(), programs.end(), c.name()) != programs.end())
      return what + ": a program of that name is evaluated, and both would write " + c.name() + "/";
    if (c.programs.empty()) c.programs = programs;
    for (std::size_t k = 0; k < c.programs.size(); ++k) {
      const std::string& p = c.programs[k];
      if (std::find(programs.begin(), programs.end(), p) == programs.end())
        return what + ": " + p + " is not among the programs evaluated (" + joined(programs, ", ") + ")";
      // Searches only the names before position k. For a+b+a the third name is found again at
      // position 0, while a name met for the first time gives the end of that range.
      if (std::find(c.programs.begin(), c.programs.begin() + static_cast<std::ptrdiff_t>(k), p) !=
          c.programs.begin() + static_cast<std::ptrdiff_t>(k))
        return what + ": " + p + " named twice";
    }
    // Counted after the filling, so a rule that names no programs is refused when just one is
    // evaluated.
    if (c.programs.size() < 2) return what + ": a combination needs at least two programs";
  }
  return "";
}

// To be called after check_combinations: a rule whose programs are not filled in would give an
// empty last field, which read_plan_combinations takes for damage.
std::string combination_plan_lines(const std::vector<Combination>& combinations) {
  std::string s;
  for (const Combination& c : combinations) s += "combine\t" + c.name() + "\t" + joined(c.programs, "+") + "\n";
  return s;
}

std::string read_plan_combinations(const std::string& dir, const std::vector<Unit>& units,
                                   std::vector<Combination>& combinations) {
  combinations.clear();
  std::string text;
  if (std::string e = read_regular_file(dir + "/" + kPlanFile, text); !e.empty()) return e;
  std::vector<std::string> programs;
  // The programs are gathered from the units, each once, in the order they first appear.
  for (const Unit& u : units)
    if (std::find(programs.begin(), programs.end(), u.program) == programs.end()) programs.push_back(u.program);
  std::size_t pos = 0;
  std::string_view line;
  for (int n = 1; next_line(text, pos, line); ++n) {
    if (!line.starts_with("combine\t")) continue;
    const std::string damaged = dir + "/" + kPlanFile + ":" + std::to_string(n) + ": damaged";
    // Skips the 8 characters of "combine" and its tab.
    std::string_view rest = line.substr(8);
    const std::size_t tab = rest.find('\t');
    if (tab == std::string_view::npos || rest.substr(tab + 1).empty()) return damaged;
    Combination& c = combinations.emplace_back();
    // The two fields are put back into the form of the option, "vote", tab, "a+b" becoming
    // "vote:a+b", so that plan and option go through the same parser.
    const std::string value = std::string(rest.substr(0, tab)) + ":" + std::string(rest.substr(tab + 1));
    if (std::string e = parse_combination(value, c); !e.empty()) return damaged + " (" + e + ")";
    // Checked alone first, so that the error can name the line; a rule given on two lines shows
    // only in the check of all of them below. Both checks work on copies because
    // check_combinations may change its argument.
    std::vector<Combination> one = {c};
    if (std::string e = check_combinations(one, programs); !e.empty()) return damaged + " (" + e + ")";
  }
  std::vector<Combination> all = combinations;
  if (std::string e = check_combinations(all, programs); !e.empty())
    return dir + "/" + kPlanFile + ": damaged (" + e + ")";
  return "";
}

std::vector<std::string> combination_dirs(const std::vector<Combination>& combinations, const std::vector<Unit>& units) {
  // The set gives each fold once, in rising order. With folds 1 and 2 the vote rule gives vote,
  // vote/fold-1 and vote/fold-2, the parent before what is in it; without folds it gives vote
  // alone.
  std::set<int> folds;
  for (const Unit& u : units)
    if (u.fold > 0) folds.insert(u.fold);
  std::vector<std::string> dirs;
  for (const Combination& c : combinations) {
    dirs.push_back(c.name());
    for (const int f : folds) dirs.push_back(c.name() + "/fold-" + std::to_string(f));
  }
  return dirs;
}

void add_combined_outcomes(const std::vector<Combination>& combinations, std::vector<Outcome>& outcomes) {
  std::vector<int> folds;
  for (const Outcome& o : outcomes)
    if (std::find(folds.begin(), folds.end(), o.fold) == folds.end()) folds.push_back(o.fold);
  std::sort(folds.begin(), folds.end());
  // Counted before anything is appended: the search below stops there and so finds programs'
  // outcomes only, not those of combinations added on the way.
  const std::size_t units = outcomes.size();
  outcomes.reserve(units + combinations.size() * folds.size());
  for (const Combination& c : combinations)
    for (const int fold : folds) {
      Outcome o;
      o.program = c.name(), o.fold = fold, o.status = 1, o.ok = true;
      std::vector<ProgramAnswers> in;
      for (const std::string& p : c.programs) {
        const auto it = std::find_if(outcomes.begin(), outcomes.begin() + static_cast<std::ptrdiff_t>(units),
                                     [&](const Outcome& u) { return u.program == p && u.fold == fold; });
        // A program that is missing or failed on this fold costs the combination this fold only;
        // its other folds are still built. Status -1 marks it as having no answers.
        if (it == outcomes.begin() + static_cast<std::ptrdiff_t>(units) || !it->ok) {
          o.ok = false, o.status = -1, o.error = p + fold_text(fold) + " has no answers to combine";
          break;
        }
        in.push_back({p, it->answers});
      }
      if (o.ok)
        if (std::string e = combine_answers(c.rule, in, o.answers); !e.empty())
          o.ok = false, o.status = -1, o.error = e;
      if (o.ok) {
        AnswerTally tally;
        for (const AnswerLine& a : o.answers) tally.add(a);
        o.credit = tally.credit, o.top1 = tally.top1, o.top3 = tally.top3;
        // This score text has no seconds or rate, as nothing was run or timed.
        o.score = score_text(tally.credit, static_cast<double>(o.answers.size()));
      }
      outcomes.push_back(std::move(o));
    }
}

void mark_combined_rows(const std::vector<Combination>& combinations, std::vector<Row>& rows) {
  for (Row& r : rows) {
    const Combination* c = nullptr;
    if (!is_combination(combinations, r.program, &c)) continue;
    // The failed case comes first, so a bound without answers is shown as "not combined" and not
    // as "bound".
    r.status = !r.ok ? "not combined" : c->bound() ? "bound" : "combined";
    r.combines = c->programs;
    // No process of its own: no time, rate or memory.
    r.rate = r.train_s = r.test_s = r.wall_s = NAN;
    r.rss_kb = 0;
  }
}

std::string write_combined_logs(const std::string& dir, const std::vector<Combination>& combinations,
                                const std::vector<Outcome>& outcomes) {
  for (const Outcome& o : outcomes) {
    // Outcomes of programs are passed over, as their logs are there from their jobs.
    if (!o.ok || !is_combination(combinations, o.program)) continue;
    // A unit with only program and fold set is enough for unit_dir to give the combination's
    // place, as it does for a program.
    Unit u;
    u.program = o.program, u.fold = o.fold;
    // DIR/RULE is made before its fold directory, since own_directory does not make parents.
    if (std::string e = own_directory(dir + "/" + o.program); !e.empty()) return e;
    if (o.fold > 0)
      if (std::string e = own_directory(unit_dir(dir, u)); !e.empty()) return e;
    if (std::string e = put_own_file(unit_dir(dir, u) + "/answers.tsv", gesture::answers_text(o.answers)); !e.empty()) return e;
  }
  return "";
}

std::string bound_note(const std::vector<Combination>& combinations) {
  std::string s;
  for (const Combination& c : combinations)
    if (c.bound())
      s += (s.empty() ? "" : " ") + c.name() + " is an upper bound, not a recognizer: right whenever one of " + joined(c.programs, ", ") +
           " is right by its first guess; it is left out of the pairwise tests.";
  return s;
}

}  // namespace gesture::eval
