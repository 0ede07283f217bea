/*
 * Keeps the list of address books in step with the preferences under "ldap_2.servers.", where each
 * book owns one branch named by its id. The list is loaded on first use, filtered and sorted by
 * position, and it owns its records, so callers hold borrowed pointers. Changes go to the record
 * first and are then written to the branch, with isSaving set so that the observer ignores the
 * echo. Changes made elsewhere arrive through the observer, which updates, removes or creates
 * records. File names are confined to plain names inside the profile directory, and deleting a
 * book also removes its file, apart from two fixed names.
 */
#include "nsDirPrefs.h"

#include "nsDirectoryServiceUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsILocalFile.h"
#include "nsIObserver.h"
#include "nsIPrefBranch.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsIWeakReference.h"
#include "nsLog.h"
#include "nsMemory.h"

TW_LAZY_LOG_MODULE(DirPrefsLog, "addrbook")

static const char kServersRoot[] = "ldap_2.servers.";
// The array size includes the terminating zero, hence the minus one. Searches for the dot that
// ends an id start at this offset, past the dots of the root itself.
static const size_t kServersRootLength = sizeof(kServersRoot) - 1;  // 15

// Null means not loaded yet, which differs from a loaded but empty list. The list owns its
// records.
static std::vector<DirServerRecord*>* sDirServerList = nullptr;
static int32_t sUserIdCounter = 0;
// Records hidden from outside: the root may still name them, so they are
// kept (unlisted) until the registry shuts down.
static std::vector<DirServerRecord*>* sHiddenRecords = nullptr;

// Accepts a single path component only. The names "." and ".." would denote a directory, a slash
// would lead to another one, and an embedded zero would cut the name short once it is passed on as
// a C string.
bool IsProfileLeafName(const nsACString& aName) {
  return !aName.IsEmpty() && aName != "." && aName != ".." && aName.FindChar('/') == kNotFound &&
         aName.find('\0') == nsCString::npos;
}

// Null when the service is unavailable, so users of this helper check the result.
static nsCOMPtr<nsIPrefBranch> Prefs() { return do_GetService(NS_PREFSERVICE_CONTRACTID); }

// For example, "ldap_2.servers.pab" and "position" give "ldap_2.servers.pab.position".
static nsCString PrefName(const nsACString& aRoot, const char* aLeaf) { return aRoot + "." + aLeaf; }

static bool HasValue(nsIPrefBranch* aPrefs, const char* aName) {
  PRInt32 type = nsIPrefBranch::PREF_INVALID;
  return NS_SUCCEEDED(aPrefs->GetPrefType(aName, &type)) && type != nsIPrefBranch::PREF_INVALID;
}

static int32_t GetDirIntPref(const nsACString& aRoot, const char* aLeaf, int32_t aDefault) {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  PRInt32 value = aDefault;
  if (!prefs || NS_FAILED(prefs->GetIntPref(PrefName(aRoot, aLeaf).get(), &value))) return aDefault;
  return value;
}

// A default is not written for a preference that does not exist, but an existing one is always
// overwritten. With default 1, storing 1 into an absent preference writes nothing; storing 3
// writes 3, and storing 1 after that writes 1, or the old 3 would come back on the next read.
static void SetDirIntPref(const nsACString& aRoot, const char* aLeaf, int32_t aValue, int32_t aDefault) {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs) return;
  nsCString name = PrefName(aRoot, aLeaf);
  if (HasValue(prefs, name.get()) || aValue != aDefault) prefs->SetIntPref(name.get(), aValue);
}

static nsCString GetDirStringPref(const nsACString& aRoot, const char* aLeaf, const nsACString& aDefault) {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  char* value = nullptr;
  nsCString result;
  // The literal text "(null)" counts as no value and yields the default.
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref(PrefName(aRoot, aLeaf).get(), &value)) && value &&
      strcmp(value, "(null)"))
    result.Assign(value);
  else
    result = aDefault;
  // Reached on both paths, because a string that was rejected still has to be freed.
  NS_Free(value);
  return result;
}

