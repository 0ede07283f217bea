// Opaque crypto containers: the decrypted bytes become a header block and
// a buffered body, parsed as the child once the engine has finished.
#include "mimecryp.h"

#include <cstdlib>
#include <cstring>

#include "mimehdrs.h"
#include "mimei.h"
#include "mimemult.h"
#include "mimeopts.h"

#define SUPER (&mimeContainerClass.object)

static MimeEncryptedClass* EClass(MimeObject* obj) { return reinterpret_cast<MimeEncryptedClass*>(obj->clazz); }

// Runs at the end of parse_eof and again from finalize, so each pointer is cleared once it is
// released. The crypto closure survives the first run and goes only when finalizing.
static void Cleanup(MimeObject* obj, bool finalizing) {
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  if (enc->part_buffer) {
    // Its file, when it spilled, goes with it.
    MimePartBufferDestroy(enc->part_buffer);
    enc->part_buffer = nullptr;
  }
  if (finalizing && enc->crypto_closure) {
    EClass(obj)->crypto_free(enc->crypto_closure);
    enc->crypto_closure = nullptr;
  }
  if (enc->decoder_data) {
    // Passing true abandons what the decoder still holds instead of flushing it; the closure it
    // would write to may be gone by now.
    MimeTransferDecoder_Destroy(enc->decoder_data, true);
    enc->decoder_data = nullptr;
  }
  MimeHeaders_free(enc->hdrs);
  enc->hdrs = nullptr;
}

static void MimeEncrypted_finalize(MimeObject* obj) {
  Cleanup(obj, true);
  SUPER->finalize(obj);
}

// Receives one decrypted line and sends it one of three ways. With output on and HTML off it is
// written straight out; once part_buffer exists it is body text; until then it is a header line.
static int HandleLine(char* line, int32_t length, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  if (!line || length <= 0) return MIME_ERROR;
  MimeDisplayOptions* opt = obj->options;
  if (obj->output_p && opt && !opt->write_html_p && opt->output_fn) return MimeObject_write(obj, line, length, false);
  if (enc->part_buffer) return MimePartBufferWrite(enc->part_buffer, line, length);
  if (!enc->hdrs) {
    enc->hdrs = MimeHeaders_new();
    if (!enc->hdrs) return MIME_OUT_OF_MEMORY;
  }
  int status = MimeHeaders_parse_line(line, length, enc->hdrs);
  if (status < 0) return status;
  // The blank line that ends the headers is still given to the header parser, then creates
  // part_buffer. The existence of that buffer is what marks every later line as body.
  if (*line == '\r' || *line == '\n') {
    if (enc->part_buffer) return MIME_ERROR;
    enc->part_buffer = MimePartBufferCreate();
    if (!enc->part_buffer) return MIME_OUT_OF_MEMORY;
  }
  return 0;
}

static int DecryptedOutput(const char* buf, int32_t size, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  if (obj->options && obj->options->state) obj->options->state->decrypted_p = true;
  // The engine's chunks need not end at line ends, so an incomplete last line waits in ibuffer
  // until more output or parse_eof completes it.
  return mime_LineBuffer(buf, size, &obj->ibuffer, &obj->ibuffer_size, &obj->ibuffer_fp, true, HandleLine, obj);
}

static int DecodedThunk(const char* buf, int32_t size, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  // Goes through the class slot, so a subclass that replaces parse_decoded_buffer sees decoded
  // bytes the same way with or without a decoder.
  return EClass(obj)->parse_decoded_buffer(buf, size, obj);
}

static int MimeEncrypted_parse_begin(MimeObject* obj) {
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  // A second start would overwrite the live closure and leak it.
  if (enc->crypto_closure) return MIME_ERROR;
  enc->crypto_closure = EClass(obj)->crypto_init(obj, DecryptedOutput, obj);
  if (!enc->crypto_closure) return MIME_ERROR;
  bool failed = false;
  enc->decoder_data = MimeCryptoDecoderFor(obj->encoding, DecodedThunk, obj, &failed);
  // A null decoder alone is no error: it means the body has an identity encoding and parse_buffer
  // passes it on directly.
  if (failed) return MIME_OUT_OF_MEMORY;
  return SUPER->parse_begin(obj);
}

static int MimeEncrypted_parse_buffer(const char* buf, int32_t size, MimeObject* obj) {
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  if (obj->closed_p) return MIME_ERROR;
  if (!enc->decoder_data) return EClass(obj)->parse_decoded_buffer(buf, size, obj);
  return MimeCryptoDecoderWrite(enc->decoder_data, buf, size);
}

