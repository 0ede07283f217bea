// Sorts aElementCount elements of aElementSize bytes at aBase with the
// comparison aCompare(a, b, aData) (< 0, 0, > 0). Despite the name the
// sort is stable: equal elements keep their order, which message lists
// rely on for secondary sorts. Allocates a scratch copy of the array;
// when that fails the array is left unsorted.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int (*nsQuickSortComparator)(const void* aFirst, const void* aSecond, void* aData);

void NS_QuickSort(void* aBase, uint32_t aElementCount, uint32_t aElementSize, nsQuickSortComparator aCompare,
                  void* aData);
