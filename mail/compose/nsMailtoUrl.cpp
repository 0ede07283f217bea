/*
 * Splits a mailto URL, held in mURI, into recipients, headers and body for a compose window.
 * ParseUrl takes the text before "?" as the first recipients and hands the rest to
 * ParseMailtoSearchPart, which splits while the text is still escaped, then unescapes every part
 * once and finally decodes MIME words in recipients and subject. The getters return fresh copies
 * of the parts, so they give what the last parse left behind.
 */
#include "nsMailtoUrl.h"

#include <plstr.h>
#include "nsComponentManagerUtils.h"
#include "nsIMimeConverter.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMailtoUrl, nsIMailtoUrl, nsIURI)

nsMailtoUrl::nsMailtoUrl() { mURI = do_CreateInstance(NS_SIMPLEURI_CONTRACTID); }

// A "%00" would end the part where callers take it as a C string: it
// becomes U+FFFD instead, so nothing after it is lost.
static void Unescape(nsCString& aPart) {
  nsCString out;
  // If unescaping fails, the part keeps its escaped text.
  if (NS_FAILED(MsgUnescapeString(aPart, 0, out))) return;
  aPart.Truncate();
  for (char c : out) {
    if (c == '\0') aPart.Append("\xEF\xBF\xBD");
    else aPart.push_back(c);
  }
}

static void DecodeHeader(nsIMimeConverter* aConverter, nsCString& aPart) {
  if (!aConverter || aPart.IsEmpty()) return;
  char* decoded = nullptr;
  aConverter->DecodeMimeHeader(aPart.get(), "UTF-8", PR_FALSE, PR_TRUE, &decoded);
  // The converter's buffer is taken over, not copied. When it returns nothing, the undecoded text
  // stays.
  if (decoded) aPart.Adopt(decoded);
}

// Leaves mTo alone: both parsing paths set it themselves, and the search part still needs the
// path's recipients.
void nsMailtoUrl::ClearParts() {
  for (nsCString* part : {&mCc, &mSubject, &mNewsgroups, &mNewsHost, &mReferences, &mBody, &mBcc, &mFollowUpTo,
                          &mFrom, &mHtml, &mOrganization, &mReplyTo, &mPriority})
    part->Truncate();
  mFormat = 0;
}

void nsMailtoUrl::ParseUrl() {
  nsCString path;
  if (mURI) mURI->GetPath(path);
  int32_t q = path.FindChar('?');
  if (q >= 0) {
    // Decoded once, with the other parts: "%2541" stays "%41".
    mTo.Assign(Substring(path, 0, q));
    ParseMailtoSearchPart(nsCString(Substring(path, q)));
  } else {
    mTo = path;
    ClearParts();
    if (!mTo.IsEmpty()) Unescape(mTo);
  }
}

