// Starting and stopping the platform around a profile. The main program
// and the test main call these; nothing else does.
#pragma once
#include "nsStringAPI.h"

struct nsPlatformInitOptions {
  nsCString mProfileDir;  // absolute path of an existing directory
  nsCString mAppDir;      // where the executable and its files live; empty = none
};

// Starts the component manager and registers every platform part.
nsresult TW_InitPlatform(const nsPlatformInitOptions& aOptions);
// Sends the shutdown topics, drops every service and stops the registry.
void TW_ShutdownPlatform();
