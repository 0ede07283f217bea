// multipart/signed: hashes the signed part as it goes by, keeps it in a
// part buffer, feeds the signature to the engine and shows the signed part
// once both have ended.
#include "mimemsig.h"

#include <cstdlib>
#include <cstring>

#include "mimebridge.h"
#include "mimecryp.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimeopts.h"
#include "mimesvc.h"
#include "nsError.h"
#include "nsSecurityErrorState.h"

// Each line first goes through the multipart base, which finds boundaries and part headers; this
// class then moves its own state along with the base's and sends the same line to the hash or to
// the signature engine. While the base works it calls back create_child and parse_child_line here,
// which make no child but store the first part in part_buffer. At the end parse_eof finishes the
// engine, and only then does EmitSignedPart build the real child and replay the buffer into it.
// The crypto_* functions of the object's class share one crypto_closure, which is kept until
// finalize.
#define SUPER (&mimeMultipartClass.container.object)

static MimeMultipartSignedClass* SClass(MimeObject* obj) {
  return reinterpret_cast<MimeMultipartSignedClass*>(obj->clazz);
}

static int MimeMultipartSigned_initialize(MimeObject* obj) {
  reinterpret_cast<MimeMultipartSigned*>(obj)->state = MimeMultipartSignedPreamble;
  return SUPER->initialize(obj);
}

// May run several times for one object, from EmitSignedPart, parse_eof and finalize, so each
// pointer is cleared once it is freed. Moving both states to epilogue also keeps the base
// parse_eof from closing the child again, as it does that only in the two part-line states. The
// engine's closure goes only when finalizing is true.
static void Cleanup(MimeObject* obj, bool finalizing) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  if (sig->part_buffer) {
    MimePartBufferDestroy(sig->part_buffer);
    sig->part_buffer = nullptr;
  }
  MimeHeaders_free(sig->body_hdrs);
  sig->body_hdrs = nullptr;
  MimeHeaders_free(sig->sig_hdrs);
  sig->sig_hdrs = nullptr;
  mult->state = MimeMultipartEpilogue;
  sig->state = MimeMultipartSignedEpilogue;
  if (finalizing && sig->crypto_closure) {
    SClass(obj)->crypto_free(sig->crypto_closure);
    sig->crypto_closure = nullptr;
  }
  if (sig->sig_decoder_data) {
    MimeTransferDecoder_Destroy(sig->sig_decoder_data, true);
    sig->sig_decoder_data = nullptr;
  }
}

// The base finalizer calls parse_eof with abort_p false, which would emit the part, so the
// aborting call has to come before it. Cleanup with true must follow that call, because parse_eof
// still hands crypto_closure to the engine.
static void MimeMultipartSigned_finalize(MimeObject* obj) {
  // A parse that never ended shows nothing of the signed part.
  if (!obj->closed_p) obj->clazz->parse_eof(obj, true);
  Cleanup(obj, true);
  SUPER->finalize(obj);
}

// Output callback of the transfer decoder. The closure is the MimeObject itself, from which both
// the class function and the engine's closure are reached.
static int SignatureThunk(const char* buf, int32_t size, void* closure) {
  MimeObject* obj = static_cast<MimeObject*>(closure);
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  return SClass(obj)->crypto_signature_hash(buf, size, sig->crypto_closure);
}

// Both branches end in crypto_signature_hash: directly when the signature needs no decoding, or
// through SignatureThunk with the decoded bytes. Callers check crypto_closure first.
static int SignatureWrite(MimeObject* obj, const char* line, int32_t length) {
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  if (!sig->sig_decoder_data) return SClass(obj)->crypto_signature_hash(line, length, sig->crypto_closure);
  return MimeCryptoDecoderWrite(sig->sig_decoder_data, line, length);
}

