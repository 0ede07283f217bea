// The message list of a folder as the front end drives it (nsIMsgDBView),
// the front end's command updater the view tells about selection and
// displayed message, and the handler of a custom column. Main thread only.
#pragma once
#include <cstdint>
#include "MailNewsTypes.h"
#include "nsITreeView.h"
#include "nsStringAPI.h"

class nsIMessenger;
class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsIMsgFolder;
class nsIMsgSearchSession;
class nsIMsgWindow;
class nsISimpleEnumerator;

// Row number in the view as currently shown. Sorting, expanding or collapsing can give a row
// another index, so a message is better remembered by key and folder.
typedef uint32_t nsMsgViewIndex;
// All bits set, which turns into -1 when cast to int32_t; the test driver prints a missing row
// that way.
const nsMsgViewIndex nsMsgViewIndex_None = 0xFFFFFFFF;

// The value types are plain integers, so the compiler does not stop a number outside the matching
// enum, or one from another enum, from being passed.
typedef int32_t nsMsgViewSortTypeValue;
typedef int32_t nsMsgViewSortOrderValue;
typedef int32_t nsMsgViewFlagsTypeValue;
typedef int32_t nsMsgViewTypeValue;
typedef int32_t nsMsgViewCommandTypeValue;
typedef int32_t nsMsgViewCommandCheckStateValue;
typedef int32_t nsMsgNavigationTypeValue;

namespace nsMsgViewSortType {
// The values run without a gap from 17 to 35. The test driver's ParseSort computes a type as 17
// plus the position in its name table, so a value inserted in the middle would shift the names
// after it.
enum : nsMsgViewSortTypeValue {
  byNone = 17,
  byDate = 18,
  bySubject = 19,
  byAuthor = 20,
  byId = 21,
  byThread = 22,
  byPriority = 23,
  byStatus = 24,
  bySize = 25,
  byFlagged = 26,
  byUnread = 27,
  byRecipient = 28,
  byLocation = 29,
  byTags = 30,
  byJunkStatus = 31,
  byAttachments = 32,
  byAccount = 33,
  byCustom = 34,
  byReceived = 35
};
}

namespace nsMsgViewSortOrder {
enum : nsMsgViewSortOrderValue { none = 0, ascending = 1, descending = 2 };
}

namespace nsMsgViewType {
enum : nsMsgViewTypeValue {
  eShowAllThreads = 0,
  eShowThreadsWithUnread = 2,
  eShowWatchedThreadsWithUnread = 3,
  eShowQuickSearchResults = 4,
  eShowVirtualFolderResults = 5,
  eShowSearch = 6
};
}

namespace nsMsgViewFlagsType {
// Single bits that combine with OR: threaded display with unread only is 0x1 | 0x10 = 0x11.
enum : nsMsgViewFlagsTypeValue {
  kNone = 0x0,
  kThreadedDisplay = 0x1,
  kShowIgnored = 0x8,
  kUnreadOnly = 0x10,
  kExpandAll = 0x20,
  kGroupBySort = 0x40
};
}

namespace nsMsgViewCommandCheckState {
// Three states, because a command may have no check mark at all, which differs from being
// unchecked.
enum : nsMsgViewCommandCheckStateValue { notUsed = 0, checked = 1, unchecked = 2 };
}

namespace nsMsgViewCommandType {
// The numbers are also what the driver takes in command:N and status:N, so command:7 runs
// deleteMsg. Renumbering would change the meaning of existing driver calls.
enum : nsMsgViewCommandTypeValue {
  markMessagesRead = 0,
  markMessagesUnread = 1,
  toggleMessageRead = 2,
  flagMessages = 3,
  unflagMessages = 4,
  toggleThreadKilled = 5,
  toggleThreadWatched = 6,
  deleteMsg = 7,
  deleteNoTrash = 8,
  markThreadRead = 9,
  markAllRead = 10,
  expandAll = 11,
  collapseAll = 12,
  copyMessages = 13,
  moveMessages = 14,
  selectAll = 15,
  downloadSelectedForOffline = 16,
  downloadFlaggedForOffline = 17,
  selectThread = 18,
  selectFlagged = 19,
  cmdRequiringMsgBody = 20,
  label0 = 21,
  label1 = 22,
  label2 = 23,
  label3 = 24,
  label4 = 25,
  label5 = 26,
  junk = 27,
  unjunk = 28,
  undeleteMsg = 29,
  runJunkControls = 30,
  applyFilters = 31,
  deleteJunk = 32
};
}

