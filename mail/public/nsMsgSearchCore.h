// Search vocabulary and the interfaces of search values, terms, scopes,
// sessions and adapters. The numbers cross component interfaces and rules
// files and never change.
#pragma once

#include <cstdint>
#include <prtime.h>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIInputStream;
class nsILocalFile;
class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsIMsgFolder;
class nsIMsgWindow;
class nsISupportsArray;

typedef int32_t nsMsgSearchAttribValue;
typedef int32_t nsMsgSearchOpValue;
typedef int32_t nsMsgSearchScopeValue;
typedef int32_t nsMsgSearchBooleanOperator;

namespace nsMsgSearchAttrib {
enum : nsMsgSearchAttribValue {
  // Needs the signed typedef. It lies outside 0 to 99, so check for it before using an attribute
  // as a table index.
  Default = -1,
  Subject = 0,
  Sender = 1,
  Body = 2,
  Date = 3,
  Priority = 4,
  MsgStatus = 5,
  To = 6,
  CC = 7,
  ToOrCC = 8,
  Attrib9 = 9,
  Attrib10 = 10,
  AgeInDays = 11,
  Attrib12 = 12,
  Size = 13,
  AnyText = 14,
  Keywords = 15,
  // The numbers 16 to 43 have no name here, so the attributes are not contiguous; a loop over the
  // whole range has to expect values it does not know.
  JunkScoreOrigin = 44,
  JunkPercent = 45,
  HasAttachmentStatus = 46,
  JunkStatus = 47,
  Label = 48,
  OtherHeader = 49,
  // The first of a run: custom header n is 50 + n, so the third one (n = 2) is 52 and the last
  // that fits is n = 49, which gives 99. One more would be 100 and fall outside a table of
  // kNumMsgSearchAttributes entries.
  CustomHeader0 = 50,
  kNumMsgSearchAttributes = 100
};
}  // namespace nsMsgSearchAttrib

namespace nsMsgSearchOp {
enum : nsMsgSearchOpValue {
  Contains = 0,
  DoesntContain = 1,
  Is = 2,
  Isnt = 3,
  IsEmpty = 4,
  IsBefore = 5,
  IsAfter = 6,
  IsHigherThan = 7,
  IsLowerThan = 8,
  BeginsWith = 9,
  EndsWith = 10,
  Op11 = 11,
  Op12 = 12,
  IsGreaterThan = 13,
  IsLessThan = 14,
  Op15 = 15,
  IsInAB = 16,
  IsntInAB = 17,
  // The last operator plus one (17 + 1). It has to grow with each operator added, or a table with
  // one column per operator becomes too short.
  kNumMsgSearchOperators = 18
};
}  // namespace nsMsgSearchOp

namespace nsMsgSearchScope {
enum : nsMsgSearchScopeValue {
  // A scope type of 0 is a real scope, so a zeroed variable cannot stand for "not set".
  offlineMail = 0,
  onlineMailFilter = 1,
  onlineMail = 2,
  onlineManual = 3,
  localNews = 4,
  news = 5,
  newsEx = 6,
  LDAP = 7,
  LocalAB = 8,
  allSearchableGroups = 9,
  newsFilter = 10,
  LocalABAnd = 11,
  LDAPAnd = 12
};
}  // namespace nsMsgSearchScope

namespace nsMsgSearchBooleanOp {
// The values equal PR_FALSE and PR_TRUE, so they agree with the aBooleanAnd parameters below.
enum : nsMsgSearchBooleanOperator { BooleanOR = 0, BooleanAND = 1 };
}

namespace nsMsgJunkStatus {
// Starts at 1: a status of 0 is neither Clean nor Junk, so "not Junk" does not imply Clean.
enum : uint32_t { Clean = 1, Junk = 2 };
}

#define NS_MSG_ERROR_CUSTOM_HEADERS_OVERFLOW nsresult(0x8055001c)
#define NS_MSG_INVALID_CUSTOM_HEADER nsresult(0x8055001d)
#define NS_MSG_SEARCH_NO_TERMS nsresult(0x80550010)
#define NS_MSG_SEARCH_NO_SCOPES nsresult(0x80550011)
// Lies outside the 0x8055 block of the four above, so a check on the upper half of the number
// would miss it. The top bit is set in all five, and NS_FAILED() catches each of them.
#define NS_MSG_ERROR_NOT_INITIALIZED_ARRAY nsresult(0xC1F30001)

