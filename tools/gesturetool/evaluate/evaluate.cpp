#include "evaluate.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "datafile.h"
#include "evalcheck.h"
#include "evalcollect.h"
#include "evalcompare.h"
#include "evalexport.h"
#include "evalcombine.h"
#include "evalcounted.h"
#include "evallearn.h"
#include "evaljobs.h"
#include "evalmerge.h"
#include "evalplan.h"
#include "evalprocess.h"
#include "evalreject.h"
#include "evalreport.h"
#include "evalresume.h"
#include "evalrun.h"
#include "evalstats.h"
#include "evaltables.h"
#include "evalwriters.h"
#include "manifest.h"
#include "options.h"
#include "outputs.h"
#include "render.h"
#include "samples.h"
#include "textscan.h"
#include "xml.h"

namespace gesture {
namespace fs = std::filesystem;
using namespace eval;

namespace {



// Every file of an evaluation is made fresh: what someone planted at its name is replaced.
std::string put_file(const std::string& path, std::string_view text) { return put_own_file(path, text); }

// A word for a POSIX shell: single-quoted, a quote inside as '\''.
std::string shell_quoted(std::string_view s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}


// ---- Finding the programs --------------------------------------------------------------------

bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0;
}

// --bin DIR; else the build tree's programs beside tools/gesturetool; else gesturetool's own
// directory (an installation); else PATH. "" when not found.
std::string find_program(const std::string& name, const std::string& bin, const std::string& self) {
  std::error_code ec;
  // The directory resolved, the name kept: a program may be a symbolic link named as the program
  // it stands for (a --bin of links to several builds), and its job names it so.
  if (!bin.empty()) return executable(fs::path(bin) / name) ? (fs::canonical(bin, ec) / name).string() : "";
  const fs::path here = fs::absolute(self).parent_path();
  for (const fs::path& p : {here / ".." / ".." / "programs" / name, here / name})
    if (executable(p)) return (fs::weakly_canonical(p.parent_path()) / name).string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view d = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (!d.empty() && executable(fs::path(d) / name)) return (fs::canonical(fs::path(d), ec) / name).string();
  }
  return "";
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Why `name` is not run: where it was looked for, and the nearest name a program has there
// (in --bin; else the build's list of programs and the programs beside gesturetool).
std::string missing_program(const std::string& name, const std::string& bin, const std::string& self) {
  std::vector<std::string> known;
  std::error_code ec;
  auto programs_in = [&](const fs::path& d) {
    // A directory that cannot be read offers no name; it never stops the message.
    for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
      if (executable(it->path())) known.push_back(it->path().filename().string());
  };
  std::string where;
  if (!bin.empty()) {
    programs_in(bin);
    where = "in " + shown_path(bin);
  } else {
    const fs::path here = fs::absolute(self).parent_path();
    const fs::path built = fs::weakly_canonical(here / ".." / ".." / "programs", ec);
    std::ifstream list(built / "programs.txt");
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) known.push_back(line);
    programs_in(here);
    known.insert(known.end(), std::begin(kQuickPrograms), std::end(kQuickPrograms));
    known.emplace_back("nettest");
    where = "looked in " + shown_path(built.string()) + ", " + shown_path(here.string()) + " and PATH";
  }
  std::string nearest;
  std::size_t best = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (const std::string& k : known)
    if (const std::size_t d = edit_distance(name, k); d < best && k != name) best = d, nearest = k;
  return "no program '" + name + "' (" + where + ")" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?");
}


// The plan: evalplan.h. Running the jobs: evaljobs.h (the scheduler), evalprocess.h (the programs).
// Collecting: evalcollect.h; the tables written: evaltables.h; the page: evalreport.h.

// ---- Arguments of the run ----------------------------------------------------------------

// When two of the data files hold the same bytes, a program is tested on samples it was trained on.
std::string recall_note(const PlannedData& data) {
  for (std::size_t i = 0; i < data.size(); ++i)
    for (std::size_t j = i + 1; j < data.size(); ++j)
      if (data[i].second.sha256 == data[j].second.sha256)
        return (data[i].first == data[j].first ? data[i].first + " is both a training and a test file"
                                               : data[i].first + " and " + data[j].first + " hold the same data") +
               ": the programs are tested on samples they were trained on, and the figures measure recall, not "
               "accuracy";
  return "";
}

// results.json with the merges the figures were scored with, as its last field.
std::string with_merges(std::string json, const Merges& merges) {
  return json.insert(json.rfind("\n}"), ",\n  " + merges_json(merges));
}

