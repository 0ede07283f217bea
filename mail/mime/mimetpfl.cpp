/*
 * Turns a format=flowed text part into HTML, one line at a time. parse_begin reads DelSp and the
 * quoting preferences, registers a FlowedState for the part and opens a div. parse_line strips
 * quote marks and stuffing, converts the text, runs it through MimeFlowedWhiteSpace and writes it
 * after the blockquote tags that a change of depth needs. parse_eof closes what is still open and
 * deletes the record. The records sit in one global list keyed by object, so parse_begin has to
 * come first: parse_line returns MIME_ERROR when it finds no record.
 */
#include "mimetpfl.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mimehdrs.h"
#include "mimeopts.h"
#include "mimetpla.h"
#include "mozITXTToHTMLConv.h"

#define SUPER (&mimeInlineTextClass.leaf.object)

using namespace mime_text;

namespace {

// Parse-time state of one flowed part, found by its owner.
struct FlowedState {
  MimeObject* owner = nullptr;
  bool inFlow = false;
  bool fixedWidthFont = false;
  // Depth of the last line parsed. The next line writes blockquote tags only for the difference,
  // and the rest of a long line takes its depth from here.
  uint32_t quoteLevel = 0;
  // Set by the first unquoted separator line and not cleared again, so it covers the rest of the
  // part.
  bool isSignature = false;
  FlowedState* next = nullptr;
  // Each line's text and page on their way, kept for the next line so
  // that a line costs no allocations.
  nsString wide, lineHtml, html;
  nsCString out;
};

// Guards the links of the list only. The fields of a record are used outside the lock, which
// relies on one part being parsed by one thread at a time.
std::mutex sStatesLock;
FlowedState* sStates = nullptr;

FlowedState* FindState(MimeObject* owner) {
  std::lock_guard<std::mutex> lock(sStatesLock);
  for (FlowedState* s = sStates; s; s = s->next)
    if (s->owner == owner) return s;
  return nullptr;
}

// Unlinks and returns the owner's record, or null.
FlowedState* TakeState(MimeObject* owner) {
  std::lock_guard<std::mutex> lock(sStatesLock);
  // link points at the pointer that leads to the record, so the head of the list and a later
  // record are unlinked by the same assignment.
  for (FlowedState** link = &sStates; *link; link = &(*link)->next) {
    if ((*link)->owner == owner) {
      FlowedState* s = *link;
      *link = s->next;
      return s;
    }
  }
  return nullptr;
}

MimeInlineTextPlainFlowed* AsFlowed(MimeObject* obj) { return reinterpret_cast<MimeInlineTextPlainFlowed*>(obj); }

void AppendAscii(nsString& out, const char* s) {
  for (; *s; ++s) out.push_back(static_cast<PRUnichar>(static_cast<unsigned char>(*s)));
}

}  // namespace

