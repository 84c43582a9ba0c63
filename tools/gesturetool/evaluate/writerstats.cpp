#include "writerstats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>

#include "splitmix64.h"
#include "xml.h"

namespace gesture {
namespace {

// Resamples and sign flips from splitmix64, the same on every machine and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  std::uint64_t next() { return gen_.next(); }
  // Uniform in [0, n), n >= 1: the words below 2^64 mod n are drawn again, so no index is favoured.
  std::size_t index(std::size_t n) {
    const std::uint64_t m = n, floor = (0 - m) % m;
    for (;;)
      if (const std::uint64_t r = next(); r >= floor) return static_cast<std::size_t>(r % m);
  }

 private:
  SplitMix64 gen_;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double share(long long right, long long samples) { return static_cast<double>(right) / static_cast<double>(samples); }

// The percentile 95% interval of R resampled figures: the ceil(R/40)-th and ceil(39R/40)-th
// smallest, in integers so that no rounding moves an index.
Interval percentile95(std::vector<double>& v) {
  const std::size_t r = v.size();
  std::sort(v.begin(), v.end());
  return {v[(r + 39) / 40 - 1], v[(39 * r + 39) / 40 - 1]};
}

// Writers with at least one sample: one with none adds nothing to a pooled figure, but drawing it
// would change how many writers a resample really holds.
std::vector<WriterFigures> with_samples(std::span<const WriterFigures> writers) {
  std::vector<WriterFigures> w;
  for (const WriterFigures& f : writers)
    if (f.samples > 0) w.push_back(f);
  return w;
}

// The two-sided sign-flip p of the sum of `d` (no zeros in it).
double sign_flip_p(const std::vector<double>& d, std::uint64_t seed, bool& exact) {
  const std::size_t m = d.size();
  if (m == 0) {
    exact = true;
    return 1.0;
  }
  double observed = 0, magnitude = 0;
  for (const double x : d) observed += x, magnitude += std::fabs(x);
  const double threshold = std::fabs(observed) - 1e-9 * magnitude;
  if (m <= static_cast<std::size_t>(kExactPermutationWriters)) {
    exact = true;
    // Every arrangement as the sum of its two halves' sums, each summed afresh: no running
    // update whose rounding grows over a million steps.
    const std::size_t low = m / 2, high = m - low;
    auto sums = [&](std::size_t from, std::size_t count) {
      std::vector<double> s(std::size_t{1} << count);
      for (std::size_t mask = 0; mask < s.size(); ++mask) {
        double t = 0;
        for (std::size_t i = 0; i < count; ++i) t += (mask >> i & 1) ? -d[from + i] : d[from + i];
        s[mask] = t;
      }
      return s;
    };
    const std::vector<double> a = sums(0, low), b = sums(low, high);
    unsigned long long extreme = 0;
    for (const double x : a)
      for (const double y : b) extreme += std::fabs(x + y) >= threshold;
    return std::ldexp(static_cast<double>(extreme), -static_cast<int>(m));
  }
  exact = false;
  Rng rng(seed);
  long long extreme = 0;
  for (int draw = 0; draw < kPermutationDraws; ++draw) {
    double t = 0;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (i % 64 == 0) bits = rng.next();
      t += (bits & 1) ? -d[i] : d[i];
      bits >>= 1;
    }
    extreme += std::fabs(t) >= threshold;
  }
  return static_cast<double>(extreme + 1) / static_cast<double>(kPermutationDraws + 1);
}

}  // namespace

std::vector<WriterFigures> per_writer(std::span<const SampleOutcome> outcomes) {
  std::map<std::uint32_t, WriterFigures> by_writer;
  for (const SampleOutcome& o : outcomes) {
    WriterFigures& f = by_writer[o.writer];
    f.writer = o.writer;
    ++f.samples, f.credit += o.credit, f.top1 += o.top1, f.top3 += o.top3;
  }
  std::vector<WriterFigures> all;
  for (const auto& [writer, f] : by_writer) all.push_back(f);
  return all;
}

WriterIntervals bootstrap_writers(std::span<const WriterFigures> writers, int resamples, std::uint64_t seed) {
  const std::vector<WriterFigures> w = with_samples(writers);
  if (w.empty() || resamples < 1) return {{kNaN, kNaN}, {kNaN, kNaN}};
  Rng rng(seed);
  std::vector<double> top1, top3;
  top1.reserve(static_cast<std::size_t>(resamples)), top3.reserve(static_cast<std::size_t>(resamples));
  for (int r = 0; r < resamples; ++r) {
    long long n = 0, right1 = 0, right3 = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const WriterFigures& f = w[rng.index(w.size())];
      n += f.samples, right1 += f.top1, right3 += f.top3;
    }
    top1.push_back(share(right1, n)), top3.push_back(share(right3, n));
  }
  return {percentile95(top1), percentile95(top3)};
}

