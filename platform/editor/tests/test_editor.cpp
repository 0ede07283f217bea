// The compose window's editor: the document it holds, written back out,
// its embedded objects and their attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDOMDocument.h"
#include "nsIDOMHTMLAnchorElement.h"
#include "nsIDOMHTMLBodyElement.h"
#include "nsIDOMHTMLImageElement.h"
#include "nsIDOMHTMLLinkElement.h"
#include "nsIDocumentEncoder.h"
#include "nsIEditor.h"
#include "nsIEditorMailSupport.h"

namespace {

std::string U8(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }
nsString U16(const std::string& aText) { return NS_ConvertUTF8toUTF16(nsCString(aText)); }

const uint32_t kMailFlags = nsIDocumentEncoder::OutputFormatted | nsIDocumentEncoder::OutputNoFormattingInPre;

// A failed creation or load is recorded without ending the test, so the result can be null; aURL
// becomes the URL that GetDocument's document reports.
nsCOMPtr<nsIEditor> Load(const std::string& aHTML, const std::string& aURL = "") {
  nsCOMPtr<nsIEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID);
  EXPECT_TRUE(editor);
  if (editor) {
    EXPECT_EQ(NS_OK, editor->LoadDocument(U16(aHTML), nsCString(aURL)));
  }
  return editor;
}

std::string Output(nsIEditor* aEditor) {
  nsString out;
  EXPECT_EQ(NS_OK, aEditor->OutputToString(nsString(u"text/html"), kMailFlags, out));
  return U8(out);
}

// Collects the embedded objects in list order, which is document order, so tests can address them
// by index. The vector holds its own references: the elements stay valid after the list, and even
// the editor, is released.
std::vector<nsCOMPtr<nsIDOMElement>> Objects(nsIEditor* aEditor) {
  std::vector<nsCOMPtr<nsIDOMElement>> result;
  nsCOMPtr<nsIEditorMailSupport> mail = do_QueryInterface(aEditor);
  EXPECT_TRUE(mail);
  if (!mail) return result;
  nsCOMPtr<nsIArray> list;
  EXPECT_EQ(NS_OK, mail->GetEmbeddedObjects(getter_AddRefs(list)));
  uint32_t length = 0;
  list->GetLength(&length);
  for (uint32_t i = 0; i < length; i++) {
    nsCOMPtr<nsIDOMElement> element;
    EXPECT_EQ(NS_OK, list->QueryElementAt(i, NS_GET_IID(nsIDOMElement), getter_AddRefs(element)));
    result.push_back(element);
  }
  return result;
}

// An absent attribute also has to give NS_OK and then reads as an empty string, so this helper
// can't tell absent from empty; HasAttribute does that.
std::string Attr(nsIDOMElement* aElement, const char* aName) {
  nsString value;
  EXPECT_EQ(NS_OK, aElement->GetAttribute(NS_ConvertASCIItoUTF16(aName), value));
  return U8(value);
}

// The kind an object answers, and that it answers only that one.
std::string Kind(nsIDOMElement* aElement) {
  nsCOMPtr<nsIDOMHTMLBodyElement> body = do_QueryInterface(aElement);
  nsCOMPtr<nsIDOMHTMLImageElement> image = do_QueryInterface(aElement);
  nsCOMPtr<nsIDOMHTMLLinkElement> link = do_QueryInterface(aElement);
  nsCOMPtr<nsIDOMHTMLAnchorElement> anchor = do_QueryInterface(aElement);
  // Each !! turns a pointer into 0 or 1, so the sum is the number of kinds answered. Any sum but 1
  // comes back as text such as "kinds:2", which matches no expected kind and shows the number in
  // the failure message.
  int kinds = !!body + !!image + !!link + !!anchor;
  if (kinds != 1) return "kinds:" + std::to_string(kinds);
  return body ? "body" : image ? "image" : link ? "link" : "anchor";
}

// One case: a label for the failure trace, the source to load, and the markup the editor must
// write for it. The expected markup must also survive a second load unchanged.
struct RoundTrip {
  const char* name;
  const char* html;
  const char* expected;
};

