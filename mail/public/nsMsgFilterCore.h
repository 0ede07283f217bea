// Filter lists, filters, rule actions and the filter service.
#pragma once

#include "nsMsgSearchCore.h"

// Defines the numbers and interfaces with which rules are applied to messages. The service opens a
// filter list from a file, the list holds filters by position, and a filter joins search terms
// with a list of actions. ApplyFiltersToHdr takes one message header and a listener, whose
// ApplyFilterHit is handed the filter that matched. Changes are written back through
// SaveToDefaultFile or the service's SaveFilterList. The search types used here come from
// nsMsgSearchCore.h.
class nsIFile;
class nsILocalFile;
class nsIMsgFilter;
class nsIMsgFilterList;
class nsIOutputStream;

typedef int32_t nsMsgFilterTypeType;
namespace nsMsgFilterType {
// One bit per kind: Inbox is 1 | 2 = 3, News is 4 | 8 = 12 and All is 15. Test with &, since
// InboxRule (1) is not equal to Inbox (3) although 1 & 3 is non-zero. A further kind would need
// the next free bit, 0x10, and a place in All.
enum : nsMsgFilterTypeType {
  None = 0x0,
  InboxRule = 0x1,
  InboxJavaScript = 0x2,
  Inbox = InboxRule | InboxJavaScript,
  NewsRule = 0x4,
  NewsJavaScript = 0x8,
  News = NewsRule | NewsJavaScript,
  All = Inbox | News
};
}  // namespace nsMsgFilterType

typedef int32_t nsMsgRuleActionType;
namespace nsMsgFilterAction {
// Consecutive numbers, not bits: ChangePriority | MarkRead would be 2 | 4 = 6, which is
// WatchThread. An action has one type, so a filter that does several things needs several actions.
// A further type belongs at the end, as 19, so that the numbers in use keep their meaning.
enum : nsMsgRuleActionType {
  None = 0,
  MoveToFolder = 1,
  ChangePriority = 2,
  Delete = 3,
  MarkRead = 4,
  KillThread = 5,
  WatchThread = 6,
  MarkFlagged = 7,
  Label = 8,
  Reply = 9,
  Forward = 10,
  StopExecution = 11,
  DeleteFromPop3Server = 12,
  LeaveOnPop3Server = 13,
  JunkScore = 14,
  FetchBodyFromPop3Server = 15,
  CopyToFolder = 16,
  AddTag = 17,
  KillSubthread = 18
};
}  // namespace nsMsgFilterAction

typedef int32_t nsMsgFilterMotionValue;
namespace nsMsgFilterMotion {
// up is 0, so a motion cannot be tested for truth to see whether there is one; compare it with the
// names.
enum : nsMsgFilterMotionValue { up = 0, down = 1 };
}

// The top bit is set, so NS_FAILED() is true for it.
#define NS_MSG_FILTER_PARSE_ERROR nsresult(0x8055000d)

#define NS_MSGFILTERSERVICE_CONTRACTID "@zoduvid.ezu/messenger/services/filters;1"
#define NS_MSGFILTERSERVICE_CID {0xd6c976d9, 0x48a2, 0x4905, {0x9d, 0x00, 0x9e, 0xc3, 0xea, 0x7c, 0xd3, 0x51}}
#define NS_FILTER_STRINGBUNDLE_URL "chrome://messenger/locale/filter.properties"

#define NS_IMSGRULEACTION_IID {0xa7662b57, 0xafb0, 0x47e7, {0xa1, 0x9e, 0xb3, 0x97, 0x34, 0x47, 0x5c, 0xc3}}

class nsIMsgRuleAction : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGRULEACTION_IID)
  NS_IMETHOD GetType(nsMsgRuleActionType* aType) = 0;
  // Set the type before the parameter: SetTargetFolderUri on an action whose type is, say, Delete
  // is answered with an error.
  NS_IMETHOD SetType(nsMsgRuleActionType aType) = 0;
  // The typed parameters answer NS_ERROR_ILLEGAL_VALUE on an action of
  // another kind.
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aPriority) = 0;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) = 0;
  NS_IMETHOD GetTargetFolderUri(nsACString& aUri) = 0;
  NS_IMETHOD SetTargetFolderUri(const nsACString& aUri) = 0;
  NS_IMETHOD GetLabel(uint32_t* aLabel) = 0;
  NS_IMETHOD SetLabel(uint32_t aLabel) = 0;
  NS_IMETHOD GetJunkScore(int32_t* aScore) = 0;
  NS_IMETHOD SetJunkScore(int32_t aScore) = 0;
  NS_IMETHOD GetStrValue(nsACString& aValue) = 0;
  NS_IMETHOD SetStrValue(const nsACString& aValue) = 0;
};

#define NS_IMSGFILTER_IID {0x57210456, 0x5818, 0x4921, {0x82, 0xe0, 0xf4, 0xd2, 0xa4, 0xa0, 0x26, 0x36}}