static void SetDirStringPref(const nsACString& aRoot, const char* aLeaf, const nsACString& aValue,
                             const nsACString& aDefault) {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs) return;
  nsCString name = PrefName(aRoot, aLeaf);
  // The callers here pass an empty default, so an empty value replaces an existing preference but
  // does not create a new one.
  if (HasValue(prefs, name.get()))
    prefs->SetCharPref(name.get(), nsCString(aValue).get());
  else if (!EqualsIgnoreCase(aValue, aDefault))
    prefs->SetCharPref(name.get(), nsCString(aValue).get());
}

static nsCString GetDirLocalizedStringPref(const nsACString& aRoot, const char* aLeaf) {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  nsCString result;
  if (!prefs) return result;
  nsCOMPtr<nsIPrefLocalizedString> localized;
  prefs->GetComplexValue(PrefName(aRoot, aLeaf).get(), NS_GET_IID(nsIPrefLocalizedString),
                         getter_AddRefs(localized));
  PRUnichar* data = nullptr;
  if (localized) localized->GetData(&data);
  if (data) CopyUTF16toUTF8(nsString(data), result);
  NS_Free(data);
  return result;
}

static void SetDirLocalizedStringPref(const nsACString& aRoot, const char* aLeaf, const nsACString& aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs) return;
  nsCString name = PrefName(aRoot, aLeaf);
  // Skips a write that would change nothing. Every change of position saves the whole list, so
  // without this each unchanged description would be written again and could wake observers.
  if (HasValue(prefs, name.get()) && GetDirLocalizedStringPref(aRoot, aLeaf) == aValue) return;
  nsCOMPtr<nsIPrefLocalizedString> localized = do_CreateInstance(NS_PREFLOCALIZEDSTRING_CONTRACTID);
  if (!localized) return;
  localized->SetData(NS_ConvertUTF8toUTF16(aValue).get());
  prefs->SetComplexValue(name.get(), NS_GET_IID(nsIPrefLocalizedString), localized);
}

// The distinct "ldap_2.servers.<id>" names, sorted by id.
static nsresult GetDirServerChildList(std::vector<nsCString>& aChildren) {
  aChildren.clear();
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs) return NS_ERROR_FAILURE;
  uint32_t count = 0;
  char** names = nullptr;
  nsresult rv = prefs->GetChildList(kServersRoot, &count, &names);
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = 0; i < count; i++) {
    nsCString name(names[i]);
    // "ldap_2.servers.pab.position" has its next dot at index 18 and is cut to
    // "ldap_2.servers.pab". A name without a further dot is kept whole.
    int32_t dot = name.FindChar('.', int32_t(kServersRootLength));
    if (dot != kNotFound) name.Truncate(size_t(dot));
    aChildren.push_back(name);
  }
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, names);
  // Each preference of a book yields the same id once more. std::unique drops only adjacent
  // duplicates, so the sort has to come first.
  std::sort(aChildren.begin(), aChildren.end());
  aChildren.erase(std::unique(aChildren.begin(), aChildren.end()), aChildren.end());
  return NS_OK;
}

// Types without a case of their own get the LDAP scheme. The schemes must match the resource
// factories registered in nsAddressBookModule.cpp.
static const char* DefaultURIPrefix(int32_t aDirType) {
  switch (aDirType) {
    case 2:
    case 3:
      return "divo-abmdbdirectory://";
    case 4:
      return "divo-abimdirectory://";
    default:
      return "divo-abldapdirectory://";
  }
}