namespace nsMsgNavigationType {
// Numbered apart from the commands, though both are int32_t: 7 is nextUnreadMessage here and
// deleteMsg there. The sequence has gaps at 9 and 14.
enum : nsMsgNavigationTypeValue {
  firstMessage = 1,
  nextMessage = 2,
  previousMessage = 3,
  lastMessage = 4,
  toggleThreadKilled = 5,
  firstUnreadMessage = 6,
  nextUnreadMessage = 7,
  previousUnreadMessage = 8,
  nextUnreadThread = 10,
  nextFolder = 11,
  readMore = 12,
  laterMessage = 13,
  back = 15,
  forward = 16,
  firstFlagged = 17,
  nextFlagged = 18,
  previousFlagged = 19,
  firstNew = 20,
  editUndo = 21,
  editRedo = 22,
  toggleSubthreadKilled = 23
};
}

// Row flags the view owns beside the message flags.
namespace nsMsgViewRowFlags {
// These bits share one 32-bit word with the message flags. The four named bits add up to
// 0x68000020, and ViewOnlyMask covers them along with 0x86000000. A new bit owned by the view has
// to lie inside the mask, or it is lost when a header's flags are taken over.
enum : uint32_t {
  Collapsed = 0x20,
  ThreadTop = 0x08000000,
  Dummy = 0x20000000,
  HasChildren = 0x40000000,
  // kept from the old row flags when a header's flags change
  ViewOnlyMask = 0xEE000020
};
}

// The view's type name is appended to get the full contract, for example "threaded" or "xfvf".
#define NS_MSGDBVIEW_CONTRACTID_PREFIX "@zoduvid.ezu/messenger/msgdbview;1?type="

// Mail statuses of the views.
#define NS_MSG_INVALID_DBVIEW_INDEX nsresult(0x80550018)
// Like the code above it, this has the top bit set, so NS_FAILED is true for it.
#define NS_MSG_USER_NOT_AUTHENTICATED nsresult(0x8055001E)

#define NS_IMSGDBVIEWCOMMANDUPDATER_IID {0x7e0a1c3d, 0x15b2, 0x4f9e, {0x8d, 0x63, 0xa4, 0x0b, 0x92, 0x5e, 0x71, 0xc6}}

class nsIMsgDBViewCommandUpdater : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGDBVIEWCOMMANDUPDATER_IID)
  NS_IMETHOD UpdateCommandStatus() = 0;
  NS_IMETHOD DisplayMessageChanged(nsIMsgFolder* aFolder, const nsAString& aSubject, const nsACString& aKeywords) = 0;
  NS_IMETHOD UpdateNextMessageAfterDelete() = 0;
};

#define NS_IMSGCUSTOMCOLUMNHANDLER_IID {0x2d94c6e8, 0x6b71, 0x4c0a, {0x9f, 0x2e, 0x5a, 0x18, 0xc3, 0x77, 0x04, 0xbd}}

// Answers the cells of one custom column (the tree-view cell operations
// for that column) and its sort keys.
class nsIMsgCustomColumnHandler : public nsITreeView {
 public:
  // A handler is a complete tree view, so an implementation has to supply the inherited
  // nsITreeView methods as well as the three below.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCUSTOMCOLUMNHANDLER_IID)
  NS_IMETHOD GetSortStringForRow(nsIMsgDBHdr* aHdr, nsAString& aResult) = 0;
  // The numeric key has 32 unsigned bits. A wider value, such as a time in microseconds, does not
  // fit and needs the string form.
  NS_IMETHOD GetSortLongForRow(nsIMsgDBHdr* aHdr, uint32_t* aResult) = 0;
  NS_IMETHOD IsString(PRBool* aResult) = 0;
};

