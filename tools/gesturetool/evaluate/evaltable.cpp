/*
 * Gathers the top-1 figures of several evaluation directories into one table, printed in a single
 * format or written in three, the latter with a Friedman ranking. table_command loads a DataSet
 * per directory through read_results, which also extends one program list shared by all
 * directories. That list, in order of first appearance, fixes the rows of each format and the
 * candidates for ranking. The renderers look cells up through figure(), where null stands for a
 * program the evaluation does not have. Everything is read before anything is output, so a bad
 * directory yields an error and no partial table.
 */
#include "evaltable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "evalcheck.h"
#include "evalexport.h"
#include "evalrun.h"
#include "evaltables.h"
#include "options.h"
#include "writerstats.h"

namespace gesture::eval {

namespace fs = std::filesystem;

namespace {

// A program's figure on one evaluation, as results.csv gives it (fractions, 6 decimals).
struct Figure {
  // Kept as the text of results.csv, so that the CSV table repeats the digits unchanged. An empty
  // string means there is no such figure.
  std::string top1, low, high, sd, samples;
  // Set for a mean over folds, which is shown with its spread rather than with an interval.
  bool mean = false;
};

// One column of the table: an evaluation, with its figures keyed by program name.
struct DataSet {
  std::string name;
  std::map<std::string, Figure> by_program;
};

// Returns "" or the error. |programs| is added to across calls and gains only names it does not
// hold yet; after an error |d| and |programs| may be partly filled.
std::string read_results(const std::string& dir, DataSet& d, std::vector<std::string>& programs) {
  std::string text;
  if (std::string e = read_regular_file(dir + "/results.csv", text); !e.empty()) return e;
  const auto records = csv_records(text);
  if (records.empty()) return dir + "/results.csv: empty";
  const auto& head = records[0];
  // A name that is not in the head gives head.size(), one past the last column, which the check
  // below relies on.
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  const std::size_t program = column("program"), fold = column("fold"), top1 = column("top1"),
                    low = column("top1_low"), high = column("top1_high"), sd = column("top1_sd"),
                    samples = column("samples");
  // One comparison covers all seven columns: if any is missing, the largest index reaches
  // head.size(). It must come before the loop, which indexes the fields without further checks.
  if (std::max({program, fold, top1, low, high, sd, samples}) >= head.size())
    return dir + "/results.csv: line 1: not the head of a results table";
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto& f = records[r];
    // Every record needs the head's width, since the column numbers found above are used on it
    // directly.
    if (f.size() != head.size())
      return dir + "/results.csv: line " + std::to_string(r + 1) + ": expected " + std::to_string(head.size()) +
             " fields, got " + std::to_string(f.size());
    // A test's row, or over folds their mean (the folds' own rows are left to results.csv).
    if (!f[fold].empty() && f[fold] != "mean") continue;
    for (const std::size_t k : {top1, low, high, sd}) {
      char* end = nullptr;
      // The comma operator runs strtod first, so |end| is set when it is read. The whole field has
      // to be a number: "0.94x" stops at the x and is refused, while an empty field passes as no
      // figure.
      if (!f[k].empty() && (std::strtod(f[k].c_str(), &end), *end != '\0'))
        return dir + "/results.csv: line " + std::to_string(r + 1) + ": " + head[k] + ": expected a number, got '" +
               f[k] + "'";
    }
    if (std::find(programs.begin(), programs.end(), f[program]) == programs.end()) programs.push_back(f[program]);
    // A later row for the same program replaces the earlier one.
    d.by_program[f[program]] = {f[top1], f[low], f[high], f[sd], f[samples], f[fold] == "mean"};
  }
  return "";
}

// A fraction as a percentage with two decimals: "0.944" becomes "94.40", and "" stays "".
std::string percent_of(const std::string& share) {
  if (share.empty()) return "";
  return fixed(100 * std::strtod(share.c_str(), nullptr), 2);
}

// The figure for people: "94.40 (93.61-95.09)", "94.40 sd 1.20" over folds; "" for none.
std::string shown(const Figure* f, const char* dash) {
  // A missing program and an empty top-1 both leave the cell blank.
  if (f == nullptr || f->top1.empty()) return "";
  if (f->mean) return percent_of(f->top1) + " sd " + percent_of(f->sd);
  return percent_of(f->top1) + " (" + percent_of(f->low) + dash + percent_of(f->high) + ")";
}

// Puts a backslash before characters Markdown could take as markup. A bare | in a name would
// otherwise end its cell and shift the rest of the row.
std::string markdown_escaped(const std::string& s) {
  std::string q;
  for (const char c : s) {
    if (std::string_view("\\`*_|<>[]#").find(c) != std::string_view::npos) q += '\\';
    q += c;
  }
  return q;
}

// Makes a name print literally in LaTeX. Backslash, ~ and ^ need commands of their own, because a
// backslash before them means a line break or an accent; the {} ends the command name so that it
// does not run into the next letter.
std::string latex_escaped(const std::string& s) {
  std::string q;
  for (const char c : s) {
    switch (c) {
      case '\\': q += "\\textbackslash{}"; break;
      case '~': q += "\\textasciitilde{}"; break;
      case '^': q += "\\textasciicircum{}"; break;
      case '&': case '%': case '$': case '#': case '_': case '{': case '}': q += '\\', q += c; break;
      default: q += c;
    }
  }
  return q;
}

// The pointer leads into |d|'s map, so it is good only while that DataSet stays in place.
const Figure* figure(const DataSet& d, const std::string& program) {
  const auto it = d.by_program.find(program);
  return it == d.by_program.end() ? nullptr : &it->second;
}

std::string csv_table(const std::vector<DataSet>& sets, const std::vector<std::string>& programs) {
  std::string s = "program";
  for (const DataSet& d : sets)
    for (const char* f : {"_top1", "_top1_low", "_top1_high", "_top1_sd"}) s += "," + csv_field(d.name + f);
  s += "\n";
  for (const std::string& p : programs) {
    s += csv_field(p);
    for (const DataSet& d : sets) {
      const Figure* f = figure(d, p);
      // Four commas stand for four empty fields, which keeps later evaluations under their own
      // headings.
      s += f == nullptr ? ",,,," : "," + f->top1 + "," + f->low + "," + f->high + "," + f->sd;
    }
    s += "\n";
  }
  return s;
}

std::string markdown_table(const std::vector<DataSet>& sets, const std::vector<std::string>& programs) {
  std::string s = "| program |", rule = "|---|";
  // The rule grows with the head, so both have the same number of columns: two evaluations give
  // |---|---:|---:|.
  for (const DataSet& d : sets) s += " " + markdown_escaped(d.name) + " |", rule += "---:|";
  s += "\n" + rule + "\n";
  for (const std::string& p : programs) {
    s += "| " + markdown_escaped(p) + " |";
    for (const DataSet& d : sets) s += " " + shown(figure(d, p), "-") + " |";
    s += "\n";
  }
  return s + "\nTop-1 accuracy in percent with its 95% Wilson interval (over folds: the mean and its standard "
             "deviation).\n";
}

// The column specification has an l for the program and an r per evaluation, so two evaluations
// give {lrr}. Intervals use "--", which LaTeX sets as an en dash.
std::string latex_table(const std::vector<DataSet>& sets, const std::vector<std::string>& programs) {
  std::string s = "% Top-1 accuracy in percent with its 95% Wilson interval (over folds: mean and sd).\n"
                  "\\begin{tabular}{l" + std::string(sets.size(), 'r') + "}\n\\hline\nprogram";
  for (const DataSet& d : sets) s += " & " + latex_escaped(d.name);
  s += " \\\\\n\\hline\n";
  for (const std::string& p : programs) {
    s += latex_escaped(p);
    for (const DataSet& d : sets) s += " & " + shown(figure(d, p), "--");
    s += " \\\\\n";
  }
  return s + "\\hline\n\\end{tabular}\n";
}

}  // namespace

