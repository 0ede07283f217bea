/*
 * Reports a failed assertion on stderr, then aborts the process; built only under TW_ASSERTIONS.
 */
#include <cstdio>
#include <cstdlib>

#include "nscore.h"

#ifdef TW_ASSERTIONS
void TW_AssertFailed(const char* aExpr, const char* aMsg, const char* aFile, int aLine) {
  fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", aFile, aLine, aExpr, aMsg ? aMsg : "");
  fflush(stderr);
  abort();
}
#endif
