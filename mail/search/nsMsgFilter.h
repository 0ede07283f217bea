// Rule actions, filters and filter lists (with the rules-file reader and
// writer).
#pragma once

#include <memory>
#include <vector>

#include "nsIDateTimeFormat.h"
#include "nsIInputStream.h"
#include "nsIMimeConverter.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIOutputStream.h"
#include "nsISupportsArray.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchAdapter.h"

// Attribute ids of the rules file.
namespace nsMsgFilterFileAttrib {
enum : int32_t {
  None = 0,
  Version = 1,
  Logging = 2,
  Name = 3,
  Enabled = 4,
  Description = 5,
  Type = 6,
  ScriptFile = 7,
  Action = 8,
  ActionValue = 9,
  Condition = 10
};
}

// The rules-file name of an action; null for a value without one.
const char* GetActionFilingName(nsMsgRuleActionType aType);
nsMsgRuleActionType GetActionForFilingName(const char* aName);

class nsMsgRuleAction final : public nsIMsgRuleAction {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(nsMsgRuleActionType* aType) override;
  NS_IMETHOD SetType(nsMsgRuleActionType aType) override;
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aPriority) override;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) override;
  NS_IMETHOD GetTargetFolderUri(nsACString& aUri) override;
  NS_IMETHOD SetTargetFolderUri(const nsACString& aUri) override;
  NS_IMETHOD GetLabel(uint32_t* aLabel) override;
  NS_IMETHOD SetLabel(uint32_t aLabel) override;
  NS_IMETHOD GetJunkScore(int32_t* aScore) override;
  NS_IMETHOD SetJunkScore(int32_t aScore) override;
  NS_IMETHOD GetStrValue(nsACString& aValue) override;
  NS_IMETHOD SetStrValue(const nsACString& aValue) override;

  nsMsgRuleActionType mType = nsMsgFilterAction::None;
  nsMsgPriorityValue mPriority = nsMsgPriority::notSet;
  uint32_t mLabel = 0;
  nsCString mFolderUri;
  int32_t mJunkScore = 0;
  nsCString mStrValue;

 private:
  ~nsMsgRuleAction() override = default;
};

class nsMsgFilterList;

#define NS_MSGFILTER_IMPL_IID {0x6c1f0e27, 0x8b4d, 0x4a93, {0xb5, 0x2e, 0x71, 0xd0, 0x3a, 0x9c, 0x44, 0x18}}

class nsMsgFilter final : public nsIMsgFilter {
 public:
  // Answered by QueryInterface: a list holds only filters of this class.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_MSGFILTER_IMPL_IID)
  NS_DECL_ISUPPORTS
  nsMsgFilter();

