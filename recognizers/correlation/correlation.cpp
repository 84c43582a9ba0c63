#include "correlation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HB_X86_KERNELS 1
#endif

#include "arith16.h"
#include "exit_status.h"
#include "platform.h"
#include "recognizer.h"

namespace {

typedef std::int64_t INT64;

// Prototypes are kept per stroke count, in training order, in blocks of BLOCK. A block holds the
// deviations of its prototypes' values from their row means, interleaved by pairs of points, so
// that one 512-bit register (or two 256-bit ones) holds the same pair of all BLOCK prototypes:
// dev[q][slot] is {deviation 2q, deviation 2q + 1} of the prototype in |slot|. A guess
// multiplies each pair by the sample's pair of deviations and adds, which gives BLOCK cross sums
// side by side with no sums across lanes. The y rows lie in an array of their own: most blocks
// are ruled out by their x rows alone (see may_beat), and their y rows are then never read.
constexpr int BLOCK = 16;
constexpr int PAIRS = NUM_RESAMPLED / 2;
static_assert(NUM_RESAMPLED % 2 == 0, "the rows are taken in pairs");

struct alignas(64) RowBlock {
  INT16 dev[PAIRS][BLOCK][2];
};
struct alignas(64) ProtoBlock {
  RowBlock x;
  float recip[2][BLOCK];  // per row, 1 / sqrt(spread) rounded to float; NaN for a spread of 0
  INT32 max_dev[BLOCK];   // the largest |deviation| of both rows; INT32_MAX when one needs over 16 bits
};

// What a comparison needs of one 50-value row besides its deviations.
struct RowStats {
  INT32 mean;    // the sum of the values over 50, truncated toward zero
  INT64 spread;  // sum of squared deviations from |mean|
  float recip;   // 1 / sqrt(spread) rounded to float; NaN when spread is 0 (see may_beat)
};

// Of each prototype, what only the exact path reads.
struct ProtoExact {
  GestureXY xy;  // the values, for cross sums of deviations too wide for 16 bits
  INT64 spread[2];
  INT32 mean[2];
  INT16 char_num;
};

// The prototypes of one stroke count.
struct Bucket {
  INT16 num_strokes;
  INT32 count;
  INT32 capacity;  // a multiple of BLOCK
  ProtoBlock* blocks;
  RowBlock* y_blocks;
  ProtoExact* exact;
};

// The model: one bucket per stroke count seen in training, in order of first appearance. Kept
// until exit: the prototypes are the model until the program ends.
Bucket* buckets = nullptr;
INT32 num_buckets = 0;
INT32 bucket_capacity = 0;

// The sample as the kernels take it.
struct Sample {
  INT32 dev_pairs[2][PAIRS];  // per row, deviations 2q (low half) and 2q + 1 (high half)
  float recip[2];
  INT32 exact_limit;  // prototypes whose max_dev exceeds it take the exact path (see best_match)
};

// A kernel's findings on one block: the cross sums of deviations per row and slot, modulo 2^32,
// and a bit per slot that may beat the best weight (or whose cross sums are not exact).
struct BlockResult {
  UINT32 sxy[2][BLOCK];
  UINT32 may_beat;
};
typedef void (*KernelFn)(const ProtoBlock& block, const RowBlock& y, const Sample& sample, float threshold,
                         BlockResult& out);

// How far below the best weight / 100 a prototype's estimated mean coefficient must lie to be
// passed over: 2^-16, that is 256u with u = 2^-24. The estimate's proven error (see may_beat)
// stays below 10u.
constexpr double MARGIN = 1.0 / 65536.0;

[[noreturn]] void FatalError(const char* msg) {
  std::fprintf(stderr, "\n*** Fatal Error:%s", msg);
  plat_Exit(EXIT_FATAL);
}

[[noreturn]] void out_of_memory() { FatalError("\n\nFATAL ERROR!  Not Enough Memory to Train.\n\n"); }

INT16 stroke_count(const List* gesture) { return wrap16(gesture->num_items); }

RowStats row_stats(const INT16* row) {
  INT32 sum = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) sum += row[j];
  const INT32 mean = sum / NUM_RESAMPLED;
  // 64-bit sums: deviations of some 6,500 units (samples of real tablets reach them) wrap 32-bit
  // sums of 50 squares. Where 32 bits do not wrap, the sums and so every result are the same.
  INT64 spread = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) {
    const INT64 dev = row[j] - mean;
    spread += dev * dev;
  }
  const float recip = spread > 0 ? static_cast<float>(1.0 / std::sqrt(static_cast<double>(spread)))
                                 : std::numeric_limits<float>::quiet_NaN();
  return {mean, spread, recip};
}