static void CreateDirServerPrefId(DirServerRecord* aRecord) {
  nsCString base;
  // Keeps at most 24 letters and digits, so "My Book 1" becomes "MyBook1". Dropping dots matters,
  // since a dot would split the id into two preference levels. The cast keeps bytes above 127 from
  // reaching isalpha as negative numbers.
  for (char c : aRecord->description) {
    if (base.size() >= 24) break;
    if (isdigit(static_cast<unsigned char>(c)) || isalpha(static_cast<unsigned char>(c))) base.push_back(c);
  }
  if (base.IsEmpty()) base.Assign("_nonascii");
  std::vector<nsCString> children;
  if (NS_FAILED(GetDirServerChildList(children))) {
    // The existing ids could not be listed, so uniqueness rests on the counter, which
    // SetDirServerPosition stores in "ldap_2.user_id".
    aRecord->prefId = nsPrintfCString("ldap_2.servers.user_directory_%d", ++sUserIdCounter);
    return;
  }
  nsCString candidate = nsCString(kServersRoot) + base;
  // Tries the plain name, then _1, _2 and so on, ignoring case. If "ldap_2.servers.work" exists, a
  // book called "Work" gets "ldap_2.servers.Work_1". The id of a deleted book stays taken, because
  // its position entry remains.
  for (int n = 1;; n++) {
    bool taken = false;
    for (auto& child : children) taken = taken || EqualsIgnoreCase(child, candidate);
    if (!taken) break;
    candidate = nsPrintfCString("ldap_2.servers.%s_%d", base.get(), n);
  }
  aRecord->prefId = candidate;
}

static nsresult GetProfileDirectory(nsILocalFile** aDir) {
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return manager->GetUserProfileDirectory(aDir);
}

// CreateUnique creates the file as well as choosing the name, which reserves it at once. An empty
// result means failure.
static nsCString GetUniqueProfileFileName(const char* aBase) {
  nsCOMPtr<nsILocalFile> dir;
  nsCString leaf;
  if (NS_FAILED(GetProfileDirectory(getter_AddRefs(dir)))) return leaf;
  dir->AppendNative(nsCString(aBase));
  // Books are private to their owner.
  if (NS_FAILED(dir->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600))) return leaf;
  dir->GetNativeLeafName(leaf);
  return leaf;
}

void SetDirServerFileName(DirServerRecord* aRecord) {
  // A name already set is kept, so a caller that wants a new one must clear the field first, as
  // EnsureReplicaFileName does.
  if (!aRecord->fileName.IsEmpty()) return;
  if (aRecord->prefId.IsEmpty()) CreateDirServerPrefId(aRecord);
  if (aRecord->position == 1 && aRecord->dirType == 2)
    aRecord->fileName.Assign("abook.mab");
  else if (aRecord->position == 1 && aRecord->dirType == 4)
    aRecord->fileName.Assign("imbook.mab");
  else if (aRecord->prefId.size() > kServersRootLength)
    aRecord->fileName = Substring(aRecord->prefId, kServersRootLength) + ".mab";
  if (aRecord->fileName.IsEmpty())
    aRecord->fileName = GetUniqueProfileFileName(aRecord->dirType != 0 ? "abook.mab" : "ldap.mab");
}

void ReadDirServerPrefs(DirServerRecord* aRecord) {
  const nsCString& id = aRecord->prefId;
  // The defaults 1 here and 0 for dirType must equal those in SaveDirServerPrefs, which leaves out
  // values equal to the default. Order counts too: position and dirType steer the choice of a file
  // name, and the file name becomes part of the default URI.
  aRecord->position = GetDirIntPref(id, "position", 1);
  aRecord->description = GetDirLocalizedStringPref(id, "description");
  aRecord->dirType = GetDirIntPref(id, "dirType", 0);
  aRecord->fileName = GetDirStringPref(id, "filename", nsCString());
  if (aRecord->fileName.IsEmpty()) SetDirServerFileName(aRecord);
  // Only the part after the last slash is kept, so "old/dir/work.mab" becomes "work.mab".
  int32_t slash = aRecord->fileName.RFindChar('/');
  if (slash != kNotFound) aRecord->fileName = Substring(aRecord->fileName, size_t(slash) + 1);
  aRecord->uri = GetDirStringPref(id, "uri", nsCString(DefaultURIPrefix(aRecord->dirType)) + aRecord->fileName);
}

