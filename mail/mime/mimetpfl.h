// MimeInlineTextPlainFlowed: format=flowed text shown as HTML, with soft
// line breaks joined, space stuffing undone and DelSp honoured.
#pragma once
#include "mimetext.h"
#include "nsStringAPI.h"

struct MimeInlineTextPlainFlowedClass {
  MimeInlineTextClass text;
};

struct MimeInlineTextPlainFlowed {
  MimeInlineText text;
  bool delSp;
  int32_t quotedSize;
  int32_t quotedStyle;
  char* citationColor;
};

extern MimeInlineTextPlainFlowedClass mimeInlineTextPlainFlowedClass;

// The white-space rule of flowed display, on UTF-16 text: markup is
// copied as it stands, CR dropped, and spaces made non-breaking where a
// browser would fold them. The text outside markup must already be
// escaped.
void MimeFlowedWhiteSpace(const nsString& text, bool allSpaces, nsString& out);
