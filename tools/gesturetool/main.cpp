// gesturetool: make and examine gesture data files.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture.h"
#include "convert.h"
#include "convert_folds.h"
#include "datafile.h"
#include "dump.h"
#include "evalcompare.h"
#include "evaltable.h"
#include "evaluate.h"
#include "options.h"
#include "outputs.h"
#include "render.h"
#include "report.h"
#include "samples.h"
#include "stats.h"
#include "synth.h"

namespace {

using Args = std::vector<std::string_view>;

// One row of the command table: main finds the row whose name equals the first argument and calls
// its run with the arguments after that name. The value run returns becomes the exit status of the
// process, so a handler has to return 0 for success itself. usage and help are shown by --help and
// in the full list; usage also follows an argument error.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view help;
  int (*run)(const Args& args);
};

// The handlers are declared ahead because kCommands takes their addresses, while their bodies call
// usage_error, which in turn reads kCommands.
int run_synth(const Args& args);
int run_dump(const Args& args);
int run_convert(const Args& args);
int run_stats(const Args& args);
int run_render(const Args& args);
int run_report(const Args& args);
int run_evaluate(const Args& args);
int run_compare(const Args& args);
int run_table(const Args& args);

// The order of the rows is the order in which list_commands prints them. Names have to be unique,
// since main runs the first row that matches. The first help line gets its indent from the code
// that prints it, so later lines carry their own six spaces inside the string. Defaults quoted in
// the texts are written by hand and have to follow the code, such as the 20 writers and seed 1 set
// in run_synth.
const Command kCommands[] = {
    {"synth", "synth OUT.dat [--writers N] [--seed S] [--classes CHARS]",
     "write synthetic characters, N instances per character (default 20, seed 1); --classes keeps\n"
     "      only the characters given (the others are drawn alike but not written)",
     run_synth},
    {"dump", "dump FILE.dat [--points]",
     "list header, records, instances and strokes, with each instance's writer and source when\n"
     "      FILE.samples.tsv is there",
     run_dump},
    {"stats", "stats FILE.dat",
     "per record and in total: instances, strokes per instance, points per stroke, box width and\n"
     "      height (min, median, max); the writers of each record when FILE.samples.tsv is there",
     run_stats},
    {"render", "render FILE.dat -o OUT.svg [--code C] [--columns A-B]",
     "draw the samples as a contact sheet: character and column under each, strokes coloured by\n"
     "      their order, a dot where each starts; C is one character or a code of two or more digits;\n"
     "      one sample large with --code C --columns N-N; at most 2000 samples",
     run_render},
    {"report", "report ANSWERS [-o confusion.svg]",
     "score a program's --answers log: top-1 (credit) and top-3 accuracy, per class too, the 20 most\n"
     "      confused pairs; with -o the confusion matrix as an SVG heat map",
     run_report},
    {"convert",
     "convert --from unipen|uji|inkml|gesture-xml INPUT... -o OUT.dat [--scale auto|F] [--classes CHARS]\n"
     "        [--split writer [--test-share 1/3] -o TRAIN.dat -o TEST.dat] [--map NAME=C,...] [--y up|down]\n"
     "        [--include DIR] [--level NAME] [--max-size-ratio R] [--split writer --folds K -o FOLD.dat]\n"
     "        [--split within-writer [--test-share 1/3] [--seed N] -o TRAIN.dat -o TEST.dat]\n"
     "        [--split given -o TRAIN.dat -o TEST.dat] [--map FROM=TO,...] [--fold-case]",
     "convert public pen data: --scale auto (default) scales each tablet or file so that the median\n"
     "      of max(width, height) is 400 units; --split writer puts each writer's samples all into\n"
     "      TRAIN or all into TEST (a share of 1/3 of the writers by default); --classes keeps only\n"
     "      the characters given; --map names the character of a gesture-xml gesture name, or takes\n"
     "      label FROM as character TO in the other formats (0=O merges 0 into O); --fold-case writes\n"
     "      lower-case letters as upper-case ones; --y says\n"
     "      which way y grows in the input (default: up for unipen, down for the screen formats;\n"
     "      the output has y growing down); --include adds a directory for UNIPEN .INCLUDE files;\n"
     "      --level takes UNIPEN segments of that level as characters (default CHARACTER; repeatable);\n"
     "      --max-size-ratio skips samples more than R times their source's median size (8; 0 keeps all);\n"
     "      --folds K writes FOLD1.dat ... FOLDK.dat for gesturetool evaluate --folds, each writer's\n"
     "      samples all in one of them; --split within-writer puts a share of each writer's samples of\n"
     "      each class into TEST (1/3 by default, picked by a shuffle of seed N, default 1); --split\n"
     "      given keeps the training and test partition the input names (UJI's trn_ and tst_ ids); beside each\n"
     "      data file NAME.samples.tsv names every sample's writer and source",
     run_convert},
    {"evaluate",
     "evaluate TRAIN.dat TEST.dat -o DIR [--programs P1,P2,...] [-j N] [--shards S] [--bin DIR] [--force] [--plan]\n"
     "        [--allow-same] [--merge A=B,...] [--baseline OLD_DIR] [--recognizer NAME=\"COMMAND ARGS\" ...]\n"
     "        [--combine RULE[:P1+P2+...]]...\n"
     "        evaluate --folds F1.dat ... FK.dat -o DIR [...];  evaluate --collect DIR\n"
     "        evaluate TRAIN.dat TEST.dat -o DIR --train-per-class N1,N2,... [--repeats R] [--seed S] [...];\n"
     "        evaluate --resume DIR [-j N]",
     "train and test each program (default corrtest, meantest, shapetest, codetest, codetest2) in a\n"
     "      directory of its own under DIR, N at once (default: its CPUs), and compare them: DIR/results.csv\n"
     "      and .json (top-1 and top-3 with 95% intervals, speed, memory), per_class.csv, pairwise.csv\n"
     "      (exact McNemar tests), report.html; --shards splits each test into S processes; --folds\n"
     "      tests on each file in turn, trained on the others; --plan writes DIR/jobs.txt to run\n"
     "      elsewhere, --collect builds the results from the finished jobs (refusing a job whose answers are\n"
     "      not those of its test, and data changed since the plan); --allow-same lets TEST be TRAIN (recall);\n"
     "      --merge 0=O scores a guess of either class as right for a sample of either, in rows\n"
     "      \"PROGRAM (merged 0=O)\" beside the plain ones (each side a character or its code, 2+ digits);\n"
     "      --train-per-class trains on N samples per class drawn from TRAIN (R repeats from seed S) and\n"
     "      writes DIR/learning.csv; --resume runs the jobs of DIR that did not finish (nettest from its\n"
     "      saved network), then collects;\n"
     "      --recognizer adds a row NAME run by exttest with the command (docs/external-recognizer.md);\n"
     "      also answers.csv and confusion_PROGRAM.csv; --baseline compares with OLD_DIR as compare does;\n"
     "      --combine adds a combination of the programs' answers as a row of its own (vote, borda, or\n"
     "      oracle, the upper bound), its log in DIR/RULE/; reject.csv and the page give error-reject curves",
     run_evaluate},
    {"compare", "compare OLD_DIR NEW_DIR [-o DIR]",
     "compare two evaluations sample by sample: per program the change in top-1 (exact McNemar test),\n"
     "      the samples whose answer changed, the samples of one run only, what else differs; with -o\n"
     "      DIR/changes.csv, compare.csv and compare.html",
     run_compare},
    {"table", "table DIR1 DIR2 ... [--format csv|markdown|latex] [-o BASE]",
     "top-1 with its interval of each program (rows) on each evaluation (columns), printed in one\n"
     "      format (default markdown), or with -o as BASE.csv, BASE.md and BASE.tex; with -o over two or\n"
     "      more evaluations also Friedman's test of the programs' ranks and BASE.cd.svg, its diagram",
     run_table},
    {"capture", gesture::kCaptureUsage, gesture::kCaptureHelp, gesture::capture_command},
};

