// What the direction-code recognizer learns: one dictionary entry per character and stroke
// count, holding for every stroke and coder the distinct codes seen in training, and one sorted
// index per indexed coder over the codes of every entry's first stroke.
//
// rec_InitRecognizer, rec_Train and rec_EndTraining (recognizer.h) live here.
#pragma once

#include "code_set.h"
#include "edition.h"
#include "gesture.h"

struct StoredStroke {
  BYTE is_dot;               ///< dot flag of the sample that created the entry
  lpList codes[MAX_CODERS];  ///< per coder: distinct codes (slot .code) in order of first appearance
  CodeSet sets[MAX_CODERS];  ///< per coder: the same codes, hashed; what guessing looks them up in
};

struct CharEntry {
  INT16 char_code;
  INT32 num_strokes;
  StoredStroke* strokes;  ///< num_strokes strokes in writing order
};

/// One record of a code index: an entry whose first stroke has |code| for the index's coder.
struct IndexRecord {
  UINT32 code;
  INT32 entry;
};

struct CodeIndex {
  IndexRecord* records;  ///< sorted by code (unsigned), then by entry
  INT32 count;
};

/// Entries in order of creation; an entry's position is its number.
INT32 dictionary_size();
const CharEntry& dictionary_entry(INT32 e);

/// The index of coder |t| (0 <= t < NUM_INDEXED) as the last rec_EndTraining built it.
const CodeIndex& code_index(int t);
/// True while the dictionary has changed since the last rec_EndTraining (the indexes are stale).
bool index_stale();

/// True when the code list |list| (null for none) holds |code|: the plain scan, which the code
/// sets of guessing and training answer like, kept for tests and benchmarks.
bool list_contains(const List* list, UINT32 code);

/// Testing: forgets every entry and index, as at program start.
void dictionary_clear();