static int MimeEncrypted_parse_decoded_buffer(const char* buf, int32_t size, MimeObject* obj) {
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  return EClass(obj)->crypto_write(buf, size, enc->crypto_closure);
}

// Raw input is taken by parse_buffer and never split into lines, so a call here is refused.
static int MimeEncrypted_parse_line(const char*, int32_t, MimeObject*) { return MIME_ERROR; }

static int MimeEncrypted_add_child(MimeObject* parent, MimeObject* child) {
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(parent);
  // The decrypted content is one object, so a second child is an error.
  if (!parent || !child || cont->nchildren) return MIME_ERROR;
  return mimeContainerClass.add_child(parent, child);
}

static int ReplayToChild(const char* buf, int32_t size, void* closure) {
  MimeObject* kid = static_cast<MimeObject*>(closure);
  return kid->clazz->parse_buffer(buf, size, kid);
}

static int ReplayToDecompose(const char* buf, int32_t size, void* closure) {
  MimeDisplayOptions* opt = static_cast<MimeDisplayOptions*>(closure);
  return opt->decompose_file_output_fn(buf, size, opt->stream_closure);
}

int MimeCryptoReplay(MimePartBufferData* aBuffer, MimeObject* aChild, MimeDisplayOptions* aOpt, bool aDecompose) {
  // There is no buffer when the decrypted output ended before its blank line; the child then
  // simply gets no body.
  if (!aBuffer) return 0;
  if (aDecompose && aOpt && aOpt->decompose_file_output_fn)
    return MimePartBufferRead(aBuffer, ReplayToDecompose, aOpt);
  return MimePartBufferRead(aBuffer, ReplayToChild, aChild);
}

MimeTransferDecoder* MimeCryptoDecoderFor(const char* aEncoding, MimeConverterOutputCallback aCallback,
                                          void* aClosure, bool* aFailed) {
  *aFailed = false;
  // "7bit" or a missing encoding gives null with *aFailed false; "base64" gives null only when
  // creation fails, and then *aFailed is true.
  if (!aEncoding) return nullptr;
  MimeTransferDecoder* d = nullptr;
  if (!strcasecmp(aEncoding, "base64"))
    d = MimeTransferDecoder_CreateBase64(aCallback, aClosure);
  else if (!strcasecmp(aEncoding, "quoted-printable"))
    d = MimeTransferDecoder_CreateQuotedPrintable(aCallback, aClosure, nullptr);
  else if (!strcasecmp(aEncoding, "x-uuencode") || !strcasecmp(aEncoding, "x-uue") ||
           !strcasecmp(aEncoding, "uuencode") || !strcasecmp(aEncoding, "uue"))
    d = MimeTransferDecoder_CreateUuencode(aCallback, aClosure);
  else if (!strcasecmp(aEncoding, "x-yencode"))
    d = MimeTransferDecoder_CreateYenc(aCallback, aClosure);
  else
    return nullptr;
  *aFailed = !d;
  return d;
}

int MimeCryptoDecoderWrite(MimeTransferDecoder* aDecoder, const char* aBuf, int32_t aSize) {
  // Asking for at least one byte means a null result can only be a failed allocation, even for an
  // empty slice.
  char* copy = static_cast<char*>(malloc(aSize > 0 ? aSize : 1));
  if (!copy) return MIME_OUT_OF_MEMORY;
  memcpy(copy, aBuf, aSize);
  int status = MimeTransferDecoder_Write(aDecoder, copy, aSize);
  free(copy);
  // Success is reduced to 0, so callers never see a positive status.
  return status < 0 ? status : 0;
}

