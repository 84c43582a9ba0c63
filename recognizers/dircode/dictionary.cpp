#include "dictionary.h"

#include <algorithm>
#include <cstdio>

#include "h_mem.h"
#include "recognizer.h"
#include "stroke_analysis.h"

namespace {

// The dictionary and its indexes. Kept until exit: the model until the program ends (only the
// tests clear it), reachable from here.
CharEntry** entries = nullptr;
INT32 num_entries = 0;
INT32 entries_capacity = 0;

CodeIndex indexes[NUM_INDEXED] = {};
bool stale = true;

// Adds |code| for coder |c| of |stored|, to its list and its set.
void add_code(StoredStroke* stored, int c, UINT32 code) {
  GenericT item;
  item.code = code;
  append_item(&stored->codes[c], item);
  code_set_add(&stored->sets[c], code);
}

void append_entry(CharEntry* entry) {
  if (num_entries == entries_capacity) {
    const INT32 cap = entries_capacity < 64 ? 64 : entries_capacity * 2;
    const std::size_t size = static_cast<std::size_t>(cap) * sizeof(CharEntry*);
    void* grown = mem_ReallocOrFail(entries, size);
    entries = static_cast<CharEntry**>(grown);
    entries_capacity = cap;
  }
  entries[num_entries++] = entry;
}

CharEntry* find_entry(INT16 char_code, INT32 num_strokes) {
  for (INT32 e = 0; e < num_entries; ++e) {
    if (entries[e]->char_code == char_code && entries[e]->num_strokes == num_strokes) return entries[e];
  }
  return nullptr;
}

// Merges the analysed gesture into the entry of its character and stroke count.
void train_sample(INT16 char_code) {
  stale = true;
  const INT32 num_strokes = analysed_strokes();
  if (num_strokes == 0) return;
  if (CharEntry* entry = find_entry(char_code, num_strokes)) {
    for (INT32 i = 0; i < num_strokes; ++i) {
      const StrokeAnalysis& rec = analysed_stroke(i);
      StoredStroke& stored = entry->strokes[i];
      for (int c = 0; c < EDITION.num_coders; ++c) {
        if (!code_set_contains(stored.sets[c], rec.code[c])) add_code(&stored, c, rec.code[c]);
      }
    }
    return;
  }
  CharEntry* entry = static_cast<CharEntry*>(mem_AllocOrFail(sizeof(CharEntry)));
  entry->char_code = char_code;
  entry->num_strokes = num_strokes;
  entry->strokes =
      static_cast<StoredStroke*>(mem_AllocOrFail(static_cast<std::size_t>(num_strokes) * sizeof(StoredStroke)));
  for (INT32 i = 0; i < num_strokes; ++i) {
    const StrokeAnalysis& rec = analysed_stroke(i);
    StoredStroke& stored = entry->strokes[i];
    stored.is_dot = static_cast<BYTE>(rec.is_dot);
    for (int c = 0; c < MAX_CODERS; ++c) {
      stored.codes[c] = nullptr;
      stored.sets[c] = CodeSet{};
    }
    for (int c = 0; c < EDITION.num_coders; ++c) add_code(&stored, c, rec.code[c]);
  }
  append_entry(entry);
}

void free_indexes() {
  for (CodeIndex& index : indexes) {
    if (index.records != nullptr) mem_Free(index.records);
    index = {};
  }
}

}  // namespace

bool list_contains(const List* list, UINT32 code) {
  if (list == nullptr) return false;
  for (INT32 j = 0; j < list->num_items; ++j) {
    if (list->items[j].code == code) return true;
  }
  return false;
}

void rec_InitRecognizer() {
  if constexpr (EDITION.startup_line) std::printf("\nVoskar recog: PRE_ABS=%d", PRE_ABS);
  build_angle_table();
  // A program starts once; a test that starts over forgets the dictionary of the earlier start.
  dictionary_clear();
}

void rec_Train(lpList gesture, INT16 char_code) {
  analyse_gesture(gesture);
  train_sample(char_code);
}

void rec_EndTraining() {
  free_indexes();
  for (int t = 0; t < NUM_INDEXED; ++t) {
    // Every first-stroke code of every entry goes into the index once: count, then fill.
    INT32 count = 0;
    for (INT32 e = 0; e < num_entries; ++e) count += entries[e]->strokes[0].codes[t]->num_items;
    if (count == 0) continue;
    CodeIndex& index = indexes[t];
    index.records = static_cast<IndexRecord*>(mem_AllocOrFail(static_cast<std::size_t>(count) * sizeof(IndexRecord)));
    for (INT32 e = 0; e < num_entries; ++e) {
      const List* codes = entries[e]->strokes[0].codes[t];
      for (INT32 j = 0; j < codes->num_items; ++j) index.records[index.count++] = {codes->items[j].code, e};
    }
    // Equal codes stay in entry order, so that equally scored candidates rank by entry number.
    std::sort(index.records, index.records + index.count, [](const IndexRecord& a, const IndexRecord& b) {
      return a.code != b.code ? a.code < b.code : a.entry < b.entry;
    });
  }
  stale = false;
}

INT32 dictionary_size() { return num_entries; }

const CharEntry& dictionary_entry(INT32 e) { return *entries[e]; }

const CodeIndex& code_index(int t) { return indexes[t]; }

bool index_stale() { return stale; }

void dictionary_clear() {
  free_indexes();
  for (INT32 e = 0; e < num_entries; ++e) {
    CharEntry* entry = entries[e];
    for (INT32 i = 0; i < entry->num_strokes; ++i) {
      for (lpList codes : entry->strokes[i].codes) {
        if (codes != nullptr) mem_Free(codes);
      }
      for (CodeSet& set : entry->strokes[i].sets) code_set_release(&set);
    }
    mem_Free(entry->strokes);
    mem_Free(entry);
  }
  num_entries = 0;
  stale = true;
}
