// The http and https channels against scripted servers: what the listener
// hears and in which order, redirects, hostile replies, cancelling, and
// TLS with the test CA.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIHttpChannel.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsScriptedServer.h"
#include "nsServiceManagerUtils.h"
#include "nsTestCerts.h"
#include "nsTestEventLoop.h"

using namespace std::string_literals;

namespace {

// One script step takes in each line: 1 + 5 + 1 = 7. The headers are Host, User-Agent, Accept,
// Accept-Encoding and Connection; if the channel sends one more or one fewer, this number must
// follow.
constexpr int kRequestLines = 7;  // request line, five headers, blank line

std::string Url(uint16_t aPort, const std::string& aPath = "/feed", const char* aScheme = "http") {
  return std::string(aScheme) + "://127.0.0.1:" + std::to_string(aPort) + aPath;
}

// Puts the steps that take in the request before aSteps, so a test writes down only what the
// server does after it. One reply step thus becomes a script of eight.
std::vector<std::string> Serve(std::vector<std::string> aSteps) {
  std::vector<std::string> script(kRequestLines, "C: ?");
  script.insert(script.end(), aSteps.begin(), aSteps.end());
  return script;
}

std::string Spec(nsIURI* aURI) {
  nsCString spec;
  // A null URI gives an empty string, so a missing URI fails the comparison instead of crashing
  // the test.
  if (aURI) aURI->GetSpec(spec);
  return std::string(spec.data(), spec.size());
}

// Writes down each call; may cancel after some bytes.
class Recorder final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports*) override {
    // Fetch sets inOpen only around AsyncOpen. A listener called from within that call therefore
    // leaves a different text here, and the comparisons of the event list fail.
    events.push_back(inOpen ? "start inside AsyncOpen" : "start");
    nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(aRequest);
    // The number is added only when the channel has a status to give: "start 200" for a delivered
    // response, plain "start" when the request ended without one, as after a cancel or too many
    // redirects.
    if (http && NS_SUCCEEDED(http->GetResponseStatus(&status))) events.back() += " " + std::to_string(status);
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports*, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    // The offset must equal the bytes received so far, for example 5 after "hello". Only a
    // mismatch is written down, so an event list of just start and stop also proves that the
    // pieces joined up.
    if (aOffset != body.size()) events.push_back("offset " + std::to_string(aOffset));
    std::string piece(aCount, '\0');
    uint32_t n = 0;
    aStream->Read(piece.data(), aCount, &n);
    // Appends what was really read, not aCount, so a short or failed read leaves no padding zeros
    // in the body.
    body.append(piece, 0, n);
    // Zero means never cancel. The check comes after the append, so the body may pass the limit by
    // part of the last piece.
    if (cancelAfter && body.size() >= cancelAfter) aRequest->Cancel(NS_ERROR_FILE_TOO_BIG);
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    events.push_back("stop");
    stopped = true;
    result = aStatus;
    return NS_OK;
  }
  std::vector<std::string> events;
  std::string body;
  uint32_t status = 0;
  size_t cancelAfter = 0;
  bool inOpen = false;
  bool stopped = false;
  nsresult result = NS_OK;

 private:
  ~Recorder() = default;
};
NS_IMPL_ISUPPORTS(Recorder, nsIStreamListener, nsIRequestObserver)

nsCOMPtr<nsIChannel> Channel(const std::string& aUrl) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIChannel> ch;
  // The dependent string points into aUrl without copying it, which is enough for the length of
  // this call. On failure ch stays null, and the callers test for that.
  if (io) io->NewChannel(nsDependentCString(aUrl.c_str()), nullptr, nullptr, getter_AddRefs(ch));
  return ch;
}

// Opens aUrl and runs events until the listener has heard the end.
nsresult Fetch(const std::string& aUrl, Recorder* aRec, nsCOMPtr<nsIChannel>* aChannel = nullptr) {
  nsCOMPtr<nsIChannel> ch = Channel(aUrl);
  if (!ch) return NS_ERROR_UNKNOWN_PROTOCOL;
  // Handed out before the open, so that the caller can still question the channel after a failed
  // fetch, as the certificate test does.
  if (aChannel) *aChannel = ch;
  aRec->inOpen = true;
  nsresult rv = ch->AsyncOpen(aRec, nullptr);
  aRec->inOpen = false;
  // A refused open brings no callbacks, so waiting for the stop would only run into the limit.
  if (NS_FAILED(rv)) return rv;
  // Giving up here returns the same code as a timeout of the channel itself; the count of stops in
  // the hostile reply test tells the two apart.
  if (!SpinUntil([&] { return aRec->stopped; }, 20000)) return NS_ERROR_NET_TIMEOUT;
  return aRec->result;
}

class HttpChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    // A short limit lets the silent server's WAIT 3000 outlast it. The preference is shared by the
    // whole process, so TearDown clears it again.
    prefs->SetIntPref("mailnews.tcptimeout", 1);
  }
  void TearDown() override { prefs->ClearUserPref("mailnews.tcptimeout"); }
  nsCOMPtr<nsIPrefBranch> prefs;
};

}  // namespace

TEST_F(HttpChannel, TheListenerHearsTheResponseFromTheEventLoop) {
  // The s suffix keeps the zero byte; a plain literal would end at "hello". The length is 5 + 1 +
  // 5 + 2 = 13. The chunked reply splits it into 5 and 8 bytes, and neither the chunk extension
  // x=y nor the trailer may show up in the body.
  const std::string body = "hello\0world\r\n"s;
  struct Case {
    const char* name;
    std::string reply;
    // What GetContentLength must report: -1 when the headers give no length, though the body is
    // the same.
    int32_t length;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Type: Application/RSS+XML; charset=\"UTF-8\"\r\nContent-Length: 13\r\n\r\n" +
                     body, 13},
      {"chunked", "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml; charset=UTF-8\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n8;x=y\r\n\0world\r\n\r\n0\r\nTrailer: t\r\n\r\n"s, -1},
      {"until close", "HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml;charset=UTF-8\r\n\r\n" + body, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(Serve({"P: " + c.reply, "X"}));
    nsRefPtr<Recorder> rec = new Recorder();
    nsCOMPtr<nsIChannel> ch;
    // The query belongs in the request but the fragment does not, as the expected GET line below
    // shows.
    ASSERT_EQ(NS_OK, Fetch(Url(srv.Port(), "/feed?a=1#frag"), rec, &ch));
    EXPECT_EQ((std::vector<std::string>{"start 200", "stop"}), rec->events);
    EXPECT_EQ(body, rec->body);
    nsCString type, charset;
    ch->GetContentType(type);
    ch->GetContentCharset(charset);
    // The first reply spells the type in mixed case and quotes the charset; all three spellings
    // must come out the same, the type in lower case and the charset without quotes.
    EXPECT_EQ("application/rss+xml", type);
    EXPECT_EQ("UTF-8", charset);
    int32_t length = 0;
    ch->GetContentLength(&length);
    EXPECT_EQ(c.length, length);
    // Lets the server finish its script before Received is compared with the whole request.
    EXPECT_TRUE(srv.Wait());
    EXPECT_EQ("GET /feed?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv.Port()) +
                  "\r\nUser-Agent: Tarnwick\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n",
              srv.Received());
  }
}

