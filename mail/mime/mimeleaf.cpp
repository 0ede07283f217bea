/*
 * Undoes a part's content-transfer-encoding and hands the resulting bytes to the class's
 * parse_decoded_buffer. parse_begin picks a decoder by encoding name, parse_buffer feeds it, and
 * the decoder calls back through DecodedThunk, which dispatches on the object's class so that a
 * subclass can replace the handler. Without a decoder the bytes go straight to that handler. At
 * the end of input the decoder is closed before the root class does its own closing.
 */
#include "mimeleaf.h"

#include <cstring>

#include "mimeopts.h"

#define SUPER (&mimeObjectClass)

static int MimeLeaf_initialize(MimeObject*);
static void MimeLeaf_finalize(MimeObject*);
static int MimeLeaf_parse_begin(MimeObject*);
static int MimeLeaf_parse_buffer(const char*, int32_t, MimeObject*);
static int MimeLeaf_parse_line(const char*, int32_t, MimeObject*);
static int MimeLeaf_close_decoder(MimeObject*);
static int MimeLeaf_parse_eof(MimeObject*, bool);
static bool MimeLeaf_displayable_inline_p(MimeObjectClass*, MimeHeaders*);

static int MimeObjectOutputType(MimeObject* obj) { return obj->options ? obj->options->format_out : -1; }

// The root's parse_buffer is kept in the parse_decoded_buffer slot because this class puts its own
// decoding version in parse_buffer. Going through the object's parse_buffer again would send
// decoded bytes back into the decoder.
static int MimeLeafClassInitialize(MimeObjectClass* oclass) {
  MimeLeafClass* clazz = reinterpret_cast<MimeLeafClass*>(oclass);
  oclass->initialize = MimeLeaf_initialize;
  oclass->finalize = MimeLeaf_finalize;
  oclass->parse_begin = MimeLeaf_parse_begin;
  oclass->parse_buffer = MimeLeaf_parse_buffer;
  oclass->parse_line = MimeLeaf_parse_line;
  oclass->parse_eof = MimeLeaf_parse_eof;
  oclass->displayable_inline_p = MimeLeaf_displayable_inline_p;
  clazz->close_decoder = MimeLeaf_close_decoder;
  // Line assembly into parse_line, as the root class does it.
  clazz->parse_decoded_buffer = SUPER->parse_buffer;
  // Lets the quoted-printable decoder see whether a part is displayed.
  MimeTransferDecoder_SetOutputTypeProc(MimeObjectOutputType);
  return 0;
}

MimeLeafClass mimeLeafClass = {{"MimeLeaf", sizeof(MimeLeaf), &mimeObjectClass, MimeLeafClassInitialize}};

static int MimeLeaf_initialize(MimeObject* obj) { return SUPER->initialize(obj); }

static void MimeLeaf_finalize(MimeObject* object) {
  MimeLeaf* leaf = reinterpret_cast<MimeLeaf*>(object);
  // Goes through the object's class so that a subclass's end-of-input work still runs when nobody
  // ended the part. If the part is already closed, this class's version returns at once.
  object->clazz->parse_eof(object, false);
  if (leaf->decoder) {
    MimeTransferDecoder_Destroy(leaf->decoder, true);
    leaf->decoder = nullptr;
  }
  SUPER->finalize(object);
}

static int DecodedThunk(const char* buf, int32_t size, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  return reinterpret_cast<MimeLeafClass*>(obj->clazz)->parse_decoded_buffer(buf, size, obj);
}

static int MimeLeaf_parse_begin(MimeObject* obj) {
  MimeLeaf* leaf = reinterpret_cast<MimeLeaf*>(obj);
  const char* enc = obj->encoding;
  // Names match in any letter case. A null or unlisted name, such as "7bit", selects no decoder,
  // and the bytes pass through unchanged.
  if (enc) {
    if (!strcasecmp(enc, "base64")) {
      leaf->decoder = MimeTransferDecoder_CreateBase64(DecodedThunk, obj);
      if (!leaf->decoder) return MIME_OUT_OF_MEMORY;
    } else if (!strcasecmp(enc, "quoted-printable")) {
      leaf->decoder = MimeTransferDecoder_CreateQuotedPrintable(DecodedThunk, obj, obj);
    } else if (!strcasecmp(enc, "x-uuencode") || !strcasecmp(enc, "x-uue") || !strcasecmp(enc, "uuencode") ||
               !strcasecmp(enc, "uue")) {
      leaf->decoder = MimeTransferDecoder_CreateUuencode(DecodedThunk, obj);
      if (!leaf->decoder) return MIME_OUT_OF_MEMORY;
    } else if (!strcasecmp(enc, "x-yencode")) {
      leaf->decoder = MimeTransferDecoder_CreateYenc(DecodedThunk, obj);
      if (!leaf->decoder) return MIME_OUT_OF_MEMORY;
    }
  }
  return SUPER->parse_begin(obj);
}

static int MimeLeaf_parse_buffer(const char* buffer, int32_t size, MimeObject* obj) {
  MimeLeaf* leaf = reinterpret_cast<MimeLeaf*>(obj);
  if (obj->closed_p) return MIME_ERROR;
  // With no output wanted, input is dropped and counted as success, so the decoder never sees it.
  if (!obj->output_p || !obj->options || !obj->options->output_fn) return 0;
  int fmt = obj->options->format_out;
  // These two formats get the bytes still encoded, even when a decoder exists.
  if (leaf->decoder && fmt != nsMimeOutput_nsMimeMessageDecrypt && fmt != nsMimeOutput_nsMimeMessageAttach) {
    // The decoder works in place; the caller's bytes stay untouched.
    if (size <= 0) return 0;
    char stackBuf[4096];
    // A chunk of 4096 bytes fits the stack buffer; one of 4097 is copied to the heap and freed
    // after the write.
    char* copy = size <= static_cast<int32_t>(sizeof stackBuf) ? stackBuf : static_cast<char*>(malloc(size));
    if (!copy) return MIME_OUT_OF_MEMORY;
    memcpy(copy, buffer, size);
    int rv = MimeTransferDecoder_Write(leaf->decoder, copy, size);
    if (copy != stackBuf) free(copy);
    return rv < 0 ? rv : 0;
  }
  return reinterpret_cast<MimeLeafClass*>(obj->clazz)->parse_decoded_buffer(buffer, size, obj);
}

static int MimeLeaf_parse_line(const char*, int32_t, MimeObject*) { return MIME_ERROR; }

static int MimeLeaf_close_decoder(MimeObject* obj) {
  MimeLeaf* leaf = reinterpret_cast<MimeLeaf*>(obj);
  if (!leaf->decoder) return 0;
  MimeTransferDecoder* d = leaf->decoder;
  // Cleared before the destroy call, so that a second close returns 0 and finalize cannot destroy
  // the same decoder again, even if this call fails.
  leaf->decoder = nullptr;
  return MimeTransferDecoder_Destroy(d, false);
}

static int MimeLeaf_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  int status = reinterpret_cast<MimeLeafClass*>(obj->clazz)->close_decoder(obj);
  if (status < 0) return status;
  return SUPER->parse_eof(obj, abort_p);
}

static bool MimeLeaf_displayable_inline_p(MimeObjectClass*, MimeHeaders*) { return true; }
