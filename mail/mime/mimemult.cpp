// Multipart bodies: boundaries, part headers, one child per part, and
// the deletion and detachment of parts when attachments are stripped.
#include "mimemult.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "mimebridge.h"
#include "mimeeobj.h"
#include "mimemalt.h"
#include "mimemrel.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimeopts.h"
#include "mimesvc.h"

// Splits a multipart body line by line: parse_line asks check_boundary about a line, then acts on
// mult->state, which runs from preamble through headers and part lines to epilogue. A separator
// closes the open child and starts a header block; the empty line after it makes the child, and
// later lines go to that child with their line end held back. These steps go through the class
// table, so a subclass can replace one alone. When attachments are stripped, the same walk copies
// the message out and replaces the listed parts, guided by the parse state that nested multiparts
// share.
#define SUPER (&mimeContainerClass.object)

static MimeMultipartClass* MClass(MimeObject* obj) { return reinterpret_cast<MimeMultipartClass*>(obj->clazz); }

// Without a boundary parameter mult->boundary stays null and check_boundary finds nothing, so the
// whole body counts as preamble and yields no child.
static int MimeMultipart_initialize(MimeObject* object) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(object);
  if (char* ct = MimeHeaders_get(object->headers, HEADER_CONTENT_TYPE, false, false)) {
    mult->boundary = MimeHeaders_get_parameter(ct, HEADER_PARM_BOUNDARY, nullptr, nullptr, object->options);
    free(ct);
  }
  mult->state = MimeMultipartPreamble;
  return SUPER->initialize(object);
}

// parse_eof comes first because a line still in the buffer may be a boundary or a header line, and
// parsing it needs both boundary and hdrs.
static void MimeMultipart_finalize(MimeObject* object) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(object);
  object->clazz->parse_eof(object, false);
  free(mult->boundary);
  mult->boundary = nullptr;
  MimeHeaders_free(mult->hdrs);
  mult->hdrs = nullptr;
  SUPER->finalize(object);
}

static MimeObject* LastChild(MimeObject* obj) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  return cont->nchildren > 0 ? cont->children[cont->nchildren - 1] : nullptr;
}

// The hook argument is evaluated before opt is tested in here, which is why callers write "opt &&
// opt->..." for it.
static bool DecomposeActive(MimeDisplayOptions* opt, bool hook) {
  return opt && opt->decompose_file_p && opt->is_multipart_msg && hook;
}

// Asked again when a part is opened, fed and closed. The answer has to be the same each time for
// one child, or the init, output and close hooks would not pair up. A nested multipart does not
// qualify, as its own parts are handed on one by one.
static bool DecomposeQualifies(MimeObject* obj, MimeObject* child) {
  // An alternative or related part hands on only the child it shows, and
  // does so itself.
  if (!child || mime_typep(obj, &mimeMultipartAlternativeClass.multipart.container.object) ||
      mime_typep(obj, &mimeMultipartRelatedClass.multipart.container.object))
    return false;
  if (mime_typep(child, &mimeMultipartClass.container.object)) return false;
  if (mime_typep(child, &mimeExternalObjectClass.leaf.object) && child->content_type &&
      !strcmp(child->content_type, "text/x-vcard"))
    return false;
  return true;
}

// Decides for the part about to start whether it is stripped, and records that in the shared
// state. The flag is reset first, so a part that is not listed ends the stripping begun by an
// earlier one.
static bool StripListMatches(MimeParseState* state, const std::string& number) {
  state->stripping_part = false;
  for (int32_t i = 0; i < state->strip_count; ++i) {
    const char* e = state->strip_list[i];
    size_t n = strlen(e);
    // An entry covers the part and what lies below it: "1.2" matches "1.2" and "1.2.1", but not
    // "1.20", where the next character is no dot. Parts inside a stripped multipart therefore stay
    // stripped when their own boundaries are checked.
    if (!number.compare(0, n, e) && (number.size() == n || number[n] == '.')) {
      state->stripping_part = true;
      free(state->detach_target);
      // The first detach_count entries have a target and are detached; for later ones the empty
      // target tells WriteReplacementHeaders that the part is deleted.
      state->detach_target = mime_strdup(i < state->detach_count ? state->detach_targets[i] : "");
      return true;
    }
  }
  return false;
}