#define NS_MSGSEARCHTERM_CONTRACTID "@zoduvid.ezu/messenger/searchTerm;1"
#define NS_MSGSEARCHTERM_CID {0x115112d1, 0x67cd, 0x4aa1, {0x82, 0x59, 0x74, 0x39, 0xec, 0x35, 0x77, 0xe1}}
#define NS_MSGSEARCHSESSION_CONTRACTID "@zoduvid.ezu/messenger/searchSession;1"
#define NS_MSG_CUSTOM_HEADERS_PREF "mailnews.customHeaders"

#define NS_IMSGSEARCHVALUE_IID {0xbfc54566, 0x5fa7, 0x4ce0, {0x83, 0x2c, 0xda, 0x86, 0xc4, 0xb1, 0x4b, 0xc1}}

// One typed value of a search term.
class nsIMsgSearchValue : public nsISupports {
 public:
  // One object serves every kind of value, so set the attribute first: it decides which of the
  // getters and setters below applies.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHVALUE_IID)
  NS_IMETHOD GetAttrib(nsMsgSearchAttribValue* aAttrib) = 0;
  NS_IMETHOD SetAttrib(nsMsgSearchAttribValue aAttrib) = 0;
  // NS_ERROR_ILLEGAL_VALUE for the number-valued attributes.
  NS_IMETHOD GetStr(nsAString& aStr) = 0;
  NS_IMETHOD SetStr(const nsAString& aStr) = 0;
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aPriority) = 0;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) = 0;
  NS_IMETHOD GetDate(PRTime* aDate) = 0;
  // PRTime counts microseconds since 1970 in 64 bits. One day is 86,400 * 1,000,000 =
  // 86,400,000,000, more than 32 bits can hold, so sums with days need 64-bit arithmetic.
  NS_IMETHOD SetDate(PRTime aDate) = 0;
  NS_IMETHOD GetStatus(uint32_t* aStatus) = 0;
  NS_IMETHOD SetStatus(uint32_t aStatus) = 0;
  NS_IMETHOD GetSize(uint32_t* aSize) = 0;
  NS_IMETHOD SetSize(uint32_t aSize) = 0;
  NS_IMETHOD GetValueForAttrib10(uint32_t* aValue) = 0;
  NS_IMETHOD SetValueForAttrib10(uint32_t aValue) = 0;
  NS_IMETHOD GetAge(int32_t* aAge) = 0;
  // Signed, unlike the size and the junk percentage, and counted in days as the attribute
  // AgeInDays says.
  NS_IMETHOD SetAge(int32_t aAge) = 0;
  NS_IMETHOD GetObjectValue(nsISupports** aObject) = 0;
  NS_IMETHOD SetObjectValue(nsISupports* aObject) = 0;
  NS_IMETHOD GetLabel(uint32_t* aLabel) = 0;
  NS_IMETHOD SetLabel(uint32_t aLabel) = 0;
  NS_IMETHOD GetJunkStatus(uint32_t* aStatus) = 0;
  NS_IMETHOD SetJunkStatus(uint32_t aStatus) = 0;
  NS_IMETHOD GetJunkPercent(uint32_t* aPercent) = 0;
  NS_IMETHOD SetJunkPercent(uint32_t aPercent) = 0;
  NS_IMETHOD ToString(nsAString& aResult) = 0;
};

class nsIMsgSearchSession;

#define NS_IMSGSEARCHSCOPETERM_IID {0x8d9b3235, 0x340b, 0x4fb8, {0xa7, 0x22, 0x7b, 0x64, 0x83, 0xf2, 0x8b, 0xc2}}

// One scope of a search: its type, its folder and the folder's mail file.
class nsIMsgSearchScopeTerm : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHSCOPETERM_IID)
  NS_IMETHOD GetMailFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD GetInputStream(nsIInputStream** aStream) = 0;
  // The stream can be set as well as fetched, so matchers that are handed the same scope can share
  // one.
  NS_IMETHOD SetInputStream(nsIInputStream* aStream) = 0;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) = 0;
};

#define NS_IMSGSEARCHTERM_IID {0x15243dbf, 0xe7ff, 0x4ba1, {0x83, 0x6d, 0x0f, 0xc4, 0xf0, 0xad, 0xa3, 0xfa}}

