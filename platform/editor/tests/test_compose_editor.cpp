// What the compose session drives of the editor: insertion at the caret,
// quotations, the modification count across transactions, the plain-text
// rendering with quote levels, the node walk and the signature element.
#include <gtest/gtest.h>

#include <string>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIComposeEditor.h"
#include "nsIDocumentEncoder.h"
#include "nsIEditor.h"

namespace {

std::string U8(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }
nsString U16(const std::string& aText) { return NS_ConvertUTF8toUTF16(nsCString(aText)); }

// Only nsIEditor has LoadDocument, so the editor is created as that and the same object is then
// queried for nsIComposeEditor. An empty aSource is loaded too.
nsCOMPtr<nsIComposeEditor> NewEditor(const std::string& aSource = "") {
  nsCOMPtr<nsIEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID);
  EXPECT_TRUE(editor);
  if (editor) {
    EXPECT_EQ(NS_OK, editor->LoadDocument(U16(aSource), nsCString()));
  }
  nsCOMPtr<nsIComposeEditor> compose = do_QueryInterface(editor);
  EXPECT_TRUE(compose);
  return compose;
}

std::string Html(nsIComposeEditor* aEditor) {
  nsString out;
  EXPECT_EQ(NS_OK, aEditor->OutputAs(nsString(u"text/html"), 0, 0, out));
  return U8(out);
}

std::string Plain(nsIComposeEditor* aEditor, uint32_t aFlags, uint32_t aWrap = 72) {
  nsString out;
  EXPECT_EQ(NS_OK, aEditor->OutputAs(nsString(u"text/plain"), aFlags, aWrap, out));
  return U8(out);
}

const uint32_t kFormatted = nsIDocumentEncoder::OutputFormatted;
const uint32_t kSendFlags = 0x602;   // formatted, CR LF
const uint32_t kFlowedFlags = 0x642;

TEST(ComposeEditor, TextIsEscapedWithBreaks) {
  auto e = NewEditor();
  ASSERT_EQ(NS_OK, e->InsertText(U16("a <b> & c\nline  two\n")));
  // \xc2\xa0 is U+00A0 in UTF-8. The second of two spaces becomes a no-break space, since HTML
  // shows a run of plain spaces as one; the plain-text output gives two ordinary spaces again.
  EXPECT_EQ("a &lt;b&gt; &amp; c<br>line \xc2\xa0two<br>", Html(e));
  EXPECT_EQ("a <b> & c\r\nline  two\r\n", Plain(e, kSendFlags));
}

TEST(ComposeEditor, CaretPlacesInsertions) {
  auto e = NewEditor();
  e->InsertText(U16("middle"));
  e->BeginningOfDocument();
  e->InsertHTML(U16("<p>top</p>"));
  e->EndOfDocument();
  e->InsertHTML(U16("<div class=\"divo-signature\">sig</div>"));
  EXPECT_EQ("<p>top</p>middle<div class=\"divo-signature\">sig</div>", Html(e));
  int32_t caret = -1;
  e->GetCaretOffset(&caret);
  // Three top-level nodes stand before the caret: the p, the text and the div. SetCaretAfter
  // counts from 0, so the break below lands right after the p.
  EXPECT_EQ(3, caret);
  e->SetCaretAfter(0);
  e->InsertLineBreak();
  EXPECT_EQ("<p>top</p><br>middle<div class=\"divo-signature\">sig</div>", Html(e));
}

TEST(ComposeEditor, Quotations) {
  auto e = NewEditor();
  e->InsertText(U16("Ann wrote:\n"));
  ASSERT_EQ(NS_OK, e->InsertAsCitedQuotation(U16("one\n> two\n"), U16("mid:m1%40a"), PR_FALSE));
  int32_t quote = -1;
  e->GetLastQuoteIndex(&quote);
  EXPECT_EQ(1, quote);
  EXPECT_EQ("Ann wrote:<br><blockquote type=\"cite\" cite=\"mid:m1%40a\">one<br>&gt; two</blockquote>", Html(e));
  // The second quoted line brought its own "> ", which is text inside the blockquote and not a
  // quote level. It prints after the prefix as "> > two", with the flowed flags as well.
  EXPECT_EQ("Ann wrote:\r\n> one\r\n> > two", Plain(e, kSendFlags));
  EXPECT_EQ("Ann wrote:\r\n> one\r\n> > two", Plain(e, kFlowedFlags));
  auto h = NewEditor();
  h->InsertAsCitedQuotation(U16("<p>x</p><blockquote type=\"cite\">y</blockquote>"), nsString(), PR_TRUE);
  // Here the inner blockquote is a real second level. The blank line between the two parts is
  // quoted too, as a bare ">" with no space after it.
  EXPECT_EQ("> x\n>\n> > y", Plain(h, kFormatted));
  // Flowed: ">" per level, then one space.
  EXPECT_EQ("> x\n>\n>> y", Plain(h, kFormatted | nsIDocumentEncoder::OutputFormatFlowed));
}

