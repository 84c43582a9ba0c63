#include "zinnia_ink.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int THIN_FRACTION = 20;  // points handed to Zinnia lie at least side / 20 apart
constexpr std::size_t MAX_STROKE_POINTS = 20;

}  // namespace

void to_zinnia_character(const gesture::Instance& ink, zinnia::Character& c) {
  static std::vector<gesture::Point> thinned;
  int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool first = true;
  for (const gesture::Stroke& s : ink) {
    for (const gesture::Point& p : s) {
      if (first || p.x < min_x) min_x = p.x;
      if (first || p.y < min_y) min_y = p.y;
      if (first || p.x > max_x) max_x = p.x;
      if (first || p.y > max_y) max_y = p.y;
      first = false;
    }
  }
  const int side = std::max(max_x - min_x, max_y - min_y) + 1;
  c.clear();
  c.set_width(static_cast<std::size_t>(side));
  c.set_height(static_cast<std::size_t>(side));
  std::size_t id = 0;
  for (const gesture::Stroke& s : ink) {
    if (s.empty()) continue;
    // Thinned to points at least a twentieth of the canvas apart (the last point kept), then to at
    // most MAX_STROKE_POINTS evenly chosen: Zinnia splits a stroke at its farthest point
    // recursively and numbers the pieces as a binary heap in one array, so a long jittery stroke
    // (UNIPEN 1c has one of 243 points in a 34-unit box) makes that array exhaust memory.
    const long min_step = std::max(1, side / THIN_FRACTION);
    thinned.assign(1, s.front());
    for (std::size_t k = 1; k < s.size(); ++k) {
      const long dx = s[k].x - thinned.back().x, dy = s[k].y - thinned.back().y;
      if (dx * dx + dy * dy >= min_step * min_step || k + 1 == s.size()) thinned.push_back(s[k]);
    }
    const std::size_t n = thinned.size(), kept = std::min(n, MAX_STROKE_POINTS);
    for (std::size_t k = 0; k < kept; ++k) {
      const gesture::Point& p = thinned[kept == 1 ? 0 : k * (n - 1) / (kept - 1)];
      c.add(id, p.x - min_x, p.y - min_y);
    }
    ++id;
  }
}
