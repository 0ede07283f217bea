// The web client against scripted servers: framing, the request it sends,
// redirects and their bounds, caps, silence, and TLS with the test CA.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "nsHttpGet.h"
#include "nsScriptedServer.h"
#include "nsTestCerts.h"

using namespace std::string_literals;

namespace {

// Must match what Request below spells out: the GET line, Host, User-Agent, Accept,
// Accept-Encoding, Connection and the blank line make 7. A header added to the client needs both
// changed.
constexpr int kRequestLines = 7;  // request line, five headers, blank line

std::string Url(uint16_t aPort, const std::string& aPath = "/feed", const char* aScheme = "http") {
  return std::string(aScheme) + "://127.0.0.1:" + std::to_string(aPort) + aPath;
}

// Reads the whole request (checked through Received), then plays aSteps.
std::vector<std::string> Serve(std::vector<std::string> aSteps) {
  // One "C: ?" entry stands for one request line, so the caller's steps begin at index 7 and the
  // server replies after the blank line.
  std::vector<std::string> script(kRequestLines, "C: ?");
  script.insert(script.end(), aSteps.begin(), aSteps.end());
  return script;
}

// The dependent string borrows aUrl's buffer, which outlives the call. Tests that pass no limits
// run with the defaults of nsHttpGetLimits.
nsresult Get(const std::string& aUrl, nsHttpGetResult& aResult, nsHttpGetLimits aLimits = {}) {
  return NS_HttpGet(nsDependentCString(aUrl.c_str()), aLimits, aResult);
}

std::string Str(const nsCString& aText) { return std::string(aText.data(), aText.size()); }

// The exact bytes expected on the wire. Tests compare the whole string, so the order of the
// headers counts as well as their presence.
std::string Request(uint16_t aPort, const std::string& aPath) {
  return "GET " + aPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(aPort) +
         "\r\nUser-Agent: Tarnwick\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

}  // namespace

TEST(HttpGet, FramingsGiveTheSameBytes) {
  // The s suffix keeps the NUL inside the text: 5 + 1 + 5 + 2 = 13 bytes, the Content-Length of
  // the first case. A plain literal would end after "hello".
  const std::string body = "hello\0world\r\n"s;
  struct Case {
    const char* name;
    // The chunked reply splits the body into 5 and 8 bytes, with the NUL opening the second chunk.
    // The extension ";x=y" and the trailer after the zero chunk must not show up in the body.
    std::string reply;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: 13\r\n\r\n" + body},
      {"chunked", "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5\r\nhello\r\n8;x=y\r\n\0world\r\n\r\n0\r\nTrailer: t\r\n\r\n"s},
      {"until close", "HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(Serve({"P: " + c.reply, "X"}));
    nsHttpGetResult r;
    // The query belongs to the request and the fragment does not, which is why the expected path
    // below ends at "a=1".
    ASSERT_EQ(NS_OK, Get(Url(srv.Port(), "/feed?a=1#frag"), r));
    EXPECT_EQ(200u, r.status);
    EXPECT_EQ("application/rss+xml", Str(r.contentType));
    EXPECT_EQ(body, r.body);
    EXPECT_TRUE(srv.Wait());
    // No fragment, no cookie, nothing but the fixed headers.
    EXPECT_EQ(Request(srv.Port(), "/feed?a=1"), srv.Received());
  }
}

TEST(HttpGet, AnErrorStatusIsAnsweredNotFailed) {
  ScriptedServer srv(Serve({"P: HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", "X"}));
  nsHttpGetResult r;
  // NS_OK means that a reply was received and parsed, so callers have to look at status to tell a
  // 404 from a 200.
  ASSERT_EQ(NS_OK, Get(Url(srv.Port()), r));
  EXPECT_EQ(404u, r.status);
}

TEST(HttpGet, RedirectsAreFollowedWithinBoundsAndWebSchemes) {
  // A chain of servers, each sending the client on to the next.
  auto chain = [](int aLength, const std::string& aLast, std::vector<std::unique_ptr<ScriptedServer>>& aServers) {
    // The vector is used for two chains, so the servers of the earlier one are dropped first.
    aServers.clear();
    // Chains are built from the end, because a redirect has to name the port of a server that
    // already exists. The final server is therefore front() and the entry point is back().
    aServers.push_back(std::make_unique<ScriptedServer>(Serve({"P: " + aLast, "X"})));
    // aLength counts servers, the final one included: 6 servers make 5 redirects.
    for (int i = 1; i < aLength; ++i) {
      std::string to = Url(aServers.back()->Port(), "/next");
      aServers.push_back(std::make_unique<ScriptedServer>(
          Serve({"P: HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 3\r\n\r\nxyz", "X"})));
    }
    return Url(aServers.back()->Port());
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  nsHttpGetResult r;
  EXPECT_EQ(NS_OK, Get(chain(6, ok, servers), r)) << "five redirects";
  // Each redirect carries the body "xyz", which must not be mixed into the final one.
  EXPECT_EQ("ok", r.body);
  EXPECT_EQ(Url(servers.front()->Port(), "/next"), Str(r.finalUrl));
  EXPECT_EQ(NS_ERROR_REDIRECT_LOOP, Get(chain(7, ok, servers), r)) << "six redirects";
  // The same result object still held "ok" from the chain before, so this shows that a failed
  // fetch clears the old body.
  EXPECT_EQ("", r.body);

  // A redirect is held to the same schemes as a first URL, so a web server cannot point the client
  // at a local file or mailbox.
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/plain,x", "mailbox:///tmp/x"}) {
    SCOPED_TRACE(target);
    ScriptedServer srv(Serve({"P: HTTP/1.1 301 Moved\r\nLocation: "s + target + "\r\nContent-Length: 0\r\n\r\n", "X"}));
    EXPECT_EQ(NS_ERROR_UNKNOWN_PROTOCOL, Get(Url(srv.Port()), r));
    EXPECT_EQ("", r.body);
  }
}

TEST(HttpGet, OnlyWebUrlsAreFetched) {
  nsHttpGetResult r;
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "mailbox:///etc/passwd", "/etc/passwd"}) {
    SCOPED_TRACE(url);
    nsresult rv = Get(url, r);
    // A URL may be turned down by the parser or by the scheme check; the test accepts either
    // error.
    EXPECT_TRUE(rv == NS_ERROR_UNKNOWN_PROTOCOL || rv == NS_ERROR_MALFORMED_URI) << std::hex << unsigned(rv);
  }
}