PairedWriters paired_writers(std::span<const WriterFigures> a, std::span<const WriterFigures> b, int resamples,
                             std::uint64_t seed) {
  std::map<std::uint32_t, const WriterFigures*> of_b;
  for (const WriterFigures& f : b)
    if (f.samples > 0) of_b[f.writer] = &f;
  std::vector<std::pair<const WriterFigures*, const WriterFigures*>> common;
  for (const WriterFigures& f : a)
    if (const auto it = of_b.find(f.writer); f.samples > 0 && it != of_b.end()) common.emplace_back(&f, it->second);
  std::sort(common.begin(), common.end(), [](const auto& x, const auto& y) { return x.first->writer < y.first->writer; });
  PairedWriters out;
  out.writers = common.size();
  if (common.empty()) {
    out.mean_difference = out.difference = kNaN;
    out.difference_ci = {kNaN, kNaN};
    return out;
  }
  std::vector<double> d;
  double sum = 0;
  long long na = 0, nb = 0, ra = 0, rb = 0;
  for (const auto& [x, y] : common) {
    const double diff = share(x->top1, x->samples) - share(y->top1, y->samples);
    sum += diff;
    if (diff != 0) d.push_back(diff);
    na += x->samples, nb += y->samples, ra += x->top1, rb += y->top1;
  }
  out.nonzero = d.size();
  out.mean_difference = sum / static_cast<double>(common.size());
  out.p = sign_flip_p(d, seed, out.exact);
  out.difference = share(ra, na) - share(rb, nb);
  if (resamples < 1) {
    out.difference_ci = {kNaN, kNaN};
    return out;
  }
  // The interval's draws come from a stream of their own, so that it does not depend on whether
  // the test above enumerated or drew its sign flips.
  Rng rng(seed ^ 0x6a09e667f3bcc909ULL);
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(resamples));
  for (int r = 0; r < resamples; ++r) {
    long long sa = 0, sb = 0, ka = 0, kb = 0;
    for (std::size_t i = 0; i < common.size(); ++i) {
      const auto& [x, y] = common[rng.index(common.size())];
      sa += x->samples, sb += y->samples, ka += x->top1, kb += y->top1;
    }
    v.push_back(share(ka, sa) - share(kb, sb));
  }
  out.difference_ci = percentile95(v);
  return out;
}

std::vector<double> holm_adjusted(std::span<const double> p) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!std::isnan(p[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return p[x] < p[y]; });
  std::vector<double> adjusted(p.size(), kNaN);
  const std::size_t m = order.size();
  double running = 0;
  for (std::size_t i = 0; i < m; ++i) {
    running = std::max(running, std::min(1.0, static_cast<double>(m - i) * p[order[i]]));
    adjusted[order[i]] = running;
  }
  return adjusted;
}

double chi_square_upper(double x, int df) {
  if (!(x > 0) || df < 1) return 1.0;
  // Closed forms for whole degrees of freedom, each term in logs so that neither a large x nor
  // many degrees overflow; all terms are positive, so nothing cancels.
  const double h = x / 2, ln_h = std::log(h);
  double q = 0;
  if (df % 2 == 0) {
    for (int i = 0; i < df / 2; ++i) q += std::exp(-h + i * ln_h - std::lgamma(i + 1.0));
  } else {
    q = std::erfc(std::sqrt(h));
    for (int i = 1; i <= (df - 1) / 2; ++i) q += std::exp(-h + (i - 0.5) * ln_h - std::lgamma(i + 0.5));
  }
  return std::min(1.0, q);
}

double nemenyi_q05(std::size_t k) {
  // Two-tailed Nemenyi test at alpha 0.05: the studentized range statistic over sqrt(2).
  static constexpr double q[] = {1.960, 2.343, 2.569, 2.728, 2.850, 2.949, 3.031, 3.102, 3.164};
  return k >= 2 && k <= 10 ? q[k - 2] : kNaN;
}

double nemenyi_cd(std::size_t k, std::size_t blocks) {
  if (blocks == 0) return kNaN;
  const double kk = static_cast<double>(k);
  return nemenyi_q05(k) * std::sqrt(kk * (kk + 1) / (6 * static_cast<double>(blocks)));
}

Friedman friedman_test(const std::vector<std::vector<double>>& scores) {
  Friedman f;
  if (scores.empty()) return f;
  const std::size_t k = scores[0].size(), n = scores.size();
  if (k < 2) return f;
  for (const auto& block : scores) {
    if (block.size() != k) return f;
    for (const double s : block)
      if (!std::isfinite(s)) return f;
  }
  std::vector<double> rank_sum(k, 0.0);
  double ties = 0;  // sum of t^3 - t over every group of t equal scores
  std::vector<std::size_t> order(k);
  for (const auto& block : scores) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return block[x] > block[y]; });
    for (std::size_t i = 0; i < k;) {
      std::size_t j = i + 1;
      while (j < k && block[order[j]] == block[order[i]]) ++j;
      const double mean_rank = static_cast<double>(i + 1 + j) / 2;  // ranks i+1 .. j
      for (std::size_t t = i; t < j; ++t) rank_sum[order[t]] += mean_rank;
      const double t = static_cast<double>(j - i);
      ties += t * t * t - t;
      i = j;
    }
  }
  const double N = static_cast<double>(n), K = static_cast<double>(k);
  f.blocks = n, f.programs = k;
  double squares = 0;
  for (const double s : rank_sum) {
    f.mean_ranks.push_back(s / N);
    squares += (s / N) * (s / N);
  }
  const double correction = 1 - ties / (N * K * (K * K - 1));
  const double raw = 12 * N / (K * (K + 1)) * (squares - K * (K + 1) * (K + 1) / 4);
  // Every block one tie of all programs: nothing to tell them apart by.
  f.chi_square = correction > 1e-12 ? std::max(0.0, raw / correction) : 0.0;
  f.p = chi_square_upper(f.chi_square, static_cast<int>(k) - 1);
  f.critical_difference = nemenyi_cd(k, n);
  return f;
}

