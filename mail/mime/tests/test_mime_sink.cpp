// What the HTML display tells the message window's header sink, in order,
// for plain, multipart and embedded messages, and what stays out of the
// page when a sink takes the headers.
#include <gtest/gtest.h>

#include <ctime>

#include "nsIMimeHeaders.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "test_mime_sink_support.h"

namespace {

// X-Custom is the header that the default display must not send, and that the preference and
// filter tests expect to see.
const char kPlain[] =
    "From: a@example.com\n"
    "To: b@example.com\n"
    "Subject: plain one\n"
    "X-Custom: kept out\n"
    "\n"
    "hello\n";

// The body text is part 1.1, the PDF 1.2 and the image 1.3, numbers that the URL tests rely on.
// The image has no filename in its disposition, so its name comes from Content-Type, where it is
// an encoded word that must reach the sink decoded. Newsgroups is what turns the recorded call
// into "headers(news)".
const char kMultipart[] =
    "From: a@example.com\n"
    "Subject: two files\n"
    "Newsgroups: comp.test\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=XX\n"
    "\n"
    "--XX\n"
    "Content-Type: text/plain\n"
    "\n"
    "body text\n"
    "--XX\n"
    "Content-Type: application/pdf; name=\"report.pdf\"\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\n"
    "\n"
    "%PDF\n"
    "--XX\n"
    "Content-Type: image/png; name=\"=?UTF-8?Q?gr=C3=BCn.png?=\"\n"
    "Content-Disposition: attachment\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "iVBORw0KGgo=\n"
    "--XX--\n";

// The embedded message has no file name, so the sink is given one made from its subject: "the
// inner one.eml". Inner and outer addresses differ so that a test can tell whose headers it found.
const char kEmbedded[] =
    "From: outer@example.com\n"
    "Subject: forwarded\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=YY\n"
    "\n"
    "--YY\n"
    "Content-Type: text/plain\n"
    "\n"
    "see below\n"
    "--YY\n"
    "Content-Type: message/rfc822\n"
    "\n"
    "From: inner@example.com\n"
    "Subject: the inner one\n"
    "\n"
    "inner body\n"
    "--YY--\n";

struct SinkCase {
  const char* name;
  const char* message;
  // True puts the sink in the message window; false leaves it to be found through the URL. Both
  // plain cases expect the same calls.
  bool sinkInWindow;
  // One string for each call on the sink, in order. Attachments come after "end message" and
  // before "end attachments".
  std::vector<std::string> calls;
  // Must occur only in the root headers, not in a body, because the test demands that it be absent
  // from the page.
  const char* rootFrom;
};

TEST(MimeHeaderSink, CallsInOrder) {
  const SinkCase cases[] = {
      {"plain, window sink",
       kPlain,
       true,
       {"headers From=a@example.com To=b@example.com Subject=plain one", "end message", "end attachments"},
       "a@example.com"},
      {"plain, held by the URL",
       kPlain,
       false,
       {"headers From=a@example.com To=b@example.com Subject=plain one", "end message", "end attachments"},
       "a@example.com"},
      {"multipart with attachments",
       kMultipart,
       true,
       {"headers(news) From=a@example.com Subject=two files Newsgroups=comp.test "
        "Content-Type=multipart/mixed; boundary=XX",
        "end message", "attachment application/pdf report.pdf", "attachment image/png gr\xC3\xBCn.png",
        "end attachments"},
       "a@example.com"},
      {"embedded message",
       kEmbedded,
       true,
       {"headers From=outer@example.com Subject=forwarded Content-Type=multipart/mixed; boundary=YY", "end message",
        "attachment message/rfc822 the inner one.eml", "end attachments"},
       "outer@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailDisplaySetup setup;
    setup.sinkInWindow = c.sinkInWindow;
    MailDisplay d = DisplayThroughMailUrl(c.message, setup);
    EXPECT_EQ(NS_OK, d.status);
    // Compares the whole list, so a call that is missing, extra or out of place fails, and so does
    // a header that should have been kept back, such as X-Custom.
    EXPECT_EQ(c.calls, d.calls);
    // The sink shows the root headers: they are not in the page too.
    EXPECT_EQ(std::string::npos, d.page.find(c.rootFrom)) << d.page;
    EXPECT_NE(std::string::npos, d.page.find("</html>"));
  }
}

TEST(MimeHeaderSink, EmbeddedHeadersStayInThePage) {
  MailDisplay d = DisplayThroughMailUrl(kEmbedded);
  // The sink takes the root headers alone; those of the embedded message are written into the page
  // under the "header-part1" marker.
  EXPECT_NE(std::string::npos, d.page.find("header-part1")) << d.page;
  EXPECT_NE(std::string::npos, d.page.find("inner@example.com")) << d.page;
  EXPECT_NE(std::string::npos, d.page.find("inner body"));
}

TEST(MimeHeaderSink, AttachmentUrlsNameTheirParts) {
  MailDisplay d = DisplayThroughMailUrl(kMultipart);
  // Fatal, because the lines below index the list.
  ASSERT_EQ(2u, d.urls.size());
  EXPECT_NE(std::string::npos, d.urls[0].find("part=1.2")) << d.urls[0];
  EXPECT_NE(std::string::npos, d.urls[1].find("part=1.3")) << d.urls[1];
}

// A message fetched with parts left out carries each part's IMAP number in
// a header; its attachments must then be fetched by that number.
TEST(MimeHeaderSink, PartsLeftOutGetImapPartUrls) {
  std::string message = kMultipart;
  const std::string pdf = "Content-Type: application/pdf;";
  // Each line goes in directly before the part's Content-Type, which puts it at the top of that
  // part's headers. The second position is searched for after the first insertion, so the shifted
  // text does no harm.
  message.insert(message.find(pdf), "X-Divovid-IMAP-Part: 2\n");
  const std::string png = "Content-Type: image/png;";
  message.insert(message.find(png), "X-Divovid-IMAP-Part: 3\n");
  struct Case {
    // The part headers are present in all four cases; only this setting decides whether they are
    // used. Values of -1 and 0 give ordinary part URLs, 1 and 2 give IMAP ones.
    int modified;
    bool imapUrls;
  } cases[] = {{-1, false}, {0, false}, {1, true}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modified);
    MailDisplaySetup setup;
    setup.imapContentModified = c.modified;
    MailDisplay d = DisplayThroughMailUrl(message, setup);
    ASSERT_EQ(2u, d.urls.size());
    if (c.imapUrls) {
      // Both numbers appear: section=2 comes from the inserted header, part=1.2 from the position
      // in the message.
      EXPECT_NE(std::string::npos, d.urls[0].find("/;section=2?part=1.2")) << d.urls[0];
      EXPECT_NE(std::string::npos, d.urls[1].find("/;section=3?part=1.3")) << d.urls[1];
    } else {
      EXPECT_EQ(std::string::npos, d.urls[0].find("section=")) << d.urls[0];
      EXPECT_NE(std::string::npos, d.urls[0].find("part=1.2")) << d.urls[0];
    }
  }
}

// Attachments name their message by its message URI; an article's by the
// URI it was opened with.
TEST(MimeHeaderSink, AttachmentsNameTheirMessage) {
  MailDisplay mail = DisplayThroughMailUrl(kMultipart);
  ASSERT_EQ(2u, mail.messageUris.size());
  EXPECT_EQ("mailbox-message:///tmp/Inbox#7", mail.messageUris[0]);
  MailDisplaySetup setup;
  // Once this is set, both attachments must carry exactly this URI in place of the mailbox one.
  setup.newsOriginalSpec = "news-message://news.example.org/comp.test#12";
  MailDisplay news = DisplayThroughMailUrl(kMultipart, setup);
  ASSERT_EQ(2u, news.messageUris.size());
  EXPECT_EQ(setup.newsOriginalSpec, news.messageUris[0]);
  EXPECT_EQ(setup.newsOriginalSpec, news.messageUris[1]);
}

TEST(MimeHeaderSink, WithoutSinkHeadersGoIntoThePage) {
  MailDisplaySetup setup;
  // With nobody to take the headers, the root block goes into the page, with the same
  // "header-part1" marker that embedded headers use.
  setup.withSink = false;
  MailDisplay d = DisplayThroughMailUrl(kPlain, setup);
  EXPECT_TRUE(d.calls.empty());
  EXPECT_NE(std::string::npos, d.page.find("header-part1")) << d.page;
  EXPECT_NE(std::string::npos, d.page.find("plain one"));
}

TEST(MimeHeaderSink, ExtraExpandedHeadersAndAllHeaders) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  // The two names are separated by two spaces and x-custom is in lower case, yet the header is
  // found and sent as the message spells it. X-Other is not in the message and adds no entry.
  prefs->SetCharPref("mailnews.headers.extraExpandedHeaders", "X-Other  x-custom");
  MailDisplay d = DisplayThroughMailUrl(kPlain);
  // Cleared before the fatal check below, so that a failure cannot leave the preference set for
  // later tests.
  prefs->ClearUserPref("mailnews.headers.extraExpandedHeaders");
  ASSERT_FALSE(d.calls.empty());
  EXPECT_EQ("headers From=a@example.com To=b@example.com Subject=plain one X-Custom=kept out", d.calls[0]);

