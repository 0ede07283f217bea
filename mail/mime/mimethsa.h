// MimeInlineTextHTMLSanitized: text/html through the sanitizer with the
// list of "mailnews.display.html_sanitizer.allowed_tags".
#pragma once
#include "mimethtm.h"

struct MimeInlineTextHTMLSanitizedClass {
  MimeInlineTextHTMLClass html;
};

struct MimeInlineTextHTMLSanitized {
  MimeInlineTextHTML html;
};

extern MimeInlineTextHTMLSanitizedClass mimeInlineTextHTMLSanitizedClass;
