/*
 * Finds a 4.x profile below the user's home, rewrites its preferences for the new profile and
 * lines up its files for copying. Migrate settles source and target, then ProcessPrefsAndFolders
 * reads the old preferences, makes the new directories and fills mCopyQueue. StartMailStep takes
 * over with the result, and FinishRun writes the preferences out. mPrefs is shared by the whole
 * run and changed in place, so an old directory has to be looked up before its preference gets the
 * new path. The server type decides the layout: 0 is POP, 1 is IMAP and 2 is movemail.
 */
#include "nsDogbertProfileMigrator.h"

#include <cstdlib>
#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsPrimitives.h"
#include "nsILocalFile.h"
#include "nsMemory.h"
#include "nsMigrationLog.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// 16 MiB, passed as the size limit when the old preferences are read.
constexpr size_t kMaxPrefsBytes = 16u << 20;

// Tells RecursiveCopy which files to leave behind: "Inbox.summary" is skipped and "Inbox" is kept.
// The length test comes first because size() - n would wrap round for a shorter name.
bool SkipSummary(const std::string& aLeaf) {
  for (const char* tail : {".summary", ".snm", ".msf"}) {
    size_t n = strlen(tail);
    if (aLeaf.size() >= n && aLeaf.compare(aLeaf.size() - n, n, tail) == 0) return true;
  }
  return false;
}

}  // namespace

NS_IMETHODIMP nsDogbertProfileMigrator::GetSourceProfiles(nsIArray** aProfiles) {
  NS_ENSURE_ARG_POINTER(aProfiles);
  *aProfiles = nullptr;
  const char* home = getenv("PROFILE_HOME");
  // PROFILE_HOME wins over HOME when it is set and not empty. Whichever is used must be an
  // absolute path.
  if (!home || !*home) home = getenv("HOME");
  if (!home || *home != '/') return NS_ERROR_FAILURE;
  std::string dir = std::string(home) + "/.netscape";
  if (!twmig::IsRealDirectory(dir) || !twmig::IsRegularFile(dir + "/preferences.js")) return NS_ERROR_FAILURE;
  nsCOMPtr<nsILocalFile> location;
  nsresult rv = NS_NewNativeLocalFile(nsCString(dir), PR_TRUE, getter_AddRefs(location));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = SetSourceProfile(location);
  NS_ENSURE_SUCCESS(rv, rv);
  // The home named by the environment is where the old trees may lie.
  std::string homeRoot = twmig::Canonical(home);
  // The home is added because the default mail folders lie beside ".netscape", not in it, and
  // OldDirectory would otherwise turn them down.
  if (!homeRoot.empty()) mSourceRoots = {mSourcePath, homeRoot};
  mSourceProfiles = do_CreateInstance(NS_ARRAY_CONTRACTID);
  nsCOMPtr<nsISupportsString> name = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  if (!mSourceProfiles || !name) return NS_ERROR_OUT_OF_MEMORY;
  name->SetData(NS_ConvertUTF8toUTF16("Netscape 4.x"));
  mSourceProfiles->AppendElement(name, PR_FALSE);
  NS_ADDREF(*aProfiles = mSourceProfiles);
  return NS_OK;
}

// Gives the same four items whatever the profile or the replace flag, since everything is moved in
// one step.
NS_IMETHODIMP nsDogbertProfileMigrator::GetMigrateData(const PRUnichar*, PRBool, uint16_t* aItems) {
  NS_ENSURE_ARG_POINTER(aItems);
  *aItems = ITEM_ACCOUNTS | ITEM_ADDRESS_BOOKS | ITEM_NEWS | ITEM_MAIL;
  return NS_OK;
}

// A missing preference, one of another type and an empty string all come back as empty, so callers
// cannot tell them apart.
std::string nsDogbertProfileMigrator::StringPref(const char* aName) const {
  for (const auto& pref : mPrefs.mValues)
    if (pref.mName == aName && pref.mType == nsIPrefBranch::PREF_STRING) return pref.mString;
  return {};
}

