/*
 * Builds an HTTP GET and parses its answer for both drivers, and drives the blocking one itself.
 * An nsHttpExchange goes through Open, the caller's writing of Request, Feed until Complete, and
 * Close; Feed runs the parser, whose static callbacks find the exchange through mParser.data and
 * fill its fields. GetOnce takes one URL through these steps and NS_HttpGetURI repeats it along
 * redirects. An exchange serves one response, as its parser is set up in the constructor and not
 * reset.
 */
#include "nsHttpGet.h"

#include <algorithm>
#include <string_view>
#include "nsHttpExchange.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(HttpLog, "http")
#define HTTP_LOG(args) PR_LOG(HttpLog(), PR_LOG_DEBUG, args)

namespace {

// Bytes that would end or split the request line or a header.
bool SafeForRequest(const nsACString& aText) {
  // Refuses control bytes, space, DEL and everything beyond ASCII, so a path holding CR LF cannot
  // add a header line. Empty text is refused as well.
  for (unsigned char c : std::string_view(aText.data(), aText.size()))
    if (c <= 0x20 || c >= 0x7f) return false;
  return !aText.empty();
}

}  // namespace

uint32_t NS_HttpTimeoutPref() {
  int32_t value = 100;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetIntPref("mailnews.tcptimeout", &value))) value = 100;
  // Clamped while still signed: 0 or -5 gives 1, and 100000 gives 86400. If it were cast first, a
  // negative value would turn into a huge one.
  return uint32_t(std::clamp(value, 1, 24 * 3600));
}

nsHttpExchange::nsHttpExchange(const nsHttpGetLimits& aLimits, bool aCapBody) : mLimits(aLimits), mCapBody(aCapBody) {
  http_parser_init(&mParser, HTTP_RESPONSE);
  mParser.data = this;
  http_parser_settings_init(&mSettings);
  mSettings.on_header_field = OnHeaderField;
  mSettings.on_header_value = OnHeaderValue;
  mSettings.on_headers_complete = OnHeadersComplete;
  mSettings.on_body = OnBody;
  mSettings.on_message_complete = OnMessageComplete;
}

bool nsHttpExchange::IsWeb(nsIURI* aURI, bool* aSecure) {
  nsCString scheme;
  aURI->GetScheme(scheme);
  *aSecure = scheme.Equals("https");
  return *aSecure || scheme.Equals("http");
}

nsresult nsHttpExchange::Open(nsIURI* aURI, bool aBlocking, nsIInterfaceRequestor* aCallbacks) {
  bool secure = false;
  if (!aURI) return NS_ERROR_NULL_POINTER;
  if (!IsWeb(aURI, &secure)) return NS_ERROR_UNKNOWN_PROTOCOL;
  nsCString host, path;
  int32_t port = -1;
  aURI->GetAsciiHost(host);
  aURI->GetPort(&port);
  aURI->GetPath(path);
  size_t hash = std::string_view(path.data(), path.size()).find('#');
  // The fragment is not sent: "/a?b#c" is asked for as "/a?b". A path left empty becomes "/",
  // since the request line needs one.
  if (hash != std::string_view::npos) path.SetLength(hash);
  if (path.IsEmpty()) path.Assign("/");
  if (!SafeForRequest(host) || !SafeForRequest(path)) return NS_ERROR_MALFORMED_URI;
  if (port <= 0) port = secure ? 443 : 80;
  if (port > 65535) return NS_ERROR_MALFORMED_URI;

  nsresult rv;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  const char* ssl[] = {"ssl"};
  rv = sts->CreateTransport(secure ? ssl : nullptr, secure ? 1 : 0, host, port, nullptr, getter_AddRefs(mTransport));
  if (NS_FAILED(rv)) return rv;
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, mLimits.timeoutSeconds);
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, mLimits.timeoutSeconds);
  if (aCallbacks) mTransport->SetSecurityCallbacks(aCallbacks);
  uint32_t flags = aBlocking ? uint32_t(nsITransport::OPEN_BLOCKING) : 0;
  if (NS_FAILED(rv = mTransport->OpenOutputStream(flags, 0, 0, getter_AddRefs(mOut))) ||
      NS_FAILED(rv = mTransport->OpenInputStream(flags, 0, 0, getter_AddRefs(mIn)))) {
    // The output stream may be open when the input fails; Close lets go of both and of the
    // transport.
    Close(rv);
    return rv;
  }

  std::string hostHeader(host.data(), host.size());
  // An IPv6 address goes in brackets to keep its colons apart from the port's: "::1" on port 8080
  // gives "[::1]:8080". The scheme's default port is left out.
  if (hostHeader.find(':') != std::string::npos) hostHeader = "[" + hostHeader + "]";
  if (port != (secure ? 443 : 80)) hostHeader += ":" + std::to_string(port);
  // Identity coding is asked for because nothing here decompresses a body, and closing the
  // connection lets a body without a length end with the stream.
  mRequest = "GET " + std::string(path.data(), path.size()) + " HTTP/1.1\r\nHost: " + hostHeader +
             "\r\nUser-Agent: Tarnwick\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
             "Connection: close\r\n\r\n";
  HTTP_LOG(("GET %s%s", hostHeader.c_str(), secure ? " (TLS)" : ""));
  return NS_OK;
}

