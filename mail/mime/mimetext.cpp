#include "mimetext.h"

#include <cstdlib>
#include <cstring>

#include "mimeopts.h"

#define SUPER (&mimeLeafClass.object)

static MimeTextMetaCharsetProc sMetaCharsetProc = nullptr;

void MimeInlineText_set_meta_charset_proc(MimeTextMetaCharsetProc proc) { sMetaCharsetProc = proc; }

std::string MimeTextBuildPrefixCSS(int32_t quotedSize, int32_t quotedStyle, const char* citationColor) {
  std::string css;
  switch (quotedStyle) {
    case 1: css += "font-weight: bold; "; break;
    case 2: css += "font-style: italic; "; break;
    case 3: css += "font-weight: bold; font-style: italic; "; break;
    default: break;
  }
  switch (quotedSize) {
    case 1: css += "font-size: large; "; break;
    case 2: css += "font-size: small; "; break;
    default: break;
  }
  if (citationColor && *citationColor) {
    css += "color: ";
    css += citationColor;
    css += ';';
  }
  return css;
}

static int MimeInlineTextClassInitialize(MimeObjectClass*) { return 0; }

MimeInlineTextClass mimeInlineTextClass = {
    {{"MimeInlineText", sizeof(MimeInlineText), &mimeLeafClass.object, MimeInlineTextClassInitialize}}};