void SaveDirServerPrefs(DirServerRecord* aRecord) {
  if (aRecord->prefId.IsEmpty()) CreateDirServerPrefId(aRecord);
  // Each preference written below can call the observer at once; the flag makes it leave this
  // record alone until all values are stored.
  aRecord->isSaving = true;
  const nsCString& id = aRecord->prefId;
  SetDirIntPref(id, "position", aRecord->position, 1);
  SetDirLocalizedStringPref(id, "description", aRecord->description);
  SetDirStringPref(id, "filename", aRecord->fileName, nsCString());
  SetDirIntPref(id, "dirType", aRecord->dirType, 0);
  // For types 2 and 4 the URI is not stored, since ReadDirServerPrefs can rebuild it from the type
  // and the file name.
  if (aRecord->dirType != 2 && aRecord->dirType != 4) SetDirStringPref(id, "uri", aRecord->uri, nsCString());
  aRecord->isSaving = false;
}

nsresult SaveDirPrefFile() {
  nsresult rv;
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->SavePrefFile(nullptr);
}

namespace {
// Supports weak references because LoadDirServerList registers it weakly. The strong reference in
// sObserver is what keeps it alive.
class DirServerPrefObserver final : public nsSupportsWeakReference, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

 private:
  ~DirServerPrefObserver() override = default;
};
NS_IMPL_ISUPPORTS(DirServerPrefObserver, nsIObserver, nsISupportsWeakReference)

nsCOMPtr<nsIObserver> sObserver;

NS_IMETHODIMP DirServerPrefObserver::Observe(nsISupports*, const char*, const PRUnichar* aData) {
  nsCString name = NS_ConvertUTF16toUTF8(nsString(aData ? aData : u""));
  nsCString key = name;
  if (StringBeginsWith(name, nsCString("ldap_2.servers"))) {
    int32_t dot = name.FindChar('.', int32_t(kServersRootLength));
    if (dot == kNotFound) return NS_OK;
    key = Substring(name, size_t(dot) + 1);
  }
  enum { kPosition, kDescription, kDirType, kOther } kind = kOther;
  // Only keys that begin with "pos", "de" or "di" go on; a change to any other key, such as the
  // file name or the URI, ends here.
  if (StringBeginsWith(key, nsCString("pos"))) kind = kPosition;
  else if (StringBeginsWith(key, nsCString("de"))) kind = kDescription;
  else if (StringBeginsWith(key, nsCString("di"))) kind = kDirType;
  else if (StringBeginsWith(key, nsCString("f")) || StringBeginsWith(key, nsCString("u"))) return NS_OK;
  else return NS_OK;
  std::vector<DirServerRecord*>* list = GetDirServerList();
  if (!list) return NS_OK;
  DirServerRecord* found = nullptr;
  for (DirServerRecord* r : *list) {
    // The character after the id must be a dot or the end of the name. Otherwise a change to
    // "ldap_2.servers.work_1.position" would also match the record "ldap_2.servers.work".
    if (StringBeginsWith(name, r->prefId) && (name.size() == r->prefId.size() || name[r->prefId.size()] == '.')) {
      found = r;
      break;
    }
  }
  if (found) {
    if (found->isSaving) return NS_OK;
    if (kind == kPosition) {
      int32_t position = GetDirIntPref(found->prefId, "position", found->position);
      if (position != found->position) {
        found->position = position;
        if (position == 0) {
          // Position 0 takes the book out of the list. The record itself is not freed but parked
          // in sHiddenRecords, because pointers to it may still be in use.
          SetDirServerPosition(list, found, DIR_POS_DELETE);
          if (!sHiddenRecords) sHiddenRecords = new std::vector<DirServerRecord*>();
          sHiddenRecords->push_back(found);
        }
      }
    } else if (kind == kDescription) {
      found->description = GetDirStringPref(found->prefId, "description", nsCString());
    }
    return NS_OK;
  }
  int32_t dot = name.FindChar('.', int32_t(kServersRootLength));
  if (!StringBeginsWith(name, nsCString(kServersRoot)) || dot == kNotFound) return NS_OK;
  nsCString id = Substring(name, 0, size_t(dot));
  int32_t dirType = GetDirIntPref(id, "dirType", -1);
  int32_t position = GetDirIntPref(id, "position", 0);
  // Preferences of a new book arrive one at a time. Until type, position and description are all
  // present, each notification stops here or just below, and a later one tries again. An absent
  // position reads as 0 here, so it counts as not ready.
  if (dirType == -1 || position == 0) return NS_OK;
  if (GetDirLocalizedStringPref(id, "description").IsEmpty()) return NS_OK;
  if (dirType != 2 && dirType != 4 && GetDirStringPref(id, "serverName", nsCString()).IsEmpty()) return NS_OK;
  DirServerRecord* record = new DirServerRecord();
  record->prefId = id;
  record->dirType = dirType;
  ReadDirServerPrefs(record);
  SetDirServerPosition(list, record, record->position);
  return NS_OK;
}
}  // namespace

