// Keeps a saved search's counts current: one listener per searched folder,
// registered with the database service for that folder, matches each
// added, removed or changed header against the saved search and moves the
// virtual folder's totals, new count and cached hit list with it.
#pragma once

#include "nsCOMPtr.h"
#include "nsIDBChangeListener.h"
#include "nsIMsgFolder.h"
#include "nsMsgSearchCore.h"

class nsIMsgDatabase;

class nsVirtualFolderChangeListener final : public nsIDBChangeListener {
 public:
  NS_DECL_ISUPPORTS
  nsVirtualFolderChangeListener(nsIMsgFolder* aVirtualFolder, nsIMsgFolder* aWatchedFolder)
      : mVirtualFolder(aVirtualFolder), mFolderWatching(aWatchedFolder) {}

  // Reads the saved search ("searchStr") of the virtual folder into a search
  // session of its own.
  nsresult Init();
  nsIMsgFolder* WatchedFolder() const { return mFolderWatching; }

  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                          nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                        nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnParentChanged(nsMsgKey, nsMsgKey, nsMsgKey, nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aAnnouncer) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener*) override { return NS_OK; }
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener*) override { return NS_OK; }

 private:
  ~nsVirtualFolderChangeListener() = default;
  bool Matches(nsIMsgDBHdr* aHdr);
  // Applies a change of the result to the virtual folder and commits it.
  nsresult Apply(nsIMsgDBHdr* aHdr, int32_t aTotalDelta, int32_t aUnreadDelta, int32_t aNewDelta,
                 bool aCacheChange, bool aCacheAdd);

  nsCOMPtr<nsIMsgFolder> mVirtualFolder;
  nsCOMPtr<nsIMsgFolder> mFolderWatching;
  nsCOMPtr<nsIMsgSearchSession> mSearchSession;
  bool mSearchOnMsgStatus = false;
};
