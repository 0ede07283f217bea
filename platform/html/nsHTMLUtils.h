// Small helpers shared by the HTML components: element classes, escaping.
#pragma once
#include <vector>
#include "nsStringAPI.h"

namespace tw_html {

// Elements that never have content (<br>, <img> ...).
bool IsVoidElement(const nsString& aTag);
// Elements whose content the tokenizer keeps as written (script, style,
// xmp, iframe, noembed, noframes) or with references only (title,
// textarea); plaintext runs to the end of the input.
enum class TextMode { Normal, RawText, RCData, PlainText };
TextMode ContentTextMode(const nsString& aTag);

// The end tags a start tag implies, as browsers repair them: an open p
// ends at a block, an li at the next li, a cell at the next cell ... Given
// the open elements (outermost first), returns how many stay open before
// aTag starts. The sanitizer applies the same rules to what it writes, so
// its output reads back as written.
size_t ImpliedEndDepth(const std::vector<nsString>& aOpen, const nsString& aTag);

// Text content: &, < and > become references; NUL becomes U+FFFD.
void AppendEscapedText(const nsString& aText, nsString& aOut);
// A double-quoted attribute value: also ".
void AppendEscapedAttribute(const nsString& aText, nsString& aOut);

inline bool IsHTMLSpace(PRUnichar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool IsAsciiAlpha(PRUnichar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(PRUnichar c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(PRUnichar c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
inline PRUnichar AsciiLower(PRUnichar c) { return (c >= 'A' && c <= 'Z') ? PRUnichar(c + 32) : c; }

// True when aTag equals one of the names of the null-terminated aList.
bool TagIn(const nsString& aTag, const char* const* aList);

}  // namespace tw_html
