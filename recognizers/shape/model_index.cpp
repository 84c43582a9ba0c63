#include "model_index.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "counted_array.h"
#include "geometry.h"
#include "h_mem.h"
#include "match_rules.h"
#include "matching.h"

namespace {

using namespace match_rules;

// Where a feature lies: relative to its description's feature-box centre, and the move from
// that centre to its own box centre.
struct Place {
  INT16 rel_v, rel_h;
  Move from_centre;
};

struct LoopEntry {
  Place place;
  INT16 area_pct;
  double end_dir;
};

struct SegEntry {
  Place place;
  INT16 chord_pct;
  double chord_dir, end_dir, bulge;
};

// What the score reads of a description besides its features, which lie in its bucket's arrays
// from |first_loop| and |first_seg| on.
struct Entry {
  INT32 index;  // in training order
  INT32 compass_id, quadrant_id, octant_id;
  BYTE start_region, end_region;
  double width, height;
  double near;  // near_distance of the box
  // The squares of near and of twice near rounded up to whole units (see position_points).
  std::int64_t near_sq, twice_near_sq;
  INT32 first_loop, num_loops;
  INT32 first_seg, num_segs;
};

// What the bound before the walks reads of a stored description (see entry_bound): 16 bytes, so
// that the pass over a bucket reads little more than this array.
struct Bound {
  INT32 compass_id, quadrant_id;
  WORD lengths;  // letters of its compass, quadrant and octant strings: c x 81 + q x 9 + o
  BYTE start_region, end_region;
  BYTE counts;  // its loops and segments, each clamped to CLAMPED_COUNT: loops x 16 + segments
};
static_assert(sizeof(Bound) == 16);

// A count of loops or segments from which on the bound takes the most points any walk gives.
constexpr INT32 CLAMPED_COUNT = 15;
constexpr INT32 NUM_LENGTHS = MAX_LETTERS + 1;
constexpr INT32 NUM_LENGTH_KEYS = NUM_LENGTHS * NUM_LENGTHS * NUM_LENGTHS;
constexpr INT32 NUM_COUNT_KEYS = 16 * 16;

struct Bucket {
  INT16 num_strokes;
  CountedArray<Bound> bounds;  // one per entry, in the same order
  CountedArray<Entry> entries;
  CountedArray<LoopEntry> loops;
  CountedArray<SegEntry> segs;
};

// The distinct strings of one kind, each with the id of its first appearance, and the scores
// of the current test sample against them (-1 for not yet scored).
struct StringTable {
  struct Key {
    std::uint64_t letters;
    INT32 id;
  };
  CountedArray<Key> sorted;                  // by letters
  CountedArray<char[MAX_LETTERS + 1]> text;  // by id
  CountedArray<BYTE> length;                 // by id: the letters of the string
  CountedArray<INT16> score;                 // by id

  static std::uint64_t letters_of(const char* s) {
    std::uint64_t key = 0;
    for (int k = 0; k < MAX_LETTERS && s[k] != '\0'; ++k)
      key |= std::uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
    return key;
  }

