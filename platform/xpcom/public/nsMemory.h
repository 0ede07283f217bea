// The allocator for out values handed between components: callers free
// what a component returns with NS_Free (or nsMemory::Free).
#pragma once

#include <cstring>
#include "nscore.h"

void* NS_Alloc(size_t aSize);
void* NS_Realloc(void* aPtr, size_t aSize);
void NS_Free(void* aPtr);

namespace nsMemory {
inline void* Alloc(size_t aSize) { return NS_Alloc(aSize); }
inline void* Realloc(void* aPtr, size_t aSize) { return NS_Realloc(aPtr, aSize); }
inline void Free(void* aPtr) { NS_Free(aPtr); }
void* Clone(const void* aPtr, size_t aSize);
}  // namespace nsMemory

char* NS_strdup(const char* aString);
char* NS_strndup(const char* aString, size_t aLength);
PRUnichar* NS_strdup(const PRUnichar* aString);

#define NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(size, array)             \
  do {                                                                 \
    for (int32_t iter_ = int32_t(size) - 1; iter_ >= 0; --iter_)      \
      NS_Free((array)[iter_]);                                         \
    NS_Free(array);                                                    \
  } while (0)
