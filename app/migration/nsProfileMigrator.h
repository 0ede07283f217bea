// What the start-up asks for when it runs without a usable profile: the
// profiles of an old registry are imported, and the migration wizard opens
// with the source to copy from.
#pragma once
#include "nsCOMPtr.h"
#include "nsIMailProfileMigrator.h"
#include "nsIProfileMigrator.h"
#include "nsStringAPI.h"

#define NS_TOOLKITPROFILEMIGRATOR_CID {0xe32b958d, 0x3553, 0x4570, {0x90, 0x15, 0x18, 0xb5, 0x7c, 0xb7, 0xcf, 0x34}}
#define NS_MIGRATION_WIZARD_URL "chrome://messenger/content/migration/migration.xul"

class nsProfileMigrator final : public nsIProfileMigrator {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Import() override;
  NS_IMETHOD Migrate(nsIProfileStartup* aStartup) override;

  nsProfileMigrator() = default;

 private:
  ~nsProfileMigrator() = default;
  bool ImportRegistryProfiles(const nsACString& aAppName);
  nsresult FindSourceKey(nsCString& aKey, nsCOMPtr<nsIMailProfileMigrator>& aMigrator);
  nsresult FindForcedOrListedSource(nsCString& aKey, nsCOMPtr<nsIMailProfileMigrator>& aMigrator);
};