  prefs->SetIntPref("mail.show_headers", 2);
  d = DisplayThroughMailUrl(kPlain);
  prefs->ClearUserPref("mail.show_headers");
  ASSERT_FALSE(d.calls.empty());
  // Looks just for the extra header, so this does not fix the order in which all headers are sent.
  EXPECT_NE(std::string::npos, d.calls[0].find("X-Custom=kept out")) << d.calls[0];
}

TEST(MimeHeaderSink, FilterModeSendsEveryHeader) {
  MailDisplaySetup setup;
  // The header=filter part of the URL makes X-Custom arrive with no preference set, and no HTML
  // page is written.
  setup.spec = "mailbox:///tmp/Inbox?number=7&header=filter";
  MailDisplay d = DisplayThroughMailUrl(kPlain, setup);
  ASSERT_FALSE(d.calls.empty());
  EXPECT_EQ("headers From=a@example.com To=b@example.com Subject=plain one X-Custom=kept out", d.calls[0]);
  EXPECT_EQ(std::string::npos, d.page.find("<html>"));
}

// A sink may keep the names and values it was given after the message is
// done: they stay readable, each on its own, and the lists end cleanly.
TEST(MimeHeaderSink, KeptHeadersOutliveTheConversion) {
  MailDisplaySetup setup;
  setup.spec = "mailbox:///tmp/Inbox?number=7&header=filter";
  MailDisplay d = DisplayThroughMailUrl(kPlain, setup);
  // Four headers give eight strings, with names at even positions and values at odd ones; the
  // positions used below depend on that.
  ASSERT_EQ(8u, d.keptHeaders.size());
  const char* const expected[] = {"From",    "a@example.com", "To",       "b@example.com",
                                  "Subject", "plain one",     "X-Custom", "kept out"};
  for (size_t i = 0; i < d.keptHeaders.size(); ++i) {
    nsCOMPtr<nsISupportsCString> text = do_QueryInterface(d.keptHeaders[i]);
    ASSERT_TRUE(text) << i;
    // Starts with other text, so GetData has to replace it rather than append.
    nsCString data("old");
    EXPECT_EQ(NS_OK, text->GetData(data));
    EXPECT_EQ(expected[i], data);
    nsCOMPtr<nsISupportsPrimitive> primitive = do_QueryInterface(d.keptHeaders[i]);
    ASSERT_TRUE(primitive);
    uint16_t type = 0;
    EXPECT_EQ(NS_OK, primitive->GetType(&type));
    EXPECT_EQ(nsISupportsPrimitive::TYPE_CSTRING, type);
    char* copy = nullptr;
    EXPECT_EQ(NS_OK, text->ToString(&copy));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(expected[i], copy);
    // ToString hands over a copy, which the caller has to free.
    NS_Free(copy);
  }
  // Setting one value leaves the others as they were.
  nsCOMPtr<nsISupportsCString> subject = do_QueryInterface(d.keptHeaders[5]);
  ASSERT_TRUE(subject);
  // Position 5 is the value "plain one"; positions 4 and 6, the names on either side of it, are
  // read again below to show they have not changed.
  EXPECT_EQ(NS_OK, subject->SetData(nsCString("changed")));
  nsCString data;
  subject->GetData(data);
  EXPECT_EQ("changed", data);
  nsCOMPtr<nsISupportsCString> name = do_QueryInterface(d.keptHeaders[4]), next = do_QueryInterface(d.keptHeaders[6]);
  name->GetData(data);
  EXPECT_EQ("Subject", data);
  next->GetData(data);
  EXPECT_EQ("X-Custom", data);
  // Both lists were read to their ends.
  for (nsISimpleEnumerator* list : {d.keptNames.get(), d.keptValues.get()}) {
    ASSERT_TRUE(list);
    PRBool more = true;
    EXPECT_EQ(NS_OK, list->HasMoreElements(&more));
    EXPECT_FALSE(more);
    nsCOMPtr<nsISupports> item;
    // Past the end GetNext has to fail and leave the pointer null, and not hand out the last item
    // again.
    EXPECT_TRUE(NS_FAILED(list->GetNext(getter_AddRefs(item))));
    EXPECT_FALSE(item);
    nsCOMPtr<nsISimpleEnumerator> same = do_QueryInterface(list);
    EXPECT_EQ(list, same.get());
  }
  // subject, name and next still hold three of the strings after this, so those have to live on
  // without the lists.
  d.keptHeaders.clear();
  d.keptNames = nullptr;
  d.keptValues = nullptr;
}

