#include "mimeextb.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mimehdrs.h"
#include "mimeopts.h"

#define SUPER (&mimeObjectClass)

static MimeExternalBody* AsExternalBody(MimeObject* obj) { return reinterpret_cast<MimeExternalBody*>(obj); }

static int MimeExternalBody_initialize(MimeObject* obj) { return SUPER->initialize(obj); }

static void MimeExternalBody_finalize(MimeObject* obj) {
  MimeExternalBody* bod = AsExternalBody(obj);
  MimeHeaders_free(bod->bodyHeaders);
  bod->bodyHeaders = nullptr;
  free(bod->body);
  bod->body = nullptr;
  bod->bodyLength = bod->bodySize = 0;
  SUPER->finalize(obj);
}

static int MimeExternalBody_parse_line(const char* line, int32_t length, MimeObject* obj) {
  MimeExternalBody* bod = AsExternalBody(obj);
  MimeDisplayOptions* opt = obj->options;
  if (!line || length <= 0) return MIME_ERROR;
  if (!obj->output_p) return 0;
  if (opt && !opt->write_html_p && opt->output_fn) return MimeObject_write(obj, line, length, true);
  if (!bod->body) {
    if (!bod->bodyHeaders) {
      bod->bodyHeaders = MimeHeaders_new();
      if (!bod->bodyHeaders) return MIME_OUT_OF_MEMORY;
    }
    int status = MimeHeaders_parse_line(line, length, bod->bodyHeaders);
    if (status < 0) return status;
    if (line[0] == '\r' || line[0] == '\n') {
      bod->body = mime_strdup("");
      if (!bod->body) return MIME_OUT_OF_MEMORY;
      bod->bodyLength = 0;
      bod->bodySize = 1;
    }
    return 0;
  }
  if (static_cast<int64_t>(bod->bodyLength) + length + 1 > INT32_MAX) return MIME_OUT_OF_MEMORY;
  if (mime_GrowBuffer(bod->bodyLength + length + 1, 1, 1024, &bod->body, &bod->bodySize) < 0)
    return MIME_OUT_OF_MEMORY;
  memcpy(bod->body + bod->bodyLength, line, length);
  bod->bodyLength += length;
  bod->body[bod->bodyLength] = 0;
  return 0;
}

static int MimeExternalBody_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (!abort_p && obj->output_p && opt && opt->write_html_p) {
    // The reference is shown through the headers of the part.
    opt->fancy_headers_p = true;
    opt->headers = MimeHeadersAll;
  }
  return 0;
}

static bool MimeExternalBody_displayable_inline_p(MimeObjectClass*, MimeHeaders* hdrs) {
  char* ct = hdrs ? MimeHeaders_get(hdrs, HEADER_CONTENT_TYPE, false, false) : nullptr;
  char* at = ct ? MimeHeaders_get_parameter(ct, "access-type", nullptr, nullptr) : nullptr;
  free(ct);
  bool inlinep = false;
  if (at) {
    if (!strcasecmp(at, "ftp") || !strcasecmp(at, "anon-ftp") || !strcasecmp(at, "local-file") ||
        !strcasecmp(at, "mail-server") || !strcasecmp(at, "url")) {
      inlinep = true;
    } else if (!strcasecmp(at, "afs")) {
      struct stat st;
      inlinep = stat("/afs/.", &st) == 0 && S_ISDIR(st.st_mode);
    }
    free(at);
  }
  return inlinep;
}

static int MimeExternalBodyClassInitialize(MimeObjectClass* oclass) {
  oclass->initialize = MimeExternalBody_initialize;
  oclass->finalize = MimeExternalBody_finalize;
  oclass->parse_line = MimeExternalBody_parse_line;
  oclass->parse_eof = MimeExternalBody_parse_eof;
  oclass->displayable_inline_p = MimeExternalBody_displayable_inline_p;
  return 0;
}

MimeExternalBodyClass mimeExternalBodyClass = {
    {"MimeExternalBody", sizeof(MimeExternalBody), &mimeObjectClass, MimeExternalBodyClassInitialize}};
