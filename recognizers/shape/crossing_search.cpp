#include "crossing_search.h"

#include <algorithm>
#include <cmath>

#include "counted_array.h"
#include "geometry.h"

namespace {

// How segment_crossing tells parallel segments: by slope when both move in h, otherwise by
// whether they move at all in h and in v.
enum Kind : BYTE { STILL, VERTICAL, SLOPED };
struct SegClass {
  Kind kind;
  double slope;  // dv / dh as segment_crossing divides them; SLOPED only
};

SegClass class_of(VHPoint a, VHPoint b) {
  const INT16 dh = sub16(b.h, a.h);
  const INT16 dv = sub16(b.v, a.v);
  if (dh != 0) return SegClass{SLOPED, static_cast<double>(dv) / dh};
  return SegClass{dv != 0 ? VERTICAL : STILL, 0.0};
}

bool same_class(const SegClass& a, const SegClass& b) {
  return a.kind == b.kind && (a.kind != SLOPED || a.slope == b.slope);
}

// False only where segment_crossing finds no crossing whatever the positions: equal slopes,
// both without a move in h, or both without a move in v.
bool may_cross(const SegClass& a, const SegClass& b) {
  if (same_class(a, b)) return false;
  const SegClass* still = a.kind == STILL ? &a : b.kind == STILL ? &b : nullptr;
  if (still == nullptr) return true;
  const SegClass& other = still == &a ? b : a;
  return other.kind == SLOPED && other.slope != 0.0;
}

// A segment whose box covers more cells than this is kept in one list that every query reads.
constexpr INT32 WIDE_CELLS = 16;

// The segments of one class registered in one cell, newest first.
struct Group {
  SegClass cls;
  INT32 head;        // newest node, -1 for none
  INT32 next_group;  // the next group of the same cell
};

// One registration of a segment, in a group or (group -1) in the wide list. Registrations are
// made in increasing segment order, so the newest are forgotten first.
struct Node {
  INT32 seg;
  INT32 next;
  INT32 group;
};

CountedArray<INT32> cell_groups;  // first group of each cell, -1 for none
CountedArray<Group> groups;
CountedArray<Node> nodes;
CountedArray<INT32> tested_by;  // per segment: the last query that tested it
INT32 wide_head = -1;
INT32 queries = 0;
INT32 registered = 0;  // segments 0 .. registered - 1 are in the grid
INT16 grid_v = 0, grid_h = 0;
INT32 cell_size = 1, cols = 1, rows = 1;

struct CellRange {
  INT32 c0, c1, r0, r1;
  INT32 count() const { return (c1 - c0 + 1) * (r1 - r0 + 1); }
};

CellRange cells_of(VHPoint a, VHPoint b) {
  return CellRange{(std::min(a.h, b.h) - grid_h) / cell_size, (std::max(a.h, b.h) - grid_h) / cell_size,
                   (std::min(a.v, b.v) - grid_v) / cell_size, (std::max(a.v, b.v) - grid_v) / cell_size};
}

void add_node(INT32 seg, INT32 group) {
  INT32& head = group < 0 ? wide_head : groups[group].head;
  nodes.push(Node{seg, head, group});
  head = nodes.size - 1;
}

void register_segment(const List* p, INT32 j) {
  const VHPoint a = p->items[j].pt;
  const VHPoint b = p->items[j + 1].pt;
  const CellRange r = cells_of(a, b);
  if (r.count() > WIDE_CELLS) {
    add_node(j, -1);
    return;
  }
  const SegClass cls = class_of(a, b);
  for (INT32 row = r.r0; row <= r.r1; ++row) {
    for (INT32 col = r.c0; col <= r.c1; ++col) {
      INT32& first = cell_groups[row * cols + col];
      INT32 g = first;
      while (g >= 0 && !same_class(groups[g].cls, cls)) g = groups[g].next_group;
      if (g < 0) {
        groups.push(Group{cls, -1, first});
        g = groups.size - 1;
        first = g;
      }
      add_node(j, g);
    }
  }
}

bool boxes_meet(VHPoint a, VHPoint b, VHPoint c, VHPoint d) {
  return std::max(a.h, b.h) >= std::min(c.h, d.h) && std::max(c.h, d.h) >= std::min(a.h, b.h) &&
         std::max(a.v, b.v) >= std::min(c.v, d.v) && std::max(c.v, d.v) >= std::min(a.v, b.v);
}

// The running result of one query: the smallest crossing segment so far.
struct Query {
  const List* p;
  VHPoint a, b;
  SegClass cls;
  INT32 id;
  INT32 best = -1;
  VHPoint x{0, 0};

