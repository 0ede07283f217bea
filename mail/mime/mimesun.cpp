/*
 * Parses Sun's old mail attachment format as a kind of multipart. The multipart parent drives it:
 * check_boundary recognizes the dashed line, create_child builds an object from the headers of the
 * part, and parse_child_line feeds it the lines that follow. SunPartType translates Sun's type and
 * encoding headers into MIME terms, which create_child stores in the child before its parsing
 * begins.
 */
#include "mimesun.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mimehdrs.h"
#include "mimei.h"
#include "mimeopts.h"

// The multipart parent's function table, for the inherited half of parse_begin and parse_eof.
#define SUPER (&mimeMultipartClass.container.object)

// The child being filled is the one added last; null before the first part.
static MimeObject* LastChild(MimeObject* obj) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  return cont->nchildren > 0 ? cont->children[cont->nchildren - 1] : nullptr;
}

static int MimeSunAttachment_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  MimeObject_write_separator(obj);
  return 0;
}

static int MimeSunAttachment_parse_eof(MimeObject* obj, bool abort_p) {
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  // Left out on an abort, when no further output is expected to follow.
  if (!abort_p) MimeObject_write_separator(obj);
  return 0;
}

// The eleventh character must be the line end, so a line of eleven or more dashes stays content.
// The length is tested first, because line[10] is read.
static MimeMultipartBoundaryType MimeSunAttachment_check_boundary(MimeObject*, const char* line, int32_t length) {
  // Ten dashes and the line end; there is no terminator.
  if (length >= 11 && !strncmp(line, "----------", 10) && (line[10] == '\r' || line[10] == '\n'))
    return MimeMultipartBoundaryTypeSeparator;
  return MimeMultipartBoundaryTypeNone;
}

static int MimeSunAttachment_parse_child_line(MimeObject* obj, const char* line, int32_t length, bool) {
  MimeObject* kid = LastChild(obj);
  // A content line needs a child to go to, so create_child must have succeeded first.
  if (!kid) return MIME_ERROR;
  // Goes through parse_buffer and not parse_line, so the child's own class decides how to decode
  // the bytes and split them into lines.
  return kid->clazz->parse_buffer(line, length, kid);
}

