#include "nsParser.h"

#include "nsHTMLTokenizer.h"
#include "nsHTMLUtils.h"

using namespace tw_html;

NS_IMPL_ISUPPORTS(nsParser, nsIParser)

NS_IMETHODIMP nsParser::SetContentSink(nsIContentSink* aSink) {
  mSink = aSink;
  return NS_OK;
}

NS_IMETHODIMP nsParser::GetContentSink(nsIContentSink** aSink) {
  NS_ENSURE_ARG_POINTER(aSink);
  *aSink = mSink.get();
  NS_IF_ADDREF(*aSink);
  return NS_OK;
}

NS_IMETHODIMP nsParser::Parse(const nsAString& aSourceBuffer, void* aKey, const nsACString& aMimeType,
                              PRBool aLastCall, nsDTDMode aMode) {
  if (!EqualsIgnoreCase(aMimeType, nsCString("text/html"))) return NS_ERROR_INVALID_ARG;
  if (!mSink) return NS_ERROR_NOT_INITIALIZED;
  mBuffer.append(aSourceBuffer);
  if (!aLastCall) return NS_OK;
  nsString text;
  text.swap(mBuffer);
  return BuildModel(text);
}

nsresult nsParser::BuildModel(const nsString& aText) {
  // Keep the sink alive even if it drops itself from us during the parse.
  nsCOMPtr<nsIContentSink> sink = mSink;
  mStack.clear();
  nsresult rv = sink->WillBuildModel();
  if (NS_FAILED(rv)) return rv;
  nsHTMLTokenizer tokenizer(aText);
  nsHTMLTokenizer::Token token;
  while (tokenizer.Next(token)) {
    nsParserNode node;
    switch (token.mKind) {
      case nsHTMLTokenizer::Token::eText:
        if (token.mText.empty()) continue;
        node.mType = nsParserNode::eText;
        node.mText = std::move(token.mText);
        node.mRawText = token.mRawText;
        rv = sink->AddLeaf(node);
        break;
      case nsHTMLTokenizer::Token::eComment:
        node.mType = nsParserNode::eComment;
        node.mText = std::move(token.mText);
        rv = sink->AddLeaf(node);
        break;
      case nsHTMLTokenizer::Token::eStartTag:
        node.mType = nsParserNode::eElement;
        node.mTag = std::move(token.mName);
        node.mAttributes = std::move(token.mAttributes);
        rv = StartElement(node, token.mSelfClosing);
        break;
      case nsHTMLTokenizer::Token::eEndTag:
        rv = EndElement(token.mName);
        break;
    }
    if (NS_FAILED(rv)) return rv;
  }
  if (!mStack.empty()) {
    rv = CloseDownTo(0);
    if (NS_FAILED(rv)) return rv;
  }
  return sink->DidBuildModel();
}

long nsParser::FindOpen(const char* const* aTags, const char* const* aBoundaries) const {
  for (size_t i = mStack.size(); i-- > 0;) {
    if (TagIn(mStack[i], aTags)) return long(i);
    if (aBoundaries && TagIn(mStack[i], aBoundaries)) return -1;
  }
  return -1;
}

