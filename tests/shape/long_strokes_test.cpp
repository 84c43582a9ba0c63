// Long and degenerate strokes (runs of identical points, back and forth along one line, zig-zags,
// tangles, long jumps): thinning, the crossing-loop search and the closure searches must give
// exactly what the plain algorithms give, which try one candidate point or segment at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "extraction.h"
#include "geometry.h"
#include "gesture_builder.h"
#include "shape_test_util.h"
#include "strokes.h"

namespace {

// ---- The plain algorithms, kept as the reference.

// Thinning by removing one point at a time.
void plain_thin(lpList* stroke_ref) {
  const INT16 t = static_cast<INT16>(std::max(gesture_width, gesture_height) / 17);
  for (INT32 j = 0; j < (*stroke_ref)->num_items - 2;) {
    if (point_distance(point_at(*stroke_ref, j), point_at(*stroke_ref, j + 1)) < t) {
      remove_item(stroke_ref, j + 1);
    } else {
      ++j;
    }
  }
}

GenericT ref_item(lpList list) {
  GenericT item{};
  item.ptr = list;
  return item;
}

// The crossing-loop cut with every earlier segment tried in turn, into |loops|.
lpList plain_cut_crossing_loops(const List* gesture, lpList* loops) {
  lpList working = nullptr;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const List* stroke = list_at(gesture, s);
    lpList p = copy_points(stroke, 0, stroke->num_items);
    if (p == nullptr) continue;
    bool found = false;
    INT32 k = 2;
    while (k < p->num_items - 1) {
      INT32 restart = -1;
      for (INT32 j = 0; j < k - 1; ++j) {
        VHPoint x;
        if (!segment_crossing(p->items[k].pt, p->items[k + 1].pt, p->items[j].pt, p->items[j + 1].pt, &x)) continue;
        lpList loop = copy_points(p, j, k + 2);
        loop->items[0].pt = x;
        loop->items[k - j + 1].pt = x;
        append_item(loops, ref_item(loop));
        p->items[j + 1].pt = x;
        remove_items(&p, j + 2, k - j - 1);
        found = true;
        restart = j;
        break;
      }
      k = restart < 0 ? k + 1 : std::max<INT32>(2, restart);
    }
    if (found) smooth_stroke(&p);
    append_item(&working, ref_item(p));
  }
  return working;
}

bool plain_closes(VHPoint ctr, VHPoint q, VHPoint p) {
  return turn_angle(ctr, q, ctr, p) < PI_10 && point_distance(ctr, q) < 2.0 * point_distance(ctr, p) &&
         point_distance(ctr, p) < 2.0 * point_distance(ctr, q);
}

// Both closure passes with the box of every candidate run measured afresh, into |loops|.
void plain_cut_closed_loops(lpList* working, lpList* loops) {
  auto drop_if_stub = [&](INT32 s) {
    if (list_at(*working, s)->num_items > 2) return false;
    std::free(list_at(*working, s));
    remove_item(working, s);
    return true;
  };
  for (INT32 s = 0; s < (*working)->num_items;) {
    lpList copy = list_at(*working, s);
    const INT32 n = copy->num_items;
    bool removed = false;
    for (INT32 j = 0; n >= 2 && j < n - 1; ++j) {
      if (!plain_closes(box_centre(copy, j, n - 1), copy->items[n - 1].pt, copy->items[j].pt)) continue;
      append_item(loops, ref_item(copy_points(copy, j, n - 1)));
      remove_items(&copy, j, n - j);
      (*working)->items[s].ptr = copy;
      removed = drop_if_stub(s);
      break;
    }
    if (!removed) ++s;
  }
  for (INT32 s = 0; s < (*working)->num_items;) {
    lpList copy = list_at(*working, s);
    const INT32 n = copy->num_items;
    bool removed = false;
    for (INT32 e = n - 1; n >= 2 && e >= 1; --e) {
      if (!plain_closes(box_centre(copy, 0, e), copy->items[0].pt, copy->items[e].pt)) continue;
      append_item(loops, ref_item(copy_points(copy, 0, e)));
      remove_items(&copy, 0, e + 1);
      (*working)->items[s].ptr = copy;
      removed = drop_if_stub(s);
      if (!removed) {
        const INT32 left = copy->num_items;
        append_item(working, ref_item(copy_points(copy, 0, left - 1)));
        remove_items(&copy, 0, left - 1);
        (*working)->items[s].ptr = copy;
      }
      break;
    }
    if (!removed) ++s;
  }
}

// ---- Strokes that take the searches to their edges, as (x, y) points.

struct Rng {
  std::uint32_t state;
  int next(int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  }
};

FixtureStroke identical(int n) { return FixtureStroke(static_cast<std::size_t>(n), FixturePoint{300, 300}); }

FixtureStroke back_and_forth(int n) {  // along one line: parallel, overlapping, never crossing
  FixtureStroke s;
  for (int k = 0; k < n; ++k) s.push_back({100 + (k % 2) * 10, 100 + (k % 2)});
  return s;
}

FixtureStroke zig_zag(int n) {  // a sawtooth moving right, with flat and upright pieces
  FixtureStroke s;
  for (int k = 0; k < n; ++k) s.push_back({100 + k * 3 - (k % 4 == 3 ? 3 : 0), 100 + (k % 4 == 1 ? 20 : 0)});
  return s;
}

