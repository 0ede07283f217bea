/*
 * Holds the state of one message being composed: headers as owned strings in a single slot array,
 * the body as UTF-8, the attachment list and the send flags. The header accessors are stamped out
 * by macros and end in GetHeaderByIndex and SetHeaderByIndex, so ownership and range rules live in
 * those two; UTF-16 callers are converted on the way in and out. Both recipient splitters share
 * one parse helper and walk its packed lists in step. The character set slot, filled by the
 * constructor, later steers the plain-text conversion and the charset check.
 */
#include "nsMsgCompFields.h"

#include "nsComponentManagerUtils.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgRecipientArray.h"
#include "nsMemory.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// Supplies the reference counting; the last Release deletes the object, which is how the private
// destructor gets to run.
NS_IMPL_ISUPPORTS(nsMsgComposeFields, nsIMsgComposeFields)

nsMsgComposeFields::nsMsgComposeFields() {
  // The result is not tested, so mAttachments may stay null; the attachment methods below allow
  // for that.
  NS_NewISupportsArray(getter_AddRefs(mAttachments));
  nsString charset;
  // Read once for each object: a later change of the preference does not reach fields that already
  // exist.
  GetLocalizedUnicharPrefWithDefault(nullptr, "mailnews.send_default_charset", NS_LITERAL_STRING("ISO-8859-1"),
                                     charset);
  LossyCopyUTF16toASCII(charset, mDefaultCharacterSet);
  // The slot gets its own copy, so a later SetCharacterSet changes the message's charset and
  // leaves mDefaultCharacterSet as it was.
  SetCharacterSet(mDefaultCharacterSet.get());
}

nsMsgComposeFields::~nsMsgComposeFields() {
  // Taken by reference so that the slot itself is cleared, not a copy of its pointer.
  for (char*& h : mHeaders) {
    NS_Free(h);
    h = nullptr;
  }
}

const char* nsMsgComposeFields::GetHeaderByIndex(int32_t aIndex) const {
  // A bad index and an unset slot look the same to the caller. The pointer for a set slot is valid
  // only until that slot is next set or the object dies.
  if (aIndex < 0 || aIndex >= MSG_MAX_HEADERS || !mHeaders[aIndex]) return "";
  return mHeaders[aIndex];
}

// Stores a private copy of aValue; null unsets the slot. Unlike the getter, a bad index is
// reported here as an error.
nsresult nsMsgComposeFields::SetHeaderByIndex(int32_t aIndex, const char* aValue) {
  if (aIndex < 0 || aIndex >= MSG_MAX_HEADERS) return NS_ERROR_INVALID_ARG;
  char* old = mHeaders[aIndex];
  // Catches a slot's own pointer being stored back, and null written over an unset slot; neither
  // needs an allocation.
  if (aValue == old) return NS_OK;
  nsresult rv = NS_OK;
  if (aValue) {
    mHeaders[aIndex] = NS_strdup(aValue);
    // When the copy fails the slot is left null and the old value is still freed below, so the
    // header then reads as unset.
    if (!mHeaders[aIndex]) rv = NS_ERROR_OUT_OF_MEMORY;
  } else {
    mHeaders[aIndex] = nullptr;
  }
  // Freed only after the copy is made, because aValue may point inside the old string, for example
  // GetHeaderByIndex(i) + 3 to drop a three-character prefix.
  NS_Free(old);
  return rv;
}

// Slots are read as UTF-8. An unset slot or a bad index gives an empty string and success.
nsresult nsMsgComposeFields::GetUnicodeHeaderByIndex(int32_t aIndex, nsAString& aValue) const {
  CopyUTF8toUTF16(nsCString(GetHeaderByIndex(aIndex)), aValue);
  return NS_OK;
}

nsresult nsMsgComposeFields::SetUnicodeHeaderByIndex(int32_t aIndex, const nsAString& aValue) {
  // The converted temporary lives until the call returns, which is enough because the slot keeps
  // its own copy. An empty aValue stores an allocated "" rather than null; HeaderIsSet treats both
  // as unset.
  return SetHeaderByIndex(aIndex, NS_ConvertUTF16toUTF8(aValue).get());
}