// Fills |dev| with the deviations of |xy| from the row means of |stats| and returns the largest
// magnitude among them, or INT32_MAX (with |dev| all 0) when one of them needs more than 16 bits.
INT32 deviations(const GestureXY xy, const RowStats stats[2], INT16 dev[2][NUM_RESAMPLED]) {
  INT32 most = 0;
  for (int r = 0; r < 2; ++r) {
    for (int j = 0; j < NUM_RESAMPLED; ++j) most = std::max(most, std::abs(xy[r][j] - stats[r].mean));
  }
  const bool fits = most <= INT16_MAX;
  for (int r = 0; r < 2; ++r) {
    for (int j = 0; j < NUM_RESAMPLED; ++j) dev[r][j] = fits ? static_cast<INT16>(xy[r][j] - stats[r].mean) : INT16{0};
  }
  return fits ? most : INT32_MAX;
}

// The coefficient of the exact path: sxy / sqrt(sxx * syy), the product, root and quotient in
// double (the integers convert exactly: all lie below 2^38).
float coefficient(INT64 sxx, INT64 syy, INT64 sxy) {
  // A constant sequence has no spread: two constant sequences count as alike, one alone not.
  if (sxx == 0 || syy == 0) return sxx == 0 && syy == 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy)));
}

// The threshold of may_beat for the best weight |weight| (0 to 100).
float skip_threshold(INT16 weight) { return static_cast<float>(0.02 * weight - 2.0 * MARGIN); }

// Whether a prototype whose rows' estimated coefficients are |est_x| and |est_y| may beat the best
// weight w, whose skip_threshold is |threshold|. When not, its exact coefficient cannot change the
// guess and is not formed. The kernels apply the same test, lane by lane.
//
// Why skipping is safe. Per row, with s the sample and p the prototype: the spreads Sss, Spp and
// the cross sum Ssp are exact integers (64-bit sums, or 32-bit ones proven not to wrap, see
// best_match), all of magnitude below 2^38, and rho = Ssp / sqrt(Sss Spp) lies in [-1, 1]
// (Cauchy-Schwarz, which holds for deviations from any centre, truncated means included). Let
// u = 2^-24, the unit roundoff of float; double's, 2^-53, is far below u / 1000.
//  1. The exact path forms c = float(Ssp / sqrt(Sss * Spp)) in double: the product, the root and
//     the quotient add a relative error below 3 * 2^-53, the rounding to float one of u, so
//     |c - rho| <= 1.01u |rho| <= 1.01u.
//  2. The estimate is e = float(Ssp) * rp * rs in float, where rp = float(1 / sqrt(Spp)) was
//     formed in double at training and rs likewise for the sample. Five roundings of a relative
//     error of at most 1.01u each (the conversion of Ssp, the two reciprocals, the two products;
//     every value is 0 or a normal float, since 1 <= S < 2^38 and |Ssp| < 2^38), so
//     e = rho (1 + d) with |d| <= (1 + 1.01u)^5 - 1 < 5.1u, and |e - rho| < 5.1u. With 1,
//     |c - e| < 6.2u for each row.
//  3. The guess compares m = float(float(cx + cy) / 2): the float sum rounds by at most
//     u |cx + cy| <= 2.03u and the halving is exact (the sum is 0 or a multiple of 2^-63, far
//     above float's underflow), so m <= (cx + cy) / 2 + 1.02u < (ex + ey) / 2 + 7.3u.
//  4. The test forms D = float(ex + ey), off by at most u |ex + ey| < 2.1u, and compares it with
//     T = float(0.02 w - 2 MARGIN), off by at most 2.1u (w <= 100, as m <= 1 + 3u). When
//     D <= T: ex + ey < 0.02 w - 2 MARGIN + 4.2u, and with 3, m < 0.01 w - MARGIN + 9.4u
//     < w / 100, as MARGIN = 256u. So m * 100 < w, the double product m * 100.0 rounds to at most
//     w (rounding is monotone and w is exact), and "m * 100.0 > w" is false: the prototype does
//     not replace the best, and skipping it changes nothing.
//  5. A spread of 0 makes its reciprocal NaN, so D is NaN, "D <= T" is false and the exact path
//     decides (the coefficient's special cases live there). 64-bit sums of squares are never
//     negative; a NaN from any other source takes the exact path the same way.
//  6. Before the y rows are read, the kernels test the x rows alone with ey = 1: cy <= 1 + 1.01u
//     by 1 (and cy is 0 or 1 when a spread is 0), within the 6.2u that 2 allows between c and e,
//     so 3 and 4 hold as they stand. A block whose every prototype fails that test is passed over
//     without its y rows. A NaN ex fails no test and so keeps its block.
inline bool may_beat(float est_x, float est_y, float threshold) { return !(est_x + est_y <= threshold); }

