/*
 * Cuts a body into child parts as its lines arrive: a line that begins an encoded block opens a
 * child for that block, and other text goes to a text/plain child. parse_line calls
 * ParseLineInState, which opens a child where needed, hands the line to that child's parse_buffer
 * and closes the child after the block's end line. OpenSubpart and CloseSubpart keep openSubpart,
 * openHeaders and subpartType in step. Since the body has no headers for its pieces, each child's
 * type, encoding and file name reach it through a header block made up here.
 */
#include "mimeunty.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "mimehdrs.h"
#include "mimei.h"
#include "mimeopts.h"

#define SUPER (&mimeContainerClass.object)

// The cast relies on MimeUntypedText starting with its superclass's record, so container must stay
// its first member.
static MimeUntypedText* AsUntyped(MimeObject* obj) { return reinterpret_cast<MimeUntypedText*>(obj); }

// Works by length, not up to a NUL. The name a"b comes out as a\"b, and a single backslash as two;
// the surrounding quotes are the caller's to add.
std::string MimeQuoteParameterValue(const char* value, size_t length) {
  std::string out;
  out.reserve(length + 8);
  for (size_t i = 0; i < length; ++i) {
    if (value[i] == '"' || value[i] == '\\') out += '\\';
    out += value[i];
  }
  return out;
}

static int MimeUntypedText_initialize(MimeObject* obj) { return SUPER->initialize(obj); }

static void MimeUntypedText_finalize(MimeObject* obj) {
  MimeUntypedText* uty = AsUntyped(obj);
  MimeHeaders_free(uty->openHeaders);
  uty->openHeaders = nullptr;
  uty->openSubpart = nullptr;  // a child: freed with the others
  SUPER->finalize(obj);
}

static int MimeUntypedText_parse_begin(MimeObject* obj) {
  obj->line_pieces.bound = MimeLinePieceBytes();  // text until a begin line says otherwise
  return SUPER->parse_begin(obj);
}

// The rest of the line after white space, less one trailing LF and then
// one trailing CR.
static std::string NameAfter(const char* s, const char* end) {
  while (s < end && (*s == ' ' || *s == '\t')) ++s;
  if (end > s && end[-1] == '\n') --end;
  if (end > s && end[-1] == '\r') --end;
  return std::string(s, end - s);
}

static bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Accepts "begin ", three or four octal digits, a space and the name: "begin 644 a.txt" gives
// digits = 3 and the name "a.txt". With five digits the count stops at 4, the next character is no
// space, and the line stays text. Lengths are tested before each read, so the line needs no
// terminating NUL.
static bool UuBeginLine(const char* line, int32_t length, std::string& name) {
  if (length < 6 || strncmp(line, "begin ", 6)) return false;
  const char* s = line + 6;
  const char* end = line + length;
  int digits = 0;
  while (s + digits < end && digits < 4 && IsOctal(s[digits])) ++digits;
  if (digits < 3 || s + digits >= end || s[digits] != ' ') return false;
  name = NameAfter(s + digits + 1, end);
  return true;
}

// "=ybegin line=N size=N name=..."
static bool YEncBeginLine(const char* line, int32_t length, std::string& name) {
  // The three fields must follow one another in just this order. In "=ybegin line=128 size=500
  // name=a.bin", d stops after 128, " size=" must stand there, d then stops after 500, and what
  // follows " name=" is the name. A field without digits (d == s) makes the line ordinary text.
  if (length < 13 || strncmp(line, "=ybegin line=", 13)) return false;
  const char* s = line + 13;
  const char* end = line + length;
  const char* d = s;
  while (d < end && isdigit(static_cast<unsigned char>(*d))) ++d;
  if (d == s || end - d < 6 || strncmp(d, " size=", 6)) return false;
  s = d + 6;
  d = s;
  while (d < end && isdigit(static_cast<unsigned char>(*d))) ++d;
  if (d == s || end - d < 6 || strncmp(d, " name=", 6)) return false;
  name = NameAfter(d + 6, end);
  return true;
}

// The marker is 45 characters long, so the first test asks for at least one byte more, such as the
// line's LF. Trailing blanks and line ends are then trimmed, and what is left must be the marker
// exactly.
static bool BinHexBeginLine(const char* line, int32_t length) {
  static const char kBinHex[] = "(This file must be converted with BinHex 4.0)";
  if (length <= 45 || strncmp(line, "(T", 2)) return false;
  int32_t n = length;
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' || line[n - 1] == '\n')) --n;
  return n == static_cast<int32_t>(sizeof(kBinHex) - 1) && !strncmp(line, kBinHex, n);
}

