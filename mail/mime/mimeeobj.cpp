#include "mimeeobj.h"

#include <cstdlib>

#include "mimei.h"
#include "mimeopts.h"

#define SUPER (&mimeLeafClass.object)

static int MimeExternalObject_initialize(MimeObject* obj) { return SUPER->initialize(obj); }
static void MimeExternalObject_finalize(MimeObject* obj) { SUPER->finalize(obj); }

static int MimeExternalObject_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  if (obj->output_p && opt && !opt->write_html_p && opt->state && !opt->state->first_data_written_p) {
    status = MimeObject_output_init(obj, nullptr);
    if (status < 0) return status;
  }
  if (opt && opt->write_html_p && opt->output_fn) {
    // Shown through the attachment list; only check that the part can be
    // addressed.
    char* id = mime_part_address(obj);
    if (!id) return MIME_OUT_OF_MEMORY;
    char* url = nullptr;
    if (opt->url) {
      char* imapPart = opt->missing_parts ? mime_imap_part_address(obj) : nullptr;
      url = imapPart ? mime_set_url_imap_part(opt->url, imapPart, id) : mime_set_url_part(opt->url, id, true);
      free(imapPart);
    }
    bool failed = opt->url && !url;
    free(url);
    free(id);
    if (failed) return MIME_OUT_OF_MEMORY;
  }
  return 0;
}

static int MimeExternalObject_parse_buffer(const char* buffer, int32_t size, MimeObject* obj) {
  if (obj->closed_p) return MIME_ERROR;
  if (obj->output_p && obj->options && !obj->options->write_html_p) return SUPER->parse_buffer(buffer, size, obj);
  return 0;
}

static int MimeExternalObject_parse_decoded_buffer(const char* buf, int32_t size, MimeObject* obj) {
  if (obj->output_p && obj->options && !obj->options->write_html_p) return MimeObject_write(obj, buf, size, true);
  return MIME_ERROR;
}

static int MimeExternalObject_parse_line(const char*, int32_t, MimeObject*) { return MIME_ERROR; }
static bool MimeExternalObject_displayable_inline_p(MimeObjectClass*, MimeHeaders*) { return false; }

static int MimeExternalObjectClassInitialize(MimeObjectClass* oclass) {
  MimeLeafClass* lclass = reinterpret_cast<MimeLeafClass*>(oclass);
  oclass->initialize = MimeExternalObject_initialize;
  oclass->finalize = MimeExternalObject_finalize;
  oclass->parse_begin = MimeExternalObject_parse_begin;
  oclass->parse_buffer = MimeExternalObject_parse_buffer;
  oclass->parse_line = MimeExternalObject_parse_line;
  oclass->displayable_inline_p = MimeExternalObject_displayable_inline_p;
  lclass->parse_decoded_buffer = MimeExternalObject_parse_decoded_buffer;
  return 0;
}

MimeExternalObjectClass mimeExternalObjectClass = {
    {{"MimeExternalObject", sizeof(MimeExternalObject), &mimeLeafClass.object, MimeExternalObjectClassInitialize}}};
