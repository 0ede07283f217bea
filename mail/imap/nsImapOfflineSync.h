// Plays back the operations IMAP folders queued while offline, folder by
// folder across the accounts (or one folder), each step a URL or a copy
// that continues the playback when it ends; and downloads the folders
// kept for offline use. An operation leaves its summary only once what
// played it back succeeded. Main thread.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MailNewsTypes.h"
#include "nsCOMPtr.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIUrlListener.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIFile;
class nsILocalFile;
class nsIMsgDatabase;
class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsIMsgOfflineImapOperation;
class nsIMsgWindow;

class nsImapOfflineSync : public nsIUrlListener, public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER
  NS_DECL_NSIMSGCOPYSERVICELISTENER

  // Without a folder every IMAP folder of every account is played back.
  nsImapOfflineSync(nsIMsgWindow* aWindow, nsIUrlListener* aListener, nsIMsgFolder* aSingleFolder = nullptr,
                    bool aPseudoOffline = false);

  // The next step: starts a URL or a copy and returns, or tells the
  // caller's listener that the playback is over.
  virtual nsresult ProcessNextOperation();

  // The order the kinds of operations are played in.
  static const uint32_t kTypeOrder[8];

 protected:
  virtual ~nsImapOfflineSync();
  // The next folder with queued operations; false when the walk is over.
  bool AdvanceToNextFolder();
  nsresult OpenFolder();
  void CloseFolder();
  // Creates on the server the next folder made while offline, before any
  // operation plays; false when none is left.
  bool PlayNextFolderCreate(nsresult* aRv);
  void FolderCreateEnded(nsresult aStatus);
  // Starts the operations of the current kind; false when none is left.
  bool PlayCurrentType(nsresult* aRv);
  nsresult PlayFlags(const std::vector<nsMsgKey>& aKeys);
  nsresult PlayKeywords(const std::vector<nsMsgKey>& aKeys, bool aAdd);
  nsresult PlayMoveCopy(const std::vector<nsMsgKey>& aKeys, bool aMove, const nsCString& aTarget);
  // A copy played to one of its destinations: the operation keeps the
  // others, and the copy kind only while some are left.
  void CopyDestinationPlayed(nsIMsgOfflineImapOperation* aOp, nsMsgKey aKey);
  nsresult PlayAppend(nsMsgKey aKey);
  nsresult PlayDeleteAll(const std::vector<nsMsgKey>& aKeys);
  // The step in flight ended: its operations lose the kind they played,
  // or are marked failed and stay queued.
  void StepEnded(nsresult aStatus);
  void Finish(nsresult aStatus);
  void CollectFolders();

  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIUrlListener> mListener;
  nsCOMPtr<nsIMsgFolder> mSingleFolder;
  bool mPseudoOffline;

  std::vector<nsCOMPtr<nsIMsgFolder>> mFolders;  // the walk, in order
  size_t mNextFolder = 0;
  bool mFoldersCollected = false;
  size_t mNextCreate = 0;
  nsCOMPtr<nsIMsgFolder> mCreating;  // its create is the step in flight
  // Made offline and refused by the server: skipped, its queue kept.
  std::vector<nsCOMPtr<nsIMsgFolder>> mCreateFailed;
  nsCOMPtr<nsIMsgFolder> mCurrentFolder;
  nsCOMPtr<nsIMsgDatabase> mDb;
  std::vector<nsMsgKey> mKeys;
  size_t mTypeIndex = 0;
  bool mSelected = false;
  bool mSelecting = false;  // the lite-select is the step in flight
  bool mFolderFailed = false;

  // What the step in flight plays.
  uint32_t mStepType = 0;
  std::vector<nsMsgKey> mStepKeys;
  nsCString mStepTarget;  // a move's or copy's destination
  nsCOMPtr<nsILocalFile> mTmpFile;
  nsMsgKey mAppendKey = nsMsgKey_None;
  uint16_t mClearFlags = 0;  // a flag change's second URL, when it has one
  bool mInFlight = false;
  bool mFinished = false;
  // Keys whose operation of the current kind failed in this pass.
  std::set<nsMsgKey> mFailedKeys;
  // Copy destinations that failed for a key in this folder's pass; the
  // key's other destinations are still tried.
  std::set<std::pair<nsMsgKey, std::string>> mFailedCopies;
  nsresult mLastStatus = NS_OK;
};

// Downloads the messages of every folder flagged for offline use, one
// folder after another.
class nsImapOfflineDownloader final : public nsImapOfflineSync {
 public:
  nsImapOfflineDownloader(nsIMsgWindow* aWindow, nsIUrlListener* aListener);
  nsresult ProcessNextOperation() override;

 private:
  ~nsImapOfflineDownloader() override = default;
  std::vector<nsCOMPtr<nsIMsgFolder>> mOfflineFolders;
  size_t mNext = 0;
  bool mCollected = false;
};

// A folder made while offline and not yet on the server carries this
// mark in its summary's folder information.
extern const char kCreatedOfflineProperty[];
nsresult MarkCreatedOffline(nsIMsgFolder* aFolder, bool aCreated);
bool IsCreatedOffline(nsIMsgFolder* aFolder);

// Offline work waits for the folder: operations queued in its summary (or
// its has-operations flag), or the folder itself made offline.
bool HoldsOfflineWork(nsIMsgFolder* aFolder);

// A folder made while offline: in the tree at once, with its empty
// summary, marked to be created on the server when the playback runs.
class nsImapMailFolder;
nsresult CreateImapFolderOffline(nsImapMailFolder* aParent, const nsAString& aName);

// Keys of messages that exist only here until playback (offline appends
// and copies): from the top of the key range down.
constexpr nsMsgKey kFirstFakeOfflineKey = 0xFFFFFFF0;
constexpr bool IsFakeOfflineKey(nsMsgKey aKey) {
  return aKey <= kFirstFakeOfflineKey && aKey > kFirstFakeOfflineKey - 100000;
}
nsresult NextFakeOfflineKey(nsIMsgDatabase* aDb, nsMsgKey* aKey);

// An append made while offline: the message goes into the folder's
// offline store and summary under a fake key, with an operation that
// plays it back later. The listener hears the URL's end at once.
nsresult QueueOfflineAppend(nsIFile* aFile, nsIURI* aUrl, nsIMsgFolder* aDstFolder, const nsACString& aMessageId,
                            bool aInSelectedState, nsIUrlListener* aListener, nsIURI** aUrlOut,
                            nsISupports* aCopyState);
