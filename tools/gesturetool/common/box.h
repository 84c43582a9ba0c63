#pragma once
// The box of a drawing: the smallest upright rectangle holding all its points.

#include <algorithm>
#include <span>

#include "datafile.h"

namespace gesture {

// Grown one point at a time; `empty` until the first. T is the coordinate type: int for a data
// file's points, long long where a width may exceed int, double for ink in its source's units.
template <typename T>
struct Box {
  T x0{}, y0{}, x1{}, y1{};  // least and greatest x and y
  bool empty = true;

  void add(T x, T y) {
    if (empty) {
      x0 = x1 = x, y0 = y1 = y, empty = false;
      return;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  template <typename P>
  void add(const P& p) {
    add(p.x, p.y);
  }
  // Of a box that is not empty.
  T width() const { return x1 - x0; }
  T height() const { return y1 - y0; }
};

inline Box<int> box_of(std::span<const Point> points) {
  Box<int> b;
  for (const Point& p : points) b.add(p);
  return b;
}

// Every stroke's points; empty for an instance without points (no strokes, or empty ones).
inline Box<int> box_of(const Instance& instance) {
  Box<int> b;
  for (const Stroke& st : instance)
    for (const Point& p : st) b.add(p);
  return b;
}

}  // namespace gesture
