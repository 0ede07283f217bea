// The socket transport against the scripted loopback server: exchanges on
// blocking and non-blocking streams, each failure with its own result,
// time-outs, large transfers and the protocol-thread path.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include "nsIProtocolProxyService.h"
#include "nsComponentManagerUtils.h"
#include "nsIURI.h"
#include "nsScriptedServer.h"
#include "nsSocketTestUtil.h"

using namespace sockettest;

TEST(SocketTransport, BlockingExchange) {
  ScriptedServer srv({"S: +OK ready", "C: CAPA", "S: +OK", "S: UIDL", "S: .", "C: QUIT", "S: +OK bye"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  ASSERT_TRUE(t);
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK ready", line);
  ASSERT_EQ(NS_OK, WriteAll(s.out, "CAPA\r\n"));
  std::vector<std::string> lines;
  do {
    ASSERT_EQ(NS_OK, ReadLine(s.in, line));
    lines.push_back(line);
  } while (line != ".");
  EXPECT_EQ((std::vector<std::string>{"+OK", "UIDL", "."}), lines);
  ASSERT_EQ(NS_OK, WriteAll(s.out, "QUIT\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK bye", line);
  // The server hangs up after its script: a clean end of stream.
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, ReadLine(s.in, line));
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  EXPECT_EQ("CAPA\r\nQUIT\r\n", srv.Received());
  EXPECT_EQ(NS_OK, t->Close(NS_OK));
}

TEST(SocketTransport, AsyncInputOnMainThreadWithStatusEvents) {
  ScriptedServer srv({"S: * OK hello", "C: a001 CAPABILITY", "S: * CAPABILITY IMAP4rev1", "S: a001 OK"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  nsRefPtr<StatusSink> sink = new StatusSink();
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  t->SetEventSink(sink, main);
  nsCOMPtr<nsIInputStream> in;
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, t->OpenInputStream(0, 0, 0, getter_AddRefs(in)));
  ASSERT_EQ(NS_OK, t->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(out)));
  nsCOMPtr<nsIAsyncInputStream> ain = do_QueryInterface(in);
  ASSERT_TRUE(ain);
  PRBool nonBlocking = PR_FALSE;
  in->IsNonBlocking(&nonBlocking);
  EXPECT_TRUE(nonBlocking);
  nsRefPtr<Collector> c = new Collector();
  ASSERT_EQ(NS_OK, ain->AsyncWait(c, 0, 0, main));
  ASSERT_TRUE(SpinUntil([&] { return c->data.find("\r\n") != std::string::npos; }));
  ASSERT_EQ(NS_OK, WriteAll(out, "a001 CAPABILITY\r\n"));
  ASSERT_TRUE(SpinUntil([&] { return c->done; }));
  EXPECT_EQ("* OK hello\r\n* CAPABILITY IMAP4rev1\r\na001 OK\r\n", c->data);
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, c->status);
  EXPECT_TRUE(c->onMainThread);
  SpinUntil([&] { return sink->statuses.size() >= 5; }, 1000);
  EXPECT_FALSE(sink->offMainThread);
  const std::vector<nsresult> want = {nsISocketTransport::STATUS_RESOLVING, nsISocketTransport::STATUS_CONNECTING_TO,
                                      nsISocketTransport::STATUS_CONNECTED_TO};
  ASSERT_GE(sink->statuses.size(), want.size());
  EXPECT_EQ(want, std::vector<nsresult>(sink->statuses.begin(), sink->statuses.begin() + 3));
  EXPECT_NE(sink->statuses.end(),
            std::find(sink->statuses.begin(), sink->statuses.end(), nsISocketTransport::STATUS_SENDING_TO));
  EXPECT_NE(sink->statuses.end(),
            std::find(sink->statuses.begin(), sink->statuses.end(), nsISocketTransport::STATUS_RECEIVING_FROM));
  t->Close(NS_OK);
  EXPECT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

// Each fault its own row: what the first read of a blocking and of a
// non-blocking stream ends with.
struct FaultCase {
  const char* name;
  std::vector<std::string> script;  // empty: no server at all
  const char* host;
  nsresult expected;
};

TEST(SocketTransport, FaultsEndWithTheirOwnResult) {
  const FaultCase kCases[] = {
      {"connection refused", {}, "127.0.0.1", NS_ERROR_CONNECTION_REFUSED},
      {"unknown host", {}, "no such host", NS_ERROR_UNKNOWN_HOST},
      {"empty label", {}, "a..b", NS_ERROR_UNKNOWN_HOST},
      {"reset by the server", {"S: +OK", "RST"}, "127.0.0.1", NS_ERROR_NET_RESET},
  };
  for (const FaultCase& c : kCases) {
    for (bool blocking : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (blocking ? " (blocking)" : " (async)"));
      std::unique_ptr<ScriptedServer> srv;
      if (!c.script.empty()) srv = std::make_unique<ScriptedServer>(c.script);
      nsCOMPtr<nsISocketTransport> t = Open(srv ? srv->Port() : ClosedPort(), nullptr, c.host);
      ASSERT_TRUE(t);
      nsCOMPtr<nsIInputStream> in;
      ASSERT_EQ(NS_OK, t->OpenInputStream(blocking ? uint32_t(nsITransport::OPEN_BLOCKING) : 0u, 0, 0, getter_AddRefs(in)));
      nsresult rv;
      if (blocking) {
        if (srv) srv->Wait();  // the reset has happened before we read
        std::string line;
        rv = ReadLine(in, line);
        if (rv == NS_OK) rv = ReadLine(in, line);
      } else {
        nsCOMPtr<nsIAsyncInputStream> ain = do_QueryInterface(in);
        nsRefPtr<Collector> col = new Collector();
        nsCOMPtr<nsIThread> main;
        NS_GetMainThread(getter_AddRefs(main));
        ain->AsyncWait(col, 0, 0, main);
        ASSERT_TRUE(SpinUntil([&] { return col->done; }));
        rv = col->status;
      }
      EXPECT_EQ(c.expected, rv);
      PRBool alive = PR_TRUE;
      t->IsAlive(&alive);
      EXPECT_FALSE(alive);
    }
  }
}

TEST(SocketTransport, ServerClosingMidLineGivesThePartAndTheEnd) {
  ScriptedServer srv({"S: +OK ready", "P: +OK half a li", "X"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, ReadLine(s.in, line));
  EXPECT_EQ("+OK half a li", line);
  // The end stays the end.
  char c;
  uint32_t n = 1;
  EXPECT_EQ(NS_OK, s.in->Read(&c, 1, &n));
  EXPECT_EQ(0u, n);
}

TEST(SocketTransport, StalledReadsTimeOut) {
  // Blocking and non-blocking side by side, so the second costs no time.
  ScriptedServer srvBlocking({"S: +OK ready", "WAIT 3000"});
  ScriptedServer srvAsync({"S: +OK ready", "WAIT 3000"});
  nsCOMPtr<nsISocketTransport> tb = Open(srvBlocking.Port());
  nsCOMPtr<nsISocketTransport> ta = Open(srvAsync.Port());
  for (auto* t : {tb.get(), ta.get()}) {
    ASSERT_EQ(NS_OK, t->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, 1));
    uint32_t v = 0;
    t->GetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, &v);
    EXPECT_EQ(1u, v);
  }
  nsCOMPtr<nsIInputStream> ain;
  ta->OpenInputStream(0, 0, 0, getter_AddRefs(ain));
  nsCOMPtr<nsIAsyncInputStream> aa = do_QueryInterface(ain);
  nsRefPtr<Collector> col = new Collector();
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  aa->AsyncWait(col, 0, 0, main);

  nsresult blockingResult = NS_OK;
  std::string firstLine;
  auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    Streams s = OpenBlocking(tb);
    std::string line;
    if (ReadLine(s.in, firstLine) == NS_OK) blockingResult = ReadLine(s.in, line);
  });
  ASSERT_TRUE(SpinUntil([&] { return col->done; }, 4000));
  reader.join();
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_EQ("+OK ready", firstLine);
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, blockingResult);
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, col->status);
  EXPECT_EQ("+OK ready\r\n", col->data);
  EXPECT_GE(spent, std::chrono::milliseconds(900));
  EXPECT_LT(spent, std::chrono::milliseconds(2500));
}

