#include "nsDorivozarorProfileMigrator.h"

#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsINIParser.h"
#include "nsMigrationLog.h"
#include "nsMigratorPrefTables.h"

const std::vector<MigrationData>& nsDorivozarorProfileMigrator::DataTable() const {
  static const std::vector<MigrationData> kTable = {{"prefs.js", ITEM_SETTINGS, true},
                                                    {"training.dat", ITEM_JUNK_TRAINING, true},
                                                    {"storage.sdb", ITEM_OTHER_DATA, true}};
  return kTable;
}

const std::vector<PrefTransform>& nsDorivozarorProfileMigrator::Transforms() const {
  return DorivozarorPrefTransforms();
}

const std::vector<const char*>& nsDorivozarorProfileMigrator::Branches() const {
  static const std::vector<const char*> kBranches = {
      "mail.account.",     "mail.identity.",           "mail.server.",
      "mail.smtpserver.",  "ldap_2.servers.",          "mailnews.labels.",
      "calendar.category.color.", "calendar.google.calPrefs."};
  return kBranches;
}

nsresult nsDorivozarorProfileMigrator::FillProfileDataFromDisk() {
  nsCOMPtr<nsIFile> home;
  if (NS_FAILED(NS_GetSpecialDirectory(NS_OS_HOME_DIR, getter_AddRefs(home))) || !home) return NS_ERROR_FAILURE;
  nsCString homePath;
  nsresult rv = home->GetNativePath(homePath);
  NS_ENSURE_SUCCESS(rv, rv);
  for (const char* dataDirName : {".dorivozaror", ".divovid-dorivozaror"}) {
    // Only a real directory of the home directory, not a link out of it.
    std::string dataDir = std::string(homePath) + "/" + dataDirName;
    if (!twmig::IsRealDirectory(dataDir)) continue;
    std::string canonicalDataDir = twmig::Canonical(dataDir);
    std::string iniPath = dataDir + "/profiles.ini";
    if (!twmig::IsRegularFile(iniPath)) continue;
    nsINIParser parser;
    if (NS_FAILED(parser.InitWithPath(iniPath.c_str()))) continue;
    for (unsigned n = 0;; n++) {
      std::string section = "Profile" + std::to_string(n);
      nsCString isRelative, path, name;
      if (NS_FAILED(parser.GetString(section.c_str(), "IsRelative", isRelative))) break;
      if (NS_FAILED(parser.GetString(section.c_str(), "Path", path)) ||
          NS_FAILED(parser.GetString(section.c_str(), "Name", name)) || path.empty())
        continue;
      std::string dir;
      if (isRelative == "1") {
        if (path[0] == '/') continue;
        // A relative path stays inside the data directory.
        dir = twmig::ResolveUnder(dataDir + "/" + std::string(path), {canonicalDataDir});
        if (dir == canonicalDataDir) dir.clear();
      } else {
        if (path[0] != '/') continue;
        dir = twmig::Canonical(std::string(path));
      }
      if (dir.empty() || !twmig::IsRealDirectory(dir)) continue;
      nsCOMPtr<nsILocalFile> location;
      if (NS_FAILED(NS_NewNativeLocalFile(nsCString(dir), PR_TRUE, getter_AddRefs(location)))) continue;
      nsString label = NS_ConvertUTF8toUTF16(name);
      label.append(u" (");
      label.append(NS_ConvertUTF8toUTF16(nsCString(dir)));
      label.append(u")");
      rv = AppendProfile(label, location);
      NS_ENSURE_SUCCESS(rv, rv);
    }
  }
  return NS_OK;
}