// The kernels. Each forms, for one block, the cross sums of deviations of the x rows with the
// sample's, modulo 2^32, and tests them alone (may_beat, point 6): when no prototype of the block
// passes, the block gets no bits and its y rows are not read. Otherwise it forms the y rows' cross
// sums too and sets the may_beat bit of each prototype from both. A prototype whose max_dev
// exceeds the sample's exact_limit always passes and gets the bit. The portable kernel is plain
// C++ in unsigned arithmetic, which wraps.

// |out| = the cross sums of |row|'s deviations with the sample's row of pairs |pairs|, per slot.
void cross_sums_portable(const RowBlock& row, const INT32 pairs[PAIRS], UINT32 out[BLOCK]) {
  UINT32 acc[BLOCK] = {};
  for (int q = 0; q < PAIRS; ++q) {
    const UINT32 s0 = static_cast<UINT32>(INT32{static_cast<INT16>(pairs[q] & 0xffff)});
    const UINT32 s1 = static_cast<UINT32>(pairs[q] >> 16);
    for (int slot = 0; slot < BLOCK; ++slot) {
      acc[slot] += s0 * static_cast<UINT32>(INT32{row.dev[q][slot][0]}) + s1 * static_cast<UINT32>(INT32{row.dev[q][slot][1]});
    }
  }
  std::memcpy(out, acc, sizeof acc);
}

float estimate(UINT32 sxy, float recip_p, float recip_s) {
  return static_cast<float>(static_cast<INT32>(sxy)) * recip_p * recip_s;
}

void kernel_portable(const ProtoBlock& block, const RowBlock& y, const Sample& sample, float threshold,
                     BlockResult& out) {
  cross_sums_portable(block.x, sample.dev_pairs[0], out.sxy[0]);
  bool any = false;
  for (int slot = 0; slot < BLOCK && !any; ++slot) {
    any = block.max_dev[slot] > sample.exact_limit ||
          may_beat(estimate(out.sxy[0][slot], block.recip[0][slot], sample.recip[0]), 1.0f, threshold);
  }
  out.may_beat = 0;
  if (!any) return;
  cross_sums_portable(y, sample.dev_pairs[1], out.sxy[1]);
  for (int slot = 0; slot < BLOCK; ++slot) {
    const float est_x = estimate(out.sxy[0][slot], block.recip[0][slot], sample.recip[0]);
    const float est_y = estimate(out.sxy[1][slot], block.recip[1][slot], sample.recip[1]);
    if (block.max_dev[slot] > sample.exact_limit || may_beat(est_x, est_y, threshold)) out.may_beat |= 1u << slot;
  }
}

#ifdef HB_X86_KERNELS
// vpmaddwd multiplies 16-bit values into exact 32-bit products and adds each pair; the one sum
// that does not fit, 2 * (-32768)^2, wraps to -2^31, which is still right modulo 2^32, as are the
// wrapping additions after it. The estimate is formed as in may_beat: the same float operations
// in the same order (no fused multiply-add), and NLE_UQ is "not (a <= b)", true for NaN.
// The cross sums of one row of a block: two registers of 8 slots.
__attribute__((target("avx2"))) inline void cross_sums_avx2(const RowBlock& row, const INT32 pairs[PAIRS], __m256i acc[2]) {
  acc[0] = acc[1] = _mm256_setzero_si256();
  for (int q = 0; q < PAIRS; ++q) {
    const __m256i s = _mm256_set1_epi32(pairs[q]);
    const __m256i* v = reinterpret_cast<const __m256i*>(row.dev[q]);
    acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(s, _mm256_load_si256(v)));
    acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(s, _mm256_load_si256(v + 1)));
  }
}