static int MimeMultipartSigned_parse_line(const char* line, int32_t length, MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  MimeMultipartParseState old_state = mult->state;
  const bool piece = obj->line_pieces.more || obj->line_pieces.rest;
  const bool rest = obj->line_pieces.rest;
  // Has to be worked out before the base sees the line, since the base changes mult->state and
  // check_boundary depends on the state of the parse. The result keeps boundary lines out of both
  // the hash and the signature.
  bool boundary = !piece && mult->state != MimeMultipartEpilogue &&
                  reinterpret_cast<MimeMultipartClass*>(obj->clazz)->check_boundary(obj, line, length) !=
                      MimeMultipartBoundaryTypeNone;
  bool hash_line = false;
  int status = SUPER->parse_line(line, length, obj);
  if (status < 0) return status;

  // The base knows only headers and lines, so the same base state means different things for the
  // first and the second part; the old sig->state tells which. The first separator leads to the
  // body states, the second to the signature states, and a third to the epilogue, where further
  // parts are ignored.
  if (mult->state != old_state) {
    switch (mult->state) {
      case MimeMultipartPreamble:
        sig->state = MimeMultipartSignedPreamble;
        break;
      case MimeMultipartHeaders:
        if (sig->state == MimeMultipartSignedPreamble)
          sig->state = MimeMultipartSignedBodyFirstHeader;
        else if (sig->state == MimeMultipartSignedBodyFirstLine || sig->state == MimeMultipartSignedBodyLine)
          sig->state = MimeMultipartSignedSignatureHeaders;
        else if (sig->state == MimeMultipartSignedSignatureFirstLine ||
                 sig->state == MimeMultipartSignedSignatureLine)
          sig->state = MimeMultipartSignedEpilogue;
        break;
      case MimeMultipartPartFirstLine:
        if (sig->state == MimeMultipartSignedBodyFirstHeader) {
          sig->state = MimeMultipartSignedBodyFirstLine;
          hash_line = true;  // the part had no headers
        } else if (sig->state == MimeMultipartSignedBodyHeaders) {
          sig->state = MimeMultipartSignedBodyFirstLine;
        } else if (sig->state == MimeMultipartSignedSignatureHeaders) {
          sig->state = MimeMultipartSignedSignatureFirstLine;
        } else {
          sig->state = MimeMultipartSignedEpilogue;
        }
        break;
      case MimeMultipartPartLine:
        if (sig->state == MimeMultipartSignedBodyFirstLine)
          sig->state = MimeMultipartSignedBodyLine;
        else if (sig->state == MimeMultipartSignedSignatureFirstLine)
          sig->state = MimeMultipartSignedSignatureLine;
        break;
      case MimeMultipartEpilogue:
        sig->state = MimeMultipartSignedEpilogue;
        break;
      default:
        return MIME_ERROR;
    }
  }

  switch (sig->state) {
    case MimeMultipartSignedBodyFirstLine:
      // The part's headers are kept for the part made at the end.
      if (mult->hdrs) {
        MimeHeaders_free(sig->body_hdrs);
        sig->body_hdrs = mult->hdrs;
        mult->hdrs = nullptr;
      }
      [[fallthrough]];
    case MimeMultipartSignedBodyFirstHeader:
    case MimeMultipartSignedBodyHeaders:
    case MimeMultipartSignedBodyLine: {
      // The engine is created on the separator that opens the signed part, before there is
      // anything to hash.
      if (!sig->crypto_closure) {
        nsSecurityErrorScope scope;
        sig->crypto_closure = SClass(obj)->crypto_init(obj);
        // A null closure without a negative error code still has to stop the parse, hence the
        // fallback to MIME_ERROR.
        if (!sig->crypto_closure) return scope.Error() < 0 ? scope.Error() : MIME_ERROR;
      }
      if (boundary) break;
      // A line end is hashed before the line that follows it, not after its own line. For "A: b",
      // an empty line and "hi" the calls give "A: b", CRLF, CRLF and "hi". The line end just
      // before the closing boundary is therefore not hashed, as it belongs to the boundary. With
      // no headers the empty line comes first and adds nothing itself; the next line brings its
      // CRLF.
      bool first = hash_line || sig->state == MimeMultipartSignedBodyFirstHeader;
      if (sig->state == MimeMultipartSignedBodyFirstHeader) sig->state = MimeMultipartSignedBodyHeaders;
      int32_t n = length;
      if (n > 0 && line[n - 1] == '\n') --n;
      if (n > 0 && line[n - 1] == '\r') --n;
      // Line ends are hashed as CRLF whatever the stored form; the rest of
      // a long line follows its start with none between.
      if (!first && !rest) {
        status = SClass(obj)->crypto_data_hash("\r\n", 2, sig->crypto_closure);
        if (status < 0) return status;
      }
      if (n > 0) {
        status = SClass(obj)->crypto_data_hash(line, n, sig->crypto_closure);
        if (status < 0) return status;
      }
      break;
    }
    case MimeMultipartSignedSignatureHeaders:
      // True only on the separator that ends the signed part, so the digest is closed once; the
      // signature's header lines leave mult->state as it was.
      if (old_state != mult->state && sig->crypto_closure) {
        status = SClass(obj)->crypto_data_eof(sig->crypto_closure, false);
        if (status < 0) return status;
      }
      break;
    case MimeMultipartSignedSignatureFirstLine: {
      // This state lasts for one line, the empty one that ends the signature's headers. Decoder
      // and engine are therefore set up once, before the first line of the signature proper. The
      // headers move from the base to sig_hdrs, and clearing mult->hdrs keeps them from being
      // freed twice.
      MimeHeaders_free(sig->sig_hdrs);
      sig->sig_hdrs = mult->hdrs;
      mult->hdrs = nullptr;
      char* enc = sig->sig_hdrs ? MimeHeaders_get(sig->sig_hdrs, HEADER_CONTENT_TRANSFER_ENCODING, true, false)
                                : nullptr;
      if (!sig->sig_decoder_data) {
        bool failed = false;
        // A null result has two meanings: no decoding is needed, which SignatureWrite handles, or
        // the decoder could not be made, which only the failed flag shows.
        sig->sig_decoder_data = MimeCryptoDecoderFor(enc, SignatureThunk, obj, &failed);
        if (failed) {
          free(enc);
          return MIME_OUT_OF_MEMORY;
        }
      }
      free(enc);
      if (boundary) break;
      if (sig->crypto_closure) {
        status = SClass(obj)->crypto_signature_init(sig->crypto_closure, obj, sig->sig_hdrs);
        if (status < 0) return status;
      }
      status = sig->crypto_closure ? SignatureWrite(obj, line, length) : 0;
      if (status < 0) return status;
      break;
    }
    case MimeMultipartSignedSignatureLine:
      if (boundary || !sig->crypto_closure) break;
      status = SignatureWrite(obj, line, length);
      if (status < 0) return status;
      break;
    default:
      break;
  }
  return 0;
}

