#include <gtest/gtest.h>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsINetUtil.h"
#include "nsIURI.h"

namespace {
nsCOMPtr<nsIURL> MakeURL(const char* aSpec, nsresult* aRv = nullptr) {
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
  nsresult rv = url->SetSpec(nsCString(aSpec));
  if (aRv) *aRv = rv;
  return NS_SUCCEEDED(rv) ? url : nullptr;
}
nsCString Spec(nsIURI* aURI) {
  nsCString s;
  aURI->GetSpec(s);
  return s;
}
}  // namespace

TEST(StandardURL, ParsesParts) {
  struct Case {
    const char* spec;
    const char* scheme;
    const char* user;
    const char* host;
    int32_t port;
    const char* path;
    const char* query;
    const char* ref;
    const char* printed;
  };
  const Case cases[] = {
      {"imap://fred@mail.example.com:993/INBOX", "imap", "fred", "mail.example.com", 993, "/INBOX", "", "",
       "imap://fred@mail.example.com:993/INBOX"},
      {"MAILBOX://nobody@Local%20Folders/Inbox", "mailbox", "nobody", "local%20folders", -1, "/Inbox", "", "",
       "mailbox://nobody@local%20folders/Inbox"},
      {"news://h/group?x=1#frag", "news", "", "h", -1, "/group?x=1#frag", "x=1", "frag", "news://h/group?x=1#frag"},
      {"mailbox:/home/u/Mail/Inbox", "mailbox", "", "", -1, "/home/u/Mail/Inbox", "", "",
       "mailbox:///home/u/Mail/Inbox"},
      {"imap://u@h/select>/INBOX>1", "imap", "u", "h", -1, "/select>/INBOX>1", "", "", "imap://u@h/select>/INBOX>1"},
      {"http://h/a/./b/../c", "http", "", "h", -1, "/a/c", "", "", "http://h/a/c"},
      {"smtp://[::1]:2525", "smtp", "", "::1", 2525, "/", "", "", "smtp://[::1]:2525/"},
      {"http://h/a b", "http", "", "h", -1, "/a%20b", "", "", "http://h/a%20b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIURL> url = MakeURL(c.spec);
    ASSERT_TRUE(url);
    nsCString s;
    url->GetScheme(s);
    EXPECT_EQ(c.scheme, s);
    url->GetUsername(s);
    EXPECT_EQ(c.user, s);
    url->GetHost(s);
    EXPECT_EQ(c.host, s);
    int32_t port;
    url->GetPort(&port);
    EXPECT_EQ(c.port, port);
    url->GetPath(s);
    EXPECT_EQ(c.path, s);
    url->GetQuery(s);
    EXPECT_EQ(c.query, s);
    url->GetRef(s);
    EXPECT_EQ(c.ref, s);
    EXPECT_EQ(c.printed, Spec(url));
    // The printed form parses back to itself.
    nsCOMPtr<nsIURL> again = MakeURL(Spec(url).get());
    ASSERT_TRUE(again);
    EXPECT_EQ(Spec(url), Spec(again));
  }
}

TEST(StandardURL, RejectsMalformedAndKeepsOldValue) {
  const char* bad[] = {"no-scheme", "://x", "http://h:99999/", "http://h:12a/", "http://[::1/", "1http://h/"};
  nsCOMPtr<nsIURL> url = MakeURL("http://keep/me");
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetSpec(nsCString(b)));
    EXPECT_EQ("http://keep/me", Spec(url));
  }
}

TEST(StandardURL, SettersEscapeTheirPart) {
  nsCOMPtr<nsIURL> url = MakeURL("pop3://h");
  ASSERT_TRUE(url);
  // A user name cannot smuggle a host or path into the URL.
  url->SetUsername(nsCString("a@b/c:d"));
  EXPECT_EQ("pop3://a%40b%2Fc%3Ad@h/", Spec(url));
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetHost(nsCString("evil/host")));
  url->SetScheme(nsCString("IMAP"));
  url->SetPort(143);
  url->SetHost(nsCString("Mail.Example"));
  EXPECT_EQ("imap://a%40b%2Fc%3Ad@mail.example:143/", Spec(url));
  nsCOMPtr<nsIStandardURL> std = do_QueryInterface(url);
  ASSERT_TRUE(std);
  std->Init(nsIStandardURL::URLTYPE_STANDARD, 143, nsCString("imap://h:143/x"), nullptr, nullptr);
  int32_t port;
  url->GetPort(&port);
  EXPECT_EQ(-1, port);  // the default port is not kept
}

