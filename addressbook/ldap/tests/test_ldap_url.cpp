// LDAP URLs: parsing, printing that reads back, and the accessors.
#include <gtest/gtest.h>

#include "nsComponentManagerUtils.h"
#include "nsIIOService.h"
#include "nsILDAPURL.h"
#include "nsLDAPModule.h"
#include "nsMemory.h"

namespace {

// Makes a new URL on each call, so a case never starts with parts left over from the one before.
nsCOMPtr<nsILDAPURL> NewURL() {
  EXPECT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID);
  EXPECT_TRUE(url);
  return url;
}

// Joins the names with commas for easy comparison, and frees the array it was given. A name that
// itself holds a comma would look like two, so such a case has to read the array directly.
std::string Attrs(nsILDAPURL* aURL) {
  uint32_t n = 0;
  char** names = nullptr;
  EXPECT_EQ(NS_OK, aURL->GetAttributes(&n, &names));
  std::string out;
  for (uint32_t i = 0; i < n; i++) out += (i ? "," : "") + std::string(names[i]);
  if (names) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, names);
  return out;
}

// One spec and the parts it must yield. The port is -1 when the spec names none, scope is 0 for
// base, 1 for one and 2 for sub, and options is 1 for ldaps.
struct ParseCase {
  const char* spec;
  const char* host;
  int32_t port;  // as GetPort answers
  const char* dn;
  const char* attrs;
  int32_t scope;
  const char* filter;
  uint32_t options;
  const char* printed;  // nullptr: the spec itself
};

TEST(LDAPURL, ParsesEachPartAndPrintsItBack) {
  const ParseCase cases[] = {
      {"ldap://h/o=x", "h", -1, "o=x", "", 0, "", 0, nullptr},
      {"ldaps://h:636/o=x?cn,mail?sub?(cn=a*)", "h", 636, "o=x", "cn,mail", 2, "(cn=a*)", 1, nullptr},
      {"ldap://h/o=x??\?(x=1)", "h", -1, "o=x", "", 0, "(x=1)", 0, nullptr},
      {"ldap://h/o=x??one", "h", -1, "o=x", "", 1, "", 0, nullptr},
      {"LDAP://h:389/o=x?cn??", "h", 389, "o=x", "cn", 0, "", 0, "ldap://h:389/o=x?cn"},
      {"ldap://h", "h", -1, "", "", 0, "", 0, "ldap://h/"},
      {"ldap:///o=x??BASE", "", -1, "o=x", "", 0, "", 0, "ldap:///o=x"},
      {"ldap://h1 h2:1389/dc=a", "h1 h2", 1389, "dc=a", "", 0, "", 0, nullptr},
      {"ldap://h/ou=A%20B,o=x?cn?\?(cn=a%29)", "h", -1, "ou=A B,o=x", "cn", 0, "(cn=a))", 0,
       "ldap://h/ou=A B,o=x?cn?\?(cn=a))"},
      {"ldap://h/o=x??\?(cn=a%3Fb)", "h", -1, "o=x", "", 0, "(cn=a?b)", 0, "ldap://h/o=x??\?(cn=a%3Fb)"},
      {"ldap://h/o=x??\?(cn=50%25)", "h", -1, "o=x", "", 0, "(cn=50%)", 0, nullptr},
      {"ldap://h/o=x?cn?sub?(cn=*)?ext=1", "h", -1, "o=x", "cn", 2, "(cn=*)", 0, "ldap://h/o=x?cn?sub?(cn=*)"},
      {"ldap://h:/o=x", "h", -1, "o=x", "", 0, "", 0, "ldap://h/o=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsILDAPURL> url = NewURL();
    ASSERT_EQ(NS_OK, url->SetSpec(nsCString(c.spec)));
    nsCString s;
    url->GetHost(s);
    EXPECT_EQ(c.host, s);
    int32_t port;
    url->GetPort(&port);
    EXPECT_EQ(c.port, port);
    url->GetDn(s);
    EXPECT_EQ(c.dn, s);
    EXPECT_EQ(c.attrs, Attrs(url));
    int32_t scope;
    url->GetScope(&scope);
    EXPECT_EQ(c.scope, scope);
    url->GetFilter(s);
    EXPECT_EQ(c.filter, s);
    uint32_t options;
    url->GetOptions(&options);
    EXPECT_EQ(c.options, options);
    url->GetSpec(s);
    EXPECT_EQ(c.printed ? c.printed : c.spec, s);
    // What is printed parses back to the same parts.
    nsCOMPtr<nsILDAPURL> again = NewURL();
    // Parses the printed form rather than the original, since for several rows the two differ.
    ASSERT_EQ(NS_OK, again->SetSpec(s));
    nsCString f2;
    again->GetFilter(f2);
    EXPECT_EQ(c.filter, f2);
    PRBool equal = PR_FALSE;
    EXPECT_EQ(NS_OK, url->Equals(again, &equal));
    EXPECT_TRUE(equal);
  }
}

// Each bad spec is set on a URL that already holds good parts, which must survive unchanged; a
// parser that stored parts as it went would fail here. The specs cover foreign schemes, ports
// outside 1 to 65535 or with stray letters, a scope word other than base, one or sub, a critical
// extension, a part too many, and escapes that are cut short, not hex or decode to NUL.
TEST(LDAPURL, RefusesMalformedSpecsAndKeepsTheOldParts) {
  const char* bad[] = {
      "http://h/o=x",         "ldapi://h/o=x",        "ldap:h/o=x",           "ldap://h:0/o=x",
      "ldap://h:65536/o=x",   "ldap://h:-1/o=x",      "ldap://h:38a/o=x",     "ldap://h/o=x??subtree",
      "ldap://h/o=x??one?(a=b)?!critical",            "ldap://h/o=x?cn?sub?(a=b)?x?y",
      "ldap://h/o=%zz",       "ldap://h/o=x??\?(cn=%00)", "ldap://h?x/o=x",    "ldap://h/o=x??\?(cn=%2",
      "",
  };
  for (const char* spec : bad) {
    SCOPED_TRACE(spec);
    nsCOMPtr<nsILDAPURL> url = NewURL();
    ASSERT_EQ(NS_OK, url->SetSpec(nsCString("ldaps://keep:1636/o=old?cn?one?(a=b)")));
    EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetSpec(nsCString(spec)));
    nsCString s;
    url->GetSpec(s);
    EXPECT_EQ("ldaps://keep:1636/o=old?cn?one?(a=b)", s);
  }
}