// Prints the error and then the usage line of the row named cmd, so cmd has to be spelled as in
// kCommands or the usage is left out. It returns the exit status 2, which lets a handler report
// and leave in one return statement.
int usage_error(std::string_view cmd, const std::string& what) {
  std::cerr << "gesturetool " << cmd << ": " << what << "\n";
  for (const Command& c : kCommands)
    if (c.name == cmd) std::cerr << "usage: gesturetool " << c.usage << "\n";
  return 2;
}

// Takes the lock of every output before anything is read or written: a second run writing the
// same file ends here, changing nothing.
bool lock_outputs(std::string_view cmd, const std::vector<std::string>& outputs) {
  // The locks are taken in list order and the first failure ends the loop. Locks already taken are
  // not undone here; main calls release_outputs after the handler has returned.
  for (const std::string& path : outputs)
    if (const std::string e = gesture::lock_output(path); !e.empty()) {
      // lock_output reports failure as a non-empty text, which becomes the middle of this message.
      // The ending "nothing written" holds only while callers lock before they produce output.
      std::cerr << "gesturetool " << cmd << ": " << e << "; nothing written\n";
      return false;
    }
  return true;
}

// True when stdout took everything; a full disk must not look like success.
bool stdout_ok(std::string_view cmd) {
  // Buffered text can fail as late as the moment it is written out, so the stream is tested only
  // after a flush. Without it the error would show up after the exit status had been chosen.
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "gesturetool " << cmd << ": error writing standard output\n";
  return false;
}

