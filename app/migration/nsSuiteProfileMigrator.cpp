#include "nsSuiteProfileMigrator.h"

#include <cstdio>
#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsPrimitives.h"
#include "nsMigrationLog.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

bool EndsWith(const std::string& aText, const char* aTail) {
  size_t n = strlen(aTail);
  return aText.size() >= n && aText.compare(aText.size() - n, n, aTail) == 0;
}

std::string LeafOf(const std::string& aPath) {
  size_t slash = aPath.rfind('/');
  return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

const nsForeignPref* Find(const std::vector<nsForeignPref>& aList, const std::string& aName) {
  for (const auto& pref : aList)
    if (pref.mName == aName) return &pref;
  return nullptr;
}

}  // namespace

nsresult nsSuiteProfileMigrator::AppendProfile(const nsString& aName, nsIFile* aDir) {
  nsCOMPtr<nsISupportsString> name = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  if (!name) return NS_ERROR_OUT_OF_MEMORY;
  name->SetData(aName);
  mProfileNames->AppendElement(name, PR_FALSE);
  mProfileLocations->AppendElement(aDir, PR_FALSE);
  return NS_OK;
}

NS_IMETHODIMP nsSuiteProfileMigrator::GetSourceProfiles(nsIArray** aProfiles) {
  NS_ENSURE_ARG_POINTER(aProfiles);
  if (!mProfileNames) {
    mProfileNames = do_CreateInstance(NS_ARRAY_CONTRACTID);
    mProfileLocations = do_CreateInstance(NS_ARRAY_CONTRACTID);
    if (!mProfileNames || !mProfileLocations) {
      mProfileNames = nullptr;
      mProfileLocations = nullptr;
      return NS_ERROR_OUT_OF_MEMORY;
    }
    nsresult rv = FillProfileDataFromDisk();
    PR_LOG(MigrationLog(), PR_LOG_DEBUG, ("source profiles listed: 0x%08x", unsigned(rv)));
  }
  NS_ADDREF(*aProfiles = mProfileNames);
  return NS_OK;
}

void nsSuiteProfileMigrator::GetSourceProfile(const PRUnichar* aProfile) {
  if (!aProfile) return;
  nsCOMPtr<nsIArray> profiles;
  GetSourceProfiles(getter_AddRefs(profiles));
  uint32_t count = 0;
  if (!profiles) return;
  profiles->GetLength(&count);
  nsString wanted(aProfile);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupportsString> name;
    mProfileNames->QueryElementAt(i, NS_GET_IID(nsISupportsString), getter_AddRefs(name));
    nsString data;
    if (!name || NS_FAILED(name->GetData(data)) || data != wanted) continue;
    nsCOMPtr<nsIFile> dir;
    mProfileLocations->QueryElementAt(i, NS_GET_IID(nsIFile), getter_AddRefs(dir));
    if (dir) SetSourceProfile(dir);
    return;
  }
}

nsresult nsSuiteProfileMigrator::GetSignonFileName(bool aReplace, std::string& aName) {
  aName.clear();
  if (aReplace) {
    nsForeignPrefFile prefs;
    nsresult rv = TW_ReadForeignPrefFile((mSourcePath + "/prefs.js").c_str(), kMaxSourcePrefsBytes, prefs);
    if (NS_FAILED(rv)) return rv;
    const nsForeignPref* name = Find(prefs.mValues, "signon.SignonFileName");
    if (!name || name->mType != nsIPrefBranch::PREF_STRING) return NS_OK;
    // A name only: anything that reaches out of the profile is no signon file.
    if (!twmig::IsSafeLeaf(name->mString)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    aName = name->mString;
    return NS_OK;
  }
  nsCOMPtr<nsISimpleEnumerator> entries;
  nsresult rv = mSourceProfile->GetDirectoryEntries(getter_AddRefs(entries));
  NS_ENSURE_SUCCESS(rv, rv);
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    entries->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIFile> file = do_QueryInterface(item);
    nsCString leaf;
    if (!file || NS_FAILED(file->GetNativeLeafName(leaf))) continue;
    size_t dot = leaf.rfind('.');
    if (dot == nsCString::npos || dot + 2 != leaf.size() || (leaf[dot + 1] != 's' && leaf[dot + 1] != 'S')) continue;
    aName = std::string(leaf);
    return NS_OK;
  }
  return NS_OK;
}