void nsDogbertProfileMigrator::SetStringPref(const std::string& aName, const std::string& aValue) {
  for (auto& pref : mPrefs.mValues) {
    if (pref.mName == aName) {
      pref.mType = nsIPrefBranch::PREF_STRING;
      pref.mString = aValue;
      return;
    }
  }
  nsForeignPref pref;
  pref.mName = aName;
  pref.mType = nsIPrefBranch::PREF_STRING;
  pref.mString = aValue;
  mPrefs.mValues.push_back(std::move(pref));
}

// Tries the preference if it is an absolute path, then the localized folder name inside the old
// profile, then the default fragment. With the profile at /home/u/.netscape, "/../nsmail" leads to
// /home/u/nsmail.
std::string nsDogbertProfileMigrator::OldDirectory(const char* aPref, const char* aLocalizedKey,
                                                   const char* aDefaultFragment) {
  std::string path = StringPref(aPref);
  if (path.empty() || path[0] != '/') {
    path.clear();
    if (aLocalizedKey && mStrings) {
      PRUnichar* name = nullptr;
      NS_ConvertUTF8toUTF16 key(aLocalizedKey);
      if (NS_SUCCEEDED(mStrings->GetStringFromName(key.get(), &name)) && name) {
        nsString wide(name);
        std::string relative = std::string(NS_ConvertUTF16toUTF8(wide));
        nsMemory::Free(name);
        if (!relative.empty() && twmig::IsRealDirectory(mSourcePath + "/" + relative))
          path = mSourcePath + "/" + relative;
      }
    }
    if (path.empty()) path = mSourcePath + aDefaultFragment;
  }
  // Only a real directory under the old profile or home is taken.
  std::string dir = twmig::ResolveUnder(path, mSourceRoots);
  if (dir.empty() || !twmig::IsRealDirectory(dir)) return {};
  // The old place is noted under a "premigration." name, such as premigration.mail.directory,
  // because the preference itself may be given a new path later.
  SetStringPref(std::string("premigration.") + aPref, dir);
  return dir;
}

// A missing file is no error and the result is NS_OK either way, which is why callers ignore it.
nsresult nsDogbertProfileMigrator::QueueIfPresent(const std::string& aLeaf, const std::string& aDestDir,
                                                  const std::string& aNewLeaf) {
  std::string source = mSourcePath + "/" + aLeaf;
  if (twmig::IsRegularFile(source)) mCopyQueue.push_back({source, aDestDir, aNewLeaf});
  return NS_OK;
}