// One condition: attribute, operator, value, joint to the previous term
// and grouping. Matchers set *aResult and return a status.
class nsIMsgSearchTerm : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHTERM_IID)
  NS_IMETHOD GetAttrib(nsMsgSearchAttribValue* aAttrib) = 0;
  NS_IMETHOD SetAttrib(nsMsgSearchAttribValue aAttrib) = 0;
  NS_IMETHOD GetOp(nsMsgSearchOpValue* aOp) = 0;
  NS_IMETHOD SetOp(nsMsgSearchOpValue aOp) = 0;
  NS_IMETHOD GetValue(nsIMsgSearchValue** aValue) = 0;
  NS_IMETHOD SetValue(nsIMsgSearchValue* aValue) = 0;
  // Joins this term to the one before it, so on the first term it has nothing to join. In "A and B
  // or C" the marks that count are those on B (true) and C (false).
  NS_IMETHOD GetBooleanAnd(PRBool* aAnd) = 0;
  NS_IMETHOD SetBooleanAnd(PRBool aAnd) = 0;
  NS_IMETHOD GetArbitraryHeader(nsACString& aHeader) = 0;
  NS_IMETHOD SetArbitraryHeader(const nsACString& aHeader) = 0;
  NS_IMETHOD GetBeginsGrouping(PRBool* aBegins) = 0;
  // A group is marked on two terms: in "A and (B or C)" B begins it and C ends it. Set both marks,
  // or the group is left open.
  NS_IMETHOD SetBeginsGrouping(PRBool aBegins) = 0;
  NS_IMETHOD GetEndsGrouping(PRBool* aEnds) = 0;
  NS_IMETHOD SetEndsGrouping(PRBool aEnds) = 0;
  NS_IMETHOD MatchRfc822String(const char* aString, const char* aCharset, PRBool aCharsetOverride,
                               PRBool* aResult) = 0;
  NS_IMETHOD MatchRfc2047String(const char* aString, const char* aCharset, PRBool aCharsetOverride,
                                PRBool* aResult) = 0;
  NS_IMETHOD MatchDate(PRTime aTime, PRBool* aResult) = 0;
  NS_IMETHOD MatchStatus(uint32_t aStatus, PRBool* aResult) = 0;
  NS_IMETHOD MatchPriority(nsMsgPriorityValue aPriority, PRBool* aResult) = 0;
  // Takes a point in time, not an age: the days have to be worked out against the current time
  // before they are compared with the term's value.
  NS_IMETHOD MatchAge(PRTime aTime, PRBool* aResult) = 0;
  NS_IMETHOD MatchSize(uint32_t aSize, PRBool* aResult) = 0;
  NS_IMETHOD MatchLabel(uint32_t aLabel, PRBool* aResult) = 0;
  // Takes the score as text, not an nsMsgJunkStatus number; MatchJunkPercent below takes a number.
  NS_IMETHOD MatchJunkStatus(const char* aJunkScore, PRBool* aResult) = 0;
  NS_IMETHOD MatchJunkPercent(uint32_t aJunkPercent, PRBool* aResult) = 0;
  NS_IMETHOD MatchJunkScoreOrigin(const char* aJunkScoreOrigin, PRBool* aResult) = 0;
  // The text is not passed in but has to be reached through aScope, from aOffset on, so this costs
  // more than the matchers that are handed their value.
  NS_IMETHOD MatchBody(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset, uint32_t aLength, const char* aCharset,
                       nsIMsgDBHdr* aMsg, nsIMsgDatabase* aDb, PRBool* aResult) = 0;
  // Has two possible sources for the headers: the scope, as in MatchBody, or the buffer aHeaders
  // with its length aHeaderSize.
  NS_IMETHOD MatchArbitraryHeader(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset, uint32_t aLength,
                                  const char* aCharset, PRBool aCharsetOverride, nsIMsgDBHdr* aMsg,
                                  nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                                  PRBool aForFilters, PRBool* aResult) = 0;
  // Matters when a field holds several values and the operator is negative. With "To: a, b" and
  // DoesntContain b, the first address passes and the second does not, so the answer is known only
  // after both.
  NS_IMETHOD GetMatchAllBeforeDeciding(PRBool* aResult) = 0;
  NS_IMETHOD GetTermAsString(nsACString& aResult) = 0;
  NS_IMETHOD MatchKeyword(const char* aKeyword, PRBool* aResult) = 0;
  NS_IMETHOD GetMatchAll(PRBool* aMatchAll) = 0;
  NS_IMETHOD SetMatchAll(PRBool aMatchAll) = 0;
};

#define NS_IMSGSEARCHNOTIFY_IID {0xfebb0ba7, 0x1447, 0x42b1, {0xb6, 0x41, 0xaf, 0xab, 0xb0, 0xf6, 0xe8, 0xa8}}

// The listener of a search session (main thread).
class nsIMsgSearchNotify : public nsISupports {
 public:
  // Hits arrive before the outcome is known, so treat the results as complete only once
  // OnSearchDone has brought a success status.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHNOTIFY_IID)
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD OnSearchDone(nsresult aStatus) = 0;
  NS_IMETHOD OnNewSearch() = 0;
};

