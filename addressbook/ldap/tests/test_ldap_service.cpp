// The service: filters from templates, DNs split, the server table and a
// shared connection bound against slapd.
#include <gtest/gtest.h>

#include "LDAPTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsILDAPServer.h"
#include "nsILDAPService.h"
#include "nsLDAPModule.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsSlapdServer.h"
#include "nsTestEventLoop.h"

namespace {

// Hands out the shared service, which suits the tests that only build filters or split DNs. Tests
// that add servers create their own instance instead, so a key added in one table cannot collide
// with the same key in another. Registration has to come before the lookup by contract, and
// repeating it in every test must still answer NS_OK.
nsCOMPtr<nsILDAPService> Service() {
  EXPECT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPService> s = do_GetService(NS_LDAPSERVICE_CONTRACTID);
  EXPECT_TRUE(s);
  return s;
}

// Each row pins one piece of the template language. %v is the whole value, untrimmed; %v1 is the
// first word, %v2- the second to the last, %v2-3 a range, %v$ the last word; %a is the attribute
// and %% a percent sign. For "  john   smith ", %v1 and %v2- give "john" and "smith", while %v
// keeps every space. A missing word is empty and the stars around it fold into one, so
// "(cn=%v1*%v2*)" with "john" ends as "(cn=john*)". Tab and vertical tab also part words.
TEST(LDAPService, FiltersFromTemplates) {
  struct Case {
    const char* pattern;
    const char* value;
    const char* filter;
  } cases[] = {
      {"(cn=%v*)", "john", "(cn=john*)"},
      {"(|(cn=%v1*%v2-*)(mail=%v*))", "  john   smith ", "(|(cn=john*smith*)(mail=  john   smith *))"},
      {"(cn=*%v*)", "a*b", "(cn=*a\\2ab*)"},
      {"(cn=%v)", "x)(objectClass=*", "(cn=x\\29\\28objectClass=\\2a)"},
      {"(cn=%v)", "back\\slash", "(cn=back\\5cslash)"},
      {"(cn=%v$*)", "one two three", "(cn=three*)"},
      {"(cn=%v2-3)", "one two three four", "(cn=two three)"},
      {"(cn=%v2-)", "one two three", "(cn=two three)"},
      {"(cn=%v1*%v2*)", "john", "(cn=john*)"},
      {"(cn=*%v3*)", "john", "(cn=*)"},
      {"(%a=%v%%)", "x", "(cn=x%)"},
      {"(cn=%v)", "a\tb\x0b" "c", "(cn=a\tb\x0b" "c)"},
      {"(cn=%v1)", "a\tb\x0b" "c", "(cn=a)"},
      {"(cn=%v*)", "J\xc3\xbcrgen", "(cn=J\xc3\xbcrgen*)"},
  };
  nsCOMPtr<nsILDAPService> s = Service();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + std::string(" / ") + c.value);
    nsCString out;
    // Only the value is escaped: the pattern's own stars and brackets stay live, while "*", "(",
    // ")" and "\" in the value become \2a, \28, \29 and \5c. A typed value therefore cannot change
    // the filter's structure.
    ASSERT_EQ(NS_OK, s->CreateFilter(1024, nsCString(c.pattern), nsCString(), nsCString(), nsCString("cn"),
                                     nsCString(c.value), out));
    EXPECT_EQ(c.filter, out);
  }
  // A NUL typed in is escaped, not a cut.
  nsCString out;
  // The explicit length 3 carries the NUL into the value; built from the bare literal, the string
  // would end after "a".
  ASSERT_EQ(NS_OK, s->CreateFilter(64, nsCString("(cn=%v)"), nsCString(), nsCString(), nsCString(),
                                   nsCString(std::string("a\0b", 3)), out));
  EXPECT_EQ("(cn=a\\00b)", out);
}

TEST(LDAPService, FilterSizeLimitCountsPrefixAndSuffix) {
  nsCOMPtr<nsILDAPService> s = Service();
  // Starts with text in it so that the checks below show the result being replaced on success and
  // emptied on failure.
  nsCString out("junk");
  // "(&" + "(cn=ab)" + ")" is 10 bytes: fits in 11, not in 10.
  EXPECT_EQ(NS_OK, s->CreateFilter(11, nsCString("(cn=%v)"), nsCString("(&"), nsCString(")"), nsCString(),
                                   nsCString("ab"), out));
  EXPECT_EQ("(&(cn=ab))", out);
  // The limit must exceed the filter's length by at least one byte, so 10 bytes against a limit of
  // 10 is refused.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, s->CreateFilter(10, nsCString("(cn=%v)"), nsCString("(&"), nsCString(")"),
                                                    nsCString(), nsCString("ab"), out));
  EXPECT_EQ("", out);
  // A limit of zero is a bad argument, reported differently from a limit that is merely too small.
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            s->CreateFilter(0, nsCString("(cn=%v)"), nsCString(), nsCString(), nsCString(), nsCString("a"), out));
}

