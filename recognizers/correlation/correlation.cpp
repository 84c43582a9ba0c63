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

#include "exit_status.h"
#include "platform.h"
#include "recognizer.h"

namespace {

typedef std::int64_t INT64;

// Prototypes are kept per stroke count, in training order, in blocks of BLOCK. A block holds its
// prototypes interleaved by pairs of points, so that one 512-bit register (or two 256-bit ones)
// holds the same pair of values of all BLOCK prototypes: pairs[row][q][slot] is {value 2q,
// value 2q + 1} of the row of the prototype in |slot|. A guess multiplies each pair by the
// sample's pair and adds, which gives BLOCK dot products side by side with no sums across lanes.
constexpr int BLOCK = 16;
constexpr int PAIRS = NUM_RESAMPLED / 2;
static_assert(NUM_RESAMPLED % 2 == 0, "the rows are taken in pairs");

struct alignas(64) ProtoBlock {
  INT16 pairs[2][PAIRS][BLOCK][2];
};

// What a comparison needs of one 50-value row besides the values themselves.
struct RowStats {
  INT32 sum;     // sum of the values
  INT32 mean;    // the sum over 50, truncated toward zero
  INT64 spread;  // sum of squared deviations from |mean|
  float recip;   // 1 / sqrt(spread) rounded to float; NaN when spread is 0 (see may_beat)
};

// Of each prototype, what every comparison reads; the spreads, needed by the exact path only,
// lie apart in ProtoSpread.
struct ProtoHot {
  INT32 sum[2];
  INT32 mean[2];
  float recip[2];
  INT32 max_abs;  // the largest |value| of both rows: decides whether 32-bit dot products are exact
  INT16 char_num;
};
struct ProtoSpread {
  INT64 spread[2];
};

// The prototypes of one stroke count.
struct Bucket {
  INT16 num_strokes;
  INT32 count;
  INT32 capacity;  // a multiple of BLOCK
  ProtoBlock* blocks;
  ProtoHot* hot;
  ProtoSpread* spread;
};

// The model: one bucket per stroke count seen in training, in order of first appearance. Kept
// until exit: the prototypes are the model until the program ends.
Bucket* buckets = nullptr;
INT32 num_buckets = 0;
INT32 bucket_capacity = 0;

// Dot products of a block's prototypes with the sample, each modulo 2^32: dot[row][slot].
struct BlockDots {
  UINT32 dot[2][BLOCK];
};
typedef void (*DotsFn)(const ProtoBlock* blocks, int num_blocks, const GestureXY sample, BlockDots* out);

// Blocks whose dot products are formed in one kernel call, then compared in turn.
constexpr int CHUNK_BLOCKS = 4;

// The margin of the float estimate of a mean coefficient, in the coefficient's units: 2^-16. The
// estimate's proven error (see may_beat) is below 8 * 2^-24; the margin leaves 32 times that.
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
  return {sum, mean, spread, recip};
}

INT32 max_abs(const GestureXY xy) {
  INT32 most = 0;
  for (int r = 0; r < 2; ++r) {
    for (int j = 0; j < NUM_RESAMPLED; ++j) most = std::max(most, std::abs(INT32{xy[r][j]}));
  }
  return most;
}

// The coefficient of the exact path: sxy / sqrt(sxx * syy), the product, root and quotient in
// double (the integers convert exactly: all lie below 2^39).
float coefficient(INT64 sxx, INT64 syy, INT64 sxy) {
  // A constant sequence has no spread: two constant sequences count as alike, one alone not.
  if (sxx == 0 || syy == 0) return sxx == 0 && syy == 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy)));
}

// The smallest sum of the two rows' estimates that may still give a mean above |weight| / 100.
double skip_threshold(INT16 weight) { return 0.02 * weight - 2.0 * MARGIN; }

