/*
 * Turns the parser's calls into plain text in the caller's string, one line at a time. Containers
 * mostly change state: quote depth, open lists, links, preformatted depth and a number of pending
 * line breaks. Text is gathered in mLine, and requested breaks are written only when more content
 * arrives, so those left at the end are dropped. OpenLine fixes the prefix of a line, Wrap splits
 * it and WriteLine puts it out. Initialize must come first, then WillBuildModel, the content, and
 * DidBuildModel, which writes the last open line.
 */
#include "nsHTMLToTextSink.h"

#include <algorithm>
#include "nsHTMLUtils.h"

using namespace tw_html;

NS_IMPL_ISUPPORTS(nsHTMLToTextSink, nsIContentSink, nsIHTMLToTextSink)

namespace {
const char* const kAlwaysSkipped[] = {"head", "title", "script", "style", "iframe", "frameset", "select",
                                      nullptr};
const char* const kParagraphs[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "xmp", "listing",
                                   "plaintext", "dl", "table", nullptr};
const char* const kBlocks[] = {"div", "li", "tr", "dt", "dd", "blockquote", "center", "form", "fieldset",
                               "section", "article", "header", "footer", "nav", "aside", "figure", "caption",
                               "address", "body", "html", "menu", "dir", "ul", "ol", "option", "legend",
                               "noscript", "noframes", "figcaption", "main", "details", "summary", nullptr};
const char* const kPreformatted[] = {"pre", "xmp", "listing", "plaintext", nullptr};
const char* const kLists[] = {"ul", "ol", "menu", "dir", nullptr};
const char* const kCells[] = {"td", "th", nullptr};
const char* const kHiddenSchemes[] = {"javascript", "vbscript", "data", nullptr};
// Room for text that a deep prefix cannot take away, even if lines then pass the wrap column.
const uint32_t kMinLineWidth = 20;

// The URL is worth showing next to its text: an absolute link to
// somewhere else than the text already says.
bool ShowLinkURL(const nsString& aHref, const nsString& aText) {
  if (aHref.empty() || aHref[0] == '#') return false;
  size_t colon = aHref.find(PRUnichar(':'));
  if (colon == nsString::npos || colon == 0) return false;
  nsString scheme;
  for (size_t i = 0; i < colon; i++) {
    // A character no scheme can hold means the colon belongs to a relative link, as in page?x=a:b.
    if (!IsAsciiAlnum(aHref[i]) && aHref[i] != '+' && aHref[i] != '-' && aHref[i] != '.') return false;
    scheme.push_back(AsciiLower(aHref[i]));
  }
  if (TagIn(scheme, kHiddenSchemes)) return false;
  nsString text = aText;
  text.Trim(" ");
  if (text == aHref) return false;
  if (scheme.EqualsASCII("mailto") && text == aHref.substr(colon + 1)) return false;
  return true;
}
}  // namespace

NS_IMETHODIMP nsHTMLToTextSink::Initialize(nsAString* aOutString, uint32_t aFlags, uint32_t aWrapColumn) {
  NS_ENSURE_ARG_POINTER(aOutString);
  mOut = aOutString;
  mFlags = aFlags;
  mWrapColumn = aWrapColumn;
  mFormatted = (aFlags & nsIDocumentEncoder::OutputFormatted) != 0;
  mFlowed = (aFlags & nsIDocumentEncoder::OutputFormatFlowed) != 0;
  mDoWrap = aWrapColumn > 0 && (aFlags & (nsIDocumentEncoder::OutputWrap | nsIDocumentEncoder::OutputFormatted));
  return NS_OK;
}