namespace {
struct SunType {
  const char* sun;
  const char* mime;
};
// Searched from the top without regard to case, and the whole name must match. A name not listed
// leaves the type open for the next source.
const SunType kSunTypes[] = {
    {"default", "text/plain"},
    {"default-doc", "text/plain"},
    {"text", "text/plain"},
    {"scribe", "text/plain"},
    {"sgml", "text/plain"},
    {"tex", "text/plain"},
    {"troff", "text/plain"},
    {"c-file", "text/plain"},
    {"h-file", "text/plain"},
    {"readme-file", "text/plain"},
    {"shell-script", "text/plain"},
    {"cshell-script", "text/plain"},
    {"makefile", "text/plain"},
    {"hidden-docs", "text/plain"},
    {"mail-file", "text/plain"},
    {"message", "message/rfc822"},
    {"mail-message", "message/rfc822"},
    {"gif-file", "image/gif"},
    {"jpeg-file", "image/jpeg"},
    {"ppm-file", "image/x-portable-pixmap"},
    {"pgm-file", "image/x-portable-graymap"},
    {"pbm-file", "image/x-portable-bitmap"},
    {"xpm-file", "image/x-xpixmap"},
    {"ilbm-file", "image/ilbm"},
    {"tiff-file", "image/tiff"},
    {"photocd-file", "image/x-photo-cd"},
    {"sun-raster", "image/x-sun-raster"},
    {"audio-file", "audio/basic"},
    {"postscript", "application/postscript"},
    {"postscript-file", "application/postscript"},
    {"framemaker-document", "application/x-framemaker"},
    {"sundraw-document", "application/x-sun-draw"},
    {"sunpaint-document", "application/x-sun-paint"},
    {"sunwrite-document", "application/x-sun-write"},
    {"islanddraw-document", "application/x-island-draw"},
    {"islandpaint-document", "application/x-island-paint"},
    {"islandwrite-document", "application/x-island-write"},
    {"sun-executable", "application/octet-stream"},
    {"default-app", "application/octet-stream"},
};

bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

// The content type and transfer encoding of a Sun part.
static void SunPartType(MimeObject* obj, MimeHeaders* hdrs, std::string& type, std::string& encoding) {
  // Three sources are tried in turn: Sun's type header, the file name, and the octet-stream
  // fallback. The encoding header can then override the result.
  type.clear();
  encoding.clear();
  if (char* sunType = MimeHeaders_get(hdrs, "X-Sun-Data-Type", true, false)) {
    for (const SunType& t : kSunTypes)
      if (!strcasecmp(sunType, t.sun)) {
        type = t.mime;
        break;
      }
    free(sunType);
  }
  MimeDisplayOptions* opt = obj->options;
  if (type.empty() && opt && opt->file_type_fn) {
    if (char* name = MimeHeaders_get_name(hdrs, opt)) {
      char* t = opt->file_type_fn(name, opt->stream_closure);
      free(name);
      // The unknown type is as good as none and must not displace the fallback below.
      if (t && strcasecmp(t, "application/x-unknown-content-type")) type = t;
      free(t);
    }
  }
  if (type.empty()) type = "application/octet-stream";

  char* info = MimeHeaders_get(hdrs, "X-Sun-Encoding-Info", false, false);
  if (!info) return;
  const char* s = info;
  // This leading word, with the commas and blanks after it, is dropped before the list is taken
  // apart.
  if (!strncasecmp(s, "adpcm-compress", 14)) {
    s += 14;
    while (*s && (IsSpace(*s) || *s == ',')) ++s;
  }
  std::string rest = s;
  free(info);
  std::string enc;
  // The last element is the transfer encoding, and the one before it says what the decoded data
  // is. "default-compress, uuencode" gives the type application/x-compress and the encoding
  // x-uuencode. Earlier elements are ignored.
  size_t lastComma = rest.rfind(',');
  if (lastComma != std::string::npos) {
    // With the comma at position 0, lastComma - 1 would wrap round to the largest size_t and the
    // search would find the same comma again.
    size_t prevComma = lastComma == 0 ? std::string::npos : rest.rfind(',', lastComma - 1);
    size_t start = prevComma == std::string::npos ? 0 : prevComma + 1;
    while (start < lastComma && IsSpace(rest[start])) ++start;
    std::string element = rest.substr(start, lastComma - start);
    // True when the element is a beginning of the word, so "comp" counts as compress. The empty
    // element is ruled out because comparing zero bytes succeeds with every word.
    auto is = [&](const char* word) {
      return element.size() <= strlen(word) && !strncasecmp(element.c_str(), word, element.size()) &&
             !element.empty();
    };
    if (is("uuencode"))
      type = "application/x-uuencode";
    else if (is("gzip"))
      type = "application/x-gzip";
    else if (is("compress") || is("default-compress"))
      type = "application/x-compress";
    else
      type = "application/octet-stream";
    size_t e = lastComma + 1;
    while (e < rest.size() && IsSpace(rest[e])) ++e;
    enc = rest.substr(e);
  } else {
    // A single element is only an encoding; the type found above stays.
    enc = rest;
  }
  while (!enc.empty() && IsSpace(enc.back())) enc.pop_back();
  // Nothing names an encoding, so the child gets none.
  if (enc.empty()) return;
  // A name not known here leaves the encoding empty and makes the part octet-stream, since its
  // bytes stay encoded and would not fit the type found before.
  if (!strcasecmp(enc.c_str(), "compress"))
    encoding = "x-compress";
  else if (!strcasecmp(enc.c_str(), "uuencode"))
    encoding = "x-uuencode";
  else if (!strcasecmp(enc.c_str(), "gzip"))
    encoding = "x-gzip";
  else
    type = "application/octet-stream";
}

static int MimeSunAttachment_create_child(MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  // Set first, so the lines after the headers count as content; the skip case below replaces it.
  mult->state = MimeMultipartPartLine;
  std::string type, encoding;
  if (mult->hdrs) SunPartType(obj, mult->hdrs, type, encoding);
  else type = "application/octet-stream";
  // Tells a part left out on purpose from a failed creation, as both return no child.
  bool skipped = false;
  MimeObject* child = mime_create_child(obj, type.c_str(), mult->hdrs, obj->options, &skipped);
  if (!child) {
    if (skipped) {
      // Not an error: the parent goes on and passes over the lines of this part.
      mult->state = MimeMultipartSkipPartLine;
      return 0;
    }
    return MIME_OUT_OF_MEMORY;
  }
  // Both copies are made before the child is changed, so a failure only has to free them and the
  // child, which has no parent's list to leave yet.
  char* ct = mime_strdup(type.c_str());
  char* enc = encoding.empty() ? nullptr : mime_strdup(encoding.c_str());
  if (!ct || (!encoding.empty() && !enc)) {
    free(ct);
    free(enc);
    mime_free(child);
    return MIME_OUT_OF_MEMORY;
  }
  // The child's own strings are replaced by the translated ones, since its headers hold Sun's
  // names. This must come before parse_begin, which may choose a decoder by them.
  free(child->content_type);
  child->content_type = ct;
  free(child->encoding);
  child->encoding = enc;
  int status = reinterpret_cast<MimeContainerClass*>(obj->clazz)->add_child(obj, child);
  if (status < 0) {
    // A child that was not added still belongs to this function. Once added it is the container's,
    // so a failing parse_begin below does not free it.
    mime_free(child);
    return status;
  }
  MimeObject_write_separator(obj);
  return child->clazz->parse_begin(child);
}

// Replaces only what differs from a multipart; the other functions stay as inherited.
static int MimeSunAttachmentClassInitialize(MimeObjectClass* oclass) {
  MimeMultipartClass* mclass = reinterpret_cast<MimeMultipartClass*>(oclass);
  oclass->parse_begin = MimeSunAttachment_parse_begin;
  oclass->parse_eof = MimeSunAttachment_parse_eof;
  mclass->create_child = MimeSunAttachment_create_child;
  mclass->parse_child_line = MimeSunAttachment_parse_child_line;
  mclass->check_boundary = MimeSunAttachment_check_boundary;
  return 0;
}

MimeSunAttachmentClass mimeSunAttachmentClass = {
    {{{"MimeSunAttachment", sizeof(MimeSunAttachment), &mimeMultipartClass.container.object,
       MimeSunAttachmentClassInitialize}}}};
