#pragma once
// The manifest of an evaluation, which traces its figures back to what made them: the version
// and commit of this build, its compiler and flags, the machine, each program (path, SHA-256),
// each data file and its sample table (path, size, SHA-256), the command line, the seeds, and
// when the evaluation started and ended. results.json holds it as "manifest"; the page shows it.

#include <string>
#include <vector>

#include "evalplan.h"

namespace gesture::eval {

// The manifest of the evaluation in `dir` (resolved), as a JSON object. Its start is when the plan
// was written (evaluate.txt), its end now. A program or sample table that cannot be read has
// "sha256": null and its "error".
std::string manifest_json(const std::string& dir, const std::vector<Unit>& units, const PlannedData& data);

// `results` (the text of results.json) with `manifest` added as its first field.
std::string with_manifest(const std::string& results, const std::string& manifest);

// A short section of the page: version and commit, compiler, machine, data files and programs
// with their checksums, the command line and the times.
std::string manifest_html(const std::string& manifest);

// "" when the manifests of two runs agree in everything but their times, their output directory
// and their programs' files; else one line per difference, "what: OLD -> NEW". Programs that
// changed (the program under test) are named in `programs_changed`.
std::string manifest_differences(const std::string& old_manifest, const std::string& new_manifest,
                                 std::string& programs_changed);

}  // namespace gesture::eval
