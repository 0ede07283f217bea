#include "nsSimpleProtocolHandlers.h"

#include <cctype>
#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsHttpChannel.h"
#include "nsIURI.h"
#include "nsInputStreamChannel.h"
#include "nsNetUtil.h"

NS_IMPL_ISUPPORTS(nsWebProtocolHandler, nsIHttpProtocolHandler, nsIProtocolHandler)

NS_IMETHODIMP nsWebProtocolHandler::GetPlatform(nsACString& aValue) {
  aValue.AssignLiteral("X11");
  return NS_OK;
}

NS_IMETHODIMP nsWebProtocolHandler::GetProductSub(nsACString& aValue) {
  aValue.AssignLiteral("20261231");
  return NS_OK;
}

NS_IMETHODIMP nsWebProtocolHandler::GetScheme(nsACString& aScheme) {
  aScheme = mSecure ? "https" : "http";
  return NS_OK;
}
NS_IMETHODIMP nsWebProtocolHandler::GetDefaultPort(int32_t* aPort) {
  *aPort = mSecure ? 443 : 80;
  return NS_OK;
}
NS_IMETHODIMP nsWebProtocolHandler::GetProtocolFlags(uint32_t* aFlags) {
  *aFlags = URI_STD | ALLOWS_PROXY | ALLOWS_PROXY_HTTP | URI_LOADABLE_BY_ANYONE;
  return NS_OK;
}
NS_IMETHODIMP nsWebProtocolHandler::NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                                           nsIURI** aResult) {
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIStandardURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->Init(nsIStandardURL::URLTYPE_AUTHORITY, mSecure ? 443 : 80, aSpec, aOriginCharset, aBaseURI);
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(url.get(), aResult);
}
NS_IMETHODIMP nsWebProtocolHandler::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  *aResult = nullptr;
  bool secure = false;
  if (!aURI) return NS_ERROR_NULL_POINTER;
  if (!nsHttpExchange::IsWeb(aURI, &secure) || secure != mSecure) return NS_ERROR_UNKNOWN_PROTOCOL;
  NS_ADDREF(*aResult = new nsHttpChannel(aURI));
  return NS_OK;
}
NS_IMETHODIMP nsWebProtocolHandler::AllowPort(int32_t, const char*, PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsDataProtocolHandler, nsIProtocolHandler)

NS_IMETHODIMP nsDataProtocolHandler::GetScheme(nsACString& aScheme) {
  aScheme = "data";
  return NS_OK;
}
NS_IMETHODIMP nsDataProtocolHandler::GetDefaultPort(int32_t* aPort) {
  *aPort = -1;
  return NS_OK;
}
NS_IMETHODIMP nsDataProtocolHandler::GetProtocolFlags(uint32_t* aFlags) {
  *aFlags = URI_NORELATIVE | URI_NOAUTH | URI_INHERITS_SECURITY_CONTEXT | URI_LOADABLE_BY_ANYONE;
  return NS_OK;
}
NS_IMETHODIMP nsDataProtocolHandler::NewURI(const nsACString& aSpec, const char*, nsIURI* aBaseURI, nsIURI** aResult) {
  *aResult = nullptr;
  if (aBaseURI) return NS_ERROR_MALFORMED_URI;  // nothing is relative to a data: URI
  nsresult rv;
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_SIMPLEURI_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = uri->SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  uri.forget(aResult);
  return NS_OK;
}

nsresult nsDataProtocolHandler::Parse(const nsACString& aSpec, nsACString& aType, nsACString& aCharset,
                                      nsACString& aData) {
  size_t colon = aSpec.find(':');
  size_t comma = aSpec.find(',');
  if (colon == std::string::npos || comma == std::string::npos || comma < colon) return NS_ERROR_MALFORMED_URI;
  nsCString header(aSpec.substr(colon + 1, comma - colon - 1));
  nsCString payload(aSpec.substr(comma + 1));
  size_t hash = payload.find('#');
  if (hash != std::string::npos) payload.resize(hash);
  bool base64 = false;
  aType.clear();
  aCharset.clear();
  size_t start = 0;
  for (int part = 0; start <= header.size(); ++part) {
    size_t semi = header.find(';', start);
    nsCString item(header.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    nsCString lower;
    for (char c : item) lower += char(tolower((unsigned char)c));
    if (part == 0) aType = lower;
    else if (lower == "base64") base64 = true;
    else if (lower.rfind("charset=", 0) == 0) aCharset = lower.substr(8);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  if (aType.empty()) {
    aType = "text/plain";
    if (aCharset.empty()) aCharset = "us-ascii";
  }
  nsCString raw;
  NS_UnescapeURL(payload.data(), int32_t(payload.size()), esu_AlwaysCopy, raw);
  if (!base64) {
    aData = raw;
    return NS_OK;
  }
  nsCString clean;
  for (char c : raw) {
    if (isspace((unsigned char)c)) continue;
    if (!isalnum((unsigned char)c) && c != '+' && c != '/' && c != '=') return NS_ERROR_MALFORMED_URI;
    clean += c;
  }
  // Padding may be left out, or run on; a padded group ends the data.
  size_t pad = clean.find('=');
  if (pad != std::string::npos) {
    size_t groupEnd = pad - pad % 4 + 4;
    if (clean.find_first_not_of('=', pad) != std::string::npos) return NS_ERROR_MALFORMED_URI;
    if (clean.size() > groupEnd) clean.resize(groupEnd);
  }
  if (clean.size() % 4 == 1) return NS_ERROR_MALFORMED_URI;
  while (clean.size() % 4) clean.push_back('=');
  if (NS_FAILED(NS_Base64Decode(clean, aData))) return NS_ERROR_MALFORMED_URI;
  return NS_OK;
}

NS_IMETHODIMP nsDataProtocolHandler::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  if (!aURI || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCString spec, type, charset, data;
  nsresult rv = aURI->GetSpec(spec);
  if (NS_SUCCEEDED(rv)) rv = Parse(spec, type, charset, data);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStream> stream;
  rv = NS_NewCStringInputStream(getter_AddRefs(stream), data);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsInputStreamChannel> ch = new nsInputStreamChannel();
  ch->SetURI(aURI);
  ch->SetContentStream(stream);
  ch->SetContentType(type);
  ch->SetContentCharset(charset);
  ch->SetContentLength(data.size() <= INT32_MAX ? int32_t(data.size()) : -1);
  NS_ADDREF(*aResult = ch.get());
  return NS_OK;
}
NS_IMETHODIMP nsDataProtocolHandler::AllowPort(int32_t, const char*, PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}
