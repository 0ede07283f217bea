/*
 * Gathers an HTML part as UTF-16, sanitizes it in pages and writes the result, inside a div for
 * body display and printing. A META charset noted in parse_line goes back to the text class
 * through a hook, and that class then switches decoders for the lines that follow. parse_eof first
 * lets the text class deliver its held lines, then writes the rest and closes the div.
 * begin_collecting, collect_line and write_collected are shared with the sanitized subclass and
 * must be called in that order.
 */
#include "mimethtm.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mimehdrs.h"
#include "mimehtmlsvc.h"
#include "mimeopts.h"
#include "mimewords.h"

#define SUPER (&mimeInlineTextClass.leaf.object)

static MimeInlineTextHTML* Html(MimeObject* obj) { return reinterpret_cast<MimeInlineTextHTML*>(obj); }

// Both the opening and the closing ask this, which keeps the div balanced.
static bool WrapsInDiv(MimeObject* obj) {
  int fmt = obj->options ? obj->options->format_out : -1;
  return fmt == nsMimeOutput_nsMimeMessageBodyDisplay || fmt == nsMimeOutput_nsMimeMessagePrintOutput;
}

// Accepts 1 to 40 characters, each a letter, a digit or one of . _ : + - so that the name can
// stand inside a quoted attribute. "ISO-8859-1" passes; an empty name or one with a blank or quote
// does not. Language names are checked with it as well.
bool MimeIsPlainCharsetName(const char* name) {
  if (!name) return false;
  size_t n = strlen(name);
  if (n < 1 || n > 40) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!isalnum(c) && !strchr("._:+-", c)) return false;
  }
  return true;
}

