// The "IMPORT" log module shared by the import code; debug level only.
#pragma once

#include "nsLog.h"

PRLogModuleInfo* ImportLogModule();

#define IMPORT_LOG0(x) PR_LOG(ImportLogModule(), PR_LOG_DEBUG, (x))
#define IMPORT_LOG1(x, y) PR_LOG(ImportLogModule(), PR_LOG_DEBUG, (x, y))
