// What every mail profile migrator shares: the source and target profile,
// the queue of files to copy (one file per timer expiry, so the window
// stays responsive), the progress notifications, and the undoing of a run
// that failed: whatever the run made in the new profile is taken away and
// "Migration:Ended" carries "failed".
#pragma once
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIMailProfileMigrator.h"
#include "nsIObserverService.h"
#include "nsIStringBundle.h"
#include "nsITimer.h"
#include "nsMigrationFiles.h"
#include "nsPrefFileReader.h"

class nsProfileMigratorBase : public nsIMailProfileMigrator, public nsITimerCallback {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITIMERCALLBACK
  // Both from the length of GetSourceProfiles' list (none: no source).
  NS_IMETHOD GetSourceExists(PRBool* aExists) override;
  NS_IMETHOD GetSourceHasMultipleProfiles(PRBool* aMultiple) override;

 protected:
  nsProfileMigratorBase();
  virtual ~nsProfileMigratorBase();

  // The start-up object's directory, else the directory service's "ProfD".
  nsresult GetProfilePath(nsIProfileStartup* aStartup, nsCOMPtr<nsIFile>& aProfileDir);
  // Sets sourceProfile / targetProfile and the paths the copies check against.
  nsresult SetSourceProfile(nsIFile* aDir);
  nsresult SetTargetProfile(nsIFile* aDir);

  uint32_t CountSourceProfiles();
  void NotifyObservers(const char* aTopic, const char* aData = nullptr);
  void NotifyItem(const char* aTopic, uint16_t aItem);

  // sourceProfile/aSourceName to targetProfile/aTargetName now; both leaf
  // names. A missing source is success; an existing target is refused.
  nsresult CopyFile(const std::string& aSourceName, const std::string& aTargetName);
  // Queues the files of the tree aSrcDir (already checked to lie under the
  // source roots) for aDestDir.
  nsresult RecursiveCopy(const std::string& aSrcDir, const std::string& aDestDir,
                         twmig::SkipName aSkip = nullptr, const std::string& aRenameFrom = {},
                         const std::string& aRenameTo = {});

  // The mail step: "Migration:ItemBeforeMigrate" 128, then the queue. When
  // aFailure is a failure, the run is undone at once instead.
  // aAnnounce: false when the "before" notification was sent already.
  void StartMailStep(nsresult aFailure, bool aAnnounce = true);
  void CopyNextFile();
  static constexpr int kSliceMs = 20;  // the most one timer expiry copies for
  // Runs once every queued file is copied; a failure undoes the run.
  virtual nsresult FinishRun() { return NS_OK; }
  void EndRun(bool aFailed);
  // The new profile's preferences become aValues (the user values the
  // service held are dropped), saved to targetProfile/aLeaf; when the save
  // fails the service goes back to the profile's own file.
  nsresult SaveNewPrefs(const std::vector<nsForeignPref>& aValues, const std::string& aLeaf);

  nsCOMPtr<nsIFile> mSourceProfile;  // sourceProfile
  nsCOMPtr<nsIFile> mTargetProfile;  // targetProfile
  std::string mSourcePath, mTargetPath;  // both canonical
  std::vector<std::string> mSourceRoots;  // where sources may lie: the source profile, the home directory
  nsCOMPtr<nsIStringBundle> mStrings;
  std::vector<twmig::QueuedCopy> mCopyQueue;
  size_t mCopyPosition = 0;
  nsCOMPtr<nsIObserverService> mObserverService;
  nsCOMPtr<nsITimer> mFileCopyTimer;
  std::future<nsresult> mFlush;  // the new profile's flush, begun during the last pause
  int64_t mMaxProgress = 0;
  int64_t mCurrentProgress = 0;
  twmig::MadeList mMade;
  bool mRunning = false;
};

// The files a new profile keeps under fixed names; a signature or other
// copied file never takes one of them.
const std::vector<std::string>& ReservedProfileNames();
