/*
 * Turns (v, h) pairs into the recognizer's lists and back, and gathers lists by pointer without
 * copying their points; list_of_refs gives null for no lists, and vh_of reads null as no points.
 */
#include "shape_test_util.h"

lpList points_of(std::initializer_list<std::pair<int, int>> vh) {
  lpList list = alloc_list(static_cast<INT32>(vh.size()));
  int k = 0;
  for (const auto& [v, h] : vh) list->items[k++].pt = VHPoint{wrap16(v), wrap16(h)};
  return list;
}

std::vector<std::pair<int, int>> vh_of(const List* list) {
  std::vector<std::pair<int, int>> out;
  for (INT32 k = 0; list != nullptr && k < list->num_items; ++k)
    out.emplace_back(list->items[k].pt.v, list->items[k].pt.h);
  return out;
}

lpList list_of_refs(std::initializer_list<lpList> lists) {
  lpList out = nullptr;
  for (lpList l : lists) {
    GenericT item{};
    item.ptr = l;
    append_item(&out, item);
  }
  return out;
}