// Friedman's test over the evaluations as blocks, for the programs with a figure in every one:
// the line to print and the critical-difference diagram. Both "" with fewer than two evaluations
// or two such programs.
struct Ranks {
  std::string line, svg;
};

// Builds a score matrix with a row per evaluation and a column per ranked program, in the order of
// |ranked|; the mean ranks are read back by the same index.
Ranks ranks_over_sets(const std::vector<DataSet>& sets, const std::vector<std::string>& programs) {
  std::vector<std::string> ranked;
  // Each block needs a score from every program compared, so a program with one blank cell is left
  // out of the ranking altogether.
  for (const std::string& p : programs)
    if (std::all_of(sets.begin(), sets.end(), [&](const DataSet& d) {
          const Figure* f = figure(d, p);
          return f != nullptr && !f->top1.empty();
        }))
      ranked.push_back(p);
  if (sets.size() < 2 || ranked.size() < 2) return {};
  std::vector<std::vector<double>> scores;
  for (const DataSet& d : sets) {
    // The reference is used only until the next emplace_back, which may move the rows.
    std::vector<double>& row = scores.emplace_back();
    for (const std::string& p : ranked) row.push_back(std::strtod(figure(d, p)->top1.c_str(), nullptr));
  }
  const Friedman f = friedman_test(scores);
  if (f.blocks == 0) return {};
  std::string line = "Friedman over " + std::to_string(f.blocks) + " evaluations of " + std::to_string(f.programs) +
                     " programs: chi-square " + fixed(f.chi_square, 6) + ", p " + fixed(f.p, 6) + "; mean ranks";
  for (std::size_t k = 0; k < ranked.size(); ++k)
    line += (k == 0 ? " " : ", ") + shown_path(ranked[k]) + " " + fixed(f.mean_ranks[k], 2);
  // fixed() gives "" for a value that is not finite, so that case is put in words instead.
  line += "; Nemenyi critical difference " +
          (std::isfinite(f.critical_difference) ? fixed(f.critical_difference, 6) : std::string("none (k above 10)"));
  if (ranked.size() < programs.size()) line += "; programs without a figure in every evaluation left out";
  return {line + "\n", cd_diagram_svg(ranked, f.mean_ranks, f.critical_difference)};
}