class nsIMsgFilter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFILTER_IID)
  NS_IMETHOD GetFilterType(nsMsgFilterTypeType* aType) = 0;
  NS_IMETHOD SetFilterType(nsMsgFilterTypeType aType) = 0;
  NS_IMETHOD GetTemporary(PRBool* aTemporary) = 0;
  NS_IMETHOD SetTemporary(PRBool aTemporary) = 0;
  NS_IMETHOD GetEnabled(PRBool* aEnabled) = 0;
  NS_IMETHOD SetEnabled(PRBool aEnabled) = 0;
  NS_IMETHOD GetFilterName(nsAString& aName) = 0;
  NS_IMETHOD SetFilterName(const nsAString& aName) = 0;
  NS_IMETHOD GetFilterDesc(nsACString& aDesc) = 0;
  NS_IMETHOD SetFilterDesc(const nsACString& aDesc) = 0;
  // The raw text here and the Unparseable mark below let a filter be carried along even when its
  // text could not be turned into terms.
  NS_IMETHOD GetUnparsedBuffer(nsACString& aBuffer) = 0;
  NS_IMETHOD SetUnparsedBuffer(const nsACString& aBuffer) = 0;
  NS_IMETHOD GetUnparseable(PRBool* aUnparseable) = 0;
  NS_IMETHOD SetUnparseable(PRBool aUnparseable) = 0;
  NS_IMETHOD GetFilterList(nsIMsgFilterList** aList) = 0;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aList) = 0;
  // Takes one term apart into several results. aValue receives an interface pointer, which the
  // caller releases; aCustomHeader points to a string the caller supplies. Check the status before
  // using any of them.
  NS_IMETHOD GetTerm(int32_t aIndex, nsMsgSearchAttribValue* aAttrib, nsMsgSearchOpValue* aOp,
                     nsIMsgSearchValue** aValue, PRBool* aBooleanAnd, nsACString* aCustomHeader) = 0;
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) = 0;
  // Creating and appending are two calls: create the term, set its attribute, operator and value,
  // then pass it to AppendTerm.
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) = 0;
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) = 0;
  NS_IMETHOD SetSearchTerms(nsISupportsArray* aTerms) = 0;
  NS_IMETHOD GetScope(nsIMsgSearchScopeTerm** aScope) = 0;
  NS_IMETHOD SetScope(nsIMsgSearchScopeTerm* aScope) = 0;
  // The verdict is in *aResult, while the return value tells whether the test itself worked; a
  // failed call must not be read as "no match". aHeaders comes with its length, so its end is
  // found by aHeaderSize.
  NS_IMETHOD MatchHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder, nsIMsgDatabase* aDb, const char* aHeaders,
                      uint32_t aHeaderSize, PRBool* aResult) = 0;
  NS_IMETHOD LogRuleHit(nsIMsgRuleAction* aAction, nsIMsgDBHdr* aHeader) = 0;
  // The same two steps as for terms: create the action, set its type and parameter, then pass it
  // to AppendAction.
  NS_IMETHOD CreateAction(nsIMsgRuleAction** aAction) = 0;
  NS_IMETHOD GetActionAt(int32_t aIndex, nsIMsgRuleAction** aAction) = 0;
  NS_IMETHOD AppendAction(nsIMsgRuleAction* aAction) = 0;
  NS_IMETHOD ClearActionList() = 0;
  // Fills an array the caller has already made, whereas GetActionList below hands one out; hence
  // the single pointer here and the double one there.
  NS_IMETHOD GetSortedActionList(nsISupportsArray* aActions) = 0;
  NS_IMETHOD GetActionList(nsISupportsArray** aActions) = 0;
};

#define NS_IMSGFILTERHITNOTIFY_IID {0x7de39ecb, 0x74bd, 0x41f4, {0xab, 0x9b, 0x82, 0x27, 0x07, 0x88, 0xe6, 0xa0}}

// Implemented by the code that takes new messages in.
class nsIMsgFilterHitNotify : public nsISupports {
 public:
  // ApplyFilterHit answers in *aApplyMore whether further filters may run on the message. An
  // implementation should set it on each path, or its caller may read an unset value.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFILTERHITNOTIFY_IID)
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow, PRBool* aApplyMore) = 0;
};

#define NS_IMSGFILTERLIST_IID {0x5ae0a188, 0xc3f1, 0x4aa3, {0xae, 0x5e, 0x3e, 0x71, 0x3a, 0x46, 0xf8, 0x74}}

