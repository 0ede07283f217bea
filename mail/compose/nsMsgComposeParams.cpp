/*
 * Implements the small reference-counted objects a composition hands around: property holders plus
 * an ordered list of strings. Most getters go through three helpers that check the out pointer and
 * fix the ownership rule: strings leave as fresh copies, interfaces with an added reference,
 * numbers by value. Setters store what they are given without judging it, except that the two
 * content type setters trim their input. The attachment also acts on the disk: destroyed while
 * marked temporary, it deletes the file its URL names.
 */
#include "nsMsgComposeParams.h"

#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgSendListener.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(ComposeLog, "msgcompose")

static nsresult CopyOut(const nsCString& aValue, char** aResult) {
  // The caller owns the copy and must release it with NS_Free, as EqualsUrl does. An empty value
  // still yields an allocated empty string, so null here means out of memory.
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = NS_strdup(aValue.get());
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Hands out an interface with one reference added, which the caller must release. A member that
// was never set is a valid answer: the caller gets null together with NS_OK.
template <class T>
static nsresult RefOut(T* aValue, T** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = aValue);
  return NS_OK;
}

// T is deduced from both arguments, so the member and the out parameter must have exactly the same
// type; a mismatch fails to compile instead of converting silently.
template <class T>
static nsresult ValueOut(T aValue, T* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = aValue;
  return NS_OK;
}

// ---- compose parameters ----

NS_IMPL_ISUPPORTS(nsMsgComposeParams, nsIMsgComposeParams)

