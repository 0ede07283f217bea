/*
 * Displays an HTML part with the collecting and writing functions of the HTML class, giving them a
 * tag preference of its own. SUPER is the base text class and not the direct parent, so the
 * parent's opening, with its base element, and its closing do not run as well. parse_begin,
 * parse_line and parse_eof each call the matching shared function in turn.
 */
#include "mimethsa.h"

#include <cstdlib>
#include <string>

#include "mimehdrs.h"
#include "mimeopts.h"

#define SUPER (&mimeInlineTextClass.leaf.object)

static int WriteOpening(MimeObject* obj) {
  if (!obj->output_p) return 0;
  // The formats tested here must stay the same as in WrapsInDiv of the HTML class, because
  // MimeInlineTextHTML_write_collected uses that test to decide whether to close this div.
  int fmt = obj->options ? obj->options->format_out : -1;
  if (fmt == nsMimeOutput_nsMimeMessageBodyDisplay || fmt == nsMimeOutput_nsMimeMessagePrintOutput) {
    static const char kDiv[] = "<div class=\"divo-text-html\">";
    int status = MimeObject_write(obj, kDiv, sizeof kDiv - 1, false);
    if (status < 0) return status;
  }
  reinterpret_cast<MimeInlineTextHTML*>(obj)->charset = nullptr;
  MimeObject_write_separator(obj);
  // No base element: sanitized display loads nothing from the sender.
  char* ct = obj->headers ? MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, false, false) : nullptr;
  char* charset = ct ? MimeHeaders_get_parameter(ct, HEADER_PARM_CHARSET, nullptr, nullptr) : nullptr;
  free(ct);
  int status = 0;
  // The name comes from the message and goes inside an attribute, so only a plain one is used.
  // Null, from a missing header or parameter, fails the test too.
  if (MimeIsPlainCharsetName(charset)) {
    std::string meta = std::string("\n<meta http-equiv=\"Context-Type\" content=\"text/html; charset=") + charset +
                       "\">\n";
    status = MimeObject_write(obj, meta.data(), static_cast<int32_t>(meta.size()), true);
  }
  free(charset);
  return status;
}

static int MimeInlineTextHTMLSanitized_parse_begin(MimeObject* obj) {
  int status = MimeInlineTextHTML_begin_collecting(obj, "mailnews.display.html_sanitizer.allowed_tags");
  if (status < 0) return status;
  status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  return WriteOpening(obj);
}

static int MimeInlineTextHTMLSanitized_parse_line(const char* line, int32_t length, MimeObject* obj) {
  // Unlike the parent's parse_line this notes no META charset, so the hook reports none for these
  // parts and a declaration in the page does not switch the decoder.
  return MimeInlineTextHTML_collect_line(line, length, obj);
}

static int MimeInlineTextHTMLSanitized_parse_eof(MimeObject* obj, bool abort_p) {
  // Without this check a second call would write another closing div.
  if (obj->closed_p) return 0;
  MimeInlineTextHTML* html = reinterpret_cast<MimeInlineTextHTML*>(obj);
  free(html->charset);
  html->charset = nullptr;
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  return MimeInlineTextHTML_write_collected(obj, abort_p, "mailnews.display.html_sanitizer.allowed_tags");
}

static int MimeInlineTextHTMLSanitizedClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineTextHTMLSanitized_parse_begin;
  oclass->parse_line = MimeInlineTextHTMLSanitized_parse_line;
  oclass->parse_eof = MimeInlineTextHTMLSanitized_parse_eof;
  return 0;
}

MimeInlineTextHTMLSanitizedClass mimeInlineTextHTMLSanitizedClass = {
    {{{{"MimeInlineTextHTMLSanitized", sizeof(MimeInlineTextHTMLSanitized), &mimeInlineTextHTMLClass.text.leaf.object,
        MimeInlineTextHTMLSanitizedClassInitialize}}}}};
