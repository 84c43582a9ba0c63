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

// A guess runs in two phases. The first bounds every prototype's mean coefficient from above,
// cheaply, from a few coefficients of an orthogonal transform of each row (see UnitRow and
// bound_error); the second forms the exact coefficient only where the bound leaves room to reach
// the best weight, and applies the guess rule to those prototypes in training order. Why that is
// the answer of the plain loop over every prototype: see best_match.

// The transform is the orthonormal DCT-II of a 50-value row. Deviations from a row's mean are
// mostly smooth pen movement, whose energy lies in the lowest frequencies; the bound keeps
// frequencies 1 to COEFS (the constant term, the deviations' own mean, is below one unit) and the
// length of all the others.
constexpr int COEFS = 6;
// Prototypes are kept per stroke count, in training order, in blocks of BLOCK: one 512-bit register
// (or two 256-bit ones) holds one coefficient of all BLOCK prototypes, so a block's bounds come
// out side by side with no sums across lanes.
constexpr int BLOCK = 16;

// A row's deviations from its mean, divided by their length, in the transform's terms: |coef| the
// coefficients of frequencies 1 to COEFS, |rest| the length of the other 44, so that coef and rest
// together are a unit vector. A row without spread is taken as the unit vector (0, ..., 0, 1): its
// bound against any row is then the other row's |rest|, at least 0 (the coefficient of a row
// without spread against one with spread), and 1 against another such row (the coefficient of two).
struct UnitRow {
  float coef[COEFS];
  float rest;
};

struct alignas(64) BoundBlock {
  float coef[2][COEFS][BLOCK];  // per row (x, y), the UnitRow coefficients of the prototype in each slot
  float rest[2][BLOCK];         // per row, the UnitRow rest; 0 in slots past the count (bound 0)
};

// What a comparison needs of one 50-value row.
struct RowStats {
  INT32 mean;    // the sum of the values over 50, truncated toward zero
  INT64 spread;  // sum of squared deviations from |mean|
};

// Of each prototype, what the exact path reads.
struct ProtoExact {
  GestureXY xy;
  INT64 spread[2];
  INT32 mean[2];
  INT16 char_num;
};

// The prototypes of one stroke count.
struct Bucket {
  INT16 num_strokes;
  INT32 count;
  INT32 capacity;  // a multiple of BLOCK
  BoundBlock* blocks;
  ProtoExact* exact;
};

// The model: one bucket per stroke count seen in training, in order of first appearance. Kept
// until exit: the prototypes are the model until the program ends.
Bucket* buckets = nullptr;
INT32 num_buckets = 0;
INT32 bucket_capacity = 0;

// A guess's bounds, one per slot of the bucket's blocks, and the list of slots that pass; reused
// from guess to guess.
float* scratch_bounds = nullptr;
INT32* scratch_passing = nullptr;
INT32 scratch_capacity = 0;  // prototypes, a multiple of BLOCK

// The sample as the kernels take it.
struct SampleBound {
  UnitRow row[2];
};

// How far below the best weight / 100 a prototype's bound on its mean coefficient must lie for the
// prototype to be passed over: 2^-12, that is 4096u with u = 2^-24. The bound's proven error (see
// bound_error) stays below 30u.
constexpr double MARGIN = 1.0 / 4096.0;
// Added to a unit row's squared rest before the root: the computed 1 - (sum of squared leading
// coefficients) is off by less than 1e-12 (see bound_error, 1), so with it the rest is never short
// of the true one. It lengthens the rest by at most 2^-15 = 512u, far inside MARGIN.
constexpr double REST_CUSHION = 1.0 / 1073741824.0;  // 2^-30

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
  return {mean, spread};
}

// The rows of the transform that the bound keeps: frequencies 1 to COEFS of the orthonormal DCT-II,
// sqrt(2 / 50) cos(pi (j + 1/2) k / 50).
struct Transform {
  double row[COEFS][NUM_RESAMPLED];
  Transform() {
    const double pi = std::acos(-1.0);
    const double scale = std::sqrt(2.0 / NUM_RESAMPLED);
    for (int k = 0; k < COEFS; ++k) {
      for (int j = 0; j < NUM_RESAMPLED; ++j) row[k][j] = scale * std::cos(pi * (j + 0.5) * (k + 1) / NUM_RESAMPLED);
    }
  }
};