// Splits a DN into its first RDN, the rest as base, and the attribute names of that RDN;
// "cn=A+uid=b" has two names. The parts come back normalised: the space after a comma goes, and an
// escaped comma returns as \2C. A DN of a single RDN has no base left and fails with the same code
// as text that is no DN.
TEST(LDAPService, ParseDn) {
  nsCOMPtr<nsILDAPService> s = Service();
  struct Case {
    const char* dn;
    nsresult rv;
    const char* rdn;
    const char* base;
    const char* names;
  } cases[] = {
      {"cn=A+uid=b,ou=P,o=Q", NS_OK, "cn=A+uid=b", "ou=P,o=Q", "cn,uid"},
      {"cn=A, ou=P, o=Q", NS_OK, "cn=A", "ou=P,o=Q", "cn"},
      {"cn=a\\,b,o=Q", NS_OK, "cn=a\\2Cb", "o=Q", "cn"},
      {"o=Q", NS_ERROR_UNEXPECTED, "", "", ""},
      {"not a dn", NS_ERROR_UNEXPECTED, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dn);
    nsCString rdn, base;
    uint32_t n = 0;
    // Starts null so that the release below can tell whether an array was handed over.
    char** names = nullptr;
    EXPECT_EQ(c.rv, s->ParseDn(c.dn, rdn, base, &n, &names));
    std::string joined;
    for (uint32_t i = 0; i < n; i++) joined += (i ? "," : "") + std::string(names[i]);
    // The array and its strings belong to the caller. Releasing them before the failure check
    // covers both outcomes.
    if (names) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, names);
    if (NS_FAILED(c.rv)) continue;
    EXPECT_EQ(c.rdn, rdn);
    EXPECT_EQ(c.base, base);
    EXPECT_EQ(c.names, joined);
  }
}

// Builds a server entry without adding it to any service, so a caller can still set the bind DN
// and password or try a duplicate key.
nsCOMPtr<nsILDAPServer> MakeServer(const char16_t* aKey, const std::string& aSpec) {
  EXPECT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPServer> server = do_CreateInstance(NS_LDAPSERVER_CONTRACTID);
  server->SetKey(aKey);
  server->SetUrl(MakeURL(aSpec));
  return server;
}

TEST(LDAPService, ServerTable) {
  ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPService> s = do_CreateInstance(NS_LDAPSERVICE_CONTRACTID);
  ASSERT_TRUE(s);
  nsCOMPtr<nsILDAPServer> first = MakeServer(u"one", "ldap://h/o=x");
  nsCOMPtr<nsILDAPServer> second = MakeServer(u"one", "ldap://other/o=x");
  EXPECT_EQ(NS_OK, s->AddServer(first));
  // The key alone decides what a duplicate is: the URLs differ, yet the second server is refused
  // and the first stays in the table.
  EXPECT_EQ(NS_ERROR_FAILURE, s->AddServer(second));
  nsCOMPtr<nsILDAPServer> got;
  ASSERT_EQ(NS_OK, s->GetServer(u"one", getter_AddRefs(got)));
  EXPECT_EQ(first.get(), got.get());
  EXPECT_EQ(NS_ERROR_FAILURE, s->GetServer(u"two", getter_AddRefs(got)));
  nsCOMPtr<nsILDAPConnection> conn;
  EXPECT_EQ(NS_ERROR_FAILURE, s->GetConnection(u"one", getter_AddRefs(conn)));  // a lease all the same
  // The failed GetConnection above still counted as a lease, and a leased server cannot be
  // deleted. One ReleaseConnection brings the count back, after which the deletion goes through.
  EXPECT_EQ(NS_ERROR_FAILURE, s->DeleteServer(u"one"));
  EXPECT_EQ(NS_OK, s->ReleaseConnection(u"one"));
  EXPECT_EQ(NS_OK, s->DeleteServer(u"one"));
  uint32_t version = 0;
  // Asking for version 1 leaves the version reading 3, while 4 is refused with an error.
  first->SetProtocolVersion(1);
  first->GetProtocolVersion(&version);
  EXPECT_EQ(3u, version);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, first->SetProtocolVersion(4));
}