void MimeFlowedWhiteSpace(const nsString& text, bool allSpaces, nsString& out) {
  const size_t n = text.size();
  out.reserve(out.size() + n + n / 8);
  // Whether text[k] is written as it is.
  auto plain = [&](size_t k) {
    PRUnichar t = text[k];
    // A space stays as it is unless it comes first or another blank follows. With two spaces
    // between a and b, the first becomes &nbsp; and the second stays, so both show and the line
    // can still break there.
    if (t == ' ')
      return !allSpaces && k > 0 && !(k + 1 < n && (text[k + 1] == ' ' || text[k + 1] == '\t'));
    return t != '<' && t != '\r' && t != '\t';
  };
  for (size_t i = 0; i < n; ++i) {
    if (plain(i)) {
      size_t j = i + 1;
      while (j < n && plain(j)) ++j;
      out.append(text, i, j - i);
      // The loop's own increment then lands on j, the first character that needs work.
      i = j - 1;
      continue;
    }
    PRUnichar c = text[i];
    if (c == '<') {
      // Markup up to the next '>' outside quotes is copied unchanged.
      PRUnichar quote = 0;
      // Starting at i copies the '<' itself. A '>' inside a quoted attribute value does not end
      // the tag, and markup left unclosed is copied to the end of the text.
      size_t j = i;
      for (; j < n; ++j) {
        PRUnichar t = text[j];
        out.push_back(t);
        if (quote) {
          if (t == quote) quote = 0;
        } else if (t == '"' || t == '\'') {
          quote = t;
        } else if (t == '>' && j > i) {
          break;
        }
      }
      i = j;
      continue;
    }
    if (c == '\r') continue;
    if (c == '\t' || c == ' ') {
      // A tab is three fixed spaces and then whatever a space would be.
      if (c == '\t') AppendAscii(out, "&nbsp;&nbsp;&nbsp;");
      // A tab between two letters thus gives three &nbsp; and a plain space; a tab before another
      // blank gives four &nbsp;.
      bool nextIsBlank = i + 1 < n && (text[i + 1] == ' ' || text[i + 1] == '\t');
      if (nextIsBlank || allSpaces || i == 0)
        AppendAscii(out, "&nbsp;");
      else
        out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
}

static int MimeInlineTextPlainFlowed_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  // Output is started even when the part turns out empty.
  status = MimeObject_write(obj, "", 0, true);
  if (status < 0) return status;
  FlowedState* state = new (std::nothrow) FlowedState();
  if (!state) return MIME_OUT_OF_MEMORY;
  state->owner = obj;
  MimeInlineTextPlainFlowed* text = AsFlowed(obj);
  text->delSp = false;
  if (obj->headers) {
    if (char* ct = MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, false, false)) {
      char* delsp = MimeHeaders_get_parameter(ct, "delsp", nullptr, nullptr);
      // A part without the parameter leaves delsp null, which counts as no.
      text->delSp = delsp && !strcasecmp(delsp, "yes");
      free(delsp);
      free(ct);
    }
  }
  text->quotedSize = IntPref(opt, "mail.quoted_size", 0);
  text->quotedStyle = IntPref(opt, "mail.quoted_style", 0);
  free(text->citationColor);
  text->citationColor = CharPref(opt, "mail.citation_color");
  state->fixedWidthFont = BoolPref(opt, "mail.fixed_width_messages", true);  // as the display reads it
  {
    // The record is linked before the opening div is written, so if that write fails parse_eof can
    // still find and delete it.
    std::lock_guard<std::mutex> lock(sStatesLock);
    state->next = sStates;
    sStates = state;
  }
  // Markup only where HTML is written: raw output keeps the bytes alone.
  if (!IsQuoting(obj) && opt && opt->write_html_p && opt->output_fn) {
    std::string opening = "<div class=\"divo-text-flowed\"";
    if (!IsPlainHtml(obj)) {
      std::string style;
      if (state->fixedWidthFont) style = "font-family: -divo-fixed";
      nsAutoCString fontLang;
      MimeTextAppendFontSize(obj, state->fixedWidthFont, style, fontLang);
      if (!style.empty()) opening += " style=\"" + style + "\"";
      if (!fontLang.IsEmpty()) opening += std::string(" lang=\"") + fontLang.get() + "\"";
    }
    opening += ">";
    status = WriteString(obj, opening, false);
    if (status < 0) return status;
  }
  return 0;
}