// Whether a prototype whose two rows' estimated coefficients are |est_x| and |est_y| may beat the
// best weight, whose threshold is |threshold|; when not, its exact coefficient cannot change the
// guess and is not formed.
//
// Why skipping is safe. Per row, with s the sample and p the prototype: the spreads Sss, Spp and
// the cross sum Ssp are exact integers (64-bit sums, all of magnitude below 2^38), and
// rho = Ssp / sqrt(Sss Spp) lies in [-1, 1] (Cauchy-Schwarz, which holds for deviations from any
// centre, truncated means included). Let u = 2^-24, the unit roundoff of float; double's is
// 2^-53, far below u / 1000.
//  1. The exact path forms c = float(Ssp / sqrt(Sss * Spp)) in double: the product, the root and
//     the quotient add a relative error below 3 * 2^-53, the rounding to float one of u, so
//     |c - rho| <= 1.01u |rho| <= 1.01u.
//  2. The estimate is e = float(Ssp) * rp * rs in float, where rp = float(1 / sqrt(Spp)) was
//     formed in double at training and rs likewise for the sample. Five roundings, each of a
//     relative error of at most 1.01u (the conversion of Ssp, the two reciprocals, the two
//     products; every value is a normal float, since 1 <= S < 2^38 and |Ssp| < 2^38), so
//     e = rho (1 + d) with |d| <= (1 + 1.01u)^5 - 1 < 5.1u, and |e - rho| < 5.1u.
//     With 1: |c - e| < 6.2u for each row.
//  3. The guess compares m = float(float(cx + cy) / 2): the float sum rounds by at most
//     u |cx + cy| <= 2.03u and the halving is exact (the sum is 0 or a multiple of 2^-63, far
//     above float's underflow), so m <= (cx + cy) / 2 + 1.02u < (ex + ey) / 2 + 7.3u.
//  4. Here D = double(ex) + double(ey) is formed with an error below 2^-51, and the threshold
//     T = 0.02 w - 2 MARGIN in double with one below 2^-41 (w <= 32767). When D <= T, then
//     (ex + ey) / 2 < 0.01 w - MARGIN + 0.01u, and with 3, m < 0.01 w - MARGIN + 7.4u < w / 100,
//     as MARGIN = 256u. So m * 100 < w, the double product m * 100.0 rounds to at most w (rounding
//     is monotone and w is exact), and "m * 100.0 > w" is false: the prototype does not replace
//     the best, and skipping it changes nothing.
//  5. A spread of 0 makes its reciprocal NaN, so D is NaN, "D <= T" is false and the exact path
//     decides (the coefficient's special cases live there). 64-bit sums of squares are never
//     negative; a NaN from any other source takes the exact path the same way.
inline bool may_beat(float est_x, float est_y, double threshold) {
  return !(static_cast<double>(est_x) + static_cast<double>(est_y) <= threshold);
}

// The kernels. Each forms, for |num_blocks| blocks, every prototype's dot product with the sample
// per row, modulo 2^32 (the caller knows when that is the exact value). The portable one is plain
// C++ in unsigned arithmetic, which wraps.
void dots_portable(const ProtoBlock* blocks, int num_blocks, const GestureXY sample, BlockDots* out) {
  for (int b = 0; b < num_blocks; ++b) {
    for (int r = 0; r < 2; ++r) {
      UINT32 acc[BLOCK] = {};
      for (int q = 0; q < PAIRS; ++q) {
        const UINT32 s0 = static_cast<UINT32>(INT32{sample[r][2 * q]});
        const UINT32 s1 = static_cast<UINT32>(INT32{sample[r][2 * q + 1]});
        const INT16(&v)[BLOCK][2] = blocks[b].pairs[r][q];
        for (int slot = 0; slot < BLOCK; ++slot) {
          acc[slot] += s0 * static_cast<UINT32>(INT32{v[slot][0]}) + s1 * static_cast<UINT32>(INT32{v[slot][1]});
        }
      }
      std::memcpy(out[b].dot[r], acc, sizeof acc);
    }
  }
}

#ifdef HB_X86_KERNELS
// The sample's pairs of values as 32-bit words, the even value in the low half, as vpmaddwd takes
// them.
void sample_pairs(const GestureXY sample, INT32 pairs[2][PAIRS]) { std::memcpy(pairs, sample, sizeof(GestureXY)); }
static_assert(sizeof(INT32[2][PAIRS]) == sizeof(GestureXY), "a row is PAIRS words");