class nsIMsgFilterList : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFILTERLIST_IID)
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD GetVersion(int16_t* aVersion) = 0;
  NS_IMETHOD GetArbitraryHeaders(nsACString& aHeaders) = 0;
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) = 0;
  NS_IMETHOD GetFilterCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetFilterAt(uint32_t aIndex, nsIMsgFilter** aFilter) = 0;
  NS_IMETHOD GetFilterNamed(const nsAString& aName, nsIMsgFilter** aFilter) = 0;
  NS_IMETHOD SetFilterAt(uint32_t aIndex, nsIMsgFilter* aFilter) = 0;
  NS_IMETHOD RemoveFilter(nsIMsgFilter* aFilter) = 0;
  // Removing a filter moves the later ones down: of A, B, C, removing 0 leaves B at 0 and C at 1.
  // To remove several, go from the highest index down, and mind that the index is unsigned, so a
  // loop condition of i >= 0 never ends.
  NS_IMETHOD RemoveFilterAt(uint32_t aIndex) = 0;
  NS_IMETHOD MoveFilterAt(uint32_t aIndex, nsMsgFilterMotionValue aMotion) = 0;
  NS_IMETHOD MoveFilter(nsIMsgFilter* aFilter, nsMsgFilterMotionValue aMotion) = 0;
  NS_IMETHOD InsertFilterAt(uint32_t aIndex, nsIMsgFilter* aFilter) = 0;
  NS_IMETHOD GetLoggingEnabled(PRBool* aEnabled) = 0;
  NS_IMETHOD SetLoggingEnabled(PRBool aEnabled) = 0;
  NS_IMETHOD CreateFilter(const nsAString& aName, nsIMsgFilter** aFilter) = 0;
  NS_IMETHOD SaveToFile(nsIOutputStream* aStream) = 0;
  NS_IMETHOD ParseCondition(nsIMsgFilter* aFilter, const char* aCondition) = 0;
  NS_IMETHOD GetDefaultFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD SetDefaultFile(nsILocalFile* aFile) = 0;
  NS_IMETHOD SaveToDefaultFile() = 0;
  // Takes the inputs of nsIMsgFilter::MatchHdr plus someone to tell. Matching is the filter's part
  // and the consequences are the listener's, so a new action type also has to be handled where
  // ApplyFilterHit is implemented.
  NS_IMETHOD ApplyFiltersToHdr(nsMsgFilterTypeType aFilterType, nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder,
                               nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                               nsIMsgFilterHitNotify* aListener, nsIMsgWindow* aMsgWindow,
                               nsIInputStream* aMessageStream) = 0;
  NS_IMETHOD WriteIntAttr(int32_t aAttrib, int32_t aValue, nsIOutputStream* aStream) = 0;
  NS_IMETHOD WriteStrAttr(int32_t aAttrib, const char* aValue, nsIOutputStream* aStream) = 0;
  NS_IMETHOD WriteWstrAttr(int32_t aAttrib, const PRUnichar* aValue, nsIOutputStream* aStream) = 0;
  NS_IMETHOD WriteBoolAttr(int32_t aAttrib, PRBool aValue, nsIOutputStream* aStream) = 0;
  // Whether the old URI was met is told by *aFound, not by the return status.
  NS_IMETHOD MatchOrChangeFilterTarget(const nsACString& aOldUri, const nsACString& aNewUri,
                                       PRBool aCaseInsensitive, PRBool* aFound) = 0;
  NS_IMETHOD GetLogStream(nsIOutputStream** aStream) = 0;
  NS_IMETHOD SetLogStream(nsIOutputStream* aStream) = 0;
  NS_IMETHOD GetLogURL(nsACString& aUrl) = 0;
  NS_IMETHOD ClearLog() = 0;
  NS_IMETHOD EnsureLogFile() = 0;
  NS_IMETHOD FlushLogIfNecessary() = 0;
};

#define NS_IMSGFILTERSERVICE_IID {0x816b110d, 0x7291, 0x48df, {0xbe, 0x1b, 0xae, 0x06, 0x44, 0x76, 0x7e, 0x3b}}

class nsIMsgFilterService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFILTERSERVICE_IID)
  NS_IMETHOD OpenFilterList(nsILocalFile* aFile, nsIMsgFolder* aRootFolder, nsIMsgWindow* aMsgWindow,
                            nsIMsgFilterList** aResult) = 0;
  NS_IMETHOD CloseFilterList(nsIMsgFilterList* aList) = 0;
  NS_IMETHOD SaveFilterList(nsIMsgFilterList* aList, nsILocalFile* aFile) = 0;
  NS_IMETHOD CancelFilterList(nsIMsgFilterList* aList) = 0;
  NS_IMETHOD GetTempFilterList(nsIMsgFolder* aFolder, nsIMsgFilterList** aResult) = 0;
  // Works on whole folders and, unlike ApplyFiltersToHdr, has no listener parameter, so the caller
  // does not get to handle the single hits.
  NS_IMETHOD ApplyFiltersToFolders(nsIMsgFilterList* aList, nsISupportsArray* aFolders,
                                   nsIMsgWindow* aMsgWindow) = 0;
};
