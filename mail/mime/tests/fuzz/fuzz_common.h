// Starts the platform once for a fuzz target, on a scratch profile.
#pragma once
#include <cstdlib>
#include "nsMimeCodecModule.h"
#include "nsXPCOMInit.h"

inline void FuzzStartPlatform() {
  static bool started = [] {
    char tmpl[] = "/tmp/fuzz-mime-profile-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) abort();
    nsPlatformInitOptions options;
    options.mProfileDir = dir;
    if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMimeCodecModule())) abort();
    return true;
  }();
  (void)started;
}
