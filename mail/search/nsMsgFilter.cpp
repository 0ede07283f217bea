// Rule actions and filters.
#include "nsMsgFilter.h"

#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"

#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsIMimeConverter.h"
#include "nsIMsgDBHdr.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// Pairs an action type with the exact text that stands for it in the rules file. Changing a string
// here would make rules already saved under the old text read back as None.
struct ActionName {
  nsMsgRuleActionType type;
  const char* name;
};

// Also the lookup order.
const ActionName kActionNames[] = {
    {nsMsgFilterAction::MoveToFolder, "Move to folder"},
    {nsMsgFilterAction::CopyToFolder, "Copy to folder"},
    {nsMsgFilterAction::ChangePriority, "Change priority"},
    {nsMsgFilterAction::Delete, "Delete"},
    {nsMsgFilterAction::MarkRead, "Mark read"},
    {nsMsgFilterAction::KillThread, "Ignore thread"},
    {nsMsgFilterAction::KillSubthread, "Ignore subthread"},
    {nsMsgFilterAction::WatchThread, "Watch thread"},
    {nsMsgFilterAction::MarkFlagged, "Mark flagged"},
    {nsMsgFilterAction::Label, "Label"},
    {nsMsgFilterAction::Reply, "Reply"},
    {nsMsgFilterAction::Forward, "Forward"},
    {nsMsgFilterAction::StopExecution, "Stop execution"},
    {nsMsgFilterAction::DeleteFromPop3Server, "Delete from Pop3 server"},
    {nsMsgFilterAction::LeaveOnPop3Server, "Leave on Pop3 server"},
    {nsMsgFilterAction::JunkScore, "JunkScore"},
    {nsMsgFilterAction::FetchBodyFromPop3Server, "Fetch body from Pop3Server"},
    {nsMsgFilterAction::AddTag, "AddTag"},
};

// These two types are the ones that carry a target folder. The target accessors and the log
// wording both depend on this test, so a new action with a folder has to be added here too.
bool IsMoveOrCopy(nsMsgRuleActionType aType) {
  return aType == nsMsgFilterAction::MoveToFolder || aType == nsMsgFilterAction::CopyToFolder;
}

}  // namespace

// Scans the table from the top. The result points at a string literal, so it stays valid for the
// life of the program and the caller must not free it.
const char* GetActionFilingName(nsMsgRuleActionType aType) {
  for (const ActionName& a : kActionNames)
    if (a.type == aType) return a.name;
  return nullptr;
}

// The comparison is exact and case sensitive: "AddTag" gives AddTag, while "addtag" runs through
// the table and gives None. aName must not be null, since strcmp reads it directly.
nsMsgRuleActionType GetActionForFilingName(const char* aName) {
  for (const ActionName& a : kActionNames)
    if (!strcmp(aName, a.name)) return a.type;
  return nsMsgFilterAction::None;
}

// Rule actions.

NS_IMPL_ISUPPORTS(nsMsgRuleAction, nsIMsgRuleAction)