UnitRow unit_row(const INT16* values, const RowStats& stats) {
  static const Transform transform;
  UnitRow unit{};
  if (stats.spread == 0) {
    unit.rest = 1.0f;
    return unit;
  }
  const double length = std::sqrt(static_cast<double>(stats.spread));
  double head = 0.0;
  for (int k = 0; k < COEFS; ++k) {
    double c = 0.0;
    for (int j = 0; j < NUM_RESAMPLED; ++j) c += transform.row[k][j] * (values[j] - stats.mean);
    c /= length;
    head += c * c;
    unit.coef[k] = static_cast<float>(c);
  }
  unit.rest = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - head) + REST_CUSHION));
  return unit;
}

// The coefficient of the exact path: sxy / sqrt(sxx * syy), the product, root and quotient in
// double (the integers convert exactly: all lie below 2^38).
float coefficient(INT64 sxx, INT64 syy, INT64 sxy) {
  // A constant sequence has no spread: two constant sequences count as alike, one alone not.
  if (sxx == 0 || syy == 0) return sxx == 0 && syy == 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy)));
}

// The cross sum of deviations of two rows in 64 bits.
INT64 exact_cross_sum(const INT16* x, INT32 ax, const INT16* y, INT32 ay) {
  INT64 sxy = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) sxy += INT64{x[j] - ax} * (y[j] - ay);
  return sxy;
}

// mean_compare * 100.0 of rec_Guess for the sample |xy| (row statistics |s|) and prototype |p|,
// formed exactly as the plain loop forms it.
double hundredfold_similarity(const GestureXY xy, const RowStats s[2], const ProtoExact& p) {
  INT64 sxy[2];
  for (int r = 0; r < 2; ++r) sxy[r] = exact_cross_sum(xy[r], s[r].mean, p.xy[r], p.mean[r]);
  const float sum = coefficient(s[0].spread, p.spread[0], sxy[0]) + coefficient(s[1].spread, p.spread[1], sxy[1]);
  const float mean_compare = static_cast<float>(sum / 2.0);
  return mean_compare * 100.0;
}

// The integer weight of a similarity that beat the best: truncated toward zero. A similarity lies
// in -1..1; the limit only guards the conversion.
INT16 weight_of(double hundredfold) { return hundredfold < 32767.0 ? static_cast<INT16>(hundredfold) : INT16{32767}; }

// The threshold below which a bound (the sum of both rows') rules a prototype out against the best
// weight |weight| (0 to 100); see bound_error.
float skip_threshold(INT16 weight) { return static_cast<float>(0.02 * weight - 2.0 * MARGIN); }

