/*
 * Counts what an evaluation measured and words the result three ways. count_tested goes through
 * the test files once each and sorts their samples into tested, not visited, without strokes and
 * replaced, so those four counts add up to test_samples. It also gathers the classes scored, the
 * classes without training samples and the programs that never give a second or third guess. The
 * summary, JSON and HTML writers only read the finished Counted; the summary and the page share
 * the same wording for what was left out.
 */
#include "evalcounted.h"

#include <algorithm>
#include <set>

#include "evaltables.h"
#include "h_rules.h"
#include "render.h"
#include "xml.h"

namespace gesture::eval {

namespace {

// The range is checked first, so v11_visits is only asked about slots 0 to 255; a slot outside
// that counts as not visited.
bool visited(int slot) { return slot >= 0 && slot <= 255 && harness_rules::v11_visits(slot); }

// Writes each code as its character in a JSON string, not as a number.
std::string json_codes(const std::vector<int>& codes) {
  std::string s = "[";
  for (std::size_t k = 0; k < codes.size(); ++k) s += (k ? ", " : "") + json_string(character(codes[k]));
  return s + "]";
}

}  // namespace

// A comma goes in before a digit when the digits still to come, itself included, are a multiple of
// three: in 17520 that is at k = 2, where 3 are left, giving 17,520. The sign is put back at the
// end so that it does not count as a digit.
std::string thousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), s;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) s += ',';
    s += digits[k];
  }
  return n < 0 ? "-" + s : s;
}

// Needs ascending codes without duplicates, since a run only grows while the next code is exactly
// one higher. A run of two is listed and a longer one is shortened: 97, 98 gives "a, b", and 97,
// 98, 99 gives "a to c". No codes give "".
std::string class_ranges(const std::vector<int>& codes) {
  std::string s;
  for (std::size_t i = 0; i < codes.size();) {
    std::size_t j = i;
    while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1) ++j;
    s += (s.empty() ? "" : ", ") + character(codes[i]);
    if (j == i + 1) s += ", " + character(codes[j]);
    if (j > i + 1) s += " to " + character(codes[j]);
    i = j + 1;
  }
  return s;
}

Counted count_tested(const std::vector<Unit>& units, const std::map<std::string, FileSamples>& files,
                     const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers) {
  Counted c;
  std::set<int> scored, never, untrained;
  std::set<std::string> tests_seen;
  // Static because samples_of returns a reference to it; a path missing from `files` thus counts
  // as a file without samples.
  static const FileSamples kNone;
  auto samples_of = [&](const std::string& path) -> const FileSamples& {
    const auto it = files.find(path);
    return it == files.end() ? kNone : it->second;
  };
  for (const Unit& u : units) {
    // A test file shared by several units is counted once, with the training files of the first
    // unit that names it.
    if (!tests_seen.insert(u.test).second) continue;
    const FileSamples& test = samples_of(u.test);
    c.test_samples += test.all;
    // Counts every stored sample, visited or not, so that what is missing from test.all is exactly
    // the replaced ones: 30 samples read and 20 still stored means 10 replaced.
    long long kept = 0;
    // The classes the training files hold a sample of, as the programs are trained.
    std::set<int> trained;
    for (const std::string& t : u.train)
      for (const auto& [slot, columns] : samples_of(t).store.slots)
        if (visited(slot) && std::find(columns.begin(), columns.end(), true) != columns.end()) trained.insert(slot);
    for (const auto& [slot, columns] : test.store.slots) {
      const auto n = static_cast<long long>(columns.size());
      kept += n;
      // A slot with no samples must not put its class in the never-visited list.
      if (n == 0) continue;
      if (!visited(slot)) {
        c.not_visited += n, never.insert(slot);
        continue;
      }
      const auto with = static_cast<long long>(std::count(columns.begin(), columns.end(), true));
      // `columns` holds true for a sample with strokes: 20 columns with 3 false add 17 to tested
      // and 3 to without_strokes.
      c.tested += with, c.without_strokes += n - with;
      // A class whose samples all lack strokes is neither scored nor reported as untrained.
      if (with == 0) continue;
      scored.insert(slot);
      if (!trained.count(slot)) untrained.insert(slot);
    }
    c.replaced += test.all - kept;
  }
  // The sets iterate in ascending order, which class_ranges relies on.
  c.scored.assign(scored.begin(), scored.end());
  c.never_visited.assign(never.begin(), never.end());
  c.untrained.assign(untrained.begin(), untrained.end());
  for (std::size_t p = 0; p < programs.size() && p < answers.size(); ++p) {
    // all_of is true for an empty list, so a program without answers would otherwise be listed as
    // giving one guess.
    if (answers[p].empty()) continue;
    const bool one = std::all_of(answers[p].begin(), answers[p].end(), [](const AnswerLine& a) {
      return is_no_guess(a.guess[1], a.weight[1]) && is_no_guess(a.guess[2], a.weight[2]);
    });
    if (one) c.one_guess.push_back(programs[p]);
  }
  return c;
}

