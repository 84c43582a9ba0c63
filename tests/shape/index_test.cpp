// The index of the stored descriptions against the plain loop over match_shapes in training
// order: every shortcut of the index must give the same guess and weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gesture_builder.h"
#include "recog.h"
#include "recognizer.h"
#include "shape_test_util.h"

namespace {

// The code and score start at -1, so a search that writes neither still yields a definite value,
// and the row with nothing stored expects -1 as its code.
struct Answer {
  bool found = false;
  INT16 code = -1, score = -1;
  // The comparison covers all three members, so the right letter with a different weight still
  // counts as a disagreement.
  bool operator==(const Answer&) const = default;
};

Answer indexed(const shape_desc& d) {
  Answer a;
  a.found = best_stored(d, &a.code, &a.score);
  return a;
}

// The reference answer: it searches the same stored descriptions as indexed(), so any difference
// between the two comes from the search and not from the data.
Answer plain(const shape_desc& d) {
  Answer a;
  a.found = best_stored_plain(d, &a.code, &a.score);
  return a;
}

// The stored descriptions are state shared by the whole program. Resetting before each test gives
// it an empty store, and resetting afterwards keeps its descriptions from reaching tests outside
// this fixture.
class StoredIndex : public testing::Test {
 protected:
  void SetUp() override { rec_InitRecognizer(); }
  void TearDown() override { rec_InitRecognizer(); }
};

// A 100 by 100 box with the strings ESW / ABC / 0123, one stroke, regions 1 and 1.
std::unique_ptr<Desc> base() {
  auto d = std::make_unique<Desc>(100, 100);
  d->strings("ESW", "ABC", "0123");
  return d;
}

using Make = std::function<std::unique_ptr<Desc>()>;

// The base description changed by |edit|.
Make edited(std::function<void(Desc&)> edit) {
  // The edit is captured by value, so the returned maker stays usable after edited() has returned.
  // Each call builds a new description, so a stored one and a sample made by the same maker share
  // no memory.
  return [edit] {
    auto d = base();
    edit(*d);
    return d;
  };
}

// A description of that box, with empty strings.
Make boxed(int width, int height) {
  return [width, height] { return std::make_unique<Desc>(width, height); };
}

// |make| with the octant string one letter shorter than the base's: one point less against it.
Make octant_short(Make make) {
  return [make] {
    auto d = make();
    // This replaces the whole octant string, so it fits only makers that leave the base's 0123 in
    // place. Against 0123 the common letters drop from 4 to 3, and octant letters count once,
    // where compass and quadrant letters count twice.
    std::strcpy(d->d.octant, "012");
    return d;
  };
}

// The base description with |loops| and |segments| features, all alike and at the centre.
Make featured(int loops, int segments) {
  return edited([loops, segments](Desc& d) {
    for (int k = 0; k < loops; ++k) d.loop(1.0);
    for (int k = 0; k < segments; ++k) d.seg(1.0);
  });
}

TEST_F(StoredIndex, AgreesWithThePlainLoop) {
  struct Stored {
    char code;
    Make make;
  };
  struct Case {
    const char* what;
    // The order here is the training order, which matters because the earliest of several equal
    // scores wins.
    std::vector<Stored> stored;
    Make sample;
    char code;  // the expected answer
  };
  const Make plain_base = base;
  const Case cases[] = {
      {"nothing stored", {}, plain_base, -1},
      {"a sample string absent from the stored ones",
       {{'a', plain_base}, {'b', edited([](Desc& d) { d.strings("NNN", "BBB", "222"); })}},
       edited([](Desc& d) { d.strings("WNE", "DAB", "7654321"); }),
       'a'},
      {"descriptions sharing strings, told apart by their features",
       {{'a', plain_base}, {'b', edited([](Desc& d) { d.seg(1.0).loop(2.0); })}, {'c', edited([](Desc& d) {
                                                                                    // The same single segment as the sample has. The
                                                                                    // description a has no segment to pair with it, and
                                                                                    // b carries a loop that the sample lacks.
                                                                                    d.seg(1.0);
                                                                                  })}},
       edited([](Desc& d) { d.seg(1.0); }),
       'c'},
      {"equal scores: the earliest, across another stroke count",
       {{'z', edited([](Desc& d) { d.strokes(2); })},
        {'x', edited([](Desc& d) { d.strokes(2); })},
        {'a', plain_base},
        {'b', plain_base}},
       plain_base,
       'a'},
      {"no stored description of the sample's stroke count: the first trained, weight 0",
       {{'q', plain_base}, {'r', plain_base}},
       edited([](Desc& d) { d.strokes(3); }),
       'q'},
      {"every score at most 0: proportions far apart",
       {{'q', boxed(100, 400)}, {'r', boxed(400, 100)}},
       boxed(100, 100),
       'q'},
      {"other regions, the same strings: the later one with equal regions",
       {{'a', edited([](Desc& d) { d.regions(2, 3); })}, {'b', plain_base}},
       plain_base,
       'b'},
      {"strings of 8 letters and their 7-letter start",
       {{'a', edited([](Desc& d) { d.strings("ENWSENWS", "ABCDABCD", "01234567"); })},
        {'b', edited([](Desc& d) { d.strings("ENWSENWS", "ABCDABCD", "01234567"); })},
        {'c', edited([](Desc& d) { d.strings("ENWSENW", "ABCDABC", "0123456"); })}},
       edited([](Desc& d) { d.strings("ENWSENW", "ABCDABC", "0123456"); }),
       'c'},
      {"feature positions on either side of angle 0 from the centre, near and at twice the distance",
       {{'a', edited([](Desc& d) { d.loop(1.0, 20, 5, 20).seg(1.0, 50, 0.0, 0.0, -5, 20); })},
        {'b', edited([](Desc& d) { d.loop(1.0, 20, -5, 44).seg(1.0, 50, 0.0, 0.0, 5, 44); })},
        {'c', edited([](Desc& d) { d.loop(1.0, 20, 0, -4).seg(1.0, 50, 0.0, 0.0, 0, -4); })}},
       edited([](Desc& d) { d.loop(1.0, 20, 0, 20).seg(1.0, 50, 0.0, 0.0, 0, 20); }),
       'a'},
      // Box 100 by 100: near is 15 exactly, twice near 30. Directions from the centre more than
      // PI/4 apart leave only the distance rule.
      {"a feature at exactly the near distance is not near, one unit closer is",
       {{'a', edited([](Desc& d) { d.loop(1.0, 20, 15, 5); })}, {'b', edited([](Desc& d) { d.loop(1.0, 20, 14, 5); })}},
       edited([](Desc& d) { d.loop(1.0, 20, 0, 5); }),
       'b'},
      {"in the same direction, exactly twice the near distance is too far, one unit closer is not",
       {{'a', edited([](Desc& d) { d.loop(1.0, 20, 0, 35); })}, {'b', edited([](Desc& d) { d.loop(1.0, 20, 0, 34); })}},
       edited([](Desc& d) { d.loop(1.0, 20, 0, 5); }),
       'b'},
      {"a near distance between two integers (box 110: 16.5) and a distance truncated to it",
       {{'a',
         [] {
           // The near distance is 0.15 x 110 = 16.5. This loop lies 17 from the sample's, so it is
           // not near, and its direction from the centre is about 74 degrees away, too far for the
           // rule that doubles the distance.
           auto d = std::make_unique<Desc>(110, 110);
           d->strings("ESW", "ABC", "0123").loop(1.0, 20, 17, 5);
           return d;
         }},
        {'b',
         [] {
           // Offsets of 16 and 1 from the sample's loop give sqrt(257) = 16.03, truncated to 16,
           // which is below 16.5. A limit rounded down to 16 would wrongly reject this pair.
           auto d = std::make_unique<Desc>(110, 110);
           d->strings("ESW", "ABC", "0123").loop(1.0, 20, 16, 6);  // 16.03 apart
           return d;
         }}},
       [] {
         auto d = std::make_unique<Desc>(110, 110);
         d->strings("ESW", "ABC", "0123").loop(1.0, 20, 0, 5);
         return d;
       },
       'b'},
      {"features so far apart that their 16-bit distance wraps below 0 count as near",
       {{'a', edited([](Desc& d) { d.loop(1.0, 20, -15000, 15000); })},
        {'b', edited([](Desc& d) { d.loop(1.0, 20, 15000, 15000); })}},
       edited([](Desc& d) { d.loop(1.0, 20, -15000, -15000); }),
       'b'},
      // Rows where a stored description scores exactly the most its strings, regions, box,
      // counts and walks can give, after one that scores one point less (or as much).
      {"a copy of the sample after another: both at the most they can score, the earlier stays",
       {{'a', featured(1, 1)}, {'b', featured(1, 1)}},
       featured(1, 1),
       'a'},
      {"the octant one letter short, then the sample itself at the most it can score",
       {{'a', octant_short(featured(1, 1))}, {'b', featured(1, 1)}},
       featured(1, 1),
       'b'},
      {"more loops in the sample than stored, each pair alike: the loop walk at its most",
       {{'a', octant_short(featured(1, 0))}, {'b', featured(1, 0)}},
       featured(2, 0),
       'b'},
      {"more segments stored than in the sample, each pair alike: the segment walk at its most",
       {{'a', octant_short(featured(0, 2))}, {'b', featured(0, 2)}},
       featured(0, 1),
       'b'},
      {"16 loops and 16 segments, beyond the counts the bound tells apart",
       {{'a', octant_short(featured(16, 16))}, {'b', featured(16, 16)}},
       featured(16, 16),
       'b'},
      {"boxes far apart: only the counts and the walks, one segment count apart",
       {{'a',
         [] {
           // The heights differ by 300, more than 60% of 400 = 240, so the points gathered from
           // strings, regions and box are lost. What separates the two is this extra segment,
           // which costs the point for equal segment counts.
           auto d = std::make_unique<Desc>(100, 400);
           d->strings("ESW", "ABC", "0123").loop(1.0).seg(1.0);
           return d;
         }},
        {'b',
         [] {
           auto d = std::make_unique<Desc>(100, 400);
           d->strings("ESW", "ABC", "0123").loop(1.0);
           return d;
         }}},
       featured(1, 0),
       'b'},
      {"sides a fifth apart earn no proportion point, equal ones earn it",
       {{'a',
         [] {
           // The heights differ by 25, exactly a fifth of 125. The point needs a smaller
           // difference, so b wins by its equal sides.
           auto d = std::make_unique<Desc>(100, 125);
           d->strings("ESW", "ABC", "0123").loop(1.0);
           return d;
         }},
        {'b', featured(1, 0)}},
       featured(1, 0),
       'b'},
      {"curved segments and loop directions across 0",
       {{'a', edited([](Desc& d) { d.loop(2.0).seg(2.0, 55, 20.0, 0.1); })},
        {'b', edited([](Desc& d) { d.loop(0.7).seg(2.0, 55, 20.0, 6.2); })}},
       edited([](Desc& d) { d.loop(5.6).seg(1.0, 50, 20.0, 6.2); }),
       'b'},
  };
  for (const Case& c : cases) {
    // Rows reuse the same letters, so descriptions left from the previous row would compete in
    // this one.
    rec_InitRecognizer();
    // The temporary made by s.make() lives until the end of this statement, so it still exists
    // while store_description runs.
    for (const Stored& s : c.stored) store_description(s.make()->stored(s.code));
    const auto sample = c.sample();
    const Answer fast = indexed(sample->d);
    // Agreement alone would pass if both searches were wrong in the same way, so the next check
    // also pins the expected letter.
    EXPECT_EQ(fast, plain(sample->d)) << c.what << ": " << fast.code << " " << fast.score;
    EXPECT_EQ(fast.code, c.code) << c.what;
    // An answer is found whenever something is stored, even if no description earns a positive
    // score.
    EXPECT_EQ(fast.found, !c.stored.empty()) << c.what;
  }
}

// The description of a pseudo-random wandering gesture of one to three strokes of 2 to 41 points:
// real descriptions with loops, segments and shared strings.
shape_desc described(std::uint32_t seed) {
  // The seed fixes both sizes: seed 5 gives 1 + 2 = 3 strokes and 2 + 35 = 37 points. As 7 and 40
  // share no factor, 40 seeds in a row reach every length from 2 to 41.
  GestureHolder g(wandering_gesture(seed, 1 + static_cast<int>(seed % 3), 2 + static_cast<int>(seed * 7 % 40)));
  // Extraction has to come first: it leaves its loops and segments in shared work lists, which
  // describe_extracted reads and empties.
  extract_shape(g.get());
  shape_desc d{};
  describe_extracted(g.get(), &d);
  // The copy carries the pointers to the feature lists, so the caller becomes responsible for
  // them. The gesture itself is released here.
  return d;
}

TEST_F(StoredIndex, AgreesOnRealDescriptions) {
  for (std::uint32_t k = 0; k < 600; ++k) {
    // Each description gets its own heap block because it is handed to store_description and not
    // released in this loop, unlike the samples below.
    shape_desc* d = static_cast<shape_desc*>(mem_AllocOrFail(sizeof(shape_desc)));
    *d = described(k);
    // The letter is set after the assignment, which overwrites the whole structure. With 600
    // descriptions over 26 letters, each letter has 23 or 24, so the score check can tell apart
    // picks that share a letter.
    d->char_code = static_cast<INT16>('a' + k % 26);
    store_description(d);
  }
  for (std::uint32_t k = 0; k < 300; ++k) {
    // These seeds start far above the stored 0 to 599, so no sample is generated from the seed of
    // a stored gesture.
    shape_desc d = described(100000u + k);
    EXPECT_EQ(indexed(d), plain(d)) << "sample " << k;
    // Both searches read the feature lists, so they are released only after the comparison.
    release_feats(&d);
  }
}

}  // namespace
