#include "nsPrefService.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "nsAtomicFileWriter.h"
#include "nsComponentManagerUtils.h"
#include "nsFileBackup.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsIObserverService.h"
#include "nsLog.h"
#include "nsPosixFile.h"

TW_LAZY_LOG_MODULE(PrefLog, "Prefs")

NS_IMPL_ADDREF(nsPrefService)
NS_IMPL_RELEASE(nsPrefService)

NS_IMETHODIMP nsPrefService::QueryInterface(REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if ((aIID.Equals(NS_GET_IID(nsIPrefBranch)) || aIID.Equals(NS_GET_IID(nsIPrefBranch2))) && mRootBranch)
    return mRootBranch->QueryInterface(aIID, aResult);
  return tw::QueryInterfaceList<nsPrefService, nsIPrefService, nsIObserver, nsISupportsWeakReference>(this, aIID,
                                                                                                      aResult);
}

nsPrefService::~nsPrefService() {
  if (mTree) mTree->ClearObservers();
}

namespace {

const char kPrefFileHeader[] =
    "// Tarnwick user preferences.\n"
    "// Written by the program when it saves; edits made while it runs are lost.\n"
    "\n";

nsresult ReadWholeFile(const nsCString& aPath, size_t aMax, std::string& aOut) {
  aOut.clear();
  FILE* f = fopen(aPath.get(), "rb");
  if (!f) return tw::ResultForErrno(errno);
  // Refused before it is read: nothing of a file this large is loaded.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > aMax) {
    fclose(f);
    return NS_ERROR_FILE_TOO_BIG;
  }
  char buffer[65536];
  size_t n;
  nsresult rv = NS_OK;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (aOut.size() + n > aMax) {
      rv = NS_ERROR_FILE_TOO_BIG;
      break;
    }
    aOut.append(buffer, n);
  }
  if (NS_SUCCEEDED(rv) && ferror(f)) rv = tw::ResultForErrno(errno ? errno : EIO);
  fclose(f);
  if (NS_FAILED(rv)) aOut.clear();
  return rv;
}

// What a user can act on, for the messages on stderr.
const char* Reason(nsresult aRv) {
  switch (aRv) {
    case NS_ERROR_FILE_DISK_FULL:
    case NS_ERROR_FILE_NO_DEVICE_SPACE: return "the disk is full";
    case NS_ERROR_FILE_TOO_BIG: return "the file is too large";
    case NS_ERROR_FILE_ACCESS_DENIED: return "permission denied";
    case NS_ERROR_FILE_READ_ONLY: return "the file system is read-only";
    case NS_ERROR_FILE_IS_DIRECTORY: return "it is a directory";
    default: return NS_ErrorName(aRv);
  }
}

// Saves before the atomic writer went through "prefs.js.tmp-XXXXXX"
// (mkstemp) and left it behind when killed. The profile is this process's
// alone, so none of these is being written.
void RemoveOldTemporaries(const nsCString& aPath) {
  size_t slash = aPath.rfind('/');
  if (slash == std::string::npos) return;
  std::string dir = aPath.substr(0, slash ? slash : 1);
  std::string prefix = aPath.substr(slash + 1) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view suffix = name.substr(prefix.size());
    if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return isalnum((unsigned char)c); })) continue;
    std::string full = dir + "/" + std::string(name);
    struct stat st;
    if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(full.c_str());
  }
  closedir(d);
}

void ReportDamage(const nsCString& aPath, const std::vector<nsPrefParseError>& aErrors) {
  const size_t kShown = 10;  // enough to find the fault without flooding the terminal
  for (size_t i = 0; i < aErrors.size(); i++) {
    PR_LOG(PrefLog(), PR_LOG_ERROR,
           ("%s:%u: %s", EscapeForLog(aPath).get(), aErrors[i].mLine, aErrors[i].mWhat.c_str()));
    if (i < kShown)
      fprintf(stderr, "Error in preference file %s, line %u: %s\n", aPath.get(), aErrors[i].mLine,
              aErrors[i].mWhat.c_str());
  }
  if (aErrors.size() > kShown)
    fprintf(stderr, "Error in preference file %s: %zu more errors\n", aPath.get(), aErrors.size() - kShown);
}

}  // namespace