  // Where |letters| lies or would go in |sorted|.
  INT32 slot_of(std::uint64_t letters) const {
    INT32 lo = 0, hi = sorted.size;
    while (lo < hi) {
      const INT32 mid = lo + (hi - lo) / 2;
      if (sorted[mid].letters < letters) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // The id of |s|, or -1 when no stored description has it. Strings of at most MAX_LETTERS
  // letters are identical exactly when their ids are.
  INT32 find(const char* s) const {
    const std::uint64_t letters = letters_of(s);
    const INT32 lo = slot_of(letters);
    return lo < sorted.size && sorted[lo].letters == letters ? sorted[lo].id : -1;
  }

  INT32 intern(const char* s) {
    const std::uint64_t letters = letters_of(s);
    const INT32 lo = slot_of(letters);
    if (lo < sorted.size && sorted[lo].letters == letters) return sorted[lo].id;
    const INT32 id = text.size;
    sorted.reserve(sorted.size + 1);
    std::memmove(&sorted[lo + 1], &sorted[lo], static_cast<std::size_t>(sorted.size - lo) * sizeof(Key));
    sorted[lo] = Key{letters, id};
    ++sorted.size;
    text.reserve(id + 1);
    std::memset(text[id], 0, sizeof text[id]);
    const std::size_t letters_held = strnlen(s, MAX_LETTERS);
    std::memcpy(text[id], s, letters_held);
    ++text.size;
    length.push(static_cast<BYTE>(letters_held));
    score.push(-1);
    return id;
  }

  void forget_scores() {
    if (score.size > 0) std::memset(score.data, 0xff, static_cast<std::size_t>(score.size) * sizeof(INT16));
  }

  // The test sample's points for string |id|: |factor| x the letters matched, plus |bonus| when
  // it is the sample's own string, of id |sample_id|.
  INT16 score_of(INT32 id, const char* sample, INT32 sample_id, INT32 factor, INT16 bonus) {
    INT16& known = score[id];
    if (known < 0) {
      known = static_cast<INT16>(factor * string_similarity(sample, text[id]) + (id == sample_id ? bonus : 0));
    }
    return known;
  }

  void release() {
    sorted.release();
    text.release();
    length.release();
    score.release();
  }
};

CountedArray<Bucket> buckets;  // by stroke count
StringTable compass_strings, quadrant_strings, octant_strings;

// The test sample of the current guess, laid out as a stored one.
Bucket sample_features;

INT32 count_of(const List* list) { return list == nullptr ? 0 : list->num_items; }

template <typename Feat>
const Feat& feat_at(const List* feats, INT32 k) {
  return *static_cast<const Feat*>(feats->items[k].ptr);
}

template <typename Feat>
Place place_of(const shape_desc& d, const Feat& f) {
  return Place{f.rel_v, f.rel_h, move_of(VHPoint{d.centre_v, d.centre_h}, VHPoint{f.centre_v, f.centre_h})};
}

// ceil(x) squared, for 0 <= x < 2^31.
std::int64_t ceil_squared(double x) {
  const auto c = static_cast<std::int64_t>(std::ceil(x));
  return c * c;
}

// Appends the features of |d| to |b|'s arrays and returns its entry (index and strings unset).
Entry lay_out(const shape_desc& d, Bucket* b) {
  Entry e{};
  e.start_region = d.start_region;
  e.end_region = d.end_region;
  e.width = side(d.min_h, d.max_h);
  e.height = side(d.min_v, d.max_v);
  e.near = near_distance(e.width, e.height);
  e.near_sq = ceil_squared(e.near);
  e.twice_near_sq = ceil_squared(e.near * 2.0);
  e.first_loop = b->loops.size;
  e.num_loops = count_of(d.loop_feats);
  for (INT32 k = 0; k < e.num_loops; ++k) {
    const loop_feat& f = feat_at<loop_feat>(d.loop_feats, k);
    b->loops.push(LoopEntry{place_of(d, f), f.area_pct, f.end_dir});
  }
  e.first_seg = b->segs.size;
  e.num_segs = count_of(d.seg_feats);
  for (INT32 k = 0; k < e.num_segs; ++k) {
    const seg_feat& f = feat_at<seg_feat>(d.seg_feats, k);
    b->segs.push(SegEntry{place_of(d, f), f.chord_pct, f.chord_dir, f.end_dir, f.bulge});
  }
  return e;
}

// The bucket of stroke count |n|, or where it would go.
INT32 bucket_slot(INT16 n) {
  INT32 k = 0;
  while (k < buckets.size && buckets[k].num_strokes < n) ++k;
  return k;
}

// with_position of the features' distance, without its square root. The distance the rule
// compares is the square root of the integer d2 truncated (exactly the integer square root, since
// d2 < 2^32) and narrowed to 16 bits. A whole number k lies below x exactly when k < ceil(x), that
// is when d2 < ceil(x)^2; a distance of 32768 or more wraps to a negative value, below every near
// distance.
INT16 position_points(INT16 p, const Place& a, const Place& b, const Entry& stored) {
  const std::int64_t dh = sub16(b.rel_h, a.rel_h);
  const std::int64_t dv = sub16(b.rel_v, a.rel_v);
  const std::int64_t d2 = dh * dh + dv * dv;
  const bool wraps = d2 >= std::int64_t{32768} * 32768;
  if (wraps || d2 < stored.near_sq) return static_cast<INT16>(p + 2);
  if (d2 < stored.twice_near_sq && turn_between(a.from_centre, b.from_centre) < PI_4) return static_cast<INT16>(p + 2);
  return 0;
}

// The loop walk of the sample (|a| in sample_features) against stored entry |b| of bucket |bk|.
INT16 loop_points(const Entry& a, const Entry& b, const Bucket& bk) {
  const LoopEntry* la = sample_features.loops.data;
  const LoopEntry* lb = bk.loops.data + b.first_loop;
  return loop_walk(a.num_loops, b.num_loops, [&](INT32 i, INT32 j) {
    const INT32 area_diff = std::abs(INT32{sub16(la[i].area_pct, lb[j].area_pct)});
    INT16 p = position_points(loop_pair_points(area_diff, la[i].end_dir, lb[j].end_dir), la[i].place, lb[j].place, b);
    if (area_diff > 50) p = static_cast<INT16>(p - 1);
    return p;
  });
}

// The segment walk of the sample against stored entry |b| of bucket |bk|.
INT16 segment_points(const Entry& a, const Entry& b, const Bucket& bk) {
  const SegEntry* sa = sample_features.segs.data;
  const SegEntry* sb = bk.segs.data + b.first_seg;
  return segment_walk(a.num_segs, b.num_segs, [&](INT32 i, INT32 j) {
    const INT32 dl = std::abs(INT32{sub16(sa[i].chord_pct, sb[j].chord_pct)});
    INT16 p = segment_pair_points(dl, sa[i].bulge, sb[j].bulge, sa[i].end_dir, sb[j].end_dir, sa[i].chord_dir,
                                  sb[j].chord_dir);
    p = position_points(p, sa[i].place, sb[j].place, b);
    if (dl > 30) p = static_cast<INT16>(p - 1);
    return p;
  });
}

BYTE clamped(INT32 count) { return static_cast<BYTE>(count < CLAMPED_COUNT ? count : CLAMPED_COUNT); }

// The test sample of the current guess: its entry, its strings and their ids (-1 for a string no
// stored description has), and the two tables of entry_bound.
struct Guess {
  const shape_desc* desc;
  Entry entry;
  INT32 compass_id, quadrant_id, octant_id;
  BYTE compass_len, quadrant_len, octant_len;
  // By Bound::lengths: the most points the three strings can give, identity bonuses aside.
  INT16 length_points[NUM_LENGTH_KEYS];
  // By Bound::counts: the most points of the two count bonuses and the two walks.
  INT16 count_points[NUM_COUNT_KEYS];
};
Guess guess;

BYTE shorter(BYTE a, BYTE b) { return a < b ? a : b; }

void prepare_guess(const shape_desc& sample) {
  guess.desc = &sample;
  sample_features.loops.size = 0;
  sample_features.segs.size = 0;
  guess.entry = lay_out(sample, &sample_features);
  guess.compass_id = compass_strings.find(sample.compass);
  guess.quadrant_id = quadrant_strings.find(sample.quadrant);
  guess.octant_id = octant_strings.find(sample.octant);
  guess.compass_len = static_cast<BYTE>(strnlen(sample.compass, MAX_LETTERS));
  guess.quadrant_len = static_cast<BYTE>(strnlen(sample.quadrant, MAX_LETTERS));
  guess.octant_len = static_cast<BYTE>(strnlen(sample.octant, MAX_LETTERS));
  compass_strings.forget_scores();
  quadrant_strings.forget_scores();
  octant_strings.forget_scores();
  INT32 key = 0;
  for (BYTE c = 0; c < NUM_LENGTHS; ++c) {
    for (BYTE q = 0; q < NUM_LENGTHS; ++q) {
      for (BYTE o = 0; o < NUM_LENGTHS; ++o) {
        guess.length_points[key++] = static_cast<INT16>(
            2 * shorter(guess.compass_len, c) + 2 * shorter(guess.quadrant_len, q) + shorter(guess.octant_len, o));
      }
    }
  }
  const INT32 na = guess.entry.num_loops, ns = guess.entry.num_segs;
  for (INT32 nl = 0; nl <= CLAMPED_COUNT; ++nl) {
    // A clamped count stands for every count from CLAMPED_COUNT on: any bonus, any walk.
    const INT32 loops = nl < CLAMPED_COUNT ? (nl == na ? SAME_LOOP_COUNT_BONUS : 0) + loop_walk_most(na, nl)
                                           : SAME_LOOP_COUNT_BONUS + LOOP_WALK_MOST;
    for (INT32 nsb = 0; nsb <= CLAMPED_COUNT; ++nsb) {
      const INT32 segs = nsb < CLAMPED_COUNT ? (nsb == ns ? SAME_SEGMENT_COUNT_BONUS : 0) + segment_walk_most(ns, nsb)
                                             : SAME_SEGMENT_COUNT_BONUS + SEGMENT_WALK_MOST;
      guess.count_points[nl * 16 + nsb] = static_cast<INT16>(loops + segs);
    }
  }
}

// The bound. For equal stroke counts match_shapes scores the sample A against a stored B as
//   s = P(S + R) + C + L + G
// with S the points of the three strings, R those of the two regions, P the proportion rule,
// C the two count bonuses and L, G the points of the loop and the segment walk. Each part has an
// upper bound that costs no walk and no string comparison:
// - string_similarity (p, q) <= min(letters of p, letters of q), since every letter it counts
//   moves both strings on by at least one; the identity bonus is paid exactly when the two
//   interned ids are equal. So S <= 2 min(c) + 10 [same compass] + 2 min(q) + 10 [same
//   quadrant] + min(o), and S >= 0.
// - P(x) is x + 1, x or -1; for x = S + R >= 0 each is at most x + 1.
// - C is at most the bonuses for the counts, and L and G at most loop_walk_most and
//   segment_walk_most (see match_rules.h); for counts clamped at CLAMPED_COUNT, 2 + LOOP_WALK_MOST
//   and 1 + SEGMENT_WALK_MOST.
// The sum is then at most 2 x 8 + 10 + 2 x 8 + 10 + 8 + 14 + 1 + 3 + 20 + 10 = 108 and s at least
// -1, so the wrap of the score into 16 bits changes neither. guess_shape replaces its leader only
// on a score strictly above it: an entry whose bound is at most the leader's score cannot take
// the lead, nor change which of equal scores came first, and is passed over.
INT32 entry_bound(const Bound& b, const Entry& a) {
  INT32 most = guess.length_points[b.lengths] + guess.count_points[b.counts] + 1;
  if (b.compass_id == guess.compass_id) most += IDENTICAL_STRING_BONUS;
  if (b.quadrant_id == guess.quadrant_id) most += IDENTICAL_STRING_BONUS;
  if (b.start_region == a.start_region) most += SAME_REGION_BONUS;
  if (b.end_region == a.end_region) most += SAME_REGION_BONUS;
  return most;
}

// match_shapes of the sample against stored entry |k| of |bk| when that score is above |best|;
// otherwise false, as soon as a sharper bound than entry_bound shows it cannot be. The parts of
// the bound are replaced by their exact values one at a time, cheapest first: the proportion
// rule (when the boxes are far apart no string or region counts), then the strings, each
// computed at most once per guess, then the walks.
bool score_above(const Bucket& bk, INT32 k, INT32 best, INT16* score) {
  const Entry& a = guess.entry;
  const Entry& b = bk.entries[k];
  const Bound& bound = bk.bounds[k];
  const INT32 rule = with_proportions(0, a.width, a.height, b.width, b.height);  // -1 for far apart
  const INT32 counts = (a.num_loops == b.num_loops ? SAME_LOOP_COUNT_BONUS : 0) +
                       (a.num_segs == b.num_segs ? SAME_SEGMENT_COUNT_BONUS : 0);
  const INT32 loops_most = loop_walk_most(a.num_loops, b.num_loops);
  const INT32 segs_most = segment_walk_most(a.num_segs, b.num_segs);
  INT32 head = -1;  // P(S + R)
  if (rule >= 0) {
    INT32 compass = 2 * shorter(guess.compass_len, compass_strings.length[bound.compass_id]) +
                    (bound.compass_id == guess.compass_id ? IDENTICAL_STRING_BONUS : 0);
    INT32 quadrant = 2 * shorter(guess.quadrant_len, quadrant_strings.length[bound.quadrant_id]) +
                     (bound.quadrant_id == guess.quadrant_id ? IDENTICAL_STRING_BONUS : 0);
    INT32 octant = shorter(guess.octant_len, octant_strings.length[b.octant_id]);
    INT32 regions = (a.start_region == b.start_region ? SAME_REGION_BONUS : 0) +
                    (a.end_region == b.end_region ? SAME_REGION_BONUS : 0);
    const INT32 rest = regions + rule + counts + loops_most + segs_most;
    if (compass + quadrant + octant + rest <= best) return false;
    compass =
        compass_strings.score_of(bound.compass_id, guess.desc->compass, guess.compass_id, 2, IDENTICAL_STRING_BONUS);
    if (compass + quadrant + octant + rest <= best) return false;
    quadrant = quadrant_strings.score_of(bound.quadrant_id, guess.desc->quadrant, guess.quadrant_id, 2,
                                         IDENTICAL_STRING_BONUS);
    if (compass + quadrant + octant + rest <= best) return false;
    octant = octant_strings.score_of(b.octant_id, guess.desc->octant, guess.octant_id, 1, 0);
    head = compass + quadrant + octant + regions + rule;
  }
  if (head + counts + loops_most + segs_most <= best) return false;
  const INT32 loops = loop_points(a, b, bk);
  if (head + counts + loops + segs_most <= best) return false;
  const INT32 s = head + counts + loops + segment_points(a, b, bk);
  if (s <= best) return false;
  *score = wrap16(s);
  return true;
}

}  // namespace

void index_description(const shape_desc& d, INT32 index) {
  const INT32 slot = bucket_slot(d.num_strokes);
  if (slot == buckets.size || buckets[slot].num_strokes != d.num_strokes) {
    buckets.reserve(buckets.size + 1);
    std::memmove(&buckets[slot + 1], &buckets[slot], static_cast<std::size_t>(buckets.size - slot) * sizeof(Bucket));
    buckets[slot] = Bucket{};
    buckets[slot].num_strokes = d.num_strokes;
    ++buckets.size;
  }
  Bucket& b = buckets[slot];
  Entry e = lay_out(d, &b);
  e.index = index;
  e.compass_id = compass_strings.intern(d.compass);
  e.quadrant_id = quadrant_strings.intern(d.quadrant);
  e.octant_id = octant_strings.intern(d.octant);
  b.entries.push(e);
  Bound bound{};
  bound.compass_id = e.compass_id;
  bound.quadrant_id = e.quadrant_id;
  bound.lengths = static_cast<WORD>(
      (compass_strings.length[e.compass_id] * NUM_LENGTHS + quadrant_strings.length[e.quadrant_id]) * NUM_LENGTHS +
      octant_strings.length[e.octant_id]);
  bound.start_region = d.start_region;
  bound.end_region = d.end_region;
  bound.counts = static_cast<BYTE>(clamped(e.num_loops) * 16 + clamped(e.num_segs));
  b.bounds.push(bound);
}

void clear_index() {
  for (INT32 k = 0; k < buckets.size; ++k) {
    buckets[k].bounds.release();
    buckets[k].entries.release();
    buckets[k].loops.release();
    buckets[k].segs.release();
  }
  buckets.release();
  sample_features.loops.release();
  sample_features.segs.release();
  compass_strings.release();
  quadrant_strings.release();
  octant_strings.release();
}

void best_indexed(const shape_desc& sample, INT32* index, INT16* score) {
  *index = 0;
  *score = 0;
  const INT32 slot = bucket_slot(sample.num_strokes);
  if (slot == buckets.size || buckets[slot].num_strokes != sample.num_strokes) return;
  const Bucket& bk = buckets[slot];
  prepare_guess(sample);
  const Entry& a = guess.entry;
  INT16 best = 0;
  INT32 best_index = 0;
  for (INT32 k = 0; k < bk.entries.size; ++k) {
    if (entry_bound(bk.bounds[k], a) <= best) continue;
    INT16 s = 0;
    if (score_above(bk, k, best, &s)) {
      best = s;
      best_index = bk.entries[k].index;
    }
  }
  *index = best_index;
  *score = best;
}
