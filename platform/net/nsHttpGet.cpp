#include "nsHttpGet.h"

#include <http_parser.h>
#include <string_view>
#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsISocketTransport.h"
#include "nsIURI.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(HttpLog, "http")
#define HTTP_LOG(args) PR_LOG(HttpLog(), PR_LOG_DEBUG, args)

namespace {

// What one response gave; filled by the parser's callbacks.
struct Response {
  const nsHttpGetLimits* limits = nullptr;
  std::string field, value, location, contentType;
  bool inValue = false;
  bool complete = false;
  bool tooBig = false;
  bool redirect = false;  // decided at the end of the headers
  uint64_t bodyBytes = 0;  // kept or not, under the same cap
  nsHttpGetResult* result = nullptr;

  void EndHeader() {
    if (field.empty()) return;
    std::string name;
    for (char c : field) name += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (name == "location") location = value;
    else if (name == "content-type") contentType = value;
    field.clear();
    value.clear();
  }
};

Response* Of(http_parser* aParser) { return static_cast<Response*>(aParser->data); }

int OnHeaderField(http_parser* p, const char* at, size_t len) {
  Response* r = Of(p);
  if (r->inValue) r->EndHeader();
  r->inValue = false;
  r->field.append(at, len);
  return 0;
}
int OnHeaderValue(http_parser* p, const char* at, size_t len) {
  Response* r = Of(p);
  r->inValue = true;
  r->value.append(at, len);
  return 0;
}
int OnHeadersComplete(http_parser* p) {
  Response* r = Of(p);
  r->EndHeader();
  uint32_t s = p->status_code;
  r->redirect = (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && !r->location.empty();
  // A declared length over the cap fails before any of the body is held.
  if ((p->flags & F_CONTENTLENGTH) && p->content_length > r->limits->maxBodyBytes) {
    r->tooBig = true;
    return -1;
  }
  return 0;
}
int OnBody(http_parser* p, const char* at, size_t len) {
  Response* r = Of(p);
  r->bodyBytes += len;
  if (r->bodyBytes > r->limits->maxBodyBytes) {
    r->tooBig = true;
    return -1;
  }
  if (!r->redirect) r->result->body.append(at, len);  // a redirect's own body is not kept
  return 0;
}
int OnMessageComplete(http_parser* p) {
  Of(p)->complete = true;
  http_parser_pause(p, 1);  // nothing after the first response counts
  return 0;
}

bool IsWeb(nsIURI* aURI, bool* aSecure) {
  nsCString scheme;
  aURI->GetScheme(scheme);
  *aSecure = scheme.Equals("https");
  return *aSecure || scheme.Equals("http");
}

// Bytes that would end or split the request line or a header.
bool SafeForRequest(const nsACString& aText) {
  for (unsigned char c : std::string_view(aText.data(), aText.size()))
    if (c <= 0x20 || c >= 0x7f) return false;
  return !aText.empty();
}

nsresult GetOnce(nsIURI* aURI, bool aSecure, const nsHttpGetLimits& aLimits, nsHttpGetResult& aResult,
                 std::string& aLocation) {
  nsCString host, path;
  int32_t port = -1;
  aURI->GetAsciiHost(host);
  aURI->GetPort(&port);
  aURI->GetPath(path);
  size_t hash = std::string_view(path.data(), path.size()).find('#');
  if (hash != std::string_view::npos) path.SetLength(hash);
  if (path.IsEmpty()) path.Assign("/");
  if (!SafeForRequest(host) || !SafeForRequest(path)) return NS_ERROR_MALFORMED_URI;
  if (port <= 0) port = aSecure ? 443 : 80;
  if (port > 65535) return NS_ERROR_MALFORMED_URI;

  nsresult rv;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  const char* ssl[] = {"ssl"};
  nsCOMPtr<nsISocketTransport> transport;
  rv = sts->CreateTransport(aSecure ? ssl : nullptr, aSecure ? 1 : 0, host, port, nullptr,
                            getter_AddRefs(transport));
  if (NS_FAILED(rv)) return rv;
  transport->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, aLimits.timeoutSeconds);
  transport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, aLimits.timeoutSeconds);
  nsCOMPtr<nsIInputStream> in;
  nsCOMPtr<nsIOutputStream> out;
  if (NS_FAILED(rv = transport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(out))) ||
      NS_FAILED(rv = transport->OpenInputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(in))))
    return rv;

  std::string hostHeader(host.data(), host.size());
  if (hostHeader.find(':') != std::string::npos) hostHeader = "[" + hostHeader + "]";
  if (port != (aSecure ? 443 : 80)) hostHeader += ":" + std::to_string(port);
  std::string request = "GET " + std::string(path.data(), path.size()) + " HTTP/1.1\r\nHost: " + hostHeader +
                        "\r\nUser-Agent: Tarnwick\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                        "Connection: close\r\n\r\n";
  HTTP_LOG(("GET %s%s", hostHeader.c_str(), aSecure ? " (TLS)" : ""));
  for (size_t done = 0; done < request.size();) {
    uint32_t n = 0;
    rv = out->Write(request.data() + done, uint32_t(request.size() - done), &n);
    if (NS_FAILED(rv)) break;
    if (n == 0) {
      rv = NS_ERROR_NET_INTERRUPT;
      break;
    }
    done += n;
  }

  Response response;
  response.limits = &aLimits;
  response.result = &aResult;
  aResult.body.clear();
  http_parser parser;
  http_parser_init(&parser, HTTP_RESPONSE);
  parser.data = &response;
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_header_field = OnHeaderField;
  settings.on_header_value = OnHeaderValue;
  settings.on_headers_complete = OnHeadersComplete;
  settings.on_body = OnBody;
  settings.on_message_complete = OnMessageComplete;

  char buffer[16384];
  while (NS_SUCCEEDED(rv) && !response.complete) {
    uint32_t n = 0;
    rv = in->Read(buffer, sizeof buffer, &n);
    if (rv == NS_BASE_STREAM_CLOSED) rv = NS_OK, n = 0;
    if (NS_FAILED(rv)) break;
    http_parser_execute(&parser, &settings, buffer, n);  // n == 0 tells the end
    if (response.tooBig) rv = NS_ERROR_FILE_TOO_BIG;
    else if (HTTP_PARSER_ERRNO(&parser) != HPE_OK && HTTP_PARSER_ERRNO(&parser) != HPE_PAUSED)
      rv = n == 0 ? NS_ERROR_NET_INTERRUPT : NS_ERROR_ILLEGAL_VALUE;
    else if (n == 0 && !response.complete) rv = NS_ERROR_NET_INTERRUPT;
  }
  transport->Close(NS_OK);
  if (NS_FAILED(rv)) {
    aResult.body.clear();
    HTTP_LOG(("GET failed: 0x%08x", unsigned(rv)));
    return rv;
  }
  aResult.status = parser.status_code;
  aResult.contentType.Assign(response.contentType.data(), response.contentType.size());
  aLocation = response.redirect ? response.location : std::string();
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
  for (uint32_t redirects = 0;; ++redirects) {
    bool secure = false;
    if (!IsWeb(uri, &secure)) return NS_ERROR_UNKNOWN_PROTOCOL;
    std::string location;
    rv = GetOnce(uri, secure, aLimits, aResult, location);
    if (NS_FAILED(rv)) return rv;
    uri->GetSpec(aResult.finalUrl);
    if (location.empty()) return NS_OK;
    if (redirects >= aLimits.maxRedirects) {
      aResult.body.clear();
      return NS_ERROR_REDIRECT_LOOP;
    }
    // The target is resolved against this URL and must be a web URL again.
    nsCString target;
    if (NS_FAILED(uri->Resolve(nsDependentCString(location.c_str()), target))) return NS_ERROR_MALFORMED_URI;
    nsCOMPtr<nsIURI> next;
    if (NS_FAILED(io->NewURI(target, nullptr, nullptr, getter_AddRefs(next))) || !next) return NS_ERROR_UNKNOWN_PROTOCOL;
    uri = next;
  }
}