// The options of the commands main reads itself; the others' tables are beside their parsers.
using gesture::OptionRule;
// The two numbers of a kNumber rule are its lowest and highest value. The upper limit for
// --writers keeps the later cast to int lossless, and --seed spans the whole unsigned 64-bit
// range.
constexpr OptionRule kSynthOptions[] = {
    {"--writers", OptionRule::kNumber, 1, 32767},
    {"--seed", OptionRule::kNumber, 0, UINT64_MAX},
    {"--classes", OptionRule::kText},
};
// A rule with a name alone is a plain switch, which run_dump queries with has().
constexpr OptionRule kDumpOptions[] = {{"--points"}};
constexpr OptionRule kReportOptions[] = {{"-o", OptionRule::kText}};

int run_synth(const Args& args) {
  gesture::ParsedArgs parsed;
  if (const std::string e = gesture::parse_options(args, kSynthOptions, parsed); !e.empty())
    return usage_error("synth", e);
  // These defaults stand when the option is not given; the help text of synth in kCommands repeats
  // them.
  int writers = 20;
  std::uint64_t seed = 1;
  std::string_view classes;
  // The options are applied in the order they are listed, so a later entry of the same name
  // replaces an earlier one.
  for (const gesture::GivenOption& g : parsed.options) {
    if (g.name == "--writers") {
      writers = static_cast<int>(g.number);
    } else if (g.name == "--seed") {
      seed = g.number;
    } else if (g.name == "--classes") {
      classes = g.value;
      // An empty set has to be refused here, because from this point on an empty classes means
      // that every character is kept.
      if (classes.empty()) return usage_error("synth", "--classes: no characters given");
    }
  }
  if (parsed.operands.empty()) return usage_error("synth", "no output file");
  if (parsed.operands.size() > 1) return usage_error("synth", "more than one output file");
  const std::string out(parsed.operands[0]);
  // With no --classes each code passes; otherwise a code passes when its character occurs in the
  // given text. The cast to char loses nothing, as the codes of synth_codes() are all ASCII.
  auto kept = [&](int code) { return classes.empty() || classes.find(static_cast<char>(code)) != std::string_view::npos; };
  const std::vector<int> codes = gesture::synth_codes();
  // Only a set without a single drawable character is an error. "--classes xyz" ends here because
  // the lower-case codes stop at 'n', while "--classes Az" goes on with 'A' and the 'z' is passed
  // over silently.
  if (std::none_of(codes.begin(), codes.end(), kept))
    return usage_error("synth", "--classes: none of '" + std::string(classes) + "' is drawn");
  // No lock_outputs call comes before this, unlike in convert and render: write_synth does its own
  // locking. On failure it has already put its error on stderr, so its status is passed on as it
  // is.
  if (const int status = gesture::write_synth(out, writers, seed, classes, std::cout, std::cerr); status != 0)
    return status;
  return stdout_ok("synth") ? 0 : 2;
}

