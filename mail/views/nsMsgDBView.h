// The base message list: one folder's summary as rows of a tree (three
// parallel arrays of key, row flags and level), kept in step with the
// summary, sorted, threaded, and acted on through numbered commands.
// Main thread only. Subclasses (threaded views) override the protected
// virtuals below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIDBChangeListener.h"
#include "nsIJunkMailPlugin.h"
#include "nsIMsgDBView.h"
#include "nsITreeBoxObject.h"
#include "nsITreeSelection.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsIAtom;
class nsIDateTimeFormat;
class nsIMsgDBHdr;
class nsIMsgHeaderParser;
class nsIMsgTagService;
class nsIMsgThread;
class nsIStringBundle;

// A sort column record: the list holds at most two, most recent first.
struct nsMsgSortColumn {
  // Sort types and orders are kept as plain numbers here; SameAs looks at the type and, for a
  // custom column, the id.
  nsMsgViewSortTypeValue sortType = 0;
  nsMsgViewSortOrderValue sortOrder = 0;
  nsString customId;  // only for byCustom
  // An owning reference, so a custom column's handler stays alive as long as a record names it. It
  // takes no part in SameAs.
  nsCOMPtr<nsIMsgCustomColumnHandler> handler;
  // Compares which column is meant, not how it is sorted: the order and the handler are ignored,
  // so date ascending and date descending count as the same column. Custom columns all share the
  // type byCustom, so only their ids tell them apart; for other types a leftover customId makes no
  // difference.
  bool SameAs(const nsMsgSortColumn& aOther) const {
    return sortType == aOther.sortType &&
           (sortType != nsMsgViewSortType::byCustom || customId.Equals(aOther.customId));
  }
};

// Encodes and decodes the folder-info "sortColumns" text.
void MsgEncodeSortColumns(const std::vector<nsMsgSortColumn>& aColumns, nsAString& aText);
void MsgDecodeSortColumns(const nsAString& aText, std::vector<nsMsgSortColumn>& aColumns);

// Deepest level a row shows; deeper replies stay at this level.
constexpr uint32_t kMsgViewMaxLevel = 255;

