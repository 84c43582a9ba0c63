// Helpers of the stroke-geometry tests: point lists built from (v, h) pairs.
#pragma once

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "description.h"
#include "geometry.h"
#include "gesture.h"
#include "h_mem.h"

/// A point list (allocated as the recognizer allocates) of the points (v, h); release with
/// std::free or the recognizer's own release functions.
lpList points_of(std::initializer_list<std::pair<int, int>> vh);
/// The points of |list| as (v, h) pairs.
std::vector<std::pair<int, int>> vh_of(const List* list);
/// A List holding references to |lists|, as the working list and the loop and segment lists do.
lpList list_of_refs(std::initializer_list<lpList> lists);

// A description with a box and the given feature entries, built by hand.
struct Desc {
  shape_desc d{};
  Desc(int width, int height) {
    d.min_v = d.min_h = 100;
    d.max_h = static_cast<INT16>(100 + width);
    d.max_v = static_cast<INT16>(100 + height);
    d.centre_v = half_sum16(d.min_v, d.max_v);
    d.centre_h = half_sum16(d.min_h, d.max_h);
    d.num_strokes = 1;
    d.start_region = d.end_region = 1;
  }
  ~Desc() { release_feats(&d); }
  Desc(const Desc&) = delete;
  Desc& operator=(const Desc&) = delete;
  /// The description moved onto the counted heap with |code|, as training stores it; this one
  /// is left without features.
  shape_desc* stored(INT16 code) {
    shape_desc* out = static_cast<shape_desc*>(mem_AllocOrFail(sizeof(shape_desc)));
    *out = d;
    out->char_code = code;
    d.loop_feats = d.seg_feats = nullptr;
    return out;
  }
  Desc& strings(const char* c, const char* q, const char* o) {
    std::strcpy(d.compass, c);
    std::strcpy(d.quadrant, q);
    std::strcpy(d.octant, o);
    return *this;
  }
  Desc& strokes(int n) {
    d.num_strokes = static_cast<INT16>(n);
    return *this;
  }
  Desc& regions(int start, int end) {
    d.start_region = static_cast<BYTE>(start);
    d.end_region = static_cast<BYTE>(end);
    return *this;
  }
  template <typename Feat>
  static void add(lpList* feats, const Feat& f) {
    Feat* copy = static_cast<Feat*>(mem_AllocOrFail(sizeof(Feat)));
    *copy = f;
    GenericT item{};
    item.ptr = copy;
    append_item(feats, item);
  }
  Desc& loop(double end_dir, int area_pct = 20, int rel_v = 0, int rel_h = 0) {
    add(&d.loop_feats,
        loop_feat{static_cast<INT16>(d.centre_v + rel_v), static_cast<INT16>(d.centre_h + rel_h),
                  static_cast<INT16>(rel_v), static_cast<INT16>(rel_h), static_cast<INT16>(area_pct), end_dir});
    return *this;
  }
  Desc& seg(double chord_dir, int chord_pct = 50, double bulge = 0.0, double end_dir = 0.0, int rel_v = 0,
            int rel_h = 0) {
    add(&d.seg_feats, seg_feat{static_cast<INT16>(d.centre_v + rel_v), static_cast<INT16>(d.centre_h + rel_h),
                               static_cast<INT16>(rel_v), static_cast<INT16>(rel_h), static_cast<INT16>(chord_pct),
                               chord_dir, end_dir, bulge});
    return *this;
  }
};
