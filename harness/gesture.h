// Shared gesture types and typedefs of the harness and every recognizer.
//
// One List type serves three levels: a stroke is a List whose slots hold VHPoints in pen order,
// a gesture is a List whose slots point to strokes in writing order, and an instance list is a
// List whose slots point to gestures in column order.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int16_t INT16;
typedef std::int32_t INT32;
typedef std::uint32_t UINT32;
typedef std::uint32_t ULONG;
typedef std::uint16_t WORD;
typedef std::uint8_t BYTE;
typedef char* LPSTR;
typedef void* LPVOID;
typedef INT16* LPINT16;

/// One pen point: |v| is the vertical coordinate (the y of the data file), |h| the horizontal (x).
struct VHPoint {
  INT16 v;
  INT16 h;
};

/// One item slot of a List: a pointer, a point or a 32-bit code. Slots are pointer-wide (8 bytes).
union GenericT {
  void* ptr;
  VHPoint pt;
  UINT32 code;
};
static_assert(sizeof(GenericT) == 8, "an item slot is 8 bytes");

typedef struct tagList {
  INT32 num_items;   // wider than the file's 16-bit counts, so that lists built by appending never wrap
  GenericT items[];  // allocated to hold num_items slots
} List;
typedef List* lpList;

/// Bytes of a List block for |n| item slots; the size every allocation of a list asks for.
constexpr std::size_t list_bytes(std::size_t n) { return offsetof(List, items) + n * sizeof(GenericT); }

/// Stroke |j| of a gesture, gesture |j| of an instance list (null for an empty slot).
inline lpList list_at(const List* list, int j) { return static_cast<lpList>(list->items[j].ptr); }

/// Point |k| of a stroke.
inline VHPoint& point_at(List* stroke, int k) { return stroke->items[k].pt; }

/// Wraps |value| into a signed 16-bit integer, as 16-bit arithmetic does.
constexpr INT16 wrap16(INT32 value) { return static_cast<INT16>(static_cast<std::uint16_t>(value)); }

/// A List of |n| slots (contents undefined) from the counted heap. Ends the program through
/// mem_AllocFailed when memory runs out.
lpList alloc_list(INT32 n);

/// Releases strokes 0 to |num_strokes| - 1 of |gesture| and the gesture itself (a gesture read
/// only partly holds fewer strokes than its slots).
void free_gesture(lpList gesture, INT32 num_strokes);
/// Releases every stroke of |gesture| and the gesture itself.
inline void free_gesture(lpList gesture) { free_gesture(gesture, gesture->num_items); }

/// Appends |item| as the new last slot of *|list_ref|, creating the list when *|list_ref| is null.
/// The list grows by exactly one slot; *|list_ref| receives its possibly moved address. Ends the
/// program through mem_AllocFailed when memory runs out.
void append_item(lpList* list_ref, GenericT item);
