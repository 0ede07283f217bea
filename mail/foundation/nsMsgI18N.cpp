/*
 * Converts mail text between Unicode and named charsets and answers questions about charsets.
 * ConvertToUnicode and ConvertFromUnicode treat byte charsets, UTF-8 and modified UTF-7 directly
 * and pass other names to a converter from the charset converter manager, run piece by piece
 * through a stack buffer. MsgI18NSaveAsCharset serves outgoing text that may need entities or a
 * fallback charset; MsgI18NCheckDataInCharsetRange calls it when its own trial encoding meets an
 * unmappable character. Results typed char* are heap strings owned by the caller, while const
 * char* results point to static storage.
 */
#include "nsMsgI18N.h"

#include <cstring>
#include <prio.h>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsICharsetAlias.h"
#include "nsICharsetConverterManager.h"
#include "nsIEntityConverter.h"
#include "nsILocalFile.h"
#include "nsIMimeConverter.h"
#include "nsIPlatformCharset.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISaveAsCharset.h"
#include "nsITextTransform.h"
#include "nsMemory.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMsgUtils.h"

namespace {

// Room for one Convert call, counted in output units: PRUnichars when decoding, bytes when
// encoding.
const int32_t kPieceSize = 512;
// Line length of RFC 2047 encoded headers.
const int32_t kMimeEncodedWordSize = 72;

// An empty name counts as a byte charset, so callers that turn a null charset into "" get the
// one-byte mapping instead of an error. The name is dereferenced at once and must not be null.
bool IsByteCharset(const char* aCharset) {
  return !*aCharset || !strcasecmp(aCharset, "us-ascii") || !strcasecmp(aCharset, "ISO-8859-1");
}

}  // namespace

// The output is cleared first, so after a failure it holds nothing or just the text decoded before
// the error.
nsresult ConvertToUnicode(const char* aCharset, const nsACString& aInString, nsAString& aOutString,
                          bool aIsCharsetCanonical) {
  aOutString.clear();
  if (aInString.empty()) return NS_OK;
  if (!aCharset) aCharset = "";
  if (IsByteCharset(aCharset)) {
    aOutString.reserve(aInString.size());
    // The cast through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, where a
    // signed char would widen to 0xFFE9.
    for (char c : aInString) aOutString.push_back(PRUnichar((unsigned char)c));
    return NS_OK;
  }
  if (!strcasecmp(aCharset, "UTF-8")) {
    // Malformed UTF-8 is refused as a whole, and the output stays empty.
    if (!MsgIsUTF8(aInString)) return NS_ERROR_UNEXPECTED;
    CopyUTF8toUTF16(aInString, aOutString);
    // A leading byte order mark (bytes EF BB BF, decoded to U+FEFF) is not part of the text and
    // would otherwise become its first character.
    if (!aOutString.empty() && aOutString[0] == 0xFEFF) aOutString.erase(0, 1);
    return NS_OK;
  }
  if (!strcasecmp(aCharset, MODIFIED_UTF7_CHARSET)) return CopyMUTF7toUTF16(aInString, aOutString);

  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  rv = aIsCharsetCanonical ? ccm->GetUnicodeDecoderRaw(aCharset, getter_AddRefs(decoder))
                           : ccm->GetUnicodeDecoder(aCharset, getter_AddRefs(decoder));
  if (NS_FAILED(rv)) return rv;
  if (!decoder) return NS_ERROR_UCONV_NOCONV;

  const char* src = aInString.data();
  // Convert counts in int32_t; the cap keeps the cast from turning a huge size into a negative
  // length.
  int32_t remaining = int32_t(aInString.size() > INT32_MAX ? INT32_MAX : aInString.size());
  PRUnichar piece[kPieceSize];
  while (remaining > 0) {
    int32_t srcLength = remaining;
    int32_t destLength = kPieceSize;
    // Both lengths are in-out: srcLength goes in as bytes available and returns as bytes consumed,
    // destLength goes in as capacity and returns as units written. With a single-byte charset,
    // 1200 bytes take pieces of 512, 512 and 176.
    rv = decoder->Convert(src, &srcLength, piece, &destLength);
    // Appending comes before the status check so that text decoded ahead of an error is kept.
    if (destLength > 0) aOutString.append(piece, size_t(destLength));
    // A call that neither reads nor writes would repeat forever, so it ends the loop.
    if (NS_FAILED(rv) || (destLength == 0 && srcLength == 0)) break;
    src += srcLength;
    remaining -= srcLength;
  }
  // The last Convert status goes back unchanged and may be a success code other than NS_OK; test
  // it with NS_SUCCEEDED.
  return rv;
}

