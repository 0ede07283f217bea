/*
 * Classifies elements by name, works out which open elements a new tag ends, and escapes text for
 * HTML output. The parser and the sanitizer each pass their own stack to ImpliedEndDepth and then
 * close down to the depth it returns. The name tables end in nullptr, where TagIn stops. Its
 * comparison is exact, so tags must come in lower case, as the tokenizer makes them.
 */
#include "nsHTMLUtils.h"

namespace tw_html {

// Called for every tag against several lists: names whose first letter
// differs are passed over before any comparison is set up.
bool TagIn(const nsString& aTag, const char* const* aList) {
  const size_t n = aTag.size();
  const PRUnichar first = n ? aTag[0] : 0;
  for (const char* const* p = aList; *p; p++) {
    const char* name = *p;
    if (PRUnichar(static_cast<unsigned char>(name[0])) != first) continue;
    if (!n) return true;
    size_t i = 1;
    while (name[i] && i < n && aTag[i] == PRUnichar(static_cast<unsigned char>(name[i]))) i++;
    // Both must end together, or "t" would match "td" and "theader" would match "th".
    if (!name[i] && i == n) return true;
  }
  return false;
}

// The parser hands these to the sink as leaves and never puts them on its stack, so they need no
// end tag.
bool IsVoidElement(const nsString& aTag) {
  static const char* const kVoid[] = {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame",
                                      "hr", "img", "input", "isindex", "keygen", "link", "meta", "param",
                                      "source", "spacer", "track", "wbr", nullptr};
  return TagIn(aTag, kVoid);
}

// The tokenizer uses the mode to read content, the parser to open such elements even at its depth
// limit, and the sanitizer to refuse raw-text tags. A change to these lists affects all three.
TextMode ContentTextMode(const nsString& aTag) {
  static const char* const kRaw[] = {"script", "style", "xmp", "iframe", "noembed", "noframes", nullptr};
  static const char* const kRC[] = {"title", "textarea", nullptr};
  if (TagIn(aTag, kRaw)) return TextMode::RawText;
  if (TagIn(aTag, kRC)) return TextMode::RCData;
  if (aTag.EqualsASCII("plaintext")) return TextMode::PlainText;
  return TextMode::Normal;
}

namespace {
const char* const kP[] = {"p", nullptr};
const char* const kClosesP[] = {"address", "article", "aside", "blockquote", "center", "dir", "div", "dl",
                                "fieldset", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6",
                                "header", "hr", "menu", "nav", "ol", "p", "pre", "section", "table", "ul",
                                "li", "dd", "dt", "plaintext", "xmp", "listing", nullptr};
// Scope lists stop a search: a p outside a table is not ended by a block inside one of its cells.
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

// Index of the innermost open element of aTags among the first aDepth,
// searching down to a boundary; -1 when not found.
long FindOpen(const std::vector<nsString>& aOpen, size_t aDepth, const char* const* aTags,
              const char* const* aBoundaries) {
  // Only the first aDepth elements count, as the ones above are already due to close. With null
  // boundaries the search goes down to the outermost element.
  for (size_t i = aDepth; i-- > 0;) {
    if (TagIn(aOpen[i], aTags)) return long(i);
    if (aBoundaries && TagIn(aOpen[i], aBoundaries)) return -1;
  }
  return -1;
}
}  // namespace

size_t ImpliedEndDepth(const std::vector<nsString>& aOpen, const nsString& aTag) {
  size_t depth = aOpen.size();
  long at;
  // Each rule sees the elements the rules before it left open.
  auto closeTo = [&](long aAt) {
    // The index found becomes the new depth, so that element closes along with everything inside
    // it. -1 leaves the depth alone, and since an index is below the current depth, a rule can
    // only lower it.
    if (aAt >= 0) depth = size_t(aAt);
  };
  // With ul, li, p open, a new li first ends the p (depth 2), then the old li (depth 1), leaving
  // ul. With ul, li, ul open, the inner ul stops the search and all three stay.
  if (TagIn(aTag, kClosesP)) closeTo(FindOpen(aOpen, depth, kP, kPScope));
  if (aTag.EqualsASCII("li")) closeTo(FindOpen(aOpen, depth, kLi, kLiScope));
  if (TagIn(aTag, kDtDd)) closeTo(FindOpen(aOpen, depth, kDtDd, kDlScope));
  if (TagIn(aTag, kCell)) closeTo(FindOpen(aOpen, depth, kCell, kCellScope));
  if (aTag.EqualsASCII("tr")) {
    // Ending the old row takes its cells along. The other branch serves a cell opened without a
    // row: table, td becomes table.
    if ((at = FindOpen(aOpen, depth, kRow, kTableScope)) >= 0) closeTo(at);
    else closeTo(FindOpen(aOpen, depth, kCell, kTableScope));
  }
  if (TagIn(aTag, kSection)) closeTo(FindOpen(aOpen, depth, kSection, kTableScope));
  // Looks at the innermost element only: h1 ends before h2, but with h1, b open both stay.
  if (TagIn(aTag, kHeadings) && depth > 0 && TagIn(aOpen[depth - 1], kHeadings)) closeTo(long(depth - 1));
  // Links do not nest.
  if (aTag.EqualsASCII("a")) closeTo(FindOpen(aOpen, depth, kA, kTableScope));
  // Must come before the optgroup rule's search: with select, optgroup, option open, a new
  // optgroup ends the option (depth 2) and then the old group (depth 1).
  if ((aTag.EqualsASCII("option") || aTag.EqualsASCII("optgroup")) && depth > 0 &&
      aOpen[depth - 1].EqualsASCII("option"))
    closeTo(long(depth - 1));
  if (aTag.EqualsASCII("optgroup")) closeTo(FindOpen(aOpen, depth, kOptgroup, kTableScope));
  if (aTag.EqualsASCII("button")) closeTo(FindOpen(aOpen, depth, kButton, nullptr));
  return depth;
}

// Apostrophes pass unchanged, so an escaped value is meant to stand between double quotes only.
static bool NeedsEscape(PRUnichar c, bool aAttribute) {
  return c == '&' || c == '<' || c == '>' || c == 0 || (aAttribute && c == '"');
}

static void AppendEscaped(const nsString& aText, bool aAttribute, nsString& aOut) {
  const size_t n = aText.size();
  for (size_t i = 0; i < n; ++i) {
    // Plain runs are copied whole.
    size_t end = i;
    while (end < n && !NeedsEscape(aText[end], aAttribute)) ++end;
    // The run may be empty, as between two adjacent special characters. For "a<b" the runs are "a"
    // and "b", with "&lt;" added between them.
    aOut.append(aText, i, end - i);
    if (end == n) break;
    i = end;
    PRUnichar c = aText[i];
    switch (c) {
      case '&': aOut.AppendLiteral("&amp;"); break;
      case '<': aOut.AppendLiteral("&lt;"); break;
      case '>': aOut.AppendLiteral("&gt;"); break;
      case '"':
        if (aAttribute) aOut.AppendLiteral("&quot;");
        else aOut.push_back(c);
        break;
      case 0: aOut.push_back(PRUnichar(0xFFFD)); break;
      default: aOut.push_back(c);
    }
  }
}

void AppendEscapedText(const nsString& aText, nsString& aOut) { AppendEscaped(aText, false, aOut); }
void AppendEscapedAttribute(const nsString& aText, nsString& aOut) { AppendEscaped(aText, true, aOut); }

}  // namespace tw_html
