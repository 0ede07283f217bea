// TLS over the socket transport: "ssl" and "starttls" connections to the
// scripted server (NSS on the server side) and to openssl s_server, each
// way a certificate or handshake can fail, exceptions, and the STARTTLS
// injection case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include "nsSocketTestUtil.h"
#include "nsICertOverrideService.h"
#include "nsISSLSocketControl.h"
#include "nsISocketProvider.h"
#include "nsScriptedServer.h"
#include "nsSecurityErrors.h"
#include "nsTestCerts.h"
#include "tw_testing.h"

using namespace sockettest;

namespace {

// The three helpers pair different certificates with the same private key, so when a test is
// refused the difference lies in the certificate and not in the key. Each aggregate gives the
// certificate first and the key second.
class TLS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static local runs TW_TrustTestCA once per process, so setting the suite up again (as
    // with a repeated run) reuses the first result.
    static bool trusted = TW_TrustTestCA();
    ASSERT_TRUE(trusted) << "test certificates could not be made (is openssl installed?)";
  }
  static ScriptedServer::Tls Good() { return {TW_GetTestCerts().serverCert, TW_GetTestCerts().serverKey}; }
  static ScriptedServer::Tls SelfSigned() { return {TW_GetTestCerts().selfSignedCert, TW_GetTestCerts().serverKey}; }
  static ScriptedServer::Tls OtherHost() { return {TW_GetTestCerts().otherHostCert, TW_GetTestCerts().serverKey}; }
};

nsCOMPtr<nsITransportSecurityInfo> SecInfo(nsISocketTransport* aT) {
  nsCOMPtr<nsISupports> info;
  aT->GetSecurityInfo(getter_AddRefs(info));
  // Querying a null pointer gives null, so a transport without security info and an info object
  // without this interface both come back as null.
  nsCOMPtr<nsITransportSecurityInfo> sec = do_QueryInterface(info);
  return sec;
}

// Reads the first line from an "ssl" connection to a server with aTls.
nsresult FirstLine(const ScriptedServer::Tls& aTls, std::string& aLine, nsCOMPtr<nsISocketTransport>* aKeep = nullptr) {
  // The server lives only as long as this call. Its script starts with the "TLS" step, so the
  // greeting can be read only after a completed handshake, and a refused certificate shows up as
  // the result of ReadLine.
  ScriptedServer srv({"TLS", "S: +OK secure"}, &aTls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "ssl");
  Streams s = OpenBlocking(t);
  nsresult rv = ReadLine(s.in, aLine);
  // The caller's reference keeps the transport object alive after it is closed here, which lets a
  // test still ask SecInfo why the connection failed.
  if (aKeep) *aKeep = t;
  t->Close(NS_OK);
  return rv;
}

}  // namespace