// bound_error: why a prototype whose bound D lies below skip_threshold(W) has mean_compare * 100.0
// below W, for W from 0 to 100.
//
// Per row, with s the sample and p the prototype: let d_s, d_p be the deviations from the
// truncated means, Sss, Spp their spreads and Ssp their cross sum, exact integers below 2^38 in
// magnitude. When both spreads are positive, rho = Ssp / sqrt(Sss Spp) = <a, b>, where a and b are
// the orthonormal transforms of d_s and d_p divided by their lengths: unit vectors, as the
// transform keeps inner products. Split into the COEFS kept frequencies H and the rest R,
// Cauchy-Schwarz on R gives
//     rho = sum_H a_k b_k + sum_R a_k b_k <= sum_H a_k b_k + |a_R| |b_R| =: beta,
// and UnitRow holds a_H and |a_R|. When a row has no spread, rho below stands for the exact path's
// coefficient, 0 or 1 and formed without error, and beta (see UnitRow) is at least rho outright,
// its float products and sums exact. Let u = 2^-24, float's unit roundoff.
//  1. Stored values. A kept coefficient, a fifty-term sum in double of terms whose magnitudes add
//     up to at most |d| (Cauchy-Schwarz with the transform's unit row), divided by a length formed
//     in double, is within 1e-14 of a_k before it is rounded to float, and within u |a_k| + 1e-14
//     after. The computed 1 - sum_H a_k^2 is then within 1e-12 of |a_R|^2, so the stored rest, the
//     root of it plus REST_CUSHION, is at least |a_R| before its rounding to float and at least
//     |a_R| (1 - u) after.
//  2. The kernel forms beta~ = sum_H a~_k b~_k + a~_R b~_R in float in some order, with or without
//     fused multiply-adds: at most seven products and six additions, an error of at most 7.1u
//     times the sum of the terms' magnitudes, which by Cauchy-Schwarz on the stored vectors
//     (squared lengths at most 1 + REST_CUSHION + 2.1u by 1) is at most 1.01. Against beta the
//     stored values lose at most 2.1u on H (1 and Cauchy-Schwarz on the true unit vectors) and 2u
//     on the rest. So beta~ >= beta - 11.4u >= rho - 11.4u.
//  3. The bound is D = float(beta~_x + beta~_y), |sum| <= 2.1: D >= rho_x + rho_y - 25u.
//  4. The exact path forms c = float(Ssp / sqrt(Sss * Spp)) in double: the product, the root and
//     the quotient add a relative error below 3 * 2^-53, the rounding to float one of u, so
//     |c - rho| <= 1.01u. It then forms m = float(float(c_x + c_y) / 2): the float sum rounds by
//     at most u |c_x + c_y| <= 2.03u and the halving is exact, so m <= (rho_x + rho_y) / 2 + 2.03u.
//  5. The threshold T = float(0.02 W - 2 MARGIN) is off by at most 2.1u. When D < T:
//     rho_x + rho_y < 0.02 W - 2 MARGIN + 27.1u, and with 4, m < 0.01 W - MARGIN + 15.6u, so
//     m * 100 < W - 100 (MARGIN - 15.6u), which lies more than 0.02 below W; the double product
//     m * 100.0, rounded by far less than that, is below W.
// The kernels evaluate the same sums in their own orders; the proof holds for any order.
inline bool passes(float bound, float threshold) { return !(bound < threshold); }

// The kernels, each in two passes over the blocks of a bucket. The first forms every slot's bound,
// each row's kept coefficients and rest multiplied with the sample's and summed, then the two rows'
// sums added, and returns the index of a slot with the largest bound. The second lists, in
// increasing order, every slot whose bound passes a threshold.
struct Kernel {
  INT32 (*bound_all)(const BoundBlock* blocks, INT32 num_blocks, const SampleBound& sample, float* bounds);
  INT32 (*passing)(const float* bounds, INT32 num_blocks, float threshold, INT32* out);
};

INT32 bound_all_portable(const BoundBlock* blocks, INT32 num_blocks, const SampleBound& sample, float* bounds) {
  INT32 best = 0;
  float most = -std::numeric_limits<float>::infinity();
  for (INT32 b = 0; b < num_blocks; ++b) {
    // Slots innermost, so that a compiler can keep a block's sums in vector registers.
    float rows[2][BLOCK];
    for (int r = 0; r < 2; ++r) {
      for (int slot = 0; slot < BLOCK; ++slot) rows[r][slot] = sample.row[r].rest * blocks[b].rest[r][slot];
      for (int k = 0; k < COEFS; ++k) {
        for (int slot = 0; slot < BLOCK; ++slot) rows[r][slot] += sample.row[r].coef[k] * blocks[b].coef[r][k][slot];
      }
    }
    float* out = bounds + b * BLOCK;
    for (int slot = 0; slot < BLOCK; ++slot) out[slot] = rows[0][slot] + rows[1][slot];
    for (int slot = 0; slot < BLOCK; ++slot) {
      if (out[slot] > most) {
        most = out[slot];
        best = b * BLOCK + slot;
      }
    }
  }
  return best;
}

INT32 passing_portable(const float* bounds, INT32 num_blocks, float threshold, INT32* out) {
  INT32 n = 0;
  for (INT32 i = 0; i < num_blocks * BLOCK; ++i) {
    if (passes(bounds[i], threshold)) out[n++] = i;
  }
  return n;
}