NS_IMETHODIMP nsHTMLToTextSink::WillBuildModel() {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  mOpen.clear();
  mSkips.clear();
  mLists.clear();
  mLinks.clear();
  mSkipDepth = mPreDepth = mQuoteDepth = mLineDepth = mLastDepth = 0;
  mLine.clear();
  mLineOpen = mPendingSpace = mHaveOutput = mPreJustOpened = false;
  mPendingBreaks = mNewlines = 0;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLToTextSink::DidBuildModel() {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  if (mLineOpen) {
    Wrap();
    WriteLine(mLinePrefix, mLine, false, false);
    mLineOpen = false;
    mLine.clear();
  }
  return NS_OK;
}

nsString nsHTMLToTextSink::QuotePrefix(int aDepth) const {
  nsString prefix;
  if (!mFormatted || aDepth <= 0) return prefix;
  // Depth 2 gives >> and one space in flowed text, otherwise > > and one space.
  for (int i = 0; i < aDepth; i++) prefix.AppendLiteral(mFlowed ? ">" : "> ");
  if (mFlowed) prefix.push_back(' ');
  return prefix;
}

uint32_t nsHTMLToTextSink::IndentWidth() const {
  uint32_t width = 0;
  if (mFormatted)
    for (const auto& list : mLists) width += list.mBulletWidth;
  return width;
}

int nsHTMLToTextSink::BlockBreaks(const nsString& aTag) const {
  if (TagIn(aTag, kParagraphs)) return mFormatted ? 2 : 1;
  // Called before a list is pushed and after it is popped: a list that
  // stands alone is a paragraph, a nested one a line.
  if (TagIn(aTag, kLists) && mFormatted && mLists.empty()) return 2;
  if (TagIn(aTag, kBlocks)) return 1;
  return 0;
}

void nsHTMLToTextSink::RequestBreaks(int aCount) {
  // The largest request wins, they are not added up: a closing and an opening p ask for 2 each and
  // still give one blank line.
  if (aCount > mPendingBreaks) mPendingBreaks = aCount;
}

void nsHTMLToTextSink::FlushBreaks() {
  if (mPendingBreaks == 0) return;
  if (mLineOpen) EndLine(false);
  // Breaks before the first output are dropped, so the text does not begin with blank lines. After
  // a line with text mNewlines is 1, so a request for 2 adds one empty line.
  if (mHaveOutput)
    while (mNewlines < mPendingBreaks) EndLine(false);
  mPendingBreaks = 0;
  mPendingSpace = false;
}

void nsHTMLToTextSink::OpenLine(bool aWithBullet) {
  nsString prefix = QuotePrefix(mQuoteDepth);
  mLineDepth = mQuoteDepth;
  uint32_t indent = IndentWidth();
  if (aWithBullet && !mPendingBullet.empty()) {
    uint32_t bullet = uint32_t(mPendingBullet.size());
    // The bullet sits at the right end of the indent. A ul inside an ol has indent 3 + 2 = 5 and
    // bullet width 2, so three spaces come before the bullet, and wrapped lines of the item get
    // five spaces.
    prefix.append(indent > bullet ? indent - bullet : 0, PRUnichar(' '));
    prefix.append(mPendingBullet);
    mPendingBullet.clear();
  } else {
    prefix.append(indent, PRUnichar(' '));
  }
  mLinePrefix = std::move(prefix);
  mLine.clear();
  mLineOpen = true;
  mHaveOutput = true;
}

void nsHTMLToTextSink::EnsureLine() {
  FlushBreaks();
  if (!mLineOpen) OpenLine(true);
}

void nsHTMLToTextSink::WriteLine(const nsString& aPrefix, const nsString& aContent, bool aSoft, bool aNewline) {
  nsString& content = mWriteContent;
  content.assign(aContent);
  // Done only at output, so that Wrap, which looks for plain spaces, does not break at a no-break
  // space.
  content.ReplaceChar(PRUnichar(0xA0), PRUnichar(' '));
  if (!aSoft) {
    // A hard line has no trailing space: in flowed text it would join
    // the next line. The signature separator keeps its own.
    bool separator = content.EqualsASCII("-- ") || (content.EqualsASCII("--") && mPendingSpace);
    if (separator) content.AssignLiteral("-- ");
    else
      while (!content.empty() && content.back() == ' ') content.pop_back();
  }
  bool quoted = !aPrefix.empty() && aPrefix[0] == '>';
  nsString& line = mWriteLine;
  line.assign(aPrefix);
  if (content.empty())
    while (!line.empty() && line.back() == ' ') line.pop_back();
  line.append(content);
  // Space-stuffing, so the reader takes the line for neither a quote nor
  // a stuffed line. After quote marks the space that follows them does it.
  if (mFlowed && !quoted && !line.empty() &&
      (line[0] == ' ' || line[0] == '>' || line.compare(0, 5, u"From ") == 0))
    line.insert(0, 1, PRUnichar(' '));
  mOut->append(line);
  if (aNewline) mOut->push_back('\n');
}

void nsHTMLToTextSink::EndLine(bool aSoft) {
  bool hadText = mLineOpen && !mLine.empty();
  // Only hard ends wrap; Wrap itself ends its lines softly, which keeps the two from calling each
  // other without end.
  if (!aSoft) Wrap();
  // A blank line between quoted and unquoted text belongs to the outer one.
  WriteLine(mLineOpen ? mLinePrefix : QuotePrefix(std::min(mLastDepth, mQuoteDepth)), mLine, aSoft, true);
  if (mLineOpen) mLastDepth = mLineDepth;
  // Counts line feeds since the last text: 1 after a line with text, one more for each empty line.
  // FlushBreaks compares it with the request.
  mNewlines = hadText ? 1 : mNewlines + 1;
  mLine.clear();
  mLineOpen = false;
  mPendingSpace = false;
  mHaveOutput = true;
}

// Breaks the current line at spaces until it fits the wrap column; a word
// longer than the line stays whole.
void nsHTMLToTextSink::Wrap() {
  if (!mDoWrap || mPreDepth > 0 || !mLineOpen) return;
  for (;;) {
    uint32_t prefixWidth = uint32_t(mLinePrefix.size());
    // With column 72 and a two-character prefix 70 remain; with column 30 and a prefix of 15 the
    // minimum of 20 applies.
    uint32_t avail = mWrapColumn > prefixWidth + kMinLineWidth ? mWrapColumn - prefixWidth : kMinLineWidth;
    if (mLine.size() <= avail) return;
    size_t brk = nsString::npos;
    // Starts at avail itself, as a space there still leaves avail characters before it. Index 0 is
    // left out, since breaking there would give an empty line.
    for (size_t i = avail; i > 0; i--)
      if (mLine[i] == ' ') {
        brk = i;
        break;
      }
    if (brk == nsString::npos) {
      brk = mLine.find(PRUnichar(' '), avail + 1);
      if (brk == nsString::npos) return;
    }
    nsString rest(mLine.substr(brk + 1));
    // In flowed text the space kept at the end marks the break as soft, so a reader can join the
    // lines again.
    mLine.resize(mFlowed ? brk + 1 : brk);
    // EndLine clears the flag, yet WriteLine still reads it when the remaining part turns out to
    // be the signature separator.
    bool pendingSpace = mPendingSpace;
    EndLine(true);
    mPendingSpace = pendingSpace;
    // No bullet here: when a new li has set mPendingBullet while the line of the item before it is
    // still open, that item's last wrapped line must not take it.
    OpenLine(false);
    mLine = std::move(rest);
  }
}

void nsHTMLToTextSink::AddWordChar(PRUnichar aChar) {
  EnsureLine();
  // A space at the start of a line is dropped. Otherwise the word before it is complete, so the
  // line can be wrapped now.
  if (mPendingSpace && !mLine.empty()) {
    Wrap();
    mLine.push_back(' ');
    if (!mLinks.empty()) mLinks.back().mText.push_back(' ');
  }
  mPendingSpace = false;
  mLine.push_back(aChar);
  if (!mLinks.empty()) mLinks.back().mText.push_back(aChar);
}

void nsHTMLToTextSink::AddText(const nsString& aText) {
  const size_t n = aText.size();
  size_t i = 0;
  while (i < n) {
    if (IsHTMLSpace(aText[i])) {
      // A run of white space becomes one flag, which also lasts between calls, so spaces around an
      // inline tag collapse into one.
      mPendingSpace = true;
      ++i;
      continue;
    }
    // The first letter opens the line and places the space; the rest of
    // the word only follows it.
    AddWordChar(aText[i++]);
    size_t end = i;
    while (end < n && !IsHTMLSpace(aText[end])) ++end;
    mLine.append(aText, i, end - i);
    if (!mLinks.empty()) mLinks.back().mText.append(aText, i, end - i);
    i = end;
  }
}

void nsHTMLToTextSink::AddPreText(const nsString& aText) {
  const size_t n = aText.size();
  size_t i = 0;
  while (i < n) {
    PRUnichar c = aText[i];
    // Carriage returns are dropped, so CR LF counts as one break, also right after the opening
    // tag.
    if (c == '\r') {
      ++i;
      continue;
    }
    bool first = mPreJustOpened;
    mPreJustOpened = false;
    if (c == '\n') {
      ++i;
      if (first) continue;  // a line feed right after <pre> is not content
      FlushBreaks();
      if (!mLineOpen) OpenLine(true);
      EndLine(false);
      continue;
    }
    EnsureLine();
    if (mPendingSpace && !mLine.empty()) mLine.push_back(' ');
    mPendingSpace = false;
    // The line is open now: the run up to the next break goes over whole.
    size_t end = i;
    while (end < n && aText[end] != '\n' && aText[end] != '\r') ++end;
    mLine.append(aText, i, end - i);
    i = end;
  }
}

void nsHTMLToTextSink::WriteRule() {
  FlushBreaks();
  if (mLineOpen) EndLine(false);
  OpenLine(false);
  uint32_t width = mWrapColumn > 0 ? mWrapColumn : 72;
  uint32_t prefix = uint32_t(mLinePrefix.size());
  width = width > prefix + 10 ? width - prefix : 10;
  mLine.assign(width, PRUnichar('-'));
  EndLine(false);
  mPendingBreaks = 0;
}

void nsHTMLToTextSink::CloseLink() {
  Link link = std::move(mLinks.back());
  // Taken off before AddText, which adds to the innermost open link, so the URL does not count as
  // this link's text. The caller makes sure mLinks is not empty.
  mLinks.pop_back();
  if (!mFormatted || !ShowLinkURL(link.mHref, link.mText)) return;
  mPendingSpace = !link.mText.empty();
  nsString shown;
  shown.push_back('<');
  shown.append(link.mHref);
  shown.push_back('>');
  AddText(shown);
}

NS_IMETHODIMP nsHTMLToTextSink::OpenContainer(const nsParserNode& aNode) {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  const nsString& tag = aNode.mTag;
  bool skip = TagIn(tag, kAlwaysSkipped) ||
              (tag.EqualsASCII("noscript") && (mFlags & nsIDocumentEncoder::OutputNoScriptContent)) ||
              (tag.EqualsASCII("noframes") && (mFlags & nsIDocumentEncoder::OutputNoFramesContent));
  // Pushed for skipped elements too, so that each close finds its own entry.
  mOpen.push_back(tag);
  mSkips.push_back(skip);
  if (skip) mSkipDepth++;
  if (mSkipDepth > 0) return NS_OK;

  RequestBreaks(BlockBreaks(tag));
  if (TagIn(tag, kPreformatted)) {
    mPreDepth++;
    mPreJustOpened = true;
  }
  if (TagIn(tag, kCells) && mLineOpen && !mLine.empty()) mPendingSpace = true;  // cells of a row
  if (!mFormatted) return NS_OK;
  if (tag.EqualsASCII("blockquote")) {
    mQuoteDepth++;
  } else if (TagIn(tag, kLists)) {
    List list{tag.EqualsASCII("ol"), 1, tag.EqualsASCII("ol") ? 3u : 2u};
    if (const nsString* start = aNode.GetAttribute("start")) {
      nsresult rv;
      int32_t value = start->ToInteger(&rv);
      if (NS_SUCCEEDED(rv)) list.mCounter = value;
    }
    mLists.push_back(list);
  } else if (tag.EqualsASCII("li")) {
    if (mLists.empty()) {
      mPendingBullet.AssignLiteral("* ");
    } else {
      List& list = mLists.back();
      if (list.mOrdered) {
        mPendingBullet.clear();
        mPendingBullet.AppendInt(list.mCounter++);
        mPendingBullet.AppendLiteral(". ");
      } else {
        mPendingBullet.AssignLiteral("* ");
      }
      // Item 9 has a bullet 3 wide, item 10 one 4 wide; the indent follows, so wrapped lines stay
      // under the text.
      list.mBulletWidth = uint32_t(mPendingBullet.size());
    }
  } else if (tag.EqualsASCII("a")) {
    const nsString* href = aNode.GetAttribute("href");
    Link link;
    if (href) link.mHref = *href;
    link.mHref.Trim(" \t\r\n");
    mLinks.push_back(std::move(link));
  }
  return NS_OK;
}

NS_IMETHODIMP nsHTMLToTextSink::CloseContainer(const nsAString& aTag) {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  if (mOpen.empty()) return NS_OK;
  // The stack decides what closes; aTag is not used.
  nsString tag = std::move(mOpen.back());
  bool skip = mSkips.back();
  mOpen.pop_back();
  mSkips.pop_back();
  if (skip) {
    mSkipDepth--;
    return NS_OK;
  }
  // Inside a skipped element the open changed no quote, list or link state, so there is none to
  // undo.
  if (mSkipDepth > 0) return NS_OK;
  if (TagIn(tag, kPreformatted) && mPreDepth > 0) {
    mPreDepth--;
    mPreJustOpened = false;
  }
  if (mFormatted) {
    if (tag.EqualsASCII("blockquote") && mQuoteDepth > 0) {
      mQuoteDepth--;
    } else if (TagIn(tag, kLists) && !mLists.empty()) {
      mLists.pop_back();
    } else if (tag.EqualsASCII("a") && !mLinks.empty()) {
      CloseLink();
    } else if (tag.EqualsASCII("li")) {
      // An empty item must not pass its bullet on to later text.
      mPendingBullet.clear();
    }
  }
  RequestBreaks(BlockBreaks(tag));
  return NS_OK;
}

NS_IMETHODIMP nsHTMLToTextSink::AddLeaf(const nsParserNode& aNode) {
  NS_ENSURE_TRUE(mOut, NS_ERROR_NOT_INITIALIZED);
  if (mSkipDepth > 0) return NS_OK;
  switch (aNode.mType) {
    case nsParserNode::eText:
      if (mPreDepth > 0) AddPreText(aNode.mText);
      else AddText(aNode.mText);
      break;
    case nsParserNode::eComment:
      break;
    case nsParserNode::eElement:
      if (aNode.mTag.EqualsASCII("br")) {
        // br writes its break at once instead of requesting it, so two in a row give a blank line
        // where requests would merge into one.
        FlushBreaks();
        if (!mLineOpen) OpenLine(true);
        EndLine(false);
      } else if (aNode.mTag.EqualsASCII("hr")) {
        if (mFormatted) {
          RequestBreaks(1);
          WriteRule();
        }
        RequestBreaks(1);
      } else if (aNode.mTag.EqualsASCII("img") && mFormatted) {
        if (const nsString* alt = aNode.GetAttribute("alt")) AddText(*alt);
      }
      break;
  }
  return NS_OK;
}