// The IID names this exact method list. Adding, removing or reordering methods changes the vtable,
// so by XPCOM custom the IID changes with it.
#define NS_IMSGDBVIEW_IID {0x4a1e6f93, 0xc0d2, 0x4b57, {0xa7, 0x38, 0x1f, 0x6c, 0x9e, 0x02, 0xb4, 0x5d}}

class nsIMsgDBView : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGDBVIEW_IID)
  NS_IMETHOD Open(nsIMsgFolder* aFolder, nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder,
                  nsMsgViewFlagsTypeValue aViewFlags, int32_t* aCount) = 0;
  NS_IMETHOD OpenWithHdrs(nsISimpleEnumerator* aHeaders, nsMsgViewSortTypeValue aSortType,
                          nsMsgViewSortOrderValue aSortOrder, nsMsgViewFlagsTypeValue aViewFlags,
                          int32_t* aCount) = 0;
  // Counterpart of Open. The driver calls it after the last row is read and before it detaches the
  // tree.
  NS_IMETHOD Close() = 0;
  // Comes before Open in the driver, which passes a null window.
  NS_IMETHOD Init(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater) = 0;
  NS_IMETHOD Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) = 0;
  NS_IMETHOD DoCommand(nsMsgViewCommandTypeValue aCommand) = 0;
  // Takes the destination that DoCommand has no argument for, as copying or moving messages needs.
  NS_IMETHOD DoCommandWithFolder(nsMsgViewCommandTypeValue aCommand, nsIMsgFolder* aDestFolder) = 0;
  // Gives two answers: whether the command is enabled, and its check mark state.
  NS_IMETHOD GetCommandStatus(nsMsgViewCommandTypeValue aCommand, PRBool* aSelectable,
                              nsMsgViewCommandCheckStateValue* aSelected) = 0;
  NS_IMETHOD GetViewType(nsMsgViewTypeValue* aViewType) = 0;
  NS_IMETHOD GetViewFlags(nsMsgViewFlagsTypeValue* aViewFlags) = 0;
  NS_IMETHOD SetViewFlags(nsMsgViewFlagsTypeValue aViewFlags) = 0;
  NS_IMETHOD GetSortType(nsMsgViewSortTypeValue* aSortType) = 0;
  NS_IMETHOD SetSortType(nsMsgViewSortTypeValue aSortType) = 0;
  NS_IMETHOD GetSortOrder(nsMsgViewSortOrderValue* aSortOrder) = 0;
  NS_IMETHOD GetKeyForFirstSelectedMessage(nsMsgKey* aKey) = 0;
  NS_IMETHOD GetViewIndexForFirstSelectedMsg(nsMsgViewIndex* aIndex) = 0;
  // Reports the reached message through the out arguments. The driver presets them to the None
  // values and takes a row still at nsMsgViewIndex_None as no move.
  NS_IMETHOD ViewNavigate(nsMsgNavigationTypeValue aMotion, nsMsgKey* aResultKey, nsMsgViewIndex* aResultIndex,
                          nsMsgViewIndex* aThreadIndex, PRBool aWrap) = 0;
  NS_IMETHOD NavigateStatus(nsMsgNavigationTypeValue aMotion, PRBool* aResult) = 0;
  NS_IMETHOD GetMsgFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetViewFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD SetViewFolder(nsIMsgFolder* aFolder) = 0;
  // A key identifies a message only within its folder. In a view that spans several folders it has
  // to be paired with GetFolderForViewIndex.
  NS_IMETHOD GetKeyAt(nsMsgViewIndex aIndex, nsMsgKey* aKey) = 0;
  NS_IMETHOD GetFolderForViewIndex(nsMsgViewIndex aIndex, nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetURIForViewIndex(nsMsgViewIndex aIndex, nsACString& aURI) = 0;
  NS_IMETHOD CloneDBView(nsIMessenger* aMessenger, nsIMsgWindow* aWindow, nsIMsgDBViewCommandUpdater* aUpdater,
                         nsIMsgDBView** aResult) = 0;
  // The array and its strings are the caller's (NS_Free each, then it).
  NS_IMETHOD GetURIsForSelection(uint32_t* aCount, char*** aURIs) = 0;
  // The array is the caller's (NS_Free).
  NS_IMETHOD GetIndicesForSelection(uint32_t* aCount, nsMsgViewIndex** aIndices) = 0;
  NS_IMETHOD GetURIForFirstSelectedMessage(nsACString& aURI) = 0;
  NS_IMETHOD GetHdrForFirstSelectedMessage(nsIMsgDBHdr** aHdr) = 0;
  NS_IMETHOD LoadMessageByMsgKey(nsMsgKey aKey) = 0;
  NS_IMETHOD LoadMessageByViewIndex(nsMsgViewIndex aIndex) = 0;
  NS_IMETHOD LoadMessageByUrl(const nsACString& aURL) = 0;
  NS_IMETHOD ReloadMessage() = 0;
  NS_IMETHOD ReloadMessageWithAllParts() = 0;
  NS_IMETHOD GetNumSelected(uint32_t* aCount) = 0;
  NS_IMETHOD GetMsgToSelectAfterDelete(nsMsgViewIndex* aIndex) = 0;
  NS_IMETHOD GetCurrentlyDisplayedMessage(nsMsgViewIndex* aIndex) = 0;
  NS_IMETHOD SelectMsgByKey(nsMsgKey aKey) = 0;
  NS_IMETHOD SelectFolderMsgByKey(nsIMsgFolder* aFolder, nsMsgKey aKey) = 0;
  NS_IMETHOD GetSuppressMsgDisplay(PRBool* aSuppress) = 0;
  NS_IMETHOD SetSuppressMsgDisplay(PRBool aSuppress) = 0;
  NS_IMETHOD GetSuppressCommandUpdating(PRBool* aSuppress) = 0;
  NS_IMETHOD SetSuppressCommandUpdating(PRBool aSuppress) = 0;
  // Tells the view how a delete ended. The driver calls it after a delete command once pending
  // events have run, and passes whether the command succeeded.
  NS_IMETHOD OnDeleteCompleted(PRBool aSucceeded) = 0;
  NS_IMETHOD GetDb(nsIMsgDatabase** aDb) = 0;
  NS_IMETHOD GetSupportsThreading(PRBool* aResult) = 0;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) = 0;
  // The driver registers the view as a listener of the session, sets the session here and only
  // then starts the search.
  NS_IMETHOD SetSearchSession(nsIMsgSearchSession* aSession) = 0;
  NS_IMETHOD GetRemoveRowOnMoveOrDelete(PRBool* aResult) = 0;
  NS_IMETHOD FindIndexFromKey(nsMsgKey aKey, PRBool aExpand, nsMsgViewIndex* aIndex) = 0;
  NS_IMETHOD ExpandAndSelectThreadByIndex(nsMsgViewIndex aIndex, PRBool aAugment) = 0;
  NS_IMETHOD GetUsingLines(PRBool* aResult) = 0;
  // Handlers are kept by column name, the same string that RemoveColumnHandler and
  // GetColumnHandler take.
  NS_IMETHOD AddColumnHandler(const nsAString& aColumn, nsIMsgCustomColumnHandler* aHandler) = 0;
  NS_IMETHOD RemoveColumnHandler(const nsAString& aColumn) = 0;
  NS_IMETHOD GetColumnHandler(const nsAString& aColumn, nsIMsgCustomColumnHandler** aHandler) = 0;
};
