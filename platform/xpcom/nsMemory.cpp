/*
 * Wraps the C heap for XPCOM-style ownership: blocks from the allocating and duplicating functions
 * here are released with NS_Free.
 */
#include "nsMemory.h"

#include <cstdlib>
#include "nsStringAPI.h"

// Zero is raised to one byte, so a null result means failure and not an empty request.
void* NS_Alloc(size_t aSize) { return std::malloc(aSize ? aSize : 1); }
// Zero is raised here too, because realloc with size 0 may free the block. On failure the old
// block stays valid and still belongs to the caller.
void* NS_Realloc(void* aPtr, size_t aSize) { return std::realloc(aPtr, aSize ? aSize : 1); }
void NS_Free(void* aPtr) { std::free(aPtr); }

void* nsMemory::Clone(const void* aPtr, size_t aSize) {
  void* p = NS_Alloc(aSize);
  if (p && aSize) std::memcpy(p, aPtr, aSize);
  return p;
}
char* NS_strdup(const char* aString) { return aString ? NS_strndup(aString, std::strlen(aString)) : nullptr; }
// Copies exactly aLength bytes, embedded NULs included, so aString need not be terminated.
char* NS_strndup(const char* aString, size_t aLength) {
  char* p = static_cast<char*>(NS_Alloc(aLength + 1));
  if (!p) return nullptr;
  if (aLength) std::memcpy(p, aString, aLength);
  p[aLength] = '\0';
  return p;
}
PRUnichar* NS_strdup(const PRUnichar* aString) {
  if (!aString) return nullptr;
  size_t n = NS_strlen(aString);
  PRUnichar* p = static_cast<PRUnichar*>(NS_Alloc((n + 1) * sizeof(PRUnichar)));
  if (!p) return nullptr;
  std::memcpy(p, aString, (n + 1) * sizeof(PRUnichar));
  return p;
}
