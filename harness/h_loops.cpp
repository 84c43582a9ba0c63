// The loops over the store: every sample of a line normalised and handed to the recognizer for
// training or testing, each answer scored as it comes and logged.
#include <cstdio>

#include "arith16.h"
#include "h_driver.h"
#include "h_main.h"
#include "h_rules.h"
#include "h_settings.h"
#include "platform.h"
#include "recognizer.h"

double Right = 0.0;
double Total = 0.0;
double ElapsedTime = 0.0;

namespace {

// The codes the loops walk: those of the character filter (harness_visits) lie from FIRST_CODE to
// LAST_CODE.

constexpr int FIRST_CODE = HARNESS.filter_codes ? 47 : 0;
constexpr int LAST_CODE = HARNESS.filter_codes ? 110 : 255;

// Visits every filtered code and every instance from |begin| to |end| of the store, calling
// |use(c, j, gesture)| for every gesture and reporting empty slots.
template <typename Use>
void walk_store(INT32 begin, INT32 end, Use use) {
  for (int c = FIRST_CODE; c <= LAST_CODE; ++c) {
    if (!harness_visits(c) || CharData[c] == nullptr) continue;
    const lpList instances = CharData[c];
    for (INT32 j = begin; j <= end && j < instances->num_items; ++j) {
      lpList gesture = list_at(instances, j);
      if (gesture == nullptr) {
        // Version 1.0 has no empty slots but those of a file cut short; it passes them over.
        if constexpr (!HARNESS.keep_empty_instances) std::printf("\nSkipped char=%c inst=%d", c, static_cast<int>(j));
        continue;
      }
      use(static_cast<INT16>(c), j, gesture);
    }
  }
}

}  // namespace

void NormalizeChar(INT16, INT32, lpList gesture) {
  INT16 x_min = 32767;
  INT16 y_min = 32767;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const lpList stroke = list_at(gesture, s);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      const VHPoint& pt = point_at(stroke, k);
      if (pt.h < x_min) x_min = pt.h;
      if (pt.v < y_min) y_min = pt.v;
    }
  }
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    lpList stroke = list_at(gesture, s);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      VHPoint& pt = point_at(stroke, k);
      pt.h = add16(sub16(pt.h, x_min), 100);
      pt.v = add16(sub16(pt.v, y_min), 100);
    }
  }
}

double AnswerCredit(INT16 char_code, INT16 g1, INT16 g2, INT16 g3, INT16 w1, INT16 w2, INT16 w3) {
  return harness_rules::answer_credit(char_code, g1, g2, g3, w1, w2, w3);
}

void LoadAndTrain(const char* file_name, INT32 begin, INT32 end) {
  ReadDataIntoMemory(file_name);
  std::printf("\nTraining...");
  walk_store(begin, end, [](INT16 c, INT32 j, lpList gesture) {
    NormalizeChar(c, j, gesture);
    rec_Train(gesture, c);
  });
}

void LoadAndTest(const char* file_name, INT32 begin, INT32 end) {
  ReadDataIntoMemory(file_name);
  std::printf("\nTesting...");
  const double start_time = plat_Seconds();
  walk_store(begin, end, [](INT16 c, INT32 j, lpList gesture) {
    Total += 1.0;
    INT16 g1 = -1, g2 = -1, g3 = -1;
    INT16 w1 = 0, w2 = 0, w3 = 0;
    NormalizeChar(c, j, gesture);
    rec_Guess(gesture, &g1, &g2, &g3, &w1, &w2, &w3);
    const double credit = AnswerCredit(c, g1, g2, g3, w1, w2, w3);
    Right += credit;
    harness_driver::write_answer(c, j + 1, g1, w1, g2, w2, g3, w3, credit);
  });
  ElapsedTime += plat_Seconds() - start_time;
}