// The slot of the largest of the per-lane maxima |most| (lane l's found in block |where[l]|).
INT32 best_lane(const float most[BLOCK], const INT32 where[BLOCK]) {
  int lane = 0;
  for (int l = 1; l < BLOCK; ++l) {
    if (most[l] > most[lane]) lane = l;
  }
  return where[lane] * BLOCK + lane;
}

#ifdef HB_X86_KERNELS
// The sample's values are broadcast once per guess and stay in registers; per block, each row's
// sum is one chain of fused multiply-adds per register (the bound's proof allows any rounding
// order, fused or not). Lanes are slots: the largest bound is kept per lane with the block it
// came from, and only the 16 lanes are compared at the end.
__attribute__((target("avx2,fma"))) INT32 bound_all_avx2(const BoundBlock* blocks, INT32 num_blocks,
                                                         const SampleBound& sample, float* bounds) {
  __m256 coef[2][COEFS];
  __m256 rest[2];
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < COEFS; ++k) coef[r][k] = _mm256_set1_ps(sample.row[r].coef[k]);
    rest[r] = _mm256_set1_ps(sample.row[r].rest);
  }
  __m256 most[2] = {_mm256_set1_ps(-std::numeric_limits<float>::infinity()),
                    _mm256_set1_ps(-std::numeric_limits<float>::infinity())};
  __m256i where[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  for (INT32 b = 0; b < num_blocks; ++b) {
    const BoundBlock& block = blocks[b];
    const __m256i here = _mm256_set1_epi32(b);
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      __m256 rows[2];
#pragma GCC unroll 2
      for (int r = 0; r < 2; ++r) {
        __m256 acc = _mm256_mul_ps(rest[r], _mm256_load_ps(block.rest[r] + 8 * h));
#pragma GCC unroll 8
        for (int k = 0; k < COEFS; ++k)
          acc = _mm256_fmadd_ps(coef[r][k], _mm256_load_ps(block.coef[r][k] + 8 * h), acc);
        rows[r] = acc;
      }
      const __m256 sum = _mm256_add_ps(rows[0], rows[1]);
      _mm256_storeu_ps(bounds + b * BLOCK + 8 * h, sum);
      const __m256 higher = _mm256_cmp_ps(sum, most[h], _CMP_GT_OQ);
      most[h] = _mm256_blendv_ps(most[h], sum, higher);
      where[h] = _mm256_blendv_epi8(where[h], here, _mm256_castps_si256(higher));
    }
  }
  float lane_most[BLOCK];
  INT32 lane_where[BLOCK];
  for (int h = 0; h < 2; ++h) {
    _mm256_storeu_ps(lane_most + 8 * h, most[h]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lane_where + 8 * h), where[h]);
  }
  return best_lane(lane_most, lane_where);
}

// NLT_UQ is "not (a < b)", true for NaN, as passes is.
__attribute__((target("avx2"))) INT32 passing_avx2(const float* bounds, INT32 num_blocks, float threshold, INT32* out) {
  const __m256 t = _mm256_set1_ps(threshold);
  INT32 n = 0;
  for (INT32 b = 0; b < num_blocks; ++b) {
    UINT32 bits =
        static_cast<UINT32>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(bounds + b * BLOCK), t, _CMP_NLT_UQ))) |
        static_cast<UINT32>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(bounds + b * BLOCK + 8), t, _CMP_NLT_UQ)))
            << 8;
    for (; bits != 0; bits &= bits - 1) out[n++] = b * BLOCK + __builtin_ctz(bits);
  }
  return n;
}