void nsHttpExchange::Close(nsresult aReason) {
  // A second call finds no transport and does no harm. What was parsed stays readable: GetOnce
  // takes the status and type after closing.
  if (mTransport) mTransport->Close(aReason);
  mTransport = nullptr;
  mIn = nullptr;
  mOut = nullptr;
}

void nsHttpExchange::EndHeader() {
  // With no name gathered there is nothing to store, as in a response without headers. Names are
  // compared in lower case, and a repeated header replaces the earlier value.
  if (mField.empty()) return;
  std::string name;
  for (char c : mField) name += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (name == "location") mLocation = mValue;
  else if (name == "content-type") mContentType = mValue;
  mField.clear();
  mValue.clear();
}

int nsHttpExchange::OnHeaderField(http_parser* p, const char* at, size_t len) {
  nsHttpExchange* x = static_cast<nsHttpExchange*>(p->data);
  // The parser may hand over a name or value in pieces, such as "Loca" and "tion", so both are
  // appended. A name arriving after a value means the previous header is whole.
  if (x->mInValue) x->EndHeader();
  x->mInValue = false;
  x->mField.append(at, len);
  return 0;
}
int nsHttpExchange::OnHeaderValue(http_parser* p, const char* at, size_t len) {
  nsHttpExchange* x = static_cast<nsHttpExchange*>(p->data);
  x->mInValue = true;
  x->mValue.append(at, len);
  return 0;
}
int nsHttpExchange::OnHeadersComplete(http_parser* p) {
  nsHttpExchange* x = static_cast<nsHttpExchange*>(p->data);
  // No further name follows the last header to close it, so it is closed here, before mLocation is
  // read.
  x->EndHeader();
  x->mStatus = p->status_code;
  uint32_t s = p->status_code;
  // One of these codes without a Location counts as a final response, and its body is kept.
  x->mRedirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !x->mLocation.empty();
  if (!x->mRedirect) x->mLocation.clear();
  x->mHeadersDone = true;
  // A chunked body's size is not known ahead, so mContentLength stays -1 for it.
  if ((p->flags & F_CONTENTLENGTH) && !(p->flags & F_CHUNKED)) x->mContentLength = int64_t(p->content_length);
  // A declared length over the cap fails before any of the body is held.
  if ((x->mCapBody || x->mRedirect) && (p->flags & F_CONTENTLENGTH) && p->content_length > x->mLimits.maxBodyBytes) {
    // The -1 stops the parser with an error; this flag lets Feed tell that case from a malformed
    // response.
    x->mTooBig = true;
    return -1;
  }
  return 0;
}
int nsHttpExchange::OnBody(http_parser* p, const char* at, size_t len) {
  nsHttpExchange* x = static_cast<nsHttpExchange*>(p->data);
  // Counted apart from mBody, which the drivers empty between calls. A body exactly at the cap
  // passes and one byte more fails.
  x->mBodyBytes += len;
  if ((x->mCapBody || x->mRedirect) && x->mBodyBytes > x->mLimits.maxBodyBytes) {
    x->mTooBig = true;
    return -1;
  }
  if (!x->mRedirect) x->mBody.append(at, len);  // a redirect's own body is not kept
  return 0;
}
int nsHttpExchange::OnMessageComplete(http_parser* p) {
  static_cast<nsHttpExchange*>(p->data)->mComplete = true;
  http_parser_pause(p, 1);  // nothing after the first response counts
  return 0;
}

nsresult nsHttpExchange::Feed(const char* aData, uint32_t aCount) {
  if (mComplete) return NS_OK;
  http_parser_execute(&mParser, &mSettings, aData, aCount);  // aCount 0 tells the end
  // Tested before the parser's own error, which would just say that a callback failed. HPE_PAUSED
  // is a success, since OnMessageComplete pauses the parser. If 100 bytes were declared and the
  // stream ends after 60, the result is NS_ERROR_NET_INTERRUPT.
  if (mTooBig) return NS_ERROR_FILE_TOO_BIG;
  http_errno err = HTTP_PARSER_ERRNO(&mParser);
  if (err != HPE_OK && err != HPE_PAUSED) return aCount == 0 ? NS_ERROR_NET_INTERRUPT : NS_ERROR_ILLEGAL_VALUE;
  if (aCount == 0 && !mComplete) return NS_ERROR_NET_INTERRUPT;
  return NS_OK;
}