// vpmaddwd multiplies 16-bit values into exact 32-bit products and adds each pair; the one sum
// that does not fit, 2 * (-32768)^2, wraps to -2^31, which is still right modulo 2^32, as are the
// wrapping additions after it.
__attribute__((target("avx2"))) void dots_avx2(const ProtoBlock* blocks, int num_blocks, const GestureXY sample,
                                               BlockDots* out) {
  INT32 pairs[2][PAIRS];
  sample_pairs(sample, pairs);
  for (int b = 0; b < num_blocks; ++b) {
    __m256i x0 = _mm256_setzero_si256(), x1 = _mm256_setzero_si256();
    __m256i y0 = _mm256_setzero_si256(), y1 = _mm256_setzero_si256();
    for (int q = 0; q < PAIRS; ++q) {
      const __m256i sx = _mm256_set1_epi32(pairs[0][q]);
      const __m256i sy = _mm256_set1_epi32(pairs[1][q]);
      const __m256i* px = reinterpret_cast<const __m256i*>(blocks[b].pairs[0][q]);
      const __m256i* py = reinterpret_cast<const __m256i*>(blocks[b].pairs[1][q]);
      x0 = _mm256_add_epi32(x0, _mm256_madd_epi16(sx, _mm256_load_si256(px)));
      x1 = _mm256_add_epi32(x1, _mm256_madd_epi16(sx, _mm256_load_si256(px + 1)));
      y0 = _mm256_add_epi32(y0, _mm256_madd_epi16(sy, _mm256_load_si256(py)));
      y1 = _mm256_add_epi32(y1, _mm256_madd_epi16(sy, _mm256_load_si256(py + 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[b].dot[0]), x0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[b].dot[0] + 8), x1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[b].dot[1]), y0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[b].dot[1] + 8), y1);
  }
}

