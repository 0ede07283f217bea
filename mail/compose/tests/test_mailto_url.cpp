// mailto: URLs taken apart: keys, repeats, in-reply-to, escapes and
// encoded words; the SMTP URL's recipients and spec.
#include <gtest/gtest.h>

#include "SmtpTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMailtoUrl.h"
#include "nsISmtpService.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIURI.h"

using namespace smtptest;

namespace {

// Takes mailto: and smtp: URLs apart through the URL objects and compares the pieces with plain
// strings. Parse creates a mailto URL, sets its spec and copies the parts into a Parts, so the
// tests hold ordinary strings and have nothing to free. Take does the copying and releases what a
// getter handed out. Component registration sits inside Parse and runs once per process; the
// handler test calls Parse for that effect alone.
struct Parts {
  std::string to, cc, bcc, subject, body, html, references, newsgroups, from, followup, organization, replyTo,
      priority, newsHost;
  int format = 0;
};

// Takes ownership of aString returned by a getter. A null result becomes "<null>", so that a
// missing value cannot pass for an empty one in a comparison.
std::string Take(char* a) {
  std::string s = a ? a : "<null>";
  NS_Free(a);
  return s;
}

Parts Parse(const char* aSpec) {
  // A static initializer runs once, so later calls reuse the stored result. If registration
  // failed, each Parse reports the same code again.
  static nsresult registered = [] {
    nsresult rv = NS_RegisterMimeCodecModule();
    return NS_SUCCEEDED(rv) ? NS_RegisterComposeModule() : rv;
  }();
  EXPECT_EQ(NS_OK, registered);
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_MAILTOURL_CONTRACTID);
  EXPECT_TRUE(uri);
  Parts p;
  if (!uri) return p;
  EXPECT_EQ(NS_OK, uri->SetSpec(nsCString(aSpec)));
  nsCOMPtr<nsIMailtoUrl> m = do_QueryInterface(uri);
  char *to, *cc, *bcc, *subject, *body, *html, *refs, *groups;
  // Neither 0 nor 1, the values the tests expect, so a format that was never written shows up.
  PRInt32 format = -1;
  EXPECT_EQ(NS_OK, m->GetMessageContents(&to, &cc, &bcc, &subject, &body, &html, &refs, &groups, &format));
  // The order here must follow the order of the fields in Parts. The fields after newsgroups start
  // out empty and are filled by the single getters below.
  p = {Take(to), Take(cc), Take(bcc), Take(subject), Take(body), Take(html), Take(refs), Take(groups)};
  p.format = format;
  char* v;
  m->GetFromPart(&v);
  p.from = Take(v);
  m->GetFollowUpToPart(&v);
  p.followup = Take(v);
  m->GetOrganizationPart(&v);
  p.organization = Take(v);
  m->GetReplyToPart(&v);
  p.replyTo = Take(v);
  m->GetPriorityPart(&v);
  p.priority = Take(v);
  m->GetNewsHostPart(&v);
  p.newsHost = Take(v);
  return p;
}

}  // namespace

TEST(MailtoUrl, KeysAndTheirRules) {
  // Mixes repeats, letter case and odd keys in one spec. The address in the path and the one under
  // "to" join with ", ", as do the two cc values although one key is written CC. A second subject
  // replaces the first, while a second body becomes another line. "nokey" has no value and
  // "unknown" is no known key; neither disturbs the rest.
  Parts p = Parse("mailto:a@x.test?to=b@x.test&CC=c@x.test&cc=d@x.test&SUBJECT=one&subject=two&body=l1&body=l2"
                  "&bcc=e@x.test&from=f@x.test&reply-to=r@x.test&priority=1&organization=Org&newsgroups=g.h"
                  "&newshost=news.x.test&followup-to=g.i&nokey&unknown=zz");
  EXPECT_EQ("a@x.test, b@x.test", p.to);
  EXPECT_EQ("c@x.test, d@x.test", p.cc);
  EXPECT_EQ("e@x.test", p.bcc);
  EXPECT_EQ("two", p.subject);
  EXPECT_EQ("l1\nl2", p.body);
  EXPECT_EQ("f@x.test", p.from);
  EXPECT_EQ("r@x.test", p.replyTo);
  EXPECT_EQ("1", p.priority);
  EXPECT_EQ("Org", p.organization);
  EXPECT_EQ("g.h", p.newsgroups);
  EXPECT_EQ("news.x.test", p.newsHost);
  EXPECT_EQ("g.i", p.followup);
  EXPECT_EQ(0, p.format);
}