// A value for name="..." or filename="...": quotes and backslashes
// escaped, line ends and other control bytes dropped.
static std::string QuotedValue(const std::string& s) {
  std::string r;
  for (unsigned char c : s) {
    // A line end kept here would cut the header line in two.
    if (c < 0x20 || c == 0x7f) continue;
    // For example, a"b becomes a\"b, so the quote does not end the parameter early.
    if (c == '"' || c == '\\') r += '\\';
    r += static_cast<char>(c);
  }
  return r;
}

static bool IsAscii(const std::string& s) {
  // The loop variable is unsigned because a plain char may be signed, and then no byte would
  // compare as 0x80 or more.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// RFC 2231 extended value in UTF-8.
static std::string ExtendedValue(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r = "UTF-8''";
  for (unsigned char c : s) {
    // Bytes outside this set become a percent sign and two hex digits: an e with acute accent, C3
    // A9 in UTF-8, gives %C3%A9. Nothing is converted, so the name has to be UTF-8 already to
    // match the label.
    if (isalnum(c) || strchr("!#$&+-.^_`|~", c)) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    }
  }
  return r;
}

// `param`="prefix+name", or param*=UTF-8''... for a non-ASCII name.
static std::string NameParameter(const char* param, const char* prefix, const std::string& name) {
  // The prefix is joined before the test, so it takes the same form as the name; in the extended
  // form "Deleted: " becomes "Deleted%3A%20".
  std::string full = std::string(prefix) + name;
  if (IsAscii(full)) return std::string(param) + "=\"" + QuotedValue(full) + "\"";
  return std::string(param) + "*=" + ExtendedValue(full);
}

static int WriteString(MimeObject* obj, const std::string& s) {
  return MimeObject_write(obj, s.data(), static_cast<int32_t>(s.size()), true);
}

// Writes a new header block in place of the part's own. A non-empty detach_target means detached:
// the original Content-Type is kept and the target is named. Otherwise the part is deleted and
// becomes a small text part of its own type.
static int WriteReplacementHeaders(MimeObject* obj, MimeHeaders* hdrs, MimeParseState* state) {
  char* n = MimeHeaders_get_name(hdrs, obj->options);
  std::string name = n ? n : "";
  free(n);
  std::string out;
  if (state->detach_target && *state->detach_target) {
    if (char* ct = MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false)) {
      out += std::string("Content-Type: ") + ct + "\n";
      free(ct);
    }
    out += "Content-Disposition: attachment; " + NameParameter("filename", "", name) + "\n";
    out += std::string("X-Divovid-External-Attachment-URL: ") + state->detach_target + "\n";
    out += "X-Divovid-Altered: AttachmentDetached; date=\"";
  } else {
    out += "Content-Type: text/x-divo-deleted; " + NameParameter("name", "Deleted: ", name) + "\n";
    out += "Content-Transfer-Encoding: 8bit\n";
    out += "Content-Disposition: inline; " + NameParameter("filename", "Deleted: ", name) + "\n";
    out += "X-Divovid-Altered: AttachmentDeleted; date=\"";
  }
  char date[128];
  time_t now = time(nullptr);
  struct tm tmNow;
  localtime_r(&now, &tmNow);
  // The names come from fixed tables because those of strftime change with the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  snprintf(date, sizeof date, "%s %s %02d %02d:%02d:%02d %d", kDays[tmNow.tm_wday], kMonths[tmNow.tm_mon],
           tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec, tmNow.tm_year + 1900);
  out += date;
  out += "\"\n";
  // The leading line end closes the new header block, so the original headers after it become the
  // text of the part.
  out += "\nThe original MIME headers for this attachment are:\n";
  int status = WriteString(obj, out);
  if (status < 0) return status;
  if (hdrs->all_headers_fp > 0) status = MimeObject_write(obj, hdrs->all_headers, hdrs->all_headers_fp, true);
  return status < 0 ? status : 0;
}