__attribute__((target("avx512f"))) INT32 bound_all_avx512(const BoundBlock* blocks, INT32 num_blocks,
                                                          const SampleBound& sample, float* bounds) {
  __m512 coef[2][COEFS];
  __m512 rest[2];
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < COEFS; ++k) coef[r][k] = _mm512_set1_ps(sample.row[r].coef[k]);
    rest[r] = _mm512_set1_ps(sample.row[r].rest);
  }
  __m512 most = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
  __m512i where = _mm512_setzero_si512();
  for (INT32 b = 0; b < num_blocks; ++b) {
    const BoundBlock& block = blocks[b];
    // Four chains of additions, each row's coefficients split in two, rather than one per row:
    // one register per block leaves a chain of seven dependent multiply-adds per row.
    __m512 part[2][2];
#pragma GCC unroll 2
    for (int r = 0; r < 2; ++r) {
      part[r][0] = _mm512_mul_ps(rest[r], _mm512_load_ps(block.rest[r]));
      part[r][1] = _mm512_mul_ps(coef[r][COEFS - 1], _mm512_load_ps(block.coef[r][COEFS - 1]));
#pragma GCC unroll 8
      for (int k = 0; k < COEFS - 1; ++k)
        part[r][k & 1] = _mm512_fmadd_ps(coef[r][k], _mm512_load_ps(block.coef[r][k]), part[r][k & 1]);
    }
    const __m512 sum = _mm512_add_ps(_mm512_add_ps(part[0][0], part[0][1]), _mm512_add_ps(part[1][0], part[1][1]));
    _mm512_store_ps(bounds + b * BLOCK, sum);
    const __mmask16 higher = _mm512_cmp_ps_mask(sum, most, _CMP_GT_OQ);
    most = _mm512_mask_mov_ps(most, higher, sum);
    where = _mm512_mask_mov_epi32(where, higher, _mm512_set1_epi32(b));
  }
  float lane_most[BLOCK];
  INT32 lane_where[BLOCK];
  _mm512_storeu_ps(lane_most, most);
  _mm512_storeu_si512(lane_where, where);
  return best_lane(lane_most, lane_where);
}

__attribute__((target("avx512f"))) INT32 passing_avx512(const float* bounds, INT32 num_blocks, float threshold,
                                                        INT32* out) {
  const __m512 t = _mm512_set1_ps(threshold);
  INT32 n = 0;
  for (INT32 b = 0; b < num_blocks; ++b) {
    UINT32 bits = _mm512_cmp_ps_mask(_mm512_load_ps(bounds + b * BLOCK), t, _CMP_NLT_UQ);
    for (; bits != 0; bits &= bits - 1) out[n++] = b * BLOCK + __builtin_ctz(bits);
  }
  return n;
}
#endif

bool kernel_available(DotKernel kernel) {
  switch (kernel) {
    case DotKernel::portable:
      return true;
#ifdef HB_X86_KERNELS
    case DotKernel::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case DotKernel::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#endif
    default:
      return false;
  }
}

const Kernel* kernel_function(DotKernel kernel) {
  static const Kernel portable = {bound_all_portable, passing_portable};
#ifdef HB_X86_KERNELS
  static const Kernel avx2 = {bound_all_avx2, passing_avx2};
  static const Kernel avx512 = {bound_all_avx512, passing_avx512};
#endif
  switch (kernel) {
#ifdef HB_X86_KERNELS
    case DotKernel::avx2:
      return &avx2;
    case DotKernel::avx512:
      return &avx512;
#endif
    default:
      return &portable;
  }
}

const Kernel* active_kernel = nullptr;  // chosen at the first guess unless select_dot_kernel chose

// The kernel named by HB_CORR_KERNEL, for tests and benchmarks that run one kernel on purpose; the
// fastest one when it is unset or empty. A name that is no kernel, or one this processor lacks,
// ends the program: a run asked for one kernel must not time or check another.
const Kernel* kernel_from_environment() {
  const char* name = std::getenv("HB_CORR_KERNEL");
  if (name == nullptr || *name == '\0') return kernel_function(best_dot_kernel());
  static const struct {
    const char* name;
    DotKernel kernel;
    const char* lacking;
  } kernels[] = {
      {"avx512", DotKernel::avx512, "\nHB_CORR_KERNEL=avx512: this processor or build lacks the kernel\n"},
      {"avx2", DotKernel::avx2, "\nHB_CORR_KERNEL=avx2: this processor or build lacks the kernel\n"},
      {"portable", DotKernel::portable, ""},
  };
  for (const auto& k : kernels) {
    if (std::strcmp(name, k.name) != 0) continue;
    if (!kernel_available(k.kernel)) FatalError(k.lacking);
    return kernel_function(k.kernel);
  }
  // The value itself is not echoed: it could hold anything, terminal controls included.
  FatalError("\nHB_CORR_KERNEL names no kernel: expected avx512, avx2 or portable\n");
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
  buckets[num_buckets] = Bucket{num_strokes, 0, 0, nullptr, nullptr};
  return buckets[num_buckets++];
}

