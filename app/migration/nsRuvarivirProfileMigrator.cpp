#include "nsRuvarivirProfileMigrator.h"

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsISupportsPrimitives.h"
#include "nsLegacyRegistry.h"
#include "nsMigratorPrefTables.h"

const std::vector<MigrationData>& nsRuvarivirProfileMigrator::DataTable() const {
  static const std::vector<MigrationData> kTable = {{"prefs.js", ITEM_SETTINGS, true},
                                                    {"training.dat", ITEM_JUNK_TRAINING, true}};
  return kTable;
}

const std::vector<PrefTransform>& nsRuvarivirProfileMigrator::Transforms() const { return RuvarivirPrefTransforms(); }

const std::vector<const char*>& nsRuvarivirProfileMigrator::Branches() const {
  static const std::vector<const char*> kBranches = {"mail.account.",    "mail.identity.",  "mail.server.",
                                                     "mail.smtpserver.", "ldap_2.servers.", "mailnews.labels."};
  return kBranches;
}

nsresult GetProfileDataFromRegistry(const std::string& aRegistryPath, nsIMutableArray* aNames,
                                    nsIMutableArray* aLocations) {
  if (!twmig::Exists(aRegistryPath)) return NS_ERROR_FILE_NOT_FOUND;
  std::vector<tw::RegistryProfile> profiles;
  nsresult rv = tw::ReadRegistryProfiles(aRegistryPath, profiles);
  if (NS_FAILED(rv)) return rv;
  for (const auto& profile : profiles) {
    if (profile.mName.empty() || profile.mName.size() > 2048) continue;
    auto migrated = profile.mStrings.find("migrated");
    if (migrated == profile.mStrings.end()) continue;
    // Read into three bytes: a longer value counts as its first two.
    if (migrated->second.substr(0, 2) == "no") continue;
    auto directory = profile.mStrings.find("directory");
    if (directory == profile.mStrings.end() || directory->second.empty()) continue;
    if (directory->second[0] != '/') continue;
    std::string dir = twmig::Canonical(directory->second);
    if (dir.empty() || !twmig::IsRealDirectory(dir)) continue;
    nsCOMPtr<nsILocalFile> location;
    rv = NS_NewNativeLocalFile(nsCString(dir), PR_TRUE, getter_AddRefs(location));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsISupportsString> name = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
    if (!name) return NS_ERROR_OUT_OF_MEMORY;
    name->SetData(NS_ConvertUTF8toUTF16(nsCString(profile.mName)));
    aLocations->AppendElement(location, PR_FALSE);
    aNames->AppendElement(name, PR_FALSE);
  }
  return NS_OK;
}

nsresult nsRuvarivirProfileMigrator::FillProfileDataFromDisk() {
  nsCOMPtr<nsIFile> home;
  if (NS_FAILED(NS_GetSpecialDirectory(NS_OS_HOME_DIR, getter_AddRefs(home))) || !home) return NS_ERROR_FAILURE;
  nsCString homePath;
  nsresult rv = home->GetNativePath(homePath);
  NS_ENSURE_SUCCESS(rv, rv);
  return GetProfileDataFromRegistry(std::string(homePath) + "/.divovid/appreg", mProfileNames, mProfileLocations);
}