TEST_F(TLS, SSLExchangeWithTrustedCertificate) {
  ScriptedServer::Tls tls = Good();
  ScriptedServer srv({"TLS", "S: +OK ready", "C: CAPA", "S: +OK", "S: ."}, &tls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "ssl");
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK ready", line);
  ASSERT_EQ(NS_OK, WriteAll(s.out, "CAPA\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  // The first answer line, "+OK", is overwritten by this second read; what is compared below is
  // the "." that ends the list.
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ(".", line);
  nsCOMPtr<nsITransportSecurityInfo> sec = SecInfo(t);
  ASSERT_TRUE(sec);
  PRBool secure = PR_FALSE;
  sec->GetIsSecure(&secure);
  EXPECT_TRUE(secure);
  // Starting from a failure code makes the check fail if the getter writes nothing; the PR_FALSE
  // above does the same for GetIsSecure.
  nsresult err = NS_ERROR_FAILURE;
  sec->GetErrorCode(&err);
  EXPECT_EQ(NS_OK, err);
  nsCString fp;
  sec->GetServerCertFingerprint(fp);
  EXPECT_EQ(95u, fp.size());
  t->Close(NS_OK);
  // Wait comes before Mismatches and Received so that the server has finished its script and its
  // record is complete when it is compared.
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  EXPECT_EQ("CAPA\r\n", srv.Received());
}

// This server sends the line back reversed ("tarnwick" becomes "kciwnrat"), so the answer proves
// that the text was decrypted at the far end and is not just the client's own bytes coming back.
TEST_F(TLS, RealServerOpenSSL) {
  OpenSSLServer server(TW_GetTestCerts().serverCert, TW_GetTestCerts().serverKey);
  ASSERT_NE(0, server.Port());
  nsCOMPtr<nsISocketTransport> t = Open(server.Port(), "ssl");
  t->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, 5);
  Streams s = OpenBlocking(t);
  ASSERT_EQ(NS_OK, WriteAll(s.out, "tarnwick\n"));
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("kciwnrat", line);
  t->Close(NS_OK);
}

TEST_F(TLS, RealServerWithSelfSignedCertificateIsRefused) {
  OpenSSLServer server(TW_GetTestCerts().selfSignedCert, TW_GetTestCerts().serverKey);
  ASSERT_NE(0, server.Port());
  nsCOMPtr<nsISocketTransport> t = Open(server.Port(), "ssl");
  Streams s = OpenBlocking(t);
  // The first write already needs a finished handshake, so the certificate's error comes back from
  // WriteAll and no read is needed to see it.
  EXPECT_EQ(NS_ERROR_SEC_SELF_SIGNED_CERT, WriteAll(s.out, "x\n"));
}

// The reason field is a fragment searched for in the error message, not the whole text, because
// the message also carries the server's port, which differs from run to run.
struct CertCase {
  const char* name;
  ScriptedServer::Tls (*tls)();
  nsresult expected;
  const char* reason;
};

TEST_F(TLS, BadCertificatesAreRefusedWithHostAndReason) {
  const CertCase kCases[] = {
      {"self-signed", &TLS::SelfSigned, NS_ERROR_SEC_SELF_SIGNED_CERT, "self-signed"},
      {"another host's certificate", &TLS::OtherHost, NS_ERROR_SEC_HOST_MISMATCH, "another host name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string line;
    nsCOMPtr<nsISocketTransport> t;
    EXPECT_EQ(c.expected, FirstLine(c.tls(), line, &t));
    EXPECT_TRUE(line.empty());  // nothing from the server was accepted
    // FirstLine has closed the transport by now, so this also checks that the error and its
    // message outlive the connection.
    nsCOMPtr<nsITransportSecurityInfo> sec = SecInfo(t);
    ASSERT_TRUE(sec);
    nsCString msg;
    sec->GetErrorMessage(msg);
    EXPECT_NE(std::string::npos, msg.find("127.0.0.1:")) << msg;
    EXPECT_NE(std::string::npos, msg.find(c.reason)) << msg;
    // Set to true first, so that the expectation holds only if the getter really writes false.
    PRBool secure = PR_TRUE;
    sec->GetIsSecure(&secure);
    EXPECT_FALSE(secure);
  }
}

TEST_F(TLS, PlainTextServerIsAHandshakeFailure) {
  // There is no "TLS" step, so the greeting goes out unencrypted and the client meets it where it
  // expects the server's handshake reply. The bytes must end up as an error and never as a line of
  // data.
  ScriptedServer srv({"S: +OK I do not speak TLS", "WAIT 200"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "ssl");
  Streams s = OpenBlocking(t);
  std::string line;
  EXPECT_EQ(NS_ERROR_SEC_HANDSHAKE_FAILED, ReadLine(s.in, line));
  nsCString msg;
  SecInfo(t)->GetErrorMessage(msg);
  EXPECT_NE(std::string::npos, msg.find("handshake")) << msg;
}

// The TCP connection succeeds here and the server then stays silent, so the test shows that
// TIMEOUT_CONNECT covers the TLS handshake as well as the connecting.
TEST_F(TLS, StalledHandshakeHitsTheConnectTimeout) {
  ScriptedServer srv({"WAIT 3000"});
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "ssl");
  t->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, 1);
  Streams s = OpenBlocking(t);
  auto start = std::chrono::steady_clock::now();
  std::string line;
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, ReadLine(s.in, line));
  // The limit of 2500 ms lies between the client's timeout of one second and the server's pause of
  // 3000, so a pass means that the client gave up by itself and did not wait for the server to
  // close.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

// The first connection is made only to learn the fingerprint. Two more servers then present the
// same self-signed certificate on different ports: srv2 is refused although near-miss exceptions
// are stored, and srv is accepted once host, port and fingerprint all match.
TEST_F(TLS, StoredExceptionCoversExactlyThatCertificateAndPort) {
  std::string line;
  nsCOMPtr<nsISocketTransport> t;
  ASSERT_EQ(NS_ERROR_SEC_SELF_SIGNED_CERT, FirstLine(SelfSigned(), line, &t));
  nsCString fp;
  SecInfo(t)->GetServerCertFingerprint(fp);
  ASSERT_FALSE(fp.empty());

  nsCOMPtr<nsICertOverrideService> overrides = do_GetService(NS_CERTOVERRIDE_CONTRACTID);
  ASSERT_TRUE(overrides);
  ScriptedServer::Tls tls = SelfSigned();
  ScriptedServer srv({"TLS", "S: +OK excepted"}, &tls);
  // An exception for another port, or for another certificate, is no use.
  ASSERT_EQ(NS_OK, overrides->RememberValidityOverride(nsCString("127.0.0.1"), srv.Port() == 1 ? 2 : 1, fp));
  nsCString otherFp(fp);
  // Changes one character and keeps the length, so the value still has the form of a fingerprint.
  // A leading 'A' becomes 'B' and anything else becomes 'A', so the result differs from fp
  // whatever it began with.
  otherFp[0] = otherFp[0] == 'A' ? 'B' : 'A';
  ScriptedServer srv2({"TLS", "S: +OK excepted"}, &tls);
  ASSERT_EQ(NS_OK, overrides->RememberValidityOverride(nsCString("127.0.0.1"), srv2.Port(), otherFp));
  {
    // Both near misses are stored at this point: the right fingerprint under port 1 (or 2), and a
    // wrong fingerprint under srv2's own port. A lookup that compared the fingerprint alone, or
    // the host and port alone, would let this connection through.
    nsCOMPtr<nsISocketTransport> t2 = Open(srv2.Port(), "ssl");
    Streams s = OpenBlocking(t2);
    EXPECT_EQ(NS_ERROR_SEC_SELF_SIGNED_CERT, ReadLine(s.in, line));
  }
  // This is the first exception that names srv's own port together with the true fingerprint, and
  // srv has not been connected to before.
  ASSERT_EQ(NS_OK, overrides->RememberValidityOverride(nsCString("127.0.0.1"), srv.Port(), fp));
  nsCOMPtr<nsISocketTransport> t3 = Open(srv.Port(), "ssl");
  Streams s = OpenBlocking(t3);
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK excepted", line);
  t3->Close(NS_OK);

  // Stored in the profile, whole (no temporary left behind).
  std::string path = std::string(TW_TestProfileDir()) + "/cert_exceptions.txt";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("127.0.0.1:" + std::to_string(srv.Port()) + "\t" + fp));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(NS_OK, overrides->ClearValidityOverride(nsCString("127.0.0.1"), srv.Port()));
  PRBool has = PR_TRUE;
  // The fingerprint is the one that matched a moment ago, so a false answer can come only from the
  // entry having been cleared.
  overrides->HasMatchingOverride(nsCString("127.0.0.1"), srv.Port(), fp, &has);
  EXPECT_FALSE(has);
  // Each of these two calls has a single bad argument, so the error can be put down to it: first a
  // fingerprint of two characters, then a host name with a space in it.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, overrides->RememberValidityOverride(nsCString("127.0.0.1"), 25, nsCString("AB")));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, overrides->RememberValidityOverride(nsCString("bad host"), 25, fp));
}

