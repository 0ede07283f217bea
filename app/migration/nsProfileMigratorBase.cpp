#include "nsProfileMigratorBase.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsILocalFile.h"
#include "nsLog.h"
#include "nsMigrationLog.h"
#include "nsServiceManagerUtils.h"
#include "nsComponentManagerUtils.h"

NS_IMPL_ISUPPORTS(nsProfileMigratorBase, nsIMailProfileMigrator, nsITimerCallback)

const std::vector<std::string>& ReservedProfileNames() {
  static const std::vector<std::string> kNames = {
      "prefs.js",    "user.js",      "cert8.db",      "key3.db",      "secmod.db",   "mimeTypes.rdf",
      "persdict.dat", "mailviews.dat", "training.dat", "storage.sdb",  "signons.txt", "abook.mab",
      "history.mab", "cert7.db",     "secmodule.db",  "panacea.dat",  "compreg.dat", "parent.lock",
      "Mail",        "ImapMail",     "News",          "popstate.dat", "rules.dat"};
  return kNames;
}

nsProfileMigratorBase::nsProfileMigratorBase() {
  mObserverService = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  if (bundles)
    bundles->CreateBundle("chrome://messenger/locale/migration/migration.properties", getter_AddRefs(mStrings));
}

nsProfileMigratorBase::~nsProfileMigratorBase() {
  if (mFileCopyTimer) mFileCopyTimer->Cancel();
}

nsresult nsProfileMigratorBase::GetProfilePath(nsIProfileStartup* aStartup, nsCOMPtr<nsIFile>& aProfileDir) {
  aProfileDir = nullptr;
  if (aStartup) return aStartup->GetDirectory(getter_AddRefs(aProfileDir));
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
  if (!dirService) return NS_ERROR_FAILURE;
  return dirService->Get(NS_APP_USER_PROFILE_50_DIR, NS_GET_IID(nsIFile), getter_AddRefs(aProfileDir));
}

nsresult nsProfileMigratorBase::SetSourceProfile(nsIFile* aDir) {
  NS_ENSURE_ARG_POINTER(aDir);
  nsCString path;
  nsresult rv = aDir->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string canonical = twmig::Canonical(std::string(path));
  if (canonical.empty() || !twmig::IsRealDirectory(canonical)) return NS_ERROR_FILE_NOT_FOUND;
  mSourceProfile = aDir;
  mSourcePath = canonical;
  mSourceRoots = {canonical};
  nsCOMPtr<nsIFile> home;
  if (NS_SUCCEEDED(NS_GetSpecialDirectory(NS_OS_HOME_DIR, getter_AddRefs(home))) && home) {
    nsCString homePath;
    if (NS_SUCCEEDED(home->GetNativePath(homePath))) mSourceRoots.push_back(std::string(homePath));
  }
  return NS_OK;
}

nsresult nsProfileMigratorBase::SetTargetProfile(nsIFile* aDir) {
  NS_ENSURE_ARG_POINTER(aDir);
  nsCString path;
  nsresult rv = aDir->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  std::string canonical = twmig::Canonical(std::string(path));
  if (canonical.empty() || !twmig::IsRealDirectory(canonical)) return NS_ERROR_FILE_NOT_FOUND;
  // The new profile is never the old one, nor inside it, nor around it.
  if (!mSourcePath.empty() && (twmig::IsInside(mSourcePath, canonical) || twmig::IsInside(canonical, mSourcePath)))
    return NS_ERROR_FILE_ACCESS_DENIED;
  mTargetProfile = aDir;
  mTargetPath = canonical;
  return NS_OK;
}

uint32_t nsProfileMigratorBase::CountSourceProfiles() {
  nsCOMPtr<nsIArray> profiles;
  GetSourceProfiles(getter_AddRefs(profiles));
  uint32_t count = 0;
  if (profiles) profiles->GetLength(&count);
  return count;
}

NS_IMETHODIMP nsProfileMigratorBase::GetSourceExists(PRBool* aExists) {
  NS_ENSURE_ARG_POINTER(aExists);
  *aExists = CountSourceProfiles() > 0;
  return NS_OK;
}

