/*
 * Wraps the C heap so that each allocation, resize and release advances one shared operation
 * counter. That counter gives a failure its ordinal and lets a chosen operation be made to fail.
 * The OrFail forms build on the plain ones and turn a null result into the end of the program.
 */
#include "h_mem.h"

#include <cstdio>
#include <cstdlib>

#include "exit_status.h"
#include "platform.h"

INT32 num_operations = 0;
INT32 bytes_allocd = 0;

namespace {

INT32 fail_at = 0;

// The counters are 32-bit and wrap like 32-bit counters; a long run must not overflow into UB.
void add_wrapping(INT32& counter, std::size_t amount) {
  counter = static_cast<INT32>(static_cast<UINT32>(counter) + static_cast<UINT32>(amount));
}

// Counts before comparing, so the first operation has ordinal 1 and a fail_at of 0 matches none.
bool count_operation() {
  add_wrapping(num_operations, 1);
  return fail_at != 0 && num_operations == fail_at;
}

}  // namespace

LPVOID mem_Alloc(std::size_t num_bytes) {
  add_wrapping(bytes_allocd, num_bytes);
  if (count_operation()) return nullptr;
  // A zero size is raised to 1 because malloc(0) may return null, which callers would take for
  // exhaustion.
  return std::malloc(num_bytes == 0 ? 1 : num_bytes);
}

LPVOID mem_Calloc(std::size_t num_items, std::size_t item_size) {
  add_wrapping(bytes_allocd, num_items * item_size);
  if (count_operation()) return nullptr;
  return std::calloc(num_items == 0 ? 1 : num_items, item_size == 0 ? 1 : item_size);
}

LPVOID mem_Realloc(LPVOID v, std::size_t num_bytes) {
  if (count_operation()) return nullptr;
  return std::realloc(v, num_bytes == 0 ? 1 : num_bytes);
}

void mem_Free(LPVOID v) {
  // The result is ignored: a release is numbered but cannot be made to fail.
  count_operation();
  std::free(v);
}

void mem_AllocFailed(std::size_t num_bytes) {
  std::fprintf(stderr, "\n***Mem alloc #%ld failed on %ld bytes***", static_cast<long>(num_operations),
               static_cast<long>(num_bytes));
  plat_Exit(EXIT_FATAL);
}

LPVOID mem_AllocOrFail(std::size_t num_bytes) {
  LPVOID block = mem_Alloc(num_bytes);
  if (block == nullptr) mem_AllocFailed(num_bytes);
  return block;
}

LPVOID mem_CallocOrFail(std::size_t num_items, std::size_t item_size) {
  LPVOID block = mem_Calloc(num_items, item_size);
  if (block == nullptr) mem_AllocFailed(num_items * item_size);
  return block;
}

LPVOID mem_ReallocOrFail(LPVOID v, std::size_t num_bytes) {
  LPVOID block = mem_Realloc(v, num_bytes);
  if (block == nullptr) mem_AllocFailed(num_bytes);
  return block;
}

void mem_CheckHeap() {}

void mem_FailAtOperation(INT32 ordinal) { fail_at = ordinal; }
