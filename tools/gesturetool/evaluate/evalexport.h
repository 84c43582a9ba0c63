#pragma once
// The data files of an evaluation beside its tables: confusion_PROGRAM.csv (the confusion matrix
// as numbers) and answers.csv (every test sample once, each program's first guess and weight side
// by side, and a checksum of the sample's ink, by which `gesturetool compare` tells a replaced
// sample from the one it replaced).

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answers_log.h"
#include "datafile.h"

namespace gesture::eval {

// The samples of one data file as the harness keeps them, by (store slot, column): the SHA-256 of
// each instance's strokes, and the instances asked for.
struct SampleInk {
  std::map<std::pair<int, int>, std::string> sha256;
  std::map<std::pair<int, int>, Instance> kept;
};

// Reads data file `path` into `ink`, keeping the instances of `keep`. Returns "" or the error (a
// damaged file gives what was read completely, and its damage).
std::string read_sample_ink(const std::string& path, const std::set<std::pair<int, int>>& keep, SampleInk& ink);

// The checksum answers.csv gives the sample of `a` ("" when its file did not hold it).
std::string ink_of(const std::map<std::string, SampleInk>& inks, const AnswerLine& a);

// "code,character,samples,G1,...,no_guess": a row per true class, a column per class guessed or
// true (by code), then the answers without a guess.
std::string confusion_csv(const std::vector<AnswerLine>& answers);

// "file,column,code,character,P_guess,P_weight,...,sample_sha256": a row per test sample of any
// program, in the order the first program to answer it did; a program that did not answer the
// sample, or gave no guess, has empty fields there.
std::string answers_csv(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                        const std::map<std::string, SampleInk>& inks);

// The fields of CSV text as the tables here write it, a record per line (a quoted field may hold a
// comma, a quote as "" or a line end); a last line without its end is a record too.
std::vector<std::vector<std::string>> csv_records(std::string_view text);

}  // namespace gesture::eval
