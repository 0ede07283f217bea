// MimeInlineText: the abstract class of text parts. Turns decoded body
// bytes into lines, applies ROT13 when asked, settles the part's charset
// (declared, overridden, defaulted or detected from the first lines) and
// hands each line to the subclass as UTF-8.
#pragma once
#include <string>

#include "mimeleaf.h"

class nsIUnicodeDecoder;
class nsIUnicodeEncoder;

// Lines and bytes held back while the charset of an undeclared part is
// being detected.
constexpr int32_t kMimeTextDamLines = 1024;
constexpr int32_t kMimeTextDamBytes = 8192;

struct MimeInlineTextClass {
  MimeLeafClass leaf;
  int (*rot13_line)(MimeObject* obj, char* line, int32_t length);
  int (*convert_line_charset)(MimeObject* obj, char* line, int32_t length);  // unused; keeps the layout
  int (*initialize_charset)(MimeObject* obj);
};

struct MimeInlineText {
  MimeLeaf leaf;
  char* charset;  // owned, or null
  bool charsetOverridable;  // undeclared: an HTML META charset may replace it
  bool needUpdateMsgWinCharset;
  char* conversionBuffer;  // owned scratch, released at parse_end
  int32_t conversionBufferSize;
  nsIUnicodeDecoder* inputDecoder;  // owned reference, or null
  nsIUnicodeEncoder* utf8Encoder;   // owned reference, or null
  bool inputAutodetect;  // lines are held in the dam until detection
  bool charsetInitialized;
  int32_t damLineCount;
  int32_t damFill;
  char* damBuffer;   // owned, kMimeTextDamBytes
  int32_t* damLines;  // owned, kMimeTextDamLines start offsets into damBuffer
};

extern MimeInlineTextClass mimeInlineTextClass;

// The CSS of quoted text for the "mail.quoted_*" and citation colour
// preferences; empty when none applies.
std::string MimeTextBuildPrefixCSS(int32_t quotedSize, int32_t quotedStyle, const char* citationColor);

// The META charset of an HTML text part, or null; installed by the HTML
// class so the line step can switch decoders when the page names one.
// Returns the procedure installed before.
using MimeTextMetaCharsetProc = const char* (*)(MimeObject* obj);
MimeTextMetaCharsetProc MimeInlineText_set_meta_charset_proc(MimeTextMetaCharsetProc proc);
