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
// sample goes to out.problems with its line. Points keep InkML's screen orientation (y down).
void read_inkml(std::string_view text, const std::string& file, InkSet& out);

}  // namespace gesture