  NS_IMETHOD GetFilterType(nsMsgFilterTypeType* aType) override;
  NS_IMETHOD SetFilterType(nsMsgFilterTypeType aType) override;
  NS_IMETHOD GetTemporary(PRBool* aTemporary) override;
  NS_IMETHOD SetTemporary(PRBool aTemporary) override;
  NS_IMETHOD GetEnabled(PRBool* aEnabled) override;
  NS_IMETHOD SetEnabled(PRBool aEnabled) override;
  NS_IMETHOD GetFilterName(nsAString& aName) override;
  NS_IMETHOD SetFilterName(const nsAString& aName) override;
  NS_IMETHOD GetFilterDesc(nsACString& aDesc) override;
  NS_IMETHOD SetFilterDesc(const nsACString& aDesc) override;
  NS_IMETHOD GetUnparsedBuffer(nsACString& aBuffer) override;
  NS_IMETHOD SetUnparsedBuffer(const nsACString& aBuffer) override;
  NS_IMETHOD GetUnparseable(PRBool* aUnparseable) override;
  NS_IMETHOD SetUnparseable(PRBool aUnparseable) override;
  NS_IMETHOD GetFilterList(nsIMsgFilterList** aList) override;
  NS_IMETHOD SetFilterList(nsIMsgFilterList* aList) override;
  NS_IMETHOD GetTerm(int32_t aIndex, nsMsgSearchAttribValue* aAttrib, nsMsgSearchOpValue* aOp,
                     nsIMsgSearchValue** aValue, PRBool* aBooleanAnd, nsACString* aCustomHeader) override;
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) override;
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) override;
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) override;
  NS_IMETHOD SetSearchTerms(nsISupportsArray* aTerms) override;
  NS_IMETHOD GetScope(nsIMsgSearchScopeTerm** aScope) override;
  NS_IMETHOD SetScope(nsIMsgSearchScopeTerm* aScope) override;
  NS_IMETHOD MatchHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder, nsIMsgDatabase* aDb, const char* aHeaders,
                      uint32_t aHeaderSize, PRBool* aResult) override;
  NS_IMETHOD LogRuleHit(nsIMsgRuleAction* aAction, nsIMsgDBHdr* aHeader) override;
  NS_IMETHOD CreateAction(nsIMsgRuleAction** aAction) override;
  NS_IMETHOD GetActionAt(int32_t aIndex, nsIMsgRuleAction** aAction) override;
  NS_IMETHOD AppendAction(nsIMsgRuleAction* aAction) override;
  NS_IMETHOD ClearActionList() override;
  NS_IMETHOD GetSortedActionList(nsISupportsArray* aActions) override;
  NS_IMETHOD GetActionList(nsISupportsArray** aActions) override;

  // The list that owns the filter (no reference: the list holds the filter).
  void SetOwner(nsMsgFilterList* aList) { mFilterList = aList; }
  // The terms as they stand, for readers that keep the caches.
  nsISupportsArray* Terms() const { return mTerms; }
  // Writes the filter through aList's attribute writers.
  nsresult SaveToTextFile(nsMsgFilterList* aList, nsIOutputStream* aStream);
  // MatchHdr with a scope of the caller's for this one match; aCache, the
  // caller's cache of aMsgHdr, spares looking it up.
  nsresult MatchHdrInScope(nsIMsgSearchScopeTerm* aScope, nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder,
                           nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize, PRBool* aResult,
                           nsMsgSearchHdrCache* aCache = nullptr);
  // The target of an action read from an older file.
  nsresult ConvertMoveOrCopyToFolderValue(nsIMsgRuleAction* aAction, const nsCString& aValue, int16_t aVersion);

  // What every header's match reads comes first, on one cache line.
  nsMsgFilterTypeType mType = nsMsgFilterType::InboxRule;
  bool mEnabled = true;
  bool mTemporary = false;
  bool mUnparseable = false;

 private:
  std::unique_ptr<nsMsgSearchExprNode> mExpressionTree;

 public:
  nsString mName;
  nsCString mScriptName;
  nsCString mDescription;
  nsCString mUnparsedBuffer;

 private:
  ~nsMsgFilter() override = default;
  nsMsgFilterList* mFilterList = nullptr;
  nsCOMPtr<nsISupportsArray> mTerms;
  nsCOMPtr<nsISupportsArray> mActions;
  nsCOMPtr<nsIMsgSearchScopeTerm> mScope;
  nsCOMPtr<nsIDateTimeFormat> mDateFormatter;
};

