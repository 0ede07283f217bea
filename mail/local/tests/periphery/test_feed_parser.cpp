// Feed documents of every kind read into articles and written as
// messages, and hostile documents refused or bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsError.h"
#include "nsFeedParser.h"
#include "nsMimeCodecModule.h"

namespace {

// The ReadsEveryKind rows pin where the parser must look in each format. The first item here has a
// guid, which becomes the id; the second has none, so its link does. The second also holds both
// content:encoded and description, and the encoded text is the one expected.
const char kRss2[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel><title>C</title>"
    "<item><title>Caf\xC3\xA9 news</title><link>http://feed.example/1</link><guid>urn:one</guid>"
    "<author>ann@example.org (Ann)</author><pubDate>Thu, 01 Jan 2026 10:00:00 +0000</pubDate>"
    "<description><![CDATA[<p>Hello <b>world</b></p>]]></description></item>"
    "<item><title>Two</title><link>http://feed.example/2</link>"
    "<content:encoded>&lt;i&gt;full&lt;/i&gt;</content:encoded><description>short</description></item>"
    "</channel></rss>";
// RSS 1.0 keeps its items beside the channel instead of inside it, and the author comes from
// dc:creator.
const char kRss1[] =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel rdf:about=\"http://feed.example/\"><title>C</title>"
    "</channel><item rdf:about=\"http://feed.example/a\"><title>A</title><link>http://feed.example/a</link>"
    "<dc:creator>Bob</dc:creator><dc:date>2026-01-01T10:00:00Z</dc:date><description>d</description></item>"
    "</rdf:RDF>";
// The link is an attribute here and the author's name sits one element deeper. The feed's own
// title, T, must not end up in the entry.
const char kAtom[] =
    "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title><entry><title>\xE6\x97\xA5\xE6\x9C\xAC</title>"
    "<id>tag:feed.example,2026:1</id><link rel=\"alternate\" href=\"http://feed.example/e1\"/>"
    "<author><name>Carol</name></author><updated>2026-01-01T10:00:00Z</updated>"
    "<content type=\"html\">&lt;p&gt;x&lt;/p&gt;</content></entry></feed>";

struct Expect {
  std::string id, title, author, link, content;
};

TEST(FeedParser, ReadsEveryKind) {
  struct Case {
    const char* name;
    const char* doc;
    std::vector<Expect> items;
  };
  const Case cases[] = {
      {"RSS 2.0",
       kRss2,
       {{"urn:one", "Caf\xC3\xA9 news", "ann@example.org (Ann)", "http://feed.example/1", "<p>Hello <b>world</b></p>"},
        {"http://feed.example/2", "Two", "", "http://feed.example/2", "<i>full</i>"}}},
      {"RSS 1.0", kRss1, {{"http://feed.example/a", "A", "Bob", "http://feed.example/a", "d"}}},
      {"Atom", kAtom, {{"tag:feed.example,2026:1", "\xE6\x97\xA5\xE6\x9C\xAC", "Carol", "http://feed.example/e1", "<p>x</p>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<nsFeedItem> items;
    ASSERT_EQ(NS_OK, ParseFeed(c.doc, strlen(c.doc), items));
    // Stops on a wrong count, because the loop below indexes c.items by the size of the parsed
    // list.
    ASSERT_EQ(c.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(c.items[i].id, items[i].id);
      EXPECT_EQ(c.items[i].title, items[i].title);
      EXPECT_EQ(c.items[i].author, items[i].author);
      EXPECT_EQ(c.items[i].link, items[i].link);
      EXPECT_EQ(c.items[i].content, items[i].content);
    }
  }
}

TEST(FeedParser, RefusesHostileDocuments) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">";
  for (char e = 'b'; e <= 'j'; ++e)
    bomb += std::string("<!ENTITY ") + e + " \"" + std::string(10, '&') + "\">";
  bomb += "]><rss><channel><item><title>&j;</title></item></channel></rss>";
  const std::string cases[] = {
      bomb,
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<rss><channel><item><title>&x;</title></item></channel></rss>",
      "<!DOCTYPE rss SYSTEM \"http://127.0.0.1:9/rss.dtd\"><rss><channel/></rss>",
      "<html><body>not a feed</body></html>",
      "<rss><channel><item><title>unclosed",
      std::string(kFeedMaxBytes + 1, ' '),
  };
  for (const std::string& doc : cases) {
    std::vector<nsFeedItem> items;
    EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, ParseFeed(doc.data(), doc.size(), items)) << doc.substr(0, 80);
    // A passwd file normally starts with root:, so finding that in a title would show that the
    // external entity was read.
    for (const nsFeedItem& item : items) EXPECT_EQ(std::string::npos, item.title.find("root:"));
  }
}

TEST(FeedParser, BoundsItemsAndText) {
  std::string many = "<rss><channel>";
  // Too many items cut the list short instead of failing the feed: five over the limit still gives
  // NS_OK and exactly kFeedMaxItems.
  for (size_t i = 0; i < kFeedMaxItems + 5; ++i) many += "<item><guid>g" + std::to_string(i) + "</guid></item>";
  many += "</channel></rss>";
  std::vector<nsFeedItem> items;
  ASSERT_EQ(NS_OK, ParseFeed(many.data(), many.size(), items));
  EXPECT_EQ(kFeedMaxItems, items.size());
  std::string big = "<rss><channel><item><description>" + std::string(kFeedMaxItemBytes + 100, 'x') +
                    "</description></item></channel></rss>";
  // The vector still holds the articles of the first parse. A size of 1 afterwards shows that
  // ParseFeed replaces the contents and does not append.
  ASSERT_EQ(NS_OK, ParseFeed(big.data(), big.size(), items));
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(kFeedMaxItemBytes, items[0].content.size());
}

// Registers the MIME codecs once, before the first test of the suite; the encoded title further
// down depends on them.
class FeedArticleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule()); }
};