NS_IMETHODIMP nsMsgComposeParams::GetType(PRInt32* aValue) { return ValueOut(mType, aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetType(PRInt32 aValue) {
  mType = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetFormat(PRInt32* aValue) { return ValueOut(mFormat, aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetFormat(PRInt32 aValue) {
  mFormat = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetOriginalMsgURI(char** aValue) { return CopyOut(mOriginalMsgUri, aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetOriginalMsgURI(const char* aValue) {
  mOriginalMsgUri.Assign(aValue);
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetIdentity(nsIMsgIdentity** aValue) { return RefOut(mIdentity.get(), aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetIdentity(nsIMsgIdentity* aValue) {
  // The smart pointer takes a reference on the new object and drops the one on the old; null
  // simply clears the member. The other interface setters work the same way.
  mIdentity = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetComposeFields(nsIMsgComposeFields** aValue) {
  return RefOut(mComposeFields.get(), aValue);
}
NS_IMETHODIMP nsMsgComposeParams::SetComposeFields(nsIMsgComposeFields* aValue) {
  mComposeFields = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetBodyIsLink(PRBool* aValue) { return ValueOut(mBodyIsLink, aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetBodyIsLink(PRBool aValue) {
  mBodyIsLink = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetSendListener(nsIMsgSendListener** aValue) {
  return RefOut(mSendListener.get(), aValue);
}
NS_IMETHODIMP nsMsgComposeParams::SetSendListener(nsIMsgSendListener* aValue) {
  mSendListener = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetSmtpPassword(char** aValue) { return CopyOut(mSmtpPassword, aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetSmtpPassword(const char* aValue) {
  mSmtpPassword.Assign(aValue);
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetOrigMsgHdr(nsIMsgDBHdr** aValue) { return RefOut(mOrigMsgHdr.get(), aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetOrigMsgHdr(nsIMsgDBHdr* aValue) {
  mOrigMsgHdr = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeParams::GetHtmlToQuote(char** aValue) { return CopyOut(mHtmlToQuote, aValue); }
NS_IMETHODIMP nsMsgComposeParams::SetHtmlToQuote(const char* aValue) {
  mHtmlToQuote.Assign(aValue);
  return NS_OK;
}

// ---- progress parameters ----

NS_IMPL_ISUPPORTS(nsMsgComposeProgressParams, nsIMsgComposeProgressParams)

NS_IMETHODIMP nsMsgComposeProgressParams::GetSubject(nsAString& aValue) {
  aValue = mSubject;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeProgressParams::SetSubject(const nsAString& aValue) {
  mSubject = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeProgressParams::GetDeliveryMode(PRInt32* aValue) { return ValueOut(mDeliveryMode, aValue); }
NS_IMETHODIMP nsMsgComposeProgressParams::SetDeliveryMode(PRInt32 aValue) {
  mDeliveryMode = aValue;
  return NS_OK;
}

// ---- compose attachment ----

NS_IMPL_ISUPPORTS(nsMsgComposeAttachment, nsIMsgComposeAttachment)

nsMsgComposeAttachment::~nsMsgComposeAttachment() {
  // Flag and URL are read only now, so SetTemporary(PR_FALSE) at any time before the last release
  // keeps the file.
  if (!mTemporary || mUrl.IsEmpty()) return;
  // The file is ours: only a "file:" URL names one.
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIProtocolHandler> handler;
  // Each step tolerates a failure of the one before: without the service the handler stays null,
  // the query on null gives null, and the check below leaves early.
  if (io) io->GetProtocolHandler("file", getter_AddRefs(handler));
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler);
  nsCOMPtr<nsIFile> file;
  if (!fileHandler || NS_FAILED(fileHandler->GetFileFromURLSpec(mUrl, getter_AddRefs(file))) || !file) return;
  PRBool exists = PR_FALSE;
  if (NS_SUCCEEDED(file->Exists(&exists)) && exists) {
    // PR_FALSE asks for a non-recursive removal. A destructor cannot report failure, so the result
    // goes only to the log.
    nsresult rv = file->Remove(PR_FALSE);
    PR_LOG(ComposeLog(), PR_LOG_DEBUG, ("temporary attachment removed: 0x%08x", rv));
  }
}

NS_IMETHODIMP nsMsgComposeAttachment::GetName(nsAString& aValue) {
  aValue = mName;
  return NS_OK;
}
NS_IMETHODIMP nsMsgComposeAttachment::SetName(const nsAString& aValue) {
  mName = aValue;
  return NS_OK;
}

// Generates the getter and setter for a string kept exactly as given. The content type and its
// parameter are written out separately because their setters change the input.
#define ATTACHMENT_STRING(_name, _member)                                                       \
  NS_IMETHODIMP nsMsgComposeAttachment::Get##_name(char** aValue) { return CopyOut(_member, aValue); } \
  NS_IMETHODIMP nsMsgComposeAttachment::Set##_name(const char* aValue) {                        \
    _member.Assign(aValue);                                                                     \
    return NS_OK;                                                                               \
  }
ATTACHMENT_STRING(Url, mUrl)
ATTACHMENT_STRING(UrlCharset, mUrlCharset)
ATTACHMENT_STRING(ContentLocation, mContentLocation)
ATTACHMENT_STRING(Charset, mCharset)
ATTACHMENT_STRING(MacType, mMacType)
ATTACHMENT_STRING(MacCreator, mMacCreator)
#undef ATTACHMENT_STRING

NS_IMETHODIMP nsMsgComposeAttachment::GetTemporary(PRBool* aValue) { return ValueOut(mTemporary, aValue); }
NS_IMETHODIMP nsMsgComposeAttachment::SetTemporary(PRBool aValue) {
  mTemporary = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeAttachment::GetContentType(char** aValue) { return CopyOut(mContentType, aValue); }
NS_IMETHODIMP nsMsgComposeAttachment::SetContentType(const char* aValue) {
  mContentType.Assign(aValue);
  // Keeps only the bare type: "text/plain; charset=utf-8" becomes "text/plain". The part cut off
  // is dropped, not moved to mContentTypeParam, which has its own setter.
  int32_t semicolon = mContentType.FindChar(';');
  if (semicolon >= 0) mContentType.Truncate(size_t(semicolon));
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeAttachment::GetContentTypeParam(char** aValue) {
  return CopyOut(mContentTypeParam, aValue);
}
NS_IMETHODIMP nsMsgComposeAttachment::SetContentTypeParam(const char* aValue) {
  // Strips leading separators, so "; name=a.txt" is kept as "name=a.txt"; later semicolons stay.
  // The loop reads through the pointer, hence the null check.
  if (aValue)
    while (*aValue == ';' || *aValue == ' ') aValue++;
  mContentTypeParam.Assign(aValue);
  return NS_OK;
}

// Compares the stored URL text as it is, with no normalising, so two spellings of one location
// count as different. Two attachments without a URL are equal.
NS_IMETHODIMP nsMsgComposeAttachment::EqualsUrl(nsIMsgComposeAttachment* aOther, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aOther);
  NS_ENSURE_ARG_POINTER(aResult);
  char* other = nullptr;
  nsresult rv = aOther->GetUrl(&other);
  if (NS_FAILED(rv)) return rv;
  *aResult = mUrl == nsCString(other ? other : "") ? PR_TRUE : PR_FALSE;
  NS_Free(other);
  return NS_OK;
}

// ---- recipient array ----

NS_IMPL_ISUPPORTS(nsMsgRecipientArray, nsIMsgRecipientArray)

NS_IMETHODIMP nsMsgRecipientArray::StringAt(PRInt32 aIndex, PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsString value;
  // An index outside the array is not an error: with two entries, index 2 or -1 gives an empty
  // string and NS_OK. Callers must use GetCount to tell that from an empty entry.
  if (aIndex >= 0 && size_t(aIndex) < mStrings.size()) value = mStrings[size_t(aIndex)];
  *aResult = ToNewUnicode(value);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgRecipientArray::AppendString(const PRUnichar* aString, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  try {
    // A null string is stored as an empty entry, so it still counts.
    mStrings.emplace_back(aString ? aString : u"");
  } catch (const std::bad_alloc&) {
    // Lack of memory is reported through aResult alone; the return code stays NS_OK, so callers
    // must look at both.
    return NS_OK;
  }
  *aResult = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgRecipientArray::RemoveStringAt(PRInt32 aIndex, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (aIndex >= 0 && size_t(aIndex) < mStrings.size()) {
    // Later entries move down by one: after removing index 1 of three, the former index 2 is found
    // at 1.
    mStrings.erase(mStrings.begin() + aIndex);
    *aResult = PR_TRUE;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgRecipientArray::Clear() {
  mStrings.clear();
  return NS_OK;
}

NS_IMETHODIMP nsMsgRecipientArray::GetCount(PRInt32* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PRInt32(mStrings.size());
  return NS_OK;
}
