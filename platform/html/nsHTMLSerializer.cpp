/*
 * Writes the parser's calls back out as HTML into the caller's string. Each opened container
 * pushes one flag on mSkips and its close pops it, so opens and closes must come in pairs.
 * mSkipDepth counts the open script elements, and nothing is written while it is above zero.
 */
#include "nsHTMLSerializer.h"

#include "nsHTMLUtils.h"

using namespace tw_html;

NS_IMPL_ISUPPORTS(nsHTMLSerializer, nsIContentSink)

void nsHTMLSerializer::WriteStartTag(const nsParserNode& aNode) {
  mOut->push_back('<');
  mOut->append(aNode.mTag);
  for (const auto& attr : aNode.mAttributes) {
    // Names the tokenizer let through may hold characters no attribute
    // name can have in well-formed output.
    bool usable = !attr.mName.empty();
    for (PRUnichar c : attr.mName)
      if (c <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' || c == '/' || c == '`')
        usable = false;
    // The whole attribute is dropped, not just the bad character: a name with a quote in it would
    // otherwise break the tag.
    if (!usable) continue;
    mOut->push_back(' ');
    mOut->append(attr.mName);
    mOut->AppendLiteral("=\"");
    AppendEscapedAttribute(attr.mValue, *mOut);
    mOut->push_back('"');
  }
  mOut->push_back('>');
}

static bool IsUsableTag(const nsString& aTag) {
  if (aTag.empty() || !IsAsciiAlpha(aTag[0])) return false;
  for (PRUnichar c : aTag)
    if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != ':' && c != '.') return false;
  return true;
}

NS_IMETHODIMP nsHTMLSerializer::OpenContainer(const nsParserNode& aNode) {
  bool skip = aNode.mTag.EqualsASCII("script") || !IsUsableTag(aNode.mTag);
  // Unusable names keep their content; script loses it.
  bool dropContent = aNode.mTag.EqualsASCII("script");
  mSkips.push_back(dropContent);
  if (dropContent) mSkipDepth++;
  // An element with an unusable name pushes false: its tags are left out here and in
  // CloseContainer, while its children are still written.
  if (mSkipDepth == 0 && !skip) WriteStartTag(aNode);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLSerializer::CloseContainer(const nsAString& aTag) {
  if (mSkips.empty()) return NS_OK;
  bool dropContent = mSkips.back();
  mSkips.pop_back();
  if (dropContent) {
    mSkipDepth--;
    return NS_OK;
  }
  if (mSkipDepth == 0 && IsUsableTag(aTag)) {
    mOut->AppendLiteral("</");
    mOut->append(aTag);
    mOut->push_back('>');
  }
  return NS_OK;
}

NS_IMETHODIMP nsHTMLSerializer::AddLeaf(const nsParserNode& aNode) {
  if (mSkipDepth > 0) return NS_OK;
  // Comments match neither branch and vanish.
  if (aNode.mType == nsParserNode::eText) AppendEscapedText(aNode.mText, *mOut);
  else if (aNode.mType == nsParserNode::eElement && IsUsableTag(aNode.mTag)) WriteStartTag(aNode);
  return NS_OK;
}