// Ends the open child, if there is one, and puts the state back to text. With no child open it
// does nothing and succeeds, so OpenSubpart can call it every time.
static int CloseSubpart(MimeObject* obj) {
  MimeUntypedText* uty = AsUntyped(obj);
  int status = 0;
  if (uty->openSubpart) {
    status = uty->openSubpart->clazz->parse_eof(uty->openSubpart, false);
    // The child stays in the container's list and is freed there. The state is reset before status
    // is looked at, so a failing parse_eof does not leave a finished child open for the next line.
    uty->openSubpart = nullptr;
    MimeHeaders_free(uty->openHeaders);
    uty->openHeaders = nullptr;
    uty->subpartType = MimeUntypedTextSubpartTypeText;
    if (status < 0) return status;
    // No separator between the pieces of one untyped body.
    if (MimeParseState* state = mime_parse_state(obj)) state->separator_suppressed_p = true;
  }
  return 0;
}

static int AddHeader(MimeHeaders* hdrs, const std::string& line) {
  return MimeHeaders_parse_line(line.data(), static_cast<int32_t>(line.size()), hdrs);
}

// Closes the current child, builds the header block for the new one, then creates, adds and begins
// it. A return of 0 does not promise an open child: when creation was skipped, openSubpart is null
// and callers have to test it.
static int OpenSubpart(MimeObject* obj, MimeUntypedTextSubpartType ttype, const char* type, const char* enc,
                       const std::string& name, const char* desc) {
  MimeUntypedText* uty = AsUntyped(obj);
  // An empty type is what FileType gives when it found nothing, so such attachments become
  // application/octet-stream here.
  if (!type || !*type || !strcasecmp(type, "application/x-unknown-content-type")) type = "application/octet-stream";
  if (enc && !*enc) enc = nullptr;
  if (desc && !*desc) desc = nullptr;
  int status = CloseSubpart(obj);
  if (status < 0) return status;

  MimeHeaders* hdrs = MimeHeaders_new();
  if (!hdrs) return MIME_OUT_OF_MEMORY;
  status = AddHeader(hdrs, std::string("Content-Type: ") + type + "\n");
  if (status >= 0 && enc) status = AddHeader(hdrs, std::string("Content-Transfer-Encoding: ") + enc + "\n");
  if (status >= 0 && desc) status = AddHeader(hdrs, std::string("Content-Description: ") + desc + "\n");
  if (status >= 0 && !name.empty())
    status = AddHeader(hdrs, "Content-Disposition: inline; filename=\"" +
                                 MimeQuoteParameterValue(name.data(), name.size()) + "\"\n");
  // The empty line ends the header block, as in a real message.
  if (status >= 0) status = AddHeader(hdrs, "\n");
  if (status < 0) {
    MimeHeaders_free(hdrs);
    return status;
  }

  MimeParseState* state = mime_parse_state(obj);
  bool wasWritten = state && state->first_part_written_p;
  // The flag reads false only while the child is being created and is set again right after,
  // before any of the returns below.
  if (wasWritten) state->first_part_written_p = false;
  bool skipped = false;
  MimeObject* child = mime_create_child(obj, type, hdrs, obj->options, &skipped);
  if (wasWritten) state->first_part_written_p = true;
  if (!child) {
    MimeHeaders_free(hdrs);
    return skipped ? 0 : MIME_OUT_OF_MEMORY;
  }
  status = reinterpret_cast<MimeContainerClass*>(obj->clazz)->add_child(obj, child);
  if (status < 0) {
    // Not in the container yet, so the child has to be freed here. Once add_child has succeeded
    // the container owns it, which is why a failing parse_begin below drops the pointers and frees
    // the headers but not the child.
    mime_free(child);
    MimeHeaders_free(hdrs);
    return status;
  }
  uty->openSubpart = child;
  uty->openHeaders = hdrs;
  status = child->clazz->parse_begin(child);
  if (status < 0) {
    uty->openSubpart = nullptr;
    uty->openHeaders = nullptr;
    MimeHeaders_free(hdrs);
    return status;
  }
  // Set last: until the child has begun, the type stays at the text value that CloseSubpart left.
  uty->subpartType = ttype;
  return 0;
}

// Asks the options' callback for a type by file name. The callback's string is released with
// free(), and fallback stands when there is no callback, no name or no answer.
static std::string FileType(MimeObject* obj, const std::string& name, const char* fallback) {
  MimeDisplayOptions* opt = obj->options;
  std::string type = fallback;
  if (opt && opt->file_type_fn && !name.empty()) {
    if (char* t = opt->file_type_fn(name.c_str(), opt->stream_closure)) {
      type = t;
      free(t);
    }
  }
  return type;
}