// The expected texts hold the parser's repairs. In "<p>one<p>two" the second p closes the first,
// and an hr closes an open p, so the p's end tag is written before it. The ">" inside style stays
// bare because style content is raw text, while a "<" in ordinary text is written as "&lt;".
const RoundTrip kRoundTrips[] = {
    {"whole document",
     "<!DOCTYPE html><html><head><title>T &amp; U</title><style>p > b { color: red }</style></head>"
     "<body bgcolor=\"white\"><p>Hello <b>there</b></p></body></html>",
     "<!DOCTYPE html><html><head><title>T &amp; U</title><style>p > b { color: red }</style></head>"
     "<body bgcolor=\"white\"><p>Hello <b>there</b></p></body></html>"},
    {"unquoted and single-quoted values, upper-case names",
     "<IMG SRC=a.png ALT='x \"y\"'><A HREF=\"u?a=1&amp;b=2\">l</A>",
     "<img src=\"a.png\" alt=\"x &quot;y&quot;\"><a href=\"u?a=1&amp;b=2\">l</a>"},
    {"references decoded and written back escaped", "a &lt;b&gt; &amp;c &copy; &#x263A;",
     "a &lt;b&gt; &amp;c \xC2\xA9 \xE2\x98\xBA"},
    {"unclosed elements closed at the end", "<div><p>one<p>two<ul><li>x<li>y",
     "<div><p>one</p><p>two</p><ul><li>x</li><li>y</li></ul></div>"},
    {"a tag cut off by the end is dropped", "<p>text</p><img src=\"x", "<p>text</p>"},
    {"stray end tags and \"<\" as text", "</b>a < b</i>", "a &lt; b"},
    {"comments kept", "<!-- keep me --><p>x</p>", "<!-- keep me --><p>x</p>"},
    {"pre keeps its white space", "<pre>  a\n   b\n</pre>", "<pre>  a\n   b\n</pre>"},
    {"void elements get no end tag", "<p>a<br>b<hr/><img src=i></p>", "<p>a<br>b</p><hr><img src=\"i\">"},
    {"plaintext runs to the end", "<plaintext><b>x</b>", "<plaintext><b>x</b>"},
    {"unusable tag names keep their content", "<a<b>x</a<b>", "x"},
};

}  // namespace

TEST(Editor, RoundTripAndReparse) {
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIEditor> editor = Load(c.html);
    std::string out = Output(editor);
    EXPECT_EQ(c.expected, out);
    // What the editor writes reads back as the same document.
    nsCOMPtr<nsIEditor> again = Load(out);
    // The first output is the reference here, not c.expected, so this comparison still says
    // something about stability when the one above has failed.
    EXPECT_EQ(out, Output(again));
  }
}

TEST(Editor, NulBytesAndControlText) {
  nsString source = U16("<p title=\"a");
  // The NUL is pushed on its own because U16 takes a std::string built from a C string literal,
  // which would end at the first zero character.
  source.push_back(0);
  source.append(U16("b\">x"));
  source.push_back(0);
  source.append(U16("y</p>"));
  nsCOMPtr<nsIEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID);
  ASSERT_TRUE(editor);
  ASSERT_EQ(NS_OK, editor->LoadDocument(source, nsCString()));
  // \xEF\xBF\xBD is U+FFFD in UTF-8, which replaces each NUL both in the attribute value and in
  // the text. The literal is split before "b" because b is a hex digit and would be read as part
  // of the \xBD escape; y is not, so the second one needs no split.
  EXPECT_EQ("<p title=\"a\xEF\xBF\xBD" "b\">x\xEF\xBF\xBDy</p>", Output(editor));
}

