// The least web client the program needs, blocking: one GET over the socket
// transport (TLS through the "ssl" layer, whose certificate checks apply)
// with HTTP/1.1 framing. Only "http" and "https" URLs, redirects included;
// no cookies, no credentials sent, no other header from the caller. The
// "http" and "https" channels (nsIHttpChannel) do the same asynchronously.
#pragma once
#include <cstdint>
#include <string>
#include "nsError.h"
#include "nsStringAPI.h"

struct nsHttpGetLimits {
  uint64_t maxBodyBytes = 16u << 20;  // a longer body fails the GET
  uint32_t timeoutSeconds = 100;      // connect, and silence while reading
  uint32_t maxRedirects = 5;
};

struct nsHttpGetResult {
  uint32_t status = 0;  // of the last response
  nsCString contentType;
  nsCString finalUrl;  // after redirects
  std::string body;    // bytes as received, decoded from chunks
};

// NS_OK once a response (of any status but a redirect) was read whole.
// Failures: NS_ERROR_UNKNOWN_PROTOCOL (a URL or redirect that is not http
// or https), NS_ERROR_MALFORMED_URI, NS_ERROR_REDIRECT_LOOP (too many
// redirects), NS_ERROR_FILE_TOO_BIG (body over the cap),
// NS_ERROR_NET_INTERRUPT (connection ended inside the response),
// NS_ERROR_ILLEGAL_VALUE (a response that is not HTTP, or over-long
// headers), and the transport's own (NS_ERROR_NET_TIMEOUT, NS_ERROR_SEC_*…).
nsresult NS_HttpGet(const nsACString& aUrl, const nsHttpGetLimits& aLimits, nsHttpGetResult& aResult);
class nsIURI;
nsresult NS_HttpGetURI(nsIURI* aURI, const nsHttpGetLimits& aLimits, nsHttpGetResult& aResult);