nsresult nsParser::CloseDownTo(size_t aIndex) {
  while (mStack.size() > aIndex) {
    nsString tag = std::move(mStack.back());
    mStack.pop_back();
    nsresult rv = mSink->CloseContainer(tag);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

namespace {
const char* const kP[] = {"p", nullptr};
const char* const kClosesP[] = {"address", "article", "aside", "blockquote", "center", "dir", "div", "dl",
                                "fieldset", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
                                "header", "hr", "menu", "nav", "ol", "p", "pre", "section", "table", "ul",
                                "li", "dd", "dt", "plaintext", "xmp", "listing", nullptr};
const char* const kPScope[] = {"table", "td", "th", "caption", "button", "object", "applet", "marquee",
                               "html", nullptr};
const char* const kLi[] = {"li", nullptr};
const char* const kLiScope[] = {"ul", "ol", "menu", "dir", "table", "td", "th", nullptr};
const char* const kDtDd[] = {"dt", "dd", nullptr};
const char* const kDlScope[] = {"dl", "table", "td", "th", nullptr};
const char* const kCell[] = {"td", "th", nullptr};
const char* const kTableScope[] = {"table", nullptr};
const char* const kCellScope[] = {"table", "tr", nullptr};
const char* const kRow[] = {"tr", nullptr};
const char* const kSection[] = {"thead", "tbody", "tfoot", nullptr};
const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6", nullptr};
const char* const kA[] = {"a", nullptr};
const char* const kOptgroup[] = {"optgroup", nullptr};
const char* const kButton[] = {"button", nullptr};
const char* const kDocument[] = {"html", "head", "body", nullptr};
}  // namespace

nsresult nsParser::StartElement(nsParserNode& aNode, bool aSelfClosing) {
  const nsString& tag = aNode.mTag;
  nsresult rv = NS_OK;
  long at;
  // A second html, head or body adds nothing.
  if (TagIn(tag, kDocument)) {
    for (const auto& open : mStack)
      if (open == tag) return NS_OK;
  }
  if (TagIn(tag, kClosesP) && (at = FindOpen(kP, kPScope)) >= 0) rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && tag.EqualsASCII("li") && (at = FindOpen(kLi, kLiScope)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && TagIn(tag, kDtDd) && (at = FindOpen(kDtDd, kDlScope)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && TagIn(tag, kCell) && (at = FindOpen(kCell, kCellScope)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && tag.EqualsASCII("tr")) {
    if ((at = FindOpen(kRow, kTableScope)) >= 0) rv = CloseDownTo(size_t(at));
    else if ((at = FindOpen(kCell, kTableScope)) >= 0) rv = CloseDownTo(size_t(at));
  }
  if (NS_SUCCEEDED(rv) && TagIn(tag, kSection) && (at = FindOpen(kSection, kTableScope)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && TagIn(tag, kHeadings) && !mStack.empty() && TagIn(mStack.back(), kHeadings))
    rv = CloseDownTo(mStack.size() - 1);
  // Links do not nest.
  if (NS_SUCCEEDED(rv) && tag.EqualsASCII("a") && (at = FindOpen(kA, kTableScope)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && (tag.EqualsASCII("option") || tag.EqualsASCII("optgroup")) && !mStack.empty() &&
      mStack.back().EqualsASCII("option"))
    rv = CloseDownTo(mStack.size() - 1);
  if (NS_SUCCEEDED(rv) && tag.EqualsASCII("optgroup") && (at = FindOpen(kOptgroup, kTableScope)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_SUCCEEDED(rv) && tag.EqualsASCII("button") && (at = FindOpen(kButton, nullptr)) >= 0)
    rv = CloseDownTo(size_t(at));
  if (NS_FAILED(rv)) return rv;
  (void)aSelfClosing;  // as in browsers, "/>" closes only void elements

  if (IsVoidElement(tag)) return mSink->AddLeaf(aNode);
  // Script-like elements always open: their content is one text token
  // that must not land in the parent.
  if (mStack.size() >= kMaxDepth && ContentTextMode(tag) == TextMode::Normal) return NS_OK;
  rv = mSink->OpenContainer(aNode);
  if (NS_FAILED(rv)) return rv;
  mStack.push_back(tag);
  return NS_OK;
}

nsresult nsParser::EndElement(const nsString& aTag) {
  if (aTag.EqualsASCII("br")) {  // "</br>" is a line break in every browser
    nsParserNode node;
    node.mType = nsParserNode::eElement;
    node.mTag = aTag;
    return mSink->AddLeaf(node);
  }
  for (size_t i = mStack.size(); i-- > 0;)
    if (mStack[i] == aTag) return CloseDownTo(i);
  return NS_OK;  // nothing to close
}