NS_IMETHODIMP nsSuiteProfileMigrator::GetMigrateData(const PRUnichar* aProfile, PRBool aReplace, uint16_t* aItems) {
  NS_ENSURE_ARG_POINTER(aItems);
  *aItems = 0;
  if (!mSourceProfile) GetSourceProfile(aProfile);
  if (!mSourceProfile) return NS_ERROR_FILE_NOT_FOUND;
  for (const auto& entry : DataTable()) {
    if (entry.mReplaceOnly && !aReplace) continue;
    if (twmig::IsRegularFile(mSourcePath + "/" + entry.mFileName)) *aItems |= entry.mItem;
  }
  std::string signons;
  if (NS_SUCCEEDED(GetSignonFileName(aReplace, signons)) && !signons.empty() &&
      twmig::IsRegularFile(mSourcePath + "/" + signons))
    *aItems |= ITEM_PASSWORDS;
  *aItems |= ITEM_ACCOUNTS | ITEM_ADDRESS_BOOKS | ITEM_NEWS | ITEM_MAIL;
  return NS_OK;
}

NS_IMETHODIMP nsSuiteProfileMigrator::Migrate(uint16_t aItems, nsIProfileStartup* aStartup,
                                              const PRUnichar* aProfile) {
  if (mRunning) return NS_ERROR_IN_PROGRESS;
  if (!mSourceProfile) GetSourceProfile(aProfile);
  if (!mSourceProfile) return NS_ERROR_FILE_NOT_FOUND;
  if (!mTargetProfile) {
    nsCOMPtr<nsIFile> target;
    GetProfilePath(aStartup, target);
    if (!target) return NS_ERROR_FAILURE;
    nsresult rv = SetTargetProfile(target);
    if (NS_FAILED(rv)) return rv;
  }
  bool replace = aStartup != nullptr;
  mRunning = true;
  mNewPrefs.clear();
  mNewPrefsName.clear();
  NotifyObservers(MIGRATION_STARTED);

  nsresult rv = NS_OK;
  auto step = [&](uint16_t aItem, auto&& aWork) {
    if (NS_FAILED(rv) || (aItems && !(aItems & aItem))) return;
    NotifyItem(MIGRATION_ITEMBEFOREMIGRATE, aItem);
    rv = aWork();
    NotifyItem(MIGRATION_ITEMAFTERMIGRATE, aItem);
  };
  step(ITEM_SETTINGS, [&]() -> nsresult {
    if (!replace) return NS_OK;
    nsresult result = CopyPreferences("prefs.js", "prefs.js");
    for (const char* name : {"user.js", "cert8.db", "key3.db", "secmod.db", "mimeTypes.rdf", "persdict.dat",
                             "mailviews.dat"})
      result |= CopyFile(name, name);
    return result;
  });
  step(ITEM_ACCOUNTS, [] { return NS_OK; });
  step(ITEM_NEWS, [] { return NS_OK; });
  step(ITEM_JUNK_TRAINING, [&] { return replace ? CopyFile("training.dat", "training.dat") : NS_OK; });
  step(ITEM_PASSWORDS, [&]() -> nsresult {
    std::string name;
    nsresult result = GetSignonFileName(replace, name);
    // No saved passwords is nothing to copy, not a failure.
    if (NS_FAILED(result) || name.empty() || !replace) return result;
    return CopyFile(name, name);
  });
  if (HasOtherData())
    step(ITEM_OTHER_DATA, [&] { return replace ? CopyFile("storage.sdb", "storage.sdb") : NS_OK; });

  if (NS_FAILED(rv)) {
    PR_LOG(MigrationLog(), PR_LOG_ERROR, ("migration step failed: 0x%08x", unsigned(rv)));
    nsRefPtr<nsSuiteProfileMigrator> kungFuDeathGrip(this);
    StartMailStep(rv);
    return rv;
  }
  StartMailStep(NS_OK);
  return NS_OK;
}