TEST(MimeHeaderSink, RootHeadersObjectOnTheUrl) {
  MailDisplay d = DisplayThroughMailUrl(kEmbedded);
  ASSERT_TRUE(d.urlHeaders);
  char* subject = nullptr;
  ASSERT_EQ(NS_OK, d.urlHeaders->ExtractHeader("Subject", false, &subject));
  // The root block, not the embedded message's.
  EXPECT_STREQ("forwarded", subject);
  NS_Free(subject);
}

}  // namespace

namespace {

// Displays a message with this Date and returns the value the sink received. Subject follows Date
// in the message because a date contains spaces: the text between " Date=" (6 characters) and "
// Subject=" is the value. The two marker strings tell a missing call from a missing header.
std::string DateSent(const std::string& date, bool original) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetBoolPref("mailnews.display.original_date", original);
  MailDisplay d = DisplayThroughMailUrl("From: a@example.com\nDate: " + date + "\nSubject: d\n\nx\n");
  prefs->ClearUserPref("mailnews.display.original_date");
  if (d.calls.empty()) return "<no headers>";
  const std::string& line = d.calls[0];
  size_t at = line.find(" Date=");
  if (at == std::string::npos) return "<no date>";
  size_t end = line.find(" Subject=", at);
  return line.substr(at + 6, end - at - 6);
}