TEST(SocketTransport, NoTimeoutMeansWaitForever) {
  ScriptedServer srv({"WAIT 1100", "S: late"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  t->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, 1);
  t->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, PR_UINT32_MAX);  // idle: no limit
  Streams s = OpenBlocking(t);
  std::string line;
  EXPECT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("late", line);
}

TEST(SocketTransport, CloseFromAnotherThreadEndsABlockingRead) {
  ScriptedServer srv({"WAIT 3000"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  Streams s = OpenBlocking(t);
  nsresult rv = NS_OK;
  std::thread reader([&] {
    std::string line;
    rv = ReadLine(s.in, line);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = std::chrono::steady_clock::now();
  t->Close(NS_BINDING_ABORTED);
  reader.join();
  EXPECT_EQ(NS_BINDING_ABORTED, rv);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // Both sides report the reason from now on.
  uint32_t n = 0;
  EXPECT_EQ(NS_BINDING_ABORTED, s.out->Write("x", 1, &n));
}

TEST(SocketTransport, AbortWakesAnAsyncWait) {
  ScriptedServer srv({"WAIT 3000"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  nsCOMPtr<nsIInputStream> in;
  t->OpenInputStream(0, 0, 0, getter_AddRefs(in));
  nsCOMPtr<nsIAsyncInputStream> ain = do_QueryInterface(in);
  nsRefPtr<Collector> col = new Collector();
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  ain->AsyncWait(col, 0, 0, main);
  SpinUntil([] { return false; }, 50);
  t->Close(NS_BINDING_ABORTED);
  ASSERT_TRUE(SpinUntil([&] { return col->done; }, 1000));
  EXPECT_EQ(NS_BINDING_ABORTED, col->status);
}

TEST(SocketTransport, LargeTransfersBothWays) {
  const size_t kSize = 4 << 20;
  ScriptedServer srv({"SEND " + std::to_string(kSize), "READ " + std::to_string(kSize), "S: done"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  Streams s = OpenBlocking(t);
  std::string got;
  got.reserve(kSize);
  std::vector<char> buf(1 << 16);
  while (got.size() < kSize) {
    uint32_t n = 0;
    ASSERT_EQ(NS_OK, s.in->Read(buf.data(), uint32_t(buf.size()), &n));
    ASSERT_GT(n, 0u);
    got.append(buf.data(), n);
  }
  ASSERT_EQ(kSize, got.size());
  bool pattern = true;
  for (size_t i = 0; i < kSize && pattern; ++i) pattern = got[i] == char('a' + i % 26);
  EXPECT_TRUE(pattern);
  std::string up(kSize, 'z');
  ASSERT_EQ(NS_OK, WriteAll(s.out, up));
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("done", line);
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  EXPECT_EQ(kSize, srv.Received().size());
}

// A protocol thread (IMAP, LDAP) uses blocking streams and has its status
// events carried over to the main thread.
TEST(SocketTransport, ProtocolThreadWithEventsOnMainThread) {
  ScriptedServer srv({"S: * OK ready", "C: 1 NOOP", "S: 1 OK done"});
  nsRefPtr<StatusSink> sink = new StatusSink();
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  std::atomic<bool> finished{false};
  std::string greeting, reply;
  bool workerOffMain = false;
  std::thread worker([&] {
    workerOffMain = !NS_IsMainThread();
    nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
    t->SetEventSink(sink, main);
    t->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, 120);
    t->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, 60);
    Streams s = OpenBlocking(t);
    if (ReadLine(s.in, greeting) == NS_OK && WriteAll(s.out, "1 NOOP\r\n") == NS_OK) ReadLine(s.in, reply);
    PRNetAddr peer, self;
    if (NS_SUCCEEDED(t->GetPeerAddr(&peer)) && NS_SUCCEEDED(t->GetSelfAddr(&self)) &&
        PR_ntohs(peer.inet.port) != srv.Port())
      reply = "wrong peer";
    t->Close(NS_OK);
    finished = true;
  });
  ASSERT_TRUE(SpinUntil([&] { return finished.load(); }));
  worker.join();
  SpinUntil([&] { return sink->statuses.size() >= 5; }, 500);
  EXPECT_TRUE(workerOffMain);
  EXPECT_EQ("* OK ready", greeting);
  EXPECT_EQ("1 OK done", reply);
  EXPECT_FALSE(sink->offMainThread);
  EXPECT_GE(sink->statuses.size(), 3u);
  EXPECT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

TEST(SocketTransport, CreateTransportChecksItsArguments) {
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID);
  ASSERT_TRUE(sts);
  nsCOMPtr<nsISocketTransport> t;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, sts->CreateTransport(nullptr, 0, nsCString(""), 110, nullptr, getter_AddRefs(t)));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, sts->CreateTransport(nullptr, 0, nsCString("h"), 0, nullptr, getter_AddRefs(t)));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, sts->CreateTransport(nullptr, 0, nsCString("h"), 70000, nullptr, getter_AddRefs(t)));
  // No proxy support: a real proxy is refused rather than bypassed.
  nsCOMPtr<nsIProtocolProxyService> pps = do_GetService(NS_PROTOCOLPROXYSERVICE_CONTRACTID);
  ASSERT_TRUE(pps);
  nsCOMPtr<nsIProxyInfo> proxy;
  ASSERT_EQ(NS_OK, pps->NewProxyInfo(nsCString("http"), nsCString("127.0.0.1"), 3128, 0, 0, nullptr,
                                     getter_AddRefs(proxy)));
  EXPECT_EQ(NS_ERROR_UNKNOWN_PROXY_HOST,
            sts->CreateTransport(nullptr, 0, nsCString("127.0.0.1"), 110, proxy, getter_AddRefs(t)));
  ASSERT_EQ(NS_OK, pps->NewProxyInfo(nsCString("direct"), nsCString(""), 0, 0, 0, nullptr, getter_AddRefs(proxy)));
  EXPECT_EQ(NS_OK, sts->CreateTransport(nullptr, 0, nsCString("127.0.0.1"), 110, proxy, getter_AddRefs(t)));
  uint32_t v = 0;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, t->SetTimeout(2, 1));
  EXPECT_EQ(NS_OK, t->GetTimeout(nsISocketTransport::TIMEOUT_CONNECT, &v));
  EXPECT_EQ(PR_UINT32_MAX, v);
  t->Close(NS_OK);
}

TEST(ProtocolProxyService, ResolvesEverythingDirect) {
  nsCOMPtr<nsIProtocolProxyService> pps = do_GetService(NS_PROTOCOLPROXYSERVICE_CONTRACTID);
  ASSERT_TRUE(pps);
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
  ASSERT_TRUE(uri);
  uri->SetSpec(nsCString("mailto://smtp.example.invalid:25"));
  nsCOMPtr<nsIProxyInfo> pi;
  EXPECT_EQ(NS_OK, pps->Resolve(uri, 0, getter_AddRefs(pi)));
  EXPECT_FALSE(pi);
}

namespace {
// Writes a buffer through a non-blocking output stream as it drains, the
// way the asynchronous write protocol (SMTP) does.
class Writer final : public nsIOutputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  explicit Writer(std::string aData) : data(std::move(aData)) {}
  NS_IMETHOD OnOutputStreamReady(nsIAsyncOutputStream* aStream) override {
    ++callbacks;
    onMain = onMain && NS_IsMainThread();
    while (off < data.size()) {
      uint32_t n = 0;
      nsresult rv = aStream->Write(data.data() + off, uint32_t(data.size() - off), &n);
      if (rv == NS_BASE_STREAM_WOULD_BLOCK) break;
      if (NS_FAILED(rv)) {
        status = rv;
        return NS_OK;
      }
      off += n;
    }
    if (off < data.size()) {
      nsCOMPtr<nsIThread> main;
      NS_GetMainThread(getter_AddRefs(main));
      return aStream->AsyncWait(this, 0, 0, main);
    }
    return NS_OK;
  }
  std::string data;
  size_t off = 0;
  int callbacks = 0;
  bool onMain = true;
  nsresult status = NS_OK;

 private:
  ~Writer() = default;
};
NS_IMPL_ISUPPORTS(Writer, nsIOutputStreamCallback)
}  // namespace

TEST(SocketTransport, AsyncOutputDrainsOnMainThread) {
  const size_t kSize = 8 << 20;  // far more than the socket buffers hold
  ScriptedServer srv({"WAIT 100", "READ " + std::to_string(kSize), "S: 250 ok"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, t->OpenOutputStream(nsITransport::OPEN_UNBUFFERED, 0, 0, getter_AddRefs(out)));
  nsCOMPtr<nsIAsyncOutputStream> aout = do_QueryInterface(out);
  ASSERT_TRUE(aout);
  nsRefPtr<Writer> w = new Writer(std::string(kSize, 'm'));
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  ASSERT_EQ(NS_OK, aout->AsyncWait(w, 0, 0, main));
  ASSERT_TRUE(SpinUntil([&] { return w->off == kSize || NS_FAILED(w->status); }));
  EXPECT_EQ(NS_OK, w->status);
  EXPECT_GT(w->callbacks, 1);  // it had to wait for the socket to drain
  EXPECT_TRUE(w->onMain);
  nsCOMPtr<nsIInputStream> in;
  t->OpenInputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(in));
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(in, line));
  EXPECT_EQ("250 ok", line);
  EXPECT_EQ(kSize, srv.Received().size());
}