nsresult nsSuiteProfileMigrator::SourceFileFromPref(const std::string& aValue, bool aDirectory, std::string& aPath) {
  aPath.clear();
  if (aValue.empty() || aValue[0] != '/') return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  if (!twmig::Exists(aValue) && twmig::Canonical(aValue).empty()) return NS_OK;  // gone: nothing to take
  std::string path = twmig::ResolveUnder(aValue, mSourceRoots);
  if (path.empty()) return NS_ERROR_FILE_ACCESS_DENIED;
  if (aDirectory ? !twmig::IsRealDirectory(path) : !twmig::IsRegularFile(path))
    return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  aPath = path;
  return NS_OK;
}

nsresult nsSuiteProfileMigrator::TransformIdentities(PrefList& aList) {
  for (auto& pref : aList) {
    if (!EndsWith(pref.mName, ".sig_file") || pref.mType != nsIPrefBranch::PREF_STRING) continue;
    std::string source;
    nsresult rv = SourceFileFromPref(pref.mString, false, source);
    if (NS_FAILED(rv)) {
      PR_LOG(MigrationLog(), PR_LOG_ERROR, ("signature %s refused", EscapeForLog(nsCString(pref.mName)).get()));
      return rv;
    }
    if (source.empty()) continue;
    std::string leaf = twmig::UniqueFileName(mTargetPath, LeafOf(source), ReservedProfileNames());
    if (leaf.empty()) return NS_ERROR_FILE_ALREADY_EXISTS;
    rv = twmig::CopyRegularFile({source, mTargetPath, leaf}, mSourceRoots, mMade);
    if (NS_FAILED(rv)) return rv;
    pref.mString = mTargetPath + "/" + leaf;
  }
  return NS_OK;
}

nsresult nsSuiteProfileMigrator::TransformServers(PrefList& aList) {
  PrefList kept;
  for (size_t i = 0; i < aList.size(); i++) {
    nsForeignPref pref = aList[i];
    if (EndsWith(pref.mName, ".directory-rel")) continue;
    if (EndsWith(pref.mName, ".directory") && pref.mType == nsIPrefBranch::PREF_STRING) {
      std::string branch = pref.mName.substr(0, pref.mName.size() - strlen("directory"));
      const nsForeignPref* type = Find(aList, branch + "type");
      const nsForeignPref* host = Find(aList, branch + "hostname");
      const char* folder = nullptr;
      if (type && type->mType == nsIPrefBranch::PREF_STRING) {
        if (type->mString == "imap") folder = "ImapMail";
        else if (type->mString == "none" || type->mString == "pop3") folder = "Mail";
        else if (type->mString == "nntp") folder = "News";
      }
      if (folder) {
        if (!host || host->mType != nsIPrefBranch::PREF_STRING || host->mString.empty())
          return NS_ERROR_FILE_UNRECOGNIZED_PATH;
        // A host name from the other profile becomes one safe folder name.
        nsCString leaf(host->mString);
        MsgHashIfNecessaryCString(leaf);
        if (!twmig::IsSafeLeaf(std::string(leaf))) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
        std::string source;
        nsresult rv = SourceFileFromPref(pref.mString, true, source);
        if (NS_FAILED(rv)) {
          PR_LOG(MigrationLog(), PR_LOG_ERROR, ("mail directory of %s refused", EscapeForLog(nsCString(branch)).get()));
          return rv;
        }
        std::string parent = mTargetPath + "/" + folder;
        rv = twmig::MakeDirectory(parent, mMade);
        if (NS_FAILED(rv)) return rv;
        std::string target;
        rv = twmig::MakeUniqueDirectory(parent, std::string(leaf), mMade, target);
        if (NS_FAILED(rv)) return rv;
        if (!source.empty()) {
          rv = RecursiveCopy(source, target);
          if (NS_FAILED(rv)) return rv;
        }
        pref.mString = target;
      }
    } else if (EndsWith(pref.mName, ".newsrc.file") && pref.mType == nsIPrefBranch::PREF_STRING) {
      std::string source;
      nsresult rv = SourceFileFromPref(pref.mString, false, source);
      if (NS_FAILED(rv)) return rv;
      if (!source.empty()) {
        std::string news = mTargetPath + "/News";
        rv = twmig::MakeDirectory(news, mMade);
        if (NS_FAILED(rv)) return rv;
        std::string leaf = twmig::UniqueFileName(news, LeafOf(source), {});
        if (leaf.empty()) return NS_ERROR_FILE_ALREADY_EXISTS;
        rv = twmig::CopyRegularFile({source, news, leaf}, mSourceRoots, mMade);
        if (NS_FAILED(rv)) return rv;
        pref.mString = news + "/" + leaf;
      }
    }
    kept.push_back(std::move(pref));
  }
  aList.swap(kept);
  return NS_OK;
}

