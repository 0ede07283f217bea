#include <gtest/gtest.h>

#include <algorithm>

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

TEST(Escape, EachPartKeepsItsOwnCharacters) {
  // Every printable ASCII character but "%", escaped for each part.
  const char kPrintable[] =
      " !\"#$&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  struct Case { uint32_t flags; const char* out; };
  const Case cases[] = {
      {esc_Scheme, "%20%21%22%23%24%26%27%28%29%2A+%2C-.%2F0123456789%3A%3B%3C%3D%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                   "%5B%5C%5D%5E%5F%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D%7E"},
      {esc_Username, "%20!%22%23$&'()*+,-.%2F0123456789%3A;%3C=%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                     "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Host, "%20!%22%23$&'()*+,-.%2F0123456789:;%3C=%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ[%5C]%5E_%60"
                 "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Directory, "%20!%22%23$&'()*+,-./0123456789:%3B%3C=%3E%3F@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                      "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_FileBaseName, "%20!%22%23$&'()*+,-.%2F0123456789:%3B%3C=%3E%3F@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                         "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Param, "%20!%22%23$&'()*+,-./0123456789:;%3C=%3E%3F@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                  "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Query, "%20!%22%23$&'()*+,-./0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                  "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Ref, "%20!%22#$&'()*+,-./0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Query | esc_Colon, "%20!%22%23$&'()*+,-./0123456789%3A;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B%5C%5D%5E_%60"
                              "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
      {esc_Host | esc_Directory, "%20!%22%23$&'()*+,-./0123456789:;%3C=%3E%3F@ABCDEFGHIJKLMNOPQRSTUVWXYZ[%5C]%5E_%60"
                                 "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    nsCString out;
    EXPECT_TRUE(NS_EscapeURL(kPrintable, -1, c.flags, out));
    EXPECT_EQ(c.out, out);
  }
}

TEST(Escape, AppendsToTheResultAndMayReadFromIt) {
  // Appended after what the result holds; nothing when nothing changed
  // unless a copy is asked for.
  nsCString out("x");
  EXPECT_FALSE(NS_EscapeURL("abc", -1, esc_Directory, out));
  EXPECT_EQ("x", out);
  EXPECT_FALSE(NS_EscapeURL("abc", -1, esc_Directory | esc_AlwaysCopy, out));
  EXPECT_EQ("xabc", out);
  EXPECT_TRUE(NS_EscapeURL("a b", -1, esc_Directory, out));
  EXPECT_EQ("xabca%20b", out);
  // The text to escape may be the result itself.
  nsCString self("My Mail/\xc3\xa9");
  self.reserve(100);
  EXPECT_TRUE(NS_EscapeURL(self.data(), int32_t(self.size()), esc_Directory, self));
  EXPECT_EQ("My Mail/\xc3\xa9My%20Mail/%C3%A9", self);
  nsCString unescaped("a%20b");
  EXPECT_TRUE(NS_UnescapeURL(unescaped.data(), int32_t(unescaped.size()), 0, unescaped));
  EXPECT_EQ("a%20ba b", unescaped);
  nsCString plain("ab");
  EXPECT_FALSE(NS_UnescapeURL(plain.data(), int32_t(plain.size()), 0, plain));
  EXPECT_EQ("ab", plain);
  EXPECT_FALSE(NS_UnescapeURL(plain.data(), int32_t(plain.size()), esu_AlwaysCopy, plain));
  EXPECT_EQ("abab", plain);
  EXPECT_EQ("a%20b%7F%C3%A9", NS_EscapeUnsafeBytes(nsCString("a b\x7f\xc3\xa9")));
}

TEST(StandardURL, BlanksAndLineEndsAroundAndInsideASpecAreDropped) {
  // Each spec parses the same with and without blanks around it and tabs
  // or line ends inside it, through SetSpec and Init alike.
  struct Case { const char* spec; const char* printed; const char* filePath; };
  const Case cases[] = {
      {"mailbox:///home/u/Mail/Local%20Folders/Inbox?number=120&header=filter",
       "mailbox:///home/u/Mail/Local%20Folders/Inbox?number=120&header=filter", "/home/u/Mail/Local%20Folders/Inbox"},
      {"mailbox:///home/u/My Mail/\xc3\xa9t\xc3\xa9?number=0", "mailbox:///home/u/My%20Mail/%C3%A9t%C3%A9?number=0",
       "/home/u/My%20Mail/%C3%A9t%C3%A9"},
      {"file:///tmp/a/./b/../c/d.txt", "file:///tmp/a/c/d.txt", "/tmp/a/c/d.txt"},
      {"file:///tmp/x/..", "file:///tmp/", "/tmp/"},
      {"file:///tmp/..a/.b/c.", "file:///tmp/..a/.b/c.", "/tmp/..a/.b/c."},
      {"file:///a//b/", "file:///a//b/", "/a//b/"},
      {"imap://user:pa%40ss@Mail.Example.com:993/INBOX;UIDVALIDITY=5?x=1#ref",
       "imap://user:pa%40ss@mail.example.com:993/INBOX;UIDVALIDITY=5?x=1#ref", "/INBOX"},
      {"smtp://[::1]:25/", "smtp://[::1]:25/", "/"},
      {"news://h/a?b/../c#d/./e", "news://h/a?b/../c#d/./e", "/a"},
      {"http://h", "http://h/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string spec(c.spec);
    std::string blanks = spec;
    blanks.insert(std::min<size_t>(10, blanks.size()), "\r\n");
    blanks.insert(3, "\t");
    blanks = " \t" + blanks + " \n";
    for (const std::string& form : {spec, blanks}) {
      nsCOMPtr<nsIURL> url = MakeURL(form.c_str());
      ASSERT_TRUE(url);
      EXPECT_EQ(c.printed, Spec(url));
      nsCString filePath;
      url->GetFilePath(filePath);
      EXPECT_EQ(c.filePath, filePath);
      nsCOMPtr<nsIStandardURL> init = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
      ASSERT_EQ(NS_OK, init->Init(nsIStandardURL::URLTYPE_STANDARD, -1, nsCString(form), nullptr, nullptr));
      nsCOMPtr<nsIURI> asUri = do_QueryInterface(init);
      EXPECT_EQ(c.printed, Spec(asUri));
    }
  }
}

TEST(StandardURL, AMalformedHostAndPortChangeNothing) {
  nsCOMPtr<nsIURL> url = MakeURL("pop3://fred:pw@h:110/");
  ASSERT_TRUE(url);
  for (const char* bad : {"bad host:1", "h2:12a", "h2:70000", "[::1", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetHostPort(nsCString(bad)));
    EXPECT_EQ("pop3://fred:pw@h:110/", Spec(url));
  }
  // The user and password stay; a user part in the new value is ignored.
  EXPECT_EQ(NS_OK, url->SetHostPort(nsCString("other@New.Host:995")));
  EXPECT_EQ("pop3://fred:pw@new.host:995/", Spec(url));
}
