/*
 * Shows a plain text part as HTML inside a pre element, and holds the helpers in mime_text that
 * the flowed text class shares. The helpers answer which kind of output is wanted, convert between
 * the part's bytes and UTF-16, escape text and read preferences. parse_begin stores the quoting
 * preferences and writes the opening tags; parse_line finds the quote level, writes the tags for a
 * change of level and then the converted text; parse_eof closes the levels still open. citeLevel
 * and isSignature carry the state from line to line, so lines have to arrive in order.
 */
#include "mimetpla.h"

#include "mimehtmlsvc.h"
#include "mimethtm.h"

#include <cstdlib>
#include <cstring>

#include "mimeopts.h"
#include "mozITXTToHTMLConv.h"
#include "nsComponentManagerUtils.h"
#include "nsIPrefBranch.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"

#define SUPER (&mimeInlineTextClass.leaf.object)

namespace mime_text {

// With no options the result is -1, so the tests below can compare it without checking for null
// themselves.
static int Format(MimeObject* obj) { return obj->options ? obj->options->format_out : -1; }

bool IsQuoting(MimeObject* obj) {
  int f = Format(obj);
  return f == nsMimeOutput_nsMimeMessageQuoting || f == nsMimeOutput_nsMimeMessageBodyQuoting;
}

// Replies and saved messages. For these the callers leave out the quote CSS and the attributes
// that only the display uses.
bool IsPlainHtml(MimeObject* obj) { return IsQuoting(obj) || Format(obj) == nsMimeOutput_nsMimeMessageSaveAs; }

// For these outputs parse_line passes the bytes on unchanged and parse_eof writes no closing tags.
bool IsRawText(MimeObject* obj) {
  int f = Format(obj);
  return f == nsMimeOutput_nsMimeMessageFilterSniffer || f == nsMimeOutput_nsMimeMessageAttach;
}

mozITXTToHTMLConv* TextConverter(MimeDisplayOptions* opt) {
  if (!opt) return nullptr;
  // Created on first need and kept in the options, so later lines reuse it. It can still be null
  // if creation fails; both parse_line methods then escape the text themselves.
  if (!opt->conv) opt->conv = do_CreateInstance(MOZ_TXTTOHTMLCONV_CONTRACTID);
  return opt->conv;
}

uint32_t RecognitionFlags(MimeObject* obj) {
  // With no flags set, a reply asks the converter for none of its optional recognition.
  if (IsQuoting(obj)) return 0;
  uint32_t flags = obj->options ? obj->options->whattodo : 0;
  if (Format(obj) == nsMimeOutput_nsMimeMessageSaveAs) flags &= ~uint32_t(mozITXTToHTMLConv::kGlyphSubstitution);
  return flags;
}

// The part's charset for output type 10, initialised on first use;
// empty means UTF-8.
static const char* SaveAsCharset(MimeObject* obj) {
  MimeInlineText* text = reinterpret_cast<MimeInlineText*>(obj);
  // The charset field means nothing until this has run. Narrow reads the field directly, so it
  // depends on Widen having come through here first.
  if (!text->charsetInitialized) reinterpret_cast<MimeInlineTextClass*>(obj->clazz)->initialize_charset(obj);
  return text->charset && *text->charset ? text->charset : "UTF-8";
}

bool Widen(MimeObject* obj, const char* line, int32_t length, nsString& out) {
  // Only a saved message arrives in the part's own charset; for the other outputs the line is read
  // as UTF-8. The result is false only when the charset conversion fails.
  if (Format(obj) == nsMimeOutput_nsMimeMessageSaveAs)
    return NS_SUCCEEDED(ConvertToUnicode(SaveAsCharset(obj), nsCString(line, length), out));
  out.clear();
  AppendUTF8toUTF16(line, size_t(length > 0 ? length : 0), out);
  return true;
}

bool Narrow(MimeObject* obj, const nsString& html, nsCString& out) {
  if (Format(obj) == nsMimeOutput_nsMimeMessageSaveAs) {
    MimeInlineText* text = reinterpret_cast<MimeInlineText*>(obj);
    // A saved message goes back into the charset it was read from. Without a charset it falls
    // through to UTF-8, the same fallback that SaveAsCharset gives Widen, so both directions
    // agree.
    if (text->charset && *text->charset) {
      nsCString bytes;
      // Converting into a local first leaves out untouched on failure.
      if (NS_FAILED(ConvertFromUnicode(text->charset, html, bytes))) return false;
      out = bytes;
      return true;
    }
  }
  out.clear();
  AppendUTF16toUTF8(html, out);
  return true;
}

// Quote characters are not escaped, so the result suits element content and not an attribute
// value. Text is appended to out, which is not cleared.
void AppendEscapedText(const char* text, int32_t length, std::string& out) {
  bool doubleByte = false;
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == 0x1B && i + 2 < length) {
      // ESC $ @, ESC $ B, ESC $ A, ESC $ ( x and ESC $ ) x start a
      // double-byte run; ESC ( x leaves it.
      if (text[i + 1] == '$') doubleByte = true;
      else if (text[i + 1] == '(') doubleByte = false;
    } else if (c == '\n' || c == '\r') {
      doubleByte = false;
    }
    if (!doubleByte) {
      if (c == '&') { out += "&amp;"; continue; }
      if (c == '<') { out += "&lt;"; continue; }
      if (c == '>') { out += "&gt;"; continue; }
    }
    out += c;
  }
}