// Needs a real slapd. Without one the test is skipped on a developer's machine but fails where CI
// is "true", so that the build cannot quietly lose this coverage.
TEST(LDAPService, SharesOneBoundConnection) {
  if (!SlapdServer::Installed()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "slapd is missing";
    GTEST_SKIP() << "slapd is not installed (Debian packages slapd, ldap-utils)";
  }
  SlapdServer slapd(std::vector<SlapdServer::User>{{"alice", "wonderland"}});
  ASSERT_TRUE(slapd.Started()) << slapd.Error();
  ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPService> s = do_CreateInstance(NS_LDAPSERVICE_CONTRACTID);
  nsCOMPtr<nsILDAPServer> server = MakeServer(u"dir", Spec("ldap", "127.0.0.1", slapd.Port(), ""));
  server->SetBinddn(nsCString(SlapdServer::UserDN("alice")));
  server->SetPassword(nsCString("wonderland"));
  ASSERT_EQ(NS_OK, s->AddServer(server));
  nsRefPtr<RecordingListener> a = new RecordingListener(), b = new RecordingListener();
  ASSERT_EQ(NS_OK, s->RequestConnection(u"dir", a));
  // Made before anything waits for the first request, so that both listeners share one bind. The
  // count of BIND lines below proves it.
  ASSERT_EQ(NS_OK, s->RequestConnection(u"dir", b));
  ASSERT_TRUE(a->WaitFinal());
  ASSERT_TRUE(b->WaitFinal());
  EXPECT_EQ(0, a->Messages()[0].code);
  EXPECT_EQ(nsILDAPMessage::RES_BIND, b->Messages()[0].type);
  // Once bound, a request is answered at once with the same result.
  nsRefPtr<RecordingListener> c = new RecordingListener();
  ASSERT_EQ(NS_OK, s->RequestConnection(u"dir", c));
  // Nothing waits here: the message has to be recorded by the time RequestConnection returns.
  EXPECT_EQ(1u, c->Messages().size());
  EXPECT_TRUE(c->Messages()[0].onMainThread);
  // Held until the end of the test. While the old connection lives, a new one cannot reuse its
  // address, which makes the pointer comparison after the reconnect meaningful.
  nsCOMPtr<nsILDAPConnection> conn;
  ASSERT_EQ(NS_OK, s->GetConnection(u"dir", getter_AddRefs(conn)));
  EXPECT_TRUE(conn);
  EXPECT_EQ(NS_OK, s->ReleaseConnection(u"dir"));
  // One bind reached the server.
  std::string bind = "BIND dn=\"" + SlapdServer::UserDN("alice") + "\" method=128";
  // Reads the log afresh on each call and counts the matches; the at++ steps past the one just
  // found, or the search would never advance.
  auto binds = [&] {
    std::string log = slapd.Log();
    size_t n = 0;
    for (size_t at = 0; (at = log.find(bind, at)) != std::string::npos; at++) n++;
    return n;
  };
  EXPECT_EQ(1u, binds());
  // A reconnect makes a new connection and binds it again.
  nsRefPtr<RecordingListener> d = new RecordingListener();
  ASSERT_EQ(NS_OK, s->ReconnectConnection(u"dir", d));
  ASSERT_TRUE(d->WaitFinal());
  EXPECT_EQ(0, d->Messages()[0].code);
  nsCOMPtr<nsILDAPConnection> again;
  ASSERT_EQ(NS_OK, s->GetConnection(u"dir", getter_AddRefs(again)));
  EXPECT_NE(conn.get(), again.get());
  s->ReleaseConnection(u"dir");
  // The first shared bind plus the one from the reconnect. The request answered at once added
  // none.
  EXPECT_EQ(2u, binds());
}

TEST(LDAPService, QueuedListenersLearnThatNoConnectionCame) {
  ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPService> s = do_CreateInstance(NS_LDAPSERVICE_CONTRACTID);
  // The .invalid domain is reserved and never resolves, so the failure does not depend on the
  // network.
  nsCOMPtr<nsILDAPServer> server = MakeServer(u"nowhere", "ldap://no-such-host.invalid/o=x");
  ASSERT_EQ(NS_OK, s->AddServer(server));
  nsRefPtr<RecordingListener> a = new RecordingListener();
  // The request itself succeeds. The failure reaches the listener later, through its init status,
  // and with no bind there is no message either.
  ASSERT_EQ(NS_OK, s->RequestConnection(u"nowhere", a));
  ASSERT_TRUE(a->WaitInit());
  EXPECT_TRUE(NS_FAILED(a->initStatus));
  EXPECT_TRUE(a->Messages().empty());
}

}  // namespace