TEST_F(HttpChannel, AnErrorStatusIsAnAnswer) {
  ScriptedServer srv(Serve({"P: HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "X"}));
  nsRefPtr<Recorder> rec = new Recorder();
  nsCOMPtr<nsIChannel> ch;
  // A 404 is a successful fetch with a body, so callers must look at the status themselves; the
  // nsresult does not tell them.
  ASSERT_EQ(NS_OK, Fetch(Url(srv.Port()), rec, &ch));
  EXPECT_EQ(404u, rec->status);
  EXPECT_EQ("gone", rec->body);
  nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(ch);
  ASSERT_TRUE(http);
  uint32_t status = 0;
  EXPECT_EQ(NS_OK, http->GetResponseStatus(&status));
  EXPECT_EQ(404u, status);
}

TEST_F(HttpChannel, RedirectsAreFollowedWithinBoundsAndWebSchemes) {
  // Builds the chain backwards, because each redirect has to name the port of a server that
  // already runs. The first entry of aServers gives the final answer and the last is asked first.
  // A length of 6 makes 5 redirects. The caller owns the servers, which must live until the fetch
  // is over.
  auto chain = [](int aLength, const std::string& aLast, std::vector<std::unique_ptr<ScriptedServer>>& aServers) {
    aServers.clear();
    aServers.push_back(std::make_unique<ScriptedServer>(Serve({"P: " + aLast, "X"})));
    for (int i = 1; i < aLength; ++i) {
      std::string to = Url(aServers.back()->Port(), "/next");
      aServers.push_back(std::make_unique<ScriptedServer>(
          Serve({"P: HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 3\r\n\r\nxyz", "X"})));
    }
    return Url(aServers.back()->Port());
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  {
    nsRefPtr<Recorder> rec = new Recorder();
    nsCOMPtr<nsIChannel> ch;
    std::string first = chain(6, ok, servers);
    ASSERT_EQ(NS_OK, Fetch(first, rec, &ch)) << "five redirects";
    EXPECT_EQ((std::vector<std::string>{"start 200", "stop"}), rec->events);
    EXPECT_EQ("ok", rec->body) << "no redirect's body reaches the listener";
    nsCOMPtr<nsIURI> uri, original;
    ch->GetURI(getter_AddRefs(uri));
    ch->GetOriginalURI(getter_AddRefs(original));
    // GetURI follows the redirects to the final server, while GetOriginalURI keeps the address the
    // channel was made with.
    EXPECT_EQ(Url(servers.front()->Port(), "/next"), Spec(uri));
    EXPECT_EQ(first, Spec(original));
  }
  {
    nsRefPtr<Recorder> rec = new Recorder();
    EXPECT_EQ(NS_ERROR_REDIRECT_LOOP, Fetch(chain(7, ok, servers), rec)) << "six redirects";
    // No final response was accepted, so the start carries no status, but it still comes before
    // the stop.
    EXPECT_EQ((std::vector<std::string>{"start", "stop"}), rec->events);
    EXPECT_EQ("", rec->body);
  }
  // A web server must not be able to steer the channel to local files or to other protocols, so
  // the redirect ends the request with an error and no body.
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,x", "mailbox:///tmp/x"}) {
    SCOPED_TRACE(target);
    ScriptedServer srv(Serve({"P: HTTP/1.1 301 Moved\r\nLocation: "s + target + "\r\nContent-Length: 0\r\n\r\n", "X"}));
    nsRefPtr<Recorder> rec = new Recorder();
    EXPECT_EQ(NS_ERROR_UNKNOWN_PROTOCOL, Fetch(Url(srv.Port()), rec));
    EXPECT_EQ("", rec->body);
  }
}

TEST_F(HttpChannel, HostileRepliesEndInAClearError) {
  // Chunk size 100000 is hexadecimal, 1048576 bytes, and matches each SEND: the redirect's chunks
  // are well formed but never finish, so even a body that is thrown away needs a bound. The huge
  // chunk size has more than sixteen hex digits and does not fit in 64 bits. The cut body delivers
  // 5 of 100 promised bytes.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    nsresult want;
  } cases[] = {
      {"endless redirect body", {"P: HTTP/1.1 302 Found\r\nLocation: /x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "100000\r\n", "SEND 1048576", "P: \r\n100000\r\n", "SEND 1048576", "X"},
       NS_ERROR_FILE_TOO_BIG},
      {"huge chunk size", {"P: HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", "X"},
       NS_ERROR_ILLEGAL_VALUE},
      {"one megabyte header line", {"P: HTTP/1.1 200 OK\r\nX-Long: ", "SEND 1048576", "X"}, NS_ERROR_ILLEGAL_VALUE},
      {"not HTTP", {"P: +OK POP3 ready\r\n", "X"}, NS_ERROR_ILLEGAL_VALUE},
      {"cut inside the body", {"P: HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", "X"},
       NS_ERROR_NET_INTERRUPT},
      {"cut inside the headers", {"P: HTTP/1.1 200 OK\r\nContent-Le", "X"}, NS_ERROR_NET_INTERRUPT},
      {"silence", {"WAIT 3000", "X"}, NS_ERROR_NET_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(Serve(c.steps));
    nsRefPtr<Recorder> rec = new Recorder();
    EXPECT_EQ(c.want, Fetch(Url(srv.Port()), rec));
    EXPECT_EQ("stop", rec->events.back());
    // However the reply fails, the listener hears exactly one stop, and hears it last.
    EXPECT_EQ(1, std::count(rec->events.begin(), rec->events.end(), "stop"));
  }
}

TEST_F(HttpChannel, TheListenerBoundsALongBody) {
  // 100 MB on offer: the channel holds none of it, the reader stops it.
  ScriptedServer srv(Serve({"P: HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n", "SEND 4194304", "WAIT 3000", "X"}));
  nsRefPtr<Recorder> rec = new Recorder();
  // Cancels at 1048576 bytes. The server sends four times that, so a body below 4 MB shows that
  // the rest was held back.
  rec->cancelAfter = 1u << 20;
  EXPECT_EQ(NS_ERROR_FILE_TOO_BIG, Fetch(Url(srv.Port()), rec));
  EXPECT_EQ((std::vector<std::string>{"start 200", "stop"}), rec->events);
  EXPECT_GE(rec->body.size(), size_t(1) << 20);
  EXPECT_LT(rec->body.size(), size_t(4) << 20) << "nothing after the cancel reaches the listener";
}

TEST_F(HttpChannel, CancelBeforeAnyAnswerEndsFromAnEvent) {
  ScriptedServer srv(Serve({"WAIT 2000", "X"}));
  nsRefPtr<Recorder> rec = new Recorder();
  nsCOMPtr<nsIChannel> ch = Channel(Url(srv.Port()));
  ASSERT_TRUE(ch);
  ASSERT_EQ(NS_OK, ch->AsyncOpen(rec, nullptr));
  // Cancel returns before the listener hears anything; start and stop follow from the event loop,
  // still as a pair and with the reason given here.
  EXPECT_EQ(NS_OK, ch->Cancel(NS_BINDING_ABORTED));
  EXPECT_TRUE(rec->events.empty()) << "nothing is heard inside Cancel";
  ASSERT_TRUE(SpinUntil([&] { return rec->stopped; }));
  EXPECT_EQ(NS_BINDING_ABORTED, rec->result);
  EXPECT_EQ((std::vector<std::string>{"start", "stop"}), rec->events);
  // Holds even after the request has ended: a new fetch needs a new channel.
  EXPECT_EQ(NS_ERROR_IN_PROGRESS, ch->AsyncOpen(rec, nullptr)) << "a channel opens once";
}

TEST_F(HttpChannel, OnlyItsOwnSchemesAndOnlineMode) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  // Nothing has to listen on this port, since the only open in this test is refused while offline.
  nsCOMPtr<nsIChannel> ch = Channel("http://127.0.0.1:9/");
  nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(ch);
  ASSERT_TRUE(http);
  nsCString method;
  http->GetRequestMethod(method);
  EXPECT_EQ("GET", method);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, http->SetRequestMethod(nsCString("POST")));
  uint32_t status = 1;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, http->GetResponseStatus(&status));
  ASSERT_EQ(NS_OK, io->SetOffline(PR_TRUE));
  nsRefPtr<Recorder> rec = new Recorder();
  // EXPECT rather than ASSERT, so that a failure still reaches the next line; the offline state
  // belongs to the shared service and would spoil later tests.
  EXPECT_EQ(NS_ERROR_OFFLINE, ch->AsyncOpen(rec, nullptr));
  io->SetOffline(PR_FALSE);
  EXPECT_TRUE(rec->events.empty());
}

TEST_F(HttpChannel, OpenReadsTheWholeBody) {
  ScriptedServer srv(Serve({"P: HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nblock!", "X"}));
  nsCOMPtr<nsIChannel> ch = Channel(Url(srv.Port()));
  ASSERT_TRUE(ch);
  nsCOMPtr<nsIInputStream> in;
  ASSERT_EQ(NS_OK, ch->Open(getter_AddRefs(in)));
  char buf[16];
  uint32_t n = 0;
  // One read must give the whole body. The buffer is larger than the 6 bytes, so surplus bytes
  // would show up too.
  ASSERT_EQ(NS_OK, in->Read(buf, sizeof buf, &n));
  EXPECT_EQ("block!", std::string(buf, n));
}

class HttpsChannel : public HttpChannel {
 protected:
  static void SetUpTestSuite() {
    // A static local, so the CA is set up once per process even if the suite runs repeatedly.
    static bool trusted = TW_TrustTestCA();
    ASSERT_TRUE(trusted) << "test certificates could not be made (is openssl installed?)";
  }
};

TEST_F(HttpsChannel, CertificatesAreChecked) {
  const TestCerts& certs = TW_GetTestCerts();
  struct Case {
    const char* name;
    std::string cert;
    bool ok;
  } cases[] = {
      {"signed by the trusted CA", certs.serverCert, true},
      {"another host's", certs.otherHostCert, false},
      {"self-signed", certs.selfSignedCert, false},
      {"expired", certs.expiredCert, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four certificates are served with the same key, so the cases differ only in the
    // certificate. Declared before srv, which is given its address, and therefore destroyed after
    // it.
    ScriptedServer::Tls tls{c.cert, certs.serverKey};
    std::vector<std::string> steps = {"TLS"};
    // A refused certificate should end the connection before any request, so only the good case
    // gets the steps that read one and reply.
    if (c.ok) {
      auto rest = Serve({"P: HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret", "X"});
      steps.insert(steps.end(), rest.begin(), rest.end());
    }
    ScriptedServer srv(steps, &tls);
    nsRefPtr<Recorder> rec = new Recorder();
    nsCOMPtr<nsIChannel> ch;
    nsresult rv = Fetch(Url(srv.Port(), "/feed", "https"), rec, &ch);
    nsCOMPtr<nsISupports> info;
    ch->GetSecurityInfo(getter_AddRefs(info));
    if (c.ok) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ("secret", rec->body);
      EXPECT_TRUE(info);
    } else {
      EXPECT_TRUE(NS_FAILED(rv));
      EXPECT_EQ("", rec->body);
      // A failed result alone would not show this: the request must not leave before the
      // certificate has been accepted.
      EXPECT_EQ(std::string::npos, srv.Received().find("GET ")) << "nothing sent to a refused server";
    }
  }
}