// One connection carries both halves: the greeting and STLS in plain text, then CAPA under TLS on
// the same transport and the same two streams, which are not reopened after the upgrade.
TEST_F(TLS, StartTLSUpgradesInPlace) {
  ScriptedServer::Tls tls = Good();
  ScriptedServer srv({"S: +OK ready", "C: STLS", "S: +OK begin TLS", "TLS", "C: CAPA", "S: +OK secure"}, &tls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "starttls");
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK ready", line);
  nsCOMPtr<nsISupports> info;
  t->GetSecurityInfo(getter_AddRefs(info));
  // The control object is available from the plain connection already, before any TLS; that is why
  // the security info exists here and still reports "not secure".
  nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
  ASSERT_TRUE(ctl);
  PRBool secure = PR_TRUE;
  SecInfo(t)->GetIsSecure(&secure);
  EXPECT_FALSE(secure);
  ASSERT_EQ(NS_OK, WriteAll(s.out, "STLS\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK begin TLS", line);
  // The server starts TLS right after its reply, so the reply has to be read first. Otherwise it
  // would still be waiting, as plain text, when the client turns to TLS.
  ASSERT_EQ(NS_OK, ctl->StartTLS());
  // A second call is an error but does no harm to the upgrade under way: the exchange below still
  // succeeds.
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, ctl->StartTLS());
  ASSERT_EQ(NS_OK, WriteAll(s.out, "CAPA\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK secure", line);
  SecInfo(t)->GetIsSecure(&secure);
  EXPECT_TRUE(secure);
  t->Close(NS_OK);
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  // The server's record runs across the upgrade and holds CAPA in decrypted form, so both commands
  // appear in the order they were sent.
  EXPECT_EQ("STLS\r\nCAPA\r\n", srv.Received());
}

TEST_F(TLS, StartTLSDropsPlainTextSentAfterTheReply) {
  ScriptedServer::Tls tls = Good();
  // The injected line arrives in the same packet as the reply.
  ScriptedServer srv({"S: +OK ready", "C: STLS", "S: +OK begin TLS\r\n+OK INJECTED", "TLS", "C: CAPA", "S: +OK secure"},
                     &tls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "starttls");
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  ASSERT_EQ(NS_OK, WriteAll(s.out, "STLS\r\n"));
  // ReadLine hands back only the text up to the first line end, so "+OK INJECTED" may already have
  // reached the client's side of the connection when StartTLS is called.
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK begin TLS", line);
  nsCOMPtr<nsISupports> info;
  t->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
  // StartTLS has to throw away plain text that was received but not yet read. If it were kept, the
  // next ReadLine would return "+OK INJECTED" as though it were the protected answer to CAPA.
  ASSERT_EQ(NS_OK, ctl->StartTLS());
  ASSERT_EQ(NS_OK, WriteAll(s.out, "CAPA\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  EXPECT_EQ("+OK secure", line);  // never "+OK INJECTED"
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

TEST_F(TLS, StartTLSWithBadCertificateFails) {
  ScriptedServer::Tls tls = OtherHost();
  ScriptedServer srv({"S: 220 ready", "C: STARTTLS", "S: 220 go ahead", "TLS", "C: EHLO", "S: 250 ok"}, &tls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "starttls");
  Streams s = OpenBlocking(t);
  std::string line;
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  ASSERT_EQ(NS_OK, WriteAll(s.out, "STARTTLS\r\n"));
  ASSERT_EQ(NS_OK, ReadLine(s.in, line));
  nsCOMPtr<nsISupports> info;
  t->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
  // On a socket transport StartTLS reports only that the upgrade was begun. The certificate is
  // judged in the handshake that follows, so the mismatch appears on the next use of the streams.
  ASSERT_EQ(NS_OK, ctl->StartTLS());
  // The secret-bearing command never leaves in the clear or to the wrong host.
  EXPECT_EQ(NS_ERROR_SEC_HOST_MISMATCH, WriteAll(s.out, "EHLO\r\n"));
  // The input stream reports the same code as the output stream, so the failure belongs to the
  // connection and a caller sees the real cause on whichever side it looks.
  EXPECT_EQ(NS_ERROR_SEC_HOST_MISMATCH, ReadLine(s.in, line));
  // The result of Wait is not asserted because the script cannot run to its end once the client
  // has refused the certificate. The call only makes sure that the server is done before its
  // record is read.
  srv.Wait();
  EXPECT_EQ(std::string::npos, srv.Received().find("EHLO"));
}

TEST_F(TLS, AsyncStreamsOnMainThreadOverTLS) {
  ScriptedServer::Tls tls = Good();
  const size_t kSize = 1 << 20;
  ScriptedServer srv({"TLS", "S: +OK", "SEND " + std::to_string(kSize)}, &tls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "ssl");
  nsCOMPtr<nsIInputStream> in;
  // The flags are 0 and not OPEN_BLOCKING, so data is announced through AsyncWait instead of being
  // waited for in Read.
  ASSERT_EQ(NS_OK, t->OpenInputStream(0, 0, 0, getter_AddRefs(in)));
  nsCOMPtr<nsIAsyncInputStream> ain = do_QueryInterface(in);
  nsRefPtr<Collector> col = new Collector();
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  ain->AsyncWait(col, 0, 0, main);
  // The callbacks are delivered to the main thread, which is the one running this test, so it has
  // to keep processing events here for the collector to get anything.
  ASSERT_TRUE(SpinUntil([&] { return col->done; }));
  // The end of the stream is reported as NS_BASE_STREAM_CLOSED, which is the good outcome here; a
  // TLS or network failure would leave another code.
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, col->status);
  // The 5 extra bytes are the greeting, "+OK" and its line end.
  ASSERT_EQ(kSize + 5, col->data.size());
  EXPECT_EQ("+OK\r\n", col->data.substr(0, 5));
  // The payload repeats the alphabet, so its last byte depends on its length: index 1048575 leaves
  // 21 when divided by 26, which is 'v'. A lost or doubled stretch of data would shift it.
  EXPECT_EQ(char('a' + (kSize - 1) % 26), col->data.back());
}

namespace {
// A main-thread protocol in miniature, the way POP3, SMTP and NNTP run:
// data arrives through AsyncWait callbacks, commands go out on a blocking
// stream, and the upgrade happens inside a callback.
class StartTLSClient final : public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS
  StartTLSClient(nsISocketTransport* aT, nsIOutputStream* aOut) : mT(aT), mOut(aOut) {}
  // Reads until the stream would block, handles each complete line, then asks to be called again.
  // One AsyncWait brings one callback, so leaving without a new request means that nothing more
  // arrives; that is what the end-of-stream branch does on purpose.
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override {
    char buf[4096];
    for (;;) {
      uint32_t n = 0;
      nsresult rv = aStream->Read(buf, sizeof buf, &n);
      if (rv == NS_BASE_STREAM_WOULD_BLOCK) break;
      // A successful read of 0 bytes also means the end of the stream, and is recorded under the
      // same code as a close.
      if (NS_FAILED(rv) || n == 0) {
        status = NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED;
        done = true;
        return NS_OK;
      }
      pending.append(buf, n);
      size_t eol;
      // Reads need not end where lines end, so a partial line waits in pending: "+OK ready" with
      // its line end followed by "+O" yields one line and leaves "+O" for the next read.
      while ((eol = pending.find("\r\n")) != std::string::npos) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        lines.push_back(line);
        if (line == "+OK ready") WriteAll(mOut, "STLS\r\n");
        if (line == "+OK begin TLS") {
          // Anything read past the reply belongs to the plain-text part.
          pending.clear();
          nsCOMPtr<nsISupports> info;
          mT->GetSecurityInfo(getter_AddRefs(info));
          nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
          // This runs before CAPA is written, so that the command goes out under TLS. Clearing
          // pending covers what this object has already read; what the transport still holds is
          // for StartTLS to drop.
          startTLS = ctl ? ctl->StartTLS() : NS_ERROR_FAILURE;
          WriteAll(mOut, "CAPA\r\n");
        }
      }
    }
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    return aStream->AsyncWait(this, 0, 0, main);
  }
  std::vector<std::string> lines;
  std::string pending;
  // Still holds this value if the "+OK begin TLS" line never came, which tells an upgrade that was
  // not reached from one that failed.
  nsresult startTLS = NS_ERROR_NOT_INITIALIZED;
  nsresult status = NS_OK;
  bool done = false;

 private:
  // The object is reference counted, so the destructor is private and deletion happens through
  // Release.
  ~StartTLSClient() = default;
  nsCOMPtr<nsISocketTransport> mT;
  nsCOMPtr<nsIOutputStream> mOut;
};
NS_IMPL_ISUPPORTS(StartTLSClient, nsIInputStreamCallback)
}  // namespace

TEST_F(TLS, StartTLSFromAMainThreadCallback) {
  ScriptedServer::Tls tls = Good();
  ScriptedServer srv({"S: +OK ready", "C: STLS", "S: +OK begin TLS\r\n+OK INJECTED", "TLS", "C: CAPA", "S: +OK secure"},
                     &tls);
  nsCOMPtr<nsISocketTransport> t = Open(srv.Port(), "starttls");
  nsCOMPtr<nsIInputStream> in;
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, t->OpenInputStream(0, 0, 0, getter_AddRefs(in)));
  // Only the output stream is blocking: the callback can then write a whole command in one call,
  // while its read loop still relies on the input stream to say that it would block.
  ASSERT_EQ(NS_OK, t->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(out)));
  nsRefPtr<StartTLSClient> c = new StartTLSClient(t, out);
  nsCOMPtr<nsIAsyncInputStream> ain = do_QueryInterface(in);
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  ain->AsyncWait(c, 0, 0, main);
  ASSERT_TRUE(SpinUntil([&] { return c->done; }));
  EXPECT_EQ(NS_OK, c->startTLS);
  // The injected line must not show up at any position, so the complete list is compared and not
  // just the last line.
  EXPECT_EQ((std::vector<std::string>{"+OK ready", "+OK begin TLS", "+OK secure"}), c->lines);
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, c->status);
  ASSERT_TRUE(srv.Wait());
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

