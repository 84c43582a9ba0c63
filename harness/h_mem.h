// Counted heap routines: every operation is numbered, so that a failed allocation can be
// reported with the ordinal of the operation that failed.
#pragma once

#include <cstddef>

#include "gesture.h"

extern INT32 num_operations;  ///< calls of mem_Alloc, mem_Calloc, mem_Realloc and mem_Free so far
extern INT32 bytes_allocd;    ///< bytes asked for through mem_Alloc and mem_Calloc; never decreased

/// Allocates |num_bytes| bytes (contents undefined); null when the heap is exhausted.
LPVOID mem_Alloc(std::size_t num_bytes);
/// Allocates |num_items| x |item_size| zeroed bytes; null when the heap is exhausted.
LPVOID mem_Calloc(std::size_t num_items, std::size_t item_size);
/// Resizes the block |v| to |num_bytes|; null (and |v| untouched) when the heap is exhausted.
LPVOID mem_Realloc(LPVOID v, std::size_t num_bytes);
/// Releases the block |v|.
void mem_Free(LPVOID v);
/// mem_Alloc, mem_Calloc and mem_Realloc that end the program through mem_AllocFailed instead of
/// returning null; the failure names the bytes asked for (|num_items| x |item_size| for calloc).
LPVOID mem_AllocOrFail(std::size_t num_bytes);
LPVOID mem_CallocOrFail(std::size_t num_items, std::size_t item_size);
LPVOID mem_ReallocOrFail(LPVOID v, std::size_t num_bytes);
/// Reports the failed operation on the error stream and ends the program with status 2.
[[noreturn]] void mem_AllocFailed(std::size_t num_bytes);
/// This platform has no heap consistency test: reports nothing (the sanitizer builds check).
void mem_CheckHeap();

/// Testing: the counted operation with ordinal |ordinal| (and only that one) fails; 0 turns it off.
void mem_FailAtOperation(INT32 ordinal);
