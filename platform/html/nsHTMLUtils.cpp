#include "nsHTMLUtils.h"

namespace tw_html {

bool TagIn(const nsString& aTag, const char* const* aList) {
  for (const char* const* p = aList; *p; p++)
    if (aTag.EqualsASCII(*p)) return true;
  return false;
}

bool IsVoidElement(const nsString& aTag) {
  static const char* const kVoid[] = {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame",
                                      "hr", "img", "input", "isindex", "keygen", "link", "meta", "param",
                                      "source", "spacer", "track", "wbr", nullptr};
  return TagIn(aTag, kVoid);
}

TextMode ContentTextMode(const nsString& aTag) {
  static const char* const kRaw[] = {"script", "style", "xmp", "iframe", "noembed", "noframes", nullptr};
  static const char* const kRC[] = {"title", "textarea", nullptr};
  if (TagIn(aTag, kRaw)) return TextMode::RawText;
  if (TagIn(aTag, kRC)) return TextMode::RCData;
  if (aTag.EqualsASCII("plaintext")) return TextMode::PlainText;
  return TextMode::Normal;
}

static void AppendEscaped(const nsString& aText, bool aAttribute, nsString& aOut) {
  for (PRUnichar c : aText) {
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