void nsMailtoUrl::ParseMailtoSearchPart(const nsCString& aSearch) {
  nsCString to = mTo;  // the path's part, still escaped
  ClearParts();
  nsCString inReplyTo;
  nsCString rest(aSearch);
  if (!rest.IsEmpty() && rest[0] == '?') rest.Cut(0, 1);
  // Keys that may repeat are joined, with the separator only between values: "a?to=b" gives "a,
  // b". The keys that are assigned instead keep their last value.
  auto append = [](nsCString& aPart, const nsCString& aValue, const char* aSep) {
    if (!aPart.IsEmpty()) aPart.Append(aSep);
    aPart.Append(aValue);
  };
  size_t start = 0;
  // start may equal the size, when the text is empty or ends in "&". The piece is then empty and
  // matches no key.
  while (start <= rest.size()) {
    size_t amp = rest.find('&', start);
    nsCString piece(rest.substr(start, amp == nsCString::npos ? nsCString::npos : amp - start));
    int32_t eq = piece.FindChar('=');
    // Only the first "=" splits, so "subject=a=b" gives "a=b". A piece without one is a key with
    // an empty value.
    nsCString key(eq >= 0 ? Substring(piece, 0, eq) : piece);
    nsCString value(eq >= 0 ? Substring(piece, eq + 1) : nsCString());
    const char* k = key.get();
    if (!PL_strcasecmp(k, "to")) append(to, value, ", ");
    else if (!PL_strcasecmp(k, "cc")) append(mCc, value, ", ");
    else if (!PL_strcasecmp(k, "bcc")) append(mBcc, value, ", ");
    else if (!PL_strcasecmp(k, "body")) append(mBody, value, "\n");
    else if (!PL_strcasecmp(k, "html-part") || !PL_strcasecmp(k, "html-body")) {
      mHtml = value;
      // The key alone selects this format, even when its value is empty.
      mFormat = 1;
    } else if (!PL_strcasecmp(k, "subject")) mSubject = value;
    else if (!PL_strcasecmp(k, "references")) mReferences = value;
    else if (!PL_strcasecmp(k, "priority")) mPriority = value;
    else if (!PL_strcasecmp(k, "organization")) mOrganization = value;
    else if (!PL_strcasecmp(k, "newsgroups")) mNewsgroups = value;
    else if (!PL_strcasecmp(k, "in-reply-to")) inReplyTo = value;
    else if (!PL_strcasecmp(k, "followup-to")) mFollowUpTo = value;
    else if (!PL_strcasecmp(k, "reply-to")) mReplyTo = value;
    else if (!PL_strcasecmp(k, "from")) mFrom = value;
    else if (!PL_strcasecmp(k, "newshost")) mNewsHost = value;
    if (amp == nsCString::npos) break;
    start = amp + 1;
  }
  mTo = to;
  // Unescaping must wait until the splitting is done: the "%26" in "subject=a%26b" would otherwise
  // end the subject at "a".
  for (nsCString* part : {&mTo, &mCc, &mSubject, &mNewsgroups, &mNewsHost, &mReferences, &mBody, &mBcc,
                          &mFollowUpTo, &mFrom, &mHtml, &mOrganization, &mReplyTo, &mPriority})
    Unescape(*part);
  // Compared once decoded: "%3C" is the "<" that starts the last reference.
  Unescape(inReplyTo);
  if (!inReplyTo.IsEmpty()) {
    if (mReferences.IsEmpty()) {
      mReferences = inReplyTo;
    } else {
      int32_t lt = mReferences.RFindChar('<');
      nsCString last(lt >= 0 ? Substring(mReferences, lt) : mReferences);
      // A reply target that already ends the references is not repeated. With "<a> <b>", "<b>"
      // changes nothing, while "<c>" gives "<a> <b> <c>".
      if (last != inReplyTo) {
        mReferences.Append(' ');
        mReferences.Append(inReplyTo);
      }
    }
  }
  // Runs after unescaping, because the "?" and "=" of an encoded word may themselves be escaped in
  // the URL.
  nsCOMPtr<nsIMimeConverter> conv = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  for (nsCString* part : {&mTo, &mCc, &mBcc, &mSubject}) DecodeHeader(conv, *part);
}

// The copy ends at the first NUL, which is why Unescape replaces them. The caller frees it.
static char* Copy(const nsCString& aText) { return NS_strdup(aText.get()); }

NS_IMETHODIMP nsMailtoUrl::GetMessageContents(char** aTo, char** aCc, char** aBcc, char** aSubject, char** aBody,
                                              char** aHtml, char** aReference, char** aNewsgroup, PRInt32* aFormat) {
  // Checked before anything is copied, so a refused call allocates nothing. The other results are
  // optional and may be null.
  if (!aFormat) return NS_ERROR_NULL_POINTER;
  if (aTo) *aTo = Copy(mTo);
  if (aCc) *aCc = Copy(mCc);
  if (aBcc) *aBcc = Copy(mBcc);
  if (aSubject) *aSubject = Copy(mSubject);
  if (aBody) *aBody = Copy(mBody);
  if (aHtml) *aHtml = Copy(mHtml);
  if (aReference) *aReference = Copy(mReferences);
  if (aNewsgroup) *aNewsgroup = Copy(mNewsgroups);
  *aFormat = mFormat;
  return NS_OK;
}

// Defines one getter per part, each refusing a null result pointer and returning a new copy, ""
// for a part the URL did not have.
#define TW_MAILTO_PART(_getter, _member)                 \
  NS_IMETHODIMP nsMailtoUrl::_getter(char** aResult) {   \
    if (!aResult) return NS_ERROR_NULL_POINTER;          \
    *aResult = Copy(_member);                            \
    return NS_OK;                                        \
  }
TW_MAILTO_PART(GetFromPart, mFrom)
TW_MAILTO_PART(GetFollowUpToPart, mFollowUpTo)
TW_MAILTO_PART(GetOrganizationPart, mOrganization)
TW_MAILTO_PART(GetReplyToPart, mReplyTo)
TW_MAILTO_PART(GetPriorityPart, mPriority)
TW_MAILTO_PART(GetNewsHostPart, mNewsHost)