// Collects the jobs of `dir` (a resolved path), naming it `shown` in what it prints.
int collect(const std::string& dir, const std::string& shown, const std::string& baseline, std::ostream& out,
            std::ostream& err) {
  std::vector<Unit> units;
  PlannedData data;
  PlannedTables planned_tables;
  std::string problem = read_plan(dir, units, data, &planned_tables);
  Merges merges;
  if (problem.empty()) problem = read_plan_merges(slurp(dir + "/" + kPlanFile), dir + "/" + kPlanFile, merges);
  std::vector<Combination> combinations;
  if (problem.empty()) problem = read_plan_combinations(dir, units, combinations);
  if (problem.empty() && (data.empty() || units.empty()))
    problem = dir + "/" + kPlanFile + ": names no data files or no jobs (plan again)";
  // The data as it was planned, and the samples each test file offers the harness; the test
  // files' sample tables as they were planned.
  std::map<std::string, TestStore> stores;
  std::map<std::string, TestTable> tables;
  std::map<std::string, FileSamples> files;  // every data file's samples, for what was counted
  for (std::size_t k = 0; k < data.size() && problem.empty(); ++k) {
    const std::string& path = data[k].first;
    std::string bytes;
    problem = check_unchanged(path, data[k].second, &bytes);
    if (problem.empty() && !files.count(path)) (void)read_test_store(bytes, files[path].store, files[path].all);
    const bool test = std::any_of(units.begin(), units.end(), [&](const Unit& u) { return u.test == path; });
    long long all = 0;
    if (problem.empty() && test && !stores.count(path) &&
        !(problem = read_test_store(bytes, stores[path], all)).empty())
      problem = path + ": " + problem;
    if (problem.empty() && test && !tables.count(path)) problem = read_test_table(path, bytes, planned_tables, tables[path]);
  }
  if (!problem.empty()) {
    err << "gesturetool evaluate: " << (problem.starts_with(dir) ? shown + problem.substr(dir.size()) : problem)
        << "\n";
    return 2;
  }
  const std::string recall = recall_note(data);
  std::vector<std::string> programs;
  for (const Unit& u : units)
    if (std::find(programs.begin(), programs.end(), u.program) == programs.end()) programs.push_back(u.program);
  std::vector<ExternalRecognizer> recognizers;
  if (std::string e = plan_recognizers(dir, recognizers); !e.empty()) {
    err << "gesturetool evaluate: " << (e.starts_with(dir) ? shown + e.substr(dir.size()) : e) << "\n";
    return 2;
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(units.size());
  for (const Unit& u : units) {
    outcomes.push_back(collect_unit(dir, u, stores.at(u.test)));
    Outcome& o = outcomes.back();
    if (std::string e = check_recognizer_unit(dir, u, recognizers); !e.empty() && o.status != -1)
      o.ok = false, o.refused = true, o.error = e, o.answers.clear();
    // Read by the resolved path, named as the user gave it.
    for (std::size_t at = 0; (at = o.error.find(dir + "/", at)) != std::string::npos; at += shown.size() + 1)
      o.error.replace(at, dir.size(), shown);
    if (o.refused)
      err << "gesturetool evaluate: refused " << o.program << (o.fold > 0 ? " fold " + std::to_string(o.fold) : "")
          << ": " << o.error << "\n";
  }
  // A learning curve: every run goes into learning.csv and the page's chart; the other tables
  // hold each program's run on the largest N, repeat 1.
  std::vector<LearningRun> learning;
  const std::string learning_note = learning_runs(units, outcomes, learning);
  // Each combination fold by fold, after the programs: a row, a log and a picture like theirs.
  const std::size_t run_programs = programs.size();
  add_combined_outcomes(combinations, outcomes);
  for (const Combination& c : combinations) programs.push_back(c.name());
  std::vector<std::vector<const Outcome*>> by_program(programs.size());
  std::vector<std::vector<AnswerLine>> pooled(programs.size());
  std::vector<Row> rows;
  bool all_ok = std::all_of(learning.begin(), learning.end(), [](const LearningRun& l) { return l.row.ok; });
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<Row> folds;
    bool program_ok = true;
    for (const Outcome& o : outcomes) {
      if (o.program != programs[p]) continue;
      folds.push_back(row_of(o));
      rows.push_back(folds.back());
      program_ok = program_ok && o.ok;
      by_program[p].push_back(&o);
    }
    all_ok = all_ok && program_ok;
    if (folds.size() > 1) rows.push_back(mean_row(programs[p], folds)), rows.push_back(pooled_row(programs[p], by_program[p]));
    for (Row& r : merged_rows(by_program[p], merges)) rows.push_back(std::move(r));
    if (!program_ok) {
      by_program[p].clear();
      continue;
    }
    for (const Outcome* o : by_program[p]) pooled[p].insert(pooled[p].end(), o->answers.begin(), o->answers.end());
  }
  mark_combined_rows(combinations, rows);
  // The merged logs of sharded or folded units, each program's whole log, then the results: a
  // stop signal waits until they are all written, so that they are a set.
  SignalsHeld held;
  auto say_held = [&] {
    if (const int sig = held.pending(); sig != 0)
      err << "gesturetool evaluate: signal " << sig << " came while the results were written; they are whole\n";
  };
  for (std::size_t k = 0; k < units.size(); ++k) {
    const Outcome& o = outcomes[k];
    if (!o.ok || units[k].ranges.size() == 1) continue;
    if (const std::string e = put_file(unit_dir(dir, units[k]) + "/answers.tsv", eval::answers_text(o.answers)); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
  }
  if (const std::string e = write_combined_logs(dir, combinations, outcomes); !e.empty()) {
    err << "gesturetool evaluate: " << (e.starts_with(dir + "/") ? shown + e.substr(dir.size()) : e) << "\n";
    return 2;
  }
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (pooled[p].empty() || (by_program[p].size() == 1 && learning.empty())) continue;
    if (const std::string e = put_file(dir + "/" + programs[p] + "/answers.tsv", eval::answers_text(pooled[p])); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
  }
  // A bound is no recognizer to test the others against.
  std::vector<std::vector<const Outcome*>> tested = by_program;
  for (std::size_t k = 0; k < combinations.size(); ++k)
    if (combinations[k].bound()) tested[run_programs + k].clear();
  std::vector<Pair> pairs = pairwise(programs, tested);
  const auto pc = per_class(pooled);
  const int fold_count = std::any_of(units.begin(), units.end(), [](const Unit& u) { return u.fold > 0; })
                             ? static_cast<int>(units.size() / std::max<std::size_t>(run_programs, 1))
                             : 0;
  const WriterResults by_writer = writer_results(programs, by_program, tables, fold_count, rows, pairs);
  // A unit trains on every data file but its test: TRAIN, or the other folds.
  std::vector<Unit> trained = units;
  for (Unit& u : trained) {
    // A run of a learning curve trains on the file drawn for it, in its job directory.
    if (u.per_class > 0) {
      const std::string drawn = unit_dir(dir, u) + "/" + kDrawnFile;
      u.train.push_back(drawn);
      if (std::string bytes; !files.count(drawn) && read_regular_file(drawn, bytes).empty())
        (void)read_test_store(bytes, files[drawn].store, files[drawn].all);
      continue;
    }
    bool test_seen = false;
    for (const auto& [path, f] : data)
      if (path != u.test || std::exchange(test_seen, true)) u.train.push_back(path);
  }
  const Counted counted = count_tested(trained, files, programs, pooled);
  const std::string manifest = manifest_json(dir, units, data);
  std::vector<std::pair<std::string, std::string>> exports;
  if (std::string e = answers_files(programs, pooled, exports); !e.empty()) {
    err << "gesturetool evaluate: " << e << "\n";
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> outputs{
      {"results.csv", results_csv(rows)},
      {"results.json",
       with_merges(with_manifest(results_json(rows, pairs, counted_json(counted) + by_writer.json), manifest), merges)},
      {"per_class.csv", per_class_csv(programs, pc)},
      {"pairwise.csv", pairwise_csv(pairs)},
      {"per_writer.csv", by_writer.per_writer_csv},
      {"reject.csv", reject_csv(programs, pooled)}};
  outputs.insert(outputs.end(), exports.begin(), exports.end());
  if (!learning.empty()) outputs.emplace_back("learning.csv", learning_csv(learning));
  for (const auto& [name, text] : outputs) {
    if (const std::string e = put_file(dir + "/" + name, text); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
  }
  // With a baseline, the comparison with it, from the files just written.
  ComparisonFiles compared;
  if (!baseline.empty()) {
    std::string e = compare_evaluations(baseline, baseline, dir, shown, compared);
    for (const auto& [name, text] : {std::pair{"changes.csv", &compared.changes_csv}, {"compare.csv", &compared.compare_csv}})
      if (e.empty()) e = put_file(dir + "/" + name, *text);
    if (!e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
    compared.text = "\n" + compared.text;
  }
  std::string error;
  std::string details;
  std::string summary = html_tables(rows, pairs, programs, pc, details) + counted_html(counted) + by_writer.html;
  summary.insert(summary.find('\n') + 1, merges_html(merges));
  details += reject_html(programs, pooled) +
             disagreement_html({programs.begin(), programs.begin() + static_cast<std::ptrdiff_t>(run_programs)},
                               {pooled.begin(), pooled.begin() + static_cast<std::ptrdiff_t>(run_programs)});
  details += compared.html + manifest_html(manifest);
  const std::string bound = bound_note(combinations);
  if (!bound.empty())
    summary.insert(summary.find('\n') + 1, "<p id=\"bound\">" + xml_escaped(bound) + "</p>\n");
  if (!recall.empty())
    summary.insert(summary.find('\n') + 1, "<p id=\"recall\" class=\"err\">" + xml_escaped(recall) + "</p>\n");
  if (!learning.empty())
    summary.insert(summary.find('\n') + 1, "<p id=\"learning-note\">" + xml_escaped(learning_note) + "</p>\n"),
        summary += learning_section(learning, programs);
  const std::string title = (fs::absolute(dir) / "").lexically_normal().parent_path().filename().string();
  write_report_page(dir, title, summary, details, programs, pooled, error);
  say_held();
  if (!error.empty()) {
    err << "gesturetool evaluate: " << error << "\n";
    return 2;
  }
  for (const Outcome& o : outcomes)
    if (o.ok) out << o.program << (o.fold > 0 ? " fold " + std::to_string(o.fold) : "") << ": " << o.score << "\n";
  out << "\n"
      << (recall.empty() ? "" : "note: " + recall + "\n") << (bound.empty() ? "" : "note: " + bound + "\n")
      << summary_text(rows, pairs) << counted_summary(counted) << by_writer.summary
      << compared.text << "\nwrote " << shown << "/results.csv, results.json, per_class.csv, "
      << "pairwise.csv, per_writer.csv, reject.csv, " << (baseline.empty() ? "" : "changes.csv, compare.csv, ")
      << "report.html" << (learning.empty() ? "" : ", learning.csv") << "\n"
      << (learning.empty() ? "" : learning_note + "\n");
  return all_ok ? 0 : 1;
}

// Runs the job in `job` (a resolved path), naming it `shown` in what it prints.
int run_one_job(const std::string& job, const std::string& shown, std::ostream& err) {
  std::string name, program;
  PlannedData data;
  if (!read_job_file(job, name, program, data)) {
    err << "gesturetool evaluate: " << shown << ": no job.txt (not a job directory that gesturetool evaluate made)\n";
    return 2;
  }
  // A recognizer's job runs its plan's command and nothing else (evalrecognizer.h).
  bool external = false;
  std::vector<std::string> args;
  if (const std::string e = check_recognizer_job(job, shown, name, program, external, args); !e.empty()) {
    err << "gesturetool evaluate: " << e << "; nothing run\n";
    return 2;
  }
  // What it names is run: a program of the plan's name (or exttest for a recognizer), by an
  // absolute path, and nothing else.
  const fs::path p(program);
  const std::string runs = external ? kExternalProgram : name;
  if (!valid_program_name(name) || (!program.empty() && (!p.is_absolute() || p.filename() != runs))) {
    err << "gesturetool evaluate: " << shown << "/job.txt: damaged (a program name or path evaluate does not plan)\n";
    return 2;
  }
  for (const auto& [path, planned] : data)
    if (const std::string e = check_unchanged(path, planned); !e.empty()) {
      err << "gesturetool evaluate: " << shown << ": " << e << "; nothing run\n";
      return 2;
    }
  ProcessRunner runner(err);
  Progress progress(err, isatty(2) != 0, 1, &runner);
  const int status = run_jobs({{job, name, program, 0, args}}, 1, runner, progress, err);
  if (status != 0) return status;
  RunResult r;
  return read_result(job, r) && r.status == 1 ? 0 : 1;
}

// --resume: the jobs of `dir` (a resolved path, named `shown`) that did not finish run again in
// their directories, then all are collected.
int resume(const std::string& dir, const std::string& shown, int parallel, std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& e) {
    err << "gesturetool evaluate: " << (e.starts_with(dir) ? shown + e.substr(dir.size()) : e) << "\n";
    return 2;
  };
  std::vector<Unit> units;
  PlannedData data;
  if (std::string e = read_plan(dir, units, data); !e.empty()) return fail(e + "; nothing run");
  if (data.empty() || units.empty()) return fail(dir + "/" + kPlanFile + ": names no data files or no jobs (plan again)");
  for (const auto& [path, planned] : data)
    if (std::string e = check_unchanged(path, planned); !e.empty()) return fail(e + "; nothing run");
  std::vector<Job> jobs;
  std::size_t all = 0;
  if (std::string e = unfinished_jobs(dir, shown, units, jobs, all); !e.empty()) return fail(e + "; nothing run");
  out << "resuming " << jobs.size() << " of " << all << " jobs (" << all - jobs.size() << " finished)\n";
  if (!jobs.empty()) {
    ProcessRunner runner(err);
    Progress progress(err, isatty(2) != 0, jobs.size(), &runner);
    if (const int status = run_jobs(jobs, parallel > 0 ? parallel : usable_cpus(), runner, progress, err);
        status != 0) {
      if (status > 128)
        err << "gesturetool evaluate: stopped by signal " << status - 128 << "; no result written; the job "
            << "directories stay in " << shown << " (--resume " << shown << " runs the rest)\n";
      return status;
    }
  }
  return collect(dir, shown, "", out, err);
}

}  // namespace

std::string parse_evaluate_args(std::span<const std::string_view> args, EvaluateOptions& o) {
  static constexpr OptionRule kOptions[] = {
      {"-o", OptionRule::kText},
      {"--programs", OptionRule::kText, 0, 0, true},
      {"-j", OptionRule::kNumber, 1, 4096},
      {"--shards", OptionRule::kNumber, 1, 4096},
      {"--bin", OptionRule::kText},
      {"--collect", OptionRule::kText},
      {"--job", OptionRule::kText},
      {"--merge", OptionRule::kText, 0, 0, true},
      {"--recognizer", OptionRule::kText, 0, 0, true},
      {"--baseline", OptionRule::kText},
      {"--combine", OptionRule::kText, 0, 0, true},
      {"--train-per-class", OptionRule::kText},
      {"--repeats", OptionRule::kNumber, 1, kMaxRepeats},
      {"--seed", OptionRule::kNumber, 0, 9223372036854775807ULL},
      {"--resume", OptionRule::kText},
      {"--folds"},
      {"--force"},
      {"--plan"},
      {"--allow-same"},
  };
  ParsedArgs parsed;
  if (std::string e = parse_options(args, kOptions, parsed); !e.empty()) return e;
  o.data.assign(parsed.operands.begin(), parsed.operands.end());
  const bool programs_given = parsed.has("--programs");
  for (const GivenOption& g : parsed.options) {
    const std::string_view a = g.name, v = g.value;
    if (a == "--folds") {
      o.folds = true;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--plan") {
      o.plan = true;
    } else if (a == "--allow-same") {
      o.allow_same = true;
    } else if (a == "-o") {
      o.out = v;
    } else if (a == "--programs") {
      std::string_view rest = v;
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        if (!valid_program_name(name)) return "--programs: expected names joined by ',', got '" + std::string(v) + "'";
        if (std::find(o.programs.begin(), o.programs.end(), name) == o.programs.end()) o.programs.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
    } else if (a == "-j") {
      o.jobs = static_cast<int>(g.number);
    } else if (a == "--shards") {
      o.shards = static_cast<int>(g.number);
    } else if (a == "--combine") {
      if (std::string e = parse_combination(v, o.combine.emplace_back()); !e.empty()) return e;
    } else if (a == "--train-per-class") {
      if (std::string e = parse_per_class(v, o.per_class); !e.empty()) return e;
    } else if (a == "--repeats") {
      o.repeats = static_cast<int>(g.number);
    } else if (a == "--seed") {
      o.seed = static_cast<long long>(g.number);
    } else if (a == "--resume") {
      o.resume = v;
    } else if (a == "--bin") {
      o.bin = v;
    } else if (a == "--recognizer") {
      if (std::string e = parse_recognizer_option(v, o.recognizers.emplace_back()); !e.empty()) return e;
    } else if (a == "--collect") {
      o.collect = v;
    } else if (a == "--merge") {
      Merges m;
      if (std::string e = parse_merges(v, m); !e.empty()) return e;
      o.merge = o.merge.empty() ? std::string(v) : o.merge + "," + std::string(v);
    } else if (a == "--baseline") {
      o.baseline = v;
    } else if (a == "--job") {
      o.job = v;
    }
  }
  const bool learning = !o.per_class.empty() || o.repeats > 0 || o.seed >= 0;
  if (!o.resume.empty()) {
    if (!o.job.empty() || !o.collect.empty()) return "--resume, --job and --collect exclude each other";
    if (!o.data.empty() || !o.out.empty() || o.plan || o.folds || programs_given || o.allow_same || o.force ||
        o.shards > 0 || !o.bin.empty() || !o.merge.empty() || learning)
      return "--resume takes only -j: the plan in DIR says the rest";
    return "";
  }
  if (learning) {
    if (o.per_class.empty()) return "--repeats and --seed go with --train-per-class";
    if (o.folds) return "--train-per-class draws from one training file: not with --folds";
    if (o.shards > 0) return "--train-per-class runs each program in one job: not with --shards";
  }
  if (!o.job.empty() || !o.collect.empty()) {
    if (!o.job.empty() && !o.collect.empty()) return "--job and --collect exclude each other";
    if (!o.job.empty() && !o.baseline.empty()) return "--job takes no --baseline";
    if (!o.data.empty() || !o.out.empty() || o.plan || o.folds || programs_given || o.allow_same || learning ||
        !o.recognizers.empty())
      return std::string(o.job.empty() ? "--collect" : "--job") +
             " takes no data files, -o, --plan, --programs, --recognizer, --allow-same or --train-per-class";
    // The plan holds the merges of the run: its figures are collected as they were planned.
    if (!o.merge.empty())
      return std::string(o.job.empty() ? "--collect" : "--job") + " takes no --merge (the plan names the merges)";
    if (!o.combine.empty())
      return std::string(o.job.empty() ? "--collect" : "--job") +
             " takes no --combine (the plan's combinations are collected)";
    return "";
  }
  if (o.out.empty()) return "no -o DIR";
  if (o.folds) {
    if (o.data.size() < 2) return "--folds needs at least 2 fold files, got " + std::to_string(o.data.size());
  } else if (o.data.size() != 2) {
    return "expected TRAIN.dat and TEST.dat (or --folds F1.dat ... FK.dat), got " + std::to_string(o.data.size()) +
           " files";
  }
  if (!programs_given) o.programs.assign(std::begin(kQuickPrograms), std::end(kQuickPrograms));
  if (std::string e = recognizer_name_clash(o.programs, o.recognizers); !e.empty()) return e;
  for (const ExternalRecognizer& r : o.recognizers)
    for (const Combination& c : o.combine)
      if (r.name == c.name()) return "--recognizer " + r.name + ": the name of a --combine rule";
  return check_combinations(o.combine, o.programs);
}

int evaluate(const EvaluateOptions& o, const std::string& self, std::ostream& out, std::ostream& err) {
  auto fail = [&](const std::string& e) {
    err << "gesturetool evaluate: " << e << "\n";
    return 2;
  };
  if (!o.job.empty()) {
    std::string job;
    if (std::string e = resolve_existing(o.job, job); !e.empty()) return fail(e);
    return run_one_job(job, o.job, err);
  }
  if (!o.resume.empty()) {
    std::string dir;
    if (std::string e = resolve_existing(o.resume, dir); !e.empty()) return fail(e);
    // What is no evaluation is refused before a lock is made beside it.
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(dir) / kPlanFile, ec))
      return fail(o.resume + ": no " + kPlanFile + " (not a directory that gesturetool evaluate made); nothing run");
    if (std::string e = lock_output(dir); !e.empty()) return fail(e + "; nothing run");
    return resume(dir, o.resume, o.jobs, out, err);
  }
  if (!o.collect.empty()) {
    std::string dir;
    if (std::string e = resolve_existing(o.collect, dir); !e.empty()) return fail(e);
    if (std::string e = baseline_check(o.baseline, dir); !e.empty()) return fail(e);
    if (std::string e = lock_output(dir); !e.empty()) return fail(e + "; nothing written");
    return collect(dir, o.collect, o.baseline, out, err);
  }

  // Every check that can fail comes before the first job.
  Merges merges;
  if (!o.merge.empty())
    if (std::string e = parse_merges(o.merge, merges); !e.empty()) return fail(e);
  warn_unvisited_merges(merges, err);
  std::vector<DataFile> data(o.data.size());
  for (std::size_t k = 0; k < o.data.size(); ++k)
    if (const std::string e = load_data(o.data[k], data[k]); !e.empty()) return fail(e);
  // A test file that is also a training file (two names of one file, or two copies) measures recall.
  for (std::size_t i = 0; i < data.size() && !o.allow_same; ++i)
    for (std::size_t j = i + 1; j < data.size(); ++j) {
      const Fingerprint &a = data[i].fingerprint, &b = data[j].fingerprint;
      const bool inode = a.device == b.device && a.inode == b.inode;
      if (!inode && a.sha256 != b.sha256) continue;
      return fail(o.data[i] + " and " + o.data[j] + (inode ? " are the same file" : " hold the same data") +
                  ": the programs would be tested on samples they were trained on (recall, not accuracy); "
                  "--allow-same evaluates it so");
    }
  PlannedData planned;
  for (const DataFile& d : data) planned.emplace_back(d.path, d.fingerprint);
  // The test files' sample tables, fingerprinted as the data: --collect reads them as planned.
  PlannedTables tables;
  {
    std::vector<std::string> tests;
    for (std::size_t k = o.folds ? 0 : 1; k < data.size(); ++k) tests.push_back(data[k].path);
    if (std::string e = plan_tables(tests, tables); !e.empty()) return fail(e);
  }
  // DIR resolved once: the directory checked, locked and written is the one collected.
  std::string dir;
  if (std::string e = resolve_directory(o.out, dir); !e.empty()) return fail(e);
  if (std::string e = baseline_check(o.baseline, dir); !e.empty()) return fail(e);
  if (std::string e = control_character_check(shown_path(o.out), dir); !e.empty()) return fail(e);
  if (std::string e = control_character_check(shown_path(self), self); !e.empty()) return fail(e);
  std::vector<Unit> units;
  std::vector<Job> jobs;
  const int folds = o.folds ? static_cast<int>(data.size()) : 1;
  std::vector<std::string> row_names = o.programs;
  for (const ExternalRecognizer& r : o.recognizers) row_names.push_back(r.name);
  // A learning curve: each N and repeat a training file drawn once, written into each of its
  // jobs' directories, so that every job is a plain run of its own.
  std::map<std::pair<int, int>, Drawer::Drawn> drawn;
  if (!o.per_class.empty()) {
    Drawer drawer;
    if (std::string e = drawer.load(data[0].path, o.data[0]); !e.empty()) return fail(e);
    const std::uint64_t seed = o.seed >= 0 ? static_cast<std::uint64_t>(o.seed) : 1;
    for (const int n : o.per_class)
      for (int r = 1; r <= std::max(1, o.repeats); ++r)
        if (std::string e = drawer.draw(n, repeat_seed(seed, r), drawn[{n, r}]); !e.empty())
          return fail(o.data[0] + ": " + e);
    for (const std::string& name : row_names)
      for (const int n : o.per_class)
        for (int r = 1; r <= std::max(1, o.repeats); ++r) {
          Unit u;
          u.program = name, u.test = data[1].path;
          u.per_class = n, u.repeat = r, u.seed = repeat_seed(seed, r), u.trained = drawn[{n, r}].samples;
          u.train.push_back(unit_dir(dir, u) + "/" + kDrawnFile);
          units.push_back(u);
        }
  }
  for (const std::string& name : row_names) {
    if (!o.per_class.empty()) break;
    for (int f = 0; f < folds; ++f) {
      Unit u;
      u.program = name, u.fold = o.folds ? f + 1 : 0;
      const DataFile& test = o.folds ? data[static_cast<std::size_t>(f)] : data[1];
      u.test = test.path;
      for (int t = 0; t < folds; ++t)
        if (o.folds ? t != f : true) u.train.push_back(o.folds ? data[static_cast<std::size_t>(t)].path : data[0].path);
      units.push_back(u);
    }
  }
  const int parallel = o.jobs > 0 ? o.jobs : usable_cpus();
  // Each unit's estimated seconds; without --shards, the costly units are cut to fill the slots.
  std::vector<double> costs;
  for (const Unit& u : units) {
    const DataFile& test = *std::find_if(data.begin(), data.end(), [&](const DataFile& d) { return d.path == u.test; });
    const bool external = std::any_of(o.recognizers.begin(), o.recognizers.end(),
                                      [&](const ExternalRecognizer& r) { return r.name == u.program; });
    costs.push_back((external ? kRecognizerSecondsPerSample : cost_per_sample(u.program)) *
                    static_cast<double>(test.samples));
  }
  const std::vector<int> by_cost = shards_by_cost(costs, parallel);
  for (std::size_t k = 0; k < units.size(); ++k) {
    Unit& u = units[k];
    const DataFile& test = *std::find_if(data.begin(), data.end(), [&](const DataFile& d) { return d.path == u.test; });
    // nettest draws fresh weights in every run: shards would guess with different networks. A
    // run of a learning curve is one job, beside its training file.
    u.ranges = column_ranges(test, u.program == "nettest" || u.per_class > 0 ? 1 : o.shards > 0 ? o.shards : by_cost[k]);
  }
  // The longest name a job's files are written under: "confusion.svg" with a temporary's suffix,
  // or a learning run's "train.samples.tsv" with one.
  const std::size_t longest_file = o.per_class.empty() ? 24 : 27;
  for (const Unit& u : units)
    if (job_dir(dir, u, u.ranges.size() - 1).size() + 1 + longest_file > kLongestPath)
      return fail(shown_path(o.out) + ": the files of its jobs would have paths longer than a path may be (" +
                  std::to_string(kLongestPath) + ")");
  // The programs' paths go into the job files, line by line.
  std::map<std::string, std::string> found;
  for (const std::string& name : o.programs) {
    const std::string& program = found[name] = find_program(name, o.bin, self);
    // A plan may be run where its programs are; a run here needs them all.
    if (program.empty() && !o.plan) return fail(missing_program(name, o.bin, self));
    if (std::string e = control_character_check(shown_path(program), program); !e.empty()) return fail(e);
  }
  // A recognizer of the user's own runs through exttest, its child where evaluate was started, so
  // that the paths of its command mean what they meant there.
  std::vector<ExternalRecognizer> recognizers = o.recognizers;
  if (!recognizers.empty()) {
    const std::string exttest = find_program(kExternalProgram, o.bin, self);
    if (exttest.empty() && !o.plan) return fail(missing_program(kExternalProgram, o.bin, self));
    if (std::string e = control_character_check(shown_path(exttest), exttest); !e.empty()) return fail(e);
    std::error_code cwd_ec;
    const std::string here = fs::current_path(cwd_ec).string();
    if (cwd_ec) return fail("the working directory: " + cwd_ec.message());
    if (std::string e = control_character_check(shown_path(here), here); !e.empty()) return fail(e);
    for (ExternalRecognizer& r : recognizers) {
      r.directory = here;
      found[r.name] = exttest;
      if (std::string e = o.plan ? "" : check_recognizer_program(r); !e.empty()) return fail(e);
    }
  }
  auto recognizer_of = [&](const std::string& row) -> const ExternalRecognizer* {
    for (const ExternalRecognizer& r : recognizers)
      if (r.name == row) return &r;
    return nullptr;
  };
  if (std::string e = lock_output(dir); !e.empty()) return fail(e + "; nothing written");
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    if (!o.force)
      return fail(o.out + " is not empty (an earlier evaluation?); --force replaces it");
    // --force: an earlier evaluation goes, all of it and nothing else.
    const std::string tail = "; --force replaces only what gesturetool evaluate made; nothing removed";
    const std::string shown = shown_path(o.out);
    if (!fs::exists(fs::path(dir) / kPlanFile, ec)) return fail(shown + ": not an earlier evaluation (no evaluate.txt)" + tail);
    std::vector<Unit> earlier;
    PlannedData earlier_data;
    if (std::string e = read_plan(dir, earlier, earlier_data); !e.empty()) return fail(e + tail);
    std::vector<Combination> earlier_combinations;
    if (std::string e = read_plan_combinations(dir, earlier, earlier_combinations); !e.empty()) return fail(e + tail);
    std::vector<std::string> earlier_jobs;
    for (const Unit& u : earlier) {
      if (!valid_program_name(u.program) || u.ranges.empty())
        return fail(shown + "/" + kPlanFile + ": damaged" + tail);
      for (std::size_t k = 0; k < u.ranges.size(); ++k) earlier_jobs.push_back(job_dir("", u, k).substr(1));
    }
    if (std::string e = remove_earlier_evaluation(dir, shown, earlier_jobs, combination_dirs(earlier_combinations, earlier));
        !e.empty())
      return fail(e + tail);
  }
  std::string jobs_txt;
  for (const Unit& u : units) {
    const std::string& program = found[u.program];
    for (std::size_t s = 0; s < u.ranges.size(); ++s) {
      const std::string jd = job_dir(dir, u, s);
      fs::create_directories(jd, ec);
      if (ec) {
        err << "gesturetool evaluate: " << jd << ": " << ec.message() << "\n";
        return 2;
      }
      std::string job_text = job_file_text(u.program, program);
      if (u.per_class > 0) {
        // The drawn training file and its sample table, recorded as the job's data like the others.
        const Drawer::Drawn& d = drawn.at({u.per_class, u.repeat});
        const std::string bytes(d.data.begin(), d.data.end());
        Fingerprint f;
        std::string e = put_file(u.train[0], bytes);
        if (e.empty() && !d.table.empty()) e = put_file(sample_table_path(u.train[0]), d.table);
        if (e.empty()) e = fingerprint_of(u.train[0], bytes, f);
        if (!e.empty()) {
          err << "gesturetool evaluate: " << e << "\n";
          return 2;
        }
        job_text += fingerprint_line(u.train[0], f) + "\n";
      }
      std::string control;
      for (const std::string& t : u.train) control += "Train on columns 1 - " + std::to_string(kLastColumn) + " in " + t + "\n";
      control += "Guess columns " + std::to_string(u.ranges[s].first) + " - " + std::to_string(u.ranges[s].second) +
                 " in " + u.test + "\n";
      for (const DataFile& d : data)
        if (d.path == u.test || std::find(u.train.begin(), u.train.end(), d.path) != u.train.end())
          job_text += fingerprint_line(d.path, d.fingerprint) + "\n";
      const ExternalRecognizer* external = recognizer_of(u.program);
      if (external != nullptr) job_text += recognizer_line(*external) + "\n";
      for (const auto& [name, text] : {std::pair{"Control.txt", control}, {"job.txt", job_text}})
        if (const std::string e = put_file(jd + "/" + name, text); !e.empty()) {
          err << "gesturetool evaluate: " << e << "\n";
          return 2;
        }
      jobs.push_back({jd, u.program, program,
                      costs[static_cast<std::size_t>(&u - units.data())] / static_cast<double>(u.ranges.size()),
                      external != nullptr ? recognizer_args(*external) : std::vector<std::string>{}});
      jobs_txt += shell_quoted(self) + " 'evaluate' '--job' " + shell_quoted(jd) + "\n";
    }
  }
  std::string plan = plan_text(units, planned, tables) + merge_plan_line(merges) + combination_plan_lines(o.combine);
  for (const ExternalRecognizer& r : recognizers) plan += recognizer_line(r) + "\n";
  if (const std::string e = put_file(dir + "/" + kPlanFile, plan); !e.empty()) {
    err << "gesturetool evaluate: " << e << "\n";
    return 2;
  }
  if (o.plan) {
    if (const std::string e = put_file(dir + "/jobs.txt", jobs_txt); !e.empty()) {
      err << "gesturetool evaluate: " << e << "\n";
      return 2;
    }
    out << "wrote " << o.out << "/jobs.txt: " << jobs.size() << " jobs; run them, then gesturetool evaluate --collect "
        << o.out << "\n";
    return 0;
  }
  ProcessRunner runner(err);
  Progress progress(err, isatty(2) != 0, jobs.size(), &runner);
  if (const int status = run_jobs(jobs, parallel, runner, progress, err); status != 0) {
    if (status > 128)
      err << "gesturetool evaluate: stopped by signal " << status - 128 << "; no result written; the job directories "
          << "stay in " << o.out << " (--resume " << o.out << " runs the rest)\n";
    return status;
  }
  // Named as given, so that the summary shows the path the user typed.
  return collect(dir, o.out, o.baseline, out, err);
}

}  // namespace gesture