// Doubles |bucket|'s room. New blocks hold zeros (a bound of 0 in every slot), so kernels may read
// whole blocks; the search looks at no slot past the count.
void grow(Bucket& bucket) {
  const INT32 capacity = bucket.capacity == 0 ? BLOCK : bucket.capacity * 2;
  const std::size_t old_bytes = static_cast<std::size_t>(bucket.capacity / BLOCK) * sizeof(BoundBlock);
  const std::size_t new_bytes = static_cast<std::size_t>(capacity / BLOCK) * sizeof(BoundBlock);
  BoundBlock* blocks = static_cast<BoundBlock*>(std::aligned_alloc(alignof(BoundBlock), new_bytes));
  if (blocks == nullptr) out_of_memory();
  if (old_bytes > 0) std::memcpy(blocks, bucket.blocks, old_bytes);
  std::memset(reinterpret_cast<char*>(blocks) + old_bytes, 0, new_bytes - old_bytes);
  std::free(bucket.blocks);
  bucket.blocks = blocks;
  ProtoExact* exact =
      static_cast<ProtoExact*>(std::realloc(bucket.exact, static_cast<std::size_t>(capacity) * sizeof(ProtoExact)));
  if (exact == nullptr) out_of_memory();
  bucket.exact = exact;
  bucket.capacity = capacity;
}

// Room for the bounds of |count| prototypes; the guess's own memory, not the model's, but a guess
// that cannot have it cannot go on either.
void reserve_scratch(INT32 count) {
  if (count <= scratch_capacity) return;
  INT32 capacity = scratch_capacity == 0 ? 1024 : scratch_capacity;
  while (capacity < count) capacity *= 2;
  // Aligned to the cache line: the kernels store and load whole blocks of 64 bytes, and a block
  // split over two lines costs the AVX-512 kernel a split access at every one. Nothing in it
  // outlives a guess, so nothing is copied over.
  std::free(scratch_bounds);
  scratch_bounds = static_cast<float*>(std::aligned_alloc(64, static_cast<std::size_t>(capacity) * sizeof(float)));
  if (scratch_bounds == nullptr) out_of_memory();
  std::free(scratch_passing);
  scratch_passing = static_cast<INT32*>(std::malloc(static_cast<std::size_t>(capacity) * sizeof(INT32)));
  if (scratch_passing == nullptr) out_of_memory();
  scratch_capacity = capacity;
}