nsresult LoadDirServerList() {
  // Makes repeated calls cheap, and keeps the records that callers already point to.
  if (sDirServerList) return NS_OK;
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs) return NS_ERROR_FAILURE;
  PRInt32 version = -1;
  nsresult rv = prefs->GetIntPref("ldap_2.version", &version);
  if (NS_FAILED(rv)) return rv;
  auto* list = new std::vector<DirServerRecord*>();
  std::vector<nsCString> children;
  nsresult childRv = GetDirServerChildList(children);
  if (sUserIdCounter == 0) {
    PRInt32 id = 0;
    if (NS_SUCCEEDED(prefs->GetIntPref("ldap_2.user_id", &id))) sUserIdCounter = id;
  }
  for (auto& child : children) {
    DirServerRecord* record = new DirServerRecord();
    record->prefId = child;
    ReadDirServerPrefs(record);
    int32_t t = record->dirType;
    // Records with an empty description, an unlisted type or position 0 are dropped. Position 0 is
    // what a deletion leaves behind, so deleted books do not return.
    bool kept = !record->description.IsEmpty() && (t == 0 || t == 2 || t == 3 || t == 4 || t == 777) &&
                record->position != 0;
    if (kept)
      list->push_back(record);
    else
      delete record;
  }
  if (version <= 2) prefs->SetIntPref("ldap_2.version", 3);
  // An exchange sort by position: 3, 1, 2 becomes 1, 3, 2 after the first pass and 1, 2, 3 after
  // the second. Writing i + 1 < size avoids the wrap that size - 1 would cause on an empty list.
  for (size_t i = 0; i + 1 < list->size(); i++)
    for (size_t j = i + 1; j < list->size(); j++)
      if ((*list)[j]->position < (*list)[i]->position) std::swap((*list)[i], (*list)[j]);
  sDirServerList = list;
  if (NS_FAILED(childRv)) return childRv;
  // Registered once, and only after the list has been built, so changes made while loading do not
  // come back as notifications.
  if (!sObserver) {
    nsCOMPtr<nsIPrefBranch2> branch = do_QueryInterface(prefs);
    sObserver = new DirServerPrefObserver();
    if (branch) branch->AddObserver("ldap_2.servers", sObserver, PR_TRUE);
  }
  return NS_OK;
}

std::vector<DirServerRecord*>* GetDirServerList() {
  // Loading can fail, so the result may be null and callers have to check it.
  if (!sDirServerList) LoadDirServerList();
  return sDirServerList;
}

DirServerRecord* FindDirServer(const nsACString& aPrefId) {
  std::vector<DirServerRecord*>* list = GetDirServerList();
  if (!list) return nullptr;
  for (DirServerRecord* r : *list)
    if (r->prefId == aPrefId) return r;
  return nullptr;
}

bool ContainsDirServer(DirServerRecord* aRecord) {
  // Does not trigger a load. Only pointer values are compared and aRecord is not dereferenced, so
  // a pointer to a record that may have been deleted can be tested.
  if (!sDirServerList || !aRecord) return false;
  return std::find(sDirServerList->begin(), sDirServerList->end(), aRecord) != sDirServerList->end();
}

