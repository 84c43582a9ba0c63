// exttest: the harness, version 1.1, with a recognizer in a child process of the user's choosing:
//   exttest --recognizer "COMMAND ARGS..." [--timeout SECONDS] [--answers FILE] [--child-dir DIR]
// The command is split into words (child_split_command) and run without a shell, in DIR when
// given (gesturetool evaluate runs exttest in a job directory and the child where evaluate was
// started); the protocol it speaks is that of docs/external-recognizer.md.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "exit_status.h"
#include "external.h"
#include "h_main.h"

namespace {

const char* const USAGE =
    "usage: %s --recognizer \"COMMAND ARGS\" [--timeout SECONDS] [--answers FILE] [--child-dir DIR]\n";

int usage_error(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::fprintf(stderr, USAGE, program);
  return EXIT_FATAL;
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* program = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "exttest";
  const char* command = nullptr;
  const char* answers = nullptr;
  const char* child_dir = nullptr;
  double timeout = EXT_DEFAULT_TIMEOUT;
  bool timeout_given = false;
  for (int k = 1; k < argc; ++k) {
    const std::string option = argv[k];
    const bool known =
        option == "--recognizer" || option == "--timeout" || option == "--answers" || option == "--child-dir";
    if (!known) return usage_error(program, "unexpected argument " + child_quote(option));
    const bool repeated = (option == "--recognizer" && command != nullptr) ||
                          (option == "--timeout" && timeout_given) || (option == "--answers" && answers != nullptr) ||
                          (option == "--child-dir" && child_dir != nullptr);
    if (repeated) return usage_error(program, option + " given twice");
    if (k + 1 >= argc || argv[k + 1][0] == '\0') return usage_error(program, option + " needs a value");
    const char* value = argv[++k];
    if (option == "--recognizer") {
      command = value;
    } else if (option == "--answers") {
      answers = value;
    } else if (option == "--child-dir") {
      child_dir = value;
    } else {
      char* end = nullptr;
      timeout = std::strtod(value, &end);
      timeout_given = true;
      if (end == value || *end != '\0' || !std::isfinite(timeout) || timeout <= 0.0 || timeout > 1e9) {
        return usage_error(program, "--timeout needs a number of seconds above 0, not " + child_quote(value));
      }
    }
  }
  if (command == nullptr) return usage_error(program, "--recognizer names the recognizer to run");
  std::vector<std::string> words;
  std::string error;
  if (!child_split_command(command, words, error)) {
    return usage_error(program, "--recognizer " + child_quote(command) + ": " + error);
  }
  ext_SetRecognizer(words, command, timeout, child_dir != nullptr ? child_dir : "");

  std::vector<char*> harness_args = {argv[0]};
  std::string answers_option = "--answers";
  if (answers != nullptr) {
    harness_args.push_back(answers_option.data());
    harness_args.push_back(const_cast<char*>(answers));
  }
  return harness_main("VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: external",
                      static_cast<int>(harness_args.size()), harness_args.data());
}