__attribute__((target("avx2"))) void kernel_avx2(const ProtoBlock& block, const RowBlock& y, const Sample& sample,
                                                 float threshold, BlockResult& out) {
  const __m256 t = _mm256_set1_ps(threshold);
  const __m256i limit = _mm256_set1_epi32(sample.exact_limit);
  __m256i wide[2];
  __m256 est[2][2];
  __m256i acc[2];
  cross_sums_avx2(block.x, sample.dev_pairs[0], acc);
  int any = 0;
  for (int h = 0; h < 2; ++h) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.sxy[0] + 8 * h), acc[h]);
    est[0][h] = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(acc[h]), _mm256_load_ps(block.recip[0] + 8 * h)),
                              _mm256_set1_ps(sample.recip[0]));
    wide[h] = _mm256_cmpgt_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(block.max_dev + 8 * h)), limit);
    const __m256 beat = _mm256_cmp_ps(_mm256_add_ps(est[0][h], _mm256_set1_ps(1.0f)), t, _CMP_NLE_UQ);
    any |= _mm256_movemask_ps(_mm256_or_ps(beat, _mm256_castsi256_ps(wide[h])));
  }
  out.may_beat = 0;
  if (any == 0) return;
  cross_sums_avx2(y, sample.dev_pairs[1], acc);
  for (int h = 0; h < 2; ++h) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.sxy[1] + 8 * h), acc[h]);
    est[1][h] = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(acc[h]), _mm256_load_ps(block.recip[1] + 8 * h)),
                              _mm256_set1_ps(sample.recip[1]));
    const __m256 beat = _mm256_cmp_ps(_mm256_add_ps(est[0][h], est[1][h]), t, _CMP_NLE_UQ);
    out.may_beat |= static_cast<UINT32>(_mm256_movemask_ps(_mm256_or_ps(beat, _mm256_castsi256_ps(wide[h])))) << (8 * h);
  }
}

// The cross sums of one row of a block, 16 slots; even and odd pairs in accumulators of their own
// (two chains of additions).
__attribute__((target("avx512f,avx512bw"))) inline __m512i cross_sums_avx512(const RowBlock& row,
                                                                             const INT32 pairs[PAIRS]) {
  __m512i acc[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
  for (int q = 0; q < PAIRS; ++q) {
    acc[q & 1] = _mm512_add_epi32(acc[q & 1], _mm512_madd_epi16(_mm512_set1_epi32(pairs[q]), _mm512_load_si512(row.dev[q])));
  }
  return _mm512_add_epi32(acc[0], acc[1]);
}

__attribute__((target("avx512f,avx512bw"))) void kernel_avx512(const ProtoBlock& block, const RowBlock& y,
                                                                const Sample& sample, float threshold,
                                                                BlockResult& out) {
  const __m512 t = _mm512_set1_ps(threshold);
  const __mmask16 wide = _mm512_cmpgt_epi32_mask(_mm512_load_si512(block.max_dev), _mm512_set1_epi32(sample.exact_limit));
  __m512 est[2];
  for (int r = 0; r < 2; ++r) {
    const __m512i sxy = cross_sums_avx512(r == 0 ? block.x : y, sample.dev_pairs[r]);
    _mm512_storeu_si512(out.sxy[r], sxy);
    // The zero-masking form: the plain one starts from an undefined register, which GCC 12 warns of.
    est[r] = _mm512_mul_ps(_mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xffff, sxy), _mm512_load_ps(block.recip[r])),
                           _mm512_set1_ps(sample.recip[r]));
    if (r == 0 && (wide | _mm512_cmp_ps_mask(_mm512_add_ps(est[0], _mm512_set1_ps(1.0f)), t, _CMP_NLE_UQ)) == 0) {
      out.may_beat = 0;
      return;
    }
  }
  out.may_beat = static_cast<UINT32>(wide | _mm512_cmp_ps_mask(_mm512_add_ps(est[0], est[1]), t, _CMP_NLE_UQ));
}
#endif

