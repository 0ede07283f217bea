// MimeInlineTextHTMLAsPlaintext: text/html turned into plain text by the
// platform's plain-text sink and shown as plain text.
#pragma once
#include "mimetpla.h"

struct MimeInlineTextHTMLAsPlaintextClass {
  MimeInlineTextPlainClass plain;
};

struct MimeInlineTextHTMLAsPlaintext {
  MimeInlineTextPlain plain;
  nsString* complete_buffer;  // owned: the whole part
};

extern MimeInlineTextHTMLAsPlaintextClass mimeInlineTextHTMLAsPlaintextClass;