TEST_F(FeedArticleTest, HeadersCannotBeForged) {
  nsFeedItem item;
  // Title, author, id and link each carry a line break, so a field copied as it stands would add a
  // line to the header block.
  item.title = "Hi\r\nBcc: victim@example.org\r\nX-Evil: 1";
  item.author = "Ann\n\tReply-To: evil@example.org";
  item.id = "<id>\r\nX: y@feed";
  item.link = "http://feed.example/\nX-Link: 1";
  item.date = "Thu, 01 Jan 2026 10:00:00 +0000";
  item.content = "<p>body</p>\r\nFrom the feed";
  std::string message = FormatFeedArticle(item, "Fri, 02 Jan 2026 00:00:00 +0000");
  // Keeps the line feed that ends the last header, so the search in the loop finds one for every
  // line. For a header "A: 1", an empty line and a body, the match is at 4 and 5 bytes are kept.
  std::string headers = message.substr(0, message.find("\n\n") + 1);
  // Every header line is one of ours.
  size_t start = 0;
  std::vector<std::string> names;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    std::string line = headers.substr(start, end - start);
    // A line without a colon is recorded whole, so a stray continuation line breaks the comparison
    // of names too.
    names.push_back(line.substr(0, line.find(':')));
    start = end + 1;
  }
  EXPECT_EQ((std::vector<std::string>{"From", "Subject", "Date", "Message-ID", "Content-Base", "MIME-Version",
                                      "Content-Type", "Content-Transfer-Encoding"}),
            names);
  // Angle brackets, line break, colon and space all drop out of the id, which leaves idXy@feed.
  EXPECT_NE(std::string::npos, headers.find("Message-ID: <idXy@feed>\n"));
  EXPECT_EQ(std::string::npos, message.find('\r'));
  // The body loses its CR and gains a last line feed, while its line starting with From stays
  // unquoted.
  EXPECT_EQ("<p>body</p>\nFrom the feed\n", message.substr(message.find("\n\n") + 2));
}

TEST_F(FeedArticleTest, NonAsciiTitlesAreEncoded) {
  nsFeedItem item;
  item.title = "Caf\xC3\xA9";
  item.id = "urn:x";
  std::string message = FormatFeedArticle(item, "Fri, 02 Jan 2026 00:00:00 +0000");
  EXPECT_NE(std::string::npos, message.find("Subject: =?UTF-8?")) << message;
  // The item has neither date nor author, so the Date comes from the second argument and the
  // sender is a fixed local address.
  EXPECT_NE(std::string::npos, message.find("Date: Fri, 02 Jan 2026 00:00:00 +0000\n"));
  EXPECT_NE(std::string::npos, message.find("From: feed@localhost.localdomain\n"));
}

}  // namespace
