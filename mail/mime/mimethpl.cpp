/*
 * Gathers the part's HTML as UTF-16, converts it to plain text a page at a time and hands the text
 * to the plain-text class, which writes it. parse_begin makes the buffer, parse_line fills it and
 * writes a page once enough is held, and parse_eof writes the rest. The end takes two steps: the
 * base text class first delivers its held lines, and only after the last page may the plain-text
 * class write its closing tags.
 */
#include "mimethpl.h"

#include <string>

#include "mimehtmlsvc.h"
#include "mimethtm.h"
#include "mimeopts.h"
#include "nsIDocumentEncoder.h"

#define SUPER (&mimeInlineTextPlainClass.text.leaf.object)
#define TEXT_SUPER (&mimeInlineTextClass.leaf.object)

static MimeInlineTextHTMLAsPlaintext* AsPlain(MimeObject* obj) {
  return reinterpret_cast<MimeInlineTextHTMLAsPlaintext*>(obj);
}

static int MimeInlineTextHTMLAsPlaintext_parse_begin(MimeObject* obj) {
  // Deleting first keeps a repeated parse_begin from leaking the earlier buffer.
  delete AsPlain(obj)->complete_buffer;
  AsPlain(obj)->complete_buffer = new (std::nothrow) nsString();
  if (!AsPlain(obj)->complete_buffer) return MIME_OUT_OF_MEMORY;
  return SUPER->parse_begin(obj);
}

// Converts the first aEnd characters held and writes them as plain text.
static int WritePage(MimeObject* obj, size_t aEnd, bool abort_p) {
  nsString* buffer = AsPlain(obj)->complete_buffer;
  static const uint32_t kFlags = nsIDocumentEncoder::OutputFormatted | nsIDocumentEncoder::OutputBodyOnly |
                                 nsIDocumentEncoder::OutputWrap | nsIDocumentEncoder::OutputFormatFlowed |
                                 nsIDocumentEncoder::OutputLFLineBreak | nsIDocumentEncoder::OutputNoScriptContent |
                                 nsIDocumentEncoder::OutputNoFramesContent;
  static_assert(kFlags == 7274, "formatted, body only, wrapped, flowed, LF, no script or frames content");
  nsString page;
  // Taking everything is a swap, which copies nothing and leaves the buffer empty; a partial page
  // is copied out and cut from the front.
  if (aEnd >= buffer->size()) {
    page.swap(*buffer);
  } else {
    page.assign(buffer->data(), aEnd);
    buffer->erase(0, aEnd);
  }
  nsString text;
  nsresult rv = HTML2Plaintext(page, text, kFlags, 80);
  // Gives the page's memory back before the UTF-8 copy of the result is made.
  nsString().swap(page);
  // A page that cannot be converted is dropped without ending the part, and an abort discards the
  // text.
  if (NS_FAILED(rv) || text.empty() || abort_p) return 0;
  std::string utf8 = NS_ConvertUTF16toUTF8(text).get();
  // Calls the parent's parse_line directly: going through obj->clazz would put the text back into
  // the HTML buffer.
  return SUPER->parse_line(utf8.data(), static_cast<int32_t>(utf8.size()), obj);
}

static int MimeInlineTextHTMLAsPlaintext_parse_line(const char* line, int32_t length, MimeObject* obj) {
  nsString* buffer = AsPlain(obj)->complete_buffer;
  // There is no buffer before parse_begin has succeeded or after finalize has freed it.
  if (!buffer) return MIME_ERROR;
  MimeWidenHtml(line, length, *buffer);
  // A large part goes a page at a time, as the HTML display does.
  size_t end = MimeHtmlPageEnd(*buffer);
  return end ? WritePage(obj, end, false) : 0;
}

static int MimeInlineTextHTMLAsPlaintext_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  // Flushes held input without closing the plain text's HTML wrapper.
  int status = TEXT_SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  // Read only now, since the call above may have added held lines through this class's parse_line.
  nsString* buffer = AsPlain(obj)->complete_buffer;
  if (!buffer) return 0;
  status = WritePage(obj, buffer->size(), abort_p);
  buffer->clear();
  if (status < 0) return status;
  // The plain text's end writes its closing tags only while open.
  obj->closed_p = false;
  status = SUPER->parse_eof(obj, abort_p);
  // Closed again whatever the status, so a later call returns at the top and the closing tags are
  // not written twice.
  obj->closed_p = true;
  return status;
}

static void MimeInlineTextHTMLAsPlaintext_finalize(MimeObject* obj) {
  if (AsPlain(obj)->complete_buffer) {
    // A part that was never closed is finished while the buffer still exists. Setting the pointer
    // to null afterwards matters because the parent's finalize can reach this class's parse_eof
    // and parse_line again.
    obj->clazz->parse_eof(obj, false);
    delete AsPlain(obj)->complete_buffer;
    AsPlain(obj)->complete_buffer = nullptr;
  }
  SUPER->finalize(obj);
}

static int MimeInlineTextHTMLAsPlaintextClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineTextHTMLAsPlaintext_parse_begin;
  oclass->parse_line = MimeInlineTextHTMLAsPlaintext_parse_line;
  oclass->parse_eof = MimeInlineTextHTMLAsPlaintext_parse_eof;
  oclass->finalize = MimeInlineTextHTMLAsPlaintext_finalize;
  return 0;
}

MimeInlineTextHTMLAsPlaintextClass mimeInlineTextHTMLAsPlaintextClass = {
    {{{{"MimeInlineTextHTMLAsPlaintext", sizeof(MimeInlineTextHTMLAsPlaintext),
        &mimeInlineTextPlainClass.text.leaf.object, MimeInlineTextHTMLAsPlaintextClassInitialize}}}}};
