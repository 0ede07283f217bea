// The profile migrator the start-up asks for when it has just created the
// default profile (or when "-migration" is given): it may copy settings
// and mail from another client into the new profile.
#pragma once
#include "nsIFile.h"

#define NS_IPROFILESTARTUP_IID {0x9cf6abb0, 0xfb0d, 0x4d1f, {0x89, 0x94, 0xfa, 0x68, 0x25, 0x42, 0xa1, 0x3f}}
#define NS_IPROFILEMIGRATOR_IID {0x24ce8b9d, 0xb7ff, 0x4279, {0xae, 0xf4, 0x26, 0xe1, 0x58, 0xf0, 0x3e, 0x34}}
#define NS_PROFILEMIGRATOR_CONTRACTID "@zoduvid.ezu/toolkit/profile-migrator;1"

// The profile being started: its folder, and the platform start-up with
// it (already done when the migrator is called; calling again is harmless).
class nsIProfileStartup : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROFILESTARTUP_IID)
  NS_IMETHOD GetDirectory(nsIFile** aDirectory) = 0;
  NS_IMETHOD DoStartup() = 0;
};

class nsIProfileMigrator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROFILEMIGRATOR_IID)
  NS_IMETHOD Import() = 0;
  NS_IMETHOD Migrate(nsIProfileStartup* aStartup) = 0;
};