NS_IMETHODIMP nsProfileMigratorBase::GetSourceHasMultipleProfiles(PRBool* aMultiple) {
  NS_ENSURE_ARG_POINTER(aMultiple);
  *aMultiple = CountSourceProfiles() > 1;
  return NS_OK;
}

void nsProfileMigratorBase::NotifyObservers(const char* aTopic, const char* aData) {
  if (!mObserverService) return;
  NS_ConvertUTF8toUTF16 data(aData ? aData : "");
  mObserverService->NotifyObservers(nullptr, aTopic, aData ? data.get() : nullptr);
}

void nsProfileMigratorBase::NotifyItem(const char* aTopic, uint16_t aItem) {
  char data[8];
  snprintf(data, sizeof data, "%u", unsigned(aItem));
  NotifyObservers(aTopic, data);
}

nsresult nsProfileMigratorBase::CopyFile(const std::string& aSourceName, const std::string& aTargetName) {
  if (!twmig::IsSafeLeaf(aSourceName) || !twmig::IsSafeLeaf(aTargetName)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  std::string source = mSourcePath + "/" + aSourceName;
  if (!twmig::Exists(source)) return NS_OK;
  if (!twmig::IsRegularFile(source)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  nsresult rv = twmig::CopyRegularFile({source, mTargetPath, aTargetName}, {mSourcePath}, mMade);
  PR_LOG(MigrationLog(), NS_FAILED(rv) ? PR_LOG_ERROR : PR_LOG_DEBUG,
         ("copy %s: 0x%08x", EscapeForLog(nsCString(aSourceName)).get(), unsigned(rv)));
  return rv;
}

nsresult nsProfileMigratorBase::RecursiveCopy(const std::string& aSrcDir, const std::string& aDestDir,
                                              twmig::SkipName aSkip, const std::string& aRenameFrom,
                                              const std::string& aRenameTo) {
  if (!twmig::IsRealDirectory(aSrcDir)) return NS_ERROR_INVALID_ARG;
  return twmig::QueueTree(aSrcDir, aDestDir, aSkip, aRenameFrom, aRenameTo, mCopyQueue, mMade);
}

void nsProfileMigratorBase::StartMailStep(nsresult aFailure, bool aAnnounce) {
  if (aAnnounce) NotifyItem(MIGRATION_ITEMBEFOREMIGRATE, ITEM_MAIL);
  if (NS_FAILED(aFailure)) {
    EndRun(true);
    return;
  }
  mMaxProgress = 0;
  mCurrentProgress = 0;
  for (const auto& entry : mCopyQueue) {
    int64_t size = 0;
    if (twmig::IsRegularFile(entry.mSource, &size)) mMaxProgress += size;
  }
  CopyNextFile();
}

void nsProfileMigratorBase::CopyNextFile() {
  if (mCopyPosition < mCopyQueue.size()) {
    // One slice of files per timer expiry: a window stays responsive
    // between slices, and a tree of many small files is not held up by a
    // timer round per file.
    auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMs);
    int64_t percent = 0;
    do {
      const twmig::QueuedCopy& entry = mCopyQueue[mCopyPosition++];
      // The destination was made by this run inside the new profile.
      nsresult rv =
          twmig::IsInside(mTargetPath, twmig::Canonical(entry.mDestDir)) ? NS_OK : NS_ERROR_FILE_ACCESS_DENIED;
      int64_t copied = 0;
      if (NS_SUCCEEDED(rv)) rv = twmig::CopyRegularFile(entry, mSourceRoots, mMade, &copied);
      if (NS_FAILED(rv)) {
        nsCString source = EscapeForLog(nsCString(entry.mSource));
        PR_LOG(MigrationLog(), PR_LOG_ERROR, ("copy of %s failed: 0x%08x", source.get(), unsigned(rv)));
        fprintf(stderr, "Migration: %s could not be copied (0x%08x); the migration is undone\n", source.get(),
                unsigned(rv));
        EndRun(true);
        return;
      }
      mCurrentProgress += copied;
      percent = mMaxProgress > 0 ? mCurrentProgress * 100 / mMaxProgress : 100;
      if (percent > 100) percent = 100;
      char data[24];
      snprintf(data, sizeof data, "%" PRId64, percent);
      NotifyObservers(MIGRATION_PROGRESS, data);
    } while (mCopyPosition < mCopyQueue.size() && std::chrono::steady_clock::now() < sliceEnd);
    if (!mFileCopyTimer) mFileCopyTimer = do_CreateInstance(NS_TIMER_CONTRACTID);
    // A pause after the last file lets the window show it complete; not
    // after every file of a run whose sizes add up to nothing.
    uint32_t delay = percent == 100 && mCopyPosition == mCopyQueue.size() ? 500 : 0;
    // The disk works through the pause; prefs.js still waits for the flush.
    if (delay) mFlush = std::async(std::launch::async, twmig::SyncFileSystemOf, mTargetPath);
    if (!mFileCopyTimer || NS_FAILED(mFileCopyTimer->InitWithCallback(this, delay, nsITimer::TYPE_ONE_SHOT))) {
      EndRun(true);
    }
    return;
  }
  nsresult rv = mFlush.valid() ? mFlush.get() : twmig::SyncFileSystemOf(mTargetPath);
  if (NS_SUCCEEDED(rv)) rv = FinishRun();
  if (NS_FAILED(rv)) {
    PR_LOG(MigrationLog(), PR_LOG_ERROR, ("the migration could not be finished: 0x%08x", unsigned(rv)));
    fprintf(stderr, "Migration: the new profile could not be finished (0x%08x); the migration is undone\n",
            unsigned(rv));
  }
  EndRun(NS_FAILED(rv));
}

void nsProfileMigratorBase::EndRun(bool aFailed) {
  if (mFlush.valid()) mFlush.wait();  // the flush ends before anything made is removed
  if (aFailed) mMade.RemoveAll();
  else mMade.Forget();
  mCopyQueue.clear();
  mCopyPosition = 0;
  mRunning = false;
  nsCOMPtr<nsITimer> timer = std::move(mFileCopyTimer);  // lets the timer's hold on us go
  NotifyItem(MIGRATION_ITEMAFTERMIGRATE, ITEM_MAIL);
  NotifyObservers(MIGRATION_ENDED, aFailed ? "failed" : nullptr);
}

NS_IMETHODIMP nsProfileMigratorBase::Notify(nsITimer*) {
  CopyNextFile();
  return NS_OK;
}

nsresult nsProfileMigratorBase::SaveNewPrefs(const std::vector<nsForeignPref>& aValues, const std::string& aLeaf) {
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIPrefBranch> branch;
  rv = prefs->GetBranch(nullptr, getter_AddRefs(branch));
  NS_ENSURE_SUCCESS(rv, rv);
  prefs->ResetUserPrefs();
  for (const auto& pref : aValues) {
    // A NUL would cut the name or the value short: such a record is not taken.
    if (pref.mName.find('\0') != std::string::npos || pref.mString.find('\0') != std::string::npos) continue;
    const char* name = pref.mName.c_str();
    switch (pref.mType) {
      case nsIPrefBranch::PREF_STRING: branch->SetCharPref(name, pref.mString.c_str()); break;
      case nsIPrefBranch::PREF_INT: branch->SetIntPref(name, pref.mInt); break;
      case nsIPrefBranch::PREF_BOOL: branch->SetBoolPref(name, pref.mBool); break;
      default: break;
    }
  }
  nsCOMPtr<nsIFile> file;
  rv = mTargetProfile->Clone(getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  file->AppendNative(nsCString(aLeaf));
  rv = prefs->SavePrefFile(file);
  if (NS_FAILED(rv)) {
    prefs->ResetUserPrefs();
    prefs->ReadUserPrefs(nullptr);
  }
  return rv;
}