int run_dump(const Args& args) {
  gesture::ParsedArgs parsed;
  if (const std::string e = gesture::parse_options(args, kDumpOptions, parsed); !e.empty())
    return usage_error("dump", e);
  if (parsed.operands.empty()) return usage_error("dump", "no input file");
  if (parsed.operands.size() > 1) return usage_error("dump", "more than one input file");
  // The status is held back until stdout has been flushed: a listing that could not be written in
  // full gives 2 whatever dump_file returned. The other handlers that end this way follow the same
  // rule.
  const int status = gesture::dump_file(std::string(parsed.operands[0]), parsed.has("--points"), std::cout, std::cerr);
  return stdout_ok("dump") ? status : 2;
}

int run_convert(const Args& args) {
  gesture::ConvertOptions options;
  if (const std::string e = gesture::parse_convert_args(args, options); !e.empty()) return usage_error("convert", e);
  // The lock of a data file keeps its sample table too, and the table gets one of its own: two
  // names ("x.dat", "x") share a table.
  std::vector<std::string> locked = options.outputs;
  // Without folds each regular output adds the path of its sample table, so "-o TRAIN.dat -o
  // TEST.dat" makes four locks: the two data files, then their two tables. A device or pipe adds
  // no table path. With folds the list stays at options.outputs.
  if (options.folds == 0)
    for (const std::string& path : options.outputs)
      if (!gesture::is_device_or_pipe(path)) locked.push_back(gesture::sample_table_path(path));
  // The locks come after parsing, since the output names are known only then, and before the
  // conversion starts to read its inputs.
  if (!lock_outputs("convert", locked)) return 2;
  // A folds value above zero selects the K-file conversion; zero means a plain or split
  // conversion.
  const int status = options.folds > 0 ? gesture::convert_folds(options, std::cout, std::cerr)
                                       : gesture::convert(options, std::cout, std::cerr);
  return stdout_ok("convert") ? status : 2;
}

int run_stats(const Args& args) {
  gesture::ParsedArgs parsed;
  // The empty rule table means that stats has no options of its own, only the one operand.
  if (const std::string e = gesture::parse_options(args, {}, parsed); !e.empty()) return usage_error("stats", e);
  if (parsed.operands.empty()) return usage_error("stats", "no input file");
  if (parsed.operands.size() > 1) return usage_error("stats", "more than one input file");
  const int status = gesture::stats_file(std::string(parsed.operands[0]), std::cout, std::cerr);
  return stdout_ok("stats") ? status : 2;
}

int run_render(const Args& args) {
  gesture::RenderOptions options;
  if (const std::string e = gesture::parse_render_args(args, options); !e.empty()) return usage_error("render", e);
  // The single output is locked before the input is read, so a run that cannot have the file stops
  // before doing any work.
  if (!lock_outputs("render", {options.output})) return 2;
  const int status = gesture::render(options, std::cout, std::cerr);
  return stdout_ok("render") ? status : 2;
}

int run_report(const Args& args) {
  gesture::ParsedArgs parsed;
  if (const std::string e = gesture::parse_options(args, kReportOptions, parsed); !e.empty())
    return usage_error("report", e);
  if (parsed.operands.empty()) return usage_error("report", "no answers file");
  if (parsed.operands.size() > 1) return usage_error("report", "more than one answers file");
  const std::string in(parsed.operands[0]);
  std::string svg;
  // kReportOptions holds only -o, so the name needs no test here. Adding another option to that
  // table means this loop has to check g.name, or the new value would be taken for the SVG path.
  // With several entries the last one counts.
  for (const gesture::GivenOption& g : parsed.options) svg = g.value;
  // An empty svg stands for no heat map, in which case there is no file to lock and the report
  // goes to stdout alone.
  if (!svg.empty() && !lock_outputs("report", {svg})) return 2;
  const int status = gesture::report_answers(in, svg, std::cout, std::cerr);
  return stdout_ok("report") ? status : 2;
}

