// The SASL GSSAPI module against a throw-away Kerberos realm, with this
// test as the server: the context, the security layer offer and what the
// module answers to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include "nsComponentManagerUtils.h"
#include "nsIAuthModule.h"
#include "nsKerberosRealm.h"
#include "tw_testing.h"

namespace {

// Gives each test its own throw-away Kerberos realm with one user and one service, and drives the
// client module against an acceptor that plays the mail server. Module makes the client, and
// Establish passes tokens between the two until the acceptor's context stands. Only after that can
// a test send a layer offer, wrapped by the same acceptor, and unwrap the answer. The client's
// credential is the ticket SetUp fetches, not a password.
class GssapiAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the KDC the tests are skipped on a developer's machine but fail when CI is "true",
    // since a skip there would hide that nothing ran.
    if (!KerberosRealm::Installed()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "krb5-kdc missing under CI";
      GTEST_SKIP() << "needs the Debian package krb5-kdc";
    }
    realm = std::make_unique<KerberosRealm>(std::vector<KerberosRealm::User>{{"alice", "alice's pw"}},
                                            std::vector<std::string>{"imap/mail.example.test"});
    ASSERT_TRUE(realm->Started()) << realm->Error();
    ASSERT_TRUE(realm->Kinit("alice", "alice's pw")) << realm->Error() << realm->Log();
  }
  nsCOMPtr<nsIAuthModule> Module(const char* aService) {
    nsCOMPtr<nsIAuthModule> m = do_CreateInstance(NS_AUTH_MODULE_CONTRACTID_PREFIX "sasl-gssapi");
    EXPECT_TRUE(m);
    EXPECT_EQ(NS_OK, m->Init(nsCString(aService), nsIAuthModule::REQ_MUTUAL_AUTH, nsCString(), nsCString("alice"),
                             nsCString()));
    return m;
  }
  // Runs the context part; the acceptor is then established.
  void Establish(nsIAuthModule* aModule, GssapiAcceptor& aServer) {
    nsCString token;
    ASSERT_EQ(NS_OK, aModule->GetNextToken(nsCString(), token));
    ASSERT_FALSE(token.empty());
    bool established = false;
    // The limit of four rounds makes a pair that never agrees end in a failure instead of a hang.
    // A reply that arrives together with the established state still goes to the client, which
    // needs it to authenticate the server.
    for (int round = 0; round < 4 && !established; round++) {
      std::string reply;
      ASSERT_TRUE(aServer.Accept(token, reply, established)) << realm->Log();
      if (established && reply.empty()) break;
      ASSERT_EQ(NS_OK, aModule->GetNextToken(nsCString(reply), token));
      // With mutual authentication the client has nothing more to say.
      EXPECT_TRUE(token.empty());
    }
    ASSERT_TRUE(established);
  }
  std::unique_ptr<KerberosRealm> realm;
};

}  // namespace

TEST_F(GssapiAuth, LogsInWithoutSecurityLayer) {
  nsCOMPtr<nsIAuthModule> m = Module("imap@mail.example.test");
  GssapiAcceptor server;
  Establish(m, server);
  EXPECT_EQ(std::string("alice@") + KerberosRealm::kRealm, server.ClientName());
  // The server offers all three layers and a 64 KB buffer.
  nsCString answer;
  // The first byte is a bit mask of layers (1 none, 2 integrity, 4 confidentiality), and the other
  // three hold the size in big-endian order, here 0x010000 = 65536. The explicit length 4 keeps
  // the zero bytes in the string.
  ASSERT_EQ(NS_SUCCESS_AUTH_FINISHED, m->GetNextToken(nsCString(server.Wrap(std::string("\x07\x01\x00\x00", 4))), answer));
  std::string plain;
  ASSERT_TRUE(server.Unwrap(answer, plain));
  // The client picks layer 1, gives a buffer size of zero because no wrapped data will follow, and
  // appends the user name: 4 + 5 = 9 bytes.
  EXPECT_EQ(std::string("\x01\0\0\0alice", 9), plain);
  // Nothing after the end.
  nsCString more;
  EXPECT_TRUE(NS_FAILED(m->GetNextToken(nsCString("x"), more)));
}

TEST_F(GssapiAuth, RefusesAServerThatInsistsOnALayer) {
  // None of these masks has bit 1 set (6 is 2 | 4), so "no layer" is not on offer. The size sent
  // with them is an ordinary one, which leaves the mask as the reason to refuse.
  for (char offer : {'\x02', '\x04', '\x06'}) {
    SCOPED_TRACE(int(offer));
    nsCOMPtr<nsIAuthModule> m = Module("imap@mail.example.test");
    GssapiAcceptor server;
    Establish(m, server);
    nsCString answer;
    EXPECT_TRUE(NS_FAILED(m->GetNextToken(nsCString(server.Wrap(std::string(1, offer) + std::string("\x01\0\0", 3))),
                                          answer)));
    EXPECT_EQ("", answer);
  }
}

TEST_F(GssapiAuth, RefusesForgedOrMalformedServerTokens) {
  nsCOMPtr<nsIAuthModule> m = Module("imap@mail.example.test");
  nsCString token;
  ASSERT_EQ(NS_OK, m->GetNextToken(nsCString(), token));
  // Not the server's answer to that context.
  EXPECT_TRUE(NS_FAILED(m->GetNextToken(nsCString("\x60\x03\x06\x01\x00", 5), token)));
  // A layer offer not wrapped in the context.
  nsCOMPtr<nsIAuthModule> m2 = Module("imap@mail.example.test");
  // This context is properly established, so the missing wrapping is what must make the next token
  // fail.
  GssapiAcceptor server;
  Establish(m2, server);
  EXPECT_TRUE(NS_FAILED(m2->GetNextToken(nsCString(std::string("\x01\x00\x00\x00", 4)), token)));
  EXPECT_EQ("", token);
}

TEST_F(GssapiAuth, FailsAtOnceWithoutTicketOrForAnUnknownService) {
  nsCString token;
  // This has to run while the ticket still exists, so that the failure comes from the service
  // name. After Kdestroy the known service is used, so that the missing ticket is the cause.
  EXPECT_TRUE(NS_FAILED(Module("imap@unknown.example.test")->GetNextToken(nsCString(), token)));
  EXPECT_EQ("", token);
  realm->Kdestroy();
  EXPECT_TRUE(NS_FAILED(Module("imap@mail.example.test")->GetNextToken(nsCString(), token)));
  EXPECT_EQ("", token);
}

// Uses no fixture because the name is checked in Init, before a realm matters, so this also runs
// without the KDC.
TEST(GssapiAuthInit, RefusesServiceNamesWithoutHost) {
  nsCOMPtr<nsIAuthModule> m = do_CreateInstance(NS_AUTH_MODULE_CONTRACTID_PREFIX "sasl-gssapi");
  ASSERT_TRUE(m);
  for (const char* name : {"", "imap", "imap@", "@host"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(NS_FAILED(m->Init(nsCString(name), 0, nsCString(), nsCString("alice"), nsCString())));
    nsCString token;
    // A refused Init must leave the module unusable, not ready to start with a half-set name.
    EXPECT_TRUE(NS_FAILED(m->GetNextToken(nsCString(), token)));
  }
}
