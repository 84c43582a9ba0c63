#include "moments.h"

#include <cmath>

namespace {

// Each feature is divided by its scale so that typical hand-printed characters give values near 1.
constexpr double SCALE_ETA11 = 400.0;
constexpr double SCALE_ETA_SECOND = 1600.0;   // eta02, eta20
constexpr double SCALE_ETA_CUBE = 1.0e6;      // eta03, eta30
constexpr double SCALE_ETA_MIXED = 640000.0;  // eta12, eta21
constexpr double SCALE_PHI1 = 2000.0;
constexpr double SCALE_PHI2 = 3.5e6;
constexpr double SCALE_PHI3 = 5.5e12;
constexpr double SCALE_PHI4 = 5.5e12;
constexpr double SCALE_PHI5 = 3.0e25;
constexpr double SCALE_PHI6 = 5.0e15;
constexpr double SCALE_PHI7 = 1.6e25;

// Element [p][q] is the sum of x^p y^q over the points; held in single precision after every
// addition, which is part of what the features are.
float moment_sums[4][4];

void add(float& sum, double term) { sum = static_cast<float>(static_cast<double>(sum) + term); }

}  // namespace

void accumulate_moments(const List* gesture) {
  for (auto& row : moment_sums)
    for (float& m : row) m = 0.0f;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    List* stroke = list_at(gesture, s);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      const double x = point_at(stroke, k).h;
      const double y = point_at(stroke, k).v;
      add(moment_sums[0][0], 1.0);
      add(moment_sums[0][1], y);
      add(moment_sums[1][0], x);
      add(moment_sums[1][1], x * y);
      add(moment_sums[0][2], y * y);
      add(moment_sums[2][0], x * x);
      add(moment_sums[0][3], y * y * y);
      add(moment_sums[3][0], x * x * x);
      add(moment_sums[1][2], x * y * y);
      add(moment_sums[2][1], x * x * y);
    }
  }
}

void moment_features(float* out) {
  const double m00 = moment_sums[0][0];
  if (m00 == 0.0) {
    for (int i = 0; i < NUM_MOMENT_FEATURES; ++i) out[i] = 0.0f;
    return;
  }
  const double m10 = moment_sums[1][0], m01 = moment_sums[0][1], m11 = moment_sums[1][1];
  const double m20 = moment_sums[2][0], m02 = moment_sums[0][2];
  const double m30 = moment_sums[3][0], m03 = moment_sums[0][3];
  const double m12 = moment_sums[1][2], m21 = moment_sums[2][1];

  const double xm = m10 / m00;
  const double ym = m01 / m00;
  const double mu20 = m20 - m10 * xm;
  const double mu02 = m02 - m01 * ym;
  const double mu11 = m11 - m10 * ym;
  // The third-order terms divide by the squared mean where the textbook multiplies. These are the
  // moment features this recognizer is defined on: the weights a saved network holds were learnt
  // on them, and textbook terms would make a different recognizer, so they stay as they are.
  const double mu30 = m30 - 3.0 * xm * m20 + 2.0 * m10 / (xm * xm);
  const double mu03 = m03 - 3.0 * ym * m02 + 2.0 * m01 / (ym * ym);
  const double mu12 = m12 - 2.0 * ym * m11 - xm * m02 + 2.0 * m10 / (ym * ym);
  const double mu21 = m21 - 2.0 * xm * m11 - ym * m20 + 2.0 * m01 / (xm * xm);

  const double second = m00 * m00;
  const double third = std::pow(m00, -2.5);
  const double eta11 = mu11 / second, eta20 = mu20 / second, eta02 = mu02 / second;
  const double eta30 = mu30 * third, eta03 = mu03 * third, eta12 = mu12 * third, eta21 = mu21 * third;

  const double a = eta30 + eta12;
  const double b = eta21 + eta03;
  const double phi1 = eta20 + eta02;
  const double phi2 = (eta20 - eta02) * (eta20 - eta02) + 4.0 * eta11 * eta11;
  const double phi3 = (eta30 - 3.0 * eta12) * (eta30 - 3.0 * eta12) + (eta03 - 3.0 * eta21) * (eta03 - 3.0 * eta21);
  const double phi4 = a * a + b * b;
  const double phi5 =
      (eta30 - 3.0 * eta12) * a * (a * a - 3.0 * b * b) + (3.0 * eta21 - eta03) * b * (3.0 * a * a - b * b);
  const double phi6 = (eta20 - eta02) * (a * a - b * b) + 4.0 * eta11 * a * b;
  // The first factors are (3 eta12 - eta30) and (3 eta12 - eta03), unlike the seventh invariant.
  const double phi7 =
      (3.0 * eta12 - eta30) * a * (a * a - 3.0 * b * b) + (3.0 * eta12 - eta03) * b * (3.0 * a * a - b * b);

  const double values[NUM_MOMENT_FEATURES] = {
      eta11 / SCALE_ETA11,    eta02 / SCALE_ETA_SECOND, eta20 / SCALE_ETA_SECOND, eta03 / SCALE_ETA_CUBE,
      eta30 / SCALE_ETA_CUBE, eta12 / SCALE_ETA_MIXED,  eta21 / SCALE_ETA_MIXED,  phi1 / SCALE_PHI1,
      phi2 / SCALE_PHI2,      phi3 / SCALE_PHI3,        phi4 / SCALE_PHI4,        phi5 / SCALE_PHI5,
      phi6 / SCALE_PHI6,      phi7 / SCALE_PHI7};
  for (int i = 0; i < NUM_MOMENT_FEATURES; ++i) out[i] = static_cast<float>(values[i]);
}
