#pragma once
// Figures that take the writer, not the sample, as the unit: a writer's samples share their
// faults, so intervals and tests over samples claim more than the data holds. Per-writer figures,
// a cluster bootstrap over writers, a paired sign-flip permutation test over writers, Holm's
// correction for a family of tests, and Friedman's test with the Nemenyi critical difference over
// blocks (folds or data sets), drawn as a critical-difference diagram. docs/statistics.md gives
// the formulas for users. Every random draw comes from splitmix64 with a given seed, so a result
// depends on the data and the seed alone, on every machine and library.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evalstats.h"

namespace gesture {

inline constexpr int kBootstrapResamples = 10000;        // writer resamples per interval
inline constexpr int kExactPermutationWriters = 20;      // up to this many writers, all 2^n sign flips
inline constexpr int kPermutationDraws = 100000;         // above it, this many random sign flips
inline constexpr std::uint64_t kWriterStatsSeed = 1;     // the seed evaluate uses unless told otherwise

// What one program's answer to one sample came to, and whose sample it was.
struct SampleOutcome {
  std::uint32_t writer = 0;  // index of the writer, as SampleTable::Row::writer
  double credit = 0;         // answer_credit()
  bool top1 = false, top3 = false;
};

struct WriterFigures {
  std::uint32_t writer = 0;
  long long samples = 0;
  double credit = 0;  // summed in the order of the outcomes
  long long top1 = 0, top3 = 0;
};

// One entry per writer with at least one outcome, in increasing writer index.
std::vector<WriterFigures> per_writer(std::span<const SampleOutcome> outcomes);

struct WriterIntervals {
  Interval top1{}, top3{};
};

// Percentile 95% intervals of the pooled top-1 and top-3 (right over samples of the drawn
// writers) from `resamples` draws, each of W writers with replacement from the W that have a
// sample (a writer without one would change how many a draw really holds). The interval is
// the ceil(R/40)-th and ceil(39R/40)-th smallest of the R resampled figures. Both are
// {NaN, NaN} when there is no writer or no sample, or `resamples` is below 1.
WriterIntervals bootstrap_writers(std::span<const WriterFigures> writers, int resamples = kBootstrapResamples,
                                  std::uint64_t seed = kWriterStatsSeed);

// Program A against program B over the writers both have figures for (matched by index).
struct PairedWriters {
  std::size_t writers = 0;      // writers in common
  std::size_t nonzero = 0;      // of them, writers whose top-1 differs between the two
  double mean_difference = 0;   // mean over writers of top1_A/samples_A - top1_B/samples_B
  double p = 1;                 // two-sided sign-flip permutation p of that mean
  bool exact = true;            // all sign flips enumerated (else kPermutationDraws random ones)
  double difference = 0;        // pooled top-1 of A minus that of B over the common writers
  Interval difference_ci{};     // its percentile 95% interval, writers resampled jointly
};

// The paired test and the difference with its interval. Zero differences are left out of the
// permutations: flipping them changes no sum, so the p-value is the same with or without them.
// "As or more extreme" is |sum of flipped differences| >= |observed sum| - 1e-9 * sum |d|, so
// that rounding never drops the observed arrangement or its mirror image. Exact (a multiple of
// 2^-m for m nonzero differences) when m <= kExactPermutationWriters; otherwise (b + 1)/(D + 1)
// for b of D random flips as extreme, never 0. With no writer in common: p = 1 and NaN figures.
PairedWriters paired_writers(std::span<const WriterFigures> a, std::span<const WriterFigures> b,
                             int resamples = kBootstrapResamples, std::uint64_t seed = kWriterStatsSeed);

// Holm's step-down adjusted p-values, in the order given: the i-th smallest p times (m - i + 1),
// made monotone by a running maximum, capped at 1. NaN entries stay NaN and are not counted in m.
std::vector<double> holm_adjusted(std::span<const double> p);

struct Friedman {
  std::size_t blocks = 0, programs = 0;   // N and k
  std::vector<double> mean_ranks;         // rank 1 is the best (highest) score; ties share the mean rank
  double chi_square = 0;                  // corrected for ties
  double p = 1;                           // upper tail of chi-square with k - 1 degrees of freedom
  double critical_difference = 0;         // Nemenyi at alpha 0.05; NaN outside k = 2..10
};

// Friedman's test over `scores[block][program]` (higher is better): every block must hold the
// same number k >= 2 of programs. Returns blocks = 0 when the table is empty or ragged.
Friedman friedman_test(const std::vector<std::vector<double>>& scores);

// The upper tail P(X >= x) of chi-square with `df` >= 1 degrees of freedom.
double chi_square_upper(double x, int df);

// q_alpha of the Nemenyi test at alpha 0.05 for k programs (2..10), the studentized range over
// sqrt(2), as the standard table gives it; NaN outside it.
double nemenyi_q05(std::size_t k);

// CD = q_0.05 * sqrt(k (k + 1) / (6 N)); NaN when k is outside 2..10 or N is 0.
double nemenyi_cd(std::size_t k, std::size_t blocks);

// A critical-difference diagram: the programs on an axis of mean ranks 1..k, best on the left,
// each named (escaped for XML), and a thick bar joining each largest group of programs whose
// mean ranks differ by less than `cd` (none when `cd` is NaN). Returns a whole <svg> element; ""
// when the names and ranks differ in number, there are none, or a rank is not finite.
std::string cd_diagram_svg(const std::vector<std::string>& names, const std::vector<double>& mean_ranks, double cd);

}  // namespace gesture