nsresult nsPrefService::Init() {
  mTree = std::make_shared<nsPrefTree>();
  mRootBranch = new nsPrefBranch(mTree, "", nsPrefBranch::Kind::kUser);

  nsresult rv;
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
  nsCOMPtr<nsIFile> defaults;
  if (dirService)
    dirService->Get(NS_APP_PREF_DEFAULTS_50_DIR, NS_GET_IID(nsIFile), getter_AddRefs(defaults));
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (defaults && NS_SUCCEEDED(defaults->GetDirectoryEntries(getter_AddRefs(entries)))) {
    // Entries come sorted by name, so later files override earlier ones predictably.
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      entries->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIFile> file = do_QueryInterface(item);
      nsCString leaf;
      if (!file || NS_FAILED(file->GetNativeLeafName(leaf)) || !leaf.ends_with(".js")) continue;
      ReadDefaultPrefFile(file);
    }
  }

  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) {
    obs->AddObserver(this, "profile-before-change", PR_TRUE);
    obs->AddObserver(this, NS_XPCOM_SHUTDOWN_OBSERVER_ID, PR_TRUE);
  }
  return NS_OK;
}

nsresult nsPrefService::ReadPrefFile(nsIFile* aFile, LoadResult* aResult, std::string* aText) {
  *aResult = LoadResult::kUnread;
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string text;
  rv = ReadWholeFile(path, kMaxPrefFileSize, text);
  if (rv == NS_ERROR_FILE_TOO_BIG) {
    ReportDamage(path, {{0, "file too large"}});
    return NS_OK;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  auto errors = ParsePrefText(text, [this](nsPrefStatement aKind, const std::string& aName, const nsPrefValue& aValue) {
    mTree->Apply(aKind, aName, aValue);
  });
  *aResult = errors.empty() ? LoadResult::kLoaded : LoadResult::kDamaged;
  if (!errors.empty()) ReportDamage(path, errors);
  if (aText) aText->swap(text);
  PR_LOG(PrefLog(), PR_LOG_DEBUG, ("read %s: %zu errors", EscapeForLog(path).get(), errors.size()));
  return NS_OK;
}

NS_IMETHODIMP nsPrefService::ReadDefaultPrefFile(nsIFile* aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  LoadResult loaded;
  return ReadPrefFile(aFile, &loaded, nullptr);
}

NS_IMETHODIMP nsPrefService::ReadUserPrefs(nsIFile* aFile) {
  nsCOMPtr<nsIFile> file = aFile;
  nsresult rv;
  if (!file) {
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    rv = dirService->Get(NS_APP_PREFS_50_FILE, NS_GET_IID(nsIFile), getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
  } else {
    rv = aFile->Clone(getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
  }
  mCurrentFile = file;
  mUnreadPath.clear();

  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (!exists) return aFile ? NS_ERROR_FILE_NOT_FOUND : NS_OK;  // a new profile has none yet
  nsCString path;
  rv = file->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  LoadResult loaded = LoadResult::kUnread;
  std::string text;
  nsresult readRv = ReadPrefFile(file, &loaded, &text);
  if (loaded == LoadResult::kLoaded) return NS_OK;

  nsCString backup;
  if (loaded == LoadResult::kDamaged) {
    rv = tw::ReserveBackupName(path, backup);
    // The good lines are in; keep what the user had before a save rewrites
    // the file with those only.
    if (NS_SUCCEEDED(rv)) rv = tw::WriteFileAtomically(backup, text);
    if (NS_SUCCEEDED(rv)) {
      fprintf(stderr, "The damaged preference file was kept as %s\n", backup.get());
    } else {
      if (!backup.empty()) unlink(backup.get());  // the empty name reserved above
      // Without a copy, a save would leave only the good lines of it.
      mUnreadPath = path;
      PR_LOG(PrefLog(), PR_LOG_ERROR, ("no backup of %s: 0x%08x", EscapeForLog(path).get(), unsigned(rv)));
      fprintf(stderr,
              "The damaged preference file %s could not be copied (%s); it is left as it is and will not be saved "
              "over\n",
              path.get(), Reason(rv));
    }
    return NS_OK;
  }

  // Nothing of it was loaded: it moves aside whole, whatever its size, and
  // the defaults stand. A save then writes a new file instead of this one.
  rv = tw::MoveAsideAsBackup(path, backup);
  if (NS_SUCCEEDED(rv)) {
    PR_LOG(PrefLog(), PR_LOG_ERROR,
           ("%s not loaded (0x%08x), kept as %s", EscapeForLog(path).get(), unsigned(readRv), EscapeForLog(backup).get()));
    fprintf(stderr, "The preference file %s could not be read; it was kept as %s and the default preferences are used\n",
            path.get(), backup.get());
  } else {
    // It stays where it is, and no save may replace it.
    mUnreadPath = path;
    PR_LOG(PrefLog(), PR_LOG_ERROR, ("%s not loaded and not moved: 0x%08x", EscapeForLog(path).get(), unsigned(rv)));
    fprintf(stderr,
            "The preference file %s could not be read and is left as it is; the default preferences are used and "
            "will not be saved over it\n",
            path.get());
  }
  return readRv;
}

nsresult nsPrefService::WritePrefFile(nsIFile* aFile) {
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string content = kPrefFileHeader;
  for (auto& [name, value] : mTree->UserValues()) {
    content += "user_pref(" + QuotePrefString(name) + ", " + SerializePrefValue(value) + ");\n";
  }
  if (!mUnreadPath.empty() && path == mUnreadPath) {
    rv = NS_ERROR_FILE_ACCESS_DENIED;
    fprintf(stderr, "The preferences were not saved: %s could not be read and is kept as it is\n", path.get());
  } else {
    RemoveOldTemporaries(path);
    // Preferences may hold personal data: the file is the user's alone.
    rv = tw::WriteFileAtomically(path, content, 0600, 0600);
    if (NS_FAILED(rv)) fprintf(stderr, "The preferences could not be saved to %s (%s)\n", path.get(), Reason(rv));
  }
  PR_LOG(PrefLog(), NS_FAILED(rv) ? PR_LOG_ERROR : PR_LOG_DEBUG,
         ("saved %s: 0x%08x", EscapeForLog(path).get(), unsigned(rv)));
  return rv;
}

NS_IMETHODIMP nsPrefService::SavePrefFile(nsIFile* aFile) {
  nsCOMPtr<nsIFile> file = aFile ? aFile : mCurrentFile.get();
  if (!file) return NS_ERROR_NOT_INITIALIZED;
  return WritePrefFile(file);
}

NS_IMETHODIMP nsPrefService::ResetPrefs() {
  mTree->ResetAll();
  return NS_OK;
}

NS_IMETHODIMP nsPrefService::ResetUserPrefs() {
  mTree->ResetUser();
  return NS_OK;
}

NS_IMETHODIMP nsPrefService::GetBranch(const char* aPrefRoot, nsIPrefBranch** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!aPrefRoot || !*aPrefRoot) {
    NS_ADDREF(*aResult = mRootBranch.get());
    return NS_OK;
  }
  NS_ADDREF(*aResult = new nsPrefBranch(mTree, aPrefRoot, nsPrefBranch::Kind::kUser));
  return NS_OK;
}

NS_IMETHODIMP nsPrefService::GetDefaultBranch(const char* aPrefRoot, nsIPrefBranch** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_ADDREF(*aResult = new nsPrefBranch(mTree, aPrefRoot, nsPrefBranch::Kind::kDefault));
  return NS_OK;
}

NS_IMETHODIMP nsPrefService::Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) {
  if (!strcmp(aTopic, "profile-before-change")) {
    if (mCurrentFile) {
      if (aData && NS_ConvertUTF16toUTF8(aData) == "shutdown-cleanse") mCurrentFile->Remove(PR_FALSE);
      else SavePrefFile(nullptr);
    }
    mCurrentFile = nullptr;
  } else if (!strcmp(aTopic, NS_XPCOM_SHUTDOWN_OBSERVER_ID)) {
    // Observers hold their branches; let both go before the services are dropped.
    mTree->ClearObservers();
  }
  return NS_OK;
}