// Makes the child for the headers just read, adds it to the container and starts it. A return of 0
// does not prove that a child was made: past the part limit, or in a subclass that delays its
// child, there is none, and the caller compares the child count.
static int MimeMultipart_create_child(MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  char* ct = mult->hdrs ? MimeHeaders_get(mult->hdrs, HEADER_CONTENT_TYPE, true, false) : nullptr;
  const char* dct = MClass(obj)->default_part_type;
  mult->state = MimeMultipartPartFirstLine;
  bool skipped = false;
  // The part's own type wins, then the default of the class, then text/plain.
  MimeObject* body = mime_create_child(obj, ct && *ct ? ct : (dct ? dct : "text/plain"), mult->hdrs, obj->options,
                                       &skipped);
  free(ct);
  if (!body) {
    if (skipped) {
      // Past the part limit: the rest of this part is dropped.
      mult->state = MimeMultipartSkipPartLine;
      return 0;
    }
    return MIME_OUT_OF_MEMORY;
  }
  int status = reinterpret_cast<MimeContainerClass*>(obj->clazz)->add_child(obj, body);
  if (status < 0) {
    // The container did not take the child, so it is still ours to free.
    mime_free(body);
    return status;
  }
  MimeDisplayOptions* opt = obj->options;
  if (DecomposeActive(opt, opt && opt->decompose_file_init_fn) && DecomposeQualifies(obj, body)) {
    status = opt->decompose_file_init_fn(opt->stream_closure, mult->hdrs);
    if (status < 0) return status;
  }
  body->output_p = MClass(obj)->output_child_p(obj, body);
  if (body->output_p) {
    status = body->clazz->parse_begin(body);
    if (status < 0) return status;
  }
  return 0;
}

static bool MimeMultipart_output_child_p(MimeObject* obj, MimeObject* child) {
  if (obj->options && obj->options->write_html_p) return true;
  return !child->content_type || strcasecmp(child->content_type, "multipart/appledouble");
}

// mult->hdrs doubles as the sign that a part is open: it is freed here, and a second call finds
// null and does nothing. The child gets parse_eof before parse_end, and the decompose hook is
// closed only after both.
static int MimeMultipart_close_child(MimeObject* object) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(object);
  if (!mult->hdrs) return 0;
  MimeHeaders_free(mult->hdrs);
  mult->hdrs = nullptr;
  MimeObject* kid = LastChild(object);
  if (kid) {
    int status = kid->clazz->parse_eof(kid, false);
    if (status < 0) return status;
    status = kid->clazz->parse_end(kid, false);
    if (status < 0) return status;
    MimeDisplayOptions* opt = object->options;
    if (DecomposeActive(opt, opt && opt->decompose_file_close_fn) && DecomposeQualifies(object, kid)) {
      status = opt->decompose_file_close_fn(opt->stream_closure);
      if (status < 0) return status;
    }
  }
  return 0;
}

// The line end before a boundary belongs to the boundary, but whether one follows is known only at
// the next line. So a line is passed on without its end, and "\n" is sent ahead of the next line.
// For "a", "b" and a boundary the child gets "a", "\n" and "b". A decompose hook instead gets the
// line whole.
static int MimeMultipart_parse_child_line(MimeObject* obj, const char* line, int32_t length, bool first_line_p) {
  MimeObject* kid = LastChild(obj);
  if (!kid) return MIME_ERROR;
  MimeDisplayOptions* opt = obj->options;
  if (DecomposeActive(opt, opt && opt->decompose_file_output_fn) && DecomposeQualifies(obj, kid))
    return opt->decompose_file_output_fn(line, length, opt->stream_closure);
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  int32_t full = length;
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  // Remembered for parse_eof, which delivers this line end if the body stops without a boundary. A
  // piece of a long line has none and sets it to false.
  mult->held_newline = length < full;
  if (!first_line_p) {
    int status = kid->clazz->parse_buffer("\n", 1, kid);
    if (status < 0) return status;
  }
  return kid->clazz->parse_buffer(line, length, kid);
}