// Hands out a fresh copy that the caller must free with NS_Free. An unset slot gives an allocated
// "", so a null result means only that memory ran out.
nsresult nsMsgComposeFields::GetNarrowHeader(int32_t aIndex, char** aValue) const {
  *aValue = NS_strdup(GetHeaderByIndex(aIndex));
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

nsresult nsMsgComposeFields::SetBodyUtf8(const char* aValue) {
  // Null empties the body instead of being refused.
  mBody.Assign(aValue ? aValue : "");
  return NS_OK;
}

// For headers that scripts see as UTF-16; the slot itself holds UTF-8.
#define UNICODE_HEADER(_name, _index)                                                                            \
  NS_IMETHODIMP nsMsgComposeFields::Get##_name(nsAString& aValue) { return GetUnicodeHeaderByIndex(_index, aValue); } \
  NS_IMETHODIMP nsMsgComposeFields::Set##_name(const nsAString& aValue) {                                       \
    return SetUnicodeHeaderByIndex(_index, aValue);                                                              \
  }
// For headers passed as raw bytes: no conversion takes place, so the bytes a caller sets are the
// bytes it gets back.
#define NARROW_HEADER(_name, _index)                                                                        \
  NS_IMETHODIMP nsMsgComposeFields::Get##_name(char** aValue) { return GetNarrowHeader(_index, aValue); } \
  NS_IMETHODIMP nsMsgComposeFields::Set##_name(const char* aValue) { return SetHeaderByIndex(_index, aValue); }
// The getter writes through aValue untested, so callers must pass a valid pointer. The setter
// stores the value as given, without reducing it to PR_TRUE or PR_FALSE.
#define BOOL_FIELD(_name, _member)                                                    \
  NS_IMETHODIMP nsMsgComposeFields::Get##_name(PRBool* aValue) {                      \
    *aValue = _member;                                                                \
    return NS_OK;                                                                     \
  }                                                                                   \
  NS_IMETHODIMP nsMsgComposeFields::Set##_name(PRBool aValue) {                       \
    _member = aValue;                                                                 \
    return NS_OK;                                                                     \
  }
// Same as BOOL_FIELD, except that a null out pointer is answered with an error.
#define BOOL_FIELD_TESTED(_name, _member)                                             \
  NS_IMETHODIMP nsMsgComposeFields::Get##_name(PRBool* aValue) {                      \
    NS_ENSURE_ARG_POINTER(aValue);                                                    \
    *aValue = _member;                                                                \
    return NS_OK;                                                                     \
  }                                                                                   \
  NS_IMETHODIMP nsMsgComposeFields::Set##_name(PRBool aValue) {                       \
    _member = aValue;                                                                 \
    return NS_OK;                                                                     \
  }

