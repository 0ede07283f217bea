// The parser's contract with sinks, and the copy encoder built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "html_test_helpers.h"
#include "nsHTMLUtils.h"
#include "nsIDocumentEncoder.h"

namespace {

// Records what the parser hands over.
class RecordingSink final : public nsIContentSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD WillBuildModel() override {
    events.push_back("will");
    return NS_OK;
  }
  NS_IMETHOD DidBuildModel() override {
    events.push_back("did");
    return NS_OK;
  }
  // Writes the element as <tag name=value>, with attributes in the order received and values
  // unquoted and unescaped.
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) override {
    std::string e = "<" + U8(aNode.mTag);
    for (const auto& a : aNode.mAttributes) e += " " + U8(a.mName) + "=" + U8(a.mValue);
    events.push_back(e + ">");
    // The event is recorded before the failure is returned, so the failing element is the last
    // entry. Only the bare tag is compared, without attributes, and an empty failOn matches
    // nothing because the compared text starts with "<".
    return failOn == "<" + U8(aNode.mTag) + ">" ? NS_ERROR_ABORT : NS_OK;
  }
  NS_IMETHOD CloseContainer(const nsAString& aTag) override {
    events.push_back("</" + U8(aTag) + ">");
    return NS_OK;
  }
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) override {
    // The two prefixes keep mRawText visible: script content shows as "raw:", while title content,
    // whose references are decoded, shows as "text:".
    if (aNode.mType == nsParserNode::eText) events.push_back((aNode.mRawText ? "raw:" : "text:") + U8(aNode.mText));
    else if (aNode.mType == nsParserNode::eComment) events.push_back("comment:" + U8(aNode.mText));
    else events.push_back("leaf:" + U8(aNode.mTag));
    return NS_OK;
  }
  std::vector<std::string> events;
  std::string failOn;

 private:
  // Private, so that the object ends through Release and can't be put on the stack or deleted
  // directly.
  ~RecordingSink() = default;
};
NS_IMPL_ISUPPORTS(RecordingSink, nsIContentSink)

std::string Join(const std::vector<std::string>& aEvents) {
  std::string s;
  for (const auto& e : aEvents) s += (s.empty() ? "" : "|") + e;
  return s;
}

std::string Events(const std::string& aHTML) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink();
  EXPECT_EQ(NS_OK, RunParser(sink, aHTML));
  return Join(sink->events);
}

}  // namespace

TEST(Parser, Events) {
  struct Row {
    const char* html;
    const char* events;
  };
  const Row rows[] = {
      {"a<B Class=X>b</b>", "will|text:a|<b class=X>|text:b|</b>|did"},
      {"<p>x<br/>y", "will|<p>|text:x|leaf:br|text:y|</p>|did"},
      {"<!--c-->", "will|comment:c|did"},
      {"<script>a<b</script>", "will|<script>|raw:a<b|</script>|did"},
      {"<title>&amp;</title>", "will|<title>|text:&|</title>|did"},
      {"<a href=x>1<a href=y>2", "will|<a href=x>|text:1|</a>|<a href=y>|text:2|</a>|did"},
      {"<table><tr><td>1<td>2<tr><td>3</table>",
       "will|<table>|<tr>|<td>|text:1|</td>|<td>|text:2|</td>|</tr>|<tr>|<td>|text:3|</td>|</tr>|</table>|did"},
      {"</br>", "will|leaf:br|did"},
      {"<body><body>x", "will|<body>|text:x|</body>|did"},
      {"a <b", "will|text:a |did"},
      {"1 < 2", "will|text:1 |text:< 2|did"},
      {"<a href=x&amp;y title='a&lt;b' t2=\"&quot;\">1</a>", "will|<a href=x&y title=a<b t2=\">|text:1|</a>|did"},
      {"<a href=?a=1&copy=2 b=&copy>", "will|<a href=?a=1&copy=2 b=\xc2\xa9>|</a>|did"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.html);
    EXPECT_EQ(r.events, Events(r.html));
  }
}

// A repeated attribute keeps its first value, whether the tag has a few
// attributes or very many.
TEST(Parser, RepeatedAttributesKeepTheFirstValue) {
  // The counts lie on both sides of 16. For 2 the tag is <div a0=first0 a1=first1 A0=again
  // A1=again last=1>, and a0, a1 and last must remain. The repeats are in upper case, so names
  // have to be lowered before they are compared.
  for (int count : {1, 2, 15, 16, 17, 40}) {
    SCOPED_TRACE(count);
    std::string html = "<div";
    std::string expected = "will|<div";
    for (int i = 0; i < count; ++i) {
      html += " a" + std::to_string(i) + "=first" + std::to_string(i);
      expected += " a" + std::to_string(i) + "=first" + std::to_string(i);
    }
    // Each earlier name again, with another value, and a new one last.
    for (int i = 0; i < count; ++i) html += " A" + std::to_string(i) + "=again";
    html += " last=1>x</div>";
    expected += " last=1>|text:x|</div>|did";
    EXPECT_EQ(expected, Events(html));
  }
  EXPECT_EQ("will|<p id=1 class=c>|</p>|did", Events("<p id=1 class=c id=2 class=d ID=3>"));
}

