// The connection, its thread, operations and messages against a real
// slapd started here, and against scripted servers for what slapd will
// not send.
#include <gtest/gtest.h>
#include <ldap.h>

#include <unistd.h>

#include <memory>
#include <mutex>

#include "LDAPTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILDAPBERValue.h"
#include "nsILDAPModification.h"
#include "nsLDAPConnection.h"
#include "nsLDAPInternal.h"
#include "nsLDAPModule.h"
#include "nsScriptedServer.h"
#include "nsSlapdServer.h"
#include "nsTestCerts.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"

namespace {

// An anonymous v3 bind as the library sends it (message id 1).
const char kAnonBindV3Bytes[] = {0x30, 0x0c, 0x02, 0x01, 0x01, 0x60, 0x07, 0x02, 0x01, 0x03, 0x04, 0x00, char(0x80), 0x00};

// All tests share one slapd, started once for the suite, and open their own connections to it.
// SetUp runs for the scripted-server tests too, so they are skipped as well where slapd is not
// installed.
class LDAPConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
    // Leaves sSlapd null; SetUp then decides between skipping and failing.
    if (!SlapdServer::Installed()) return;
    sSlapd = new SlapdServer({{"alice", "wonderland"}, {"bob", "builder"}});
    // A failed start is not reported here: SetUp finds Started() false and prints the server's
    // error with each test.
    if (!sSlapd->Started()) return;
    // Carol is the third person beside alice and bob, and the one with a mail value. The search
    // test counts on both facts.
    sSlapd->Add("dn: cn=Carol Smith," + SlapdServer::People() +
                "\nobjectClass: inetOrgPerson\nobjectClass: divovidAbPersonAlpha\ncn: Carol Smith\nsn: Smith\n"
                "mail: carol@example.com\ndivovidNickname: caz\n\n");
  }
  static void TearDownTestSuite() {
    delete sSlapd;
    sSlapd = nullptr;
  }
  void SetUp() override {
    if (!SlapdServer::Installed()) {
      // FAIL and GTEST_SKIP both return from SetUp. With CI set to "true" a missing slapd is an
      // error, so the suite cannot pass there by skipping itself.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "slapd is missing";
      GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
    }
    ASSERT_TRUE(sSlapd && sSlapd->Started()) << (sSlapd ? sSlapd->Error() : "");
  }
  std::string Plain(const std::string& aRest = "") { return Spec("ldap", "127.0.0.1", sSlapd->Port(), aRest); }

  // Static because the suite's set-up and tear-down are static and the server outlives each single
  // fixture object.
  static SlapdServer* sSlapd;
};
SlapdServer* LDAPConnectionTest::sSlapd = nullptr;

// Binds anonymously, or as aDN with aPassword; the bind's result code.
int32_t Bind(nsILDAPConnection* aConn, const std::string& aPassword) {
  // A new listener starts with no finals, so WaitFinal below waits for this bind and not for an
  // earlier request.
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(aConn, l);
  // The name to bind as was fixed by the connection's Init; just the password is given here. With
  // an empty name and an empty password the bind is anonymous.
  EXPECT_EQ(NS_OK, op->SimpleBind(nsCString(aPassword)));
  EXPECT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  // A bind is answered by exactly one message. EXPECT is used because ASSERT cannot leave a
  // function that returns a value.
  EXPECT_EQ(1u, msgs.size());
  EXPECT_EQ(nsILDAPMessage::RES_BIND, msgs.empty() ? -1 : msgs[0].type);
  // -1 is no LDAP result code, so a bind that got no answer cannot be taken for success, which is
  // 0.
  return msgs.empty() ? -1 : msgs[0].code;
}

TEST_F(LDAPConnectionTest, SearchDeliversEachEntryThenTheResultOnTheConnectionThread) {
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Plain(), init);
  ASSERT_EQ(NS_OK, init->initStatus);
  EXPECT_EQ(0, Bind(conn, ""));

  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  const char* attrs[] = {"cn", "mail"};
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString(SlapdServer::People()), nsILDAPOperation::SCOPE_ONELEVEL,
                                 nsCString("(objectClass=inetOrgPerson)"), 2, attrs, 5, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  // Three people and the closing result make four messages. A test that leaves an extra person
  // under People() would break this count.
  ASSERT_EQ(4u, msgs.size());
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(nsILDAPMessage::RES_SEARCH_ENTRY, msgs[i].type);
    EXPECT_EQ(0, msgs[i].code);
    // Messages come on the connection's own thread, which is why listeners have to lock what they
    // store.
    EXPECT_FALSE(msgs[i].onMainThread);
  }
  EXPECT_EQ("cn=Carol Smith," + SlapdServer::People(), msgs[2].dn);
  EXPECT_EQ((std::vector<std::string>{"cn", "mail"}), msgs[2].attributes);
  // The search asked for cn and mail, but this entry has no mail: an attribute without values is
  // left out rather than delivered empty.
  EXPECT_EQ(std::vector<std::string>{"cn"}, msgs[0].attributes);
  EXPECT_EQ(nsILDAPMessage::RES_SEARCH_RESULT, msgs[3].type);
  EXPECT_EQ(0, msgs[3].code);
  // The final message ended the request: the operation let its listener go.
  nsCOMPtr<nsILDAPMessageListener> gone;
  op->GetMessageListener(getter_AddRefs(gone));
  EXPECT_FALSE(gone);
  // The operation does not go back to a usable state by itself after its final message.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, op->DeleteExt(nsCString("cn=x")));
}

