// Starting and stopping the platform around a profile. The main program
// and the test main call these; nothing else does.
//
// Start: component manager, every platform part, the product modules, the directory service's
// "ProfD" and "XCurProcD", default preferences then the profile's
// prefs.js, then "profile-do-change" and "profile-after-change" (data
// "startup").
// Stop: "quit-application", "profile-change-net-teardown",
// "profile-change-teardown", "profile-before-change" (data
// "shutdown-persist"; the preferences are saved then), "xpcom-shutdown",
// "xpcom-shutdown-threads", then every service is dropped.
#pragma once
#include "nsStringAPI.h"

struct nsPlatformInitOptions {
  nsCString mProfileDir;  // absolute path of an existing directory; empty = no profile
  nsCString mAppDir;      // where the executable and its files live; empty = none
};

// The program's own modules, registered after the platform parts and
// before the profile starts. The list must have static storage; the main
// program sets it before start-up.
typedef nsresult (*TWModuleRegistrar)();
void TW_SetProductModules(const TWModuleRegistrar* aRegistrars, size_t aCount);

nsresult TW_InitPlatform(const nsPlatformInitOptions& aOptions);

// Starts a platform begun without a profile on aProfileDir, as
// TW_InitPlatform would have (the start-up chooses the profile with the
// platform's services running). On failure the platform is shut down.
nsresult TW_StartProfile(const nsCString& aProfileDir);

// What the running platform has registered: the program's own modules (as
// set above), every module table, and the contract IDs they answer to.
struct TWRegistrationCounts {
  size_t mProductModules = 0;
  size_t mModules = 0;
  size_t mContractIDs = 0;
};
TWRegistrationCounts TW_GetRegistrationCounts();
void TW_ShutdownPlatform();