// One object answers three kinds of caller. The tree pulls cell texts and states by row number,
// the summary pushes header changes in as a listener, and the junk plugin reports its verdicts
// later through OnMessageClassified. All of them meet in the same row arrays, so a change to a row
// has to leave the arrays matching before the tree is told, because the tree may ask for rows
// again at once.
class nsMsgDBView : public nsIMsgDBView,
                    public nsIDBChangeListener,
                    public nsITreeView,
                    public nsIJunkMailClassificationListener {
 public:
  nsMsgDBView();
  // Only declared here. The header uses it by reference and inside vector references, so a source
  // file needs the full definition before it can create or read one.
  struct SortKey;
  // Secondary comparison of two rows' messages (used by the sort's comparator).
  int CompareSecondaryFor(nsMsgKey aA, nsIMsgFolder* aFolderA, nsMsgKey aB, nsIMsgFolder* aFolderB);
  // Reference counted, with a protected destructor: hold a view in an nsCOMPtr or nsRefPtr, never
  // on the stack or under a plain delete.
  NS_DECL_ISUPPORTS

  // nsIMsgDBView
  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) override;
  NS_IMETHOD OpenWithHdrs(nsISimpleEnumerator* aHeaders, nsMsgViewSortTypeValue aSortType,
                          nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                          int32_t* aCount) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD Init(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater) override;
  NS_IMETHOD Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) override;
  NS_IMETHOD DoCommand(nsMsgViewCommandTypeValue aCommand) override;
  NS_IMETHOD DoCommandWithFolder(nsMsgViewCommandTypeValue aCommand, nsIMsgFolder* aDestFolder) override;
  NS_IMETHOD GetCommandStatus(nsMsgViewCommandTypeValue aCommand, PRBool* aSelectable,
                              nsMsgViewCommandCheckStateValue* aSelected) override;
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) override;
  NS_IMETHOD GetViewFlags(nsMsgViewFlagsTypeValue* aViewFlags) override;
  NS_IMETHOD SetViewFlags(nsMsgViewFlagsTypeValue aViewFlags) override;
  NS_IMETHOD GetSortType(nsMsgViewSortTypeValue* aSortType) override;
  NS_IMETHOD SetSortType(nsMsgViewSortTypeValue aSortType) override;
  NS_IMETHOD GetSortOrder(nsMsgViewSortOrderValue* aSortOrder) override;
  NS_IMETHOD GetKeyForFirstSelectedMessage(nsMsgKey* aKey) override;
  NS_IMETHOD GetViewIndexForFirstSelectedMsg(nsMsgViewIndex* aIndex) override;
  NS_IMETHOD ViewNavigate(nsMsgNavigationTypeValue aMotion, nsMsgKey* aResultKey, nsMsgViewIndex* aResultIndex,
                          nsMsgViewIndex* aThreadIndex, PRBool aWrap) override;
  NS_IMETHOD NavigateStatus(nsMsgNavigationTypeValue aMotion, PRBool* aResult) override;
  NS_IMETHOD GetMsgFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetViewFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD SetViewFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD GetKeyAt(nsMsgViewIndex aIndex, nsMsgKey* aKey) override;
  NS_IMETHOD GetFolderForViewIndex(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetURIForViewIndex(nsMsgViewIndex aIndex, nsACString& aURI) override;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) override;
  // By the XPCOM rule for out arrays, the caller owns both the array and each string in it and
  // must free them all.
  NS_IMETHOD GetURIsForSelection(uint32_t* aCount, char*** aURIs) override;
  // The array is the caller's to free. It holds row positions as they are now, which go stale as
  // soon as rows are inserted, removed or sorted.
  NS_IMETHOD GetIndicesForSelection(uint32_t* aCount, nsMsgViewIndex** aIndices) override;
  NS_IMETHOD GetURIForFirstSelectedMessage(nsACString& aURI) override;
  NS_IMETHOD GetHdrForFirstSelectedMessage(nsIMsgDBHdr** aHdr) override;
  NS_IMETHOD LoadMessageByMsgKey(nsMsgKey aKey) override;
  NS_IMETHOD LoadMessageByViewIndex(nsMsgViewIndex aIndex) override;
  NS_IMETHOD LoadMessageByUrl(const nsACString& aURL) override;
  NS_IMETHOD ReloadMessage() override;
  NS_IMETHOD ReloadMessageWithAllParts() override;
  NS_IMETHOD GetNumSelected(uint32_t* aCount) override;
  NS_IMETHOD GetMsgToSelectAfterDelete(nsMsgViewIndex* aIndex) override;
  NS_IMETHOD GetCurrentlyDisplayedMessage(nsMsgViewIndex* aIndex) override;
  NS_IMETHOD SelectMsgByKey(nsMsgKey aKey) override;
  NS_IMETHOD SelectFolderMsgByKey(nsIMsgFolder* aFolder, nsMsgKey aKey) override;
  NS_IMETHOD GetSuppressMsgDisplay(PRBool* aSuppress) override;
  NS_IMETHOD SetSuppressMsgDisplay(PRBool aSuppress) override;
  NS_IMETHOD GetSuppressCommandUpdating(PRBool* aSuppress) override;
  NS_IMETHOD SetSuppressCommandUpdating(PRBool aSuppress) override;
  NS_IMETHOD OnDeleteCompleted(PRBool aSucceeded) override;
  NS_IMETHOD GetDb(nsIMsgDatabase** aDb) override;
  NS_IMETHOD GetSupportsThreading(PRBool* aResult) override;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) override;
  NS_IMETHOD SetSearchSession(nsIMsgSearchSession* aSession) override;
  NS_IMETHOD GetRemoveRowOnMoveOrDelete(PRBool* aResult) override;
  NS_IMETHOD FindIndexFromKey(nsMsgKey aKey, PRBool aExpand, nsMsgViewIndex* aIndex) override;
  NS_IMETHOD ExpandAndSelectThreadByIndex(nsMsgViewIndex aIndex, PRBool aAugment) override;
  NS_IMETHOD GetUsingLines(PRBool* aResult) override;
  NS_IMETHOD AddColumnHandler(const nsAString& aColumn, nsIMsgCustomColumnHandler* aHandler) override;
  NS_IMETHOD RemoveColumnHandler(const nsAString& aColumn) override;
  NS_IMETHOD GetColumnHandler(const nsAString& aColumn, nsIMsgCustomColumnHandler** aHandler) override;

  // nsIDBChangeListener
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                          nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                        nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnParentChanged(nsMsgKey aKey, nsMsgKey aOldParent, nsMsgKey aNewParent,
                             nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aAnnouncer) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener* aInstigator) override;
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener* aInstigator) override;

  // Declares the tree's whole callback interface. The row numbers the tree passes are the indexes
  // of the row arrays, but they arrive signed, so a negative row has to be ruled out before it is
  // used as an unsigned nsMsgViewIndex.
  NS_DECL_NSITREEVIEW

  // nsIJunkMailClassificationListener
  NS_IMETHOD OnMessageClassified(const char* aMsgURI, uint32_t aClassification, uint32_t aJunkPercent) override;

  // Row arrays, for tests and the driver.
  uint32_t RowCount() const { return uint32_t(mKeys.size()); }
  // Returns 0 for a row past the end, so 0 can mean either no flags or no such row. With 3 rows,
  // FlagsAt(3) gives 0; compare with RowCount() when the difference matters.
  uint32_t FlagsAt(nsMsgViewIndex aIndex) const { return aIndex < mFlags.size() ? mFlags[aIndex] : 0; }
  // Gives 0 past the end too, which is also the level of a thread's top row.
  uint8_t LevelAt(nsMsgViewIndex aIndex) const { return aIndex < mLevels.size() ? mLevels[aIndex] : 0; }
  nsMsgViewSortTypeValue SecondarySortType() const { return mSecondarySort; }
  nsMsgViewSortOrderValue SecondarySortOrder() const { return mSecondarySortOrder; }
  const std::vector<nsMsgSortColumn>& SortColumns() const { return mSortColumns; }
  bool DeleteInProgress() const { return mDeletingRows; }
  size_t PendingJunkCount() const { return mJunkKeys.size(); }

  // The clock the date texts and the grouped view's age groups read,
  // microseconds since 1970; tests and the driver may set one (0: the
  // real clock).
  static void SetNowForTesting(int64_t aMicroseconds) { sNowForTesting = aMicroseconds; }
  static int64_t Now();

 protected:
  // Protected so that only Release, or a subclass's own destructor, can end the object; virtual so
  // that a subclass is destroyed in full.
  virtual ~nsMsgDBView();

  // Own virtuals, in slot order.
  virtual const char* GetViewName() { return "MsgDBView"; }
  virtual bool WantsThisThread(nsIMsgThread* aThread);
  virtual nsresult AddHdr(nsIMsgDBHdr* aHdr);
  virtual nsresult OnNewHeader(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, bool aEnsureListed);
  virtual nsMsgViewIndex FindHdr(nsIMsgDBHdr* aHdr);
  virtual nsresult GetThreadContainingIndex(nsMsgViewIndex aIndex, nsIMsgThread** aThread);
  virtual nsresult GetMsgHdrForViewIndex(nsMsgViewIndex aIndex, nsIMsgDBHdr** aHdr);
  virtual nsresult GetFirstMessageHdrToDisplayInThread(nsIMsgThread* aThread, nsIMsgDBHdr** aHdr);
  // The two outputs default to null, so an override must cope with a caller that wants only the
  // index. Default arguments are picked by the static type of the call, not by the override that
  // runs, so an override should repeat the same defaults.
  virtual nsMsgViewIndex ThreadIndexOfMsg(nsMsgKey aKey, nsMsgViewIndex aHint = nsMsgViewIndex_None,
                                          int32_t* aThreadCount = nullptr, uint32_t* aThreadFlags = nullptr);
  virtual nsresult GetThreadContainingMsgHdr(nsIMsgDBHdr* aHdr, nsIMsgThread** aThread);
  virtual nsresult GetThreadCount(nsMsgViewIndex aIndex, int32_t* aCount);
  // The default for aExpand also follows the static type of the caller, so keep it the same in
  // overrides.
  virtual nsMsgViewIndex FindViewIndex(nsMsgKey aKey, bool aExpand = false);
  virtual nsresult GetDBForViewIndex(nsMsgViewIndex aIndex, nsIMsgDatabase** aDb);
  // Untyped, and null in the base view. A caller that gets something else must already know which
  // type to cast it to.
  virtual void* GetAuxiliaryObject() { return nullptr; }
  virtual nsresult GetFolderForViewIndexInternal(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder);
  virtual nsresult ListIdsInThread(nsIMsgThread* aThread, nsMsgViewIndex aStart, uint32_t* aCount);
  virtual nsresult ApplyCommandToIndices(nsMsgViewCommandTypeValue aCommand, const nsMsgViewIndex* aIndices,
                                         int32_t aCount);
  virtual nsresult CopyMessages(nsMsgViewCommandTypeValue aCommand, const nsMsgViewIndex* aIndices, int32_t aCount,
                                nsIMsgFolder* aDest);
  virtual nsresult DeleteMessages(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                  bool aIsMove, nsIMsgFolder* aDest);
  virtual nsresult ProcessIndicesWithArray(nsIMsgWindow* aWindow, const nsMsgViewIndex* aIndices, int32_t aCount,
                                           bool aDeleteStorage);
  virtual nsresult RemoveByIndex(nsMsgViewIndex aIndex);
  // Does nothing in the base. It gives a subclass that keeps state of its own beside the rows a
  // place to follow a change of row flags.
  virtual void OnRowExpansionHook(nsMsgViewIndex aIndex, uint32_t aNewFlags) {}
  virtual void OnBulkChangeHook() {}
  virtual uint8_t AdjustRowsForThread(nsIMsgDBHdr* aHdr, nsMsgViewIndex aStart, uint32_t aCount);

  // Tree notification kinds.
  enum ChangeKind : int32_t { kChangeNone = 0, kChangeInsertOrDelete = 1, kChangeChanged = 2, kChangeAll = 4 };
  // The count is signed, as in the tree's own RowCountChanged, where a removal is negative: two
  // rows gone at row 5 is (5, -2). The tree keeps its own row count, so a wrong sign or count
  // leaves it asking for rows that are not there.
  void NoteChange(nsMsgViewIndex aFirst, int32_t aCount, ChangeKind aKind);

  // Rows.
  bool IsValidIndex(nsMsgViewIndex aIndex) const { return aIndex < mKeys.size(); }
  // All the new rows get the same key, flags and level, so a caller adding different messages has
  // to fill them in afterwards. Rows from aAt on move down: inserting 3 rows at 4 makes the old
  // row 4 row 7, and any index saved earlier has to be adjusted.
  void InsertRows(nsMsgViewIndex aAt, uint32_t aCount, nsMsgKey aKey, uint32_t aFlags, uint8_t aLevel);
  void InsertRow(nsMsgViewIndex aAt, nsMsgKey aKey, uint32_t aFlags, uint8_t aLevel) {
    InsertRows(aAt, 1, aKey, aFlags, aLevel);
  }
  // Later rows move up by aCount, so a loop over several saved indexes must run from the highest
  // to the lowest or correct each one. Taking out rows 2 and 5 in rising order fails without that:
  // once row 2 is gone, the old row 5 is row 4.
  void RemoveRows(nsMsgViewIndex aAt, uint32_t aCount);
  void SetRowFlags(nsMsgViewIndex aIndex, uint32_t aFlags);
  // Reads mFlags before SetRowFlags is entered, so the index must already be valid.
  void OrRowFlags(nsMsgViewIndex aIndex, uint32_t aFlags) { SetRowFlags(aIndex, mFlags[aIndex] | aFlags); }
  // The argument is the set of bits to keep, not the bits to clear. To drop 0x10 from 0x11 pass
  // ~0x10, which leaves 0x01; passing 0x10 itself would keep that bit and lose all the others. The
  // index must be valid here too.
  void AndRowFlags(nsMsgViewIndex aIndex, uint32_t aFlags) { SetRowFlags(aIndex, mFlags[aIndex] & aFlags); }
  void ClearRows();
  bool Threaded() const { return (mViewFlags & nsMsgViewFlagsType::kThreadedDisplay) != 0; }
  // Masks out both bits and asks for threaded on and grouped off. A view with both bits set is
  // Threaded() but not ThreadedUngrouped(), so code that relies on real message threads should use
  // this test.
  bool ThreadedUngrouped() const {
    return (mViewFlags & (nsMsgViewFlagsType::kThreadedDisplay | nsMsgViewFlagsType::kGroupBySort)) ==
           nsMsgViewFlagsType::kThreadedDisplay;
  }

  // Sorting (nsMsgDBViewSort.cpp).
  nsresult SortRows(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder);
  nsresult SaveSortInfo(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder);
  nsresult PersistFolderInfo();
  void ReverseRows();
  // Separate from ReverseRows because a plain reversal breaks up expanded threads: rows A, reply
  // a1, B would become B, a1, A, with the reply above its own thread.
  void ReverseThreads();
  // The newest column goes to the front. Sorting by date and then by author leaves author at 0 and
  // date at 1; a third column pushes date out.
  void PushSortColumn(const nsMsgSortColumn& aColumn);
  nsMsgViewIndex GetInsertPosition(nsIMsgDBHdr* aHdr, nsMsgViewSortOrderValue aOrder,
                                   nsMsgViewSortTypeValue aType);
  nsMsgViewIndex GetThreadInsertPosition(nsIMsgDBHdr* aHdr);
  nsresult BuildSortKey(nsMsgViewSortTypeValue aType, nsIMsgDBHdr* aHdr, nsMsgKey aKey, nsIMsgFolder* aFolder,
                        nsIMsgCustomColumnHandler* aHandler, SortKey& aOut);
  // Called with the elements in their sorted order, so that a subclass with a further array beside
  // the rows can put it into the same order. SortedFolders yields such a list of folders.
  virtual void OnSortedAuxiliary(const std::vector<SortKey>& aElements);
  // The folders the sorted elements came from, in order (rows of several folders).
  static void SortedFolders(const std::vector<SortKey>& aElements, std::vector<nsCOMPtr<nsIMsgFolder>>& aFolders);
  // Takes a folder with each key because a message key is unique only within its own folder; in a
  // list drawn from several folders the key alone could name the wrong message.
  int CompareSecondary(nsMsgKey aA, nsIMsgFolder* aFolderA, nsMsgKey aB, nsIMsgFolder* aFolderB);
  static nsresult SortKeyKind(nsMsgViewSortTypeValue aType, int* aKind, uint32_t* aMaxLen);

  // Threads (nsMsgDBViewThreads.cpp).
  nsresult ExpandByIndex(nsMsgViewIndex aIndex, uint32_t* aCount);
  nsresult CollapseByIndex(nsMsgViewIndex aIndex, uint32_t* aCount);
  nsresult ToggleExpansion(nsMsgViewIndex aIndex, uint32_t* aCount);
  nsresult ExpandAll();
  nsresult CollapseAll();
  nsresult ListIdsInThreadOrder(nsIMsgThread* aThread, nsMsgKey aTopKey, nsMsgViewIndex aFirst, uint32_t aRoom,
                                uint32_t* aCount);
  nsresult ListUnreadIdsInThread(nsIMsgThread* aThread, nsMsgViewIndex aStart, uint32_t* aCount);
  nsMsgViewIndex FindParentInView(nsMsgKey aKey, nsMsgViewIndex aDefault);
  int32_t CountExpandedThread(nsMsgViewIndex aIndex);
  uint32_t SyncReadState(nsMsgKey aKey, nsIMsgDBHdr* aHdr, uint32_t aFlags);
  nsresult ExpandAndSelectThread();

  // Cells (nsMsgDBViewCells.cpp).
  static void InitSharedState();
  // Static, so the state belongs to all views at once. It may go only when no view is left that
  // still uses it.
  static void ReleaseSharedState();
  void ReadLabels();
  // The row's header; 0x80550018 (and the cache dropped) when there is none.
  nsresult RowHeader(int32_t aRow, nsIMsgDBHdr** aHdr);
  nsresult CellText(nsIMsgDBHdr* aHdr, nsMsgViewIndex aRow, const PRUnichar* aColId, nsAString& aText);
  void SubjectText(nsIMsgDBHdr* aHdr, uint32_t aRowFlags, nsAString& aText);
  void SenderText(nsIMsgDBHdr* aHdr, bool aRecipients, nsAString& aText);
  void SizeText(nsIMsgDBHdr* aHdr, nsAString& aText);
  void TagsText(nsIMsgDBHdr* aHdr, nsAString& aText);
  void AccountText(nsIMsgDBHdr* aHdr, nsAString& aText);
  nsresult DateText(nsIMsgDBHdr* aHdr, bool aReceived, nsAString& aText);
  // One value for the whole process, so a test that sets it changes the clock of every view until
  // it is set back to 0. It needs 64 bits: a single day is 86,400,000,000 microseconds.
  static int64_t sNowForTesting;
  void LocalizedWord(const char* aKey, nsAString& aText);
  void KeywordsWithLabel(nsIMsgDBHdr* aHdr, nsCString& aKeywords);
  // A plain pointer that carries no reference. A caller that runs outside code which might remove
  // the handler should hold its own reference first.
  nsIMsgCustomColumnHandler* HandlerFor(const PRUnichar* aColId);
  nsIMsgTagService* TagService();

  // Commands (nsMsgDBViewCommands.cpp).
  void GetSelectedIndices(std::vector<nsMsgViewIndex>& aRows);
  bool SelectionHasMessageRow();
  nsresult SetReadByIndex(nsMsgViewIndex aIndex, bool aRead);
  nsresult SetFlaggedByIndex(nsMsgViewIndex aIndex, bool aFlagged);
  nsresult SetThreadOfMsgReadByIndex(nsMsgViewIndex aIndex, std::vector<nsMsgKey>& aChanged, bool aRead);
  nsresult SetThreadWatched(const std::vector<nsMsgViewIndex>& aRows);
  nsresult ToggleIgnored(const std::vector<nsMsgViewIndex>& aRows, nsMsgViewIndex* aThreadIndex, bool* aIgnored);
  nsresult ToggleSubthreadIgnored(const std::vector<nsMsgViewIndex>& aRows, nsMsgViewIndex* aIndex,
                                  bool* aIgnored);
  nsresult SetMsgHdrJunkStatus(nsIJunkMailPlugin* aPlugin, nsMsgViewIndex aIndex, uint32_t aClassification);
  nsresult PerformActionsOnJunkMsgs();
  nsresult NavigateFromPos(nsMsgNavigationTypeValue aMotion, nsMsgViewIndex aStart, nsMsgKey* aKey,
                           nsMsgViewIndex* aIndex, nsMsgViewIndex* aThreadIndex, bool aWrap);
  nsresult FindNextUnread(nsMsgViewIndex aStart, nsMsgKey* aKey, nsMsgViewIndex* aIndex,
                          nsMsgViewIndex* aThreadIndex, bool aWrap);
  nsMsgViewIndex CurrentIndex();
  void RefreshDeleteModel();
  bool IsNews() const { return mIsNews; }
  void EndDeleteInProgress();
  bool OfflineMessageSelected(const std::vector<nsMsgViewIndex>& aRows);

  // Selection and display.
  void SaveSelection(std::vector<nsMsgKey>& aKeys, nsMsgKey* aCurrent);
  // Works from keys because the rows may have moved since SaveSelection: a message selected at row
  // 3 before a sort may be at row 9 after it.
  void RestoreSelection(const std::vector<nsMsgKey>& aKeys, nsMsgKey aCurrent);
  void UpdateDisplayMessage(nsMsgViewIndex aIndex);
  nsresult CopyDBView(nsMsgDBView* aNew, nsIMessenger* aMessenger, nsIMsgWindow* aWindow,
                      nsIMsgDBViewCommandUpdater* aUpdater);
  nsresult ReadSortColumns();
  // The caller receives a reference of its own and must take it into an nsCOMPtr, or it leaks. As
  // the view may hold the object only weakly, the result can be null once the object is gone.
  already_AddRefed<nsIMessenger> Messenger();
  already_AddRefed<nsIMsgWindow> Window();

  // Recently deleted message ids, for the search views.
  void RememberDeletedMsgId(nsIMsgDBHdr* aHdr);
  bool WasMsgIdRecentlyDeleted(nsIMsgDBHdr* aHdr);

  // Index i in this array, mFlags and mLevels is one row. Insert, remove or reorder in all three
  // together; if one is missed, every later row shows the flags or level of another message, and
  // IsValidIndex no longer vouches for the other two.
  std::vector<nsMsgKey> mKeys;
  // The view's own copy of each message's flags, together with bits that belong to the row. A
  // change in the summary has to be carried over here, as SyncReadState does for the read state.
  std::vector<uint32_t> mFlags;
  // One byte per row, which is why kMsgViewMaxLevel is 255. A reply 300 deep must be stored as
  // 255; level 256 stored without that limit would wrap to 0 and look like the top of a thread.
  std::vector<uint8_t> mLevels;

  nsCOMPtr<nsIMsgDatabase> mDatabase;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgFolder> mViewFolder;
  nsCOMPtr<nsIAtom> mServerTypeAtom;
  bool mIsNews = false;
  bool mShowSizeInLines = false;
  int32_t mDeleteModel = 1;

  // Weak, so that the view does not keep the messenger or the window alive. Go through Messenger()
  // and Window() rather than using these fields directly.
  nsCOMPtr<nsIWeakReference> mMessengerWeak;
  nsCOMPtr<nsIWeakReference> mWindowWeak;
  // Held strongly only when the object cannot be referenced weakly.
  nsCOMPtr<nsIMessenger> mMessengerStrong;
  nsCOMPtr<nsIMsgWindow> mWindowStrong;
  nsCOMPtr<nsIMsgDBViewCommandUpdater> mCommandUpdater;
  // The tree holds its view in turn, so the two keep each other alive until the tree detaches by
  // calling SetTree with null.
  nsCOMPtr<nsITreeBoxObject> mTree;
  nsCOMPtr<nsITreeSelection> mTreeSelection;

  // The message on display is kept as key, URI and row. The row goes out of date whenever rows
  // move, while the key does not, so the three have to be updated or reset together.
  nsMsgKey mCurrentlyDisplayedMessage = nsMsgKey_None;
  nsCString mCurrentlyDisplayedUri;
  nsMsgViewIndex mCurrentlyDisplayedViewIndex = nsMsgViewIndex_None;

  // A cache of one header, with nsMsgKey_None meaning empty. The tree asks for a row's cells one
  // after another, so a row with 8 columns can be served by one summary lookup instead of 8.
  // Change key and header together, or a row will show another message's text.
  nsMsgKey mCachedKey = nsMsgKey_None;
  nsCOMPtr<nsIMsgDBHdr> mCachedHdr;

  nsMsgViewSortTypeValue mSortType = nsMsgViewSortType::byNone;
  nsMsgViewSortOrderValue mSortOrder = nsMsgViewSortOrder::none;
  // Message ids do not repeat within a folder, so this default settles ties: two messages with
  // equal subjects still come out in a fixed order.
  nsMsgViewSortTypeValue mSecondarySort = nsMsgViewSortType::byId;
  nsMsgViewSortOrderValue mSecondarySortOrder = nsMsgViewSortOrder::ascending;
  bool mSortValid = false;
  std::vector<nsMsgSortColumn> mSortColumns;
  nsMsgViewFlagsTypeValue mViewFlags = 0;

  bool mSuppressMsgDisplay = false;
  bool mSuppressCommandUpdating = false;
  bool mRemovingRow = false;
  // Rows changed while notices are held back are unknown to the tree, so the code that sets this
  // must clear it on every way out and then report the whole change.
  bool mSuppressChangeNotification = false;
  bool mDeletingRows = false;

  // A count rather than a flag, so that saving and restoring can nest: after two saves and one
  // restore it is still 1, and the outer pair is not yet finished.
  int32_t mSaveSelectionDepth = 0;
  int32_t mNumSelectedRows = 0;
  bool mCommandsNeedingBodyDisabled = false;
  bool mGoBackEnabled = false;
  bool mGoForwardEnabled = false;

  std::vector<nsMsgViewIndex> mIndicesToNoteChange;  // rows removed by the delete in progress
  // Keys, not rows: rows move with new mail, sorts and deletes before the
  // last verdict arrives.
  std::vector<nsMsgKey> mJunkKeys;
  // Verdicts come in one message at a time, and this count tells the last from the earlier ones,
  // so that actions on the collected mJunkKeys can wait for the whole batch.
  uint32_t mNumMessagesRemainingInBatch = 0;

  // Message ids rather than keys, because a message moved to another folder gets a new key there
  // but keeps its id.
  std::vector<std::string> mRecentlyDeletedIds;
  uint32_t mRecentlyDeletedPos = 0;

  // Entry i here belongs to entry i of mCustomColumnHandlers. Removing a column must erase the
  // same index from both, or later columns are drawn by the wrong handler.
  std::vector<nsString> mCustomColumnIds;
  std::vector<nsCOMPtr<nsIMsgCustomColumnHandler>> mCustomColumnHandlers;

  nsString mLabelNames[5];
  nsCOMPtr<nsIDateTimeFormat> mDateFormatter;
  nsCOMPtr<nsIMsgTagService> mTagService;
  nsCOMPtr<nsIMsgHeaderParser> mHeaderParser;
  nsCOMPtr<nsIStringBundle> mMessengerBundle;
  nsCOMPtr<nsIStringBundle> mOrvantaBundle;

  // These two reach the protected members directly, so a change to the row arrays or the sort
  // state has to be checked against them as well as the subclasses.
  friend class nsMsgViewCopyListener;
  friend struct nsMsgViewSortContext;
};