// Builds a base element from a header value, or returns an empty string for null and for anything
// but an absolute http or https URL.
std::string MimeHtmlBaseElement(const char* value) {
  if (!value) return std::string();
  std::string url;
  for (const char* p = value; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Blanks and double quotes are dropped wherever they stand, which also joins a value folded
    // over several lines.
    if (c == '"' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') continue;
    url += static_cast<char>(c);
  }
  size_t colon = url.find(':');
  std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The scheme has to be tested first: without a colon it is empty and the condition ends there,
  // while compare would throw for a position past the end. The size test refuses a URL with
  // nothing after the slashes.
  if ((scheme != "http" && scheme != "https") || url.compare(colon, 3, "://") || url.size() <= colon + 3)
    return std::string();
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (size_t i = 0; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    // A percent sign stays only when two hex digits follow, so "%41" is kept and "%zz" becomes
    // "%25zz". Other characters outside the list are escaped: "a<b" becomes "a%3Cb".
    bool keep = isalnum(c) || strchr("-._~:/?#[]@!$()*+,;=", c) ||
                (c == '%' && i + 2 < url.size() && isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                 isxdigit(static_cast<unsigned char>(url[i + 2])));
    if (keep) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return "<BASE HREF=\"" + escaped + "\">";
}

static int WriteString(MimeObject* obj, const std::string& s, bool user_visible) {
  return MimeObject_write(obj, s.data(), static_cast<int32_t>(s.size()), user_visible);
}

// The div, the base element when it may be used, and the separator.
static int WriteOpening(MimeObject* obj, bool with_base) {
  MimeDisplayOptions* opt = obj->options;
  int status = 0;
  if (WrapsInDiv(obj)) {
    int32_t px = 0, percent = 0;
    nsAutoCString lang;
    // The language attribute is left out when the font lookup fails or the name is not plain; the
    // div is written either way.
    std::string div = "<div class=\"divo-text-html\"";
    if (NS_SUCCEEDED(GetMailNewsFont(obj, false, &px, &percent, lang)) && !lang.IsEmpty() &&
        MimeIsPlainCharsetName(lang.get()))
      div += std::string("  lang=\"") + lang.get() + "\"";
    div += ">";
    status = WriteString(obj, div, false);
    if (status < 0) return status;
  }
  Html(obj)->charset = nullptr;
  // A base makes relative references load from the sender's site: only
  // when remote content is allowed for this message.
  if (with_base && opt && opt->write_html_p && opt->output_fn && MimeRemoteContentAllowed(opt)) {
    // Content-Location is read only when Content-Base is missing. A Content-Base that is present
    // but refused gives no base element at all.
    char* base = obj->headers ? MimeHeaders_get(obj->headers, HEADER_CONTENT_BASE, false, false) : nullptr;
    if (!base && obj->headers) base = MimeHeaders_get(obj->headers, HEADER_CONTENT_LOCATION, false, false);
    std::string element = MimeHtmlBaseElement(base);
    free(base);
    if (!element.empty()) {
      status = WriteString(obj, element, false);
      if (status < 0) return status;
    }
  }
  return MimeObject_write_separator(obj);
}

namespace {
// Characters of HTML one sanitizer run takes: 4 MB of UTF-16, its page and
// their UTF-8 stay far under the display's bound.
constexpr int32_t kDefaultHtmlPageChars = 2 * 1024 * 1024;
int32_t sHtmlPageChars = kDefaultHtmlPageChars;
}  // namespace

int32_t MimeHtmlPageChars() { return sHtmlPageChars; }

// The size holds for the whole process; zero or a negative number restores the default.
void MimeSetHtmlPageCharsForTesting(int32_t chars) { sHtmlPageChars = chars > 0 ? chars : kDefaultHtmlPageChars; }

// The preference name is kept as a pointer and not copied, so the string must outlive the part, as
// a literal does. A buffer left from an earlier start is deleted.
int MimeInlineTextHTML_begin_collecting(MimeObject* obj, const char* allowed_tags_pref) {
  MimeInlineTextHTML* html = Html(obj);
  delete html->complete_buffer;
  html->complete_buffer = new (std::nothrow) nsString();
  html->allowed_tags_pref = allowed_tags_pref;
  return html->complete_buffer ? 0 : MIME_OUT_OF_MEMORY;
}

static int MimeInlineTextHTML_parse_begin(MimeObject* obj) {
  int status = MimeInlineTextHTML_begin_collecting(obj, kMimeDisplayAllowedTagsPref);
  if (status < 0) return status;
  status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  if (!obj->output_p) return 0;
  return WriteOpening(obj, true);
}

// Finds the charset of a META http-equiv declaration in the line.
// Every HTML line passes here: look for the first letter before comparing.
static const char* FindCaseless(const char* begin, const char* end, const char* what) {
  size_t n = strlen(what);
  // An empty search text matches at once, and a range shorter than the text cannot match.
  if (n == 0 || end - begin < static_cast<ptrdiff_t>(n)) return n == 0 ? begin : nullptr;
  const char upper = static_cast<char>(toupper(static_cast<unsigned char>(what[0])));
  const char lower = static_cast<char>(tolower(static_cast<unsigned char>(what[0])));
  // The eight-byte skip is only for texts that begin with a letter, as HasLetter looks for a
  // letter in either case.
  const bool letter = lower >= 'a' && lower <= 'z';
  for (const char* p = begin; p + n <= end; ++p) {
    // Eight bytes without the first letter in either case are passed over.
    if (letter && end - p >= 8 && !mime_words::HasLetter(mime_words::Load(p), static_cast<uint8_t>(lower))) {
      // Seven here and one from the loop make eight. In a search for "META", the eight bytes "<p
      // class" hold no m and are passed over in one step.
      p += 7;
      continue;
    }
    if ((*p == upper || *p == lower) && !strncasecmp(p, what, n)) return p;
  }
  return nullptr;
}

// The four words must follow one another on the same line. If its content attribute ends in
// charset=koi8-r and a quote, the value starts 8 characters after the start of "CHARSET=" and runs
// to the quote, giving "koi8-r".
static void NoteMetaCharset(MimeInlineTextHTML* html, const char* line, int32_t length) {
  // The first charset found wins; later declarations are not looked at.
  if (html->charset) return;
  const char* end = line + length;
  const char* p = FindCaseless(line, end, "META");
  if (p) p = FindCaseless(p, end, "HTTP-EQUIV=");
  if (p) p = FindCaseless(p, end, "CONTENT=");
  if (p) p = FindCaseless(p, end, "CHARSET=");
  if (!p) return;
  const char* value = p + 8;
  const char* stop = value;
  while (stop < end && *stop != ' ' && *stop != '"' && *stop != '\'') ++stop;
  // A name that reaches the end of the line without a quote or blank may be incomplete and is
  // ignored.
  if (stop >= end) return;
  // A declaration that can be read byte by byte shows that the text is not UTF-16, so the claim is
  // disregarded; the next line does the same for UTF-32. The comparison stays inside the value,
  // and the length test keeps a short name such as "UTF" from counting as a match.
  if (!strncasecmp(value, "UTF-16", std::min<size_t>(6, stop - value)) && stop - value >= 6) return;
  if (!strncasecmp(value, "UTF-32", std::min<size_t>(6, stop - value)) && stop - value >= 6) return;
  html->charset = mime_strndup(value, stop - value);
}

// Where a page of the held HTML ends: before its last tag start, else
// after its last blank, else where the characters run out (never inside
// a surrogate pair). 0 while it is below the page size.
size_t MimeHtmlPageEnd(const nsString& held) {
  const size_t page = static_cast<size_t>(MimeHtmlPageChars());
  if (held.size() < page) return 0;
  // The search goes back only to half the page size, which bounds its cost and keeps pages from
  // getting tiny. With a page size of 100 and 120 characters held, it looks at positions 118 down
  // to 51; a tag at 110 ends the page there and leaves 10 characters held.
  for (size_t i = held.size() - 1; i > page / 2; --i) {
    if (held[i] != u'<' || i + 1 >= held.size()) continue;
    // Setting this bit lowers ASCII letters. A "<" followed by a blank or digit, as in "a < 5", is
    // not taken for a tag.
    char16_t next = held[i + 1] | 0x20;
    if (held[i + 1] == u'/' || (next >= u'a' && next <= u'z')) return i;
  }
  for (size_t i = held.size() - 1; i > page / 2; --i)
    if (held[i] == u' ' || held[i] == u'\n') return i + 1;
  size_t end = held.size();
  // A high surrogate at the end waits for its other half in the next page. Testing for more than
  // one character keeps the result above 0, which would mean that no page is ready.
  if (end > 1 && held[end - 1] >= 0xD800 && held[end - 1] < 0xDC00) --end;
  return end;
}

// Sanitizes and writes the first aEnd characters of what is held.
static int WritePage(MimeObject* obj, size_t aEnd) {
  MimeInlineTextHTML* html = Html(obj);
  nsString page;
  // A page that takes everything is swapped out without copying; otherwise it is copied and cut
  // from the front.
  if (aEnd >= html->complete_buffer->size()) {
    page.swap(*html->complete_buffer);
  } else {
    page.assign(html->complete_buffer->data(), aEnd);
    html->complete_buffer->erase(0, aEnd);
  }
  // The options are used unchecked, so callers must have tested WritesPages first.
  int fmt = obj->options->format_out;
  if (fmt == nsMimeOutput_nsMimeMessageDraftOrTemplate || fmt == nsMimeOutput_nsMimeMessageEditorTemplate) {
    // Rebuilding a draft or template is no page: the user's own HTML
    // goes back to the editor as it was.
    std::string utf8 = NS_ConvertUTF16toUTF8(page).get();
    return WriteString(obj, utf8, true);
  }
  std::string safe;
  // Each page is sanitized in a run of its own, and one that comes out empty writes nothing.
  int status = MimeMakeSafeHtml(obj, page, html->allowed_tags_pref, safe);
  if (status >= 0 && !safe.empty()) status = WriteString(obj, safe, true);
  return status;
}

static bool WritesPages(MimeObject* obj) { return obj->output_p && obj->options && obj->options->output_fn; }

int MimeInlineTextHTML_collect_line(const char* line, int32_t length, MimeObject* obj) {
  MimeInlineTextHTML* html = Html(obj);
  if (!html->complete_buffer) return MIME_ERROR;
  if (length <= 0) return 0;
  MimeWidenHtml(line, length, *html->complete_buffer);
  // When nothing can be written the text just gathers here, and write_collected later discards it.
  size_t end = WritesPages(obj) ? MimeHtmlPageEnd(*html->complete_buffer) : 0;
  return end ? WritePage(obj, end) : 0;
}

static int MimeInlineTextHTML_parse_line(const char* line, int32_t length, MimeObject* obj) {
  // Without output the line is dropped before it is buffered or searched for a charset.
  if (!obj->output_p || !obj->options || !obj->options->output_fn) return 0;
  NoteMetaCharset(Html(obj), line, length);
  return MimeInlineTextHTML_collect_line(line, length, obj);
}

int MimeInlineTextHTML_write_collected(MimeObject* obj, bool abort_p, const char* allowed_tags_pref) {
  MimeInlineTextHTML* html = Html(obj);
  int status = 0;
  if (html->complete_buffer && !abort_p && WritesPages(obj) && !html->complete_buffer->empty()) {
    // A null preference name keeps the one given to begin_collecting.
    if (allowed_tags_pref) html->allowed_tags_pref = allowed_tags_pref;
    status = WritePage(obj, html->complete_buffer->size());
  }
  // Freed on abort and after a failed write as well. With the pointer null, finalize does not
  // start the end again, and a late line gets MIME_ERROR.
  delete html->complete_buffer;
  html->complete_buffer = nullptr;
  if (status < 0) return status;
  // An abort drops the held text but still closes the div that the opening wrote.
  if (obj->output_p && WrapsInDiv(obj)) return WriteString(obj, "</div>", false);
  return 0;
}

static int MimeInlineTextHTML_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  MimeInlineTextHTML* html = Html(obj);
  free(html->charset);
  html->charset = nullptr;
  // Held lines reach parse_line during this call, so the buffer has to exist until it returns.
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  return MimeInlineTextHTML_write_collected(obj, abort_p, kMimeDisplayAllowedTagsPref);
}

static void MimeInlineTextHTML_finalize(MimeObject* obj) {
  MimeInlineTextHTML* html = Html(obj);
  // A buffer that still exists means its text was never written out, so the part is ended first.
  if (html->complete_buffer) obj->clazz->parse_eof(obj, false);
  delete html->complete_buffer;
  html->complete_buffer = nullptr;
  free(html->charset);
  html->charset = nullptr;
  SUPER->finalize(obj);
}

// The text class calls this for its own parts of whatever subclass, and the cast is right only for
// HTML ones; the others get null.
static const char* MetaCharset(MimeObject* obj) {
  return mime_typep(obj, &mimeInlineTextHTMLClass.text.leaf.object) ? Html(obj)->charset : nullptr;
}

static int MimeInlineTextHTMLClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineTextHTML_parse_begin;
  oclass->parse_line = MimeInlineTextHTML_parse_line;
  oclass->parse_eof = MimeInlineTextHTML_parse_eof;
  oclass->finalize = MimeInlineTextHTML_finalize;
  MimeInlineText_set_meta_charset_proc(MetaCharset);
  return 0;
}

MimeInlineTextHTMLClass mimeInlineTextHTMLClass = {{{{"MimeInlineTextHTML", sizeof(MimeInlineTextHTML),
                                                      &mimeInlineTextClass.leaf.object,
                                                      MimeInlineTextHTMLClassInitialize}}}};
