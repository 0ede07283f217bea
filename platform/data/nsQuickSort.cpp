/*
 * Sorts a raw array of fixed-size elements by sorting indices against a private copy, so the
 * comparator never sees a half-moved array. Elements are moved as plain bytes.
 */
#include "nsQuickSort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

void NS_QuickSort(void* aBase, uint32_t aElementCount, uint32_t aElementSize, nsQuickSortComparator aCompare,
                  void* aData) {
  if (!aBase || !aCompare || aElementCount < 2 || aElementSize == 0) return;
  char* base = static_cast<char*>(aBase);
  // Sort indices, then permute through a copy: works for any element
  // size and keeps equal elements in order.
  std::vector<uint32_t> order;
  std::vector<char> copy;
  try {
    order.resize(aElementCount);
    copy.assign(base, base + size_t(aElementCount) * aElementSize);
  } catch (const std::bad_alloc&) {
    // Nothing has been written to aBase yet, so the array keeps its order.
    return;
  }
  std::iota(order.begin(), order.end(), 0u);
  const char* src = copy.data();
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return aCompare(src + size_t(a) * aElementSize, src + size_t(b) * aElementSize, aData) < 0;
  });
  // order[i] is the old index of the element that belongs at i: 30, 10, 20 gives order 1, 2, 0.
  for (uint32_t i = 0; i < aElementCount; i++)
    std::memcpy(base + size_t(i) * aElementSize, src + size_t(order[i]) * aElementSize, aElementSize);
}
