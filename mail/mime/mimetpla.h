// MimeInlineTextPlain: plain text shown as HTML, with quote levels as
// nested blockquotes, a signature block and the text converter's link
// and smiley recognition. Also the helpers the flowed class shares.
#pragma once
#include <string>

#include "mimetext.h"
#include "nsStringAPI.h"

struct MimeInlineTextPlainClass {
  MimeInlineTextClass text;
};

struct MimeInlineTextPlain {
  MimeInlineText text;
  uint32_t citeLevel;
  bool blockquoting;
  int32_t quotedSize;
  int32_t quotedStyle;
  char* citationColor;
  bool isSignature;
};

extern MimeInlineTextPlainClass mimeInlineTextPlainClass;

class mozITXTToHTMLConv;

namespace mime_text {

// Output types 3 and 4.
bool IsQuoting(MimeObject* obj);
// Quoting or output type 10: HTML without styling.
bool IsPlainHtml(MimeObject* obj);
// Output types 12 and 14: the text is wanted as it is.
bool IsRawText(MimeObject* obj);
// The options' text converter, made on first use; null when there is none.
mozITXTToHTMLConv* TextConverter(MimeDisplayOptions* opt);
// The recognition flags for a line of body text.
uint32_t RecognitionFlags(MimeObject* obj);
// The line as UTF-16: in output type 10 from the part's own charset,
// otherwise from UTF-8. False when it cannot be read.
bool Widen(MimeObject* obj, const char* line, int32_t length, nsString& out);
// HTML in UTF-16 back to the bytes to write: UTF-8, or in output type 10
// the part's charset. False when it cannot be converted.
bool Narrow(MimeObject* obj, const nsString& html, nsCString& out);
// &, < and > as entities. Bytes inside an ISO-2022 double-byte run are
// left alone: there they are halves of characters, not markup.
void AppendEscapedText(const char* text, int32_t length, std::string& out);
// Writes s through the object's output.
int WriteString(MimeObject* obj, const std::string& s, bool user_visible);
// Integer and string preferences of the options' branch, with defaults.
int32_t IntPref(MimeDisplayOptions* opt, const char* name, int32_t fallback);
bool BoolPref(MimeDisplayOptions* opt, const char* name, bool fallback);
char* CharPref(MimeDisplayOptions* opt, const char* name);

}  // namespace mime_text

// Appends the mail font size to a text part's style in the body display and
// print; aLang gets the language group for the lang attribute (else empty).
void MimeTextAppendFontSize(MimeObject* obj, bool aFixedWidth, std::string& aStyle, nsACString& aLang);