std::string cd_diagram_svg(const std::vector<std::string>& names, const std::vector<double>& mean_ranks, double cd) {
  const std::size_t k = names.size();
  if (k == 0 || mean_ranks.size() != k) return "";
  for (const double r : mean_ranks)  // a NaN has no place on the axis, nor in an order
    if (!std::isfinite(r)) return "";
  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return mean_ranks[x] < mean_ranks[y]; });
  // The largest runs of neighbours (by mean rank) that all lie within less than one CD.
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  for (std::size_t i = 0, last = 0; i < k; ++i) {
    std::size_t j = i;
    while (j + 1 < k && mean_ranks[order[j + 1]] - mean_ranks[order[i]] < cd) ++j;
    if (j > i && j > last) groups.emplace_back(i, j), last = j;
  }
  // The best half is named on the left, the rest on the right; 7 px a character is enough for
  // the sans-serif face at 12 px.
  const std::size_t left_count = (k + 1) / 2;
  std::size_t left_chars = 0, right_chars = 0;
  for (std::size_t i = 0; i < k; ++i) {
    std::size_t& chars = i < left_count ? left_chars : right_chars;
    chars = std::max(chars, names[order[i]].size() + 6);  // the name, a space and the rank
  }
  const double margin_l = 20 + 7.0 * static_cast<double>(left_chars), margin_r = 20 + 7.0 * static_cast<double>(right_chars);
  const double axis_w = 400, axis_y = 50, width = margin_l + axis_w + margin_r;
  const double span = k > 1 ? static_cast<double>(k - 1) : 1;
  auto x_of = [&](double rank) { return margin_l + (k > 1 ? (rank - 1) / span : 0.5) * axis_w; };
  const double bars_y = axis_y + 12, labels_y = bars_y + 8 * static_cast<double>(groups.size()) + 14;
  const double height = labels_y + 20 * static_cast<double>(std::max(left_count, k - left_count)) + 10;
  std::string s;
  char buf[512];
  auto put = [&](const char* format, auto... v) {
    std::snprintf(buf, sizeof buf, format, v...);
    s += buf;
  };
  put("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"cd-diagram\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
      width, height, width, height);
  s += "<title>Mean ranks (1 is best)";
  if (std::isfinite(cd)) put(" with the Nemenyi critical difference %.3f", cd);
  s += "</title>\n";
  put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>\n", x_of(1), axis_y,
      x_of(static_cast<double>(k)), axis_y);
  for (std::size_t r = 1; r <= k; ++r) {
    const double x = x_of(static_cast<double>(r));
    put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\"/>", x, axis_y - 5, x, axis_y);
    put("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%zu</text>\n", x, axis_y - 9, r);
  }
  if (std::isfinite(cd) && cd > 0) {  // the length of one CD on the axis, above it
    const double x0 = x_of(1), x1 = x0 + cd / span * axis_w;
    put("<line class=\"cd\" x1=\"%.1f\" y1=\"14\" x2=\"%.1f\" y2=\"14\" stroke=\"black\" stroke-width=\"2\"/>", x0, x1);
    put("<text x=\"%.1f\" y=\"10\" text-anchor=\"middle\">CD %.3f</text>\n", (x0 + x1) / 2, cd);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const double y = bars_y + 8 * static_cast<double>(g);
    put("<line class=\"group\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"black\" stroke-width=\"4\"/>\n",
        x_of(mean_ranks[order[groups[g].first]]) - 3, y, x_of(mean_ranks[order[groups[g].second]]) + 3, y);
  }
  for (std::size_t i = 0; i < k; ++i) {
    const bool left = i < left_count;
    const std::size_t row = left ? i : k - 1 - i;
    const double x = x_of(mean_ranks[order[i]]), y = labels_y + 20 * static_cast<double>(row);
    const double end = left ? margin_l - 10 : width - margin_r + 10;
    put("<polyline points=\"%.1f,%.1f %.1f,%.1f %.1f,%.1f\" fill=\"none\" stroke=\"black\"/>", x, axis_y, x, y, end, y);
    put("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\">", left ? end - 4 : end + 4, y + 4, left ? "end" : "start");
    s += xml_escaped(names[order[i]]);
    put(" %.2f</text>\n", mean_ranks[order[i]]);
  }
  s += "</svg>\n";
  return s;
}

}  // namespace gesture
