// MimeInlineTextHTML: text/html shown as HTML. Nothing here has a
// rendering engine with a content policy, so the part is collected and
// written through the sanitizer with the display list: presentational
// markup stays, anything that runs or loads from elsewhere does not.
#pragma once
#include "mimetext.h"
#include "nsStringAPI.h"

struct MimeInlineTextHTMLClass {
  MimeInlineTextClass text;
};

struct MimeInlineTextHTML {
  MimeInlineText text;
  char* charset;  // owned: named by a META declaration, or null
  nsString* complete_buffer;  // owned: the whole part
};

extern MimeInlineTextHTMLClass mimeInlineTextHTMLClass;

// The base element for a Content-Base or Content-Location value: only an
// absolute http or https URL, percent-encoded for the attribute; empty
// otherwise.
std::string MimeHtmlBaseElement(const char* value);
// Whether a charset name may be written into the page.
bool MimeIsPlainCharsetName(const char* name);

// Shared with the sanitized class.
int MimeInlineTextHTML_begin_collecting(MimeObject* obj);
int MimeInlineTextHTML_collect_line(const char* line, int32_t length, MimeObject* obj);
// Sanitizes what was collected with the list of the named preference and
// writes it; then closes the div.
int MimeInlineTextHTML_write_collected(MimeObject* obj, bool abort_p, const char* allowed_tags_pref);