// Whether the line a multipart holds unfinished is its own terminator:
// lines reach a nested part one line late (their line end travels with
// the next line), so after "--inner--" it is closed already.
static bool PendingTerminator(MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  if (!mult->boundary || obj->line_pieces.rest || obj->ibuffer_fp < 4 || obj->ibuffer[0] != '-' ||
      obj->ibuffer[1] != '-')
    return false;  // the rest of a long line is no line of its own
  int32_t length = obj->ibuffer_fp;
  while (length > 2 && !(static_cast<unsigned char>(obj->ibuffer[length - 1]) & 0x80) &&
         isspace(static_cast<unsigned char>(obj->ibuffer[length - 1])))
    --length;
  int32_t blen = static_cast<int32_t>(strlen(mult->boundary));
  // Two dashes on each side make the length boundary + 4: for the boundary "inner", "--inner--"
  // has 9 characters.
  return length == blen + 4 && obj->ibuffer[length - 1] == '-' && obj->ibuffer[length - 2] == '-' &&
         !memcmp(obj->ibuffer + 2, mult->boundary, blen);
}

// Nested multiparts, innermost first, without recursion: the line goes
// to the deepest open multipart whose boundary it is.
static MimeMultipartBoundaryType MimeMultipart_check_boundary(MimeObject* obj, const char* line, int32_t length) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  if (!mult->boundary || length < 2 || line[0] != '-' || line[1] != '-') return MimeMultipartBoundaryTypeNone;
  int32_t blen = static_cast<int32_t>(strlen(mult->boundary));
  while (length > 2 && !(static_cast<unsigned char>(line[length - 1]) & 0x80) &&
         isspace(static_cast<unsigned char>(line[length - 1])))
    --length;
  // The length is compared as well as the dashes, because a boundary may itself end in "--". With
  // the boundary "ab--" the line "--ab--" has 6 characters, not 8, and is a separator.
  bool term_p = length == blen + 4 && line[length - 1] == '-' && line[length - 2] == '-';

  MimeObject* kid = LastChild(obj);
  for (int depth = 0; kid && depth < kMimeMaxNestingDepth; ++depth) {
    if (!mime_typep(kid, &mimeMultipartClass.container.object)) break;
    MimeMultipart* km = reinterpret_cast<MimeMultipart*>(kid);
    // A nested multipart that has ended, or will as soon as its held line is parsed, no longer
    // claims lines, so the outer boundary can match.
    if (km->state == MimeMultipartEpilogue || PendingTerminator(kid)) break;
    if (MClass(kid)->check_boundary == MimeMultipart_check_boundary) {
      // Same rule: compare this level's boundary directly and go down.
      if (km->boundary) {
        int32_t klen = static_cast<int32_t>(strlen(km->boundary));
        int32_t l = length;
        if (l == klen + 4 && line[l - 1] == '-' && line[l - 2] == '-') l -= 2;
        // The line is a boundary of a deeper multipart. To this level it is ordinary content that
        // must reach the child, so the answer here is none.
        if (l - 2 == klen && !memcmp(line + 2, km->boundary, klen)) return MimeMultipartBoundaryTypeNone;
      }
      kid = LastChild(kid);
      continue;
    }
    // A class with its own boundary rule is asked through its table, and the walk ends there
    // because its children are its own affair.
    if (MClass(kid)->check_boundary(kid, line, length) != MimeMultipartBoundaryTypeNone)
      return MimeMultipartBoundaryTypeNone;
    break;
  }
  // Without the closing dashes both kinds compare alike: for "abc", "--abc--" shrinks from 7 to 5,
  // and 5 - 2 is the boundary's length.
  if (term_p) length -= 2;
  if (length - 2 == blen && !memcmp(line + 2, mult->boundary, blen))
    return term_p ? MimeMultipartBoundaryTypeTerminator : MimeMultipartBoundaryTypeSeparator;
  return MimeMultipartBoundaryTypeNone;
}