bool kernel_available(DotKernel kernel) {
  switch (kernel) {
    case DotKernel::portable:
      return true;
#ifdef HB_X86_KERNELS
    case DotKernel::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case DotKernel::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    default:
      return false;
  }
}

KernelFn kernel_function(DotKernel kernel) {
  switch (kernel) {
#ifdef HB_X86_KERNELS
    case DotKernel::avx2:
      return kernel_avx2;
    case DotKernel::avx512:
      return kernel_avx512;
#endif
    default:
      return kernel_portable;
  }
}

KernelFn active_kernel = nullptr;  // chosen at the first guess unless select_dot_kernel chose

// The cross sum of deviations of two rows in 64 bits, for values too wide for the kernels.
INT64 exact_cross_sum(const INT16* x, INT32 ax, const INT16* y, INT32 ay) {
  INT64 sxy = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) sxy += INT64{x[j] - ax} * (y[j] - ay);
  return sxy;
}

Bucket* find_bucket(INT16 num_strokes) {
  for (INT32 b = 0; b < num_buckets; ++b) {
    if (buckets[b].num_strokes == num_strokes) return &buckets[b];
  }
  return nullptr;
}

Bucket& bucket_for(INT16 num_strokes) {
  if (Bucket* found = find_bucket(num_strokes)) return *found;
  if (num_buckets == bucket_capacity) {
    const INT32 capacity = bucket_capacity == 0 ? 8 : bucket_capacity * 2;
    Bucket* grown = static_cast<Bucket*>(std::realloc(buckets, static_cast<std::size_t>(capacity) * sizeof(Bucket)));
    if (grown == nullptr) out_of_memory();
    buckets = grown;
    bucket_capacity = capacity;
  }
  buckets[num_buckets] = Bucket{num_strokes, 0, 0, nullptr, nullptr, nullptr};
  return buckets[num_buckets++];
}

// Doubles |bucket|'s room. New blocks hold zeros, so kernels may read whole blocks; slots past
// the count are never looked at.
void grow(Bucket& bucket) {
  const INT32 capacity = bucket.capacity == 0 ? BLOCK : bucket.capacity * 2;
  const std::size_t old_bytes = static_cast<std::size_t>(bucket.capacity / BLOCK) * sizeof(ProtoBlock);
  const std::size_t new_bytes = static_cast<std::size_t>(capacity / BLOCK) * sizeof(ProtoBlock);
  ProtoBlock* blocks = static_cast<ProtoBlock*>(std::aligned_alloc(alignof(ProtoBlock), new_bytes));
  if (blocks == nullptr) out_of_memory();
  if (old_bytes > 0) std::memcpy(blocks, bucket.blocks, old_bytes);
  std::memset(reinterpret_cast<char*>(blocks) + old_bytes, 0, new_bytes - old_bytes);
  std::free(bucket.blocks);
  bucket.blocks = blocks;
  const std::size_t old_y = static_cast<std::size_t>(bucket.capacity / BLOCK) * sizeof(RowBlock);
  const std::size_t new_y = static_cast<std::size_t>(capacity / BLOCK) * sizeof(RowBlock);
  RowBlock* y_blocks = static_cast<RowBlock*>(std::aligned_alloc(alignof(RowBlock), new_y));
  if (y_blocks == nullptr) out_of_memory();
  if (old_y > 0) std::memcpy(y_blocks, bucket.y_blocks, old_y);
  std::memset(reinterpret_cast<char*>(y_blocks) + old_y, 0, new_y - old_y);
  std::free(bucket.y_blocks);
  bucket.y_blocks = y_blocks;
  ProtoExact* exact =
      static_cast<ProtoExact*>(std::realloc(bucket.exact, static_cast<std::size_t>(capacity) * sizeof(ProtoExact)));
  if (exact == nullptr) out_of_memory();
  bucket.exact = exact;
  bucket.capacity = capacity;
}

