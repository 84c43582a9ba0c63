// A growing array of plain values on the counted heap: the scratch and index arrays of the
// recognizer, which must end through mem_AllocFailed, like every list, when memory runs out.
#pragma once

#include <type_traits>

#include "gesture.h"
#include "h_mem.h"

/// Doubles its room as it grows; |size| may be set lower to forget the tail.
template <typename T>
struct CountedArray {
  static_assert(std::is_trivially_copyable_v<T>);
  T* data = nullptr;
  INT32 size = 0;
  INT32 room = 0;

  void reserve(INT32 n) {
    if (n <= room) return;
    INT32 grown = room < 8 ? 8 : room;
    while (grown < n) grown = grown > (1 << 29) ? n : grown * 2;
    const std::size_t bytes = static_cast<std::size_t>(grown) * sizeof(T);
    T* moved = static_cast<T*>(mem_ReallocOrFail(data, bytes));
    data = moved;
    room = grown;
  }
  void push(const T& value) {
    reserve(size + 1);
    data[size++] = value;
  }
  void release() {
    if (data != nullptr) mem_Free(data);
    *this = CountedArray{};
  }
  T& operator[](INT32 k) { return data[k]; }
  const T& operator[](INT32 k) const { return data[k]; }
};