TEST(HttpGet, AUrlCannotAddHeaders) {
  // The URL parser escapes what it can; whatever still ends a line is refused.
  ScriptedServer srv(Serve({"P: HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "X"}));
  nsHttpGetResult r;
  nsresult rv = Get(Url(srv.Port(), "/a\r\nCookie: x=1\r\n"), r);
  if (NS_SUCCEEDED(rv)) {
    srv.Wait();
    // The search includes the line break, since "Cookie:" is harmless as escaped text inside the
    // path and counts as a header just at the start of a line.
    EXPECT_EQ(std::string::npos, srv.Received().find("\r\nCookie:"));
  } else {
    EXPECT_EQ(NS_ERROR_MALFORMED_URI, rv);
  }
}

TEST(HttpGet, HostileRepliesEndInAClearError) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    nsresult want;
  } cases[] = {
      {"declared body over the cap", {"P: HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n", "SEND 4000", "X"},
       NS_ERROR_FILE_TOO_BIG},
      {"body without length over the cap", {"P: HTTP/1.0 200 OK\r\n\r\n", "SEND 4096", "X"}, NS_ERROR_FILE_TOO_BIG},
      {"chunks over the cap", {"P: HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n", "SEND 2048",
                               "P: \r\n800\r\n", "SEND 2048", "X"},
       NS_ERROR_FILE_TOO_BIG},
      {"endless redirect body", {"P: HTTP/1.1 302 Found\r\nLocation: /x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "1000\r\n", "SEND 4096", "P: \r\n1000\r\n", "SEND 4096", "X"},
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
  nsHttpGetLimits limits;
  // With a cap of 3000, the declared 4000 is too much at once, while two chunks of 0x800 (2048)
  // bytes each fit alone and exceed it together at 4096. The redirect body counts against the cap
  // too.
  limits.maxBodyBytes = 3000;
  // This limit ends the "silence" case, in which the server reads the request and then sends
  // nothing.
  limits.timeoutSeconds = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(Serve(c.steps));
    nsHttpGetResult r;
    EXPECT_EQ(c.want, Get(Url(srv.Port()), r, limits));
    EXPECT_EQ("", r.body);
    // An emptied string can still hold its buffer, so the capacity is checked too: at most 1 MiB
    // may remain after a refusal.
    EXPECT_LE(r.body.capacity(), size_t(1) << 20);
  }
}

class HttpsGet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static local is initialised once per process, so the CA is not set up again if the suite
    // is repeated.
    static bool trusted = TW_TrustTestCA();
    ASSERT_TRUE(trusted) << "test certificates could not be made (is openssl installed?)";
  }
};

TEST_F(HttpsGet, CertificatesAreChecked) {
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
    // The four cases share one key and differ in the certificate alone.
    ScriptedServer::Tls tls{c.cert, certs.serverKey};
    // For a bad certificate the script ends with the handshake, as no request line is expected to
    // follow it.
    std::vector<std::string> steps = {"TLS"};
    if (c.ok) {
      auto rest = Serve({"P: HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret", "X"});
      steps.insert(steps.end(), rest.begin(), rest.end());
    }
    ScriptedServer srv(steps, &tls);
    nsHttpGetResult r;
    nsresult rv = Get(Url(srv.Port(), "/feed", "https"), r);
    if (c.ok) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_EQ("secret", r.body);
    } else {
      EXPECT_TRUE(NS_FAILED(rv));
      EXPECT_EQ("", r.body);
      // The certificate has to be judged before the request is written; checking it afterwards
      // would already have given the URL away.
      EXPECT_EQ(std::string::npos, srv.Received().find("GET ")) << "nothing sent to a refused server";
    }
  }
}
