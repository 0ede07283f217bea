#include "nsSanitizingHTMLSerializer.h"

#include "nsHTMLUtils.h"

using namespace tw_html;

NS_IMPL_ISUPPORTS(nsSanitizingHTMLSerializer, nsIContentSink, mozISanitizingHTMLSerializer)

namespace {

// Never written, whatever the allowed list says.
const char* const kForbiddenTags[] = {"script", "style", "object", "embed", "applet", "iframe", "frame",
                                      "frameset", "base", "meta", "link", "param", "svg", "math", "xml",
                                      "template", "basefont", "bgsound", "isindex", "plaintext", nullptr};
// Elements whose content is not display text, or holds tags of its own.
const char* const kSkipContent[] = {"script", "style", "iframe", "noembed", "noframes", "frameset",
                                    "xml", "template", "svg", "math", "object", "applet", nullptr};

const char* const kURLAttributes[] = {"href", "src", "lowsrc", "dynsrc", "action", "background", "cite",
                                      "longdesc", "usemap", "codebase", "data", "profile", "classid",
                                      "formaction", "poster", "xlink:href", "manifest", "icon", nullptr};
// Never written: lists of URLs and name-space tricks.
const char* const kForbiddenAttributes[] = {"srcset", "xmlns", "xlink:actuate", "xml:base", nullptr};

const char* const kSafeSchemes[] = {"http", "https", "ftp", "mailto", "news", "snews", "nntp", "cid", "mid",
                                    nullptr};
const char* const kMessagePartSchemes[] = {"mailbox", "mailbox-message", "imap", "imap-message", "news-message",
                                           nullptr};
// Attributes that make the page fetch something when it is shown.
const char* const kLoadAttributes[] = {"src", "lowsrc", "dynsrc", "background", "longdesc", "usemap", "codebase",
                                       "data", "profile", "classid", "poster", "xlink:href", "manifest", "icon",
                                       nullptr};
const char* const kLocalSchemes[] = {"cid", "mid", nullptr};

bool IsNameChar(PRUnichar c) { return IsAsciiAlnum(c) || c == '-' || c == '_' || c == ':' || c == '.'; }

bool StartsWithOn(const nsString& aName) {
  return aName.size() >= 2 && aName[0] == 'o' && aName[1] == 'n';
}

// Lower-cased copy with the characters browsers skip inside URLs removed.
bool CleanURL(const nsString& aValue, nsString& aCleaned) {
  aCleaned.clear();
  for (PRUnichar c : aValue) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    aCleaned.push_back(c);
  }
  size_t start = 0, end = aCleaned.size();
  while (start < end && aCleaned[start] <= 0x20) start++;
  while (end > start && aCleaned[end - 1] <= 0x20) end--;
  aCleaned.assign(nsString(aCleaned.substr(start, end - start)));
  for (PRUnichar c : aCleaned)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Browsers read a backslash in a URL as a slash.
bool IsSlash(PRUnichar c) { return c == '/' || c == '\\'; }

// The lower-cased scheme of aURL, empty for a relative reference.
nsString SchemeOf(const nsString& aURL) {
  // A scheme is what comes before the first ":" if no "/", "?" or "#" does.
  size_t colon = nsString::npos;
  for (size_t i = 0; i < aURL.size(); i++) {
    PRUnichar c = aURL[i];
    if (IsSlash(c) || c == '?' || c == '#') break;
    if (c == ':') {
      colon = i;
      break;
    }
  }
  nsString scheme;
  if (colon == nsString::npos) return scheme;
  for (size_t i = 0; i < colon; i++) scheme.push_back(AsciiLower(aURL[i]));
  return scheme;
}

// Whether the cleaned URL loads from a host of the sender's choosing: one
// with a scheme other than the local ones, or a network-path reference
// ("//host/x", which takes the scheme of the page it is shown in).
bool IsRemoteURL(const nsString& aURL, const nsString& aScheme) {
  if (!aScheme.empty()) return !TagIn(aScheme, kLocalSchemes);
  return aURL.size() >= 2 && IsSlash(aURL[0]) && IsSlash(aURL[1]);
}

bool IsSafeStyle(const nsString& aValue) {
  nsString lower;
  for (PRUnichar c : aValue) {
    if (c == '\\' || c == 0) return false;  // CSS escapes can spell anything
    if (IsHTMLSpace(c)) continue;
    lower.push_back(AsciiLower(c));
  }
  static const char* const kBad[] = {"expression", "javascript", "vbscript", "url(", "@import", "behavior",
                                     "binding", "/*", "image(", "image-set(", "src(", nullptr};
  for (const char* const* p = kBad; *p; p++)
    if (lower.Find(*p) != kNotFound) return false;
  return true;
}

}  // namespace