namespace {

// Only reasons with a count above zero are named; "" means that nothing was left out, and both
// callers test for it.
std::string left_out_text(const Counted& c) {
  std::vector<std::string> parts;
  if (c.not_visited > 0)
    parts.push_back(thousands(c.not_visited) + " of classes the programs never visit (" +
                    class_ranges(c.never_visited) + ")");
  if (c.without_strokes > 0) parts.push_back(thousands(c.without_strokes) + " without a stroke");
  if (c.replaced > 0) parts.push_back(thousands(c.replaced) + " of records a later record of their class replaces");
  std::string s;
  for (std::size_t k = 0; k < parts.size(); ++k) s += (k ? "; " : "") + parts[k];
  return s;
}

std::string names(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t k = 0; k < v.size(); ++k) s += (k ? ", " : "") + v[k];
  return s;
}

}  // namespace

std::string counted_summary(const Counted& c) {
  std::string s = "\n" + thousands(c.tested) + " of " + thousands(c.test_samples) + " test samples were tested (" +
                  class_ranges(c.scored) + ")";
  const std::string left = left_out_text(c);
  s += left.empty() ? "; none left out\n" : "; left out: " + left + "\n";
  if (!c.untrained.empty()) s += "test classes without a training sample: " + class_ranges(c.untrained) + "\n";
  if (!c.one_guess.empty())
    s += "one guess only (top-3 is top-1): " + names(c.one_guess) + "\n";
  return s;
}

// Starts with a comma, so it has to follow another member of an open JSON object. Counts are
// written without thousands separators to remain valid JSON numbers.
std::string counted_json(const Counted& c) {
  std::string one = "[";
  for (std::size_t k = 0; k < c.one_guess.size(); ++k) one += (k ? ", " : "") + json_string(c.one_guess[k]);
  one += "]";
  return ",\n  \"counted\": {\"test_samples\": " + std::to_string(c.test_samples) +
         ", \"tested\": " + std::to_string(c.tested) + ", \"classes_scored\": " + json_codes(c.scored) +
         ", \"left_out\": {\"not_visited\": " + std::to_string(c.not_visited) +
         ", \"without_strokes\": " + std::to_string(c.without_strokes) +
         ", \"replaced\": " + std::to_string(c.replaced) + "}, \"classes_not_visited\": " +
         json_codes(c.never_visited) + ", \"classes_without_training\": " + json_codes(c.untrained) +
         ", \"one_guess_only\": " + one + "}";
}

// Class ranges and program names are escaped because they may hold characters that mean something
// in markup. The sentence on visited codes appears only when a sample was left out for that
// reason.
std::string counted_html(const Counted& c) {
  std::string s = "<h2 id=\"counted\">What was counted</h2>\n<ul>\n<li id=\"tested\">" + thousands(c.tested) + " of " +
                  thousands(c.test_samples) + " test samples were tested (" + xml_escaped(class_ranges(c.scored)) +
                  ").</li>\n";
  const std::string left = left_out_text(c);
  s += "<li id=\"left-out\">" +
       (left.empty() ? std::string("No sample was left out.")
                     : "Left out: " + xml_escaped(left) +
                           (c.not_visited > 0 ? ". The version 1.1 programs visit codes 47-57, 64-90 and 94-110 only."
                                              : ".")) +
       "</li>\n";
  if (!c.untrained.empty())
    s += "<li id=\"untrained\">No training sample of " + xml_escaped(class_ranges(c.untrained)) +
         ": no program can answer these right.</li>\n";
  if (!c.one_guess.empty())
    s += "<li id=\"one-guess\">" + xml_escaped(names(c.one_guess)) +
         (c.one_guess.size() == 1 ? " names" : " name") +
         " one class per sample (no second or third guess), so top-3 equals top-1 there: it measures "
         "nothing more.</li>\n";
  return s + "</ul>\n";
}

}  // namespace gesture::eval