// Called by the base at the empty line after a part's headers. It only moves the state on, so that
// nothing is parsed or shown before the signature is checked; EmitSignedPart calls the base
// version directly when it wants the child.
static int MimeMultipartSigned_create_child(MimeObject* obj) {
  reinterpret_cast<MimeMultipart*>(obj)->state = MimeMultipartPartFirstLine;
  return 0;
}

// Called by the base at a boundary that ends a part. The signed part's headers are not lost here,
// because parse_line moved them to body_hdrs when its first line state began. A child at this
// point would mean that the part was already emitted, which is an error.
static int MimeMultipartSigned_close_child(MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  if (sig->part_buffer) MimePartBufferClose(sig->part_buffer);
  MimeHeaders_free(mult->hdrs);
  mult->hdrs = nullptr;
  return cont->nchildren ? MIME_ERROR : 0;
}

static int MimeMultipartSigned_parse_child_line(MimeObject* obj, const char* line, int32_t length,
                                                bool first_line_p) {
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  if (cont->nchildren) return MIME_ERROR;
  // Parts after the signature are neither signed nor shown.
  if (sig->state >= MimeMultipartSignedSignatureHeaders) return 0;
  if (!sig->part_buffer) {
    sig->part_buffer = MimePartBufferCreate();
    if (!sig->part_buffer) return MIME_OUT_OF_MEMORY;
  }
  // The buffer holds each line end as a single "\n", written ahead of the next line, while the
  // hash gets CRLF. The stored copy thus also lacks the line end before the boundary. first_line_p
  // is true as well for the rest of a long line, which must join its start directly.
  int32_t n = length;
  if (n > 0 && line[n - 1] == '\n') --n;
  if (n > 0 && line[n - 1] == '\r') --n;
  int status = 0;
  if (!first_line_p) {
    status = MimePartBufferWrite(sig->part_buffer, "\n", 1);
    if (status < 0) return status;
  }
  return n > 0 ? MimePartBufferWrite(sig->part_buffer, line, n) : 0;
}

