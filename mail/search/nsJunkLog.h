// The junk classifier's log module, "BayesianFilter". JUNK_LOG(level,
// (format, ...)) writes when the module's level is at least `level`.
#pragma once
#include "nsLog.h"

// Inline: the tokenizer tests the level for every word it adds.
inline PRLogModuleInfo* BayesianFilterLogModule() {
  static PRLogModuleInfo* const sModule = PR_NewLogModule("BayesianFilter");
  return sModule;
}

#define JUNK_LOG(_level, _args) PR_LOG(BayesianFilterLogModule(), PRLogModuleLevel(_level), _args)
#define JUNK_LOG_ENABLED(_level) PR_LOG_TEST(BayesianFilterLogModule(), PRLogModuleLevel(_level))
