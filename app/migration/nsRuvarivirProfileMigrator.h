// RuvArivir (suite) mail profiles, listed in the suite's old registry.
#pragma once
#include "nsSuiteProfileMigrator.h"

#define NS_RUVARIVIRPROFILEMIGRATOR_CID \
  {0x62c6e1f9, 0x3dc3, 0x4b68, {0x9c, 0x39, 0xad, 0x2f, 0x6d, 0x47, 0x1a, 0xc0}}

class nsRuvarivirProfileMigrator final : public nsSuiteProfileMigrator {
 public:
  nsRuvarivirProfileMigrator() = default;

 protected:
  nsresult FillProfileDataFromDisk() override;
  const std::vector<MigrationData>& DataTable() const override;
  const std::vector<PrefTransform>& Transforms() const override;
  const std::vector<const char*>& Branches() const override;
};

// The profiles of a registry file: those whose "migrated" entry is not
// "no" and whose "directory" exists.
nsresult GetProfileDataFromRegistry(const std::string& aRegistryPath, nsIMutableArray* aNames,
                                    nsIMutableArray* aLocations);