// Binds each scripted attribute to its slot or flag. NewsPostUrlAlias and NewsPostUrl name the
// same slot, so a value set through one is read back through the other.
UNICODE_HEADER(From, MSG_FROM_HEADER_ID)
UNICODE_HEADER(ReplyTo, MSG_REPLY_TO_HEADER_ID)
UNICODE_HEADER(To, MSG_TO_HEADER_ID)
UNICODE_HEADER(Cc, MSG_CC_HEADER_ID)
UNICODE_HEADER(Bcc, MSG_BCC_HEADER_ID)
UNICODE_HEADER(Fcc, MSG_FCC_HEADER_ID)
UNICODE_HEADER(Fcc2, MSG_FCC2_HEADER_ID)
UNICODE_HEADER(Newsgroups, MSG_NEWSGROUPS_HEADER_ID)
NARROW_HEADER(NewsPostUrlAlias, MSG_NEWSPOSTURL_HEADER_ID)
NARROW_HEADER(NewsPostUrl, MSG_NEWSPOSTURL_HEADER_ID)
NARROW_HEADER(FollowupTo, MSG_FOLLOWUP_TO_HEADER_ID)
UNICODE_HEADER(Subject, MSG_SUBJECT_HEADER_ID)
NARROW_HEADER(AsciiField10, MSG_ASCII_FIELD10_HEADER_ID)
UNICODE_HEADER(Organization, MSG_ORGANIZATION_HEADER_ID)
NARROW_HEADER(References, MSG_REFERENCES_HEADER_ID)
NARROW_HEADER(Priority, MSG_PRIORITY_HEADER_ID)
NARROW_HEADER(MessageId, MSG_MESSAGE_ID_HEADER_ID)
NARROW_HEADER(CharacterSet, MSG_CHARACTER_SET_HEADER_ID)
UNICODE_HEADER(UnicodeField18, MSG_UNICODE_FIELD18_HEADER_ID)
NARROW_HEADER(DraftId, MSG_DRAFT_ID_HEADER_ID)
BOOL_FIELD(ReturnReceipt, mReturnReceipt)
BOOL_FIELD_TESTED(DSN, mDSN)
BOOL_FIELD(AttachVCard, mAttachVCard)
BOOL_FIELD(ForcePlainText, mForcePlainText)
BOOL_FIELD(UseMultipartAlternative, mUseMultipartAlternative)
BOOL_FIELD(UuEncodeAttachments, mUuEncodeAttachments)
BOOL_FIELD_TESTED(BodyIsAsciiOnly, mBodyIsAsciiOnly)
BOOL_FIELD_TESTED(ForceMsgEncoding, mForceMsgEncoding)
UNICODE_HEADER(OtherRandomHeaders, MSG_OTHERRANDOMHEADERS_HEADER_ID)
NARROW_HEADER(AsciiField20, MSG_ASCII_FIELD20_HEADER_ID)
BOOL_FIELD_TESTED(NeedToCheckCharset, mNeedToCheckCharset)

