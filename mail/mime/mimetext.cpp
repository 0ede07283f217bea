/*
 * Cuts a part's decoded bytes into lines and passes them to the subclass's parse_line. LineStep is
 * the centre: it undoes ROT13, settles the charset at the first line that needs converting, then
 * either holds the line in the dam or sends it to ConvertAndParseLine. The dam is used when no
 * charset was declared and the detector preference could be read; it opens when a line no longer
 * fits or the part ends, and OpenDam then picks the charset and releases the lines in order.
 * parse_eof flushes the last unterminated line and the dam before the leaf class closes the part.
 */
#include "mimetext.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mimecharset.h"
#include "mimehdrs.h"
#include "mimewords.h"
#include "nsAscii.h"
#include "mimei.h"
#include "mimeopts.h"
#include "mimesvc.h"
#include "nsCOMPtr.h"
#include "nsIPrefBranch.h"
#include "nsIPrefLocalizedString.h"
#include "nsIUnicodeDecoder.h"
#include "nsIUnicodeEncoder.h"
#include "nsMemory.h"
#include "nsMimeConverter.h"
#include "nsStringAPI.h"

#define SUPER (&mimeLeafClass.object)

// One hook shared by all text parts in the process; while it is null, ConvertAndParseLine skips
// the META check.
static MimeTextMetaCharsetProc sMetaCharsetProc = nullptr;

MimeTextMetaCharsetProc MimeInlineText_set_meta_charset_proc(MimeTextMetaCharsetProc proc) {
  MimeTextMetaCharsetProc previous = sMetaCharsetProc;
  sMetaCharsetProc = proc;
  return previous;
}

// Size 1, style 3 and the colour "navy" give "font-weight: bold; font-style: italic; font-size:
// large; color: navy;". Numbers outside the listed cases add nothing.
std::string MimeTextBuildPrefixCSS(int32_t quotedSize, int32_t quotedStyle, const char* citationColor) {
  std::string css;
  switch (quotedStyle) {
    case 1: css += "font-weight: bold; "; break;
    case 2: css += "font-style: italic; "; break;
    case 3: css += "font-weight: bold; font-style: italic; "; break;
    default: break;
  }
  switch (quotedSize) {
    case 1: css += "font-size: large; "; break;
    case 2: css += "font-size: small; "; break;
    default: break;
  }
  if (citationColor && *citationColor) {
    css += "color: ";
    css += citationColor;
    css += ';';
  }
  return css;
}

static MimeInlineText* AsText(MimeObject* obj) { return reinterpret_cast<MimeInlineText*>(obj); }
static MimeInlineTextClass* TextClass(MimeObject* obj) { return reinterpret_cast<MimeInlineTextClass*>(obj->clazz); }

// The cast to MimeInlineText holds only for text parts, so the type is tested first and other
// objects get null.
static const char* InlineTextCharset(MimeObject* obj) {
  return mime_typep(obj, &mimeInlineTextClass.leaf.object) ? AsText(obj)->charset : nullptr;
}

static int MimeInlineText_initialize(MimeObject* obj) {
  MimeInlineText* text = AsText(obj);
  // Settling the charset waits for the first line that needs it, because it reads the headers and
  // options.
  text->charsetInitialized = false;
  text->needUpdateMsgWinCharset = false;
  // Text lines are data: a long one is converted and written in pieces.
  obj->line_pieces.bound = MimeLinePieceBytes();
  return SUPER->initialize(obj);
}

// The counts are reset along with the pointers so the dam never claims lines it has no memory for.
// Callers must clear inputAutodetect themselves, or LineStep would copy the next line into a null
// buffer.
static void FreeDam(MimeInlineText* text) {
  free(text->damBuffer);
  free(text->damLines);
  text->damBuffer = nullptr;
  text->damLines = nullptr;
  text->damLineCount = 0;
  text->damFill = 0;
}

