#include "evalplan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <tuple>

#include "datafile.h"
#include "evalrun.h"
#include "textscan.h"

namespace gesture::eval {

// What evaluate reads back of its own directories: regular files only (a FIFO or a device put in
// a file's place is refused without waiting on it).
std::string slurp(const std::string& path, bool& ok) {
  std::string bytes;
  ok = read_regular_file(path, bytes).empty();
  return bytes;
}

std::string slurp(const std::string& path) {
  bool ok;
  return slurp(path, ok);
}

bool valid_program_name(std::string_view n) {
  if (n.empty()) return false;
  for (const char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return n != "." && n != "..";
}

// ---- The plan: units (a program on one train/test pair) and their jobs ------------------------


std::string unit_dir(const std::string& dir, const Unit& u) {
  return dir + "/" + u.program + (u.fold > 0 ? "/fold-" + std::to_string(u.fold) : "") +
         (u.per_class > 0 ? "/n" + std::to_string(u.per_class) + "-r" + std::to_string(u.repeat) : "");
}

std::string job_dir(const std::string& dir, const Unit& u, std::size_t shard) {
  return u.ranges.size() == 1 ? unit_dir(dir, u) : unit_dir(dir, u) + "/shard-" + std::to_string(shard + 1);
}


std::string plan_text(const std::vector<Unit>& units, const PlannedData& data, const PlannedTables& tables) {
  std::string s = std::string(kPlanHead) + "\n";
  for (const auto& [path, f] : data) s += fingerprint_line(path, f) + "\n";
  for (const Unit& u : units) {
    if (u.per_class > 0)
      s += "learn\t" + std::to_string(u.per_class) + "\t" + std::to_string(u.repeat) + "\t" + std::to_string(u.seed) +
           "\t" + std::to_string(u.trained) + "\n";
    s += "unit\t" + u.program + "\t" + std::to_string(u.fold) + "\t" + u.test;
    for (const auto& [a, b] : u.ranges)
      s.append("\t").append(std::to_string(a)).append("-").append(std::to_string(b));  // not "\t" + ...: -Wrestrict
    s += "\n";
  }
  // "table\tnone\tPATH" for a table that is not there; else the fingerprint as a data line has it.
  for (const PlannedTable& t : tables)
    s += "table\t" + (t.present ? fingerprint_line(t.path, t.fingerprint).substr(5) : "none\t" + t.path) + "\n";
  return s;
}

// Reads DIR/evaluate.txt, checking every name that comes back from it: program names that name a
// directory of DIR and nothing else, folds and shards in the bounds evaluate plans, column ranges
// that cover the columns in order, and test files among the plan's data files.
std::string read_plan(const std::string& dir, std::vector<Unit>& units, PlannedData& data, PlannedTables* tables) {
  std::string text;
  if (std::string e = read_regular_file(dir + "/" + kPlanFile, text); !e.empty())
    return dir + ": no " + kPlanFile + " (not a directory that gesturetool evaluate made)";
  std::size_t pos = 0;
  std::string_view line;
  if (!next_line(text, pos, line) || line != kPlanHead) return dir + "/" + kPlanFile + ": not a plan";
  std::set<std::tuple<std::string, int, int, int>> seen;
  Unit learn;  // the fields of a "learn" line, for the unit after it
  for (int n = 2; next_line(text, pos, line); ++n) {
    const std::string damaged = dir + "/" + kPlanFile + ":" + std::to_string(n) + ": damaged";
    if (line.starts_with("combine\t")) continue;  // read by read_plan_combinations
    if (line.starts_with("merge\t")) continue;  // the merges' line: evalmerge.h reads it
    if (line.starts_with("data\t")) {
      std::pair<std::string, Fingerprint>& d = data.emplace_back();
      if (!units.empty() || !parse_fingerprint_line(line.substr(5), d.first, d.second)) return damaged;
      continue;
    }
    if (line.starts_with("recognizer\t")) continue;  // a recognizer's command: evalrecognizer.h
    if (line.starts_with("learn\t")) {
      std::string_view rest = line.substr(6);
      const std::string_view count = next_token(rest), r = next_token(rest), seed = next_token(rest), t = next_token(rest);
      long long per_class = 0, repeat = 0, trained = 0, s = 0;
      if (learn.per_class > 0 || !parse_integer(count, per_class) || !parse_integer(r, repeat) ||
          !parse_integer(t, trained) || !parse_integer(seed, s) || s < 0 || !next_token(rest).empty() || per_class < 1 ||
          per_class > kLastColumn || repeat < 1 || repeat > kMaxRepeats || trained < 0)
        return damaged;
      learn.per_class = static_cast<int>(per_class), learn.repeat = static_cast<int>(repeat), learn.seed = static_cast<unsigned long long>(s),
      learn.trained = trained;
      continue;
    }
    if (line.starts_with("table\t")) {
      PlannedTable t;
      const std::string_view rest = line.substr(6);
      if (rest.starts_with("none\t") && rest.size() > 6 && rest[5] == '/')
        t.path = rest.substr(5);
      else if (!parse_fingerprint_line(rest, t.path, t.fingerprint))
        return damaged;
      else
        t.present = true;
      if (tables != nullptr) tables->push_back(std::move(t));
      continue;
    }
    std::vector<std::string_view> f;
    for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos; line.remove_prefix(tab + 1))
      f.push_back(line.substr(0, tab));
    f.push_back(line);
    Unit u;
    long long fold = -1;
    const bool shape = f.size() >= 5 && f.size() <= 4 + 4096 && f[0] == "unit" && valid_program_name(f[1]) &&
                       parse_integer(f[2], fold) && fold >= 0 && fold <= 4096;
    if (!shape) return damaged;
    u.program = f[1], u.fold = static_cast<int>(fold), u.test = f[3];
    u.per_class = learn.per_class, u.repeat = learn.repeat, u.seed = learn.seed, u.trained = learn.trained;
    learn = Unit{};
    // A run of a learning curve is one job: no fold, no shards.
    if (u.per_class > 0 && (u.fold != 0 || f.size() != 5)) return damaged;
    if (!seen.emplace(u.program, u.fold, u.per_class, u.repeat).second) return damaged + " (a second unit of " + u.program + ")";
    if (std::none_of(data.begin(), data.end(), [&](const auto& d) { return d.first == u.test; }))
      return damaged + " (a test file the plan does not name as data)";
    for (std::size_t k = 4; k < f.size(); ++k) {
      const std::size_t dash = f[k].find('-');
      long long a = 0, b = 0;
      const long long from = u.ranges.empty() ? 1 : u.ranges.back().second + 1;
      if (dash == std::string_view::npos || !parse_integer(f[k].substr(0, dash), a) ||
          !parse_integer(f[k].substr(dash + 1), b) || a != from || b < a || b > kLastColumn)
        return damaged;
      u.ranges.emplace_back(static_cast<int>(a), static_cast<int>(b));
    }
    if (u.ranges.back().second != kLastColumn) return damaged;
    units.push_back(std::move(u));
  }
  if (learn.per_class > 0) return dir + "/" + kPlanFile + ": damaged (a learn line without its unit)";
  return "";
}

// ---- The data files ---------------------------------------------------------------------------


// Reads the file once, for its size, SHA-256 and the columns of each code, in memory of about the
// file's size (the samples are counted, not kept).
std::string load_data(const std::string& given, DataFile& d) {
  // Resolved once: the file checked here is the file the programs open.
  if (std::string e = resolve_existing(given, d.path); !e.empty()) return e;
  for (const char c : d.path)
    if (is_space(c))
      return given + ": the path holds white space, which a Control.txt line cannot name";
  if (std::string e = control_character_check(shown_path(given), d.path); !e.empty()) return e;
  // Read by the resolved path, named as given.
  const auto as_given = [&](std::string e) { return e.starts_with(d.path) ? given + e.substr(d.path.size()) : e; };
  std::string bytes;
  if (std::string e = read_regular_file(d.path, bytes); !e.empty()) return as_given(e);
  if (std::string e = fingerprint_of(d.path, bytes, d.fingerprint); !e.empty()) return as_given(e);
  TestStore store;
  long long all = 0;
  if (std::string e = read_test_store(bytes, store, all); !e.empty()) return given + ": " + e;
  for (const auto& [slot, columns] : store.slots) d.columns[slot] = static_cast<int>(columns.size());
  for (const auto& [code, n] : d.columns) d.samples += n;
  if (d.samples == 0) return given + ": holds no samples";
  return "";
}

// S column ranges of about equal numbers of samples (fewer when the file has fewer columns).
std::vector<std::pair<int, int>> column_ranges(const DataFile& d, int shards) {
  int last = 0;
  for (const auto& [code, n] : d.columns) last = std::max(last, n);
  last = std::min(last, kLastColumn);
  std::vector<long long> at(static_cast<std::size_t>(last) + 1, 0);  // samples in column j
  for (const auto& [code, n] : d.columns)
    for (int j = 1; j <= std::min(n, last); ++j) ++at[static_cast<std::size_t>(j)];
  std::vector<std::pair<int, int>> r;
  const int s = std::max(1, std::min(shards, last));
  long long seen = 0;
  int begin = 1;
  for (int j = 1; j <= last && static_cast<int>(r.size()) < s - 1; ++j) {
    seen += at[static_cast<std::size_t>(j)];
    if (seen * s >= d.samples * static_cast<long long>(r.size() + 1) && last - j >= s - 1 - static_cast<int>(r.size()))
      r.emplace_back(begin, j), begin = j + 1;
  }
  r.emplace_back(begin, kLastColumn);
  return r;
}

double cost_per_sample(std::string_view program) {
  // Seconds per tested sample, -j 4 on 4 cores: each program's wall time on unipen-1c (41,786
  // training, 10,387 tested samples) over its tested samples.
  static const std::map<std::string_view, double> measured = {
      {"shapetest", 172e-6}, {"corrtest", 25e-6}, {"meantest", 25e-6},
      {"codetest", 16.5e-6}, {"codetest2", 12e-6}, {"nettest", 1e-3},
  };
  const auto it = measured.find(program);
  return it != measured.end() ? it->second : measured.at("corrtest");
}

std::vector<int> shards_by_cost(const std::vector<double>& costs, int parallel) {
  double all = 0;
  for (const double c : costs) all += c;
  const double slot = all / std::max(1, parallel);
  std::vector<int> shards;
  for (const double c : costs) {
    double s = slot > 0 ? std::floor(c / slot + 0.5) : 1;
    s = std::min({s, std::floor(c / kShortestShard), static_cast<double>(parallel)});
    shards.push_back(static_cast<int>(std::max(1.0, s)));
  }
  return shards;
}

std::string job_file_text(const std::string& name, const std::string& program) {
  return "name\t" + name + "\nprogram\t" + program + "\n";
}

// job.txt: the program's name and path, and the data files as the plan found them.
bool read_job_file(const std::string& job, std::string& name, std::string& program, PlannedData& data) {
  bool ok;
  const std::string text = slurp(job + "/job.txt", ok);
  std::size_t pos = 0;
  std::string_view line;
  bool got = false;
  while (ok && next_line(text, pos, line)) {
    if (line.starts_with("name\t")) name = line.substr(5), got = true;
    if (line.starts_with("program\t")) program = line.substr(8);
    if (line.starts_with("data\t")) {
      std::pair<std::string, Fingerprint>& d = data.emplace_back();
      ok = parse_fingerprint_line(line.substr(5), d.first, d.second);
    }
  }
  return ok && got;
}

}  // namespace gesture::eval
