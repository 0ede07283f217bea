// The "IMAP" log module, one for every file of the engine.
#pragma once
#include "nsLog.h"

inline PRLogModuleInfo* IMAPLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("IMAP");
  return sModule;
}