TEST_F(LDAPConnectionTest, BindResultsByPassword) {
  // 49 is LDAP's invalidCredentials. An unknown name gets the same code as a wrong password, so
  // the answer does not tell whether the name exists.
  struct Case {
    const char* user;
    const char* password;
    int32_t code;
  } cases[] = {{"alice", "wonderland", 0}, {"alice", "wrong", 49}, {"nobody", "x", 49}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    nsRefPtr<RecordingListener> init = new RecordingListener();
    // The bind name belongs to the connection, so each case needs a connection of its own.
    nsCOMPtr<nsILDAPConnection> conn = Connect(Plain(), init, SlapdServer::UserDN(c.user));
    ASSERT_EQ(NS_OK, init->initStatus);
    EXPECT_EQ(c.code, Bind(conn, c.password));
  }
}

TEST_F(LDAPConnectionTest, ProtocolVersions) {
  SlapdServer::Options allowV2;
  // slapd refuses version 2 binds unless its configuration allows them, so a second server is
  // needed for the case where version 2 succeeds.
  allowV2.extraConfig = "allow bind_v2";
  SlapdServer v2(std::vector<SlapdServer::User>{{"alice", "wonderland"}}, allowV2);
  ASSERT_TRUE(v2.Started()) << v2.Error();
  // The code is 2, protocolError, where version 2 meets the shared slapd, and 0 in the other three
  // cases.
  struct Case {
    SlapdServer* server;
    uint32_t version;
    int32_t code;
  } cases[] = {{sSlapd, 3, 0}, {sSlapd, 2, 2}, {&v2, 2, 0}, {&v2, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + (c.server == &v2 ? " allowed" : ""));
    nsRefPtr<RecordingListener> init = new RecordingListener();
    nsCOMPtr<nsILDAPConnection> conn =
        Connect(Spec("ldap", "127.0.0.1", c.server->Port(), ""), init, SlapdServer::UserDN("alice"), c.version);
    ASSERT_EQ(NS_OK, init->initStatus);
    EXPECT_EQ(c.code, Bind(conn, "wonderland"));
    // The version asked for is kept even when the bind fails: a refused version 2 is not retried
    // with 3. The fallback goes the other way, from 3 to 2.
    EXPECT_EQ(int32_t(c.version), static_cast<nsLDAPConnection*>(conn.get())->Version());
  }
}

TEST_F(LDAPConnectionTest, AnEmptyFilterSearchesEverything) {
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Plain(), init);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  // Base scope limits the search to the entry named, so an empty filter that matches everything
  // still gives one entry and then the result. The null attribute list goes with a count of 0.
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString(SlapdServer::People()), nsILDAPOperation::SCOPE_BASE, nsCString(), 0,
                                 nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(2u, msgs.size());
  EXPECT_EQ(SlapdServer::People(), msgs[0].dn);
  EXPECT_EQ(0, msgs[1].code);
}

TEST_F(LDAPConnectionTest, ReferencesReachTheListenerAndAreNotFollowed) {
  // A server that records whether anybody came.
  ScriptedServer elsewhere({"WAIT 300"});
  // The entry is made directly under Suffix() and is not removed, so a later subtree search from
  // there meets it too.
  ASSERT_TRUE(sSlapd->Add("dn: ou=moved," + SlapdServer::Suffix() +
                          "\nobjectClass: referral\nobjectClass: extensibleObject\nou: moved\nref: ldap://127.0.0.1:" +
                          std::to_string(elsewhere.Port()) + "/ou=moved,dc=example,dc=com\n\n"))
      << sSlapd->Error();
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Plain(), init);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString(SlapdServer::Suffix()), nsILDAPOperation::SCOPE_SUBTREE,
                                 nsCString("(ou=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  int references = 0;
  // The comparison adds 1 for a reference and 0 for anything else.
  for (const auto& m : l->Messages()) references += m.type == nsILDAPMessage::RES_SEARCH_REFERENCE;
  EXPECT_EQ(1, references);
  EXPECT_EQ(nsILDAPMessage::RES_SEARCH_RESULT, l->Messages().back().type);
  // Had the client library followed the reference by itself, its request would show up here.
  EXPECT_EQ("", elsewhere.Received());
}