// Only the first child can set the charset, and only if it counts as the message body. The emitter
// is told in any case, the window only when no charset override is in force.
static void NotifyCharset(MimeObject* obj, MimeMultipart* mult) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  bool isBody;
  if (cont->nchildren == 1) {
    bool altOrRelated = false;
    isBody = MimeObjectIsMessageBody(obj, &altOrRelated);
  } else {
    isBody = false;  // alternatives are a class of their own, later
  }
  if (!isBody || !obj->options || !mult->hdrs) return;
  char* ct = MimeHeaders_get(mult->hdrs, HEADER_CONTENT_TYPE, false, false);
  char* cs = ct ? MimeHeaders_get_parameter(ct, HEADER_PARM_CHARSET, nullptr, nullptr, obj->options) : nullptr;
  if (cs) {
    mimeEmitterUpdateCharacterSet(obj->options, cs);
    if (!obj->options->override_charset) SetMailCharacterSetToMsgWindow(obj, cs);
  }
  free(cs);
  free(ct);
}

// Handles one line or one piece of a long line. A boundary is dealt with first and returns early;
// any other line is treated by state. The stripping output at the end looks at the state after the
// switch, not before it.
static int ParseLineInState(const char* line, int32_t length, MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  // A line is bytes with a length: one that begins with a NUL is data.
  if (!line || length <= 0 || obj->closed_p) return MIME_ERROR;
  MimeDisplayOptions* opt = obj->options;
  bool stripping = opt && opt->format_out == nsMimeOutput_nsMimeMessageAttach;
  // Raw output copies the body through unparsed, so no children are made in this mode.
  if (obj->output_p && opt && !opt->write_html_p && opt->output_fn && !stripping)
    return MimeObject_write(obj, line, length, true);

  // A boundary line is short: a piece of a long line is never one.
  const bool piece = obj->line_pieces.more || obj->line_pieces.rest;
  MimeMultipartBoundaryType boundary = mult->state == MimeMultipartEpilogue || piece
                                           ? MimeMultipartBoundaryTypeNone
                                           : MClass(obj)->check_boundary(obj, line, length);
  MimeParseState* state = opt ? opt->state : nullptr;
  int status = 0;
  if (boundary != MimeMultipartBoundaryTypeNone) {
    // The line end held back from the child was part of this boundary, so parse_eof must not
    // deliver it later.
    mult->held_newline = false;
    bool endedPart = mult->state != MimeMultipartPreamble;
    if (endedPart) {
      status = MClass(obj)->close_child(obj);
      if (status < 0) return status;
    }
    if (boundary == MimeMultipartBoundaryTypeTerminator) {
      mult->state = MimeMultipartEpilogue;
    } else {
      mult->state = MimeMultipartHeaders;
      MimeHeaders_free(mult->hdrs);
      mult->hdrs = MimeHeaders_new();
      if (!mult->hdrs) return MIME_OUT_OF_MEMORY;
      if (state && state->strip_count > 0) {
        char* addr = mime_part_address(obj);
        if (!addr) return MIME_OUT_OF_MEMORY;
        // The child does not exist yet, so its number is the count plus one: with address "1" and
        // two children, the next part is "1.3".
        std::string number = std::string(addr) + "." +
                             std::to_string(reinterpret_cast<MimeContainer*>(obj)->nchildren + 1);
        free(addr);
        StripListMatches(state, number);
      }
    }
    if (stripping) {
      // The child did not get the line end before the boundary and so could not write it; it is
      // put back here to keep the boundary on a line of its own.
      if (endedPart) {
        status = MimeObject_write(obj, "\n", 1, true);
        if (status < 0) return status;
      }
      return MimeObject_write(obj, line, length, true);
    }
    return 0;
  }

  switch (mult->state) {
    case MimeMultipartPreamble:
    case MimeMultipartEpilogue:
    case MimeMultipartSkipPartLine:
      break;
    case MimeMultipartHeaders: {
      status = MimeHeaders_parse_line(line, length, mult->hdrs, &obj->line_pieces);
      if (status < 0) return status;
      // The rest of a long header line can consist of just its line end. That is not the empty
      // line that ends the headers, so pieces marked rest are left out.
      if (!obj->line_pieces.rest && (*line == '\r' || *line == '\n')) {
        if (state && state->stripping_part && stripping) {
          status = WriteReplacementHeaders(obj, mult->hdrs, state);
          if (status < 0) return status;
        }
        // The count is compared because create_child may succeed without adding a child, and
        // LastChild would then be the previous part.
        int32_t before = reinterpret_cast<MimeContainer*>(obj)->nchildren;
        status = MClass(obj)->create_child(obj);
        if (status < 0) return status;
        if (reinterpret_cast<MimeContainer*>(obj)->nchildren > before) {
          MimeObject* kid = LastChild(obj);
          // The stripped part is still parsed, which keeps the boundaries in step, but writes
          // nothing.
          if (kid->output_p && state && state->stripping_part) kid->output_p = false;
          NotifyCharset(obj, mult);
        }
      }
      break;
    }
    case MimeMultipartPartFirstLine:
      status = MClass(obj)->parse_child_line(obj, line, length, true);
      if (status < 0) return status;
      mult->state = MimeMultipartPartLine;
      break;
    case MimeMultipartPartLine:
      // The rest of a line follows its start with no line end between.
      status = MClass(obj)->parse_child_line(obj, line, length, obj->line_pieces.rest);
      if (status < 0) return status;
      break;
    default:
      return MIME_ERROR;
  }
  // Copies preamble, headers and epilogue as they came. Body lines are left out because the state
  // is PartLine by now, even for the first of them, and the child writes those. A stripped part's
  // headers are left out too, as its replacement was written above.
  if (stripping && !(state && state->stripping_part) && mult->state != MimeMultipartPartLine) {
    status = MimeObject_write(obj, line, length, false);
    if (status < 0) return status;
  }
  return 0;
}