// The callers pass false for the wrapper tags of parse_begin and parse_eof, and true for what a
// line produces, its quote tags included.
int WriteString(MimeObject* obj, const std::string& s, bool user_visible) {
  return MimeObject_write(obj, s.data(), static_cast<int32_t>(s.size()), user_visible);
}

int32_t IntPref(MimeDisplayOptions* opt, const char* name, int32_t fallback) {
  PRInt32 v = fallback;
  if (opt && opt->m_prefBranch && NS_SUCCEEDED(opt->m_prefBranch->GetIntPref(name, &v))) return v;
  // Returns fallback and not v, since a failed call may have changed v.
  return fallback;
}

bool BoolPref(MimeDisplayOptions* opt, const char* name, bool fallback) {
  PRBool v = fallback;
  if (opt && opt->m_prefBranch && NS_SUCCEEDED(opt->m_prefBranch->GetBoolPref(name, &v))) return v;
  return fallback;
}

char* CharPref(MimeDisplayOptions* opt, const char* name) {
  char* v = nullptr;
  if (!opt || !opt->m_prefBranch || NS_FAILED(opt->m_prefBranch->GetCharPref(name, &v)) || !v) return nullptr;
  // The preference string has to go back through NS_Free, while callers release theirs with
  // free(), hence the copy. The caller owns it; null means the preference could not be read.
  char* copy = mime_strdup(v);
  NS_Free(v);
  return copy;
}

}  // namespace mime_text

using namespace mime_text;

static MimeInlineTextPlain* AsPlain(MimeObject* obj) { return reinterpret_cast<MimeInlineTextPlain*>(obj); }

// In the body display and in print, the size of the mail font for the
// part's language group joins the style, and the group becomes the lang.
void MimeTextAppendFontSize(MimeObject* obj, bool aFixedWidth, std::string& aStyle, nsACString& aLang) {
  // Cleared first, so that on each early return the caller sees an empty group and writes no lang
  // attribute.
  aLang.Truncate();
  MimeDisplayOptions* opt = obj->options;
  if (!opt || (opt->format_out != nsMimeOutput_nsMimeMessageBodyDisplay &&
               opt->format_out != nsMimeOutput_nsMimeMessagePrintOutput))
    return;
  int32_t px = 0, percent = 0;
  nsAutoCString lang;
  if (NS_FAILED(GetMailNewsFont(obj, aFixedWidth, &px, &percent, lang))) return;
  // Joins onto a style already begun: "font-family: -divo-fixed" becomes "font-family:
  // -divo-fixed; font-size: 16px;" for a 16 pixel font.
  if (!aStyle.empty()) aStyle += "; ";
  aStyle += "font-size: " + std::to_string(px) + "px;";
  // The group names come from a shipped table; anything else stays out of
  // the attribute.
  if (MimeIsPlainCharsetName(lang.get())) aLang.Assign(lang);
}

