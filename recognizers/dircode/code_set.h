// The codes of one code list again, hashed: guessing asks every stored stroke whether it holds a
// code, and the strokes of a common character collect hundreds of distinct codes, so a scan of
// the list costs a step per code where the set costs one or two probes. Each stored stroke keeps
// one set per coder beside its code list, holding the same codes.
#pragma once

#include "gesture.h"

struct CodeSet {
  UINT32* slots;    ///< 1 << bits slots from the counted heap, 0 marking a free one; null when none
  INT32 bits;       ///< 0 while there are no slots
  INT32 count;      ///< codes held in |slots|
  bool holds_zero;  ///< code 0, which takes no slot
};

/// Adds |code| to |set| (a zero-initialised CodeSet or one built by this function) unless it
/// holds it already. Ends the program through mem_AllocFailed when memory runs out.
void code_set_add(CodeSet* set, UINT32 code);
/// Releases the slots of |set| and empties it.
void code_set_release(CodeSet* set);

/// The slot where the search for |code| starts in a set of 1 << |bits| slots (|bits| >= 1):
/// the top bits of a multiplicative hash, which spreads codes that differ only in low bits.
inline UINT32 code_set_home(UINT32 code, INT32 bits) {
  return (code * 0x9E3779B9u) >> (32 - static_cast<UINT32>(bits));
}

/// True when |set| holds |code|.
inline bool code_set_contains(const CodeSet& set, UINT32 code) {
  if (code == 0) return set.holds_zero;
  if (set.count == 0) return false;
  const UINT32 mask = (1u << set.bits) - 1;
  // At most an eighth of the slots are taken, so the search meets a free slot, nearly always at
  // once.
  for (UINT32 k = code_set_home(code, set.bits);; k = (k + 1) & mask) {
    const UINT32 held = set.slots[k];
    if (held == code) return true;
    if (held == 0) return false;
  }
}