static int MimeMultipart_parse_line(const char* line, int32_t length, MimeObject* obj) {
  int status = ParseLineInState(line, length, obj);
  // Every line may come in pieces: part headers keep what fits in their
  // block, and a piece is never taken for a boundary.
  obj->line_pieces.bound = MimeLinePieceBytes();
  return status;
}

// Parses a last line that has no line end, then finishes an open child. If that line was the
// closing boundary, the state is epilogue by now and the child was closed on the way.
static int MimeMultipart_parse_eof(MimeObject* obj, bool abort_p) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  if (obj->closed_p) return 0;
  if (!abort_p && obj->ibuffer_fp > 0) {
    int status = obj->clazz->parse_line(obj->ibuffer, obj->ibuffer_fp, obj);
    obj->ibuffer_fp = 0;
    if (status < 0) {
      // Keeps a later call, such as the one in finalize, from parsing on after the failure.
      obj->closed_p = true;
      return status;
    }
  }
  MimeObject* kid = LastChild(obj);
  if (kid && (mult->state == MimeMultipartPartLine || mult->state == MimeMultipartPartFirstLine)) {
    // An aborted parse gets no extra line end, nor does a child that is already closed. After "a"
    // with its line end and then the end of the body, the child has received "a" and now gets
    // "\n".
    if (!abort_p && mult->held_newline && !kid->closed_p) {
      // No terminator came: the last line end is the part's.
      mult->held_newline = false;
      int status = kid->clazz->parse_buffer("\n", 1, kid);
      if (status < 0) return status;
    }
    int status = kid->clazz->parse_eof(kid, abort_p);
    if (status < 0) return status;
  }
  return SUPER->parse_eof(obj, abort_p);
}