bool nsSanitizingHTMLSerializer::IsSafeAttributeValue(const nsString& aName, const nsString& aValue,
                                                      nsString& aCleaned) {
  if (StartsWithOn(aName) || TagIn(aName, kForbiddenAttributes) || aName.Find("xmlns") == 0) return false;
  if (TagIn(aName, kURLAttributes)) {
    if (!CleanURL(aValue, aCleaned)) return false;
    nsString scheme = SchemeOf(aCleaned);
    bool messagePart = (mFlags & AllowMessagePartURLs) && TagIn(scheme, kMessagePartSchemes);
    if (!scheme.empty() && !TagIn(scheme, kSafeSchemes) && !messagePart) return false;
    if ((mFlags & DropRemoteLoads) && TagIn(aName, kLoadAttributes) && !messagePart &&
        IsRemoteURL(aCleaned, scheme) && !(mJudge && mJudge->AllowRemoteLoad(aCleaned))) {
      mRemoteLoadsDropped++;
      return false;
    }
    return true;
  }
  if (aName.EqualsASCII("style") && !IsSafeStyle(aValue)) {
    // Style never loads here; a dropped url() still tells that the page wanted to.
    if ((mFlags & DropRemoteLoads) && aValue.Find("url") != kNotFound) mRemoteLoadsDropped++;
    return false;
  }
  aCleaned = aValue;
  return true;
}

NS_IMETHODIMP nsSanitizingHTMLSerializer::Initialize(nsAString* aOutString, uint32_t aFlags,
                                                     const nsAString& aAllowedTags) {
  NS_ENSURE_ARG_POINTER(aOutString);
  mOut = aOutString;
  mFlags = aFlags;
  mRemoteLoadsDropped = 0;
  mWritten.clear();
  mOutOpen.clear();
  mOutSerials.clear();
  mSkips.clear();
  mSkipDepth = 0;
  ParseAllowedTags(aAllowedTags);
  return NS_OK;
}

NS_IMETHODIMP nsSanitizingHTMLSerializer::SetRemoteLoadJudge(mozIRemoteLoadJudge* aJudge) {
  mJudge = aJudge;
  return NS_OK;
}

NS_IMETHODIMP nsSanitizingHTMLSerializer::GetRemoteLoadsDropped(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = mRemoteLoadsDropped;
  return NS_OK;
}

// "tag tag(attr attr) tag( attr, attr )": names are letters, digits and
// "-_:."; anything else separates.
void nsSanitizingHTMLSerializer::ParseAllowedTags(const nsString& aList) {
  mAllowed.clear();
  size_t i = 0, n = aList.size();
  while (i < n) {
    if (!IsNameChar(aList[i])) {
      i++;
      continue;
    }
    nsString tag;
    while (i < n && IsNameChar(aList[i])) tag.push_back(AsciiLower(aList[i++]));
    std::set<nsString>& attrs = mAllowed[tag];
    while (i < n && IsHTMLSpace(aList[i])) i++;
    if (i < n && aList[i] == '(') {
      i++;
      while (i < n && aList[i] != ')') {
        if (!IsNameChar(aList[i])) {
          i++;
          continue;
        }
        nsString attr;
        while (i < n && IsNameChar(aList[i])) attr.push_back(AsciiLower(aList[i++]));
        attrs.insert(attr);
      }
      if (i < n) i++;  // ")"
    }
  }
}