TEST(MimeHeaderSink, DatesAsTheListShowsThem) {
  const std::string old = "Tue, 04 Mar 2008 14:05:09 +0000";
  // With the original_date preference on, the header's text arrives unchanged.
  EXPECT_EQ(old, DateSent(old, true));
  std::string shown = DateSent(old, false);
  EXPECT_NE(old, shown);
  EXPECT_NE(std::string::npos, shown.find("08")) << shown;   // the date is there
  EXPECT_EQ(std::string::npos, shown.find(":09")) << shown;  // seconds are not

  char today[64];
  time_t now = time(nullptr);
  struct tm tmNow;
  localtime_r(&now, &tmNow);
  tmNow.tm_hour = 12;  // midday: today in every zone offset the parse may apply
  tmNow.tm_min = 34;
  strftime(today, sizeof today, "%a, %d %b %Y %H:%M:%S", &tmNow);
  // Today's date is shown as a time only: the minutes 34 are there, but neither the year nor a
  // slash. The weekday stays right because only hour and minute were changed.
  shown = DateSent(today, false);
  EXPECT_NE(std::string::npos, shown.find("34")) << shown;
  EXPECT_EQ(std::string::npos, shown.find(std::to_string(tmNow.tm_year + 1900))) << shown;
  EXPECT_EQ(std::string::npos, shown.find('/')) << shown;
  // Text that cannot be read as a date is passed on as it stands.
  EXPECT_EQ("Not a date", DateSent("Not a date", false));
}

}  // namespace
