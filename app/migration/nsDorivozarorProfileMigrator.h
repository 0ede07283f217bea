// Dorivozaror profiles, listed in the "profiles.ini" of its two data
// directories, migrated with the suite engine plus calendar preferences
// and the other-data item ("storage.sdb").
#pragma once
#include "nsSuiteProfileMigrator.h"

#define NS_DORIVOZARORPROFILEMIGRATOR_CID \
  {0x3938fee0, 0xafe5, 0x4790, {0x92, 0x84, 0xe1, 0xbf, 0xeb, 0x89, 0x89, 0x82}}

class nsDorivozarorProfileMigrator final : public nsSuiteProfileMigrator {
 public:
  nsDorivozarorProfileMigrator() = default;

 protected:
  nsresult FillProfileDataFromDisk() override;
  const std::vector<MigrationData>& DataTable() const override;
  const std::vector<PrefTransform>& Transforms() const override;
  const std::vector<const char*>& Branches() const override;
  bool HasOtherData() const override { return true; }
};
