/*
 * Turns local paths into "file" URLs and such URLs back into file objects, and opens a channel on
 * the file a URL names. GetURLSpecFromFile escapes a native path and GetFileFromURLSpec undoes
 * that; NewFileURI and NewChannel build on these two. The handler keeps no state between calls, so
 * they need no order.
 */
#include "nsFileProtocolHandler.h"

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIURI.h"
#include "nsInputStreamChannel.h"
#include "nsStandardURL.h"

NS_IMPL_ISUPPORTS(nsFileProtocolHandler, nsIFileProtocolHandler, nsIProtocolHandler)

NS_IMETHODIMP nsFileProtocolHandler::GetScheme(nsACString& aScheme) {
  aScheme = "file";
  return NS_OK;
}
NS_IMETHODIMP nsFileProtocolHandler::GetDefaultPort(int32_t* aPort) {
  *aPort = -1;
  return NS_OK;
}
NS_IMETHODIMP nsFileProtocolHandler::GetProtocolFlags(uint32_t* aFlags) {
  *aFlags = URI_NOAUTH;
  return NS_OK;
}

NS_IMETHODIMP nsFileProtocolHandler::NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                                            nsIURI** aResult) {
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIStandardURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->Init(nsIStandardURL::URLTYPE_STANDARD, -1, aSpec, aOriginCharset, aBaseURI);
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(url.get(), aResult);
}

NS_IMETHODIMP nsFileProtocolHandler::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  if (!aURI || !aResult) return NS_ERROR_NULL_POINTER;
  nsCString spec;
  nsresult rv = aURI->GetSpec(spec);
  nsCOMPtr<nsIFile> file;
  if (NS_SUCCEEDED(rv)) rv = GetFileFromURLSpec(spec, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  NS_ADDREF(*aResult = new nsInputStreamChannel(aURI, file));
  return NS_OK;
}

NS_IMETHODIMP nsFileProtocolHandler::AllowPort(int32_t, const char*, PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsFileProtocolHandler::GetURLSpecFromFile(nsIFile* aFile, nsACString& aResult) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  if (path.empty() || path[0] != '/') return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  PRBool dir = PR_FALSE;
  // A directory's URL ends in a slash so that relative links resolve inside it; the root already
  // has one. If IsDirectory fails, the path just stays as it is.
  if (NS_SUCCEEDED(aFile->IsDirectory(&dir)) && dir && path.back() != '/') path += '/';
  nsCString escaped;
  // esc_Forced also escapes a '%' that is part of the name: a file called "a%20b" becomes
  // "a%2520b" and unescapes to the same name. esc_AlwaysCopy fills the result even when nothing
  // needed escaping; without it, escaped would stay empty.
  NS_EscapeURL(path.data(), int32_t(path.size()), esc_Directory | esc_Forced | esc_AlwaysCopy, escaped);
  aResult = "file://" + escaped;
  return NS_OK;
}

NS_IMETHODIMP nsFileProtocolHandler::NewFileURI(nsIFile* aFile, nsIURI** aResult) {
  nsCString spec;
  nsresult rv = GetURLSpecFromFile(aFile, spec);
  if (NS_FAILED(rv)) return rv;
  return NewURI(spec, nullptr, nullptr, aResult);
}

NS_IMETHODIMP nsFileProtocolHandler::GetFileFromURLSpec(const nsACString& aSpec, nsIFile** aResult) {
  *aResult = nullptr;
  // Every message read from a folder comes here with a plain path: that
  // one is taken as the parse would give it.
  std::string_view plainPath;
  nsCString filePath;
  if (nsStandardURL::IsPlainFileSpec(aSpec, plainPath)) {
    filePath.assign(plainPath);
  } else {
    nsRefPtr<nsStandardURL> url = new nsStandardURL();
    nsresult rv = url->Init(nsIStandardURL::URLTYPE_STANDARD, -1, aSpec, nullptr, nullptr);
    if (NS_FAILED(rv)) return NS_ERROR_MALFORMED_URI;
    PRBool isFile = PR_FALSE;
    url->SchemeIs("file", &isFile);
    if (!isFile) return NS_ERROR_MALFORMED_URI;
    nsCString host;
    url->GetHost(host);
    if (!host.empty() && host != "localhost") return NS_ERROR_MALFORMED_URI;  // another machine's file
    url->GetFilePath(filePath);
  }
  nsCString path;
  NS_UnescapeURL(filePath.data(), int32_t(filePath.size()), esu_AlwaysCopy, path);
  // A NUL would cut the path short somewhere else than the URL says.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return NS_ERROR_MALFORMED_URI;
  // The size test keeps the root "/" from becoming an empty path.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = NS_NewNativeLocalFile(path, PR_TRUE, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(file.get(), aResult);
}