// The best prototype of |bucket| for the resampled sample |xy|, by the rule of rec_Guess: the
// first, in training order, whose mean coefficient times 100 exceeds the truncated weight of the
// best before it. |g1| and |w1| hold 0 on entry.
void best_match(const Bucket& bucket, const GestureXY xy, LPINT16 g1, LPINT16 w1) {
  const RowStats s[2] = {row_stats(xy[0]), row_stats(xy[1])};
  Sample sample;
  INT16 dev[2][NUM_RESAMPLED];
  const INT32 sample_max_dev = deviations(xy, s, dev);
  std::memcpy(sample.dev_pairs, dev, sizeof dev);  // little-endian: the even value in the low half
  static_assert(sizeof sample.dev_pairs == sizeof dev, "a row is PAIRS pairs");
  sample.recip[0] = s[0].recip;
  sample.recip[1] = s[1].recip;
  // A cross sum of 50 products of deviations of at most |exact_limit| and |sample_max_dev| lies
  // within INT32_MAX, so the kernel's 32-bit sum is exact; for wider prototypes (and for every
  // one when the sample's own deviations need more than 16 bits: limit -1) the exact path forms
  // the cross sum in 64 bits.
  sample.exact_limit = sample_max_dev == INT32_MAX ? -1 : INT32_MAX / (NUM_RESAMPLED * std::max(sample_max_dev, INT32{1}));
  const KernelFn kernel = active_kernel != nullptr ? active_kernel : (active_kernel = kernel_function(best_dot_kernel()));
  float threshold = skip_threshold(*w1);
  BlockResult found;
  for (INT32 first = 0; first < bucket.count; first += BLOCK) {
    const ProtoBlock& block = bucket.blocks[first / BLOCK];
    kernel(block, bucket.y_blocks[first / BLOCK], sample, threshold, found);
    const INT32 in_block = std::min(BLOCK, bucket.count - first);
    UINT32 bits = found.may_beat & (in_block == BLOCK ? 0xffffu : (1u << in_block) - 1);
    while (bits != 0) {  // in training order: the lowest slot first
      const int slot = __builtin_ctz(bits);
      bits &= bits - 1;
      const ProtoExact& p = bucket.exact[first + slot];
      INT64 sxy[2];
      for (int r = 0; r < 2; ++r) {
        sxy[r] = block.max_dev[slot] <= sample.exact_limit ? INT64{static_cast<INT32>(found.sxy[r][slot])}
                                                           : exact_cross_sum(xy[r], s[r].mean, p.xy[r], p.mean[r]);
      }
      const float sum = coefficient(s[0].spread, p.spread[0], sxy[0]) + coefficient(s[1].spread, p.spread[1], sxy[1]);
      const float mean_compare = static_cast<float>(sum / 2.0);
      if (mean_compare * 100.0 > *w1) {
        // A similarity lies in -1..1; the limit only guards the conversion.
        const double weight = mean_compare * 100.0;
        *w1 = weight < 32767.0 ? static_cast<INT16>(weight) : INT16{32767};
        *g1 = p.char_num;
        // Later slots of this block were marked against the older, lower threshold: they take the
        // exact path, which is never wrong; the next block is marked against this one.
        threshold = skip_threshold(*w1);
      }
    }
  }
}

}  // namespace

DotKernel best_dot_kernel() {
  if (kernel_available(DotKernel::avx512)) return DotKernel::avx512;
  if (kernel_available(DotKernel::avx2)) return DotKernel::avx2;
  return DotKernel::portable;
}

bool select_dot_kernel(DotKernel kernel) {
  if (!kernel_available(kernel)) return false;
  active_kernel = kernel_function(kernel);
  return true;
}
INT16 round_share(float x) {
  double t = std::trunc(static_cast<double>(x));
  // Shares come from counts of at most 32767 points; anything wider only arises from damaged
  // totals and is held at the 16-bit limits rather than converted out of range.
  if (!(t >= -32768.0)) t = -32768.0;
  if (t > 32767.0) t = 32767.0;
  const INT16 whole = static_cast<INT16>(t);
  return static_cast<double>(x) - t >= 0.5 && whole < 32767 ? static_cast<INT16>(whole + 1) : whole;
}