bool nsSanitizingHTMLSerializer::IsAllowedTag(const nsString& aTag) const {
  // Raw-text elements (xmp ...) would read the escaped text back as it
  // stands: their text is kept, their tags are not.
  TextMode mode = ContentTextMode(aTag);
  if (mode == TextMode::RawText || mode == TextMode::PlainText) return false;
  return !TagIn(aTag, kForbiddenTags) && mAllowed.count(aTag) != 0;
}

void nsSanitizingHTMLSerializer::WriteEndTagsDownTo(size_t aDepth) {
  while (mOutOpen.size() > aDepth) {
    mOut->AppendLiteral("</");
    mOut->append(mOutOpen.back());
    mOut->push_back('>');
    mOutOpen.pop_back();
    mOutSerials.pop_back();
  }
}

void nsSanitizingHTMLSerializer::WriteStartTag(const nsParserNode& aNode) {
  WriteEndTagsDownTo(ImpliedEndDepth(mOutOpen, aNode.mTag));
  const std::set<nsString>& allowedAttrs = mAllowed.find(aNode.mTag)->second;
  mOut->push_back('<');
  mOut->append(aNode.mTag);
  for (const auto& attr : aNode.mAttributes) {
    if (!allowedAttrs.count(attr.mName)) continue;
    nsString value;
    if (!IsSafeAttributeValue(attr.mName, attr.mValue, value)) continue;
    mOut->push_back(' ');
    mOut->append(attr.mName);
    mOut->AppendLiteral("=\"");
    AppendEscapedAttribute(value, *mOut);
    mOut->push_back('"');
  }
  mOut->push_back('>');
}

NS_IMETHODIMP nsSanitizingHTMLSerializer::OpenContainer(const nsParserNode& aNode) {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  bool allowed = IsAllowedTag(aNode.mTag);
  bool skip = TagIn(aNode.mTag, kSkipContent) || (!allowed && aNode.mTag.EqualsASCII("title"));
  uint64_t serial = 0;
  if (allowed && mSkipDepth == 0) {
    WriteStartTag(aNode);
    serial = ++mLastSerial;
    mOutOpen.push_back(aNode.mTag);
    mOutSerials.push_back(serial);
  }
  mWritten.push_back(serial);
  mSkips.push_back(skip);
  if (skip) mSkipDepth++;
  return NS_OK;
}

NS_IMETHODIMP nsSanitizingHTMLSerializer::CloseContainer(const nsAString& aTag) {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  if (mWritten.empty()) return NS_OK;
  if (mSkips.back()) mSkipDepth--;
  // Still open in the output unless a later start tag ended it there; if
  // open, it is the innermost: the parser ends children first.
  uint64_t serial = mWritten.back();
  if (serial && !mOutSerials.empty() && mOutSerials.back() == serial) WriteEndTagsDownTo(mOutOpen.size() - 1);
  mWritten.pop_back();
  mSkips.pop_back();
  return NS_OK;
}

NS_IMETHODIMP nsSanitizingHTMLSerializer::AddLeaf(const nsParserNode& aNode) {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  if (mSkipDepth > 0) return NS_OK;
  switch (aNode.mType) {
    case nsParserNode::eText:
      AppendEscapedText(aNode.mText, *mOut);
      break;
    case nsParserNode::eElement:
      if (IsAllowedTag(aNode.mTag)) WriteStartTag(aNode);
      break;
    case nsParserNode::eComment:
      break;  // comments can hide markup from one parser and not another
  }
  return NS_OK;
}