NS_IMETHODIMP nsMsgRuleAction::GetType(nsMsgRuleActionType* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  *aType = mType;
  return NS_OK;
}
// Set the type before the payload: the priority, folder, label and junk score setters check it and
// refuse a value that does not belong to it. Changing the type later leaves the old payload fields
// in place, merely out of reach of their checked accessors.
NS_IMETHODIMP nsMsgRuleAction::SetType(nsMsgRuleActionType aType) {
  mType = aType;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::GetPriority(nsMsgPriorityValue* aPriority) {
  NS_ENSURE_ARG_POINTER(aPriority);
  // A mismatched type is an error rather than a default value, so a caller cannot mistake notSet
  // for a priority that the rule really asks for.
  NS_ENSURE_TRUE(mType == nsMsgFilterAction::ChangePriority, NS_ERROR_ILLEGAL_VALUE);
  *aPriority = mPriority;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::SetPriority(nsMsgPriorityValue aPriority) {
  NS_ENSURE_TRUE(mType == nsMsgFilterAction::ChangePriority, NS_ERROR_ILLEGAL_VALUE);
  mPriority = aPriority;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::GetTargetFolderUri(nsACString& aUri) {
  // A new action has type None, so this fails until SetType has made it a move or a copy. aUri is
  // left untouched on failure.
  NS_ENSURE_TRUE(IsMoveOrCopy(mType), NS_ERROR_ILLEGAL_VALUE);
  aUri = mFolderUri;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::SetTargetFolderUri(const nsACString& aUri) {
  NS_ENSURE_TRUE(IsMoveOrCopy(mType), NS_ERROR_ILLEGAL_VALUE);
  mFolderUri = aUri;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::GetLabel(uint32_t* aLabel) {
  NS_ENSURE_ARG_POINTER(aLabel);
  NS_ENSURE_TRUE(mType == nsMsgFilterAction::Label, NS_ERROR_ILLEGAL_VALUE);
  *aLabel = mLabel;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::SetLabel(uint32_t aLabel) {
  NS_ENSURE_TRUE(mType == nsMsgFilterAction::Label, NS_ERROR_ILLEGAL_VALUE);
  mLabel = aLabel;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::GetJunkScore(int32_t* aScore) {
  NS_ENSURE_ARG_POINTER(aScore);
  NS_ENSURE_TRUE(mType == nsMsgFilterAction::JunkScore, NS_ERROR_ILLEGAL_VALUE);
  *aScore = mJunkScore;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::SetJunkScore(int32_t aScore) {
  // Both ends of the range are valid: 0 and 100 are stored, while -1 and 101 are refused and the
  // earlier score stays.
  NS_ENSURE_TRUE(mType == nsMsgFilterAction::JunkScore && aScore >= 0 && aScore <= 100, NS_ERROR_ILLEGAL_VALUE);
  mJunkScore = aScore;
  return NS_OK;
}
// Unlike the other payloads, the string has no type check, because several types share it: Reply,
// Forward and AddTag keep their value here, and so does a Label whose value was not a number.
NS_IMETHODIMP nsMsgRuleAction::GetStrValue(nsACString& aValue) {
  aValue = mStrValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgRuleAction::SetStrValue(const nsACString& aValue) {
  mStrValue = aValue;
  return NS_OK;
}

// Filters.

NS_IMPL_ISUPPORTS(nsMsgFilter, nsIMsgFilter, nsMsgFilter)

nsMsgFilter::nsMsgFilter() {
  // Both arrays exist from construction on, and the methods below use them without a null check.
  // SetSearchTerms keeps this true for mTerms by refusing null.
  NS_NewISupportsArray(getter_AddRefs(mTerms));
  NS_NewISupportsArray(getter_AddRefs(mActions));
}

NS_IMETHODIMP nsMsgFilter::GetFilterType(nsMsgFilterTypeType* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  *aType = mType;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetFilterType(nsMsgFilterTypeType aType) {
  mType = aType;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetTemporary(PRBool* aTemporary) {
  NS_ENSURE_ARG_POINTER(aTemporary);
  *aTemporary = mTemporary;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetTemporary(PRBool aTemporary) {
  mTemporary = aTemporary;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetEnabled(PRBool* aEnabled) {
  NS_ENSURE_ARG_POINTER(aEnabled);
  *aEnabled = mEnabled;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetEnabled(PRBool aEnabled) {
  mEnabled = aEnabled;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetFilterName(nsAString& aName) {
  aName = mName;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetFilterName(const nsAString& aName) {
  mName = aName;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetFilterDesc(nsACString& aDesc) {
  aDesc = mDescription;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetFilterDesc(const nsACString& aDesc) {
  mDescription = aDesc;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetUnparsedBuffer(nsACString& aBuffer) {
  aBuffer = mUnparsedBuffer;
  return NS_OK;
}
// Storing the text does not mark the filter. SaveToTextFile writes this buffer back only when
// mUnparseable is set as well, so a reader that gives up on a filter has to set both.
NS_IMETHODIMP nsMsgFilter::SetUnparsedBuffer(const nsACString& aBuffer) {
  mUnparsedBuffer = aBuffer;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetUnparseable(PRBool* aUnparseable) {
  NS_ENSURE_ARG_POINTER(aUnparseable);
  *aUnparseable = mUnparseable;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetUnparseable(PRBool aUnparseable) {
  mUnparseable = aUnparseable;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::GetFilterList(nsIMsgFilterList** aList) {
  NS_ENSURE_ARG_POINTER(aList);
  // The filter holds its list without a reference, but the caller gets one of its own and must
  // release it. A filter that has no owner yet returns null with NS_OK.
  NS_IF_ADDREF(*aList = mFilterList);
  return NS_OK;
}
// Ignores its argument and reports success. The owner is set through SetOwner, which takes the
// concrete list class whose InvalidateHeaders this class calls.
NS_IMETHODIMP nsMsgFilter::SetFilterList(nsIMsgFilterList* aList) { return NS_OK; }

// Each output may be null when the caller does not want it. A negative index, or one with no term
// behind it, also returns NS_OK and leaves the outputs as they were, so callers should preset
// them.
NS_IMETHODIMP nsMsgFilter::GetTerm(int32_t aIndex, nsMsgSearchAttribValue* aAttrib, nsMsgSearchOpValue* aOp,
                                   nsIMsgSearchValue** aValue, PRBool* aBooleanAnd, nsACString* aCustomHeader) {
  nsCOMPtr<nsIMsgSearchTerm> term;
  if (aIndex < 0) return NS_OK;
  mTerms->QueryElementAt(uint32_t(aIndex), NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
  if (!term) return NS_OK;
  // Read even when aAttrib is null, because the custom header test below needs it. aCustomHeader
  // is filled just for attributes that name such a header.
  nsMsgSearchAttribValue attrib;
  term->GetAttrib(&attrib);
  if (aAttrib) *aAttrib = attrib;
  if (aOp) term->GetOp(aOp);
  if (aValue) term->GetValue(aValue);
  if (aBooleanAnd) term->GetBooleanAnd(aBooleanAnd);
  if (aCustomHeader && IsCustomHeaderAttrib(attrib)) term->GetArbitraryHeader(*aCustomHeader);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilter::AppendTerm(nsIMsgSearchTerm* aTerm) {
  NS_ENSURE_ARG_POINTER(aTerm);
  // Two caches are derived from the terms: this filter's expression tree and the list's custom
  // header string. Both must go whenever the terms change, or matching would go on using the old
  // conditions.
  mExpressionTree.reset();
  if (mFilterList) mFilterList->InvalidateHeaders();
  return mTerms->AppendElement(aTerm);
}

// The new term is handed to the caller and is not yet part of the filter; it takes effect once it
// is passed to AppendTerm.
NS_IMETHODIMP nsMsgFilter::CreateTerm(nsIMsgSearchTerm** aTerm) {
  NS_ENSURE_ARG_POINTER(aTerm);
  NS_ADDREF(*aTerm = new nsMsgSearchTerm());
  return NS_OK;
}

// Returns the live array, not a copy. Dropping the caches at this point covers edits made before
// the next match; a caller that edits after a later match should ask for the array again. Code
// that merely reads should use Terms(), which keeps the caches.
NS_IMETHODIMP nsMsgFilter::GetSearchTerms(nsISupportsArray** aTerms) {
  NS_ENSURE_ARG_POINTER(aTerms);
  // The caller may change the terms.
  mExpressionTree.reset();
  if (mFilterList) mFilterList->InvalidateHeaders();
  NS_ADDREF(*aTerms = mTerms);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilter::SetSearchTerms(nsISupportsArray* aTerms) {
  NS_ENSURE_ARG_POINTER(aTerms);
  mExpressionTree.reset();
  if (mFilterList) mFilterList->InvalidateHeaders();
  // The array is shared with the caller, not copied, so later changes made through the caller's
  // pointer change this filter too, without passing through the resets above.
  mTerms = aTerms;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilter::GetScope(nsIMsgSearchScopeTerm** aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  NS_IF_ADDREF(*aScope = mScope);
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilter::SetScope(nsIMsgSearchScopeTerm* aScope) {
  mScope = aScope;
  return NS_OK;
}

// Uses the scope stored by SetScope and passes no header cache, so MatchHdrInScope looks one up
// itself.
NS_IMETHODIMP nsMsgFilter::MatchHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder, nsIMsgDatabase* aDb,
                                    const char* aHeaders, uint32_t aHeaderSize, PRBool* aResult) {
  return MatchHdrInScope(mScope, aMsgHdr, aFolder, aDb, aHeaders, aHeaderSize, aResult);
}

// Takes the scope as an argument so that a caller can match with its own scope without replacing
// mScope. The folder is required because its charset is used to read the header text.
nsresult nsMsgFilter::MatchHdrInScope(nsIMsgSearchScopeTerm* aScope, nsIMsgDBHdr* aMsgHdr, nsIMsgFolder* aFolder,
                                      nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                                      PRBool* aResult, nsMsgSearchHdrCache* aCache) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_ENSURE_ARG_POINTER(aResult);
  // charset points either at this local string or at the one held in the header cache, which
  // spares a copy for each match. The local is declared out here so that the pointer stays valid
  // through the calls below.
  nsCString charsetStore;
  const nsCString* charset = &charsetStore;
  // The caller's cache is used only if it was made for this very header. A cache of another header
  // would supply the wrong values, so in that case one is looked up by aMsgHdr, and there may be
  // none.
  nsMsgSearchHdrCache* cache = aCache && aMsgHdr && aCache->Hdr() == aMsgHdr ? aCache : nsMsgSearchHdrCache::For(aMsgHdr);
  if (cache) charset = &cache->FolderCharset(aFolder);
  else aFolder->GetCharset(charsetStore);
  // With the tree built, a cached header goes straight to it.
  if (cache && mExpressionTree && !mExpressionTree->IsEmpty())
    return mExpressionTree->Evaluate(aMsgHdr, charset->get(), aScope, aDb, aHeaders, aHeaderSize, true, aResult,
                                     cache);
  // Taken when there is no cache, no tree yet, or an empty tree. It works from the terms and is
  // given the address of mExpressionTree, so a tree built there serves the next match until the
  // terms change.
  return nsMsgSearchOfflineMail::MatchHdrForFilter(aMsgHdr, mTerms, charset->get(), aScope, aDb, aHeaders,
                                                   aHeaderSize, &mExpressionTree, aResult, cache);
}

// The action starts with type None and is not yet in the filter. The caller sets the type, then
// the payload, then calls AppendAction.
NS_IMETHODIMP nsMsgFilter::CreateAction(nsIMsgRuleAction** aAction) {
  NS_ENSURE_ARG_POINTER(aAction);
  NS_ADDREF(*aAction = new nsMsgRuleAction());
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilter::GetActionAt(int32_t aIndex, nsIMsgRuleAction** aAction) {
  NS_ENSURE_ARG_POINTER(aAction);
  *aAction = nullptr;
  // Rejected before the cast, which would turn -1 into a huge unsigned index. Unlike GetTerm, a
  // negative index is an error here, and the output has already been set to null.
  if (aIndex < 0) return NS_ERROR_ILLEGAL_VALUE;
  return mActions->QueryElementAt(uint32_t(aIndex), NS_GET_IID(nsIMsgRuleAction), (void**)aAction);
}

NS_IMETHODIMP nsMsgFilter::AppendAction(nsIMsgRuleAction* aAction) {
  NS_ENSURE_ARG_POINTER(aAction);
  return mActions->AppendElement(aAction);
}

NS_IMETHODIMP nsMsgFilter::ClearActionList() { return mActions->Clear(); }

// Hands out the live array. No cache is reset as it is for the terms, since the expression tree
// and the custom header list do not depend on actions.
NS_IMETHODIMP nsMsgFilter::GetActionList(nsISupportsArray** aActions) {
  NS_ENSURE_ARG_POINTER(aActions);
  NS_ADDREF(*aActions = mActions);
  return NS_OK;
}

// Fills the caller's array, which should be empty because the insert positions count from 0. On a
// failed insert it returns at once and leaves the array partly filled.
NS_IMETHODIMP nsMsgFilter::GetSortedActionList(nsISupportsArray* aActions) {
  NS_ENSURE_ARG_POINTER(aActions);
  uint32_t count = 0;
  mActions->Count(&count);
  // Fetch body first, then the others in order, the copies, the moves and
  // deletes, and stop execution last.
  uint32_t nextIndexForNormal = 0, nextIndexForCopy = 0, nextIndexForMove = 0;
  // Each index marks the end of its group, so an insert moves that group's index and those of the
  // groups after it. For Move, AddTag, Stop, Copy, Fetch the array grows as: Move; AddTag, Move;
  // AddTag, Move, Stop; AddTag, Copy, Move, Stop; and finally Fetch, AddTag, Copy, Move, Stop.
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgRuleAction> action;
    mActions->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(action));
    if (!action) continue;
    nsMsgRuleActionType type;
    action->GetType(&type);
    nsresult rv;
    switch (type) {
      case nsMsgFilterAction::FetchBodyFromPop3Server:
        // Goes to the very front, so the whole content shifts by one and all three indexes move
        // with it.
        rv = aActions->InsertElementAt(action, 0);
        nextIndexForNormal++;
        nextIndexForCopy++;
        nextIndexForMove++;
        break;
      case nsMsgFilterAction::CopyToFolder:
        rv = aActions->InsertElementAt(action, nextIndexForCopy);
        nextIndexForCopy++;
        nextIndexForMove++;
        break;
      case nsMsgFilterAction::MoveToFolder:
      case nsMsgFilterAction::Delete:
        // Moves and deletes share one group and keep their relative order. They follow the copies
        // because a copy needs the message to be still in place.
        rv = aActions->InsertElementAt(action, nextIndexForMove);
        nextIndexForMove++;
        break;
      case nsMsgFilterAction::StopExecution:
        // Needs no index: the other cases insert at or before nextIndexForMove, which lies ahead
        // of any stop action already appended.
        rv = aActions->AppendElement(action);
        break;
      default:
        rv = aActions->InsertElementAt(action, nextIndexForNormal);
        nextIndexForNormal++;
        nextIndexForCopy++;
        nextIndexForMove++;
    }
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Turns a raw header, which may hold MIME encoded words, into readable text for the log. Without
// the converter service the bytes are taken as UTF-8, so an entry can still be written.
static nsString DecodedHeader(const nsCString& aRaw) {
  nsString out;
  nsCOMPtr<nsIMimeConverter> converter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  if (converter) converter->DecodeMimeHeaderToUnicode(aRaw.get(), nullptr, PR_FALSE, PR_TRUE, out);
  else CopyUTF8toUTF16(aRaw, out);
  return out;
}

// Builds the complete entry in memory and writes it with one call, so a failure along the way adds
// nothing to the log. A filter without a list has no log and succeeds silently. The list's logging
// flag is not tested here.
NS_IMETHODIMP nsMsgFilter::LogRuleHit(nsIMsgRuleAction* aAction, nsIMsgDBHdr* aHeader) {
  NS_ENSURE_ARG_POINTER(aAction);
  NS_ENSURE_ARG_POINTER(aHeader);
  if (!mFilterList) return NS_OK;
  nsCOMPtr<nsIOutputStream> log;
  nsresult rv = mFilterList->GetLogStream(getter_AddRefs(log));
  if (NS_FAILED(rv)) return rv;

  PRTime date = 0;
  aHeader->GetDate(&date);
  nsString dateText;
  // Created on the first hit and kept for later ones. If it cannot be created, the date stays
  // empty and the entry is still written.
  if (!mDateFormatter) mDateFormatter = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  if (mDateFormatter)
    mDateFormatter->FormatPRTime(nullptr, kDateFormatShort, kTimeFormatSeconds, date, dateText);
  nsCString author, subject, messageId;
  aHeader->GetAuthor(getter_Copies(author));
  aHeader->GetSubject(getter_Copies(subject));
  aHeader->GetMessageId(getter_Copies(messageId));

  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (!bundles) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = bundles->CreateBundle(NS_FILTER_STRINGBUNDLE_URL, getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;

  // The decoded strings are kept in locals because detectParams holds bare pointers into them. The
  // order of the parameters must agree with the placeholders of the localized string.
  nsString authorText = DecodedHeader(author), subjectText = DecodedHeader(subject);
  const PRUnichar* detectParams[] = {mName.get(), authorText.get(), subjectText.get(), dateText.get()};
  PRUnichar* detect = nullptr;
  rv = bundle->FormatStringFromName(u"filterLogDetectStr", detectParams, 4, &detect);
  if (NS_FAILED(rv)) return rv;
  nsString entry;
  // Takes over the buffer that the bundle allocated, so it is freed together with entry and not by
  // hand.
  entry.Adopt(detect);
  entry.AppendLiteral("\n");

  nsMsgRuleActionType type;
  aAction->GetType(&type);
  PRUnichar* actionText = nullptr;
  // Moves and copies are worded separately because their text names the message and the target
  // folder. GetTargetFolderUri would fail for any other type.
  if (IsMoveOrCopy(type)) {
    nsCString target;
    aAction->GetTargetFolderUri(target);
    NS_ConvertUTF8toUTF16 id(messageId), uri(target);
    const PRUnichar* params[] = {id.get(), uri.get()};
    // Only the failure of its own target switches a filter off while it
    // acts: the entry says what became of the message.
    const PRUnichar* name = !mEnabled                                 ? u"logFolderMissingStr"
                            : type == nsMsgFilterAction::MoveToFolder ? u"logMoveStr"
                                                                      : u"logCopyStr";
    rv = bundle->FormatStringFromName(name, params, 2, &actionText);
  } else {
    // The string's key is built from the numeric type: a type with the value 4 looks up
    // "filterAction4". The numbers and the keys in the string bundle therefore have to change
    // together.
    nsString name = NS_LITERAL_STRING("filterAction");
    name.AppendInt(type);
    rv = bundle->GetStringFromName(name.get(), &actionText);
  }
  if (NS_FAILED(rv)) return rv;
  nsString actionString;
  actionString.Adopt(actionText);
  entry.Append(actionString);
  entry.AppendLiteral("\n");

  NS_ConvertUTF16toUTF8 utf8(entry);
  // Names, authors and subjects can contain characters such as < and &. They are escaped before
  // the paragraph tags are added, so the tags remain markup while the text is shown as text.
  char* escaped = MsgEscapeHTML(utf8.get());
  if (!escaped) return NS_ERROR_OUT_OF_MEMORY;
  nsCString out("<p>\n");
  out.Append(escaped);
  out.Append("</p>\n");
  NS_Free(escaped);
  uint32_t written = 0;
  return log->Write(out.get(), out.Length(), &written);
}

// Writes the lines in the order name, enabled, description, type, then either the script name or
// the actions and the condition. Lines go out as they are produced, so after a failure the stream
// holds part of a filter.
nsresult nsMsgFilter::SaveToTextFile(nsMsgFilterList* aList, nsIOutputStream* aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  NS_ENSURE_ARG_POINTER(aList);
  nsresult rv;
  if (mUnparseable) {
    // Kept as read, so what a later version wrote survives.
    size_t start = 0;
    // Skips leading blanks, so "\r\n name" starts at index 3. strchr also finds the terminating
    // NUL of its set, so the second test is needed to stop at a NUL in the buffer instead of
    // skipping it.
    while (start < mUnparsedBuffer.size() && strchr("\b\t\r\n ", mUnparsedBuffer[start]) &&
           mUnparsedBuffer[start])
      start++;
    uint32_t written = 0;
    // The length comes from the buffer's size, not from a NUL, so embedded NULs are written too. A
    // short write counts as a failure.
    const uint32_t len = uint32_t(mUnparsedBuffer.size() - start);
    rv = aStream->Write(mUnparsedBuffer.get() + start, len, &written);
    return NS_FAILED(rv) ? rv : (written == len ? NS_OK : NS_ERROR_FAILURE);
  }
  nsMsgFilterList* list = aList;
  // The name line starts a filter, so it is written even when empty:
  // without it the next open would merge this filter into the one before.
  rv = list->WriteAttr(nsMsgFilterFileAttrib::Name, NS_ConvertUTF16toUTF8(mName), aStream, true);
  if (NS_SUCCEEDED(rv)) rv = list->WriteBoolAttr(nsMsgFilterFileAttrib::Enabled, mEnabled, aStream);
  if (NS_SUCCEEDED(rv)) rv = list->WriteAttr(nsMsgFilterFileAttrib::Description, mDescription, aStream);
  if (NS_SUCCEEDED(rv)) rv = list->WriteIntAttr(nsMsgFilterFileAttrib::Type, mType, aStream);
  if (NS_FAILED(rv)) return rv;
  // The type is a set of bits, and either script bit is enough. Such a filter ends with its script
  // name; its actions and condition are not written.
  if (mType & (nsMsgFilterType::InboxJavaScript | nsMsgFilterType::NewsJavaScript))
    return list->WriteAttr(nsMsgFilterFileAttrib::ScriptFile, mScriptName, aStream);

  uint32_t count = 0;
  mActions->Count(&count);
  // rv is tested in the loop condition because the label and junk score cases write their own
  // value and then continue, past the write at the bottom.
  for (uint32_t i = 0; i < count && NS_SUCCEEDED(rv); i++) {
    nsCOMPtr<nsIMsgRuleAction> action;
    mActions->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(action));
    if (!action) continue;
    nsMsgRuleActionType type;
    action->GetType(&type);
    // An action's name line comes right before its value line. The value line does not say which
    // action it belongs to, so nothing may be written between them.
    rv = list->WriteStrAttr(nsMsgFilterFileAttrib::Action, GetActionFilingName(type), aStream);
    if (NS_FAILED(rv)) break;
    nsCString value;
    switch (type) {
      case nsMsgFilterAction::MoveToFolder:
      case nsMsgFilterAction::CopyToFolder:
        action->GetTargetFolderUri(value);
        break;
      case nsMsgFilterAction::ChangePriority: {
        nsMsgPriorityValue p;
        action->GetPriority(&p);
        MsgGetPriorityValueString(p, value);
        break;
      }
      case nsMsgFilterAction::Label: {
        action->GetStrValue(value);
        // A string value takes precedence over the numeric label and goes out through the common
        // write below, so it is saved just as it was read.
        if (!value.IsEmpty()) break;  // a value read that was no number
        uint32_t label;
        action->GetLabel(&label);
        // Label 0 is none: written as "0" it would come back as a tag.
        if (label != 0) rv = list->WriteIntAttr(nsMsgFilterFileAttrib::ActionValue, int32_t(label), aStream);
        continue;
      }
      case nsMsgFilterAction::JunkScore: {
        int32_t score;
        action->GetJunkScore(&score);
        // Unlike label 0, a score of 0 is a real value and is passed on for writing.
        rv = list->WriteIntAttr(nsMsgFilterFileAttrib::ActionValue, score, aStream);
        continue;
      }
      case nsMsgFilterAction::Reply:
      case nsMsgFilterAction::Forward:
      case nsMsgFilterAction::AddTag:
        action->GetStrValue(value);
        break;
      default:
        // The remaining actions, such as Delete or Mark read, consist of their name line alone.
        continue;
    }
    // WriteAttr leaves out an empty value, so an action with an empty string or target is saved as
    // its name line alone.
    rv = list->WriteAttr(nsMsgFilterFileAttrib::ActionValue, value, aStream);
  }
  if (NS_FAILED(rv)) return rv;

  // Joins the terms into one line, each with its own operator in front, the first included: two
  // terms with texts t1 and t2 give "AND (t1) OR (t2)" if the second is an OR. With no terms the
  // text stays empty and no condition line is written.
  nsCString condition;
  mTerms->Count(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    mTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (!term) continue;
    PRBool matchAll = PR_FALSE;
    term->GetMatchAll(&matchAll);
    // One match-all term decides the whole condition: it replaces whatever was gathered so far and
    // ends the loop.
    if (matchAll) {
      condition.Assign("ALL");
      break;
    }
    if (condition.Length() > 1) condition.Append(' ');
    PRBool isAnd = PR_FALSE;
    term->GetBooleanAnd(&isAnd);
    condition.Append(isAnd ? "AND (" : "OR (");
    nsCString text;
    rv = term->GetTermAsString(text);
    if (NS_FAILED(rv)) return rv;
    condition.Append(text);
    condition.Append(')');
  }
  return list->WriteAttr(nsMsgFilterFileAttrib::Condition, condition, aStream);
}

// The action must already be a move or a copy, or its target cannot be set. A value beginning with
// "//imap:" is looked up below the list's folder; any other value is taken as a path below a root
// folder. A folder that is not found is no error: the action keeps the value as read.
nsresult nsMsgFilter::ConvertMoveOrCopyToFolderValue(nsIMsgRuleAction* aAction, const nsCString& aValue,
                                                     int16_t aVersion) {
  nsCOMPtr<nsIMsgFolder> listFolder;
  if (mFilterList) mFilterList->GetFolder(getter_AddRefs(listFolder));
  nsCString value(aValue);
  if (StringBeginsWith(value, nsCString("//imap:"))) {
    // The prefix is 7 characters long, so "//imap:INBOX/Work" leaves "INBOX/Work".
    nsCString name(value.substr(7));
    // Version 6 values are in the file system's charset, while IMAP folder names use modified
    // UTF-7, so the name goes through Unicode to get there.
    if (aVersion == 6) {
      nsString wide;
      ConvertToUnicode(MsgI18NFileSystemCharset(), name, wide);
      ConvertFromUnicode("x-imap4-modified-utf7", wide, name, true);
    }
    nsCOMPtr<nsIMsgFolder> found;
    if (listFolder) listFolder->FindSubFolder(name, getter_AddRefs(found));
    // Without a match, value still holds the full text with its prefix, and that is what gets
    // stored.
    if (found) found->GetURI(value);
    return aAction->SetTargetFolderUri(value);
  }
  // Stored first, so that each early return below leaves the action with the value as read. A
  // successful lookup overwrites it at the end.
  aAction->SetTargetFolderUri(value);
  if (!listFolder) return NS_OK;
  // Older files name the local folders of an IMAP account's filters
  // relative to Local Folders.
  nsCOMPtr<nsIMsgFolder> root = listFolder;
  nsCString listUri;
  listFolder->GetURI(listUri);
  if (StringBeginsWith(listUri, nsCString("imap:"))) {
    // Cleared so that a missing account manager or local server ends in the return below, instead
    // of the path being resolved against the IMAP folder.
    root = nullptr;
    nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIMsgIncomingServer> localServer;
    if (accounts) accounts->GetLocalFoldersServer(getter_AddRefs(localServer));
    if (localServer) localServer->GetRootFolder(getter_AddRefs(root));
    if (!root) return NS_OK;  // no root: the raw value stays
  }
  int32_t sbd = value.Find(".sbd/");
  // Cuts the 4 characters of ".sbd" and keeps the slash, so the on-disk path "Work.sbd/Clients"
  // becomes the folder path "Work/Clients".
  if (sbd != kNotFound) value.Cut(size_t(sbd), 4);
  nsCString rootUri;
  root->GetURI(rootUri);
  nsCString candidate(rootUri);
  candidate.Append('/');
  // Version 6 paths are converted to Unicode and escaped to fit a folder URI. Paths of other
  // versions are appended as they stand.
  if (aVersion == 6) {
    nsString wide;
    ConvertToUnicode(MsgI18NFileSystemCharset(), value, wide);
    nsCString escaped;
    MsgEscapeEncodeURLPath(wide, escaped);
    candidate.Append(escaped);
  } else {
    candidate.Append(value);
  }
  nsCOMPtr<nsIMsgFolder> found;
  // Searches the subfolders at all depths and respects case.
  root->GetChildWithURI(candidate, PR_TRUE, PR_FALSE, getter_AddRefs(found));
  if (found) {
    nsCString uri;
    found->GetURI(uri);
    // Stores the URI that the folder itself reports, not the candidate put together above.
    aAction->SetTargetFolderUri(uri);
  }
  return NS_OK;
}
