#pragma once
// Recognizers of the user's own in gesturetool evaluate: `--recognizer NAME="COMMAND ARGS"` adds a
// row NAME whose jobs run exttest with the command as its --recognizer value, the child in the
// directory evaluate was started in (--child-dir), so that the command's relative paths mean what
// they meant where it was typed.
//
// The command goes into the plan (evaluate.txt) and into each of the row's job.txt, as one line
// "recognizer\tNAME\tDIRECTORY\tCOMMAND". A job.txt is a file anyone who can write DIR can edit,
// so a job of a recognizer runs only when its line is byte for byte the line of the plan above
// it, and both files are the running user's own and writable by no one else: a job.txt (or a
// plan) changed by someone else is refused, never run as another command. --collect refuses a row
// whose job.txt does not hold the plan's line.

#include <string>
#include <string_view>
#include <vector>

#include "evalplan.h"

namespace gesture::eval {

// The program that runs a recognizer of the user's own.
inline constexpr const char* kExternalProgram = "exttest";

struct ExternalRecognizer {
  std::string name;       // the row
  std::string command;    // exttest's --recognizer value, as given
  std::string directory;  // where the child runs: evaluate's resolved working directory
};

// Reads NAME=COMMAND (the value of one --recognizer) into |r| (its name and command). Returns ""
// or what is wrong: a name that is not letters, digits, '_' and '-' (at most 64, a letter or
// digit first), a command with a control character (which a line of job.txt cannot hold), or one
// exttest could not split into words.
std::string parse_recognizer_option(std::string_view value, ExternalRecognizer& r);

// "" or why the rows cannot be told apart: a recognizer named as one of |programs|, as one of
// the bench's programs, or as another recognizer.
std::string recognizer_name_clash(const std::vector<std::string>& programs,
                                  const std::vector<ExternalRecognizer>& recognizers);

// "" when the command's program can be started from |r.directory| as exttest starts it (a word
// with a slash from there, another through PATH), else "--recognizer NAME: ..." saying what was
// looked for where.
std::string check_recognizer_program(const ExternalRecognizer& r);

// Estimated seconds a recognizer of the user's own takes per tested sample, training included: its
// cost is not known beforehand, so it counts as a slow one (the Zinnia adapter takes about 1 ms on
// UNIPEN digits, its training included, the Python example 7 ms), started first and sharded when
// there are slots to spare.
inline constexpr double kRecognizerSecondsPerSample = 1e-3;

// exttest's arguments for a job of |r|, after its own "--answers answers.tsv".
std::vector<std::string> recognizer_args(const ExternalRecognizer& r);

// The line of |r| in evaluate.txt and in job.txt.
std::string recognizer_line(const ExternalRecognizer& r);

// The recognizer lines of a plan's or a job file's |text|; "" or "line N: damaged".
std::string recognizers_in(std::string_view text, std::vector<ExternalRecognizer>& out);

// The recognizers of the plan DIR/evaluate.txt (none for a plan without them); "" or the error.
std::string plan_recognizers(const std::string& dir, std::vector<ExternalRecognizer>& out);

// For --job: checks job directory |job| (resolved; named |shown| in messages) whose job.txt names
// the row |name| and the program |program| against the plan above it. A job of a recognizer
// (|external| set) must hold the plan's very line, its program must be exttest, and its job.txt
// and the plan must be the running user's own, writable by no one else; |args| receives
// exttest's arguments. A job of a row the plan runs as a recognizer must be one. Returns "" or
// the reason, for a message ending "; nothing run".
std::string check_recognizer_job(const std::string& job, const std::string& shown, const std::string& name,
                                 const std::string& program, bool& external, std::vector<std::string>& args);

// For --collect: "" when every job of unit |u| of the plan in |dir| holds in its job.txt the line
// the plan gives its row (none for a program's row), else "JOB/job.txt: ..." refusing the unit.
std::string check_recognizer_unit(const std::string& dir, const Unit& u,
                                  const std::vector<ExternalRecognizer>& recognizers);

}  // namespace gesture::eval
