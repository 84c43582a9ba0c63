// A gesture as Zinnia takes it, the one conversion of both bench/zinnia_compare and the Zinnia
// adapter of exttest, so that their figures agree: the instance shifted to its own box, on a
// square canvas as wide as the box's longer side (Zinnia scales points by the canvas), each stroke
// thinned to points at least a twentieth of the canvas apart (its last point kept), then to at
// most 20 points evenly chosen; strokes without points are left out.
#pragma once

#include <zinnia.h>

#include "datafile.h"

/// Fills |c| (cleared first) with |ink|.
void to_zinnia_character(const gesture::Instance& ink, zinnia::Character& c);