// Filters stay usable where the mail stays: "rules.dat" beside each
// "mailrule", never over one, never through a link.
nsresult nsDogbertProfileMigrator::AddRulesBesideMailrule(const std::string& aDir, int aDepth) {
  // Too deep a level ends that branch quietly, as does a directory that cannot be listed. A failed
  // copy, by contrast, stops the whole walk.
  if (aDepth > twmig::kMaxDepth || !twmig::IsRealDirectory(aDir)) return NS_OK;
  std::string rule = aDir + "/mailrule";
  if (twmig::IsRegularFile(rule) && !twmig::Exists(aDir + "/rules.dat")) {
    // Copied at once instead of being queued, and into the old tree itself.
    nsresult rv = twmig::CopyRegularFile({rule, aDir, "rules.dat"}, mSourceRoots, mMade);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsILocalFile> dir;
  if (NS_FAILED(NS_NewNativeLocalFile(nsCString(aDir), PR_FALSE, getter_AddRefs(dir)))) return NS_OK;
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (NS_FAILED(dir->GetDirectoryEntries(getter_AddRefs(entries))) || !entries) return NS_OK;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    entries->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIFile> child = do_QueryInterface(item);
    nsCString leaf;
    if (!child || NS_FAILED(child->GetNativeLeafName(leaf)) || !twmig::IsSafeLeaf(std::string(leaf))) continue;
    std::string path = aDir + "/" + std::string(leaf);
    if (!twmig::IsRealDirectory(path)) continue;
    nsresult rv = AddRulesBesideMailrule(path, aDepth + 1);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

nsresult nsDogbertProfileMigrator::ProcessPrefsAndFolders() {
  nsresult rv = TW_ReadForeignPrefFile((mSourcePath + "/preferences.js").c_str(), kMaxPrefsBytes, mPrefs);
  if (NS_FAILED(rv)) return rv;
  // A profile without the preference counts as type 0, POP.
  PRInt32 serverType = 0;
  bool copyMailFiles = false;
  for (const auto& pref : mPrefs.mValues) {
    if (pref.mName == "mail.server_type" && pref.mType == nsIPrefBranch::PREF_INT) {
      serverType = pref.mInt;
    } else if (pref.mName == "mail.migration.copyMailFiles" && pref.mType == nsIPrefBranch::PREF_BOOL) {
      copyMailFiles = pref.mBool;
    }
  }
  // The branches below treat whatever is neither 0 nor 1 as movemail, so other numbers must be
  // stopped here.
  if (serverType < 0 || serverType > 2) return NS_ERROR_UNEXPECTED;

  // These lookups must come before the SetStringPref calls below: once mail.directory holds the
  // new path, the old one can no longer be read from it.
  std::string oldMail = OldDirectory("mail.directory", serverType == 2 ? nullptr : "mailDirName", "/../nsmail");
  std::string oldImap = serverType == 1 ? OldDirectory("mail.imap.root_dir", nullptr, "/../ns_imap") : std::string();
  std::string oldNews = OldDirectory("news.directory", "newsDirName", "/xover-cache");

  std::string newMail = mTargetPath + "/Mail";
  std::string popDir;
  // True for every case but IMAP mail that stays where it is.
  if (serverType == 0 || copyMailFiles || serverType == 2) {
    rv = twmig::MakeDirectory(newMail, mMade);
    if (NS_FAILED(rv)) return rv;
    SetStringPref("mail.directory", newMail);
  }
  if (serverType == 0) {
    // The host up to its port: one folder name, whatever the old value held.
    std::string host = StringPref("network.hosts.pop_server");
    // "mailhost:110" becomes "mailhost"; without a colon the whole value is kept. An empty host
    // falls back to "pop" below.
    host = host.substr(0, host.find(':'));
    nsCString leaf(host.empty() ? std::string("pop") : host);
    MsgHashIfNecessaryCString(leaf);
    // Tested after hashing, because the hashed name is the one that becomes a folder.
    if (!twmig::IsSafeLeaf(std::string(leaf))) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    popDir = newMail + "/" + std::string(leaf);
    rv = twmig::MakeDirectory(popDir, mMade);
  } else if (serverType == 1 && copyMailFiles) {
    rv = twmig::MakeDirectory(newMail + "/Local Folders", mMade);
    if (NS_SUCCEEDED(rv)) rv = twmig::MakeDirectory(mTargetPath + "/ImapMail", mMade);
    if (NS_SUCCEEDED(rv)) SetStringPref("mail.imap.root_dir", mTargetPath + "/ImapMail");
  } else if (serverType == 1) {
    // The mail is not copied in this case, so the new preferences point at the old directories.
    if (!oldMail.empty()) SetStringPref("mail.directory", oldMail);
    if (!oldImap.empty()) SetStringPref("mail.imap.root_dir", oldImap);
  } else {
    rv = twmig::MakeDirectory(newMail + "/movemail", mMade);
  }
  if (NS_FAILED(rv)) return rv;
  std::string newNews = mTargetPath + "/News";
  rv = twmig::MakeDirectory(newNews, mMade);
  if (NS_FAILED(rv)) return rv;
  SetStringPref("news.directory", newNews);

  for (const char* db : {"cert7.db", "key3.db", "secmodule.db"}) QueueIfPresent(db, mTargetPath, db);

  if (!oldNews.empty()) {
    rv = RecursiveCopy(oldNews, newNews, SkipSummary);
    if (NS_FAILED(rv)) return rv;
    // The newsrc files lose their leading dot.
    for (auto& entry : mCopyQueue) {
      // Only files going straight into the new News folder are renamed; the databases queued above
      // have another destination.
      if (entry.mDestDir != newNews) continue;
      // rfind from position 0 is a prefix test: ".newsrc-host" becomes "newsrc-host".
      if (entry.mLeaf.rfind(".newsrc-", 0) == 0 || entry.mLeaf.rfind(".snewsrc-", 0) == 0)
        entry.mLeaf = entry.mLeaf.substr(1);
    }
  }

  if (serverType == 0) {
    // Straight to where the account reads them.
    QueueIfPresent("mailrule", popDir, "rules.dat");
    QueueIfPresent("popstate", popDir, "popstate.dat");
    if (!oldMail.empty()) rv = RecursiveCopy(oldMail, popDir, SkipSummary);
  } else if (serverType == 1 && copyMailFiles) {
    if (!oldImap.empty()) rv = RecursiveCopy(oldImap, mTargetPath + "/ImapMail", SkipSummary, "mailrule", "rules.dat");
    if (NS_SUCCEEDED(rv) && !oldMail.empty())
      rv = RecursiveCopy(oldMail, newMail + "/Local Folders", SkipSummary, "mailrule", "rules.dat");
  } else if (serverType == 1) {
    if (!oldImap.empty()) rv = AddRulesBesideMailrule(oldImap, 0);
    if (NS_SUCCEEDED(rv) && !oldMail.empty()) rv = AddRulesBesideMailrule(oldMail, 0);
  } else {
    // Movemail filters keep their old name and go to the top of the new profile, unlike in the POP
    // case above.
    QueueIfPresent("mailrule", mTargetPath, "mailrule");
    if (!oldMail.empty()) rv = RecursiveCopy(oldMail, newMail + "/movemail", SkipSummary);
  }
  if (NS_FAILED(rv)) return rv;

  // The old cache lies in the old profile.
  std::vector<nsForeignPref> kept;
  for (auto& pref : mPrefs.mValues)
    if (pref.mName != "browser.cache.directory") kept.push_back(std::move(pref));
  mPrefs.mValues.swap(kept);
  return NS_OK;
}

NS_IMETHODIMP nsDogbertProfileMigrator::Migrate(uint16_t, nsIProfileStartup* aStartup, const PRUnichar*) {
  // A second call during a run is refused, since both would change the same mPrefs and copy queue.
  if (mRunning) return NS_ERROR_IN_PROGRESS;
  if (!mSourceProfile) {
    nsCOMPtr<nsIArray> profiles;
    // The result is ignored because mSourceProfile, tested below, shows whether a profile was
    // found.
    GetSourceProfiles(getter_AddRefs(profiles));
  }
  if (!mTargetProfile) {
    nsCOMPtr<nsIFile> target;
    GetProfilePath(aStartup, target);
    if (!target) return NS_ERROR_FAILURE;
    if (!mSourceProfile) return NS_ERROR_FILE_NOT_FOUND;
    nsresult rv = SetTargetProfile(target);
    if (NS_FAILED(rv)) return rv;
  }
  if (!mSourceProfile) return NS_ERROR_FILE_NOT_FOUND;
  mRunning = true;
  NotifyObservers(MIGRATION_STARTED);
  NotifyItem(MIGRATION_ITEMBEFOREMIGRATE, ITEM_MAIL);
  nsresult rv = ProcessPrefsAndFolders();
  if (NS_FAILED(rv)) {
    PR_LOG(MigrationLog(), PR_LOG_ERROR, ("4.x migration failed: 0x%08x", unsigned(rv)));
    // Holds a reference so that the object outlasts StartMailStep even if its other owners let go
    // during the call. The failure is passed to that step as well as returned.
    nsRefPtr<nsDogbertProfileMigrator> kungFuDeathGrip(this);
    StartMailStep(rv, false);
    return rv;
  }
  StartMailStep(NS_OK, false);
  return NS_OK;
}

nsresult nsDogbertProfileMigrator::FinishRun() {
  nsresult rv = SaveNewPrefs(mPrefs.mValues, "prefs.js");
  // Cleared even if the save failed, so the old account settings do not stay in memory; the result
  // of the save is still returned.
  mPrefs = {};
  return rv;
}
