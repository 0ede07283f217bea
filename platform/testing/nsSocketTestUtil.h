// Helpers for the socket tests: open a transport, read lines from a
// blocking stream, collect what a stream delivers on the main thread.
#pragma once
#include <prio.h>
#include <prnetdb.h>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsISocketTransport.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"

namespace sockettest {
namespace {

inline nsCOMPtr<nsISocketTransport> Open(uint16_t aPort, const char* aType = nullptr, const char* aHost = "127.0.0.1") {
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID);
  nsCOMPtr<nsISocketTransport> t;
  const char* types[] = {aType};
  if (sts) sts->CreateTransport(types, aType ? 1 : 0, nsCString(aHost), aPort, nullptr, getter_AddRefs(t));
  return t;
}

struct Streams {
  nsCOMPtr<nsIInputStream> in;
  nsCOMPtr<nsIOutputStream> out;
};
inline Streams OpenBlocking(nsISocketTransport* aT) {
  Streams s;
  aT->OpenInputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(s.in));
  aT->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(s.out));
  return s;
}

// One line without its CRLF, read a byte at a time so nothing after the
// line leaves the socket. The result: NS_OK, a failure, or
// NS_BASE_STREAM_CLOSED when the stream ended first (aLine holds the rest).
inline nsresult ReadLine(nsIInputStream* aIn, std::string& aLine) {
  aLine.clear();
  for (;;) {
    char c;
    uint32_t n = 0;
    nsresult rv = aIn->Read(&c, 1, &n);
    if (NS_FAILED(rv)) return rv;
    if (n == 0) return NS_BASE_STREAM_CLOSED;
    if (c == '\n') {
      if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
      return NS_OK;
    }
    aLine += c;
  }
}

inline nsresult WriteAll(nsIOutputStream* aOut, const std::string& aData) {
  size_t off = 0;
  while (off < aData.size()) {
    uint32_t n = 0;
    nsresult rv = aOut->Write(aData.data() + off, uint32_t(aData.size() - off), &n);
    if (NS_FAILED(rv)) return rv;
    off += n;
  }
  return NS_OK;
}

// Collects what an async input stream delivers, on the main thread.
class Collector final : public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override {
    onMainThread = onMainThread && NS_IsMainThread();
    char buf[65536];
    for (;;) {
      uint32_t n = 0;
      nsresult rv = aStream->Read(buf, sizeof buf, &n);
      if (rv == NS_BASE_STREAM_WOULD_BLOCK) break;
      if (NS_FAILED(rv) || n == 0) {
        status = NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED;
        done = true;
        return NS_OK;
      }
      data.append(buf, n);
    }
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    return aStream->AsyncWait(this, 0, 0, main);
  }
  std::string data;
  nsresult status = NS_OK;
  bool done = false;
  bool onMainThread = true;

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIInputStreamCallback)

// Records transport status events and the thread they came on.
class StatusSink final : public nsITransportEventSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnTransportStatus(nsITransport*, nsresult aStatus, uint64_t, uint64_t) override {
    if (!NS_IsMainThread()) offMainThread = true;
    if (statuses.empty() || statuses.back() != aStatus) statuses.push_back(aStatus);
    return NS_OK;
  }
  std::vector<nsresult> statuses;
  bool offMainThread = false;

 private:
  ~StatusSink() = default;
};
NS_IMPL_ISUPPORTS(StatusSink, nsITransportEventSink)

// A port nothing listens on (bound, then closed at once).
inline uint16_t ClosedPort() {
  PRFileDesc* fd = PR_OpenTCPSocket(PR_AF_INET);
  PRNetAddr addr;
  PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &addr);
  PR_Bind(fd, &addr);
  PR_GetSockName(fd, &addr);
  uint16_t port = PR_ntohs(addr.inet.port);
  PR_Close(fd);
  return port;
}

}  // namespace
}  // namespace sockettest
