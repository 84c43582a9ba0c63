#pragma once
// gesturetool convert's class maps and given partitions: --map FROM=TO,... and --fold-case take a
// character label as another before it is written (a published task that merges 0 with O or folds
// the case of letters); --split given keeps the training and test partition the input names.

#include <ostream>
#include <string>
#include <string_view>

#include "convert.h"
#include "convert_unipen.h"
#include "ink.h"

namespace gesture {

// Checks --map and --fold-case against the format: outside gesture-xml (whose map names the
// character of a gesture name) each entry is a label and one character with a code from 1 to 255.
// Returns "" or what is wrong.
std::string check_class_maps(const ConvertOptions& options);

// Checks --split given: a format whose files name a partition (uji), two outputs, none of the
// options that shape a split of our own. Returns "" or what is wrong.
std::string check_given_split(const ConvertOptions& options, bool share_given, bool seed_given);

// The label a sample is written under: the --map entry for `label` (outside gesture-xml, where
// the reader has applied the map to names already), then, with --fold-case, a lower-case letter
// as its upper-case one. A map is applied once, not followed from entry to entry.
std::string mapped_label(const ConvertOptions& options, const std::string& label);

// Relabels every sample, every unreadable sample and every count of left-out segments of `ink`
// and `notes` by mapped_label.
void relabel(const ConvertOptions& options, InkSet& ink, UnipenNotes& notes);

// Warns on `err` of each map entry whose target is a code that `visited` says the programs never
// reach.
void warn_unvisited_targets(const ConvertOptions& options, bool (*visited)(int code), std::ostream& err);

}  // namespace gesture
