#pragma once
#include "nsLog.h"

PRLogModuleInfo* MigrationLog();