nsresult ConvertFromUnicode(const char* aCharset, const nsAString& aInString, nsACString& aOutString,
                            bool aIsCharsetCanonical) {
  aOutString.clear();
  if (aInString.empty()) return NS_OK;
  if (!aCharset) aCharset = "";
  if (IsByteCharset(aCharset)) {
    aOutString.reserve(aInString.size());
    // The mapping is exact up to U+00FF; above that just the low byte remains, so U+20AC comes out
    // as 0xAC.
    for (PRUnichar c : aInString) aOutString.push_back(char(c & 0xFF));
    return NS_OK;
  }
  if (!strcasecmp(aCharset, "UTF-8")) {
    CopyUTF16toUTF8(aInString, aOutString);
    return NS_OK;
  }
  if (!strcasecmp(aCharset, MODIFIED_UTF7_CHARSET)) return CopyUTF16toMUTF7(aInString, aOutString);

  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  rv = aIsCharsetCanonical ? ccm->GetUnicodeEncoderRaw(aCharset, getter_AddRefs(encoder))
                           : ccm->GetUnicodeEncoder(aCharset, getter_AddRefs(encoder));
  if (NS_FAILED(rv)) return rv;
  if (!encoder) return NS_ERROR_UCONV_NOCONV;
  // Has to be set before the first Convert: unmappable characters then become '?' instead of
  // stopping the conversion. MsgI18NCheckDataInCharsetRange picks the signalling behaviour for the
  // opposite reason.
  rv = encoder->SetOutputErrorBehavior(nsIUnicodeEncoder::kOnError_Replace, nullptr, PRUnichar('?'));
  if (NS_FAILED(rv)) return rv;

  const PRUnichar* src = aInString.data();
  int32_t remaining = int32_t(aInString.size() > INT32_MAX ? INT32_MAX : aInString.size());
  char piece[kPieceSize];
  while (remaining > 0) {
    int32_t srcLength = remaining;
    int32_t destLength = kPieceSize;
    rv = encoder->Convert(src, &srcLength, piece, &destLength);
    if (destLength > 0) aOutString.append(piece, size_t(destLength));
    if (NS_FAILED(rv) || (destLength == 0 && srcLength == 0)) break;
    src += srcLength;
    remaining -= srcLength;
  }
  if (NS_FAILED(rv)) return rv;
  // Finish writes what a stateful encoder still owes, such as the escape sequence that returns
  // ISO-2022-JP to ASCII. It is called again while it reports more output, and an empty piece ends
  // the loop so it cannot spin.
  for (;;) {
    int32_t destLength = kPieceSize;
    rv = encoder->Finish(piece, &destLength);
    if (destLength > 0) aOutString.append(piece, size_t(destLength));
    if (rv != NS_OK_UENC_MOREOUTPUT || destLength == 0) break;
  }
  // Success codes such as "more output" are folded into NS_OK here, unlike in ConvertToUnicode.
  return NS_FAILED(rv) ? rv : NS_OK;
}

