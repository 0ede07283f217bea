// MimeMultipartSigned: a multipart/signed body. The signed part is held
// in a part buffer while its canonical form (CRLF line ends) feeds a
// digest and the signature part feeds a verifying engine; the signed part
// is parsed and shown only at the end, once the engine has its result.
#pragma once
#include "MimeTransferCodec.h"
#include "mimemult.h"
#include "mimepbuf.h"

enum MimeMultipartSignedParseState : int32_t {
  MimeMultipartSignedPreamble = 0,
  MimeMultipartSignedBodyFirstHeader = 1,
  MimeMultipartSignedBodyHeaders = 2,
  MimeMultipartSignedBodyFirstLine = 3,
  MimeMultipartSignedBodyLine = 4,
  MimeMultipartSignedSignatureHeaders = 5,
  MimeMultipartSignedSignatureFirstLine = 6,
  MimeMultipartSignedSignatureLine = 7,
  MimeMultipartSignedEpilogue = 8,
};

struct MimeMultipartSignedClass {
  MimeMultipartClass multipart;
  void* (*crypto_init)(MimeObject* obj);
  int (*crypto_data_hash)(const char* buf, int32_t size, void* crypto_closure);
  int (*crypto_signature_hash)(const char* buf, int32_t size, void* crypto_closure);
  int (*crypto_data_eof)(void* crypto_closure, bool abort_p);
  int (*crypto_signature_eof)(void* crypto_closure, bool abort_p);
  int (*crypto_signature_init)(void* crypto_closure, MimeObject* multipart_object, MimeHeaders* signature_hdrs);
  char* (*crypto_generate_html)(void* crypto_closure);
  void (*crypto_free)(void* crypto_closure);
};

struct MimeMultipartSigned {
  MimeMultipart multipart;
  MimeMultipartSignedParseState state;
  void* crypto_closure;
  MimeHeaders* body_hdrs;
  MimeHeaders* sig_hdrs;
  MimePartBufferData* part_buffer;
  MimeTransferDecoder* sig_decoder_data;
};

extern MimeMultipartSignedClass mimeMultipartSignedClass;