static int ParseLineInState(const char* line, int32_t length, MimeObject* obj) {
  MimeUntypedText* uty = AsUntyped(obj);
  MimeDisplayOptions* opt = obj->options;
  if (!line || length <= 0) return MIME_ERROR;
  // Without HTML output the line is written as it came and no child is opened, so encoded blocks
  // go out undecoded.
  if (obj->output_p && opt && !opt->write_html_p && opt->output_fn) return MimeObject_write(obj, line, length, true);

  std::string name;
  bool beginLine = true;
  int status = 0;
  // A piece of a long line is text: no begin line is that long.
  if (obj->line_pieces.more || obj->line_pieces.rest) {
    beginLine = false;
  } else if (UuBeginLine(line, length, name)) {
    // Begin lines are looked for in every state, so one met inside text or inside another block
    // closes that child first. The temporary string behind c_str() lives until the call returns.
    status = OpenSubpart(obj, MimeUntypedTextSubpartTypeUUE, FileType(obj, name, "").c_str(), "x-uuencode", name,
                         nullptr);
  } else if (YEncBeginLine(line, length, name)) {
    status = OpenSubpart(obj, MimeUntypedTextSubpartTypeYEnc, FileType(obj, name, "").c_str(), "x-yencode", name,
                         nullptr);
  } else if (BinHexBeginLine(line, length)) {
    status = OpenSubpart(obj, MimeUntypedTextSubpartTypeBinhex, "application/mac-binhex40", nullptr, "", nullptr);
  } else {
    beginLine = false;
  }
  if (status < 0) return status;

  if (!uty->openSubpart) {
    if (!beginLine) {
      // Blank lines do not open a text part; otherwise the empty line after an encoded block would
      // become a part of its own.
      if (line[0] == '\r' || line[0] == '\n') return 0;
      status = OpenSubpart(obj, MimeUntypedTextSubpartTypeText, "text/plain", nullptr, "", nullptr);
      if (status < 0) return status;
    }
    if (!uty->openSubpart) return 0;  // past the part limit
  }

  // The child gets its begin line and its end line too, not just the data between them.
  status = uty->openSubpart->clazz->parse_buffer(line, length, uty->openSubpart);
  if (status < 0) return status;
  // A begin line must not reach the end test: the BinHex marker has 45 characters, neither 0 nor
  // 64, and would close its own part at once.
  if (beginLine) return 0;

  bool end = false;
  switch (uty->subpartType) {
    case MimeUntypedTextSubpartTypeUUE:
      // Only the first three characters count, and the first must be a small e.
      end = length >= 3 && line[0] == 'e' && (line[1] == 'n' || line[1] == 'N') && (line[2] == 'd' || line[2] == 'D');
      break;
    case MimeUntypedTextSubpartTypeYEnc:
      end = length > 10 && !strncmp(line, "=yend size=", 11);
      break;
    case MimeUntypedTextSubpartTypeBinhex: {
      int32_t n = length;
      if (n > 0 && line[n - 1] == '\n') --n;
      if (n > 0 && line[n - 1] == '\r') --n;
      // A full BinHex line has 64 characters and blank lines are let through, so any other length
      // marks the last line: 64 keeps the part open, 30 closes it.
      end = n != 0 && n != 64;
      break;
    }
    default:
      break;
  }
  return end ? CloseSubpart(obj) : 0;
}

static int MimeUntypedText_parse_line(const char* line, int32_t length, MimeObject* obj) {
  int status = ParseLineInState(line, length, obj);
  // Text lines are data and may come in pieces; encoded parts keep whole
  // lines for their end lines.
  MimeUntypedText* uty = AsUntyped(obj);
  // Worked out after the line was handled, because that line may have opened or closed a part. A
  // bound of 0 asks for whole lines.
  bool text = !uty->openSubpart || uty->subpartType == MimeUntypedTextSubpartTypeText;
  obj->line_pieces.bound = text ? MimeLinePieceBytes() : 0;
  return status;
}

static int MimeUntypedTextClassInitialize(MimeObjectClass* oclass) {
  oclass->initialize = MimeUntypedText_initialize;
  oclass->finalize = MimeUntypedText_finalize;
  oclass->parse_begin = MimeUntypedText_parse_begin;
  oclass->parse_line = MimeUntypedText_parse_line;
  return 0;
}

MimeUntypedTextClass mimeUntypedTextClass = {
    {{"MimeUntypedText", sizeof(MimeUntypedText), &mimeContainerClass.object, MimeUntypedTextClassInitialize}}};