nsresult nsHttpExchange::RedirectTarget(nsIURI* aFrom, const std::string& aLocation, nsIURI** aResult) {
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The target is resolved against this URL and must be a web URL again.
  nsCString target;
  if (NS_FAILED(aFrom->Resolve(nsDependentCString(aLocation.c_str()), target))) return NS_ERROR_MALFORMED_URI;
  nsCOMPtr<nsIURI> next;
  bool secure = false;
  if (NS_FAILED(io->NewURI(target, nullptr, nullptr, getter_AddRefs(next))) || !next || !IsWeb(next, &secure))
    return NS_ERROR_UNKNOWN_PROTOCOL;
  // Hands the reference over to the caller, who has to release it.
  next.forget(aResult);
  return NS_OK;
}

namespace {

nsresult GetOnce(nsIURI* aURI, const nsHttpGetLimits& aLimits, nsHttpGetResult& aResult, std::string& aLocation) {
  nsHttpExchange x(aLimits);
  nsresult rv = x.Open(aURI, true);
  if (NS_FAILED(rv)) return rv;
  const std::string& request = x.Request();
  for (size_t done = 0; done < request.size();) {
    uint32_t n = 0;
    rv = x.Output()->Write(request.data() + done, uint32_t(request.size() - done), &n);
    if (NS_FAILED(rv)) break;
    // No progress without an error would repeat this loop for ever.
    if (n == 0) {
      rv = NS_ERROR_NET_INTERRUPT;
      break;
    }
    done += n;
  }
  char buffer[16384];
  while (NS_SUCCEEDED(rv) && !x.Complete()) {
    uint32_t n = 0;
    rv = x.Input()->Read(buffer, sizeof buffer, &n);
    if (rv == NS_BASE_STREAM_CLOSED) rv = NS_OK, n = 0;
    if (NS_FAILED(rv)) break;
    rv = x.Feed(buffer, n);
    // Moved out after each Feed, even a failed one; the clear below drops such a partial body. A
    // redirect leaves nothing to move.
    aResult.body.append(x.Body());
    x.Body().clear();
  }
  x.Close(NS_OK);
  if (NS_FAILED(rv)) {
    aResult.body.clear();
    HTTP_LOG(("GET failed: 0x%08x", unsigned(rv)));
    return rv;
  }
  aResult.status = x.Status();
  aResult.contentType.Assign(x.ContentType().data(), x.ContentType().size());
  aLocation = x.Location();
  return NS_OK;
}

}  // namespace

nsresult NS_HttpGet(const nsACString& aUrl, const nsHttpGetLimits& aLimits, nsHttpGetResult& aResult) {
  aResult = nsHttpGetResult();
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> uri;
  if (NS_FAILED(io->NewURI(aUrl, nullptr, nullptr, getter_AddRefs(uri))) || !uri) return NS_ERROR_MALFORMED_URI;
  return NS_HttpGetURI(uri, aLimits, aResult);
}

nsresult NS_HttpGetURI(nsIURI* aURI, const nsHttpGetLimits& aLimits, nsHttpGetResult& aResult) {
  aResult = nsHttpGetResult();
  nsCOMPtr<nsIURI> uri = aURI;
  for (uint32_t redirects = 0;; ++redirects) {
    bool secure = false;
    if (!nsHttpExchange::IsWeb(uri, &secure)) return NS_ERROR_UNKNOWN_PROTOCOL;
    std::string location;
    nsresult rv = GetOnce(uri, aLimits, aResult, location);
    if (NS_FAILED(rv)) return rv;
    uri->GetSpec(aResult.finalUrl);
    if (location.empty()) return NS_OK;
    // Checked after the fetch: with maxRedirects 5, up to six GETs run, and a redirect from the
    // sixth fails. The status and finalUrl then still describe that last hop.
    if (redirects >= aLimits.maxRedirects) {
      aResult.body.clear();
      return NS_ERROR_REDIRECT_LOOP;
    }
    nsCOMPtr<nsIURI> next;
    if (NS_FAILED(rv = nsHttpExchange::RedirectTarget(uri, location, getter_AddRefs(next)))) return rv;
    uri = next;
  }
}
