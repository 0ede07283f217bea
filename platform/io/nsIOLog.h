// The "IO" log module of this part.
#pragma once
#include "nsLog.h"

PRLogModuleInfo* TW_IOLog();
#define TW_LOG_IO(...) PR_LOG(TW_IOLog(), PR_LOG_DEBUG, (__VA_ARGS__))