static void MimeInlineText_finalize(MimeObject* obj) {
  MimeInlineText* text = AsText(obj);
  // Parsing is finished before anything is released: parse_eof may still convert held lines, which
  // takes the charset, the converters and the dam. The calls go through the class pointer so that
  // a subclass's overrides run.
  obj->clazz->parse_eof(obj, false);
  obj->clazz->parse_end(obj, false);
  NS_IF_RELEASE(text->inputDecoder);
  NS_IF_RELEASE(text->utf8Encoder);
  free(text->charset);
  text->charset = nullptr;
  free(text->conversionBuffer);
  text->conversionBuffer = nullptr;
  text->conversionBufferSize = 0;
  if (text->inputAutodetect) FreeDam(text);
  text->inputAutodetect = false;
  SUPER->finalize(obj);
}

static int MimeInlineText_parse_end(MimeObject* obj, bool abort_p) {
  if (obj->parsed_p) return 0;
  MimeInlineText* text = AsText(obj);
  free(text->conversionBuffer);
  text->conversionBuffer = nullptr;
  text->conversionBufferSize = 0;
  return SUPER->parse_end(obj, abort_p);
}

// Rotates in place and keeps the length. 'N' is 13 places after 'A', and (13 + 13) % 26 = 0 turns
// it into 'A'; 'h' (7) becomes 'u' (20). Bytes other than ASCII letters stay as they are.
static int MimeInlineText_rot13_line(MimeObject*, char* line, int32_t length) {
  if (!line) return MIME_ERROR;
  for (int32_t i = 0; i < length; ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z')
      line[i] = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z')
      line[i] = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
  return 0;
}

// A localised string preference in UTF-8; false when it cannot be read.
static bool LocalizedPref(nsIPrefBranch* branch, const char* name, std::string& value) {
  value.clear();
  if (!branch) return false;
  nsCOMPtr<nsIPrefLocalizedString> str;
  if (NS_FAILED(branch->GetComplexValue(name, NS_GET_IID(nsIPrefLocalizedString), getter_AddRefs(str))) || !str)
    return false;
  PRUnichar* data = nullptr;
  if (NS_FAILED(str->GetData(&data))) return false;
  // Null data still counts as a successful read and leaves the value empty.
  if (data) {
    nsString wide(data);
    value = NS_ConvertUTF16toUTF8(wide);
    NS_Free(data);
  }
  return true;
}

// The sources are tried in order: the user's override, the charset parameter of Content-Type,
// X-Sun-Charset, UTF-8 for calendars, and last the defaults. Only the last step marks the charset
// as overridable and may turn detection on. A charset already set on the part skips them all.
static int MimeInlineText_initialize_charset(MimeObject* obj) {
  MimeInlineText* text = AsText(obj);
  MimeDisplayOptions* opt = obj->options;
  text->inputAutodetect = false;
  text->charsetOverridable = false;
  if (!text->charset && obj->headers) {
    // A charset taken from the override leaves charsetOverridable false, so a META declaration in
    // the page cannot replace it.
    if (opt && opt->override_charset) {
      text->charset = mime_strdup(opt->default_charset);
    } else {
      if (char* ct = MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, false, false)) {
        text->charset = MimeHeaders_get_parameter(ct, "charset", nullptr, nullptr, opt);
        free(ct);
      }
      if (!text->charset) text->charset = MimeHeaders_get(obj->headers, "X-Sun-Charset", false, false);
      if (!text->charset && obj->content_type && !strcasecmp(obj->content_type, "text/calendar"))
        text->charset = mime_strdup("UTF-8");
    }
    if (!text->charset) {
      text->charsetOverridable = true;
      nsIPrefBranch* branch = opt ? opt->m_prefBranch.get() : nullptr;
      std::string detector;
      // Being able to read the preference is what turns detection on; the detector's name is not
      // used here. The default chosen below stays in force if detection finds nothing.
      text->inputAutodetect = LocalizedPref(branch, "intl.charset.detector", detector);
      if (opt && opt->default_charset) {
        text->charset = mime_strdup(opt->default_charset);
      } else {
        std::string fallback;
        LocalizedPref(branch, "mailnews.view_default_charset", fallback);
        text->charset = mime_strdup(fallback.c_str());
      }
    }
  }
  // Failing to get memory for the dam is no error: detection is given up and the part is read in
  // its default charset.
  if (text->inputAutodetect) {
    text->damBuffer = static_cast<char*>(malloc(kMimeTextDamBytes));
    text->damLines = static_cast<int32_t*>(malloc(kMimeTextDamLines * sizeof(int32_t)));
    text->damLineCount = 0;
    text->damFill = 0;
    if (!text->damBuffer || !text->damLines) {
      FreeDam(text);
      text->inputAutodetect = false;
    }
  }
  // From here on LineStep does not call this again; the charset can then change only through
  // detection or a META declaration.
  text->charsetInitialized = true;
  return 0;
}

