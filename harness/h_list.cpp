// The list helpers of the gesture store, shared by the harness and every recognizer.
#include "gesture.h"
#include "h_mem.h"

// Sets the count alone; the caller fills the items before the list is walked or freed.
lpList alloc_list(INT32 n) {
  const std::size_t size = list_bytes(static_cast<std::size_t>(n));
  lpList list = static_cast<lpList>(mem_AllocOrFail(size));
  list->num_items = n;
  return list;
}

// Taking the count as a parameter lets the loader free a gesture whose later strokes were not yet
// read.
void free_gesture(lpList gesture, INT32 num_strokes) {
  for (INT32 s = 0; s < num_strokes; ++s) mem_Free(list_at(gesture, s));
  mem_Free(gesture);
}

// Reallocation may move the list, so other copies of the old pointer become invalid.
void append_item(lpList* list_ref, GenericT item) {
  lpList list = *list_ref;
  if (list == nullptr) {
    list = alloc_list(1);
    list->items[0] = item;
    *list_ref = list;
    return;
  }
  const INT32 n = list->num_items + 1;
  list = static_cast<lpList>(mem_ReallocOrFail(list, list_bytes(static_cast<std::size_t>(n))));
  list->num_items = n;
  list->items[n - 1] = item;
  *list_ref = list;
}