// Tag lists are matched exactly, as the string comparison would.
TEST(Parser, TagListsMatchExactly) {
  static const char* const kList[] = {"p", "pre", "h1", "table", nullptr};
  // The empty string is an ordinary entry here; only the null pointer ends a list.
  static const char* const kWithEmpty[] = {"b", "", nullptr};
  // Near misses such as "pr", "prex" and "tables" catch matching by prefix, and "P" shows that
  // case counts.
  const char16_t* const tags[] = {u"p", u"pre", u"pr", u"prex", u"h1", u"h", u"table", u"tables", u"P",
                                  u"", u"b"};
  for (const char16_t* raw : tags) {
    nsString tag(raw);
    for (const char* const* list : {kList, kWithEmpty}) {
      bool expected = false;
      for (const char* const* p = list; *p; p++) expected = expected || tag.EqualsASCII(*p);
      EXPECT_EQ(expected, tw_html::TagIn(tag, list)) << U8(tag);
    }
  }
  // The explicit length makes this "p" plus a NUL character. It must not match "p", as it could if
  // the comparison stopped at the NUL.
  nsString nul(u"p\0", 2);
  EXPECT_FALSE(tw_html::TagIn(nul, kList));
  EXPECT_TRUE(tw_html::TagIn(nsString(), kWithEmpty));
  EXPECT_FALSE(tw_html::TagIn(nsString(), kList));
}

TEST(Parser, TextIsKeptUntilTheLastCall) {
  static const nsCID kParserCID = NS_PARSER_CID;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID);
  ASSERT_TRUE(parser);
  nsCOMPtr<RecordingSink> sink = new RecordingSink();
  parser->SetContentSink(sink);
  EXPECT_EQ(NS_OK, parser->Parse(U16("<b>x"), nullptr, nsCString("text/html"), PR_FALSE));
  // Not even WillBuildModel has been called at this point.
  EXPECT_TRUE(sink->events.empty());
  EXPECT_EQ(NS_OK, parser->Parse(U16("y</b>"), nullptr, nsCString("text/html"), PR_TRUE));
  // The "x" and "y" of the two calls arrive as one text event, because the pieces are joined
  // before parsing.
  EXPECT_EQ("will|<b>|text:xy|</b>|did", Join(sink->events));
  nsCOMPtr<nsIContentSink> got;
  EXPECT_EQ(NS_OK, parser->GetContentSink(getter_AddRefs(got)));
  EXPECT_EQ(static_cast<nsIContentSink*>(sink.get()), got.get());
}

TEST(Parser, Failures) {
  static const nsCID kParserCID = NS_PARSER_CID;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID);
  ASSERT_TRUE(parser);
  // The same parser serves all the calls below, so this also checks that a refused call leaves it
  // usable.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, parser->Parse(U16("x"), nullptr, nsCString("text/html"), PR_TRUE));
  nsCOMPtr<RecordingSink> sink = new RecordingSink();
  parser->SetContentSink(sink);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, parser->Parse(U16("x"), nullptr, nsCString("text/plain"), PR_TRUE));
  EXPECT_EQ(NS_OK, parser->Parse(U16("x"), nullptr, nsCString("TEXT/HTML"), PR_TRUE));
  sink->failOn = "<i>";
  // Drops the events of the successful parse above, so that the comparison below sees the aborted
  // one alone.
  sink->events.clear();
  EXPECT_EQ(NS_ERROR_ABORT, parser->Parse(U16("a<i>b</i>c"), nullptr, nsCString("text/html"), PR_TRUE));
  // After the failure nothing more reaches the sink: no text, no closing tag and no DidBuildModel.
  EXPECT_EQ("will|text:a|<i>", Join(sink->events));
}

TEST(CopyEncoder, WritesWellFormedHTML) {
  nsCOMPtr<nsIDocumentEncoder> encoder = do_CreateInstance(NS_HTMLCOPYENCODER_CONTRACTID);
  ASSERT_TRUE(encoder);
  nsString out;
  // Must come before the first successful Init, as the error depends on the encoder not being set
  // up.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, encoder->EncodeToString(out));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, encoder->Init(nsCString("text/plain"), 0));
  ASSERT_EQ(NS_OK, encoder->Init(nsCString("text/html"), 0));
  struct Row {
    const char* selection;
    const char* expected;
  };
  // Open elements are closed innermost first, comments and scripts are left out, and attribute
  // values come back in double quotes with inner quotes escaped.
  const Row rows[] = {
      {"", ""},
      {"<b>x<i>y", "<b>x<i>y</i></b>"},
      {"<p class=q>a &amp; b</p><!-- c --><script>s()</script>", "<p class=\"q\">a &amp; b</p>"},
      {"<img src=x alt='\"'>", "<img src=\"x\" alt=\"&quot;\">"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.selection);
    ASSERT_EQ(NS_OK, encoder->SetSelection(U16(r.selection)));
    // All rows share the encoder and the output string, so each call has to replace the earlier
    // result and not append to it.
    ASSERT_EQ(NS_OK, encoder->EncodeToString(out));
    EXPECT_EQ(r.expected, U8(out));
  }
}
