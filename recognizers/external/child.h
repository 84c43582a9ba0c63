// The recognizer's child process: started once per run, spoken to in lines on its standard input
// and standard output, stopped on every way the program ends.
//
// Every failure of the child (it cannot be started, it exits, it stays silent past the timeout, it
// writes a line longer than CHILD_MAX_LINE) ends the run through FatalError, after the child has
// been stopped: SIGTERM to its process group, then SIGKILL when it has not ended after
// CHILD_GRACE_SECONDS. The child also gets SIGKILL from the system should this program die without
// stopping it (PR_SET_PDEATHSIG).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command_words.h"

/// The longest line the child may write, line end excluded.
constexpr std::size_t CHILD_MAX_LINE = std::size_t{1} << 20;
/// How long a child has to end after its input was closed or after SIGTERM.
constexpr double CHILD_GRACE_SECONDS = 2.0;

/// Starts |words| (the program, looked up in PATH when it has no slash, and its arguments) with
/// pipes for its standard input and output; its error stream is this program's. |name| names the
/// child in messages; |timeout| is the longest wait, in seconds, for an answer or for room in its
/// input; it runs in |directory|, or in the current directory when that is empty. A child already
/// running is stopped first.
void child_start(const std::vector<std::string>& words, const std::string& name, double timeout,
                 const std::string& directory = "");

/// What the run is doing, for messages: "during the handshake", "during training", "at test
/// sample 3".
void child_set_phase(const std::string& phase);

/// Writes |line| and a line end to the child's input.
void child_send(const std::string& line);

/// Waits for the child's next line (without its line end) and returns its number, counted from 1.
long child_read_line(std::string& line);

/// Stops the child and ends the run with the fatal error "Recognizer "NAME" |what| PHASE!".
[[noreturn]] void child_fail(const std::string& what);

/// |text| cut to 200 bytes (then "..."), with '"', '\' and every byte outside printable ASCII
/// written as \", \\, \n, \r, \t or \xHH, in double quotes: safe on a terminal.
std::string child_quote(const std::string& text);

/// Ends a normal run: closes the child's input and waits for it to end (then stops it); warns when
/// it ended with a status other than 0. Called at exit; nothing happens when no child runs.
void child_finish();