static int MimeInlineTextPlainFlowed_parse_line(const char* line, int32_t length, MimeObject* obj) {
  if (length <= 0 || !line) return 0;
  FlowedState* state = FindState(obj);
  if (!state) return MIME_ERROR;
  MimeInlineTextPlainFlowed* text = AsFlowed(obj);
  MimeDisplayOptions* opt = obj->options;
  bool quoting = IsQuoting(obj);
  bool plainHtml = IsPlainHtml(obj);

  // Quote depth and space stuffing; the rest of a long line has neither,
  // and a piece that the line goes on past ends no line.
  const bool rest = obj->line_pieces.rest, more = obj->line_pieces.more;
  int32_t offset = 0;
  uint32_t depth = 0;
  if (rest) {
    // The marks were counted on the first piece, so a '>' at the start of this one is text.
    depth = state->quoteLevel;
  } else if (line[0] == ' ') {
    offset = 1;
  } else {
    // ">> hi" gives depth 2 and offset 3: two marks and one stuffed space. In " > x" the leading
    // space was taken as stuffing above, so the '>' stays text.
    while (offset < length && line[offset] == '>') {
      ++offset;
      ++depth;
    }
    if (offset < length && line[offset] == ' ') ++offset;
  }
  int32_t end = length;
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  // The test on offset keeps the stuffed space of an otherwise empty line, as in "> ", from
  // counting as a soft break.
  bool flowed = end > offset && line[end - 1] == ' ';
  bool sigSeparator = !rest && !more && end - offset == 3 && !strncmp(line + offset, "-- ", 3);
  // DelSp removes the space that marked the soft break, so "foo " and "bar" join as "foobar". A
  // piece with more to come ends in mid-line, so its last space is text and stays.
  if (text->delSp && flowed && !sigSeparator && !more) --end;

  mozITXTToHTMLConv* conv = TextConverter(opt);
  nsString& lineHtml = state->lineHtml;
  lineHtml.clear();
  bool bytesAsIs = opt && opt->force_user_charset;  // not UTF-8: carried through byte for byte
  if (!conv || bytesAsIs) {
    // No converter: the whole line is text, escaped so that the only
    // markup the white-space rule meets is our own.
    std::string escaped;
    AppendEscapedText(line, end, escaped);
    if (bytesAsIs) {
      // One unit per byte: 0xE9 becomes U+00E9 here and 0xE9 again in the cast before writing. The
      // tags and entities added in between are ASCII, so they come through the same way.
      for (char c : escaped) lineHtml.push_back(static_cast<PRUnichar>(static_cast<unsigned char>(c)));
    } else {
      CopyUTF8toUTF16(nsCString(escaped), lineHtml);
    }
  } else if (end > offset) {
    nsString& wide = state->wide;
    if (!Widen(obj, line + offset, end - offset, wide)) return MIME_ERROR;
    if (NS_FAILED(conv->ScanTXT(wide, RecognitionFlags(obj), lineHtml))) return MIME_ERROR;
  }

  std::string preface;
  // Going from depth 1 to 3 writes two opening tags, from 3 to 1 two closing ones. At equal depth
  // neither loop has work and preface stays empty.
  if (depth > state->quoteLevel) {
    std::string css = plainHtml ? std::string()
                                : MimeTextBuildPrefixCSS(text->quotedSize, text->quotedStyle, text->citationColor);
    std::string open = css.empty() ? "<blockquote type=cite>" : "<blockquote type=cite style=\"" + css + "\">";
    preface.reserve(open.size() * (depth - state->quoteLevel));
    for (uint32_t i = state->quoteLevel; i < depth; ++i) preface += open;
  } else {
    for (uint32_t i = depth; i < state->quoteLevel; ++i) preface += "</blockquote>";
  }
  state->quoteLevel = depth;

  nsString& html = state->html;
  html.clear();
  if (more) {
    MimeFlowedWhiteSpace(lineHtml, false, html);
  } else if (flowed) {
    if (sigSeparator) {
      // A quoted separator, or a second one, opens no div, because parse_eof closes only one for
      // the signature.
      if (depth > 0 || state->isSignature) {
        AppendAscii(html, "--&nbsp;<br>");
      } else {
        state->isSignature = true;
        AppendAscii(html, "<div class=\"divo-txt-sig\"><span class=\"divo-txt-tag\">--&nbsp;<br></span>");
      }
    } else {
      MimeFlowedWhiteSpace(lineHtml, false, html);
    }
    state->inFlow = true;
  } else {
    // A fixed line keeps its width on display: unless long lines may wrap, every space outside
    // markup becomes non-breaking, so the browser has nowhere to fold it.
    MimeFlowedWhiteSpace(lineHtml, !plainHtml && !(opt && opt->wrap_long_lines_p), html);
    AppendAscii(html, "<br>");
    state->inFlow = false;
  }

  if (state->isSignature && quoting) return 0;  // a reply quotes no signature
  int status = WriteString(obj, preface, true);
  if (status < 0) return status;
  nsCString& out = state->out;
  out.clear();
  if (bytesAsIs) {
    out.reserve(html.size());
    for (PRUnichar c : html) out += static_cast<char>(c);
  } else if (!Narrow(obj, html, out)) {
    return MIME_ERROR;
  }
  return WriteString(obj, out, true);
}

static int MimeInlineTextPlainFlowed_parse_eof(MimeObject* obj, bool abort_p) {
  MimeInlineTextPlainFlowed* text = AsFlowed(obj);
  FlowedState* state = nullptr;
  int status = 0;
  if (!obj->closed_p) {
    status = SUPER->parse_eof(obj, abort_p);
    // Taken after the superclass call, so that a line parsed during that call would still find its
    // record.
    state = TakeState(obj);
    MimeDisplayOptions* opt = obj->options;
    if (status >= 0 && state && obj->output_p && opt && opt->write_html_p && opt->output_fn) {
      bool quoting = IsQuoting(obj);
      std::string closing;
      // A signature starts at depth 0, so blockquotes open at the end of one were opened inside
      // its div and must be closed before it.
      for (uint32_t i = 0; i < state->quoteLevel; ++i) closing += "</blockquote>";
      if (state->isSignature && !quoting) closing += "</div>";
      if (!quoting) closing += "</div>";
      status = WriteString(obj, closing, false);
    }
  } else {
    state = TakeState(obj);
  }
  delete state;
  free(text->citationColor);
  text->citationColor = nullptr;
  return status < 0 ? status : 0;
}

static int MimeInlineTextPlainFlowedClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = MimeInlineTextPlainFlowed_parse_begin;
  oclass->parse_line = MimeInlineTextPlainFlowed_parse_line;
  oclass->parse_eof = MimeInlineTextPlainFlowed_parse_eof;
  return 0;
}

MimeInlineTextPlainFlowedClass mimeInlineTextPlainFlowedClass = {
    {{{"MimeInlineTextPlainFlowed", sizeof(MimeInlineTextPlainFlowed), &mimeInlineTextClass.leaf.object,
       MimeInlineTextPlainFlowedClassInitialize}}}};