NS_IMETHODIMP nsMsgComposeFields::GetDefaultCharacterSet(char** aValue) {
  // Returns the charset found at construction, not the one now in the character set slot.
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = NS_strdup(mDefaultCharacterSet.get());
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgComposeFields::GetReceiptHeaderType(PRInt32* aValue) {
  *aValue = mReceiptHeaderType;
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::SetReceiptHeaderType(PRInt32 aValue) {
  mReceiptHeaderType = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::GetBody(nsAString& aValue) {
  CopyUTF8toUTF16(mBody, aValue);
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::SetBody(const nsAString& aValue) {
  CopyUTF16toUTF8(aValue, mBody);
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::GetAttachments(nsISupportsArray** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  // The caller gets the live array, not a copy: what it adds or removes there changes these fields
  // and bypasses the duplicate check in AddAttachment. The result can be null together with NS_OK.
  NS_IF_ADDREF(*aValue = mAttachments);
  return NS_OK;
}

// Index of the first attachment with aAttachment's URL, -1 when none.
static int32_t FindByUrl(nsISupportsArray* aArray, nsIMsgComposeAttachment* aAttachment) {
  uint32_t count = 0;
  // Tolerates a null array or attachment, so callers can use the -1 answer without checking either
  // first.
  if (!aArray || !aAttachment) return -1;
  aArray->Count(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgComposeAttachment> element;
    aArray->QueryElementAt(i, NS_GET_IID(nsIMsgComposeAttachment), getter_AddRefs(element));
    PRBool same = PR_FALSE;
    // An element of another type, or one whose comparison fails, counts as different and the
    // search goes on.
    if (element && NS_SUCCEEDED(element->EqualsUrl(aAttachment, &same)) && same) return int32_t(i);
  }
  return -1;
}

NS_IMETHODIMP nsMsgComposeFields::AddAttachment(nsIMsgComposeAttachment* aAttachment) {
  NS_ENSURE_ARG_POINTER(aAttachment);
  if (!mAttachments) return NS_ERROR_OUT_OF_MEMORY;
  // A second attachment with the same URL is dropped silently with success; the first one stays,
  // along with whatever else it carries.
  if (FindByUrl(mAttachments, aAttachment) >= 0) return NS_OK;
  return mAttachments->AppendElement(aAttachment);
}

// Removing a null or unknown attachment succeeds and changes nothing. A match is by URL, so the
// object passed need not be the one that was added.
NS_IMETHODIMP nsMsgComposeFields::RemoveAttachment(nsIMsgComposeAttachment* aAttachment) {
  int32_t index = FindByUrl(mAttachments, aAttachment);
  if (index >= 0) mAttachments->RemoveElementAt(uint32_t(index));
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::RemoveAttachments() {
  if (!mAttachments) return NS_OK;
  uint32_t count = 0;
  mAttachments->Count(&count);
  // The index stays 0 because the remaining elements move down after each removal. With three
  // elements, a rising index would remove the first, then the original third, and leave the second
  // behind.
  for (uint32_t i = 0; i < count; i++) mAttachments->RemoveElementAt(0);
  return NS_OK;
}

namespace {
// The parsed lists of one address header, freed with the object.
struct ParsedAddresses {
  char* names = nullptr;
  char* mailboxes = nullptr;
  PRInt32 count = 0;
  // Frees both lists on every exit path of the splitters; neither may be freed or adopted
  // elsewhere.
  ~ParsedAddresses() {
    NS_Free(names);
    NS_Free(mailboxes);
  }
};

// Fetches the header parser and splits aRecipients into aOut. The parser is handed back because
// FullAddress needs it for each entry. aMissing replaces the error when the service cannot be had;
// a zero aMissing passes the service's own error through.
nsresult ParseRecipients(const nsAString& aRecipients, ParsedAddresses& aOut, nsCOMPtr<nsIMsgHeaderParser>& aParser,
                         nsresult aMissing) {
  nsresult rv;
  aParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !aParser) return NS_FAILED(rv) ? (aMissing ? aMissing : rv) : NS_ERROR_FAILURE;
  NS_ConvertUTF16toUTF8 list(aRecipients);
  return aParser->ParseHeaderAddresses("UTF-8", list.get(), &aOut.names, &aOut.mailboxes, &aOut.count);
}

// Joins name and mailbox through the parser, falling back to the bare mailbox when that fails, so
// a recipient is not lost over its display form.
nsCString FullAddress(nsIMsgHeaderParser* aParser, const char* aName, const char* aMailbox) {
  char* full = nullptr;
  nsCString result;
  // Adopt takes over the parser's buffer, so it is not freed here.
  if (NS_SUCCEEDED(aParser->MakeFullAddressString(aName, aMailbox, &full)) && full)
    result.Adopt(full);
  else
    result.Assign(aMailbox);
  return result;
}
}  // namespace

NS_IMETHODIMP nsMsgComposeFields::SplitRecipients(const nsAString& aRecipients, PRBool aEmailAddressOnly,
                                                  nsIMsgRecipientArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIMsgRecipientArray> array = do_CreateInstance(NS_MSGRECIPIENTARRAY_CONTRACTID);
  if (!array) return NS_ERROR_OUT_OF_MEMORY;
  // Handed over before parsing: if a later step fails, the caller still holds a reference to an
  // array with the entries added so far.
  NS_ADDREF(*aResult = array);

  ParsedAddresses parsed;
  nsCOMPtr<nsIMsgHeaderParser> parser;
  nsresult rv = ParseRecipients(aRecipients, parsed, parser, NS_ERROR_FAILURE);
  if (NS_FAILED(rv)) return rv;
  const char* name = parsed.names;
  const char* mailbox = parsed.mailboxes;
  // Both lists are strings packed end to end, each with its own terminator, and entry i of one
  // belongs to entry i of the other. The count sets the end, since the lists are not scanned for
  // an end mark.
  for (PRInt32 i = 0; i < parsed.count && name && mailbox; i++) {
    nsCString text = aEmailAddressOnly ? nsCString(mailbox) : FullAddress(parser, name, mailbox);
    nsString unicode;
    rv = ConvertToUnicode("UTF-8", text, unicode);
    if (NS_FAILED(rv)) break;
    PRBool added = PR_FALSE;
    rv = array->AppendString(unicode.get(), &added);
    if (NS_FAILED(rv)) break;
    // Steps over the text and its terminator: in "Ann\0Bob\0" the first step is 3 + 1 = 4 and
    // lands on "Bob". Both pointers must advance together or names would pair with the wrong
    // mailboxes.
    name += strlen(name) + 1;
    mailbox += strlen(mailbox) + 1;
  }
  return rv;
}

// Like SplitRecipients, but keeps the full and bare forms side by side and passes on the parser
// service's own error. Entries are appended; aResult is not cleared first, and a failed conversion
// leaves the earlier ones in it.
nsresult nsMsgComposeFields::SplitRecipientsToEntries(const nsAString& aRecipients,
                                                      std::vector<ComposeRecipientEntry>& aResult) {
  ParsedAddresses parsed;
  nsCOMPtr<nsIMsgHeaderParser> parser;
  nsresult rv = ParseRecipients(aRecipients, parsed, parser, nsresult(0));
  if (NS_FAILED(rv)) return rv;
  const char* name = parsed.names;
  const char* mailbox = parsed.mailboxes;
  for (PRInt32 i = 0; i < parsed.count && name && mailbox; i++) {
    ComposeRecipientEntry entry;
    // The string from FullAddress is a temporary that lasts to the end of this statement, so its
    // pointer must not be kept.
    rv = ConvertRawBytesToUTF16("UTF-8", FullAddress(parser, name, mailbox).get(), entry.mAddress);
    if (NS_SUCCEEDED(rv)) rv = ConvertRawBytesToUTF16("UTF-8", mailbox, entry.mEmail);
    if (NS_FAILED(rv)) break;
    try {
      aResult.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
      // An array that cannot grow skips the address.
    }
    name += strlen(name) + 1;
    mailbox += strlen(mailbox) + 1;
  }
  return rv;
}

NS_IMETHODIMP nsMsgComposeFields::ConvertBodyToPlainText() {
  if (mBody.IsEmpty()) return NS_OK;
  nsString body;
  GetBody(body);
  // Converts the UTF-16 copy in place. Whether flowed text is produced depends on the character
  // set slot, so that must be set beforehand.
  nsresult rv = ConvertHtmlToPlainText(body, ShouldUseFormatFlowed(GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID)));
  // Written back only on success; after a failure mBody still holds the HTML.
  if (NS_SUCCEEDED(rv)) SetBody(body);
  return rv;
}

// Tests whether the headers fit the message's current charset. The body is not looked at.
NS_IMETHODIMP nsMsgComposeFields::CheckCharsetConversion(char** aFallbackCharset, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCString headers;
  // The set slots are run together without separators, since only the characters matter here, not
  // where one header ends.
  for (const char* h : mHeaders)
    if (h) headers.Append(h);
  NS_ConvertUTF8toUTF16 text(headers);
  *aResult = MsgI18NCheckDataInCharsetRange(GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID), text.get(),
                                            aFallbackCharset)
                 ? PR_TRUE
                 : PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::GetSecurityInfo(nsISupports** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  NS_IF_ADDREF(*aValue = mSecurityInfo);
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeFields::SetSecurityInfo(nsISupports* aValue) {
  // The smart pointer takes a reference on the new object and releases the previous one; null
  // clears it.
  mSecurityInfo = aValue;
  return NS_OK;
}

nsresult ConvertRawBytesToUTF16(const char* aCharset, const char* aBytes, nsAString& aResult) {
  // Null bytes are converted as an empty string.
  return ConvertToUnicode(aCharset, nsCString(aBytes ? aBytes : ""), aResult);
}
