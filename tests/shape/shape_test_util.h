// Helpers of the stroke-geometry tests: point lists built from (v, h) pairs.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "gesture.h"

/// A point list (allocated as the recognizer allocates) of the points (v, h); release with
/// std::free or the recognizer's own release functions.
lpList points_of(std::initializer_list<std::pair<int, int>> vh);
/// The points of |list| as (v, h) pairs.
std::vector<std::pair<int, int>> vh_of(const List* list);
/// A List holding references to |lists|, as the working list and the loop and segment lists do.
lpList list_of_refs(std::initializer_list<lpList> lists);