TEST_F(LDAPConnectionTest, AddModifyRenameDelete) {
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Plain(), init, SlapdServer::UserDN("alice"));
  ASSERT_EQ(0, Bind(conn, "wonderland"));
  auto value = [](const char* s) {
    nsCOMPtr<nsILDAPBERValue> v = do_CreateInstance(NS_LDAPBERVALUE_CONTRACTID);
    v->SetFromUTF8(nsCString(s));
    return v;
  };
  // Builds one modification: an operation, an attribute type and its values. The same shape serves
  // for adding an entry and for changing one.
  auto mod = [&](int32_t op, const char* type, std::vector<const char*> values) {
    nsCOMPtr<nsILDAPModification> m = do_CreateInstance(NS_LDAPMODIFICATION_CONTRACTID);
    nsCOMPtr<nsIMutableArray> a;
    NS_NewArray(getter_AddRefs(a));
    // PR_FALSE asks for a strong reference. The array must own the value, because the pointer
    // returned by value() is a temporary that ends with this statement.
    for (const char* v : values) a->AppendElement(value(v), PR_FALSE);
    m->SetUpModification(op, nsCString(type), a);
    return m;
  };
  // Sends one request through aSend and gives the type and code of its last message, or -1 and -1
  // if none came. A fresh operation and listener for each call keep the finals of earlier requests
  // out of the wait.
  auto run = [&](auto&& aSend) {
    nsRefPtr<RecordingListener> l = new RecordingListener();
    nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
    EXPECT_EQ(NS_OK, aSend(op.get()));
    EXPECT_TRUE(l->WaitFinal());
    auto msgs = l->Messages();
    return msgs.empty() ? std::make_pair(-1, -1) : std::make_pair(msgs.back().type, msgs.back().code);
  };
  std::string dn = "cn=Dave," + SlapdServer::People();
  nsCOMPtr<nsIMutableArray> mods;
  NS_NewArray(getter_AddRefs(mods));
  mods->AppendElement(mod(0, "objectClass", {"inetOrgPerson"}), PR_FALSE);
  mods->AppendElement(mod(0, "cn", {"Dave"}), PR_FALSE);
  mods->AppendElement(mod(0, "sn", {"D"}), PR_FALSE);
  EXPECT_EQ(std::make_pair(int(nsILDAPMessage::RES_ADD), 0),
            run([&](nsILDAPOperation* op) { return op->AddExt(nsCString(dn), mods); }));
  nsCOMPtr<nsIMutableArray> change;
  NS_NewArray(getter_AddRefs(change));
  // Replace puts the two listed addresses in place of whatever mail values the entry had; Dave was
  // added without one.
  change->AppendElement(mod(nsILDAPModification::MOD_REPLACE, "mail", {"d@example.com", "dave@example.com"}),
                        PR_FALSE);
  EXPECT_EQ(std::make_pair(int(nsILDAPMessage::RES_MODIFY), 0),
            run([&](nsILDAPOperation* op) { return op->ModifyExt(nsCString(dn), change); }));
  EXPECT_EQ(std::make_pair(int(nsILDAPMessage::RES_MODDN), 0), run([&](nsILDAPOperation* op) {
              // The empty new parent leaves the entry under People(), and PR_TRUE drops the old cn
              // value along with the old name.
              return op->Rename(nsCString(dn), nsCString("cn=David"), nsCString(), PR_TRUE);
            }));
  // 32 is noSuchObject. The old name no longer exists, which shows that the rename moved the entry
  // and did not copy it.
  EXPECT_EQ(std::make_pair(int(nsILDAPMessage::RES_DELETE), 32),
            run([&](nsILDAPOperation* op) { return op->DeleteExt(nsCString(dn)); }));
  EXPECT_EQ(std::make_pair(int(nsILDAPMessage::RES_DELETE), 0), run([&](nsILDAPOperation* op) {
              // Also puts People() back to its three entries, on which the search test counts.
              return op->DeleteExt(nsCString("cn=David," + SlapdServer::People()));
            }));
  // Nothing to send: refused rather than left waiting for no answer.
  nsCOMPtr<nsIMutableArray> none;
  NS_NewArray(getter_AddRefs(none));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, op->AddExt(nsCString(dn), none));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, op->ModifyExt(nsCString(dn), none));
}

