// The matching score of two shape descriptions: an additive vote over direction strings, start
// and end regions, box proportions, feature counts and pairs of alike loops and segments.
#pragma once

#include "description.h"

/// Letters of |p| and |q| matched in order, allowing one skipped letter on either side.
INT16 string_similarity(const char* p, const char* q);

/// How well the test sample |a| agrees with the stored sample |b|; higher is more alike, 0 for
/// different stroke counts. Not symmetric: |a|'s bulges and |b|'s box size set the tolerances.
INT16 match_shapes(const shape_desc& a, const shape_desc& b);