nsresult nsSuiteProfileMigrator::TransformDirectoryServers(PrefList& aList) {
  NotifyItem(MIGRATION_ITEMBEFOREMIGRATE, ITEM_ADDRESS_BOOKS);
  nsresult rv = NS_OK;
  for (const auto& pref : aList) {
    if (!EndsWith(pref.mName, ".filename") || pref.mType != nsIPrefBranch::PREF_STRING) continue;
    // A book is a file of the profile itself, named without a path.
    rv = twmig::IsSafeLeaf(pref.mString) ? CopyFile(pref.mString, pref.mString) : NS_ERROR_FILE_UNRECOGNIZED_PATH;
    if (NS_FAILED(rv)) break;
  }
  NotifyItem(MIGRATION_ITEMAFTERMIGRATE, ITEM_ADDRESS_BOOKS);
  return rv;
}

nsresult nsSuiteProfileMigrator::CopyPreferences(const std::string& aSourceName, const std::string& aTargetName) {
  nsForeignPrefFile source;
  nsresult rv = TW_ReadForeignPrefFile((mSourcePath + "/" + aSourceName).c_str(), kMaxSourcePrefsBytes, source);
  if (NS_FAILED(rv)) {
    PR_LOG(MigrationLog(), PR_LOG_ERROR, ("the source preferences were not read: 0x%08x", unsigned(rv)));
    return rv;
  }
  // The transform table: a value of the wrong type is not carried over.
  PrefList values;
  for (const auto& transform : Transforms()) {
    const nsForeignPref* pref = Find(source.mValues, transform.mSourceName);
    if (!pref || pref->mType != transform.mType) continue;
    nsForeignPref value = *pref;
    value.mName = transform.mTargetName ? transform.mTargetName : transform.mSourceName;
    values.push_back(std::move(value));
  }
  std::vector<PrefList> branches;
  for (const char* root : Branches()) {
    PrefList list;
    size_t n = strlen(root);
    for (const auto& pref : source.mValues)
      if (pref.mName.size() > n && pref.mName.compare(0, n, root) == 0) list.push_back(pref);
    branches.push_back(std::move(list));
  }
  const auto& roots = Branches();
  for (size_t i = 0; i < roots.size() && NS_SUCCEEDED(rv); i++) {
    if (!strcmp(roots[i], "mail.identity.")) rv = TransformIdentities(branches[i]);
    else if (!strcmp(roots[i], "mail.server.")) rv = TransformServers(branches[i]);
  }
  for (size_t i = 0; i < roots.size() && NS_SUCCEEDED(rv); i++)
    if (!strcmp(roots[i], "ldap_2.servers.")) rv = TransformDirectoryServers(branches[i]);
  if (NS_FAILED(rv)) return rv;
  for (auto& list : branches)
    for (auto& pref : list) values.push_back(std::move(pref));
  mNewPrefs.swap(values);
  mNewPrefsName = aTargetName;
  return NS_OK;
}

nsresult nsSuiteProfileMigrator::FinishRun() {
  if (mNewPrefsName.empty()) return NS_OK;
  nsresult rv = SaveNewPrefs(mNewPrefs, mNewPrefsName);
  mNewPrefs.clear();
  mNewPrefsName.clear();
  return rv;
}