class nsIMsgSearchAdapter;
class nsMsgResultElement;

#define NS_IMSGSEARCHSESSION_IID {0xa819050a, 0x0302, 0x11d3, {0xa5, 0x0a, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}

// A search over several scopes. The session itself is another component;
// the adapters call back into it through this interface.
class nsIMsgSearchSession : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHSESSION_IID)
  NS_IMETHOD AddSearchTerm(nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp, nsIMsgSearchValue* aValue,
                           PRBool aBooleanAnd, const char* aCustomString) = 0;
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) = 0;
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) = 0;
  // Takes a finished term, while AddSearchTerm above takes the parts of one.
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) = 0;
  NS_IMETHOD RegisterListener(nsIMsgSearchNotify* aListener) = 0;
  NS_IMETHOD UnregisterListener(nsIMsgSearchNotify* aListener) = 0;
  NS_IMETHOD GetNumSearchTerms(uint32_t* aCount) = 0;
  NS_IMETHOD GetRunningAdapter(nsIMsgSearchAdapter** aAdapter) = 0;
  // The Unimplemented entries each hold a place in the vtable. Virtual methods are called by
  // position, so removing one would shift those after it, and code built with the former layout
  // would call the wrong method.
  NS_IMETHOD UnimplementedA() = 0;
  NS_IMETHOD GetNumSearchScopes(int32_t* aCount) = 0;
  // Gives two results for one scope, its type and its folder; the folder pointer is the caller's
  // to release.
  NS_IMETHOD GetNthSearchScope(int32_t aWhich, nsMsgSearchScopeValue* aScopeType, nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD AddScopeTerm(nsMsgSearchScopeValue aScope, nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD AddDirectoryScopeTerm(nsMsgSearchScopeValue aScope) = 0;
  NS_IMETHOD ClearScopes() = 0;
  NS_IMETHOD UnimplementedB() = 0;
  NS_IMETHOD UnimplementedH(nsMsgSearchScopeValue aScope, nsIMsgFolder* aFolder, PRBool* aResult) = 0;
  NS_IMETHOD UnimplementedC() = 0;
  NS_IMETHOD Search(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD InterruptSearch() = 0;
  NS_IMETHOD PauseSearch() = 0;
  NS_IMETHOD ResumeSearch() = 0;
  NS_IMETHOD UnimplementedD() = 0;
  NS_IMETHOD UnimplementedE() = 0;
  NS_IMETHOD UnimplementedF() = 0;
  NS_IMETHOD AddResultElement(nsMsgResultElement* aElement) = 0;
  // Only answers whether the header matches; announcing a hit is the separate AddSearchHit.
  NS_IMETHOD MatchHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgDatabase* aDatabase, PRBool* aResult) = 0;
  NS_IMETHOD AddSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD UnimplementedG() = 0;
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) = 0;
  NS_IMETHOD SetWindow(nsIMsgWindow* aWindow) = 0;
};

#define NS_IMSGSEARCHADAPTER_IID {0x8055f7b8, 0x1304, 0x477b, {0xaf, 0x56, 0xd1, 0x42, 0x30, 0x2d, 0x80, 0xb6}}

// The back end of one search scope.
class nsIMsgSearchAdapter : public nsISupports {
 public:
  // Search reports in *aDone whether the adapter has finished, so a successful return alone does
  // not mean the scope is done.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHADAPTER_IID)
  NS_IMETHOD ValidateTerms() = 0;
  NS_IMETHOD Search(PRBool* aDone) = 0;
  NS_IMETHOD SendUrl() = 0;
  // The counterpart of SendUrl: aExitCode brings the result of the URL, which may be a failure.
  NS_IMETHOD CurrentUrlDone(nsresult aExitCode) = 0;
  NS_IMETHOD AddHit(nsMsgKey aKey) = 0;
  NS_IMETHOD AddResultElement(nsIMsgDBHdr* aHdr) = 0;
  // Shares its name with a session method but is a separate slot of this interface's own vtable.
  NS_IMETHOD UnimplementedA() = 0;
  NS_IMETHOD UnimplementedB() = 0;
  // Hands out a raw string; by the XPCOM rule the caller frees it with NS_Free.
  NS_IMETHOD GetEncoding(char** aEncoding) = 0;
  NS_IMETHOD UnimplementedC() = 0;
  NS_IMETHOD Abort() = 0;
  // Pass two different strings: with the same one for both, the second result would overwrite the
  // first.
  NS_IMETHOD GetSearchCharsets(nsAString& aSrcCharset, nsAString& aDstCharset) = 0;
};