  // Tests segment |j| once per query; |known_compatible| when its class was checked.
  void test(INT32 j, bool known_compatible) {
    if (tested_by[j] == id) return;
    tested_by[j] = id;
    if (best >= 0 && j > best) return;
    const VHPoint c = p->items[j].pt;
    const VHPoint d = p->items[j + 1].pt;
    if (!boxes_meet(a, b, c, d)) return;
    if (!known_compatible && !may_cross(cls, class_of(c, d))) return;
    VHPoint y;
    if (segment_crossing(a, b, c, d, &y)) {
      best = j;
      x = y;
    }
  }
};

}  // namespace

void crossing_search_begin(const List* p) {
  const INT32 n = p->num_items;
  PointBox box{p->items[0].pt.v, p->items[0].pt.h, p->items[0].pt.v, p->items[0].pt.h};
  widen_box(&box, p, 0, n);
  const INT32 width = box.max_h - box.min_h;
  const INT32 height = box.max_v - box.min_v;
  // About one cell per point.
  const double area = (static_cast<double>(width) + 1.0) * (static_cast<double>(height) + 1.0);
  cell_size = std::max<INT32>(1, static_cast<INT32>(std::ceil(std::sqrt(area / n))));
  cols = width / cell_size + 1;
  rows = height / cell_size + 1;
  grid_v = box.min_v;
  grid_h = box.min_h;
  cell_groups.size = 0;
  cell_groups.reserve(cols * rows);
  cell_groups.size = cols * rows;
  std::fill(cell_groups.data, cell_groups.data + cell_groups.size, -1);
  tested_by.size = 0;
  tested_by.reserve(n);
  tested_by.size = n;
  std::fill(tested_by.data, tested_by.data + n, -1);
  groups.size = 0;
  nodes.size = 0;
  wide_head = -1;
  queries = 0;
  registered = 0;
}

INT32 crossing_search_first(const List* p, INT32 k, VHPoint* x) {
  while (registered < k - 1) register_segment(p, registered++);
  Query q{p, p->items[k].pt, p->items[k + 1].pt, class_of(p->items[k].pt, p->items[k + 1].pt), queries++};
  const CellRange r = cells_of(q.a, q.b);
  if (r.count() > WIDE_CELLS) {
    // A wide segment meets too many cells: every earlier segment is read.
    for (INT32 j = 0; j < k - 1; ++j) q.test(j, false);
  } else {
    for (INT32 row = r.r0; row <= r.r1; ++row) {
      for (INT32 col = r.c0; col <= r.c1; ++col) {
        for (INT32 g = cell_groups[row * cols + col]; g >= 0; g = groups[g].next_group) {
          if (!may_cross(q.cls, groups[g].cls)) continue;
          for (INT32 node = groups[g].head; node >= 0; node = nodes[node].next) q.test(nodes[node].seg, true);
        }
      }
    }
    for (INT32 node = wide_head; node >= 0; node = nodes[node].next) q.test(nodes[node].seg, false);
  }
  if (q.best >= 0) *x = q.x;
  return q.best;
}

void crossing_search_forget(INT32 r) {
  while (nodes.size > 0 && nodes[nodes.size - 1].seg >= r) {
    const Node& last = nodes[nodes.size - 1];
    (last.group < 0 ? wide_head : groups[last.group].head) = last.next;
    --nodes.size;
  }
  registered = std::min(registered, r);
}