namespace {

// A missing service, a failed query and an empty answer all end in ISO-8859-1, so the result is
// never empty.
nsCString PlatformCharset(nsPlatformCharsetSel aSelector) {
  nsCString charset;
  nsresult rv;
  nsCOMPtr<nsIPlatformCharset> platform = do_GetService(NS_PLATFORMCHARSET_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = platform->GetCharset(aSelector, charset);
  if (NS_FAILED(rv) || charset.empty()) charset.assign("ISO-8859-1");
  return charset;
}

}  // namespace

// The platform is asked on the first call only; the returned pointer stays valid because the
// string is static.
const char* MsgI18NFileSystemCharset() {
  static const nsCString sCharset = PlatformCharset(kPlatformCharsetSel_FileName);
  return sCharset.get();
}

void MsgI18NTextFileCharset(nsACString& aCharset) { aCharset = PlatformCharset(kPlatformCharsetSel_PlainTextInFile); }

// ISO-2022-JP switches character sets by escape sequences and uses 7-bit bytes throughout, so its
// output passes an ASCII test without being ASCII. MsgI18NSaveAsCharset relies on this answer when
// it recomputes its ASCII flag.
bool MsgI18NStatefulCharset(const char* aCharset) { return aCharset && !strcasecmp(aCharset, "ISO-2022-JP"); }

// False also covers the cases where nothing is known: a null name, no converter manager, or no
// such entry for the charset.
bool MsgI18NMultibyteCharset(const char* aCharset) {
  if (!aCharset) return false;
  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return false;
  nsString value;
  rv = ccm->GetCharsetData(aCharset, u".isMultibyte", value);
  return NS_SUCCEEDED(rv) && EqualsIgnoreCase(value, nsString(u"true"));
}

// True means the text fits or could not be checked, as with empty arguments or no encoder. When
// the caller passes aFallbackCharset, an unmappable character leads to a second try through
// MsgI18NSaveAsCharset, and the result is true if that returns NS_OK.
bool MsgI18NCheckDataInCharsetRange(const char* aCharset, const PRUnichar* aText, char** aFallbackCharset) {
  if (aFallbackCharset) *aFallbackCharset = nullptr;
  if (!aCharset || !*aCharset || !aText || !*aText) return true;
  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return true;
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  if (NS_FAILED(ccm->GetUnicodeEncoder(aCharset, getter_AddRefs(encoder))) || !encoder) return true;
  // The verdict rests on this setting: Convert must report NS_ERROR_UENC_NOMAPPING rather than
  // substitute a character.
  encoder->SetOutputErrorBehavior(nsIUnicodeEncoder::kOnError_Signal, nullptr, 0);
  int32_t remaining = 0;
  while (aText[remaining]) remaining++;
  const PRUnichar* src = aText;
  char piece[kPieceSize];
  bool inRange = true;
  while (remaining > 0) {
    int32_t srcLength = remaining;
    int32_t destLength = kPieceSize;
    rv = encoder->Convert(src, &srcLength, piece, &destLength);
    if (rv == NS_ERROR_UENC_NOMAPPING) {
      inRange = false;
      break;
    }
    // Other errors and a stalled encoder stop the scan but leave inRange true, since they do not
    // prove a character unmappable.
    if (NS_FAILED(rv) || srcLength == 0) break;
    src += srcLength;
    remaining -= srcLength;
  }
  if (inRange) {
    int32_t destLength = kPieceSize;
    inRange = encoder->Finish(piece, &destLength) != NS_ERROR_UENC_NOMAPPING;
  }
  if (inRange || !aFallbackCharset) return inRange;

  char* converted = nullptr;
  // The type is "text/plain" because the fallback list is not consulted for HTML. Only the status
  // and the chosen charset matter, so the converted text is freed.
  rv = MsgI18NSaveAsCharset("text/plain", aCharset, aText, &converted, aFallbackCharset);
  NS_Free(converted);
  return rv == NS_OK;
}

namespace {

// The preference is read once per process, so a change to it shows after a restart. A missing
// service or preference counts as false.
bool SendHankakuKana() {
  static const bool sSend = [] {
    PRBool value = PR_FALSE;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (!prefs || NS_FAILED(prefs->GetBoolPref("mailnews.send_hankaku_kana", &value))) value = PR_FALSE;
    return bool(value);
  }();
  return sSend;
}

}  // namespace

// Pure ASCII text is copied out before the content type or charset is looked at. Other text is
// converted by the rules for its type, and the caller frees *aOutString with NS_Free.
nsresult MsgI18NSaveAsCharset(const char* aContentType, const char* aCharset, const PRUnichar* aInString,
                              char** aOutString, char** aFallbackCharset, PRBool* aIsAsciiOnly) {
  NS_ENSURE_ARG_POINTER(aContentType);
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aInString);
  NS_ENSURE_ARG_POINTER(aOutString);
  *aOutString = nullptr;
  if (aFallbackCharset) *aFallbackCharset = nullptr;

  nsString text(aInString);
  if (IsASCII(text)) {
    if (aIsAsciiOnly) *aIsAsciiOnly = PR_TRUE;
    *aOutString = ToNewCString(text);
    return *aOutString ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  }
  if (aIsAsciiOnly) *aIsAsciiOnly = PR_FALSE;

  bool html;
  if (!strcasecmp(aContentType, "text/html")) html = true;
  else if (!strcasecmp(aContentType, "text/plain")) html = false;
  else return NS_ERROR_ILLEGAL_VALUE;