// The best prototype of |bucket| for the resampled sample |xy|, by the rule of rec_Guess; |g1| and
// |w1| hold 0 on entry.
//
// The rule restated. Let v_i = mean_compare * 100.0 of prototype i, in training order; the rule
// starts from w = 0 and, whenever v_i > w, sets w = trunc(v_i) and g to i's character. Let W be
// the final w.
//  a. W = max(0, max_i trunc(v_i)): w only ever holds 0 or some trunc(v_j), and at the prototype k
//     of the largest trunc(v_k) = M either w is M already or v_k >= M > w and w becomes M.
//  b. Every prototype with v_i > W replaces (w <= W < v_i at its turn), and after one of them w is
//     W (trunc(v_i) is at least W and at most W by a), so later only v > W replaces: when some
//     v_i > W, g is the character of the last prototype with v > W.
//  c. When none has v > W: for W = 0 nothing ever replaced (that needs v > w >= 0 = W), and g = 0;
//     for W >= 1, every prototype before the first f with v_f = W has v < W, so w < W at f's turn,
//     f replaces, and nothing after it does: g is the character of the first prototype with v = W.
// So the answer depends only on W and on the prototypes with v >= W, in order. The rule run over
// any subsequence that holds every prototype with v >= W gives the same answer: its own W is W
// (the largest trunc(v_i) is in it when W >= 1; when W = 0 no trunc in it exceeds 0), and a to c
// then pick the same prototype and weight.
//
// The search. Phase one bounds every prototype (the kernel); the one with the largest bound is
// formed exactly, and its weight W0 (0 when its v is not above 0) is at most W by a. Phase two
// walks the prototypes in training order and runs the rule over every one whose bound does not
// prove v < max(W0, w), where w is the rule's own weight so far; both are at most W, so every
// prototype with v >= W is among those run, and the answer is the plain loop's. The proof of the
// bound is at bound_error.
void best_match(const Bucket& bucket, const GestureXY xy, LPINT16 g1, LPINT16 w1) {
  const RowStats s[2] = {row_stats(xy[0]), row_stats(xy[1])};
  const SampleBound sample = {{unit_row(xy[0], s[0]), unit_row(xy[1], s[1])}};
  const Kernel& kernel = *(active_kernel != nullptr ? active_kernel : (active_kernel = kernel_from_environment()));
  const INT32 num_blocks = (bucket.count + BLOCK - 1) / BLOCK;
  reserve_scratch(num_blocks * BLOCK);
  const float* const bounds = scratch_bounds;
  INT32 seed = kernel.bound_all(bucket.blocks, num_blocks, sample, scratch_bounds);
  // A slot past the count (bound 0) when every bound lies below 0: any prototype seeds.
  if (seed >= bucket.count) seed = 0;
  const double seed_value = hundredfold_similarity(xy, s, bucket.exact[seed]);
  INT16 floor_weight = seed_value > 0.0 ? weight_of(seed_value) : INT16{0};

  float threshold = skip_threshold(floor_weight);
  const INT32 num_passing = kernel.passing(bounds, num_blocks, threshold, scratch_passing);
  for (INT32 n = 0; n < num_passing; ++n) {
    const INT32 i = scratch_passing[n];
    if (i >= bucket.count) break;
    if (!passes(bounds[i], threshold)) continue;  // ruled out by a weight found since the list
    const ProtoExact& p = bucket.exact[i];
    const double value = hundredfold_similarity(xy, s, p);
    if (value > *w1) {
      *w1 = weight_of(value);
      *g1 = p.char_num;
      if (*w1 > floor_weight) {
        floor_weight = *w1;
        threshold = skip_threshold(floor_weight);
      }
    }
  }
}

}  // namespace

// AVX-512 before AVX2: on the AVX-512 processor this was measured on (an AMD EPYC), the two ran
// corrtest within a few percent of each other on the digits and upper case, with AVX-512 ahead by
// a tenth on lower case, whose buckets of some 16,000 prototypes outgrow the second-level cache.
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
    std::free(buckets[b].exact);
  }
  std::free(buckets);
  buckets = nullptr;
  num_buckets = 0;
  bucket_capacity = 0;
  // Read once, at the start, so that a name that is no kernel stops the run before it trains; a
  // kernel chosen through select_dot_kernel stays.
  if (active_kernel == nullptr) active_kernel = kernel_from_environment();
}

void rec_EndTraining() {}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("\n>For char %d (%c), number strokes = %d", char_code, char_code, stroke_count(gesture));
  Bucket& bucket = bucket_for(stroke_count(gesture));
  if (bucket.count == bucket.capacity) grow(bucket);
  const INT32 i = bucket.count++;
  ProtoExact& p = bucket.exact[i];
  resample_gesture(gesture, p.xy);
  BoundBlock& block = bucket.blocks[i / BLOCK];
  const int slot = i % BLOCK;
  for (int r = 0; r < 2; ++r) {
    const RowStats stats = row_stats(p.xy[r]);
    const UnitRow unit = unit_row(p.xy[r], stats);
    for (int k = 0; k < COEFS; ++k) block.coef[r][k][slot] = unit.coef[k];
    block.rest[r][slot] = unit.rest;
    p.spread[r] = stats.spread;
    p.mean[r] = stats.mean;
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