void SetDirServerPosition(std::vector<DirServerRecord*>* aList, DirServerRecord* aRecord, int32_t aPosition) {
  if (!aList || !aRecord) return;
  auto it = std::find(aList->begin(), aList->end(), aRecord);
  bool present = it != aList->end();
  if (aPosition == DIR_POS_APPEND) {
    if (present) return;
    // A list whose last record has position 4 gives the new one 5; an empty list starts at 1.
    aRecord->position = aList->empty() ? 1 : aList->back()->position + 1;
    aList->push_back(aRecord);
  } else if (aPosition == DIR_POS_DELETE) {
    // Out of the list first: the observer hears the branch go and must not
    // find the record again.
    if (present) aList->erase(it);
    if (!aRecord->prefId.IsEmpty()) {
      aRecord->isSaving = true;
      nsCOMPtr<nsIPrefBranch> prefs = Prefs();
      // The trailing dot limits the deletion to this book; "work." does not cover "work_1.".
      if (prefs) prefs->DeleteBranch(nsCString(aRecord->prefId + ".").get());
      // The default of -1 forces the 0 to be written even though the branch was just cleared. This
      // marker keeps the book hidden on the next load, even if default preferences still describe
      // it.
      SetDirIntPref(aRecord->prefId, "position", 0, -1);
      aRecord->isSaving = false;
    }
  } else if (!present) {
    aRecord->position = aPosition;
    aList->push_back(aRecord);
  } else if (aRecord->position != aPosition) {
    aRecord->position = aPosition;
    // A moved record goes to the end of the list; order by position is restored only when the list
    // is next loaded.
    aList->erase(it);
    aList->push_back(aRecord);
  }
  for (DirServerRecord* r : *aList) SaveDirServerPrefs(r);
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (prefs) prefs->SetIntPref("ldap_2.user_id", sUserIdCounter);
}

nsresult AddNewDirServer(const nsAString& aName, const nsACString& aFileName, const nsACString& aURI,
                         int32_t aDirType, const nsACString& aPrefId, DirServerRecord** aRecord) {
  *aRecord = nullptr;
  std::vector<DirServerRecord*>* list = GetDirServerList();
  if (!list) return NS_ERROR_FAILURE;
  // Checked before anything is allocated or stored, so a refused name leaves no trace in the list
  // or the preferences.
  if (!aFileName.IsEmpty() && !IsProfileLeafName(aFileName)) {
    PR_LOG(DirPrefsLog(), PR_LOG_WARNING, ("book file name is not a leaf name; not registered"));
    return NS_ERROR_FILE_ACCESS_DENIED;
  }
  DirServerRecord* record = new DirServerRecord();
  record->dirType = aDirType;
  CopyUTF16toUTF8(aName, record->description);
  if (!aFileName.IsEmpty())
    record->fileName = aFileName;
  else if (aDirType == 2)
    record->fileName = GetUniqueProfileFileName("abook.mab");
  else if (aDirType == 4)
    record->fileName = GetUniqueProfileFileName("imbook.mab");
  else if (aDirType == 0)
    record->fileName = GetUniqueProfileFileName("ldap.mab");
  if (aDirType != 2 && aDirType != 4 && !aURI.IsEmpty()) record->uri = aURI;
  if (!aPrefId.IsEmpty()) record->prefId = aPrefId;
  // Into the list before saving, so that the observer finds the record and sees isSaving.
  // Otherwise the writes could look like a new book and produce a second record.
  list->push_back(record);
  SaveDirServerPrefs(record);
  *aRecord = record;
  SaveDirPrefFile();
  return NS_OK;
}

