/*
 * Finds charset converters by name and answers questions about charsets. A request first has its
 * name turned into the preferred one by tw_intl::GetPreferredCharsetName, except in the Raw
 * methods, which use the caller's name as it stands. MakeDecoder and MakeEncoder then look for a
 * contract ID registered under that name, and open an ICU converter when there is none. The query
 * methods hand the name to the tables in tw_intl. Nothing is cached here, so each request does its
 * own lookup.
 */
#include "nsCharsetConverterManager.h"

#include "nsCharsetNames.h"
#include "nsComponentManagerUtils.h"
#include "nsIAtom.h"
#include "nsICUConverters.h"
#include "nsICategoryManager.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(CharsetLog, "Charset")

NS_IMPL_ISUPPORTS(nsCharsetConverterManager, nsICharsetConverterManager)
NS_IMPL_ISUPPORTS(nsCharsetAlias, nsICharsetAlias)

// The contract ID registered for aName in aCategory (matched ignoring
// case), or empty.
static nsCString RegisteredContract(const char* aCategory, const nsACString& aName) {
  nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  nsCString contract;
  if (!cats) return contract;
  char* value = nullptr;
  if (NS_SUCCEEDED(cats->GetCategoryEntry(aCategory, nsCString(aName).get(), &value)) && value) {
    contract.Assign(value);
    NS_Free(value);
    return contract;
  }
  // Second try, under the preferred spelling. If a converter is registered as "x-Foo" and the
  // caller asks for "X-FOO", GetPreferredCharsetName returns "x-Foo", which this lookup can find.
  // When the spelling is unchanged the lookup would only repeat the first one, so it is skipped.
  nsCString preferred;
  if (tw_intl::GetPreferredCharsetName(aName, preferred) && !preferred.Equals(aName) &&
      NS_SUCCEEDED(cats->GetCategoryEntry(aCategory, preferred.get(), &value)) && value) {
    contract.Assign(value);
    NS_Free(value);
  }
  return contract;
}

