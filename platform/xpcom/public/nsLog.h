// Named log modules over NSPR logging. Enable at run time with
// NSPR_LOG_MODULES=IMAP:5,POP3:5 (and NSPR_LOG_FILE=path). Lines follow
// the "(%p) ..." style. Never pass a secret to a log call.
#pragma once

#include <prlog.h>
#include "nsStringAPI.h"

// Defines a function returning the named module, created on first use.
#define TW_LAZY_LOG_MODULE(_fn, _name)                   \
  static PRLogModuleInfo* _fn() {                        \
    static PRLogModuleInfo* sModule = PR_NewLogModule(_name); \
    return sModule;                                      \
  }

#define TW_LOG_ENABLED(_module, _level) PR_LOG_TEST(_module, _level)

// Server and file text may carry control bytes: show them as \xNN.
nsCString EscapeForLog(const nsACString& aText);