nsresult DeleteDirServer(DirServerRecord* aRecord) {
  if (!aRecord) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = GetProfileDirectory(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  const nsCString& name = aRecord->fileName;
  // These two files are kept on disk even when their record is deleted.
  if (!name.IsEmpty() && name != "abook.mab" && name != "history.mab") {
    if (!IsProfileLeafName(name)) {
      // Never a file outside the profile: the record goes, the file stays.
      PR_LOG(DirPrefsLog(), PR_LOG_WARNING, ("book file name is not a leaf name; file left alone"));
    } else {
      file->AppendNative(name);
      nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID);
      nsCOMPtr<nsIAddrDatabase> db;
      if (service) service->Open(file, PR_FALSE, PR_TRUE, getter_AddRefs(db));
      if (db) {
        // The book must be closed, and this reference dropped, before its file is removed. If it
        // could not be opened, the file stays and only the record goes.
        db->ForceClosed();
        db = nullptr;
        rv = file->Remove(PR_FALSE);
        // Leaves the record registered when the file cannot be removed, so the deletion can be
        // tried again.
        if (NS_FAILED(rv)) return rv;
      }
    }
  }
  SetDirServerPosition(sDirServerList, aRecord, DIR_POS_DELETE);
  // The list no longer holds the record, so it is freed here; the caller's pointer is invalid from
  // now on.
  delete aRecord;
  SaveDirPrefFile();
  return NS_OK;
}

nsresult ShutDownDirServers() {
  nsresult rv = SaveDirPrefFile();
  // On a failed save the list stays in memory and the call can be repeated.
  if (NS_FAILED(rv)) return rv;
  ReleaseDirServers();
  return NS_OK;
}

void ReleaseDirServers() {
  if (sHiddenRecords) {
    for (DirServerRecord* r : *sHiddenRecords) delete r;
    delete sHiddenRecords;
    sHiddenRecords = nullptr;
  }
  if (sDirServerList) {
    for (size_t i = sDirServerList->size(); i-- > 0;) delete (*sDirServerList)[i];
    delete sDirServerList;
    sDirServerList = nullptr;
  }
  if (sObserver) {
    nsCOMPtr<nsIPrefBranch2> branch = do_QueryInterface(Prefs());
    // Unregistered before the last strong reference is dropped.
    if (branch) branch->RemoveObserver("ldap_2.servers", sObserver);
    sObserver = nullptr;
  }
}

static bool IsReplicaNameFree(const nsACString& aName, DirServerRecord* aOwner) {
  if (!IsProfileLeafName(aName) || aName == "abook.mab" || aName == "history.mab") return false;
  std::vector<DirServerRecord*>* list = GetDirServerList();
  if (!list) return true;
  // The owner is skipped, so a record may keep the name it already has.
  for (DirServerRecord* other : *list)
    if (other != aOwner && other->fileName == aName) return false;
  return true;
}

nsresult EnsureReplicaFileName(const nsACString& aPrefId, nsACString& aName) {
  DirServerRecord* record = FindDirServer(aPrefId);
  if (!record) return NS_ERROR_FAILURE;
  // Reads the stored preference, not the field, because the field may hold a name that was derived
  // while loading and never saved.
  nsCString current = GetDirStringPref(record->prefId, "filename", nsCString());
  if (IsReplicaNameFree(current, record)) {
    aName = current;
    return NS_OK;
  }
  record->fileName.clear();
  SetDirServerFileName(record);
  // The derived name may belong to another book; a unique file is then created, and its name is
  // checked once more below.
  if (!IsReplicaNameFree(record->fileName, record)) record->fileName = GetUniqueProfileFileName("ldap.mab");
  if (record->fileName.IsEmpty() || !IsReplicaNameFree(record->fileName, record)) return NS_ERROR_FAILURE;
  SaveDirServerPrefs(record);
  SetDirStringPref(record->prefId, "filename", record->fileName, nsCString());
  SaveDirPrefFile();
  aName = record->fileName;
  return NS_OK;
}

nsresult GetProfileLeafFile(const nsACString& aName, nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  // Refuses anything but a plain name, so the result lies directly in the profile directory.
  // Whether the file exists is not tested.
  if (!IsProfileLeafName(aName)) return NS_ERROR_FILE_ACCESS_DENIED;
  nsCOMPtr<nsIFile> profile;
  nsresult rv = NS_GetSpecialDirectory("ProfD", getter_AddRefs(profile));
  if (NS_FAILED(rv)) return rv;
  rv = profile->AppendNative(aName);
  if (NS_FAILED(rv)) return rv;
  return profile->QueryInterface(NS_GET_IID(nsILocalFile), reinterpret_cast<void**>(aFile));
}