// Runs after the engine has finished. It puts the kept headers back, makes the child with the
// base's create_child, replays the buffer into it and then closes it. The order matters: the child
// is chosen from mult->hdrs, and the buffer is gone after Cleanup.
static int EmitSignedPart(MimeObject* obj) {
  MimeMultipart* mult = reinterpret_cast<MimeMultipart*>(obj);
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  MimeContainer* cont = reinterpret_cast<MimeContainer*>(obj);
  MimeDisplayOptions* opt = obj->options;
  if (opt && opt->headers != MimeHeadersCitation && opt->write_html_p && opt->output_fn && sig->crypto_closure) {
    // The CMS engine reports its status here; its text is not shown.
    char* html = SClass(obj)->crypto_generate_html(sig->crypto_closure);
    free(html);
  }
  MimeHeaders_free(mult->hdrs);
  mult->hdrs = sig->body_hdrs;
  sig->body_hdrs = nullptr;
  int status = mimeMultipartClass.create_child(obj);
  if (status < 0) return status;
  // The base create_child also returns 0 when it skips a part past the limit, so the count is what
  // shows that a child exists.
  if (cont->nchildren != 1) return MIME_ERROR;
  MimeObject* kid = cont->children[0];
  if (opt && !opt->override_charset && kid->headers) {
    char* disp = MimeHeaders_get(kid->headers, HEADER_CONTENT_DISPOSITION, true, false);
    static const char* const kTypes[] = {"text/plain", "text/html", "text/mdl", "multipart/alternative",
                                         "multipart/related", "message/news", "message/rfc822"};
    bool body_type = false;
    for (const char* t : kTypes) body_type = body_type || (kid->content_type && !strcasecmp(kid->content_type, t));
    // Only a part without a Content-Disposition and with one of the listed types sets the charset
    // of the display.
    if (!disp && body_type) {
      char* ct = MimeHeaders_get(kid->headers, HEADER_CONTENT_TYPE, false, false);
      char* cs = ct ? MimeHeaders_get_parameter(ct, HEADER_PARM_CHARSET, nullptr, nullptr, opt) : nullptr;
      if (cs) {
        mimeEmitterUpdateCharacterSet(opt, cs);
        SetMailCharacterSetToMsgWindow(obj, cs);
      }
      free(cs);
      free(ct);
    }
    free(disp);
  }
  // A multipart child is not handed on as one file, so the init and close hooks are skipped for
  // it; signed_p is set in both cases.
  bool decompose = opt && opt->decompose_file_p && !mime_typep(kid, &mimeMultipartClass.container.object);
  if (opt && opt->decompose_file_p) {
    opt->signed_p = true;
    if (decompose && opt->decompose_file_init_fn) {
      status = opt->decompose_file_init_fn(opt->stream_closure, kid->headers);
      if (status < 0) return status;
    }
  }
  status = MimeCryptoReplay(sig->part_buffer, kid, opt, decompose);
  if (status < 0) return status;
  // The replay is done with the buffer, and the epilogue state set here leaves the closing of the
  // child to the calls below.
  Cleanup(obj, false);
  status = kid->clazz->parse_eof(kid, false);
  if (status < 0) return status;
  status = kid->clazz->parse_end(kid, false);
  if (status < 0) return status;
  if (decompose && opt->decompose_file_close_fn) {
    status = opt->decompose_file_close_fn(opt->stream_closure);
    if (status < 0) return status;
  }
  return MimeObject_write_separator(obj);
}

static int MimeMultipartSigned_parse_eof(MimeObject* obj, bool abort_p) {
  MimeMultipartSigned* sig = reinterpret_cast<MimeMultipartSigned*>(obj);
  if (obj->closed_p) return 0;
  // A last line without its line end is still a line.
  if (!abort_p && obj->ibuffer_fp > 0) {
    int status = obj->clazz->parse_line(obj->ibuffer, obj->ibuffer_fp, obj);
    // Emptying the buffer count stops the base parse_eof from parsing this line a second time.
    obj->ibuffer_fp = 0;
    if (status < 0) {
      // Marks the object closed so that finalize does not start another end of parse after the
      // failure.
      obj->closed_p = true;
      return status;
    }
  }
  int status = 0;
  // Reached from the signature's headers onward, so a body without a signature part but with a
  // closing boundary also gets here. It must precede EmitSignedPart, which expects the engine to
  // be done.
  if (sig->state >= MimeMultipartSignedSignatureHeaders && sig->crypto_closure) {
    status = SClass(obj)->crypto_signature_eof(sig->crypto_closure, abort_p);
    if (status < 0) return status;
  }
  if (!abort_p) {
    status = EmitSignedPart(obj);
    if (status < 0) {
      Cleanup(obj, false);
      return status;
    }
  }
  Cleanup(obj, false);
  return SUPER->parse_eof(obj, abort_p);
}

// Replaces the child handling of the base but sets none of the crypto_* pointers. They are called
// without a null check, so a class whose objects are parsed has to fill them in.
static int MimeMultipartSignedClassInitialize(MimeObjectClass* oclass) {
  MimeMultipartClass* mclass = reinterpret_cast<MimeMultipartClass*>(oclass);
  oclass->initialize = MimeMultipartSigned_initialize;
  oclass->finalize = MimeMultipartSigned_finalize;
  oclass->parse_line = MimeMultipartSigned_parse_line;
  oclass->parse_eof = MimeMultipartSigned_parse_eof;
  mclass->create_child = MimeMultipartSigned_create_child;
  mclass->close_child = MimeMultipartSigned_close_child;
  mclass->parse_child_line = MimeMultipartSigned_parse_child_line;
  return 0;
}

MimeMultipartSignedClass mimeMultipartSignedClass = {{{{"MimeMultipartSigned", sizeof(MimeMultipartSigned),
                                                        &mimeMultipartClass.container.object,
                                                        MimeMultipartSignedClassInitialize}}}};