int table_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> dirs;
  std::string to, format = "markdown";
  auto usage = [&](const std::string& e) {
    err << "gesturetool table: " << e
        << "\nusage: gesturetool table DIR1 DIR2 ... [--format csv|markdown|latex] [-o BASE]\n";
    return 2;
  };
  static constexpr OptionRule kOptions[] = {{"-o", OptionRule::kText}, {"--format", OptionRule::kText}};
  ParsedArgs parsed;
  if (std::string e = parse_options(args, kOptions, parsed); !e.empty()) return usage(e);
  dirs.assign(parsed.operands.begin(), parsed.operands.end());
  for (const GivenOption& g : parsed.options) {
    if (g.name == "-o") {
      to = g.value;
    } else if (g.value != "csv" && g.value != "markdown" && g.value != "latex") {
      return usage("--format: expected csv, markdown or latex, got '" + std::string(g.value) + "'");
    } else {
      format = g.value;
    }
  }
  const bool format_given = parsed.has("--format");
  if (dirs.empty()) return usage("no evaluation directory");
  if (!to.empty() && format_given) return usage("-o writes all three formats; --format chooses one to print");
  std::vector<DataSet> sets;
  std::vector<std::string> programs;
  for (const std::string& dir : dirs) {
    DataSet& d = sets.emplace_back();
    // Joining with "" adds a trailing slash that parent_path then takes off, so "runs/a",
    // "runs/a/" and "runs/a/." are all named "a", and "." gets the name of the current directory.
    d.name = (fs::absolute(dir) / "").lexically_normal().parent_path().filename().string();
    if (std::string e = read_results(dir, d, programs); !e.empty()) {
      err << "gesturetool table: " << e << "\n";
      return 2;
    }
  }
  // Without -o a single table goes to |out|, and no ranking is computed or mentioned.
  if (to.empty()) {
    out << (format == "csv" ? csv_table(sets, programs)
            : format == "latex" ? latex_table(sets, programs)
                                : markdown_table(sets, programs));
    return 0;
  }
  const Ranks ranks = ranks_over_sets(sets, programs);
  // All texts are built before the first file is written.
  std::vector<std::pair<std::string, std::string>> files = {
      {".csv", csv_table(sets, programs)}, {".md", markdown_table(sets, programs)}, {".tex", latex_table(sets, programs)}};
  if (!ranks.svg.empty()) files.emplace_back(".cd.svg", ranks.svg);
  // The suffix is appended to the base as given: "out/t" makes "out/t.csv". An error stops here
  // and leaves the files already written in place.
  for (const auto& [suffix, text] : files)
    if (std::string e = put_own_file(to + suffix, text); !e.empty()) {
      err << "gesturetool table: " << e << "\n";
      return 2;
    }
  const std::string base = shown_path(to);
  out << "wrote " << base << ".csv, " << base << ".md, " << base << ".tex" << (ranks.svg.empty() ? "" : ", " + base + ".cd.svg")
      << "\n"
      << ranks.line;
  return 0;
}

}  // namespace gesture::eval
