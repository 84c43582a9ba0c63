#include "convert_folds.h"

#include <cstdio>
#include <sstream>

#include "datafile.h"
#include "samples.h"
#include "textscan.h"

namespace gesture {

std::string check_folds(const ConvertOptions& o, bool share_given) {
  if (!o.split_by_writer) return "--folds needs --split writer";
  if (share_given) return "--folds and --test-share exclude each other";
  if (o.outputs.size() != 1) return "--folds needs one output: -o FOLD.dat (written as FOLD1.dat ... FOLDK.dat)";
  return "";
}

std::string fold_file(const std::string& output, int fold) {
  const std::size_t slash = output.rfind('/');
  const std::size_t dot = output.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_ext ? output.substr(0, dot) : output, ext = has_ext ? output.substr(dot) : "";
  return stem + std::to_string(fold) + ext;
}

// One conversion per fold, each writing that fold's writers as its test side; the training side
// goes to a temporary file that is removed. The conversions agree on every sample: the writer
// order is by name, whatever the order of the inputs.
int convert_folds(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  ConvertOptions o = options;
  const std::string rest = options.outputs[0] + ".rest.tmp";
  for (int f = 0; f < options.folds; ++f) {
    o.fold = f;
    o.outputs = {rest, fold_file(options.outputs[0], f + 1)};
    std::ostringstream summary, errors;
    const int status = convert(o, summary, errors);
    std::remove(rest.c_str());
    std::remove(sample_table_path(rest).c_str());
    // The reports on the inputs are the same in every pass: shown once.
    if (f == 0 || status != 0) err << errors.str();
    const std::string text = summary.str();
    if (f == 0) {
      // The table of the first pass, its count of writers put for the folds.
      const std::size_t at = text.find("writers: ");
      long long train = 0, test = 0;
      out << text.substr(0, at);
      if (at != std::string::npos && std::sscanf(text.c_str() + at, "writers: %lld train, %lld test", &train, &test) == 2)
        out << "writers: " << train + test << " in " << options.folds << " folds\n";
    }
    if (status != 0) return status;
    const std::size_t wrote = text.find("wrote " + o.outputs[1]);
    if (wrote != std::string::npos) out << text.substr(wrote, text.find('\n', wrote) + 1 - wrote);
  }
  return 0;
}

}  // namespace gesture
