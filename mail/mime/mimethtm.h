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
  nsString* complete_buffer;  // owned: the part, or what is left of it past the pages written
  const char* allowed_tags_pref;  // the sanitizer's list for it
};

extern MimeInlineTextHTMLClass mimeInlineTextHTMLClass;

// The base element for a Content-Base or Content-Location value: only an
// absolute http or https URL, percent-encoded for the attribute; empty
// otherwise.
std::string MimeHtmlBaseElement(const char* value);
// Whether a charset name may be written into the page.
bool MimeIsPlainCharsetName(const char* name);

// Shared with the sanitized class. A part is collected up to about
// MimeHtmlPageChars() characters; past that what is held is sanitized and
// written up to its last tag start, so a large part never lies whole in
// memory (a part under that size is one page, as it always was).
int MimeInlineTextHTML_begin_collecting(MimeObject* obj, const char* allowed_tags_pref);
int32_t MimeHtmlPageChars();
// Where a page of held HTML ends (0: it is no page yet).
size_t MimeHtmlPageEnd(const nsString& held);
void MimeSetHtmlPageCharsForTesting(int32_t chars);  // 0 restores the default
int MimeInlineTextHTML_collect_line(const char* line, int32_t length, MimeObject* obj);
// Sanitizes what was collected with the list of the named preference and
// writes it; then closes the div.
int MimeInlineTextHTML_write_collected(MimeObject* obj, bool abort_p, const char* allowed_tags_pref);
