#pragma once
// gesturetool convert --split writer --folds K -o fold.dat: K files for cross-validation, each
// writer's samples all in one of them (writer i, by name, in fold i % K + 1).

#include <ostream>
#include <string>
#include <string_view>

#include "convert.h"

namespace gesture {

// Checks the options that go with --folds: --split writer, one -o, no --test-share.
std::string check_folds(const ConvertOptions& options, bool share_given);

// FOLD.dat with 1 to K: "fold.dat" gives "fold1.dat" ... "foldK.dat".
std::string fold_file(const std::string& output, int fold);

// Writes the K fold files; the per-class table of the first pass and a line per fold on `out`.
// Returns as convert() does.
int convert_folds(const ConvertOptions& options, std::ostream& out, std::ostream& err);

}  // namespace gesture