  nsresult rv;
  nsCOMPtr<nsICharsetAlias> alias = do_GetService(NS_CHARSETALIAS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString charset;
  // The comparisons below and the fallback preference name depend on the preferred spelling, so an
  // alias such as "latin1" has to be resolved first.
  rv = alias->GetPreferred(nsCString(aCharset), charset);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsISaveAsCharset> conv = do_CreateInstance(NS_SAVEASCHARSET_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (html) {
    // For ISO-8859-1, named entities are tried before the charset; for others the charset comes
    // first and entities serve what it cannot hold. What is still left becomes a decimal
    // reference, 8364 for U+20AC.
    uint32_t attr = !strcasecmp(charset.get(), "ISO-8859-1")
                        ? nsISaveAsCharset::attr_EntityBeforeCharsetConv + nsISaveAsCharset::attr_FallbackDecimalNCR
                        : nsISaveAsCharset::attr_EntityAfterCharsetConv + nsISaveAsCharset::attr_FallbackDecimalNCR;
    rv = conv->Init(charset.get(), attr, nsIEntityConverter::html32);
  } else {
    // Plain text cannot carry entities, so characters outside the charset are transliterated, and
    // '?' is the last resort.
    rv = conv->Init(charset.get(),
                    nsISaveAsCharset::attr_EntityAfterCharsetConv + nsISaveAsCharset::attr_FallbackQuestionMark,
                    nsIEntityConverter::transliterate);
  }
  if (NS_FAILED(rv)) return rv;

  // Half-width katakana do not survive many Japanese mail readers.
  if (!strcasecmp(charset.get(), "ISO-2022-JP") && !SendHankakuKana()) {
    nsCOMPtr<nsITextTransform> transform = do_CreateInstance(NS_HANKAKUTOZENKAKU_CONTRACTID);
    nsString changed;
    // The text is replaced only when the transform succeeds; otherwise it is converted with its
    // half-width forms.
    if (transform && NS_SUCCEEDED(transform->Change(text.get(), int32_t(text.size()), changed))) text = changed;
  }

  rv = conv->Convert(text.get(), aOutString);

  // A fallback charset is tried only if the caller can learn which one was used; without its name
  // the bytes could not be labelled.
  if (!html && rv == NS_ERROR_UENC_NOMAPPING && aFallbackCharset) {
    nsCString prefName("intl.fallbackCharsetList.");
    prefName.append(charset);
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    char* list = nullptr;
    if (prefs && NS_SUCCEEDED(prefs->GetCharPref(prefName.get(), &list)) && list && *list) {
      nsresult initRv =
          conv->Init(list,
                     nsISaveAsCharset::attr_CharsetFallback + nsISaveAsCharset::attr_EntityAfterCharsetConv +
                         nsISaveAsCharset::attr_FallbackQuestionMark,
                     nsIEntityConverter::transliterate);
      if (NS_SUCCEEDED(initRv)) {
        // The first attempt may have left a string here, and the next Convert overwrites the
        // pointer, so it is freed first.
        NS_Free(*aOutString);
        *aOutString = nullptr;
        rv = conv->Convert(text.get(), aOutString);
        if (NS_FAILED(conv->GetCharset(aFallbackCharset))) *aFallbackCharset = nullptr;
      }
    }
    NS_Free(list);
  }

  // Entities can turn non-ASCII HTML into pure ASCII bytes, so the flag is computed again from the
  // output. Stateful charsets are left out because their 7-bit bytes would pass wrongly.
  if (html && aIsAsciiOnly && *aOutString && !MsgI18NStatefulCharset(charset.get()))
    *aIsAsciiOnly = IsASCII(nsCString(*aOutString));
  return rv;
}

nsresult MsgI18NConvertToEntity(PRUnichar aCharacter, nsAString& aOutString) {
  aOutString.clear();
  nsresult rv;
  nsCOMPtr<nsIEntityConverter> entities = do_CreateInstance(NS_ENTITYCONVERTER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  char* entity = nullptr;
  rv = entities->ConvertToEntity(aCharacter, nsIEntityConverter::html32, &entity);
  if (NS_SUCCEEDED(rv) && entity) AppendASCIItoUTF16(nsCString(entity), aOutString);
  NS_Free(entity);
  return rv;
}

// The preference is read anew on each call into one static string, so the returned pointer's text
// changes with the next call. "en" stands in for an empty preference.
const char* MsgI18NGetAcceptLanguage() {
  static nsCString sLanguages;
  nsString value;
  GetLocalizedUnicharPrefWithDefault(nullptr, "intl.accept_languages", nsString(), value);
  if (value.empty()) sLanguages.assign("en");
  else LossyCopyUTF16toASCII(value, sLanguages);
  return sLanguages.get();
}

// The header comes in as UTF-8. With aUseMime, a missing converter or failed encoding gives null;
// without it, a failed charset conversion gives a copy of the original bytes instead.
char* MsgI18NEncodeMimePartIIStr(const char* aHeader, PRBool aStructured, const char* aCharset,
                                 int32_t aFieldNameLength, PRBool aUseMime) {
  if (!aHeader) return nullptr;
  if (!aCharset) aCharset = "";
  if (aUseMime) {
    nsCOMPtr<nsIMimeConverter> converter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
    if (!converter) return nullptr;
    char* encoded = nullptr;
    nsresult rv = converter->EncodeMimePartIIStrUTF8(aHeader, aStructured, aCharset, aFieldNameLength,
                                                     kMimeEncodedWordSize, &encoded);
    if (NS_FAILED(rv)) {
      NS_Free(encoded);
      return nullptr;
    }
    return encoded;
  }
  nsCString converted;
  if (NS_SUCCEEDED(ConvertFromUnicode(aCharset, NS_ConvertUTF8toUTF16(nsCString(aHeader)), converted)))
    return ToNewCString(converted);
  return NS_strdup(aHeader);
}

namespace {

// The charset named in one upper-cased line, when it is a META
// HTTP-EQUIV Content-Type line.
bool MetaCharsetFromLine(const nsCString& aLine, nsCString& aCharset) {
  if (aLine.find("META") == nsCString::npos || aLine.find("HTTP-EQUIV") == nsCString::npos ||
      aLine.find("CONTENT-TYPE") == nsCString::npos)
    return false;
  size_t pos = aLine.find("CHARSET");
  if (pos == nsCString::npos) return false;
  // Skips the seven letters of CHARSET. In CONTENT="TEXT/HTML; CHARSET=BIG5" the value starts
  // after '=' and runs to the closing quote, giving BIG5.
  pos = aLine.find('=', pos + 7);
  if (pos == nsCString::npos) return false;
  pos++;
  while (pos < aLine.size() && (aLine[pos] == ' ' || aLine[pos] == '"' || aLine[pos] == '\'')) pos++;
  size_t end = pos;
  while (end < aLine.size() && aLine[end] != ' ' && aLine[end] != '"' && aLine[end] != '\'') end++;
  aCharset.assign(aLine, pos, end - pos);
  return !aCharset.empty();
}

}  // namespace

// Returns a per-thread buffer that the next call on that thread overwrites; it is never null, and
// empty when no charset was found. Names come back in upper case because lines are upper-cased
// before the search.
const char* MsgI18NParseMetaCharset(nsIFile* aFile) {
  static thread_local char sCharset[65];
  sCharset[0] = '\0';
  if (!aFile) return sCharset;
  PRBool isDir = PR_FALSE;
  if (NS_SUCCEEDED(aFile->IsDirectory(&isDir)) && isDir) return sCharset;
  nsCOMPtr<nsILocalFile> local = do_QueryInterface(aFile);
  if (!local) return sCharset;
  PRFileDesc* fd = nullptr;
  if (NS_FAILED(local->OpenNSPRFileDesc(PR_RDONLY, 0664, &fd)) || !fd) return sCharset;

  nsCString line, found;
  char buf[4096];
  bool done = false;
  // Ends the scan at the line with "/HEAD" or at the first charset found, so the body of a large
  // page is not read.
  auto takeLine = [&]() {
    ToUpperCase(line);
    if (line.find("/HEAD") != nsCString::npos) done = true;
    else if (MetaCharsetFromLine(line, found)) done = true;
    line.clear();
  };
  while (!done) {
    PRInt32 n = PR_Read(fd, buf, sizeof buf);
    if (n <= 0) break;
    // CR and LF each end a line, so CRLF merely adds an empty one. Bytes past 64 KiB in a line are
    // dropped, which bounds memory for files without line breaks.
    for (PRInt32 i = 0; i < n && !done; i++) {
      if (buf[i] == '\n' || buf[i] == '\r') takeLine();
      else if (line.size() < 64 * 1024) line.push_back(buf[i]);
    }
  }
  // A last line without a line break has not been examined yet.
  if (!done && !line.empty()) takeLine();
  PR_Close(fd);

  // The tag was found by reading single bytes, which UTF-16 or UTF-32 text would not allow, so
  // such a claim is discarded.
  if (StringBeginsWithIgnoreCase(found, nsCString("UTF-16")) || StringBeginsWithIgnoreCase(found, nsCString("UTF-32")))
    found.clear();
  // At most 64 characters plus the terminator fill the 65-byte buffer; longer names are cut.
  size_t n = found.size() < 64 ? found.size() : 64;
  memcpy(sCharset, found.data(), n);
  sCharset[n] = '\0';
  return sCharset;
}