static nsresult MakeDecoder(const nsACString& aPreferred, nsIUnicodeDecoder** aResult) {
  nsCString contract = RegisteredContract(NS_CHARSET_DECODERS_CATEGORY, aPreferred);
  if (!contract.empty()) {
    nsresult rv;
    nsCOMPtr<nsIUnicodeDecoder> decoder = do_CreateInstance(contract.get(), &rv);
    // A registered converter that cannot be created ends the request; ICU is not tried in its
    // place. NS_ERROR_UCONV_NOCONV covers a null object that came with a success code.
    if (!decoder) return NS_FAILED(rv) ? rv : NS_ERROR_UCONV_NOCONV;
    decoder.forget(aResult);
    return NS_OK;
  }
  UErrorCode err = U_ZERO_ERROR;
  // Decoding and encoding open different ICU converters for some names: "GB2312" opens "GBK" here,
  // but "GB2312" in MakeEncoder.
  UConverter* conv = ucnv_open(tw_intl::IcuDecoderName(aPreferred).get(), &err);
  if (U_FAILURE(err) || !conv) {
    PR_LOG(CharsetLog(), PR_LOG_DEBUG, ("no decoder for %s", EscapeForLog(aPreferred).get()));
    return NS_ERROR_UCONV_NOCONV;
  }
  nsICUDecoder* decoder = new (std::nothrow) nsICUDecoder(conv);
  if (!decoder) {
    // No object has taken over the converter yet, so it is closed by hand. Once built,
    // nsICUDecoder closes it in its destructor.
    ucnv_close(conv);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  NS_ADDREF(*aResult = decoder);
  return NS_OK;
}

static nsresult MakeEncoder(const nsACString& aPreferred, nsIUnicodeEncoder** aResult) {
  nsCString contract = RegisteredContract(NS_CHARSET_ENCODERS_CATEGORY, aPreferred);
  if (!contract.empty()) {
    nsresult rv;
    nsCOMPtr<nsIUnicodeEncoder> encoder = do_CreateInstance(contract.get(), &rv);
    if (!encoder) return NS_FAILED(rv) ? rv : NS_ERROR_UCONV_NOCONV;
    encoder.forget(aResult);
    return NS_OK;
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(tw_intl::IcuEncoderName(aPreferred).get(), &err);
  if (U_FAILURE(err) || !conv) {
    PR_LOG(CharsetLog(), PR_LOG_DEBUG, ("no encoder for %s", EscapeForLog(aPreferred).get()));
    return NS_ERROR_UCONV_NOCONV;
  }
  nsICUEncoder* encoder = new (std::nothrow) nsICUEncoder(conv);
  if (!encoder) {
    ucnv_close(conv);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  NS_ADDREF(*aResult = encoder);
  return NS_OK;
}

// "latin1" becomes "ISO-8859-1" before MakeDecoder sees it. The result is nulled first, so a
// caller that gets an error for an unknown name also finds a null pointer.
nsresult TW_GetDecoder(const nsACString& aCharset, nsIUnicodeDecoder** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString preferred;
  if (!tw_intl::GetPreferredCharsetName(aCharset, preferred)) return NS_ERROR_UCONV_NOCONV;
  return MakeDecoder(preferred, aResult);
}

nsresult TW_GetEncoder(const nsACString& aCharset, nsIUnicodeEncoder** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString preferred;
  if (!tw_intl::GetPreferredCharsetName(aCharset, preferred)) return NS_ERROR_UCONV_NOCONV;
  return MakeEncoder(preferred, aResult);
}

NS_IMETHODIMP nsCharsetConverterManager::GetUnicodeDecoder(const char* aCharset, nsIUnicodeDecoder** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  return TW_GetDecoder(nsCString(aCharset), aResult);
}

// Skips alias resolution, so the case-sensitive comparisons in IcuDecoderName see the caller's
// spelling: "us-ascii" opens ISO-8859-1, while "US-ASCII" goes to ICU unchanged.
NS_IMETHODIMP nsCharsetConverterManager::GetUnicodeDecoderRaw(const char* aCharset, nsIUnicodeDecoder** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!*aCharset) return NS_ERROR_UCONV_NOCONV;
  return MakeDecoder(nsCString(aCharset), aResult);
}

NS_IMETHODIMP nsCharsetConverterManager::GetUnicodeEncoder(const char* aCharset, nsIUnicodeEncoder** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  return TW_GetEncoder(nsCString(aCharset), aResult);
}

NS_IMETHODIMP nsCharsetConverterManager::GetUnicodeEncoderRaw(const char* aCharset, nsIUnicodeEncoder** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!*aCharset) return NS_ERROR_UCONV_NOCONV;
  return MakeEncoder(nsCString(aCharset), aResult);
}

// On an unknown name aResult keeps its old content, since GetPreferredCharsetName writes only when
// it succeeds.
NS_IMETHODIMP nsCharsetConverterManager::GetCharsetAlias(const char* aCharset, nsACString& aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  if (!tw_intl::GetPreferredCharsetName(nsCString(aCharset), aResult)) return NS_ERROR_UCONV_NOCONV;
  return NS_OK;
}

NS_IMETHODIMP nsCharsetConverterManager::GetCharsetTitle(const char* aCharset, nsAString& aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  nsCString preferred;
  if (!tw_intl::GetPreferredCharsetName(nsCString(aCharset), preferred)) return NS_ERROR_UCONV_NOCONV;
  aResult.clear();
  AppendUTF8toUTF16(tw_intl::TitleOf(preferred), aResult);
  return NS_OK;
}

// Values come back as text, and property names are matched ignoring case. aResult is cleared
// before the charset is looked up, so it is empty after an unknown charset or property.
NS_IMETHODIMP nsCharsetConverterManager::GetCharsetData(const char* aCharset, const PRUnichar* aProperty,
                                                        nsAString& aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aProperty);
  aResult.clear();
  nsCString preferred;
  if (!tw_intl::GetPreferredCharsetName(nsCString(aCharset), preferred)) return NS_ERROR_UCONV_NOCONV;
  nsString property(aProperty);
  if (property.LowerCaseEqualsLiteral(".ismultibyte")) {
    aResult.AssignASCII(tw_intl::IsMultibyteCharset(preferred) ? "true" : "false");
    return NS_OK;
  }
  if (property.LowerCaseEqualsLiteral(".langgroup")) {
    aResult.AssignASCII(tw_intl::LangGroupOf(preferred));
    return NS_OK;
  }
  // This property and the next are reported only when true; for other charsets the call ends in
  // NS_ERROR_NOT_AVAILABLE rather than "false".
  if (property.LowerCaseEqualsLiteral(".notforbrowser") && preferred.EqualsLiteral("UTF-7")) {
    aResult.AssignASCII("true");
    return NS_OK;
  }
  if (property.LowerCaseEqualsLiteral(".isxssvulnerable") &&
      (preferred.EqualsLiteral("UTF-7") || preferred.EqualsLiteral("ISO-2022-JP") ||
       preferred.EqualsLiteral("ISO-2022-KR") || preferred.EqualsLiteral("HZ-GB-2312"))) {
    aResult.AssignASCII("true");
    return NS_OK;
  }
  return NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsCharsetConverterManager::GetCharsetLangGroup(const char* aCharset, nsIAtom** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  nsCString preferred;
  if (!tw_intl::GetPreferredCharsetName(nsCString(aCharset), preferred)) return NS_ERROR_UCONV_NOCONV;
  return GetCharsetLangGroupRaw(preferred.get(), aResult);
}

// Without alias resolution "sjis" misses the table and yields "x-unicode"; GetCharsetLangGroup
// turns it into "Shift_JIS" first and so yields "ja". The caller owns the reference to the atom.
NS_IMETHODIMP nsCharsetConverterManager::GetCharsetLangGroupRaw(const char* aCharset, nsIAtom** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = NS_NewAtom(tw_intl::LangGroupOf(nsCString(aCharset)));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsCharsetAlias::GetPreferred(const nsACString& aAlias, nsACString& aResult) {
  if (!tw_intl::GetPreferredCharsetName(aAlias, aResult)) return NS_ERROR_UCONV_NOCONV;
  return NS_OK;
}

// Compares preferred names when both are known, so "latin1" equals "iso_8859-1". If either is
// unknown, the names are compared as given, ignoring case, which lets an unknown charset still
// equal itself. An unknown name is therefore not an error.
NS_IMETHODIMP nsCharsetAlias::Equals(const nsACString& aCharset1, const nsACString& aCharset2, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCString a, b;
  if (tw_intl::GetPreferredCharsetName(aCharset1, a) && tw_intl::GetPreferredCharsetName(aCharset2, b))
    *aResult = EqualsIgnoreCase(a, b);
  else
    *aResult = EqualsIgnoreCase(aCharset1, aCharset2);
  return NS_OK;
}