// The setters take plain text, not URL text. "%29" given to SetFilter is three characters, so it
// prints as "%2529" and reads back as "%29"; printed unescaped, it would come back as ")". In the
// same way "?" in a DN prints as %3F, or it would end the DN.
TEST(LDAPURL, RawPercentAndQuestionMarkInPartsReadBack) {
  nsCOMPtr<nsILDAPURL> url = NewURL();
  ASSERT_EQ(NS_OK, url->SetSpec(nsCString("ldap://h/o=x")));
  url->SetFilter(nsCString("(cn=a%29)"));
  url->SetDn(nsCString("o=what?"));
  nsCString spec;
  url->GetSpec(spec);
  EXPECT_EQ("ldap://h/o=what%3F??\?(cn=a%2529)", spec);
  nsCOMPtr<nsILDAPURL> again = NewURL();
  ASSERT_EQ(NS_OK, again->SetSpec(spec));
  nsCString s;
  again->GetFilter(s);
  EXPECT_EQ("(cn=a%29)", s);
  again->GetDn(s);
  EXPECT_EQ("o=what?", s);
  // An attribute name holding "," stays one name.
  const char* odd[] = {"a,b"};
  url->SetAttributes(1, odd);
  url->GetSpec(spec);
  EXPECT_EQ("ldap://h/o=what%3F?a%2Cb?\?(cn=a%2529)", spec);
  ASSERT_EQ(NS_OK, again->SetSpec(spec));
  // Reads the array itself, because the joined text would be "a,b" for one name as well as for
  // two.
  uint32_t n = 0;
  char** names = nullptr;
  again->GetAttributes(&n, &names);
  ASSERT_EQ(1u, n);
  EXPECT_STREQ("a,b", names[0]);
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, names);
  // A raw NUL is refused, not cut.
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, again->SetSpec(nsCString(std::string("ldap://h/o=x\0y", 14))));
}

