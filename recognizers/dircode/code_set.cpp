#include "code_set.h"

#include <cstdint>
#include <cstring>

#include "h_mem.h"

namespace {

constexpr INT32 FIRST_BITS = 4;  // 16 slots: room for 2 codes

// Puts |code| (non-zero, not held) into a free slot of |slots|.
void place(UINT32* slots, INT32 bits, UINT32 code) {
  const UINT32 mask = (1u << bits) - 1;
  UINT32 k = code_set_home(code, bits);
  while (slots[k] != 0) k = (k + 1) & mask;
  slots[k] = code;
}

}  // namespace

void code_set_add(CodeSet* set, UINT32 code) {
  if (code_set_contains(*set, code)) return;
  if (code == 0) {
    set->holds_zero = true;
    return;
  }
  // The table grows before more than an eighth of its slots are taken.
  if (set->bits == 0 || 8 * (std::int64_t{set->count} + 1) > (std::int64_t{1} << set->bits)) {
    const INT32 bits = set->bits == 0 ? FIRST_BITS : set->bits + 1;
    UINT32* slots = static_cast<UINT32*>(mem_CallocOrFail(std::size_t{1} << bits, sizeof(UINT32)));
    for (INT32 k = 0; set->bits != 0 && k < (INT32{1} << set->bits); ++k) {
      if (set->slots[k] != 0) place(slots, bits, set->slots[k]);
    }
    if (set->slots != nullptr) mem_Free(set->slots);
    set->slots = slots;
    set->bits = bits;
  }
  place(set->slots, set->bits, code);
  ++set->count;
}

void code_set_release(CodeSet* set) {
  if (set->slots != nullptr) mem_Free(set->slots);
  std::memset(set, 0, sizeof *set);
}
