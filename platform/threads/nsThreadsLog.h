// The "Threads" log module of this part.
#pragma once
#include <prlog.h>

PRLogModuleInfo* TW_ThreadsLog();
#define TW_LOG_THREADS(...) PR_LOG(TW_ThreadsLog(), PR_LOG_DEBUG, (__VA_ARGS__))