__attribute__((target("avx512f,avx512bw"))) void dots_avx512(const ProtoBlock* blocks, int num_blocks,
                                                              const GestureXY sample, BlockDots* out) {
  INT32 pairs[2][PAIRS];
  sample_pairs(sample, pairs);
  for (int b = 0; b < num_blocks; ++b) {
    // Even and odd pairs in accumulators of their own, two chains of additions per row.
    __m512i x0 = _mm512_setzero_si512(), x1 = _mm512_setzero_si512();
    __m512i y0 = _mm512_setzero_si512(), y1 = _mm512_setzero_si512();
    int q = 0;
    for (; q + 1 < PAIRS; q += 2) {
      x0 = _mm512_add_epi32(x0, _mm512_madd_epi16(_mm512_set1_epi32(pairs[0][q]),
                                                  _mm512_load_si512(blocks[b].pairs[0][q])));
      x1 = _mm512_add_epi32(x1, _mm512_madd_epi16(_mm512_set1_epi32(pairs[0][q + 1]),
                                                  _mm512_load_si512(blocks[b].pairs[0][q + 1])));
      y0 = _mm512_add_epi32(y0, _mm512_madd_epi16(_mm512_set1_epi32(pairs[1][q]),
                                                  _mm512_load_si512(blocks[b].pairs[1][q])));
      y1 = _mm512_add_epi32(y1, _mm512_madd_epi16(_mm512_set1_epi32(pairs[1][q + 1]),
                                                  _mm512_load_si512(blocks[b].pairs[1][q + 1])));
    }
    for (; q < PAIRS; ++q) {
      x0 = _mm512_add_epi32(x0, _mm512_madd_epi16(_mm512_set1_epi32(pairs[0][q]),
                                                  _mm512_load_si512(blocks[b].pairs[0][q])));
      y0 = _mm512_add_epi32(y0, _mm512_madd_epi16(_mm512_set1_epi32(pairs[1][q]),
                                                  _mm512_load_si512(blocks[b].pairs[1][q])));
    }
    _mm512_storeu_si512(out[b].dot[0], _mm512_add_epi32(x0, x1));
    _mm512_storeu_si512(out[b].dot[1], _mm512_add_epi32(y0, y1));
  }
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

DotsFn kernel_function(DotKernel kernel) {
  switch (kernel) {
#ifdef HB_X86_KERNELS
    case DotKernel::avx2:
      return dots_avx2;
    case DotKernel::avx512:
      return dots_avx512;
#endif
    default:
      return dots_portable;
  }
}

DotsFn active_dots = nullptr;  // chosen at the first guess unless select_dot_kernel chose

// The exact dot product of prototype |i|'s row |r| with |row|, for values too large for 32 bits.
INT64 exact_dot(const Bucket& bucket, INT32 i, int r, const INT16* row) {
  const INT16(*pairs)[BLOCK][2] = bucket.blocks[i / BLOCK].pairs[r];
  const int slot = i % BLOCK;
  INT64 dot = 0;
  for (int q = 0; q < PAIRS; ++q) {
    dot += INT64{row[2 * q]} * pairs[q][slot][0] + INT64{row[2 * q + 1]} * pairs[q][slot][1];
  }
  return dot;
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

// Doubles |bucket|'s room; new block slots hold zeros, so kernels may read whole blocks.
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
  ProtoHot* hot = static_cast<ProtoHot*>(std::realloc(bucket.hot, static_cast<std::size_t>(capacity) * sizeof(ProtoHot)));
  if (hot == nullptr) out_of_memory();
  bucket.hot = hot;
  ProtoSpread* spread =
      static_cast<ProtoSpread*>(std::realloc(bucket.spread, static_cast<std::size_t>(capacity) * sizeof(ProtoSpread)));
  if (spread == nullptr) out_of_memory();
  bucket.spread = spread;
  bucket.capacity = capacity;
}

// The best prototype of |bucket| for the resampled sample |xy|, by the rule of rec_Guess: the
// first, in training order, whose mean coefficient times 100 exceeds the truncated weight of the
// best before it.
void best_match(const Bucket& bucket, const GestureXY xy, LPINT16 g1, LPINT16 w1) {
  const RowStats s[2] = {row_stats(xy[0]), row_stats(xy[1])};
  // The cross sum of deviations expands to dot - ap * sum_s - as * sum_p + 50 * as * ap
  //   = dot - ap * (sum_s - 50 * as) - as * sum_p,
  // exact in 64 bits, so only the dot product depends on both rows.
  const INT64 rest[2] = {INT64{s[0].sum} - INT64{NUM_RESAMPLED} * s[0].mean,
                         INT64{s[1].sum} - INT64{NUM_RESAMPLED} * s[1].mean};
  // A prototype whose values are all within |exact_limit| has 50 products of at most
  // exact_limit * max_abs(sample) in magnitude, summing to at most INT32_MAX: its 32-bit dot
  // product is exact. Others get theirs in 64 bits.
  const INT32 exact_limit = INT32_MAX / (NUM_RESAMPLED * std::max(max_abs(xy), INT32{1}));
  double threshold = skip_threshold(*w1);
  const DotsFn dots_of = active_dots != nullptr ? active_dots : (active_dots = kernel_function(best_dot_kernel()));
  const int num_blocks = (bucket.count + BLOCK - 1) / BLOCK;
  BlockDots dots[CHUNK_BLOCKS];
  for (int first = 0; first < num_blocks; first += CHUNK_BLOCKS) {
    const int n = std::min(CHUNK_BLOCKS, num_blocks - first);
    dots_of(bucket.blocks + first, n, xy, dots);
    const INT32 end = std::min(bucket.count, (first + n) * BLOCK);
    for (INT32 i = first * BLOCK; i < end; ++i) {
      const ProtoHot& p = bucket.hot[i];
      const BlockDots& d = dots[i / BLOCK - first];
      INT64 sxy[2];
      for (int r = 0; r < 2; ++r) {
        const INT64 dot = p.max_abs <= exact_limit ? INT64{static_cast<INT32>(d.dot[r][i % BLOCK])}
                                                   : exact_dot(bucket, i, r, xy[r]);
        sxy[r] = dot - INT64{p.mean[r]} * rest[r] - INT64{s[r].mean} * p.sum[r];
      }
      const float est_x = static_cast<float>(sxy[0]) * p.recip[0] * s[0].recip;
      const float est_y = static_cast<float>(sxy[1]) * p.recip[1] * s[1].recip;
      if (!may_beat(est_x, est_y, threshold)) continue;
      const ProtoSpread& ps = bucket.spread[i];
      const float sum = coefficient(s[0].spread, ps.spread[0], sxy[0]) + coefficient(s[1].spread, ps.spread[1], sxy[1]);
      const float mean_compare = static_cast<float>(sum / 2.0);
      if (mean_compare * 100.0 > *w1) {
        // A similarity lies in -1..1; the limit only guards the conversion.
        const double weight = mean_compare * 100.0;
        *w1 = weight < 32767.0 ? static_cast<INT16>(weight) : INT16{32767};
        *g1 = p.char_num;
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
  active_dots = kernel_function(kernel);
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
  INT16 total_input_length = 0;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    total_input_length = wrap16(total_input_length + list_at(gesture, s)->num_items);
  }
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
    std::free(buckets[b].hot);
    std::free(buckets[b].spread);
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
  GestureXY xy;
  resample_gesture(gesture, xy);
  const INT32 i = bucket.count++;
  ProtoBlock& block = bucket.blocks[i / BLOCK];
  for (int r = 0; r < 2; ++r) {
    for (int q = 0; q < PAIRS; ++q) {
      block.pairs[r][q][i % BLOCK][0] = xy[r][2 * q];
      block.pairs[r][q][i % BLOCK][1] = xy[r][2 * q + 1];
    }
  }
  const RowStats x = row_stats(xy[0]);
  const RowStats y = row_stats(xy[1]);
  bucket.hot[i] = ProtoHot{{x.sum, y.sum}, {x.mean, y.mean}, {x.recip, y.recip}, max_abs(xy), char_code};
  bucket.spread[i] = ProtoSpread{{x.spread, y.spread}};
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
