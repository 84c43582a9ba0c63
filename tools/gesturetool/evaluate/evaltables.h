#pragma once
// The tables of gesturetool evaluate: results.csv, results.json, pairwise.csv, per_class.csv,
// the summary it prints and the tables of report.html, with the escaping each format needs.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "evalcollect.h"

namespace gesture::eval {

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& s);

// Valid JSON whatever the bytes: a byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::string json_string(std::string_view s);

// v with `digits` decimals; "" when it is not finite (no figure).
std::string fixed(double v, int digits);

// A row's status in words, for people: "ok", "refused", "not run", "failed (exit status N)",
// "killed by signal N (SIGNAME)". results.csv keeps the status as it was; results.json has it as
// a number (the exit status; null when there is none) and these words as "outcome".
std::string status_text(const Row& r);

std::string results_csv(const std::vector<Row>& rows);

// `more`: further members of the object, each as ",\n  \"name\": value".
std::string results_json(const std::vector<Row>& rows, const std::vector<Pair>& pairs, const std::string& more = "");

std::string pairwise_csv(const std::vector<Pair>& pairs);

std::string per_class_csv(const std::vector<std::string>& programs, const std::vector<std::map<int, ClassCounts>>& v);

// The table evaluate prints: a line per row, then the pairs.
std::string summary_text(const std::vector<Row>& rows, const std::vector<Pair>& pairs);

// The summary table; the pairwise and per-class tables into `details`.
std::string html_tables(const std::vector<Row>& rows, const std::vector<Pair>& pairs,
                        const std::vector<std::string>& programs, const std::vector<std::map<int, ClassCounts>>& pc,
                        std::string& details);

}  // namespace gesture::eval