// Does nothing while needUpdateMsgWinCharset is false, which is how initialize leaves it. The
// window's answer is ignored, so a failure there does not stop the parse.
static void TellWindowCharset(MimeObject* obj) {
  MimeInlineText* text = AsText(obj);
  if (text->needUpdateMsgWinCharset && text->charset && *text->charset)
    SetMailCharacterSetToMsgWindow(obj, text->charset);
}

// Converts one line to UTF-8 and hands it to the subclass.
static int ConvertAndParseLine(const char* line, int32_t length, MimeObject* obj) {
  MimeInlineText* text = AsText(obj);
  MimeDisplayOptions* opt = obj->options;
  // Asked for each line, since the declaration can turn up on any of them. It is noted while its
  // own line is parsed, so the new decoder first applies to the line after it. The strcmp stops
  // the decoder from being made again once the charset has been taken over.
  if (text->charsetOverridable && sMetaCharsetProc) {
    const char* meta = sMetaCharsetProc(obj);
    if (meta && *meta && strcmp(meta, text->charset ? text->charset : "")) {
      nsIUnicodeDecoder* decoder = nullptr;
      // A name without a decoder leaves the present charset in force.
      if (NS_SUCCEEDED(GetDecoderForCharset(meta, &decoder)) && decoder) {
        // Copied before the old decoder and charset are let go, so running out of memory leaves
        // the part unchanged.
        char* copy = mime_strdup(meta);
        if (!copy) {
          NS_RELEASE(decoder);
          return MIME_OUT_OF_MEMORY;
        }
        NS_IF_RELEASE(text->inputDecoder);
        text->inputDecoder = decoder;
        free(text->charset);
        text->charset = copy;
        TellWindowCharset(obj);
      }
    }
  }
  // An ASCII line of a charset that keeps ASCII converts to itself: no
  // converters are made for it and no copy.
  if (opt->charset_conversion_fn == MIME_ConvertCharset) {
    // An empty line gives 0 >= 0 and counts as ASCII. The shortcut is limited to the stock
    // conversion function, as another one might change ASCII bytes too.
    const int32_t ascii = length > 0 ? static_cast<int32_t>(AsciiPrefix(line, length)) : 0;
    if (ascii >= length && MIME_CharsetKeepsAscii(text->charset)) return obj->clazz->parse_line(line, length, obj);
    // So does a well-formed line of a UTF-8 part.
    if (MIME_Utf8LineKeepsBytes(text->charset, line, length, ascii)) return obj->clazz->parse_line(line, length, obj);
  }
  nsIUnicodeDecoder* decoder = text->inputDecoder;
  nsIUnicodeEncoder* encoder = text->utf8Encoder;
  // The converters in the options are borrowed and must not be released here. They serve only when
  // they were made for this part's charset; otherwise the part makes its own below and keeps them
  // for its later lines.
  if (opt->m_inputCharsetToUnicodeDecoder && opt->charsetForCachedInputDecoder && text->charset &&
      !strcasecmp(opt->charsetForCachedInputDecoder, text->charset)) {
    decoder = opt->m_inputCharsetToUnicodeDecoder;
    if (opt->m_unicodeToUTF8Encoder) encoder = opt->m_unicodeToUTF8Encoder;
  }
  if (!decoder) {
    // A charset that has no decoder is read as UTF-8. If that fails too, the conversion function
    // is called with a null decoder.
    if ((NS_FAILED(GetDecoderForCharset(text->charset, &text->inputDecoder)) || !text->inputDecoder) &&
        NS_FAILED(GetDecoderForCharset("UTF-8", &text->inputDecoder)))
      text->inputDecoder = nullptr;
    decoder = text->inputDecoder;
  }
  if (!encoder) {
    if (NS_FAILED(GetEncoderForCharset("UTF-8", &text->utf8Encoder))) text->utf8Encoder = nullptr;
    encoder = text->utf8Encoder;
  }
  char* converted = nullptr;
  int32_t convertedLength = 0;
  int status = opt->charset_conversion_fn(line, length, text->charset, "UTF-8", &converted, &convertedLength,
                                          opt->stream_closure, decoder, encoder);
  if (status < 0) {
    free(converted);
    return status;
  }
  // Success without a buffer means the line goes on as it came. A converted line is freed as soon
  // as parse_line returns, so a subclass that wants the bytes later has to copy them.
  if (converted) {
    status = obj->clazz->parse_line(converted, convertedLength, obj);
    free(converted);
  } else {
    status = obj->clazz->parse_line(line, length, obj);
  }
  return status;
}