TEST(StandardURL, ResolvesRelativeReferences) {
  nsCOMPtr<nsIURL> base = MakeURL("http://a/b/c/d;p?q");
  struct Case { const char* rel; const char* out; };
  const Case cases[] = {{"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
                        {"/g", "http://a/g"},     {"//g", "http:g"},         {"?y", "http://a/b/c/d;p?y"},
                        {"#s", "http://a/b/c/d;p?q#s"}, {"../g", "http://a/b/g"}, {"../../../g", "http://a/g"},
                        {"mailbox:/x", "mailbox:/x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    nsCString out;
    ASSERT_EQ(NS_OK, base->Resolve(nsCString(c.rel), out));
    if (std::string(c.rel) == "//g") EXPECT_EQ("http://g", out);
    else EXPECT_EQ(c.out, out);
  }
}

TEST(Escape, ModesAndFlags) {
  struct Case { const char* in; uint32_t mask; const char* out; };
  const Case old[] = {{"a b+c/d@e", url_XAlphas, "a%20b%2Bc%2Fd%40e"},
                      {"a b+c/d@e", url_XPAlphas, "a+b%2Bc%2Fd%40e"},
                      {"a b+c/d@e", url_Path, "a%20b+c/d%40e"},
                      {"Local Folders", url_Path, "Local%20Folders"},
                      {"x-y_z.*", url_All, "x%2Dy%5Fz%2E%2A"}};
  for (const auto& c : old) {
    SCOPED_TRACE(c.in);
    nsCString out;
    NS_EscapeString(nsCString(c.in), c.mask, out);
    EXPECT_EQ(c.out, out);
  }
  // Directory|Forced|AlwaysCopy: the mailbox path form.
  nsCString path;
  NS_EscapeURL("/home/u/My Mail/50%/\xc3\xa9", -1, 9232, path);
  EXPECT_EQ("/home/u/My%20Mail/50%25/%C3%A9", path);
  nsCString kept;
  NS_EscapeURL("a%20b", -1, esc_Directory | esc_AlwaysCopy, kept);
  EXPECT_EQ("a%20b", kept);
  EXPECT_EQ("a b/%zz%", NS_UnescapeURL(nsCString("a%20b%2F%zz%")));
  nsCString ctl;
  NS_UnescapeURL("a%00b%41", -1, esu_SkipControl | esu_AlwaysCopy, ctl);
  EXPECT_EQ("a%00bA", ctl);
}

TEST(NetUtil, ServiceEscapesAndExtractsScheme) {
  nsCOMPtr<nsINetUtil> util = do_GetService(NS_NETUTIL_CONTRACTID);
  ASSERT_TRUE(util);
  nsCString out;
  EXPECT_EQ(NS_OK, util->EscapeString(nsCString("a b"), nsINetUtil::ESCAPE_URL_PATH, out));
  EXPECT_EQ("a%20b", out);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, util->EscapeString(nsCString("a"), 3, out));
  EXPECT_EQ(NS_OK, util->ExtractURLScheme(nsCString(" IMAP://x"), out));
  EXPECT_EQ("imap", out);
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, util->ExtractURLScheme(nsCString("/path"), out));
}

TEST(SimpleURI, KeepsPathAndRejectsBadScheme) {
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_SIMPLEURI_CONTRACTID);
  ASSERT_EQ(NS_OK, uri->SetSpec(nsCString("MAILTO:fred@example.com?subject=hi there")));
  EXPECT_EQ("mailto:fred@example.com?subject=hi%20there", Spec(uri));
  nsCString host;
  EXPECT_NE(NS_OK, uri->GetHost(host));
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, uri->SetSpec(nsCString("no scheme here")));
}