void resample_gesture(const List* gesture, GestureXY xy) {
  // In 32 bits: three strokes of 21,846 points are a legal gesture, and a 16-bit total wrapped to
  // 2 and gave the first stroke a share far above 50.
  INT32 total_input_length = 0;
  for (INT32 s = 0; s < gesture->num_items; ++s) total_input_length += list_at(gesture, s)->num_items;
  int array_index_ptr = 0;
  if (total_input_length != 0) {
    for (INT32 s = 0; s < gesture->num_items && array_index_ptr < NUM_RESAMPLED; ++s) {
      List* stroke = list_at(gesture, s);
      const INT32 n = stroke->num_items;
      const INT16 convert_stroke_length =
          round_share(static_cast<float>(static_cast<double>(n) / total_input_length * 50.0));
      const double step = convert_stroke_length > 0 ? static_cast<double>(n) / convert_stroke_length : 0.0;
      for (int k = 0; k < convert_stroke_length && array_index_ptr < NUM_RESAMPLED; ++k) {
        INT32 index = static_cast<INT32>(step * k);
        if (index >= n) index = n - 1;
        const VHPoint& pt = point_at(stroke, index);
        xy[0][array_index_ptr] = pt.h;
        xy[1][array_index_ptr] = pt.v;
        ++array_index_ptr;
      }
    }
  }
  const INT16 last_h = array_index_ptr > 0 ? xy[0][array_index_ptr - 1] : 0;
  const INT16 last_v = array_index_ptr > 0 ? xy[1][array_index_ptr - 1] : 0;
  for (int k = array_index_ptr; k < NUM_RESAMPLED; ++k) {
    xy[0][k] = last_h;
    xy[1][k] = last_v;
  }
}

float correlate(const INT16* x, const INT16* y, int n) {
  INT32 ax = 0;
  INT32 ay = 0;
  for (int j = 0; j < n; ++j) {
    ax += x[j];
    ay += y[j];
  }
  ax /= n;
  ay /= n;
  // 64-bit sums: deviations of some 6,500 units (samples of real tablets reach them) wrap 32-bit
  // sums of 50 squares. Where 32 bits do not wrap, the sums and so the result are the same.
  INT64 sxx = 0;
  INT64 syy = 0;
  INT64 sxy = 0;
  for (int j = 0; j < n; ++j) {
    const INT64 xt = x[j] - ax;
    const INT64 yt = y[j] - ay;
    sxx += xt * xt;
    syy += yt * yt;
    sxy += xt * yt;
  }
  return coefficient(sxx, syy, sxy);
}

void rec_InitRecognizer() {
  // A program starts once; a test that starts over releases the prototypes of the earlier start.
  for (INT32 b = 0; b < num_buckets; ++b) {
    std::free(buckets[b].blocks);
    std::free(buckets[b].y_blocks);
    std::free(buckets[b].exact);
  }
  std::free(buckets);
  buckets = nullptr;
  num_buckets = 0;
  bucket_capacity = 0;
}

void rec_EndTraining() {}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("\n>For char %d (%c), number strokes = %d", char_code, char_code, stroke_count(gesture));
  Bucket& bucket = bucket_for(stroke_count(gesture));
  if (bucket.count == bucket.capacity) grow(bucket);
  const INT32 i = bucket.count++;
  ProtoExact& p = bucket.exact[i];
  resample_gesture(gesture, p.xy);
  const RowStats stats[2] = {row_stats(p.xy[0]), row_stats(p.xy[1])};
  INT16 dev[2][NUM_RESAMPLED];
  ProtoBlock& block = bucket.blocks[i / BLOCK];
  const int slot = i % BLOCK;
  block.max_dev[slot] = deviations(p.xy, stats, dev);
  for (int r = 0; r < 2; ++r) {
    RowBlock& row = r == 0 ? block.x : bucket.y_blocks[i / BLOCK];
    for (int q = 0; q < PAIRS; ++q) {
      row.dev[q][slot][0] = dev[r][2 * q];
      row.dev[q][slot][1] = dev[r][2 * q + 1];
    }
    block.recip[r][slot] = stats[r].recip;
    p.spread[r] = stats[r].spread;
    p.mean[r] = stats[r].mean;
  }
  p.char_num = char_code;
}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  *g1 = *g2 = *g3 = 0;
  *w1 = *w2 = *w3 = 0;
  GestureXY xy;
  resample_gesture(gesture, xy);
  // Prototypes of another stroke count are never compared.
  if (const Bucket* bucket = find_bucket(stroke_count(gesture))) best_match(*bucket, xy, g1, w1);
  std::printf("\n### CHAR finally evaluated as %c with prob %d", *g1, *w1);
}
