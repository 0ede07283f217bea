// SMTP logins through the authentication modules against scripted
// servers: the NTLM exchange, GSSAPI's first token and its cancel, and the
// fallback when GSSAPI cannot start.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include "SmtpTestUtils.h"
#include "nsBase64.h"
#include "nsKerberosRealm.h"
#include "nsScriptedServer.h"

using namespace smtptest;

namespace {

using Script = std::vector<std::string>;

// Drives SMTP logins against two kinds of server. Most tests join script pieces into one
// conversation, in which "S:" lines are sent by the server and "C:" lines are expected from the
// client; SecureSend plays it and returns the lines that differed. A client line that cannot be
// known beforehand is written as a placeholder in brackets, which counts as one mismatch, and is
// then checked from the received text. A complete GSSAPI login needs real cryptography, so
// GssapiSmtpPeer answers that one live.
Script Join(std::initializer_list<Script> aParts) {
  Script out;
  for (const Script& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Script kGreet = {"S: 220 mx.test ESMTP", "C: EHLO client.test"};
const Script kEnvelope = {"C: MAIL FROM:<sender@example.org>", "S: 250 ok", "C: RCPT TO:<rcpt@example.net>",
                          "S: 250 ok", "C: DATA", "S: 354 go"};
// The empty "C: " line separates headers from body, and the single dot ends the message.
const Script kBody = {"C: Subject: hi", "C: ", "C: body", "C: .", "S: 250 queued", "C: QUIT", "S: 221 bye"};
// Serves both as the expected client line and as the mark after which LineAfter finds the answer.
const char kNegotiate[] = "TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=";
const char kChallenge[] = "TlRMTVNTUAACAAAADAAMADAAAAAFgggAASNFZ4mrze8AAAAAAAAAAAAAAAA8AAAARABvAG0AYQBpAG4A";
// The CRAM-MD5 example: user tim, password tanstaaftanstaaf.
const Script kCram = {"C: AUTH CRAM-MD5", "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5jb20+",
                      "C: dGltIGRhODU2OGVkMmRiNGRiZmFlZWMxY2M1MmJkMjY5Y2Nm", "S: 235 ok"};

// The line of aReceived after the one that begins with aBefore.
std::string LineAfter(const std::string& aReceived, const std::string& aBefore) {
  // The text may begin in the middle of a line, so the first token is found both alone and behind
  // "AUTH NTLM ".
  size_t at = aReceived.find(aBefore);
  if (at == std::string::npos) return "";
  at = aReceived.find("\r\n", at);
  if (at == std::string::npos) return "";
  at += 2;
  // If no line end follows, the length becomes huge and substr returns the rest of the text.
  return aReceived.substr(at, aReceived.find("\r\n", at) - at);
}

// Points the Kerberos library at nothing: no ticket can be found.
class NoKerberos {
 public:
  // Remembers both variables before changing them. An unset one is stored as "\1", because an
  // empty string is a value a variable can really have.
  NoKerberos() {
    for (const char* n : {"KRB5_CONFIG", "KRB5CCNAME"}) {
      const char* v = getenv(n);
      saved.emplace_back(n, v ? v : "\1");
    }
    setenv("KRB5_CONFIG", "/dev/null", 1);
    setenv("KRB5CCNAME", "FILE:/nonexistent/tw-no-ccache", 1);
  }
  ~NoKerberos() {
    // Restoring matters to the tests that follow in the same process, which may need a working
    // Kerberos setup.
    for (const auto& [n, v] : saved) {
      if (v == "\1") unsetenv(n.c_str());
      else setenv(n.c_str(), v.c_str(), 1);
    }
  }
  std::vector<std::pair<std::string, std::string>> saved;
};

// One connection of an SMTP server that plays the server side of a SASL
// GSSAPI login with the realm's keytab, then takes the message.
class GssapiSmtpPeer {
 public:
  // The zeroed address asks for port 0, so the system picks a free one and getsockname tells
  // which. The socket listens before the thread starts, so a client can connect as soon as the
  // constructor returns.
  GssapiSmtpPeer() {
    mListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(mListen, 1);
    getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
    mThread = std::thread([this] { Run(); });
  }
  ~GssapiSmtpPeer() {
    // Wakes an accept that no client ever answered; otherwise the join below would wait forever.
    // The descriptor is closed after the thread has ended.
    shutdown(mListen, SHUT_RDWR);
    if (mThread.joinable()) mThread.join();
    close(mListen);
  }
  uint16_t Port() const { return mPort; }
  // Call this before reading the results: the thread writes them without a lock, and the join
  // makes them visible here.
  void Wait() {
    if (mThread.joinable()) mThread.join();
  }
  std::string layerAnswer, client, error;
  bool loggedIn = false;
  // The SASL GSSAPI offer: a bit mask of the security layers, then a three-byte maximum size,
  // 0x001000 or 4096. The length is given because the bytes include zeros.
  std::string offer = std::string("\x07\x00\x10\x00", 4);

 private:
  bool Send(const std::string& aLine) {
    std::string l = aLine + "\r\n";
    return write(mConn, l.data(), l.size()) == ssize_t(l.size());
  }
  // Returns one line without its line end and keeps surplus bytes in mBuffer for the next call.
  // False means the connection closed, failed or timed out.
  bool Read(std::string& aLine) {
    for (;;) {
      size_t end = mBuffer.find("\r\n");
      if (end != std::string::npos) {
        aLine = mBuffer.substr(0, end);
        mBuffer.erase(0, end + 2);
        return true;
      }
      char buf[4096];
      ssize_t n = read(mConn, buf, sizeof buf);
      if (n <= 0) return false;
      mBuffer.append(buf, size_t(n));
    }
  }
  static std::string Decode(const std::string& aText) {
    nsCString raw;
    NS_Base64Decode(nsCString(aText), raw);
    return raw;
  }
  static std::string Encode(const std::string& aRaw) {
    nsCString b64;
    NS_Base64Encode(nsCString(aRaw), b64);
    return b64;
  }
  void Run() {
    mConn = accept(mListen, nullptr, nullptr);
    if (mConn < 0) return;
    // Ten seconds without data end a read, so a silent client cannot keep the thread, and with it
    // Wait, blocked.
    timeval tv{10, 0};
    setsockopt(mConn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Converse();
    close(mConn);
  }
  void Converse() {
    std::string line;
    GssapiAcceptor acceptor;
    // The chain runs from left to right and stops at the first step that fails: greeting, EHLO,
    // capabilities, then the AUTH line with its first token.
    if (!Send("220 mx.test ESMTP") || !Read(line) || !Send("250-mx.test\r\n250-AUTH GSSAPI\r\n250 HELP") ||
        !Read(line) || line.rfind("AUTH GSSAPI ", 0) != 0) {
      error = "no AUTH GSSAPI: " + line;
      return;
    }
    // "AUTH GSSAPI " is 12 characters long; the token follows it.
    std::string token = Decode(line.substr(12)), reply;
    bool established = false;
    while (!established) {
      if (!acceptor.Accept(token, reply, established)) {
        error = "context refused";
        Send("535 no");
        return;
      }
      // The reply is sent even in the round that completes the context, and the client's response
      // to it is read here. That response is what the check after the loop expects to be empty.
      if (!Send("334 " + Encode(reply)) || !Read(line)) return;
      token = Decode(line);
    }
    client = acceptor.ClientName();
    // The answer to the last context token is empty.
    if (!token.empty()) {
      error = "unexpected token after the context";
      return;
    }
    // With the context in place the layer offer travels wrapped, and the client's choice must come
    // back wrapped too.
    if (!Send("334 " + Encode(acceptor.Wrap(offer))) || !Read(line)) return;
    if (!acceptor.Unwrap(Decode(line), layerAnswer)) {
      error = "layer answer not wrapped";
      Send("535 no");
      return;
    }
    loggedIn = true;
    Send("235 ok");
    // Text that matches no command, such as the message after DATA, is read without an answer.
    while (Read(line)) {
      if (line.rfind("MAIL FROM:", 0) == 0 || line.rfind("RCPT TO:", 0) == 0) Send("250 ok");
      else if (line == "DATA") Send("354 go");
      else if (line == ".") Send("250 queued");
      else if (line == "QUIT") {
        Send("221 bye");
        return;
      }
    }
  }
  int mListen = -1, mConn = -1;
  uint16_t mPort = 0;
  std::string mBuffer;
  std::thread mThread;
};

// Sends the test message with secure authentication as aUser; the
// server's mismatches, and what it received in aReceived.
std::vector<std::string> SecureSend(const Script& aScript, const char* aUser, const char* aPassword,
                                    std::string* aReceived) {
  // The server must be listening before the send starts, and Wait must come before its records are
  // read.
  ScriptedServer srv(aScript);
  Send send;
  send.server->useSecAuth = true;
  send.server->user = nsCString(aUser);
  send.server->password = nsCString(aPassword);
  EXPECT_TRUE(send.Run(srv.Port()));
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  EXPECT_TRUE(srv.Wait());
  *aReceived = srv.Received();
  return srv.Mismatches();
}

bool HaveRealm() {
  if (KerberosRealm::Installed()) return true;
  // ADD_FAILURE is used because FAIL returns without a value, which a bool function does not
  // allow. The caller still skips, but the failure stands.
  if (getenv("CI") && std::string(getenv("CI")) == "true") ADD_FAILURE() << "krb5-kdc missing under CI";
  return false;
}

}  // namespace

TEST(SmtpModuleLogin, GssapiLogsInWithTheTicket) {
  if (!HaveRealm()) GTEST_SKIP() << "needs the Debian package krb5-kdc";
  // The service is named after the address the client connects to, as the ticket is requested for
  // that host.
  KerberosRealm realm({{"tim", "tim's pw"}}, {"smtp/127.0.0.1"});
  ASSERT_TRUE(realm.Started()) << realm.Error();
  ASSERT_TRUE(realm.Kinit("tim", "tim's pw")) << realm.Error();
  GssapiSmtpPeer peer;
  Send send;
  send.server->useSecAuth = true;
  send.server->user = nsCString("tim");
  send.server->password = nsCString();  // none needed, none asked
  ASSERT_TRUE(send.Run(peer.Port()));
  peer.Wait();
  EXPECT_EQ(NS_OK, send.listener->exitCode);
  EXPECT_EQ("", peer.error);
  EXPECT_TRUE(peer.loggedIn);
  EXPECT_EQ(std::string("tim@") + KerberosRealm::kRealm, peer.client);
  // The client's choice: layer 1, meaning no protection, a size of zero, and the user name. That
  // is 4 + 3 = 7 bytes, with the length given because of the zeros.
  EXPECT_EQ(std::string("\x01\0\0\0tim", 7), peer.layerAnswer);
  EXPECT_EQ(0, send.server->prompted);
}

TEST(SmtpModuleLogin, NtlmExchange) {
  Script script = Join({kGreet,
                        {"S: 250-mx.test\r\n250-AUTH NTLM PLAIN\r\n250 HELP", std::string("C: AUTH NTLM ") + kNegotiate,
                         std::string("S: 334 ") + kChallenge, "C: (the answer)", "S: 235 ok"},
                        kEnvelope, kBody});
  std::string got;
  std::vector<std::string> mismatches = SecureSend(script, "EXAMPLE\\alice", "s3cret", &got);
  // The one mismatch is the placeholder; a second would mean the client left the script.
  ASSERT_EQ(1u, mismatches.size()) << testing::PrintToString(mismatches);
  std::string answer = LineAfter(got, kNegotiate);
  nsCString raw;
  ASSERT_EQ(NS_OK, NS_Base64Decode(nsCString(answer), raw));
  ASSERT_GT(raw.size(), 64u);
  // Eight bytes of signature including its zero, then message type 3 as a little-endian number;
  // memcmp looks past the zeros.
  EXPECT_EQ(0, memcmp(raw.data(), "NTLMSSP\0\3\0\0\0", 12));
  // The user name is carried as UTF-16, two bytes to a letter, hence ten bytes.
  EXPECT_NE(std::string::npos, raw.find(std::string("a\0l\0i\0c\0e\0", 10)));
  EXPECT_EQ(std::string::npos, got.find("s3cret"));
  EXPECT_EQ(std::string::npos, raw.find("s3cret"));
}

TEST(SmtpModuleLogin, MsnSendsTheNtlmTokensAlone) {
  // Here the mechanism is sent alone, and the first token follows the server's prompt on a line
  // without "AUTH NTLM".
  Script script = Join({kGreet,
                        {"S: 250-mx.test\r\n250-AUTH MSN\r\n250 HELP", "C: AUTH MSN", "S: 334 VXNlcm5hbWU6",
                         std::string("C: ") + kNegotiate, std::string("S: 334 ") + kChallenge, "C: (the answer)",
                         "S: 235 ok"},
                        kEnvelope, kBody});
  std::string got;
  std::vector<std::string> mismatches = SecureSend(script, "alice", "s3cret", &got);
  ASSERT_EQ(1u, mismatches.size()) << testing::PrintToString(mismatches);
  nsCString raw;
  ASSERT_EQ(NS_OK, NS_Base64Decode(nsCString(LineAfter(got, kNegotiate)), raw));
  EXPECT_EQ(0, memcmp(raw.data(), "NTLMSSP\0\3\0\0\0", 12));
}

TEST(SmtpModuleLogin, CramMd5RefusedFallsBackToNtlm) {
  // CRAM-MD5 comes first; refused, NTLM is next.
  Script script = Join({kGreet,
                 {"S: 250-mx.test\r\n250-AUTH NTLM CRAM-MD5\r\n250 HELP", "C: AUTH CRAM-MD5", "S: 535 no",
                  std::string("C: AUTH NTLM ") + kNegotiate, std::string("S: 334 ") + kChallenge, "C: (the answer)",
                  "S: 235 ok"},
                 kEnvelope,
                 kBody});
  std::string got;
  std::vector<std::string> mismatches = SecureSend(script, "tim", "tanstaaftanstaaf", &got);
  // The server lists NTLM first, so the single mismatch also proves that the order is the client's
  // own choice.
  EXPECT_EQ(1u, mismatches.size()) << testing::PrintToString(mismatches);
}

TEST(SmtpModuleLogin, GssapiWithoutTicketFallsBackBeforeSendingAnything) {
  NoKerberos none;
  Script script = Join({kGreet, {"S: 250-mx.test\r\n250-AUTH GSSAPI CRAM-MD5\r\n250 HELP"}, kCram, kEnvelope, kBody});
  std::string got;
  std::vector<std::string> mismatches = SecureSend(script, "tim", "tanstaaftanstaaf", &got);
  // The script has no placeholder, so even one AUTH GSSAPI line from the client would appear here.
  EXPECT_EQ(std::vector<std::string>{}, mismatches);
}

TEST(SmtpModuleLogin, GssapiFirstTokenIsForTheConfiguredHostAndABadReplyIsCancelled) {
  if (!HaveRealm()) GTEST_SKIP() << "needs the Debian package krb5-kdc";
  KerberosRealm realm({{"tim", "tim's pw"}}, {"smtp/127.0.0.1"});
  ASSERT_TRUE(realm.Started()) << realm.Error();
  ASSERT_TRUE(realm.Kinit("tim", "tim's pw")) << realm.Error();
  // The server's reply is not a usable token. The client answers "*" to cancel, waits for the 501
  // and then logs in with CRAM-MD5 on the same connection.
  Script script = Join({kGreet,
                        {"S: 250-mx.test\r\n250-AUTH GSSAPI CRAM-MD5\r\n250 HELP", "C: (first token)",
                         "S: 334 YWJjZA==", "C: *", "S: 501 cancelled"},
                        kCram,
                        kEnvelope,
                        kBody});
  std::string got;
  std::vector<std::string> mismatches = SecureSend(script, "tim", "tanstaaftanstaaf", &got);
  ASSERT_EQ(1u, mismatches.size()) << testing::PrintToString(mismatches);
  ASSERT_EQ(0u, got.find("EHLO client.test\r\nAUTH GSSAPI ")) << got;
  std::string first = got.substr(got.find("AUTH GSSAPI ") + 12);
  first = first.substr(0, first.find("\r\n"));
  nsCString raw;
  ASSERT_EQ(NS_OK, NS_Base64Decode(nsCString(first), raw));
  ASSERT_GT(raw.size(), 16u);
  EXPECT_EQ('\x60', raw[0]);  // a GSS-API initial context token
  // The ticket in it was issued for the service on the configured host.
  EXPECT_NE(std::string::npos, realm.Log().find("smtp/127.0.0.1@")) << realm.Log();
  EXPECT_EQ(std::string::npos, realm.Log().find("mx.test"));  // the name the server gave itself
}

TEST(SmtpModuleLogin, GssapiServerThatKeepsAskingAfterTheCancelIsLeft) {
  if (!HaveRealm()) GTEST_SKIP() << "needs the Debian package krb5-kdc";
  KerberosRealm realm({{"tim", "tim's pw"}}, {"smtp/127.0.0.1"});
  ASSERT_TRUE(realm.Started()) << realm.Error();
  ASSERT_TRUE(realm.Kinit("tim", "tim's pw")) << realm.Error();
  Script script = Join({kGreet,
                        {"S: 250-mx.test\r\n250-AUTH GSSAPI\r\n250 HELP", "C: (first token)", "S: 334 YWJjZA==",
                         "C: *", "S: 334 YWJjZA==", "C: QUIT", "S: 221 bye"}});
  // Played by hand instead of through SecureSend, which expects the send to succeed. No other
  // mechanism is offered, so nothing is left to fall back on.
  ScriptedServer srv(script);
  Send send;
  send.server->useSecAuth = true;
  send.server->user = nsCString("tim");
  ASSERT_TRUE(send.Run(srv.Port()));
  EXPECT_TRUE(NS_FAILED(send.listener->exitCode));
  EXPECT_TRUE(srv.Wait());
  EXPECT_EQ(1u, srv.Mismatches().size()) << testing::PrintToString(srv.Mismatches());
  // After the second 334 the client quits; it does not send another "*".
  EXPECT_EQ(std::string::npos, srv.Received().find("*\r\n*"));
}
