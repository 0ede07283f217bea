#include "nsProfileMigrator.h"

#include <cctype>

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIToolkitProfileService.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsLegacyRegistry.h"
#include "nsMemory.h"
#include "nsMigrationFiles.h"
#include "nsMigrationLog.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsProfileMigrator, nsIProfileMigrator)

namespace {

// Fixed-width tables as the old start-up kept them; an empty entry ends each.
const char kListedSources[][10] = {"ruvarivir", "oexpress", "outlook", "dogbert", "eudora", ""};
const char kDefaultSources[][15] = {"dorivozaror", ""};

nsCOMPtr<nsIMailProfileMigrator> CreateMigrator(const char* aKey) {
  nsCString contract(NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX);
  contract.append(aKey);
  nsCOMPtr<nsIMailProfileMigrator> migrator = do_CreateInstance(contract.c_str());
  return migrator;
}

template <size_t N>
bool AnySourceExists(const char (*aTable)[N]) {
  for (size_t i = 0; aTable[i][0]; i++) {
    nsCOMPtr<nsIMailProfileMigrator> migrator = CreateMigrator(aTable[i]);
    if (!migrator) continue;
    PRBool exists = PR_FALSE;
    migrator->GetSourceExists(&exists);
    if (exists) return true;
  }
  return false;
}

}  // namespace

bool nsProfileMigrator::ImportRegistryProfiles(const nsACString& aAppName) {
  nsCOMPtr<nsIToolkitProfileService> profiles = do_GetService(NS_PROFILESERVICE_CONTRACTID);
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
  if (!profiles || !dirService) return false;
  nsCOMPtr<nsIFile> home;
  if (NS_FAILED(dirService->Get(NS_OS_HOME_DIR, NS_GET_IID(nsIFile), getter_AddRefs(home))) || !home) return false;
  nsCString dirName(".");
  for (char c : aAppName) dirName.push_back(char(tolower((unsigned char)c)));
  nsCString path;
  if (NS_FAILED(home->AppendNative(dirName)) || NS_FAILED(home->AppendNative(nsCString("appreg"))) ||
      NS_FAILED(home->GetNativePath(path)))
    return false;
  std::vector<tw::RegistryProfile> entries;
  if (!twmig::Exists(std::string(path)) || NS_FAILED(tw::ReadRegistryProfiles(std::string(path), entries)))
    return false;
  bool imported = false;
  for (const auto& entry : entries) {
    if (entry.mName.empty() || entry.mName.size() > 512) continue;
    auto directory = entry.mStrings.find("directory");
    if (directory == entry.mStrings.end() || directory->second.size() > 4096) continue;
    nsCOMPtr<nsILocalFile> root;
    if (NS_FAILED(NS_NewLocalFile(NS_ConvertUTF8toUTF16(nsCString(directory->second)), PR_TRUE,
                                  getter_AddRefs(root))))
      continue;
    nsCOMPtr<nsIToolkitProfile> profile;
    profiles->CreateProfile(root, nullptr, nsCString(entry.mName), getter_AddRefs(profile));
    imported = true;
  }
  return imported;
}

NS_IMETHODIMP nsProfileMigrator::Import() {
  return ImportRegistryProfiles(nsCString("Tarnwick")) ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsProfileMigrator::FindForcedOrListedSource(nsCString& aKey, nsCOMPtr<nsIMailProfileMigrator>& aMigrator) {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (!prefs) return rv;
  char* forced = nullptr;
  nsCString key;
  if (NS_SUCCEEDED(prefs->GetCharPref("profile.force.migration", &forced)) && forced) {
    key.assign(forced);
    nsMemory::Free(forced);
  }
  if (!key.empty()) {
    aMigrator = CreateMigrator(key.c_str());
    if (!aMigrator) return NS_ERROR_NOT_AVAILABLE;
    PRBool exists = PR_FALSE;
    aMigrator->GetSourceExists(&exists);
    if (!exists) return NS_ERROR_NOT_AVAILABLE;
    aKey = key;
    return NS_OK;
  }
  if (AnySourceExists(kListedSources)) {
    aMigrator = nullptr;
    return NS_OK;
  }
  return NS_ERROR_NOT_AVAILABLE;
}

nsresult nsProfileMigrator::FindSourceKey(nsCString& aKey, nsCOMPtr<nsIMailProfileMigrator>& aMigrator) {
  nsresult rv = FindForcedOrListedSource(aKey, aMigrator);
  if (NS_SUCCEEDED(rv)) return rv;
  if (AnySourceExists(kDefaultSources)) {
    aMigrator = nullptr;
    return NS_OK;
  }
  return NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsProfileMigrator::Migrate(nsIProfileStartup* aStartup) {
  nsCString key;
  nsCOMPtr<nsIMailProfileMigrator> migrator;
  nsresult rv = FindSourceKey(key, migrator);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupportsCString> keyHolder = do_CreateInstance(NS_SUPPORTS_CSTRING_CONTRACTID);
  if (!keyHolder) return NS_ERROR_OUT_OF_MEMORY;
  keyHolder->SetData(key);
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsISupportsArray> args;
  NS_NewISupportsArray(getter_AddRefs(args));
  if (!watcher || !args) return NS_ERROR_FAILURE;
  args->AppendElement(keyHolder);
  args->AppendElement(migrator);
  args->AppendElement(aStartup);
  nsCOMPtr<nsIDOMWindow> window;
  return watcher->OpenWindow(nullptr, NS_MIGRATION_WIZARD_URL, "_blank", "chrome,dialog,modal,centerscreen", args,
                             getter_AddRefs(window));
}