// Detects the charset over what the dam holds (or over line when it
// holds nothing), then lets every held line through, and line last.
static int OpenDam(MimeObject* obj, const char* line, int32_t length) {
  MimeInlineText* text = AsText(obj);
  // The dam is detached from the part before any line is released. With inputAutodetect off, later
  // lines go straight to conversion, and with the pointers null FreeDam cannot free these buffers
  // a second time.
  char* held = text->damBuffer;
  int32_t* starts = text->damLines;
  int32_t count = text->damLineCount;
  int32_t fill = text->damFill;
  text->damBuffer = nullptr;
  text->damLines = nullptr;
  text->damLineCount = 0;
  text->damFill = 0;
  text->inputAutodetect = false;

  char* detected = nullptr;
  if (count > 0)
    DetectCharsetOfText(held, fill, &detected);
  else if (line && length > 0)
    DetectCharsetOfText(line, length, &detected);
  // Without a result the default charset from initialize_charset stands.
  if (detected && *detected) {
    char* copy = mime_strdup(detected);
    if (copy) {
      free(text->charset);
      text->charset = copy;
      // A decoder made for the old charset must not read the held lines.
      NS_IF_RELEASE(text->inputDecoder);
      TellWindowCharset(obj);
    }
  }
  NS_Free(detected);

  int status = 0;
  // The dam holds whole lines only; the line that opens it may be a piece.
  const MimeLinePieces pieces = obj->line_pieces;
  obj->line_pieces.more = obj->line_pieces.rest = false;
  // The first error stops the release of lines, but control still reaches the two frees below.
  for (int32_t i = 0; i < count && status >= 0; ++i) {
    // A line ends where the next one starts, and the last one at the fill mark: starts 0, 20 and
    // 52 with a fill of 80 give lengths 20, 32 and 28.
    int32_t end = i + 1 < count ? starts[i + 1] : fill;
    status = ConvertAndParseLine(held + starts[i], end - starts[i], obj);
  }
  obj->line_pieces = pieces;
  free(held);
  free(starts);
  // At the end of the part there is no extra line, and parse_eof passes null.
  if (status >= 0 && line) status = ConvertAndParseLine(line, length, obj);
  return status;
}