TEST(ComposeEditor, PlainTextWrapsAtTheColumn) {
  auto e = NewEditor();
  e->InsertText(U16("aaaa bbbb cccc dddd eeee ffff gggg"));
  // Four words with their spaces take 19 columns and a fifth would make 24, past the 20 allowed.
  // Flowed output keeps the space at the break, which marks a line that continues.
  EXPECT_EQ("aaaa bbbb cccc dddd\neeee ffff gggg", Plain(e, kFormatted, 20));
  EXPECT_EQ("aaaa bbbb cccc dddd \neeee ffff gggg", Plain(e, kFormatted | nsIDocumentEncoder::OutputFormatFlowed, 20));
  EXPECT_EQ("aaaa bbbb cccc dddd eeee ffff gggg", Plain(e, kFormatted, 0));
}

TEST(ComposeEditor, ModificationsCountOncePerTransaction) {
  auto e = NewEditor();
  int32_t count = -1;
  e->GetModificationCount(&count);
  EXPECT_EQ(0, count);
  e->BeginTransaction();
  e->InsertText(U16("a"));
  e->InsertText(U16("b"));
  e->BeginTransaction();
  e->InsertLineBreak();
  e->EndTransaction();
  e->GetModificationCount(&count);
  // The inner EndTransaction closes only the nested pair. The count goes to 1 when the outer pair
  // ends, though three insertions were made.
  EXPECT_EQ(0, count);
  e->EndTransaction();
  e->GetModificationCount(&count);
  EXPECT_EQ(1, count);
  e->InsertText(U16("c"));
  e->GetModificationCount(&count);
  EXPECT_EQ(2, count);
  e->ResetModificationCount();
  e->GetModificationCount(&count);
  EXPECT_EQ(0, count);
  EXPECT_EQ(NS_ERROR_UNEXPECTED, e->EndTransaction());
}

TEST(ComposeEditor, ReadOnlyRefusesEdits) {
  auto e = NewEditor("<p>kept</p>");
  e->SetFlags(nsIComposeEditor::eEditorReadonlyMask | nsIComposeEditor::eEditorMailMask);
  EXPECT_TRUE(NS_FAILED(e->InsertText(U16("x"))));
  EXPECT_TRUE(NS_FAILED(e->RebuildDocumentFromSource(U16("gone"))));
  EXPECT_EQ("<p>kept</p>", Html(e));
  // SetFlags replaces the whole set, so passing the mail flag alone clears read-only.
  e->SetFlags(nsIComposeEditor::eEditorMailMask);
  EXPECT_EQ(NS_OK, e->RebuildDocumentFromSource(U16("<b>new</b>")));
  EXPECT_EQ("<b>new</b>", Html(e));
  PRBool empty = PR_TRUE;
  e->GetDocumentIsEmpty(&empty);
  EXPECT_FALSE(empty);
  e->RebuildDocumentFromSource(nsString());
  e->GetDocumentIsEmpty(&empty);
  EXPECT_TRUE(empty);
}

TEST(ComposeEditor, InsertsIntoTheBody) {
  auto e = NewEditor("<html><head><title>t</title></head><body bgcolor=\"#ffffff\"><p>x</p></body></html>");
  e->EndOfDocument();
  e->InsertText(U16("y"));
  EXPECT_NE(std::string::npos, Html(e).find("<p>x</p>y</body>")) << Html(e);
}

TEST(ComposeEditor, WalkSeesEveryNode) {
  auto e = NewEditor("<p>a<b>b</b></p><a href=\"x\">x</a>");
  std::string seen;
  e->WalkNodes([&](const nsIComposeEditorNode& aNode) {
    if (aNode.IsText()) {
      seen += "#" + U8(aNode.Text());
    } else {
      seen += "<" + U8(aNode.Tag());
      nsString href;
      if (aNode.GetAttribute("href", href)) seen += " href=" + U8(href) + " first=" + U8(aNode.FirstChildText());
    }
    return true;
  });
  // A parent comes before its children. The link's x shows twice: through FirstChildText when the
  // a is visited, then as a text node of its own.
  EXPECT_EQ("<p#a<b#b<a href=x first=x#x", seen);
  int visited = 0;
  // True on visit 1 and false on visit 2, so the walk ends there although the document has six
  // nodes.
  e->WalkNodes([&](const nsIComposeEditorNode&) { return ++visited < 2; });
  EXPECT_EQ(2, visited);
}

TEST(ComposeEditor, SignatureElement) {
  auto e = NewEditor("body<div class=\"divo-signature\">-- <br>old</div>");
  nsString sig;
  e->GetSignatureHTML(sig);
  EXPECT_EQ("<div class=\"divo-signature\">-- <br>old</div>", U8(sig));
  e->ReplaceSignature(U16("<div class=\"divo-signature\">-- <br>new</div>"));
  EXPECT_EQ("body<div class=\"divo-signature\">-- <br>new</div>", Html(e));
  auto none = NewEditor("body");
  none->BeginningOfDocument();
  // With no signature to replace, the new one goes to the end, even though the caret is at the
  // beginning.
  none->ReplaceSignature(U16("<div class=\"divo-signature\">s</div>"));
  EXPECT_EQ("body<div class=\"divo-signature\">s</div>", Html(none));
}

}  // namespace