TEST(ScriptedServer, RecordsWhatTheClientGotWrong) {
  ScriptedServer srv({"S: +OK", "C: CAPA", "C: QUIT", "S: bye"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port());
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  ASSERT_EQ(NS_OK, WriteAll(s.out, "CAPB\r\nQUIT\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("bye", line);
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{"expected 'CAPA', got 'CAPB'"}, srv.Mismatches());
  // A client that stops early is a mismatch too, and the script still ends.
  ScriptedServer quiet({"S: +OK", "C: CAPA"});
  nsCOMPtr<nsISocketTransport> t2 = Open(quiet.Port());
  Streams s2 = OpenBlocking(t2);
  ASSERT_EQ(NS_OK, ReadLine(s2.in, line));
  t2->Close(NS_OK);
  ASSERT_TRUE(quiet.Wait());
  EXPECT_EQ(1u, quiet.Mismatches().size());
}

// Protocols open input then output; a transport that ended in between must
// still give both streams, with the failure on their first use.
TEST(SocketTransport, StreamsOfAFailedTransportReportItsFailure) {
  nsCOMPtr<nsISocketTransport> t = Open(ClosedPort());
  ASSERT_TRUE(t);
  ASSERT_EQ(NS_OK, t->Close(NS_ERROR_NET_RESET));
  Streams s;
  ASSERT_EQ(NS_OK, t->OpenInputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(s.in)));
  ASSERT_EQ(NS_OK, t->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(s.out)));
  ASSERT_TRUE(s.in && s.out);
  EXPECT_EQ(NS_ERROR_NET_RESET, WriteAll(s.out, "x\n"));
  char c;
  uint32_t n = 7;
  EXPECT_EQ(NS_ERROR_NET_RESET, s.in->Read(&c, 1, &n));
  EXPECT_EQ(0u, n);
}
