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
  // A page given in one call is parsed where it lies, without a copy.
  if (aLastCall && mBuffer.empty()) return BuildModel(aSourceBuffer);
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
const char* const kDocument[] = {"html", "head", "body", nullptr};
}  // namespace

nsresult nsParser::StartElement(nsParserNode& aNode, bool aSelfClosing) {
  const nsString& tag = aNode.mTag;
  // A second html, head or body adds nothing.
  if (TagIn(tag, kDocument)) {
    for (const auto& open : mStack)
      if (open == tag) return NS_OK;
  }
  nsresult rv = NS_OK;
  size_t keep = ImpliedEndDepth(mStack, tag);
  if (keep < mStack.size()) rv = CloseDownTo(keep);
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