// default_part_type is left unset here, and create_child then falls back to text/plain.
static int MimeMultipartClassInitialize(MimeObjectClass* oclass) {
  MimeMultipartClass* mclass = reinterpret_cast<MimeMultipartClass*>(oclass);
  oclass->initialize = MimeMultipart_initialize;
  oclass->finalize = MimeMultipart_finalize;
  oclass->parse_line = MimeMultipart_parse_line;
  oclass->parse_eof = MimeMultipart_parse_eof;
  mclass->create_child = MimeMultipart_create_child;
  mclass->output_child_p = MimeMultipart_output_child_p;
  mclass->close_child = MimeMultipart_close_child;
  mclass->parse_child_line = MimeMultipart_parse_child_line;
  mclass->check_boundary = MimeMultipart_check_boundary;
  return 0;
}

MimeMultipartClass mimeMultipartClass = {
    {{"MimeMultipart", sizeof(MimeMultipart), &mimeContainerClass.object, MimeMultipartClassInitialize}}};

static int NoChanges(MimeObjectClass*) { return 0; }

MimeMultipartClass mimeMultipartMixedClass = {
    {{"MimeMultipartMixed", sizeof(MimeMultipart), &mimeMultipartClass.container.object, NoChanges}}};
MimeMultipartClass mimeMultipartParallelClass = {
    {{"MimeMultipartParallel", sizeof(MimeMultipart), &mimeMultipartClass.container.object, NoChanges}}};

// A digest differs only in the type of a part that names none: create_child then makes a message
// of it instead of plain text.
static int DigestClassInitialize(MimeObjectClass* oclass) {
  reinterpret_cast<MimeMultipartClass*>(oclass)->default_part_type = "message/rfc822";
  return 0;
}
MimeMultipartClass mimeMultipartDigestClass = {
    {{"MimeMultipartDigest", sizeof(MimeMultipart), &mimeMultipartClass.container.object, DigestClassInitialize}}};

// The resource fork is hidden from the display only: raw output and
// attachment stripping keep it, or saving would lose it.
static bool AppleDouble_output_child_p(MimeObject* obj, MimeObject* child) {
  if (!obj->options || !obj->options->write_html_p) return true;
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  // Only the first child can be the hidden one; an application/applefile part in a later place is
  // shown.
  if (cont->nchildren >= 1 && cont->children[0] == child && child->content_type &&
      !strcasecmp(child->content_type, "application/applefile"))
    return false;
  return true;
}

// In raw output the lines are copied through and no child is made that could start the output, so
// it is started here. first_data_written_p keeps this from happening again inside a message whose
// output has already begun.
static int AppleDouble_parse_begin(MimeObject* obj) {
  int status = mimeMultipartClass.container.object.parse_begin(obj);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (obj->output_p && opt && !opt->write_html_p && opt->state && !opt->state->first_data_written_p) {
    status = MimeObject_output_init(obj, nullptr);
    if (status < 0) return status;
  }
  return 0;
}

static int AppleDoubleClassInitialize(MimeObjectClass* oclass) {
  oclass->parse_begin = AppleDouble_parse_begin;
  reinterpret_cast<MimeMultipartClass*>(oclass)->output_child_p = AppleDouble_output_child_p;
  return 0;
}
MimeMultipartClass mimeMultipartAppleDoubleClass = {{{"MimeMultipartAppleDouble", sizeof(MimeMultipart),
                                                      &mimeMultipartClass.container.object,
                                                      AppleDoubleClassInitialize}}};
