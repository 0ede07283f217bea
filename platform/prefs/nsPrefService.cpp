#include "nsPrefService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "nsComponentManagerUtils.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsIObserverService.h"
#include "nsLog.h"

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
  FILE* f = fopen(aPath.get(), "rb");
  if (!f) return errno == ENOENT ? NS_ERROR_FILE_NOT_FOUND : NS_ERROR_FILE_ACCESS_DENIED;
  aOut.clear();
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
  if (NS_SUCCEEDED(rv) && ferror(f)) rv = NS_ERROR_FAILURE;
  fclose(f);
  return rv;
}

// New content beside the target, flushed to disk, then renamed over it:
// a crash leaves the old file or the new one, never a mix.
nsresult WriteFileAtomically(const nsCString& aPath, const std::string& aContent) {
  std::string tmpl = aPath + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return errno == ENOSPC ? NS_ERROR_FILE_DISK_FULL : NS_ERROR_FILE_ACCESS_DENIED;
  fchmod(fd, 0600);
  nsresult rv = NS_OK;
  size_t done = 0;
  while (done < aContent.size()) {
    ssize_t w = write(fd, aContent.data() + done, aContent.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      rv = errno == ENOSPC || errno == EDQUOT ? NS_ERROR_FILE_DISK_FULL : NS_ERROR_FAILURE;
      break;
    }
    done += size_t(w);
  }
  if (NS_SUCCEEDED(rv) && fsync(fd) != 0) rv = NS_ERROR_FAILURE;
  if (close(fd) != 0 && NS_SUCCEEDED(rv)) rv = NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(rv) && rename(tmpl.c_str(), aPath.get()) != 0) rv = NS_ERROR_FILE_ACCESS_DENIED;
  if (NS_FAILED(rv)) {
    unlink(tmpl.c_str());
    return rv;
  }
  std::string dir = aPath.substr(0, aPath.rfind('/'));
  int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return NS_OK;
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

nsresult nsPrefService::ReadPrefFile(nsIFile* aFile, bool* aDamaged) {
  *aDamaged = false;
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string text;
  rv = ReadWholeFile(path, kMaxPrefFileSize, text);
  if (rv == NS_ERROR_FILE_TOO_BIG) {
    *aDamaged = true;
    ReportDamage(path, {{0, "file too large"}});
    return NS_OK;
  }
  NS_ENSURE_SUCCESS(rv, rv);
  auto errors = ParsePrefText(text, [this](nsPrefStatement aKind, const std::string& aName, const nsPrefValue& aValue) {
    mTree->Apply(aKind, aName, aValue);
  });
  if (!errors.empty()) {
    *aDamaged = true;
    ReportDamage(path, errors);
  }
  PR_LOG(PrefLog(), PR_LOG_DEBUG, ("read %s: %zu errors", EscapeForLog(path).get(), errors.size()));
  return NS_OK;
}

NS_IMETHODIMP nsPrefService::ReadDefaultPrefFile(nsIFile* aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  bool damaged;
  return ReadPrefFile(aFile, &damaged);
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

  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (!exists) return aFile ? NS_ERROR_FILE_NOT_FOUND : NS_OK;  // a new profile has none yet
  bool damaged = false;
  rv = ReadPrefFile(file, &damaged);
  NS_ENSURE_SUCCESS(rv, rv);
  if (damaged) {
    // Keep what the user had before a save rewrites it with the good lines only.
    nsCString path;
    file->GetNativePath(path);
    std::string original;
    if (NS_SUCCEEDED(ReadWholeFile(path, kMaxPrefFileSize * 2, original))) {
      nsCString backup(path + ".bak");
      if (NS_SUCCEEDED(WriteFileAtomically(backup, original)))
        fprintf(stderr, "The damaged preference file was kept as %s\n", backup.get());
    }
  }
  return NS_OK;
}

nsresult nsPrefService::WritePrefFile(nsIFile* aFile) {
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string content = kPrefFileHeader;
  for (auto& [name, value] : mTree->UserValues()) {
    content += "user_pref(" + QuotePrefString(name) + ", " + SerializePrefValue(value) + ");\n";
  }
  rv = WriteFileAtomically(path, content);
  PR_LOG(PrefLog(), PR_LOG_DEBUG, ("saved %s: 0x%08x", EscapeForLog(path).get(), rv));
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