// Builds the child from the collected headers, attaches it, and runs its whole life from
// parse_begin to parse_end here, replaying the held body in between. It needs the engine to have
// finished, since headers and body are complete only then.
static int EmitDecryptedPart(MimeObject* obj) {
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  MimeDisplayOptions* opt = obj->options;
  if (enc->crypto_closure && opt && opt->decrypt_p &&
      !(opt->write_html_p && opt->output_fn && opt->headers != MimeHeadersCitation)) {
    free(EClass(obj)->crypto_generate_html(enc->crypto_closure));
  }
  char* ct = enc->hdrs ? MimeHeaders_get(enc->hdrs, HEADER_CONTENT_TYPE, true, false) : nullptr;
  // Absent headers, or an absent or empty content type, make the child text/plain.
  MimeObject* body = mime_create_child(obj, ct && *ct ? ct : "text/plain", enc->hdrs, opt, nullptr);
  free(ct);
  if (!body) return MIME_OUT_OF_MEMORY;
  bool decompose = false;
  if (opt && opt->decompose_file_p) {
    // A multipart body sets is_multipart_msg, which turns decompose off, so the buffer goes to the
    // child's parser. A lone text/plain body in a message not marked multipart goes to the output
    // hook instead.
    if (mime_typep(body, &mimeMultipartClass.container.object)) {
      opt->is_multipart_msg = true;
    } else if (opt->decompose_file_init_fn) {
      int status = opt->decompose_file_init_fn(opt->stream_closure, enc->hdrs);
      if (status < 0) {
        mime_free(body);
        return status;
      }
    }
    decompose = !opt->is_multipart_msg;
  }
  int status = EClass(obj)->container.add_child(obj, body);
  if (status < 0) {
    // Until add_child succeeds the body belongs to this function. Afterwards the container frees
    // it, so the later error paths just return.
    mime_free(body);
    return status;
  }
  body->output_p = obj->output_p || (obj->parent && obj->parent->output_p);
  status = body->clazz->parse_begin(body);
  if (status < 0) return status;
  if (body->output_p && obj->output_p && opt && !opt->write_html_p) {
    status = MimeObject_write(body, "", 0, false);
    if (status < 0) return status;
    if (enc->hdrs) {
      status = MimeHeaders_write_raw_headers(enc->hdrs, opt, false);
      if (status < 0) return status;
    }
  }
  status = MimeCryptoReplay(enc->part_buffer, body, opt, decompose);
  if (status < 0) return status;
  status = body->clazz->parse_eof(body, false);
  if (status < 0) return status;
  status = body->clazz->parse_end(body, false);
  if (status < 0) return status;
  if (decompose && opt->decompose_file_close_fn) {
    status = opt->decompose_file_close_fn(opt->stream_closure);
    if (status < 0) return status;
  }
  return MimeObject_write_separator(obj);
}

static int MimeEncrypted_parse_eof(MimeObject* obj, bool abort_p) {
  MimeEncrypted* enc = reinterpret_cast<MimeEncrypted*>(obj);
  // Makes a repeated call harmless, so the child cannot be emitted twice.
  if (obj->closed_p) return 0;
  int status = 0;
  if (enc->decoder_data) {
    MimeTransferDecoder* d = enc->decoder_data;
    // Cleared before the call, so that Cleanup on the failure path does not destroy the decoder
    // again. The destroy itself flushes the last decoded bytes into the engine, which is why it
    // comes before crypto_eof.
    enc->decoder_data = nullptr;
    status = MimeTransferDecoder_Destroy(d, abort_p);
    if (status < 0 && !abort_p) {
      Cleanup(obj, false);
      // Set by hand because the superclass's parse_eof has not run yet on this path.
      obj->closed_p = true;
      return status;
    }
  }
  // A last line without a line break is still waiting here. Zeroing ibuffer_fp marks it as used,
  // so it is not handled a second time.
  if (!abort_p && obj->ibuffer_fp > 0) {
    status = HandleLine(obj->ibuffer, obj->ibuffer_fp, obj);
    obj->ibuffer_fp = 0;
    if (status < 0) {
      Cleanup(obj, false);
      obj->closed_p = true;
      return status;
    }
  }
  status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) {
    Cleanup(obj, false);
    return status;
  }
  if (enc->crypto_closure) {
    status = EClass(obj)->crypto_eof(enc->crypto_closure, abort_p);
    // When the engine fails, the held data is dropped and no child is made from it.
    if (status < 0 && !abort_p) {
      Cleanup(obj, false);
      return status;
    }
  }
  if (!abort_p) status = EmitDecryptedPart(obj);
  Cleanup(obj, false);
  return abort_p ? 0 : status;
}

static int MimeEncryptedClassInitialize(MimeObjectClass* oclass) {
  MimeEncryptedClass* eclass = reinterpret_cast<MimeEncryptedClass*>(oclass);
  // The five crypto_ slots are not filled here; a concrete subclass must set them before one of
  // its objects is parsed.
  oclass->finalize = MimeEncrypted_finalize;
  oclass->parse_begin = MimeEncrypted_parse_begin;
  oclass->parse_buffer = MimeEncrypted_parse_buffer;
  oclass->parse_line = MimeEncrypted_parse_line;
  oclass->parse_eof = MimeEncrypted_parse_eof;
  eclass->container.add_child = MimeEncrypted_add_child;
  eclass->parse_decoded_buffer = MimeEncrypted_parse_decoded_buffer;
  return 0;
}

MimeEncryptedClass mimeEncryptedClass = {
    {{"MimeEncrypted", sizeof(MimeEncrypted), &mimeContainerClass.object, MimeEncryptedClassInitialize}}};