int run_evaluate(const Args& args) {
  gesture::EvaluateOptions options;
  if (const std::string e = gesture::parse_evaluate_args(args, options); !e.empty())
    return usage_error("evaluate", e);
  char self[4096];
  // readlink adds no terminating zero and returns the length, or -1 on failure. The string is
  // therefore built from exactly n bytes, and a failed call falls back to the bare program name.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("gesturetool");
  // The path of the running executable goes along with the options, so evaluate does not depend on
  // how the tool was typed on the command line.
  const int status = gesture::evaluate(options, exe, std::cout, std::cerr);
  return stdout_ok("evaluate") ? status : 2;
}

int run_compare(const Args& args) {
  // The arguments are handed over unparsed, so argument errors are dealt with inside
  // compare_command; only the check of stdout is left to do here. run_table works the same way.
  const int status = gesture::eval::compare_command(args, std::cout, std::cerr);
  return stdout_ok("compare") ? status : 2;
}

int run_table(const Args& args) {
  const int status = gesture::eval::table_command(args, std::cout, std::cerr);
  return stdout_ok("table") ? status : 2;
}

// The stream is a parameter because the list goes to stdout when it was asked for and to stderr
// when it accompanies an error.
void list_commands(std::ostream& os) {
  os << "usage: gesturetool COMMAND ARGS...\n";
  for (const Command& c : kCommands) os << "  " << c.usage << "\n      " << c.help << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, which lasts as long as the process, so handlers may keep views of
  // their arguments without copying the text.
  const Args all(argv + 1, argv + argc);
  if (all.empty()) {
    list_commands(std::cerr);
    return 2;
  }
  // Requested help is a success and exits with 0, unless stdout could not take it; a call without
  // arguments prints the same list but exits with 2.
  if (all[0] == "--help" || all[0] == "-h") {
    list_commands(std::cout);
    return stdout_ok("--help") ? 0 : 2;
  }
  for (const Command& c : kCommands) {
    if (c.name != all[0]) continue;
    const Args rest(all.begin() + 1, all.end());
    // Help is looked for in every argument before the command runs, so "synth OUT.dat --help"
    // prints the usage and writes no file. This also applies where --help stands in the place of
    // an option's value.
    for (const std::string_view a : rest)
      if (a == "--help" || a == "-h") {
        std::cout << "usage: gesturetool " << c.usage << "\n  " << c.help << "\n";
        return stdout_ok(c.name) ? 0 : 2;
      }
    // Static storage keeps the text valid beyond this block, for as long as anything holds the
    // pointer given to guard_outputs.
    static char label[32];
    // The length is passed explicitly because a string_view need not end in a zero byte. The
    // longest name in this file, "evaluate", gives 20 characters, which leaves room in the 32
    // bytes; snprintf would cut a longer one.
    std::snprintf(label, sizeof label, "gesturetool %.*s", static_cast<int>(c.name.size()), c.name.data());
    // This has to come before the handler, which is where outputs are locked and written.
    gesture::guard_outputs(label);
    // The failing value is set first, so a handler that ends in one of the exceptions caught below
    // exits with 2 without a separate assignment.
    int status = 2;
    try {
      status = c.run(rest);
    } catch (const std::bad_alloc&) {
      // Mostly the new-handler ends the run first; this is an allocation refused by size.
      std::cerr << label << ": out of memory\n";
    } catch (const std::length_error&) {
      // Strings and vectors throw length_error when asked for more elements than they can ever
      // hold, so it is reported like a failed allocation.
      std::cerr << label << ": out of memory\n";
    }
    // Reached after a normal return and after a caught exception alike, so each run that passed
    // guard_outputs and gets this far also releases its outputs before the status is returned.
    gesture::release_outputs();
    return status;
  }
  // Reached only when no row matched, since a match returns from inside the loop.
  std::cerr << "gesturetool: unknown command '" << all[0] << "'\n";
  list_commands(std::cerr);
  return 2;
}