class nsMsgFilterList final : public nsIMsgFilterList {
 public:
  NS_DECL_ISUPPORTS
  nsMsgFilterList() = default;

  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD GetVersion(int16_t* aVersion) override;
  NS_IMETHOD GetArbitraryHeaders(nsACString& aHeaders) override;
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override;
  NS_IMETHOD GetFilterCount(uint32_t* aCount) override;
  NS_IMETHOD GetFilterAt(uint32_t aIndex, nsIMsgFilter** aFilter) override;
  NS_IMETHOD GetFilterNamed(const nsAString& aName, nsIMsgFilter** aFilter) override;
  NS_IMETHOD SetFilterAt(uint32_t aIndex, nsIMsgFilter* aFilter) override;
  NS_IMETHOD RemoveFilter(nsIMsgFilter* aFilter) override;
  NS_IMETHOD RemoveFilterAt(uint32_t aIndex) override;
  NS_IMETHOD MoveFilterAt(uint32_t aIndex, nsMsgFilterMotionValue aMotion) override;
  NS_IMETHOD MoveFilter(nsIMsgFilter* aFilter, nsMsgFilterMotionValue aMotion) override;
  NS_IMETHOD InsertFilterAt(uint32_t aIndex, nsIMsgFilter* aFilter) override;
  NS_IMETHOD GetLoggingEnabled(PRBool* aEnabled) override;
  NS_IMETHOD SetLoggingEnabled(PRBool aEnabled) override;
  NS_IMETHOD CreateFilter(const nsAString& aName, nsIMsgFilter** aFilter) override;
  NS_IMETHOD SaveToFile(nsIOutputStream* aStream) override;
  NS_IMETHOD ParseCondition(nsIMsgFilter* aFilter, const char* aCondition) override;
  NS_IMETHOD GetDefaultFile(nsILocalFile** aFile) override;
  NS_IMETHOD SetDefaultFile(nsILocalFile* aFile) override;
  NS_IMETHOD SaveToDefaultFile() override;
  NS_IMETHOD ApplyFiltersToHdr(nsMsgFilterTypeType aFilterType, nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder,
                               nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                               nsIMsgFilterHitNotify* aListener, nsIMsgWindow* aMsgWindow,
                               nsIInputStream* aMessageStream) override;
  NS_IMETHOD WriteIntAttr(int32_t aAttrib, int32_t aValue, nsIOutputStream* aStream) override;
  NS_IMETHOD WriteStrAttr(int32_t aAttrib, const char* aValue, nsIOutputStream* aStream) override;
  NS_IMETHOD WriteWstrAttr(int32_t aAttrib, const PRUnichar* aValue, nsIOutputStream* aStream) override;
  NS_IMETHOD WriteBoolAttr(int32_t aAttrib, PRBool aValue, nsIOutputStream* aStream) override;
  NS_IMETHOD MatchOrChangeFilterTarget(const nsACString& aOldUri, const nsACString& aNewUri,
                                       PRBool aCaseInsensitive, PRBool* aFound) override;
  NS_IMETHOD GetLogStream(nsIOutputStream** aStream) override;
  NS_IMETHOD SetLogStream(nsIOutputStream* aStream) override;
  NS_IMETHOD GetLogURL(nsACString& aUrl) override;
  NS_IMETHOD ClearLog() override;
  NS_IMETHOD EnsureLogFile() override;
  NS_IMETHOD FlushLogIfNecessary() override;

  // One attribute line, the value written whole (NULs included); an
  // empty value is written only with aEvenEmpty.
  nsresult WriteAttr(int32_t aAttrib, const nsACString& aValue, nsIOutputStream* aStream, bool aEvenEmpty = false);
  nsresult ParseConditionText(nsIMsgFilter* aFilter, const nsCString& aCondition);
  // Reads a rules file's text into this (empty) list.
  nsresult LoadTextFilters(nsIInputStream* aStream);
  nsresult LoadTextFilters(const nsCString& aText);
  // Drops the cached custom-header list (terms changed).
  void InvalidateHeaders() { mArbitraryHeaders.Truncate(); }

  int16_t mFileVersion = 0;
  bool mLoggingEnabled = false;
  bool mTemporaryList = false;

 private:
  ~nsMsgFilterList() override;
  nsresult GetLogFile(nsILocalFile** aFile);
  nsCOMPtr<nsIMsgFolder> mFolder;
  std::vector<nsCOMPtr<nsIMsgFilter>> mFilters;
  nsCString mArbitraryHeaders;
  nsCOMPtr<nsILocalFile> mDefaultFile;
  nsCOMPtr<nsIOutputStream> mLogStream;
  // Held for the header caches of ApplyFiltersToHdr.
  nsCOMPtr<nsIMsgHeaderParser> mHeaderParser;
  nsCOMPtr<nsIMimeConverter> mMimeConverter;
  // ApplyFiltersToHdr's scope and header cache, kept from one header to the
  // next (a call made from inside a hit makes its own).
  nsCOMPtr<nsMsgSearchScopeTerm> mHdrScope;
  std::unique_ptr<nsMsgSearchHdrCache> mHdrCache;
  bool mApplying = false;
};

// The value as the rules file writes it between its quotes.
void EscapeFilterValue(const nsACString& aValue, nsACString& aOut);