TEST(LDAPURL, Accessors) {
  nsCOMPtr<nsILDAPURL> url = NewURL();
  ASSERT_EQ(NS_OK, url->SetSpec(nsCString("ldaps://h/o=x")));
  nsCString s;
  url->GetHostPort(s);
  // With no port set the colon is still there, with nothing after it.
  EXPECT_EQ("h:", s);
  EXPECT_EQ(NS_OK, url->SetScheme(nsCString("LDAP")));
  url->GetScheme(s);
  EXPECT_EQ("ldap", s);
  // Setting the same scheme twice must change nothing, which would catch code that toggles the
  // secure option instead of clearing it.
  EXPECT_EQ(NS_OK, url->SetScheme(nsCString("LDAP")));
  url->GetScheme(s);
  EXPECT_EQ("ldap", s);
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetScheme(nsCString("http")));
  EXPECT_EQ(NS_OK, url->SetScheme(nsCString("ldaps")));
  PRBool is = PR_TRUE;
  // Asked right after the scheme was set to ldaps: SchemeIs answers for "ldap" alone, in any case,
  // whatever the secure option says.
  url->SchemeIs("ldaps", &is);
  EXPECT_FALSE(is);
  url->SchemeIs("LDAP", &is);
  EXPECT_TRUE(is);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, url->SchemeIs(nullptr, &is));

  EXPECT_EQ(NS_OK, url->SetScope(2));
  // Scopes run from 0 to 2. The refused 3 leaves the earlier 2 in place.
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetScope(3));
  int32_t scope;
  url->GetScope(&scope);
  EXPECT_EQ(2, scope);

  // -1 is a valid argument meaning no port; anything below it, or above 65535, is refused.
  EXPECT_EQ(NS_OK, url->SetPort(-1));
  int32_t port;
  url->GetPort(&port);
  EXPECT_EQ(-1, port);
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetPort(-2));
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetPort(65536));

  url->AddAttribute("cn");
  // Adding and looking up ignore case, so "CN" counts as present once "cn" is there. Removing
  // wants the exact spelling: "CN" removes nothing, "cn" does.
  url->AddAttribute("CN");
  EXPECT_EQ("cn", Attrs(url));
  url->RemoveAttribute("CN");
  EXPECT_EQ("cn", Attrs(url));
  PRBool has = PR_FALSE;
  url->HasAttribute("Cn", &has);
  EXPECT_TRUE(has);
  url->RemoveAttribute("cn");
  EXPECT_EQ("", Attrs(url));
  // A list set as a whole is kept as given, duplicates included; only AddAttribute looks for a
  // name already there.
  const char* dup[] = {"mail", "mail"};
  url->SetAttributes(2, dup);
  EXPECT_EQ("mail,mail", Attrs(url));

  nsCString spec;
  // Starts true so that the null comparison has to write its answer: a null URL is unequal, not an
  // error.
  PRBool equal = PR_TRUE;
  EXPECT_EQ(NS_OK, url->Equals(nullptr, &equal));
  EXPECT_FALSE(equal);
  nsCOMPtr<nsIURI> ignored;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, url->Clone(getter_AddRefs(ignored)));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, url->SetUsername(nsCString("u")));
}

TEST(LDAPURL, ProtocolHandlerMakesURLs) {
  EXPECT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "ldap");
  ASSERT_TRUE(handler);
  uint32_t flags = 0;
  handler->GetProtocolFlags(&flags);
  EXPECT_EQ(129u, flags);
  int32_t port = 0;
  handler->GetDefaultPort(&port);
  EXPECT_EQ(389, port);
  PRBool allow = PR_FALSE;
  // The secure port 636 is allowed although the default is 389; 3268 is not.
  handler->AllowPort(636, "ldap", &allow);
  EXPECT_TRUE(allow);
  handler->AllowPort(3268, "ldap", &allow);
  EXPECT_FALSE(allow);
  nsCOMPtr<nsIURI> uri;
  ASSERT_EQ(NS_OK, handler->NewURI(nsCString("ldap://h/o=x"), nullptr, nullptr, getter_AddRefs(uri)));
  // NewURI returns the general interface, and the LDAP parts are reached by querying the same
  // object for its own.
  nsCOMPtr<nsILDAPURL> url = do_QueryInterface(uri);
  ASSERT_TRUE(url);
  nsCString dn;
  url->GetDn(dn);
  EXPECT_EQ("o=x", dn);
  // A malformed spec reports the parser's error through the handler.
  EXPECT_EQ(NS_ERROR_MALFORMED_URI,
            handler->NewURI(nsCString("ldap://h:0/o=x"), nullptr, nullptr, getter_AddRefs(uri)));
}

}  // namespace