static int MimeInlineTextPlain_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (!obj->output_p || !opt || !opt->write_html_p || !opt->output_fn) return 0;
  MimeInlineTextPlain* text = AsPlain(obj);
  text->citeLevel = 0;
  text->blockquoting = true;
  text->quotedSize = IntPref(opt, "mail.quoted_size", 0);
  text->quotedStyle = IntPref(opt, "mail.quoted_style", 0);
  free(text->citationColor);
  text->citationColor = CharPref(opt, "mail.citation_color");
  bool graphicalQuote = BoolPref(opt, "mail.quoted_graphical", true);
  text->blockquoting = BoolPref(opt, "mail.quoteasblock", true);

  std::string style;
  if (!IsRawText(obj) && !opt->variable_width_plaintext_p) style = "font-family: -divo-fixed";
  nsAutoCString fontLang;
  if (!IsRawText(obj)) MimeTextAppendFontSize(obj, !opt->variable_width_plaintext_p, style, fontLang);
  std::string opening;
  // A reply gets the bare pre without the div. parse_eof makes the same test before closing the
  // div, so the two must change together.
  if (IsQuoting(obj)) {
    opening = "<pre wrap>";
  } else {
    opening = "<div class=\"divo-text-plain\"";
    if (!IsPlainHtml(obj)) {
      opening += opt->wrap_long_lines_p ? " wrap=true" : " wrap=false";
      opening += graphicalQuote ? " graphical-quote=true" : " graphical-quote=false";
    }
    if (!style.empty()) opening += " style=\"" + style + "\"";
    if (!fontLang.IsEmpty()) opening += std::string(" lang=\"") + fontLang.get() + "\"";
    opening += "><pre wrap>";
  }
  status = WriteString(obj, opening, false);
  if (status < 0) return status;
  MimeObject_write_separator(obj);
  return 0;
}

static int MimeInlineTextPlain_parse_line(const char* line, int32_t length, MimeObject* obj) {
  if (length <= 0 || !line) return 0;
  MimeInlineTextPlain* text = AsPlain(obj);
  MimeDisplayOptions* opt = obj->options;
  mozITXTToHTMLConv* conv = TextConverter(opt);
  bool raw = IsRawText(obj);
  // With a forced charset the bytes may not be UTF-8, so Widen would misread them. This path skips
  // the converter and leaves citeLevel as it is, so quote marks stay in the text as ordinary
  // characters.
  if (!conv || raw || (opt && opt->force_user_charset)) {
    if (raw || !opt || !opt->write_html_p) return MimeObject_write(obj, line, length, true);
    // HTML is being written: the text must not be read as markup.
    std::string escaped;
    AppendEscapedText(line, length, escaped);
    return WriteString(obj, escaped, true);
  }
  bool quoting = IsQuoting(obj);
  bool plainHtml = IsPlainHtml(obj);

  nsString lineSource;
  if (!Widen(obj, line, length, lineSource)) return MIME_ERROR;
  uint32_t prefixLength = 0;
  // Starts at the current level, so the rest of a long line, which skips the call below, causes no
  // change of level.
  uint32_t level = text->citeLevel;
  uint32_t flags = RecognitionFlags(obj);
  // The rest of a long line has no quote marks: it stays at the line's level.
  if (!obj->line_pieces.rest) {
    if (NS_FAILED(conv->CiteLevelTXT(lineSource, &prefixLength, &level))) return MIME_ERROR;
    // Both Substring calls below rely on the prefix not being longer than the line.
    if (prefixLength > lineSource.size()) prefixLength = static_cast<uint32_t>(lineSource.size());
    // Level 0 means no blockquote tags. The quote marks then stay in the text, by the test on
    // prefixLength further down.
    if (plainHtml && !text->blockquoting) level = 0;
  }

  nsString preface;
  if (level > text->citeLevel) {
    // A blockquote may not stand inside pre, so pre is closed around the change and opened again.
    // From level 0 to 2 this gives one closing pre, two opening blockquotes and a new pre.
    AppendASCIItoUTF16(nsCString("</pre>"), preface);
    std::string css = plainHtml ? std::string() : MimeTextBuildPrefixCSS(text->quotedSize, text->quotedStyle,
                                                                         text->citationColor);
    std::string open = css.empty() ? "<blockquote type=cite>" : "<blockquote type=cite style=\"" + css + "\">";
    nsString wideOpen = NS_ConvertUTF8toUTF16(nsCString(open));
    preface.reserve(preface.size() + wideOpen.size() * (level - text->citeLevel) + 16);
    for (uint32_t i = text->citeLevel; i < level; ++i) preface += wideOpen;
    AppendASCIItoUTF16(nsCString("<pre wrap>"), preface);
  } else if (level < text->citeLevel) {
    AppendASCIItoUTF16(nsCString("</pre>"), preface);
    nsString close = NS_ConvertASCIItoUTF16(nsCString("</blockquote>"));
    preface.reserve(preface.size() + close.size() * (text->citeLevel - level) + 24);
    for (uint32_t i = level; i < text->citeLevel; ++i) preface += close;
    AppendASCIItoUTF16(nsCString("<pre wrap>"), preface);
    if (level == 0) AppendASCIItoUTF16(nsCString("<!---->"), preface);
  }
  text->citeLevel = level;

  // In a reply or saved message with block quoting, the blockquote replaces the marks, so "> hi"
  // leaves only "hi". Otherwise the marks are written too, and on display they get a span of their
  // own for styling.
  if (prefixLength > 0 && !(plainHtml && text->blockquoting)) {
    nsString prefixHtml;
    if (NS_FAILED(conv->ScanTXT(Substring(lineSource, 0, prefixLength), 0, prefixHtml))) return MIME_ERROR;
    if (!plainHtml) AppendASCIItoUTF16(nsCString("<span class=\"divo-txt-citetags\">"), preface);
    preface += prefixHtml;
    if (!plainHtml) AppendASCIItoUTF16(nsCString("</span>"), preface);
  }

  // The length test comes first because line[3] is read. The test looks at the raw line, so a
  // quoted "> -- " does not match, nor does a last line that has no line ending.
  if (length >= 4 && !obj->line_pieces.rest && !strncmp(line, "-- ", 3) && (line[3] == '\r' || line[3] == '\n')) {
    text->isSignature = true;
    if (!quoting) AppendASCIItoUTF16(nsCString("<div class=\"divo-txt-sig\">"), preface);
  }

  nsString lineResult;
  if (NS_FAILED(conv->ScanTXT(Substring(lineSource, prefixLength), flags, lineResult))) return MIME_ERROR;

  // The flag may have been set just above, so the separator line itself is dropped along with the
  // lines after it.
  if (text->isSignature && quoting) return 0;  // a reply quotes no signature
  nsCString out;
  if (!Narrow(obj, preface, out)) return MIME_ERROR;
  // The preface has to go out before the text, since it holds the tags and quote marks that belong
  // in front of it.
  int status = WriteString(obj, out, true);
  if (status < 0) return status;
  out.clear();
  if (!Narrow(obj, lineResult, out)) return MIME_ERROR;
  return WriteString(obj, out, true);
}