static int LineStep(char* line, int32_t length, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  MimeInlineText* text = AsText(obj);
  MimeDisplayOptions* opt = obj->options;
  if (obj->closed_p) return MIME_ERROR;
  std::string rotated;
  if (opt && opt->rot13_p) {
    // The line may be the caller's own bytes: rotate a copy.
    rotated.assign(line, length);
    int status = TextClass(obj)->rot13_line(obj, rotated.data(), length);
    if (status < 0) return status;
    // The copy lives until this function returns, which is long enough because the dam copies the
    // bytes it holds.
    line = rotated.data();
  }
  int fmt = opt ? opt->format_out : -1;
  // In these cases the line keeps its own bytes: nothing to convert with, a charset forced by the
  // user, a vCard, or output that saves or attaches the part. The charset is not settled either,
  // so text->charset may still be null for such parts.
  if (!opt || !opt->charset_conversion_fn || opt->force_user_charset ||
      (obj->content_type && !strcasecmp(obj->content_type, "text/x-vcard")) || fmt == nsMimeOutput_nsMimeMessageSaveAs ||
      fmt == nsMimeOutput_nsMimeMessageAttach)
    return obj->clazz->parse_line(line, length, obj);

  if (!text->charsetInitialized) {
    int status = TextClass(obj)->initialize_charset(obj);
    if (status < 0) return status;
    TellWindowCharset(obj);
  }
  if (text->inputAutodetect) {
    // The length test is strict: with 8000 bytes held, a line of 191 still goes in and one of 192
    // opens the dam. So does the 1025th line, and so does any piece of a long line.
    if (text->damLineCount < kMimeTextDamLines && length < kMimeTextDamBytes - text->damFill &&
        !obj->line_pieces.more && !obj->line_pieces.rest) {
      memcpy(text->damBuffer + text->damFill, line, length);
      text->damLines[text->damLineCount++] = text->damFill;
      text->damFill += length;
      return 0;
    }
    return OpenDam(obj, line, length);
  }
  return ConvertAndParseLine(line, length, obj);
}

// Without HTML output, and when not attaching, the bytes are written straight out. They are not
// cut into lines, so neither ROT13 nor charset conversion touches them.
static int MimeInlineText_parse_decoded_buffer(const char* buf, int32_t size, MimeObject* obj) {
  MimeDisplayOptions* opt = obj->options;
  if (obj->closed_p || !opt) return MIME_ERROR;
  if (opt->write_html_p || opt->format_out == nsMimeOutput_nsMimeMessageAttach)
    return mime_LineBuffer(buf, size, &obj->ibuffer, &obj->ibuffer_size, &obj->ibuffer_fp, true, LineStep, obj,
                           &obj->line_pieces);
  return MimeObject_write(obj, buf, size, true);
}

static int MimeInlineText_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  MimeInlineText* text = AsText(obj);
  // Closing the transfer decoder comes first, so that any bytes it still delivers are in the line
  // buffer before that is flushed.
  int status = reinterpret_cast<MimeLeafClass*>(obj->clazz)->close_decoder(obj);
  if (status < 0) return status;
  if (!abort_p && obj->ibuffer_fp > 0) {
    int32_t length = obj->ibuffer_fp;
    // Emptied before the line is processed, so that entering parse_eof again cannot parse the same
    // bytes twice.
    obj->ibuffer_fp = 0;
    obj->line_pieces.more = false;
    status = LineStep(obj->ibuffer, length, obj);
    obj->line_pieces.rest = false;
    if (status < 0) {
      // The held lines came before the one that failed and are still passed on. Their status is
      // dropped so that the first error is the one returned.
      if (text->inputAutodetect) OpenDam(obj, nullptr, 0);
      obj->closed_p = true;
      return status;
    }
  }
  // An abort skips the unterminated line above but still opens the dam. Marking the part closed
  // after an error keeps finalize from going through all this again.
  if (text->inputAutodetect) {
    status = OpenDam(obj, nullptr, 0);
    if (status < 0) {
      obj->closed_p = true;
      return status;
    }
  }
  return SUPER->parse_eof(obj, abort_p);
}

static int MimeInlineTextClassInitialize(MimeObjectClass* oclass) {
  MimeLeafClass* lclass = reinterpret_cast<MimeLeafClass*>(oclass);
  MimeInlineTextClass* tclass = reinterpret_cast<MimeInlineTextClass*>(oclass);
  oclass->initialize = MimeInlineText_initialize;
  oclass->finalize = MimeInlineText_finalize;
  oclass->parse_eof = MimeInlineText_parse_eof;
  oclass->parse_end = MimeInlineText_parse_end;
  lclass->parse_decoded_buffer = MimeInlineText_parse_decoded_buffer;
  tclass->rot13_line = MimeInlineText_rot13_line;
  tclass->initialize_charset = MimeInlineText_initialize_charset;
  mime_set_object_charset_proc(InlineTextCharset);
  return 0;
}

MimeInlineTextClass mimeInlineTextClass = {
    {{"MimeInlineText", sizeof(MimeInlineText), &mimeLeafClass.object, MimeInlineTextClassInitialize}}};
