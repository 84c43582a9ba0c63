#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string_view>

#include <unistd.h>

void silence_stdout() {
  // The benchmark report goes on through std::cout, now bound to the error stream.
  std::cout.rdbuf(std::cerr.rdbuf());
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::perror("/dev/null");
}

void report_ratio(const std::string& name, double rate, double reference_rate) {
  char line[256];
  const double ratio = reference_rate > 0 ? rate / reference_rate : 0;
  std::snprintf(line, sizeof line, "ratio %s %.0f %.0f %.2f\n", name.c_str(), rate, reference_rate, ratio);
  std::cout << line << std::flush;
  const char* path = std::getenv("HB_BENCH_RATIOS");
  if (path == nullptr || *path == '\0') return;
  std::FILE* f = std::fopen(path, "a");
  if (f == nullptr || std::fputs(line, f) == EOF || std::fclose(f) != 0) std::perror(path);
}

namespace {

// The names a plain reference loop's benchmark takes: BM_X_Reference or BM_XPlainLoop beside BM_X.
constexpr std::string_view REFERENCE_SUFFIXES[] = {"_Reference", "PlainLoop"};

// The console report, keeping each benchmark's rate (iterations per second of wall time) by name:
// of several repetitions (--benchmark_repetitions), the fastest, since a busy machine only ever
// slows a run down.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // In colour only on a terminal: a report kept in a file (make bench) holds no escape sequences.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) && isatty(STDERR_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.real_accumulated_time <= 0) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const double rate = static_cast<double>(run.iterations) / run.real_accumulated_time;
      const auto [at, first] = rates_.emplace(name, rate);
      if (first)
        order_.push_back(name);
      else if (rate > at->second)
        at->second = rate;
    }
  }

  void report_ratios() const {
    for (const std::string& name : order_) {
      const std::size_t slash = name.find('/');
      const std::string function = name.substr(0, slash);
      const std::string args = slash == std::string::npos ? "" : name.substr(slash);
      for (std::string_view suffix : REFERENCE_SUFFIXES) {
        if (function.ends_with(suffix)) break;
        const auto reference = rates_.find(function + std::string(suffix) + args);
        if (reference == rates_.end()) continue;
        const std::string shown = function.starts_with("BM_") ? function.substr(3) : function;
        report_ratio(shown + args, rates_.at(name), reference->second);
        break;
      }
    }
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, double> rates_;
};

}  // namespace

int bench_main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.report_ratios();
  benchmark::Shutdown();
  return 0;
}
