#include "nsSecurityErrorState.h"

namespace {
thread_local int32_t tError = 0;
}

int32_t NS_GetSecurityError() { return tError; }

void NS_SetSecurityError(int32_t aError) {
  if (aError < 0 && !tError) tError = aError;
}

void NS_ClearSecurityError() { tError = 0; }