TEST_F(LDAPConnectionTest, RequestsBeforeTheHandleExistAreRefused) {
  // Created but never given to Init, so it has no LDAP handle. The operation's own Init below
  // still succeeds; the requests are what fail.
  nsCOMPtr<nsILDAPConnection> conn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, op->SimpleBind(nsCString("pw")));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED,
            op->SearchExt(nsCString("o=x"), 0, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, op->DeleteExt(nsCString("o=x")));
  // Here the operation itself was never initialised. Both causes give the same error, so a caller
  // cannot tell them apart by it.
  nsCOMPtr<nsILDAPOperation> blank = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID);
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, blank->SimpleBind(nsCString("pw")));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, blank->AbandonExt());
}

TEST_F(LDAPConnectionTest, InitRefusesBadArguments) {
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID);
  nsCOMPtr<nsILDAPURL> url = MakeURL(Plain());
  // 1 and 4 lie just outside the accepted range of 2 to 3.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, conn->Init(url, nsCString(), l, nullptr, 1));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, conn->Init(url, nsCString(), l, nullptr, 4));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, conn->Init(nullptr, nsCString(), l, nullptr, 3));
  // Refused calls must not reach the listener as well. Events are spun for 100 ms so that an
  // OnLDAPInit still in the queue would be seen.
  EXPECT_FALSE(SpinUntil([&] { return l->initDone; }, 100));
  nsCOMPtr<nsILDAPURL> noHost = MakeURL("ldap:///o=x");
  // A missing host is refused by Init itself, before any name lookup, and not through OnLDAPInit.
  EXPECT_EQ(NS_ERROR_UNKNOWN_HOST, conn->Init(noHost, nsCString(), l, nullptr, 3));
}

