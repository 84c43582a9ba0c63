#pragma once
// Reader of W3C InkML: <trace> point lists ("x y, x y", with the ! ' " value prefixes), grouped by
// <traceGroup>s that carry an <annotation type="truth"> label and hold traces or <traceView
// traceDataRef="#id">s. The innermost labelled groups are the samples; an <ink> whose groups carry
// no label but which has one itself is one sample.

#include <string>
#include <string_view>

#include "ink.h"

namespace gesture {

// Appends the samples of `text` (the contents of `file`) to `out`: the writer is the document's
// <annotation type="writer">, else the file; the source is the file. A damaged document or
// sample goes to out.problems with its line, and so does a sample of more than 16,383 traces or
// one past the file's budget of points: all samples together take at most twice the points of
// the file's traces plus 1,048,576, counted before any point is copied, so traceViews naming
// one long trace over and over cannot exhaust memory. Points keep InkML's screen orientation
// (y down).
void read_inkml(std::string_view text, const std::string& file, InkSet& out);

}  // namespace gesture