FixtureStroke tangle(int n, std::uint32_t seed, int repeat) {  // a walk in a small box, points repeated
  Rng r{seed};
  FixtureStroke s;
  int x = 200, y = 200;
  while (static_cast<int>(s.size()) < n) {
    x = std::clamp(x + r.next(21) - 10, 150, 250);
    y = std::clamp(y + r.next(21) - 10, 150, 250);
    for (int k = 0; k < repeat; ++k) s.push_back({x, y});
  }
  s.resize(static_cast<std::size_t>(n));
  return s;
}

FixtureStroke jumps(int n, std::uint32_t seed) {  // long segments across a large box, and runs on lines
  Rng r{seed};
  FixtureStroke s;
  while (static_cast<int>(s.size()) < n) {
    const int x = r.next(2000), y = r.next(2000);
    const int run = 1 + r.next(6);
    for (int k = 0; k < run; ++k) s.push_back({x + 5 * k, y + 5 * k});
  }
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Most of a circle, its points repeated, with a straight tail before or after it: the closure
// searches find a loop at the start or at the end.
FixtureStroke ring(int n, int repeat, bool tail_first, bool tail_last) {
  FixtureStroke s;
  const int turn = n / repeat;
  auto tail = [&] {
    for (int k = 0; k < 20; ++k) s.push_back({400 + 10 * k, 300});
  };
  if (tail_first) tail();
  for (int k = 0; k < turn; ++k) {
    const double a = 0.1 + 6.1 * k / turn;
    for (int r = 0; r < repeat; ++r) {
      s.push_back({300 + static_cast<int>(100 * std::cos(a)), 300 + static_cast<int>(100 * std::sin(a))});
    }
  }
  if (tail_last) tail();
  return s;
}

struct Case {
  std::string what;
  FixtureGesture strokes;
};

std::vector<Case> cases() {
  std::vector<Case> out = {
      {"identical points", {identical(300)}},
      {"back and forth along a line", {back_and_forth(300)}},
      {"zig-zag", {zig_zag(300)}},
      {"a tangle with every point three times", {tangle(300, 7, 3)}},
      {"long jumps and diagonal runs", {jumps(300, 11)}},
      {"identical points, then a stroke through them",
       {identical(50), {{250, 300}, {350, 300}, {300, 250}, {300, 350}}}},
  };
  for (int repeat = 1; repeat <= 4; ++repeat) {
    out.push_back({"a ring, points " + std::to_string(repeat) + " times", {ring(200, repeat, false, false)}});
    out.push_back({"a tail and a ring", {ring(200, repeat, true, false)}});
    out.push_back({"a ring and a tail", {ring(200, repeat, false, true)}});
    out.push_back({"a tail, a ring and a tail", {ring(200, repeat, true, true)}});
  }
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    out.push_back({"tangle " + std::to_string(seed),
                   {tangle(100 + static_cast<int>(seed) * 10, seed, 1 + static_cast<int>(seed % 3))}});
    out.push_back({"jumps " + std::to_string(seed), {jumps(60, seed), tangle(60, seed, 1)}});
  }
  return out;
}

using VH = std::vector<std::pair<int, int>>;

std::vector<VH> contents(const List* lists) {
  std::vector<VH> out;
  for (INT32 k = 0; lists != nullptr && k < lists->num_items; ++k) out.push_back(vh_of(list_at(lists, k)));
  return out;
}

lpList copy_of(const List* stroke) {
  lpList copy = alloc_list(stroke->num_items);
  std::copy(stroke->items, stroke->items + stroke->num_items, copy->items);
  return copy;
}

class LongStrokes : public testing::Test {
 protected:
  void SetUp() override { work_loops = work_segments = nullptr; }
  void TearDown() override {
    release_owned_items(&work_loops);
    release_owned_items(&work_segments);
  }
};

TEST_F(LongStrokes, ThinningInOnePassKeepsThePlainResult) {
  for (const Case& c : cases()) {
    GestureHolder g(c.strokes);
    measure_gesture(g.get());
    for (const INT16 side : {gesture_width, INT16{17 * 5}, INT16{17 * 40}}) {
      // The plain way: the two averaging passes alone (no thinning below a distance of 0), then
      // thinning point by point.
      lpList plain = copy_of(list_at(g.get(), 0));
      gesture_width = gesture_height = 0;
      smooth_stroke(&plain);
      gesture_width = side;
      plain_thin(&plain);
      lpList fast = copy_of(list_at(g.get(), 0));
      smooth_stroke(&fast);
      EXPECT_EQ(vh_of(fast), vh_of(plain)) << c.what << ", side " << side;
      std::free(fast);
      std::free(plain);
    }
  }
}

TEST_F(LongStrokes, LoopSearchesKeepThePlainResult) {
  for (const Case& c : cases()) {
    GestureHolder g(c.strokes);
    measure_gesture(g.get());
    lpList plain_loops = nullptr;
    lpList plain_working = plain_cut_crossing_loops(g.get(), &plain_loops);
    lpList working = cut_crossing_loops(g.get());
    EXPECT_EQ(contents(work_loops), contents(plain_loops)) << c.what << ": crossing loops";
    EXPECT_EQ(contents(working), contents(plain_working)) << c.what << ": copies after the crossing loops";
    cut_closed_loops(&working);
    plain_cut_closed_loops(&plain_working, &plain_loops);
    EXPECT_EQ(contents(work_loops), contents(plain_loops)) << c.what << ": closed loops";
    EXPECT_EQ(contents(working), contents(plain_working)) << c.what << ": copies after the closed loops";
    release_owned_items(&work_loops);
    release_owned_items(&plain_loops);
    release_owned_items(&working);
    release_owned_items(&plain_working);
  }
}

}  // namespace
