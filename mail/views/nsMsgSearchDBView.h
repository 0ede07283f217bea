// Flat lists of hits from several folders. The search view shows the hits
// of a search session in arrival order, each row remembering its folder;
// commands are split by folder, and copies, moves and deletes run folder
// after folder, each following its own server's delete model. The
// cross-folder view shows a virtual folder: the hits cached per searched
// folder at once, then the search's, kept sorted, with the caches and the
// virtual folder's counts brought up to date. Main thread only.
#pragma once
#include <vector>

#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsMsgDBView.h"
#include "nsMsgSearchCore.h"

// A forward declaration is enough because the class holds these arrays through nsCOMPtr; a source
// file that touches their contents needs the full interface.
class nsIMutableArray;

// One object is view, copy listener and search listener at once, so search hits and finished
// copies act directly on the row arrays that the base class displays. Whoever holds it through one
// of the listener interfaces also keeps the whole view alive.
class nsMsgSearchDBView : public nsMsgDBView, public nsIMsgCopyServiceListener, public nsIMsgSearchNotify {
 public:
  nsMsgSearchDBView();
  // Two more interfaces are added to those of the base, so the class needs its own QueryInterface
  // table and has to settle which AddRef and Release all the bases share.
  NS_DECL_ISUPPORTS_INHERITED

  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) override;
  NS_IMETHOD DoCommand(nsMsgViewCommandTypeValue aCommand) override;
  NS_IMETHOD DoCommandWithFolder(nsMsgViewCommandTypeValue aCommand, nsIMsgFolder* aDestFolder) override;
  NS_IMETHOD GetCommandStatus(nsMsgViewCommandTypeValue aCommand, PRBool* aSelectable,
                              nsMsgViewCommandCheckStateValue* aSelected) override;
  NS_IMETHOD GetFolderForViewIndex(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetHdrForFirstSelectedMessage(nsIMsgDBHdr** aHdr) override;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) override;
  NS_IMETHOD GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aText) override;
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aAnnouncer) override;

  // These four copy callbacks report success and do nothing; GetMessageId leaves its string
  // argument as it was. Only the end of a copy matters here, through OnStopCopy.
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override;

  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) override;
  NS_IMETHOD OnSearchDone(nsresult aStatus) override;
  NS_IMETHOD OnNewSearch() override;

  // The folders of a multi-folder operation still to go, for tests.
  size_t PendingFolders() const {
    // The folder at mCurIndex counts as still to go: with three folders and index 1 the answer is
    // 2. The test comes first because the subtraction is unsigned and would wrap to a huge number
    // if the index had passed the end.
    return mCurIndex < mUniqueFolders.size() ? mUniqueFolders.size() - mCurIndex : 0;
  }

 protected:
  // Protected because the object is reference counted: it goes away through Release, not by a
  // delete from outside.
  ~nsMsgSearchDBView() override;
  const char* GetViewName() override { return "SearchView"; }
  nsresult OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) override;
  nsresult GetMsgHdrForViewIndex(nsMsgViewIndex aIndex, nsIMsgDBHdr** aHdr) override;
  nsresult GetDBForViewIndex(nsMsgViewIndex aIndex, nsIMsgDatabase** aDb) override;
  // Hands out the address of the member itself, not a copy. The receiver must cast it back to
  // exactly this vector type, and writes through it change the view's rows.
  void* GetAuxiliaryObject() override { return &mFolders; }
  nsresult GetFolderForViewIndexInternal(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder) override;
  nsresult DeleteMessages(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount, bool aIsMove,
                          nsIMsgFolder* aDest) override;
  nsresult CopyMessages(nsMsgViewCommandTypeValue aCommand, const nsMsgViewIndex* aIndices, int32_t aCount,
                        nsIMsgFolder* aDest) override;
  nsresult ProcessIndicesWithArray(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                   bool aDeleteStorage) override;
  nsresult RemoveByIndex(nsMsgViewIndex aIndex) override;
  void OnSortedAuxiliary(const std::vector<SortKey>& aElements) override;

  // Own virtuals.
  virtual nsresult CopyDBView(nsMsgSearchDBView* aNew, nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                              nsIMsgDBViewCommandUpdater* aUpdater);
  virtual nsresult AddHdrFromFolder(nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder);

  void StopListening();
  void ListenTo(nsIMsgFolder* aFolder);
  nsresult GetFoldersAndHdrsForSelection(const nsMsgViewIndex* aIndices, int32_t aCount);
  nsresult ProcessRequestsInOneFolder(nsIMsgWindow* aWindow);
  // The folder's own delete model: its IMAP server's, else move to trash.
  static int32_t DeleteModelOf(nsIMsgFolder* aFolder);

  // Runs parallel to the key, flag and level arrays, so an insert, removal or reorder of rows has
  // to be repeated here, or rows would name the wrong folder.
  std::vector<nsCOMPtr<nsIMsgFolder>> mFolders;  // one per row
  std::vector<nsCOMPtr<nsIMutableArray>> mHdrsByFolder;
  std::vector<nsCOMPtr<nsIMsgFolder>> mUniqueFolders;
  // Position in mUniqueFolders. PendingFolders counts from here to the end, so moving it forward
  // is what marks a folder as handled.
  uint32_t mCurIndex = 0;
  // Owning references: a database listed here stays alive until its entry is dropped.
  std::vector<nsCOMPtr<nsIMsgDatabase>> mDBsListened;
  nsMsgViewCommandTypeValue mCommand = -1;
  nsCOMPtr<nsIMsgFolder> mDestFolder;
  bool mAuxSorted = false;
};

// Replaces the three search callbacks and OnNewHeader of the search view, while the commands,
// copies and deletes stay inherited.
class nsMsgXFVirtualFolderDBView : public nsMsgSearchDBView {
 public:
  nsMsgXFVirtualFolderDBView();

  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD GetMsgFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) override;
  NS_IMETHOD SetSearchSession(nsIMsgSearchSession* aSession) override;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) override;

  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) override;
  NS_IMETHOD OnSearchDone(nsresult aStatus) override;
  NS_IMETHOD OnNewSearch() override;

 protected:
  ~nsMsgXFVirtualFolderDBView() override = default;
  const char* GetViewName() override { return "XFVirtualFolderView"; }
  nsresult OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed) override;
  // Keeps the base signature so that it really overrides; aNew must be cast before the fields
  // declared in this class can be reached.
  nsresult CopyDBView(nsMsgSearchDBView* aNew, nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                      nsIMsgDBViewCommandUpdater* aUpdater) override;
  virtual nsresult InsertHdrFromFolder(nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder);

  void WithdrawPendingListeners();
  void UpdateCacheAndViewForPrevSearchedFolders(nsIMsgFolder* aCurSearchFolder);
  // The keys come by non-const reference, so the callee may reorder or change them, and a caller
  // should not count on their old order afterwards.
  void UpdateCacheAndViewForFolder(nsIMsgFolder* aFolder, std::vector<nsMsgKey>& aNewHits);

  std::vector<nsCOMPtr<nsIMsgFolder>> mFoldersSearchingOver;
  // Owning references keep each collected header alive for as long as it is listed.
  std::vector<nsCOMPtr<nsIMsgDBHdr>> mHdrHits;
  nsCOMPtr<nsIMsgFolder> mCurFolderGettingHits;
  uint32_t mCurFolderStartKeyIndex = 0;
  bool mCurFolderHasCachedHits = false;
  bool mDoingSearch = false;
  // Weak, so the view does not keep the session alive. It has to be resolved to a strong pointer
  // and tested for null at each use.
  nsCOMPtr<nsIWeakReference> mSearchSession;
};