TEST(MailtoUrl, HtmlBodySetsTheFormat) {
  // The body is escaped because it holds markup: %3C is "<" and %3E is ">". Both html-body and
  // html-part are accepted as keys.
  EXPECT_EQ(1, Parse("mailto:a@x.test?html-body=%3Cb%3Ehi%3C/b%3E").format);
  EXPECT_EQ("<b>hi</b>", Parse("mailto:a@x.test?html-part=%3Cb%3Ehi%3C/b%3E").html);
  EXPECT_EQ(0, Parse("mailto:a@x.test?body=hi").format);
}

TEST(MailtoUrl, InReplyToJoinsTheReferences) {
  // Three outcomes: without references the id stands alone; an id already in the list is not added
  // twice; a new id goes to the end after a space.
  struct Case {
    const char* spec;
    const char* references;
  } kCases[] = {
      {"mailto:a@x.test?in-reply-to=%3Cm1@x%3E", "<m1@x>"},
      {"mailto:a@x.test?references=%3Cm0@x%3E%20%3Cm1@x%3E&in-reply-to=%3Cm1@x%3E", "<m0@x> <m1@x>"},
      {"mailto:a@x.test?references=%3Cm0@x%3E&in-reply-to=%3Cm2@x%3E", "<m0@x> <m2@x>"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.references, Parse(c.spec).references) << c.spec;
}

TEST(MailtoUrl, EscapesAndEncodedWords) {
  // The subject needs two steps: unescaping %3D%3F to "=?" and so on uncovers an encoded word,
  // which is then decoded to UTF-8. In the body %2541 becomes "%41"; a second unescaping would
  // make it "A".
  Parts p = Parse("mailto:J%C3%B6rg%20%3Cj@x.test%3E?subject=%3D%3FUTF-8%3FB%3FR3LDvMOfZQ%3D%3D%3F%3D&body=100%2541");
  EXPECT_EQ("J\xC3\xB6rg <j@x.test>", p.to);
  // The literal is split because a hex escape takes in as many hex digits as follow, and "e" is
  // one.
  EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e", p.subject);
  // Decoded once: an escaped "%" stays a "%".
  EXPECT_EQ("100%41", p.body);
  EXPECT_EQ("plain@x.test", Parse("mailto:plain@x.test").to);
}

TEST(MailtoUrl, ChangingTheSpecParsesAgain) {
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_MAILTOURL_CONTRACTID);
  ASSERT_TRUE(uri);
  uri->SetSpec(nsCString("mailto:a@x.test?subject=one"));
  // This spec has no subject, so "one" must be gone afterwards, leaving an empty string and not
  // null.
  uri->SetSpec(nsCString("mailto:b@x.test"));
  nsCOMPtr<nsIMailtoUrl> m = do_QueryInterface(uri);
  char *to, *subject;
  PRInt32 format;
  // Parts the caller does not want may be passed as null.
  m->GetMessageContents(&to, nullptr, nullptr, &subject, nullptr, nullptr, nullptr, nullptr, &format);
  EXPECT_EQ("b@x.test", Take(to));
  EXPECT_EQ("", Take(subject));
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            m->GetMessageContents(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(SmtpUrl, RecipientsAreDecodedAndTheSpecTakenApart) {
  nsRefPtr<nsSmtpUrl> url = new nsSmtpUrl();
  EXPECT_EQ(NS_ERROR_INVALID_ARG, url->SetRecipients(nullptr));
  url->SetRecipients("a%40x.test,%20b@x.test");
  char* r = nullptr;
  url->GetRecipients(&r);
  EXPECT_EQ("a@x.test, b@x.test", Take(r));
  // One url object serves all rows, so a row also shows that nothing lingers: after port 587 and
  // user "jo@home", the next row expects 25 and no user. A spec without a port reports -1, and the
  // brackets of an IPv6 address are not part of the host.
  struct Case {
    const char* spec;
    const char* host;
    int port;
    const char* user;
  } kCases[] = {
      {"smtp://mx.x.test", "mx.x.test", -1, ""},
      {"smtp://jo%40home@mx.x.test:587", "mx.x.test", 587, "jo@home"},
      {"smtp://[::1]:25", "::1", 25, ""},
      {"smtp://[2001:db8::5]", "2001:db8::5", -1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spec);
    ASSERT_EQ(NS_OK, url->SetSpec(nsCString(c.spec)));
    nsCString host, user;
    PRInt32 port = 0;
    url->GetHost(host);
    url->GetPort(&port);
    url->GetUsername(user);
    EXPECT_EQ(c.host, std::string(host.get()));
    EXPECT_EQ(c.port, port);
    EXPECT_EQ(c.user, std::string(user.get()));
  }
  // A port must fit in 16 bits, at most 65535.
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetSpec(nsCString("smtp://mx.x.test:99999")));
  EXPECT_EQ(NS_ERROR_MALFORMED_URI, url->SetSpec(nsCString("smtp://[::1")));
  nsCOMPtr<nsIPrompt> prompt;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, url->GetPrompt(getter_AddRefs(prompt)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, url->SetSmtpServer(nullptr));
  // Both start as the opposite of what is expected, so a getter that writes nothing fails the
  // test.
  PRBool post = PR_FALSE, dsn = PR_TRUE;
  url->GetPostFlag(&post);
  url->GetRequestDsn(&dsn);
  EXPECT_TRUE(post);
  EXPECT_FALSE(dsn);
}

TEST(MailtoHandler, UrisAndAnEmptyTypedChannel) {
  Parse("mailto:x@x.test");  // registers the components
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_MAILTOHANDLER_CONTRACTID);
  ASSERT_TRUE(handler);
  nsCOMPtr<nsISmtpService> asService = do_QueryInterface(handler);
  EXPECT_TRUE(asService);
  nsCString scheme;
  handler->GetScheme(scheme);
  EXPECT_EQ("mailto", std::string(scheme.get()));
  int32_t port = 0;
  uint32_t flags = 0;
  handler->GetDefaultPort(&port);
  handler->GetProtocolFlags(&flags);
  EXPECT_EQ(25, port);
  EXPECT_EQ(3141u, flags);

  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  nsCOMPtr<nsIURI> uri;
  // Goes through the I/O service, so the scheme alone has to lead to a mailto URL object.
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("mailto:a@x.test?subject=hi"), nullptr, nullptr, getter_AddRefs(uri)));
  nsCOMPtr<nsIMailtoUrl> mailto = do_QueryInterface(uri);
  ASSERT_TRUE(mailto);
  char* subject = nullptr;
  PRInt32 format;
  mailto->GetMessageContents(nullptr, nullptr, nullptr, &subject, nullptr, nullptr, nullptr, nullptr, &format);
  EXPECT_EQ("hi", Take(subject));

  nsCOMPtr<nsIChannel> channel;
  ASSERT_EQ(NS_OK, handler->NewChannel(uri, getter_AddRefs(channel)));
  nsCString type;
  channel->GetContentType(type);
  EXPECT_EQ("application/x-mailto", std::string(type.get()));
  nsCOMPtr<nsIInputStreamChannel> isc = do_QueryInterface(channel);
  ASSERT_TRUE(isc);
  nsCOMPtr<nsIInputStream> in;
  isc->GetContentStream(getter_AddRefs(in));
  ASSERT_TRUE(in);
  char buf[8];
  // Set to 99 so that the zero below must come from Read.
  uint32_t n = 99;
  nsresult rv = in->Read(buf, sizeof buf, &n);
  // An empty stream may report its end as success with no bytes or as closed; both are accepted.
  EXPECT_TRUE(NS_SUCCEEDED(rv) || rv == NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(0u, n);
}