TEST(Editor, OutputFormatsAndState) {
  nsCOMPtr<nsIEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID);
  ASSERT_TRUE(editor);
  nsCOMPtr<nsIDOMDocument> document;
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, editor->GetDocument(getter_AddRefs(document)));
  // Starts with text in it, so the check below shows that output before any load empties the
  // string and does not merely leave it alone.
  nsString out = U16("stale");
  EXPECT_EQ(NS_OK, editor->OutputToString(nsString(u"text/html"), kMailFlags, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(Objects(editor).empty());
  ASSERT_EQ(NS_OK, editor->LoadDocument(U16("<p>x</p>"), nsCString("file:///tmp/d/msg.html")));
  // A document is loaded by now, so this failure comes from the format and not from the editor's
  // state.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, editor->OutputToString(nsString(u"text/plain"), 0, out));
  ASSERT_EQ(NS_OK, editor->GetDocument(getter_AddRefs(document)));
  nsCString url;
  document->GetURL(url);
  EXPECT_EQ("file:///tmp/d/msg.html", std::string(url));
  // A new document replaces the old one whole.
  ASSERT_EQ(NS_OK, editor->LoadDocument(U16("<img src=n.png>"), nsCString()));
  EXPECT_EQ("<img src=\"n.png\">", Output(editor));
}

TEST(Editor, EmbeddedObjectsInDocumentOrder) {
  nsCOMPtr<nsIEditor> editor =
      Load("<html><head><link rel=stylesheet href=s.css><link rel=icon></head>"
           "<body background=\"bg.png\"><p><a name=top>no href</a>"
           "<a href=\"doc.pdf\" name=\"The doc\"><img src=\"in-link.png\"></a></p>"
           "<table><tr><td><img src=\"cell.png\" name=\"cell\" longdesc=\"a cell\"></td></tr></table>"
           "<img>"
           "<div><div><a href=\"http://x.invalid/\" divo-do-not-send=\"TRUE\">remote</a></div></div>"
           "</body></html>",
           "file:///home/u/draft.html");
  auto objects = Objects(editor);
  std::vector<std::string> seen;
  for (auto& o : objects) {
    nsString tag;
    o->GetTagName(tag);
    // Picks the attribute that carries the URL for each kind: src for img, background for body,
    // href for link and a.
    std::string url = Attr(o, U8(tag) == "img" ? "src" : U8(tag) == "body" ? "background" : "href");
    seen.push_back(Kind(o) + " " + url);
  }
  // The icon link and the a named "top" are missing because they have no href. The img without a
  // src is still listed, with an empty URL after "image ". An a comes before the img inside it, as
  // its start tag does.
  std::vector<std::string> expected = {"link s.css",       "body bg.png",      "anchor doc.pdf",
                                       "image in-link.png", "image cell.png",   "image ",
                                       "anchor http://x.invalid/"};
  EXPECT_EQ(expected, seen);
  // Fatal on a mismatch, because the checks below use fixed indexes up to 6.
  ASSERT_EQ(expected.size(), objects.size());

  // The kind interfaces read what the sender needs.
  nsString value;
  nsCOMPtr<nsIDOMHTMLBodyElement> body = do_QueryInterface(objects[1]);
  ASSERT_TRUE(body);
  body->GetBackground(value);
  EXPECT_EQ("bg.png", U8(value));
  nsCOMPtr<nsIDOMHTMLAnchorElement> anchor = do_QueryInterface(objects[2]);
  ASSERT_TRUE(anchor);
  anchor->GetName(value);
  EXPECT_EQ("The doc", U8(value));
  nsCOMPtr<nsIDOMHTMLImageElement> image = do_QueryInterface(objects[4]);
  ASSERT_TRUE(image);
  image->GetSrc(value);
  EXPECT_EQ("cell.png", U8(value));
  image->GetName(value);
  EXPECT_EQ("cell", U8(value));
  image->GetLongDesc(value);
  EXPECT_EQ("a cell", U8(value));
  nsCOMPtr<nsIDOMHTMLLinkElement> link = do_QueryInterface(objects[0]);
  ASSERT_TRUE(link);
  link->GetHref(value);
  EXPECT_EQ("s.css", U8(value));
  // Attribute names match in any case, while the value keeps the case it was written in.
  EXPECT_EQ("TRUE", Attr(objects[6], "DIVO-DO-NOT-SEND"));
  // Starts as true so that the call has to write false. This tells the missing src from an empty
  // one, which Attr can't.
  PRBool has = PR_TRUE;
  EXPECT_EQ(NS_OK, objects[5]->HasAttribute(nsString(u"src"), &has));
  EXPECT_FALSE(has);

  // Every object knows its document and the URL it came from.
  nsCOMPtr<nsIDOMDocument> document;
  ASSERT_EQ(NS_OK, objects[4]->GetOwnerDocument(getter_AddRefs(document)));
  nsCString url;
  document->GetURL(url);
  EXPECT_EQ("file:///home/u/draft.html", std::string(url));

  // Asking again gives the same objects; the list is the caller's own.
  nsCOMPtr<nsIEditorMailSupport> mail = do_QueryInterface(editor);
  nsCOMPtr<nsIArray> list;
  ASSERT_EQ(NS_OK, mail->GetEmbeddedObjects(getter_AddRefs(list)));
  // The same object seen through its mutable interface, so a removal here shows in list as well.
  nsCOMPtr<nsIMutableArray> mutableList = do_QueryInterface(list);
  ASSERT_TRUE(mutableList);
  EXPECT_EQ(NS_OK, mutableList->RemoveElementAt(0));
  uint32_t index = 99;
  EXPECT_EQ(NS_OK, list->IndexOf(0, objects[4], &index));
  // objects[4] moves from 4 to 3 once the first entry is gone. Finding it at all shows that the
  // second call handed out the same element object, and the start value 99 can't pass for a
  // result.
  EXPECT_EQ(3u, index);
  // A further call still gives all seven: the removal changed the caller's list and not the
  // document.
  EXPECT_EQ(expected.size(), Objects(editor).size());
}

TEST(Editor, AttributesChangedAreWrittenOut) {
  nsCOMPtr<nsIEditor> editor =
      Load("<body background=\"bg.png\"><img src=\"a.png\" alt=\"A\"><a href=\"f.txt\">f</a>"
           "<link href=\"s.css\"></body>");
  auto objects = Objects(editor);
  ASSERT_EQ(4u, objects.size());
  nsCOMPtr<nsIDOMHTMLBodyElement> body = do_QueryInterface(objects[0]);
  nsCOMPtr<nsIDOMHTMLImageElement> image = do_QueryInterface(objects[1]);
  nsCOMPtr<nsIDOMHTMLAnchorElement> anchor = do_QueryInterface(objects[2]);
  nsCOMPtr<nsIDOMHTMLLinkElement> link = do_QueryInterface(objects[3]);
  ASSERT_TRUE(body && image && anchor && link);
  // The kind interfaces and the plain SetAttribute below work on the same attributes, so changes
  // made through either appear in one output.
  EXPECT_EQ(NS_OK, body->SetBackground(nsString(u"cid:part1.x@y")));
  EXPECT_EQ(NS_OK, image->SetSrc(nsString(u"cid:part2.x@y")));
  EXPECT_EQ(NS_OK, anchor->SetHref(nsString(u"cid:part3.x@y")));
  EXPECT_EQ(NS_OK, link->SetHref(nsString(u"cid:part4.x@y")));
  // A new attribute goes last; a value that could end the tag is escaped.
  EXPECT_EQ(NS_OK, objects[1]->SetAttribute(nsString(u"Title"), U16("\"><script>x</script>")));
  EXPECT_EQ(NS_OK, objects[1]->SetAttribute(nsString(u"divo-do-not-send"), nsString(u"false")));
  // An attribute name is written without quotes or escapes, so one holding a quote would break the
  // tag. It is refused, as is the empty name, and neither leaves a trace in the output.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, objects[1]->SetAttribute(nsString(u"on\"x"), nsString(u"1")));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, objects[1]->SetAttribute(nsString(), nsString(u"1")));
  // Removal matches the name in any case, and removing an attribute that isn't there succeeds
  // without a change.
  EXPECT_EQ(NS_OK, objects[1]->RemoveAttribute(nsString(u"ALT")));
  EXPECT_EQ(NS_OK, objects[1]->RemoveAttribute(nsString(u"missing")));
  // A changed src keeps its old place as the first attribute, alt is gone, and the two new ones
  // follow in the order they were set. "Title" is written in lower case.
  const std::string changed =
      "<body background=\"cid:part1.x@y\"><img src=\"cid:part2.x@y\" title=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\" "
      "divo-do-not-send=\"false\"><a href=\"cid:part3.x@y\">f</a><link href=\"cid:part4.x@y\"></body>";
  EXPECT_EQ(changed, Output(editor));
  // The sender writes the saved values back after taking the body.
  EXPECT_EQ(NS_OK, image->SetSrc(nsString(u"a.png")));
  EXPECT_EQ(NS_OK, body->SetBackground(nsString(u"bg.png")));
  EXPECT_EQ("a.png", Attr(objects[1], "src"));
  std::string restored = Output(editor);
  // The search stops at "title=" because only src and background were put back; the added
  // attributes and the other two cid URLs are still in the document.
  EXPECT_NE(std::string::npos, restored.find("<body background=\"bg.png\"><img src=\"a.png\" title="));
  // The changed document reads back with the same objects.
  nsCOMPtr<nsIEditor> again = Load(changed);
  auto reread = Objects(again);
  ASSERT_EQ(4u, reread.size());
  // Parsing turns the escaped title back into the value that was set, so escaping on output loses
  // nothing.
  EXPECT_EQ("\"><script>x</script>", Attr(reread[1], "title"));
  EXPECT_EQ("cid:part3.x@y", Attr(reread[2], "href"));
}

TEST(Editor, ObjectsOutliveTheEditor) {
  nsCOMPtr<nsIDOMElement> image;
  {
    nsCOMPtr<nsIEditor> editor = Load("<img src=\"kept.png\">", "file:///d/x.html");
    auto objects = Objects(editor);
    ASSERT_EQ(1u, objects.size());
    // This reference outlives the block. The vector and the editor are released at its end, which
    // leaves the element held from here.
    image = objects[0];
    // Loading another document leaves this element to the old one.
    ASSERT_EQ(NS_OK, editor->LoadDocument(U16("<p>new</p>"), nsCString()));
    EXPECT_TRUE(Objects(editor).empty());
  }
  EXPECT_EQ("kept.png", Attr(image, "src"));
  EXPECT_EQ(NS_OK, image->SetAttribute(nsString(u"src"), nsString(u"still.png")));
  nsCOMPtr<nsIDOMDocument> document;
  // The owner is still the first document with its own URL, although the editor loaded another one
  // and is gone.
  ASSERT_EQ(NS_OK, image->GetOwnerDocument(getter_AddRefs(document)));
  nsCString url;
  document->GetURL(url);
  EXPECT_EQ("file:///d/x.html", std::string(url));
}

TEST(Editor, TenThousandImages) {
  const int kCount = 10000;
  std::string html = "<html><body>";
  for (int i = 0; i < kCount; i++) html += "<p><img src=\"file:///img/" + std::to_string(i) + ".png\"></p>";
  html += "</body></html>";
  nsCOMPtr<nsIEditor> editor = Load(html);
  auto objects = Objects(editor);
  ASSERT_EQ(size_t(kCount), objects.size());
  // Samples indexes 0, 997, 1994 and so on up to 9970, which leaves the last image to the check
  // below.
  for (int i = 0; i < kCount; i += 997) EXPECT_EQ("file:///img/" + std::to_string(i) + ".png", Attr(objects[i], "src"));
  EXPECT_EQ("file:///img/9999.png", Attr(objects[kCount - 1], "src"));
  for (int i = 0; i < kCount; i++) {
    nsCOMPtr<nsIDOMHTMLImageElement> image = do_QueryInterface(objects[i]);
    ASSERT_TRUE(image);
    image->SetSrc(NS_ConvertASCIItoUTF16(nsCString("cid:" + std::to_string(i))));
  }
  std::string out = Output(editor);
  // No old URL may be left anywhere, so this one search covers all 10000 changes; the next two
  // check the order at the start and the end.
  EXPECT_EQ(std::string::npos, out.find("file:///img/"));
  EXPECT_NE(std::string::npos, out.find("<p><img src=\"cid:0\"></p><p><img src=\"cid:1\"></p>"));
  EXPECT_NE(std::string::npos, out.find("<img src=\"cid:9999\"></p></body></html>"));
}

TEST(Editor, HostileNesting) {
  // Far deeper than any parser keeps: the document is still written out
  // whole and reads back as written.
  std::string html;
  // Nothing is closed, so the source asks for 200000 elements inside each other before the img.
  for (int i = 0; i < 100000; i++) html += "<div><a href=\"h" + std::to_string(i) + "\">";
  html += "<img src=\"deep.png\">";
  nsCOMPtr<nsIEditor> editor = Load(html);
  std::string out = Output(editor);
  EXPECT_NE(std::string::npos, out.find("<img src=\"deep.png\">"));
  nsCOMPtr<nsIEditor> again = Load(out);
  EXPECT_EQ(out, Output(again));
  auto objects = Objects(editor);
  // Has to be fatal, since back() on an empty vector is undefined. The img is the last tag of the
  // source and therefore the last object in document order.
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ("image", Kind(objects.back()));
  EXPECT_EQ("deep.png", Attr(objects.back(), "src"));
  // The two counts are compared with each other and not with 100001, so the test doesn't depend on
  // how the parser treats nesting this deep.
  EXPECT_EQ(Objects(again).size(), objects.size());
}

// Whatever the input, what the editor writes reads back as the same
// document with the same embedded objects.
TEST(Editor, OutputIsStableForMixedUpInput) {
  // Some pieces are only parts of a tag, so neighbours join up: "<b" followed by " alt=\"q\"" and
  // ">" makes one start tag, while "<b" at the very end is a tag cut off. Others open comments or
  // raw text that swallow the pieces after them.
  static const char* const kPieces[] = {
      "<p>", "</p>", "<div class=x>", "</div>", "<img src=a.png>", "<a href='h'>", "</a>", "<body background=b>",
      "<table><tr><td>", "</td>", "<li>", "<!--", "-->", "<!DOCTYPE html>", "<script>", "</script>", "<style>",
      "</style>", "<textarea>", "</textarea>", "<plaintext>", "&amp;", "&", "<", ">", "\"", "'", "=", "text ",
      "<link href=s.css>", "<br/>", "</br>", "<?x?>", "<b", " alt=\"q\"", "<IMG SRC=\"A\"", "\n", "<title>",
      "</title>", "<pre>", "</pre>", "<a name=n>", "<x:y z=1>", "</x:y>", "<a<b>", "\xC3\xA9", "<",
  };
  const size_t kCount = sizeof kPieces / sizeof kPieces[0];
  // A fixed seed gives the same 1500 inputs on every run, so a failing round can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on. The
    // result is taken from the upper half, 0 to 32767, because the low bits of such a generator
    // repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 1500; round++) {
    std::string html;
    // From 1 to 40 pieces, so the input is never empty.
    int length = 1 + int(next() % 40);
    for (int i = 0; i < length; i++) html += kPieces[next() % kCount];
    SCOPED_TRACE(html);
    nsCOMPtr<nsIEditor> first = Load(html);
    std::string out = Output(first);
    nsCOMPtr<nsIEditor> second = Load(out);
    ASSERT_EQ(out, Output(second));
    auto a = Objects(first), b = Objects(second);
    // Fatal, because the loop below indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
      nsString tagA, tagB;
      a[i]->GetTagName(tagA);
      b[i]->GetTagName(tagB);
      EXPECT_EQ(U8(tagA), U8(tagB));
      EXPECT_EQ(Kind(a[i]), Kind(b[i]));
    }
  }
}