static int MimeInlineTextPlain_parse_eof(MimeObject* obj, bool abort_p) {
  // A second call returns here, so the closing tags are not written twice.
  if (obj->closed_p) return 0;
  MimeInlineTextPlain* text = AsPlain(obj);
  free(text->citationColor);
  text->citationColor = nullptr;
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (obj->output_p && opt && opt->write_html_p && opt->output_fn && !abort_p && !IsRawText(obj)) {
    bool quoting = IsQuoting(obj);
    std::string closing;
    // Tags close from the inside out. With two levels open and no signature, a displayed part ends
    // with the closing pre, two closing blockquotes and the div.
    if (text->isSignature && !quoting) closing += "</div>";
    closing += "</pre>";
    // Quote levels still open at the end are closed here, so what
    // follows the part (a reply's own text) is not quoted with it.
    for (uint32_t i = 0; i < text->citeLevel; ++i) closing += "</blockquote>";
    text->citeLevel = 0;
    if (!quoting) closing += "</div>";
    status = WriteString(obj, closing, false);
    if (status < 0) return status;
    MimeObject_write_separator(obj);
  }
  return 0;
}

static void MimeInlineTextPlain_finalize(MimeObject* obj) {
  SUPER->finalize(obj);
  MimeInlineTextPlain* text = AsPlain(obj);
  // parse_eof leaves the pointer null, so this has work only for an object whose parse_eof did not
  // get that far.
  free(text->citationColor);
  text->citationColor = nullptr;
}

static int MimeInlineTextPlainClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineTextPlain_parse_begin;
  oclass->parse_line = MimeInlineTextPlain_parse_line;
  oclass->parse_eof = MimeInlineTextPlain_parse_eof;
  oclass->finalize = MimeInlineTextPlain_finalize;
  return 0;
}

MimeInlineTextPlainClass mimeInlineTextPlainClass = {{{{"MimeInlineTextPlain", sizeof(MimeInlineTextPlain),
                                                       &mimeInlineTextClass.leaf.object,
                                                       MimeInlineTextPlainClassInitialize}}}};