TEST_F(LDAPConnectionTest, TheLibraryIsGivenTheFirstHostAndTheDefaultPortOfTheScheme) {
  struct Case {
    const char* spec;
    const char* uri;
  } cases[] = {{"ldap://127.0.0.1/o=x", "ldap://127.0.0.1:389"},
               {"ldaps://127.0.0.1/o=x", "ldap://127.0.0.1:636"},
               {"ldaps://127.0.0.1:1636/o=x", "ldap://127.0.0.1:1636"},
               {"ldap://127.0.0.1 127.0.0.2:1389/o=x", "ldap://127.0.0.1:1389"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    nsRefPtr<RecordingListener> init = new RecordingListener();
    nsCOMPtr<nsILDAPConnection> conn = Connect(c.spec, init);
    // Init succeeds with no server on these ports, since connecting is left to the first request.
    ASSERT_EQ(NS_OK, init->initStatus);
    char* uri = nullptr;
    ldap_get_option(static_cast<nsLDAPConnection*>(conn.get())->Handle(), LDAP_OPT_URI, &uri);
    EXPECT_STREQ(c.uri, uri);
    // For LDAP_OPT_URI the library hands out a string of its own allocation, which the caller
    // frees with ldap_memfree.
    ldap_memfree(uri);
  }
}

TEST_F(LDAPConnectionTest, ErrorCodesTranslate) {
  // Most translated statuses are 0x80590000 plus the older positive number of the error, which is
  // 80 plus the size of the negative one: -3 gives 83, or 0x53, and -12 gives 92, or 0x5C. -1 and
  // 81 are two spellings of one error and give one status. Bad parameter and out of memory map to
  // the general codes, and numbers without a mapping, such as the server result 32, become
  // NS_ERROR_UNEXPECTED.
  struct Case {
    int library;
    nsresult status;
  } cases[] = {{0, NS_OK},
               {-1, nsresult(0x80590051)},
               {81, nsresult(0x80590051)},
               {-3, nsresult(0x80590053)},
               {-4, nsresult(0x80590054)},
               {-7, nsresult(0x80590057)},
               {-9, NS_ERROR_INVALID_ARG},
               {-10, NS_ERROR_OUT_OF_MEMORY},
               {-11, nsresult(0x8059005B)},
               {-12, nsresult(0x8059005C)},
               {85, NS_ERROR_UNEXPECTED},
               {32, NS_ERROR_UNEXPECTED}};
  for (const auto& c : cases) EXPECT_EQ(c.status, TranslateLDAPErrorToNSError(c.library)) << c.library;
}

// ---- ldaps: TLS from the platform, the certificate checked for the host named

TEST_F(LDAPConnectionTest, LdapsChecksTheCertificateAgainstTheHostNamed) {
  const TestCerts& tc = TW_GetTestCerts();
  ASSERT_TRUE(tc.ok);
  // Has to come before the first connection: until the test CA is trusted, the CA-signed
  // certificate would be refused like the others.
  ASSERT_TRUE(TW_TrustTestCA());
  struct Case {
    const char* what;
    std::string cert;
    bool ok;
  } cases[] = {{"CA-signed for localhost", tc.serverCert, true},
               {"for another host", tc.otherHostCert, false},
               {"self-signed", tc.selfSignedCert, false},
               {"expired", tc.expiredCert, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SlapdServer::Options options;
    options.certPem = c.cert;
    // The same key goes with all four certificates, so the cases differ in the certificate alone.
    options.keyPem = tc.serverKey;
    SlapdServer slapd({{"alice", "wonderland"}}, options);
    ASSERT_TRUE(slapd.Started()) << slapd.Error();
    nsRefPtr<RecordingListener> init = new RecordingListener();
    nsCOMPtr<nsILDAPConnection> conn =
        Connect(Spec("ldaps", "localhost", slapd.LdapsPort(), ""), init, SlapdServer::UserDN("alice"));
    // Init reports success even for a certificate that will be refused, because the handshake
    // takes place when the first request connects.
    ASSERT_EQ(NS_OK, init->initStatus);
    nsRefPtr<RecordingListener> l = new RecordingListener();
    nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
    // A failed handshake comes back from this call; no message follows, so WaitFinal is used in
    // the good case alone.
    nsresult rv = op->SimpleBind(nsCString("wonderland"));
    nsCString why;
    // Asked for after the bind, since there is no TLS outcome before the connection has been
    // tried.
    nsresult tlsError = static_cast<nsLDAPConnection*>(conn.get())->TLSError(&why);
    if (c.ok) {
      ASSERT_EQ(NS_OK, rv);
      ASSERT_TRUE(l->WaitFinal());
      EXPECT_EQ(0, l->Messages()[0].code);
      EXPECT_EQ(NS_OK, tlsError);
      // The server's log shows that the bind arrived. It is read after the answer came, when the
      // bind must have been handled.
      EXPECT_NE(std::string::npos, slapd.Log().find("BIND dn=\"" + SlapdServer::UserDN("alice")));
    } else {
      EXPECT_TRUE(NS_FAILED(rv));
      EXPECT_TRUE(NS_FAILED(tlsError)) << why;
      EXPECT_FALSE(why.IsEmpty());
      // The name must not appear in the log: the certificate is judged before the bind is sent, so
      // neither name nor password goes to a server that fails the check.
      EXPECT_EQ(std::string::npos, slapd.Log().find("BIND dn=\"" + SlapdServer::UserDN("alice"))) << slapd.Log();
    }
  }
}

TEST_F(LDAPConnectionTest, PlainTextOnAnLdapsPortFailsTheConnect) {
  ScriptedServer srv({"S: hello, this is not TLS", "WAIT 200"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldaps", "localhost", srv.Port(), ""), init);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  // The server's text cannot be read as a TLS answer, so the handshake fails and the error comes
  // back from the bind call.
  EXPECT_TRUE(NS_FAILED(op->SimpleBind(nsCString())));
  EXPECT_TRUE(NS_FAILED(static_cast<nsLDAPConnection*>(conn.get())->TLSError(nullptr)));
  // Nothing went out in the clear but the TLS hello.
  EXPECT_EQ(std::string::npos, srv.Received().find(std::string(kAnonBindV3Bytes, sizeof kAnonBindV3Bytes)));
}

TEST_F(LDAPConnectionTest, AHandshakeThatNeverEndsFailsTheConnect) {
  // Accepts and says nothing: the TLS step gives up after its bound.
  ScriptedServer srv({"WAIT 12000"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldaps", "localhost", srv.Port(), ""), init);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  EXPECT_TRUE(NS_FAILED(op->SimpleBind(nsCString())));
  EXPECT_TRUE(NS_FAILED(static_cast<nsLDAPConnection*>(conn.get())->TLSError(nullptr)));
  // The failure is told by the return value alone, so a caller that got an error must not wait for
  // a message.
  EXPECT_TRUE(l->Messages().empty());
}

// ---- scripted servers: what slapd will not send

const char kBindOK[] = "HEX: 300c02010161070a010004000400";

TEST_F(LDAPConnectionTest, AHangUpEndsEveryPendingRequest) {
  // The server reads one request and then closes without an answer.
  ScriptedServer srv({"BER", "X"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  ASSERT_EQ(NS_OK, init->initStatus);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SimpleBind(nsCString()));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(1u, msgs.size());
  // No server sent this message: the connection makes it up for the pending request, with the type
  // its real answer would have had, so a listener waiting for a bind result still gets one.
  EXPECT_EQ(nsILDAPMessage::RES_BIND, msgs[0].type);
  EXPECT_EQ(81, msgs[0].code);
  nsCOMPtr<nsILDAPOperation> later = NewOperation(conn, l);
  // Once the server is gone a new request fails at once instead of being queued. The status is the
  // one that library code 81, server down, translates to.
  EXPECT_EQ(nsresult(0x80590051), later->SearchExt(nsCString("o=x"), 0, nsCString(), 0, nullptr, 0, 0));
}

TEST_F(LDAPConnectionTest, AHangUpDuringASearchEndsItWithServerDown) {
  ScriptedServer srv({"BER", kBindOK, "BER",
                      // one entry, then nothing more
                      "HEX: 300f020102640a04036f3d78300330010000", "X"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  // Sending succeeds; the loss of the server shows up later, as the search's final message.
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_FALSE(msgs.empty());
  // The last message is checked and not the number before it, so the test does not depend on
  // whether the entry was delivered before the hang-up.
  EXPECT_EQ(nsILDAPMessage::RES_SEARCH_RESULT, msgs.back().type);
  // 81 is server down and 84 a decoding error; either is accepted as the end of the broken search.
  EXPECT_TRUE(msgs.back().code == 81 || msgs.back().code == 84) << msgs.back().code;
}

TEST_F(LDAPConnectionTest, OnlyABindFallsBackToVersionTwo) {
  // protocolError to the v3 bind, success to the v2 one.
  ScriptedServer srv({"BER", "HEX: 300c02010161070a010204000400", "BER",
                      "HEX: 300c02010261070a010004000400", "BER",
                      // protocolError to the search
                      "HEX: 300c02010365070a010204000400", "WAIT 500"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  // Bind also expects exactly one message, so the refusal of version 3 is kept from the listener
  // and just the answer to the second try arrives.
  EXPECT_EQ(0, Bind(conn, ""));
  std::string received = srv.Received();
  // Two anonymous binds of 14 bytes each. The version stands at offset 9 of a bind, so the second
  // one's is at 14 + 9 = 23. The size is asserted first to keep both indexes in range.
  ASSERT_GE(received.size(), 28u);
  EXPECT_EQ(3, received[9]);   // the first bind's version
  EXPECT_EQ(2, received[23]);  // the second's
  // The lower version stays with the connection after the fallback, so later requests use it too.
  EXPECT_EQ(2, static_cast<nsLDAPConnection*>(conn.get())->Version());
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(1u, msgs.size());
  EXPECT_EQ(nsILDAPMessage::RES_SEARCH_RESULT, msgs[0].type);
  // The search's protocolError goes to the listener as it came; a retry like the bind's would
  // leave the search without this answer.
  EXPECT_EQ(2, msgs[0].code);
}

TEST_F(LDAPConnectionTest, ASearchMeetingAProtocolErrorEndsWithIt) {
  // Version 3 throughout: the bind succeeds, the search meets protocolError.
  ScriptedServer srv({"BER", kBindOK, "BER", "HEX: 300c02010265070a010204000400", "WAIT 500"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  // Three seconds instead of the default fifteen: the answer is already scripted, so a search that
  // swallows it fails the test soon.
  ASSERT_TRUE(l->WaitFinal(1, 3000));
  auto msgs = l->Messages();
  ASSERT_EQ(1u, msgs.size());
  EXPECT_EQ(nsILDAPMessage::RES_SEARCH_RESULT, msgs[0].type);
  EXPECT_EQ(2, msgs[0].code);
  // The version is unchanged, since a protocolError on a search says nothing about the version the
  // bind agreed on.
  EXPECT_EQ(3, static_cast<nsLDAPConnection*>(conn.get())->Version());
}

TEST_F(LDAPConnectionTest, ValuesAreUTF8ElseLatin1AndUnknownIdsAreDropped) {
  ScriptedServer srv({"BER", kBindOK, "BER",
                      // a search result for a message id nobody asked for
                      "HEX: 300c02016365070a010004000400",
                      // cn: "\xc3\xbc" (UTF-8) and "\xfc" (not UTF-8)
                      "HEX: 301b020102641604036f3d78300f300d0402636e31070402c3bc0401fc",
                      "HEX: 300c02010265070a010004000400", "WAIT 300"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  // The entry and its own result. If the stray result had been delivered there would be three
  // messages, and it would have ended the wait too early.
  ASSERT_EQ(2u, msgs.size());
  EXPECT_EQ("o=x", msgs[0].dn);
  // Both values become the same character by different ways: the first is valid UTF-8 for U+00FC,
  // while the second is not UTF-8 and is read as Latin-1, where the byte 0xfc is U+00FC.
  EXPECT_EQ((std::vector<std::u16string>{u"\u00fc", u"\u00fc"}), msgs[0].cnValues);
  EXPECT_EQ(0, msgs[1].code);
}

TEST_F(LDAPConnectionTest, ANoticeOfDisconnectionEndsThePendingSearch) {
  ScriptedServer srv({"BER", kBindOK, "BER", "HEX: 3024020100781f0a0134040004008a16312e332e362e312e342e312e313436362e3230303336", "X"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(1u, msgs.size());
  // A notice of disconnection carries message id 0 and so belongs to no request. The connection
  // has to end the search itself, with a message of the type the search is waiting for.
  EXPECT_EQ(nsILDAPMessage::RES_SEARCH_RESULT, msgs[0].type);
  // The exact code is left open; what matters is that a cut-off search does not look like a
  // complete one.
  EXPECT_NE(0, msgs[0].code);
}

// One BER element: the tag, the definite length in its shortest form, the contents.
std::string Ber(uint8_t aTag, const std::string& aContents) {
  std::string out(1, char(aTag));
  size_t n = aContents.size();
  // Below 128 the length is a single byte: Ber(0x04, "v") gives 04 01 76.
  if (n < 0x80) {
    out.push_back(char(n));
  } else {
    std::string len;
    // Peels off the lowest byte each time and puts it in front, so the highest ends up first. A
    // length of 300 becomes 01 2c.
    for (; n; n >>= 8) len.insert(len.begin(), char(n & 0xff));
    // In the long form the first byte holds the number of length bytes with the top bit set. For
    // 300 that is 82, followed by 01 2c.
    out.push_back(char(0x80 | len.size()));
    out += len;
  }
  return out + aContents;
}

std::string Hex(const std::string& aBytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned: with a signed char, a byte such as 0xfc would give a negative index into
  // kDigits.
  for (unsigned char c : aBytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

TEST_F(LDAPConnectionTest, AnEntryOfAHundredThousandValuesIsRead) {
  std::string values;
  // Each value takes three bytes, so the set holds 300000. Its length needs the long form with
  // three length bytes: 83 04 93 e0.
  for (int i = 0; i < 100000; i++) values += Ber(0x04, "v");
  std::string attribute = Ber(0x30, Ber(0x04, "cn") + Ber(0x31, values));
  // Message id 2 is the search's, because the bind before it used id 1. Under another id the entry
  // would be dropped as unknown.
  std::string entry = Ber(0x30, Ber(0x02, "\x02") + Ber(0x64, Ber(0x04, "o=x") + Ber(0x30, attribute)));
  ScriptedServer srv({"BER", kBindOK, "BER", "HEX: " + Hex(entry), "HEX: 300c02010265070a010004000400", "WAIT 300"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(2u, msgs.size());
  EXPECT_EQ(100000u, msgs[0].cnValues.size());
  EXPECT_EQ(0, msgs[1].code);
}

TEST_F(LDAPConnectionTest, AbandonEndsASilentSearch) {
  // The three BER steps take in the bind, the search and the abandon request. The search itself is
  // never answered.
  ScriptedServer srv({"BER", kBindOK, "BER", "BER", "WAIT 300"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_EQ(NS_OK, op->AbandonExt());
  // The script has to finish first; reading Received() sooner could miss an abandon request still
  // on its way.
  EXPECT_TRUE(srv.Wait());
  // The abandon request (application tag 16) reached the server.
  std::string received = srv.Received();
  // The tag, a length of 1 and the id being abandoned: 2, the search's.
  EXPECT_NE(std::string::npos, received.find(std::string("\x50\x01\x02", 3)));
  // An abandoned search must stay silent. The 200 ms give a wrongly made-up final message time to
  // arrive.
  EXPECT_FALSE(l->WaitFinal(1, 200));
  EXPECT_TRUE(l->Messages().empty());
}

TEST_F(LDAPConnectionTest, GarbageEndsTheRequestWithDecodingError) {
  // A bind response whose inner length runs past its envelope.
  ScriptedServer srv({"BER", "HEX: 300c02010161ff0a010004000400", "WAIT 300"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  // The request goes out without trouble; the bad answer is met later on the connection's thread
  // and so has to come as a message.
  ASSERT_EQ(NS_OK, op->SimpleBind(nsCString()));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(1u, msgs.size());
  EXPECT_EQ(nsILDAPMessage::RES_BIND, msgs[0].type);
  // Either a decoding error, 84, or server down, 81, is accepted. What counts is that the bind
  // ends with an error and does not hang.
  EXPECT_TRUE(msgs[0].code == 84 || msgs[0].code == 81) << msgs[0].code;
}

TEST_F(LDAPConnectionTest, AnOversizedPDUEndsTheConnection) {
  // A length of 2^31 in the envelope.
  ScriptedServer srv({"BER", "HEX: 3084800000000201016107", "WAIT 300"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  nsRefPtr<RecordingListener> l = new RecordingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  // The announced bytes never come, so the bind must end without waiting for them.
  ASSERT_EQ(NS_OK, op->SimpleBind(nsCString()));
  ASSERT_TRUE(l->WaitFinal());
  auto msgs = l->Messages();
  ASSERT_EQ(1u, msgs.size());
  EXPECT_TRUE(msgs[0].code == 84 || msgs[0].code == 81) << msgs[0].code;
}

}  // namespace

namespace {

// Keeps every message it is given, until told to let them go.
class HoldingListener final : public nsILDAPMessageListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override {
    std::lock_guard<std::mutex> guard(mLock);
    // The stored nsCOMPtr owns a reference, so the message lives on after this call returns. That
    // is what makes the connection hold back.
    mHeld.push_back(aMessage);
    // Counted apart from mHeld, which LetGo empties: the total has to go on growing past the
    // messages already released.
    mCount++;
    return NS_OK;
  }
  NS_IMETHOD OnLDAPInit(nsILDAPConnection*, nsresult) override { return NS_OK; }
  size_t Count() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCount;
  }
  void LetGo() {
    // Declared outside the inner block so that the messages are released after the lock is given
    // up. Their destruction then cannot hold up, or deadlock with, an OnLDAPMessage call on the
    // connection's thread.
    std::vector<nsCOMPtr<nsILDAPMessage>> held;
    {
      std::lock_guard<std::mutex> guard(mLock);
      held.swap(mHeld);
    }
  }
  // Looks about every 10 ms and runs at most one waiting main-thread event each time, without
  // blocking for one. aMs adds up the sleeps alone, so the real wait can be somewhat longer.
  bool WaitCount(size_t aCount, uint32_t aMs) {
    for (uint32_t waited = 0; waited < aMs; waited += 10) {
      if (Count() >= aCount) return true;
      NS_ProcessNextEvent(nullptr, PR_FALSE);
      usleep(10000);
    }
    // One last look, for a message that came during the final sleep.
    return Count() >= aCount;
  }

 private:
  // Private, so the object can be deleted through Release but not by a test directly or as a local
  // variable.
  ~HoldingListener() = default;
  std::mutex mLock;
  std::vector<nsCOMPtr<nsILDAPMessage>> mHeld;
  size_t mCount = 0;
};
NS_IMPL_ISUPPORTS(HoldingListener, nsILDAPMessageListener)

// A listener that keeps what it is given holds the connection back: no
// more than 1024 messages are read while those live; once they go, the
// rest of the search follows.
TEST_F(LDAPConnectionTest, MessagesStillAliveHoldBackTheReading) {
  std::string entries;
  // 1100 entries are 76 more than the 1024 that may be alive at once, so the reading must stop
  // before the search is complete.
  for (int i = 0; i < 1100; i++) {
    std::string attribute = Ber(0x30, Ber(0x04, "cn") + Ber(0x31, Ber(0x04, "n" + std::to_string(i))));
    entries += Ber(0x30, Ber(0x02, "\x02") + Ber(0x64, Ber(0x04, "o=x") + Ber(0x30, attribute)));
  }
  // All entries go out in one step and the result right after, so a pause after 1024 messages is
  // the client's doing and not the server's.
  ScriptedServer srv({"BER", kBindOK, "BER", "HEX: " + Hex(entries), "HEX: 300c02010265070a010004000400",
                      "WAIT 3000"});
  nsRefPtr<RecordingListener> init = new RecordingListener();
  nsCOMPtr<nsILDAPConnection> conn = Connect(Spec("ldap", "127.0.0.1", srv.Port(), "o=x"), init);
  EXPECT_EQ(0, Bind(conn, ""));
  nsRefPtr<HoldingListener> l = new HoldingListener();
  nsCOMPtr<nsILDAPOperation> op = NewOperation(conn, l);
  ASSERT_EQ(NS_OK, op->SearchExt(nsCString("o=x"), 2, nsCString("(cn=*)"), 0, nullptr, 0, 0));
  ASSERT_TRUE(l->WaitCount(1024, 10000)) << l->Count();
  // The expected outcome is that the wait runs out: for 300 ms no message 1025 may arrive while
  // the first 1024 are held.
  EXPECT_FALSE(l->WaitCount(1025, 300)) << l->Count();
  l->LetGo();
  // 1100 entries and the closing result make 1101. The 77 that were still to come fit under the
  // limit, so one release is enough.
  EXPECT_TRUE(l->WaitCount(1101, 10000)) << l->Count();
  EXPECT_EQ(1101u, l->Count());
  // Frees those last 77 messages before the operation and the connection go out of scope.
  l->LetGo();
}

}  // namespace
