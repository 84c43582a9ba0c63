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

struct Bucket {
  INT16 num_strokes;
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
  CountedArray<INT16> score;                 // by id

  static std::uint64_t letters_of(const char* s) {
    std::uint64_t key = 0;
    for (int k = 0; k < MAX_LETTERS && s[k] != '\0'; ++k)
      key |= std::uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
    return key;
  }

  INT32 intern(const char* s) {
    const std::uint64_t letters = letters_of(s);
    INT32 lo = 0, hi = sorted.size;
    while (lo < hi) {
      const INT32 mid = lo + (hi - lo) / 2;
      if (sorted[mid].letters < letters) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < sorted.size && sorted[lo].letters == letters) return sorted[lo].id;
    const INT32 id = text.size;
    sorted.reserve(sorted.size + 1);
    std::memmove(&sorted[lo + 1], &sorted[lo], static_cast<std::size_t>(sorted.size - lo) * sizeof(Key));
    sorted[lo] = Key{letters, id};
    ++sorted.size;
    text.reserve(id + 1);
    std::memset(text[id], 0, sizeof text[id]);
    std::memcpy(text[id], s, strnlen(s, MAX_LETTERS));
    ++text.size;
    score.push(-1);
    return id;
  }

  void forget_scores() {
    if (score.size > 0) std::memset(score.data, 0xff, static_cast<std::size_t>(score.size) * sizeof(INT16));
  }

  // The test sample's points for string |id|: |factor| x the letters matched, plus the bonus
  // for identical strings.
  INT16 score_of(INT32 id, const char* sample, INT32 factor, INT16 bonus) {
    INT16& known = score[id];
    if (known < 0) {
      known = static_cast<INT16>(factor * string_similarity(sample, text[id]) +
                                 (std::strcmp(sample, text[id]) == 0 ? bonus : 0));
    }
    return known;
  }

  void release() {
    sorted.release();
    text.release();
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

// match_shapes of the sample (|a| in sample_features) against stored entry |b| of bucket |bk|,
// for equal stroke counts, with the sample's string points |strings|.
INT16 score_entry(const Entry& a, const Entry& b, const Bucket& bk, INT32 strings) {
  INT32 s = strings;
  if (a.start_region == b.start_region) s += SAME_REGION_BONUS;
  if (a.end_region == b.end_region) s += SAME_REGION_BONUS;
  s = with_proportions(s, a.width, a.height, b.width, b.height);
  if (a.num_loops == b.num_loops) s += SAME_LOOP_COUNT_BONUS;
  if (a.num_segs == b.num_segs) s += SAME_SEGMENT_COUNT_BONUS;
  const LoopEntry* la = sample_features.loops.data;
  const LoopEntry* lb = bk.loops.data + b.first_loop;
  s += loop_walk(a.num_loops, b.num_loops, [&](INT32 i, INT32 j) {
    const INT32 area_diff = std::abs(INT32{sub16(la[i].area_pct, lb[j].area_pct)});
    INT16 p =
        position_points(loop_pair_points(area_diff, la[i].end_dir, lb[j].end_dir), la[i].place, lb[j].place, b);
    if (area_diff > 50) p = static_cast<INT16>(p - 1);
    return p;
  });
  const SegEntry* sa = sample_features.segs.data;
  const SegEntry* sb = bk.segs.data + b.first_seg;
  s += segment_walk(a.num_segs, b.num_segs, [&](INT32 i, INT32 j) {
    const INT32 dl = std::abs(INT32{sub16(sa[i].chord_pct, sb[j].chord_pct)});
    INT16 p = segment_pair_points(dl, sa[i].bulge, sb[j].bulge, sa[i].end_dir, sb[j].end_dir, sa[i].chord_dir,
                                  sb[j].chord_dir);
    p = position_points(p, sa[i].place, sb[j].place, b);
    if (dl > 30) p = static_cast<INT16>(p - 1);
    return p;
  });
  return wrap16(s);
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
}

void clear_index() {
  for (INT32 k = 0; k < buckets.size; ++k) {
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
  sample_features.loops.size = 0;
  sample_features.segs.size = 0;
  const Entry a = lay_out(sample, &sample_features);
  compass_strings.forget_scores();
  quadrant_strings.forget_scores();
  octant_strings.forget_scores();
  INT16 best = 0;
  INT32 best_index = 0;
  for (INT32 k = 0; k < bk.entries.size; ++k) {
    const Entry& b = bk.entries[k];
    const INT32 strings = compass_strings.score_of(b.compass_id, sample.compass, 2, IDENTICAL_STRING_BONUS) +
                          quadrant_strings.score_of(b.quadrant_id, sample.quadrant, 2, IDENTICAL_STRING_BONUS) +
                          octant_strings.score_of(b.octant_id, sample.octant, 1, 0);
    const INT16 s = score_entry(a, b, bk, strings);
    if (s > best) {
      best = s;
      best_index = b.index;
    }
  }
  *index = best_index;
  *score = best;
}