// The LDAP layer's way: its own blocking socket, the "starttls" layer
// pushed on after connecting, StartTLS before the first byte.
TEST_F(TLS, LayerOnACallersOwnSocket) {
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "trusted" : "another host's certificate");
    ScriptedServer::Tls tls = good ? Good() : OtherHost();
    ScriptedServer srv({"TLS", "C: ping", "S: pong"}, &tls);
    PRFileDesc* fd = PR_OpenTCPSocket(PR_AF_INET);
    PRNetAddr addr;
    PR_InitializeNetAddr(PR_IpAddrLoopback, srv.Port(), &addr);
    ASSERT_EQ(PR_SUCCESS, PR_Connect(fd, &addr, PR_SecondsToInterval(5)));
    nsCOMPtr<nsISocketProvider> provider = do_GetService(NS_NETWORK_SOCKET_CONTRACTID_PREFIX "starttls");
    ASSERT_TRUE(provider);
    nsCOMPtr<nsISupports> info;
    // The layer is pushed onto fd itself, so the PR_Send and PR_Recv calls below use the same
    // descriptor and pass through TLS once StartTLS has succeeded.
    ASSERT_EQ(NS_OK, provider->AddToSocket(PR_AF_INET, "127.0.0.1", srv.Port(), nullptr, 0, 0, fd,
                                           getter_AddRefs(info)));
    nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
    ASSERT_TRUE(ctl);
    // Unlike on a socket transport, the handshake on this blocking socket is over when StartTLS
    // returns, so its result already holds the verdict on the certificate.
    nsresult rv = ctl->StartTLS();
    if (good) {
      ASSERT_EQ(NS_OK, rv);
      ASSERT_EQ(6, PR_Send(fd, "ping\r\n", 6, 0, PR_SecondsToInterval(5)));
      char buf[16];
      int32_t n = PR_Recv(fd, buf, sizeof buf, 0, PR_SecondsToInterval(5));
      // PR_Recv gives 0 for a closed connection and -1 for an error. Both become an empty string,
      // so the comparison fails cleanly and -1 is never turned into a huge length.
      EXPECT_EQ("pong\r\n", std::string(buf, n > 0 ? size_t(n) : 0));
    } else {
      // Refused before anything is sent: no talking in the clear.
      EXPECT_EQ(NS_ERROR_SEC_HOST_MISMATCH, rv);
    }
    // Closing the descriptor before Wait lets the server see the end of the connection, also in
    // the refused case where it gets no "ping".
    PR_Close(fd);
    srv.Wait();
    if (!good) {
      EXPECT_EQ("", srv.Received());
    }
  }
}
