// MimeEncrypted: an opaque crypto container. Its transfer-decoded body
// goes through a decrypting engine; the output is a header block and a
// body, buffered and then parsed as the one child.
#pragma once
#include "MimeTransferCodec.h"
#include "mimecont.h"
#include "mimepbuf.h"

typedef int (*MimeEncryptedOutputFn)(const char* buf, int32_t size, void* output_closure);

struct MimeEncryptedClass {
  MimeContainerClass container;
  int (*parse_decoded_buffer)(const char* buf, int32_t size, MimeObject* obj);
  void* (*crypto_init)(MimeObject* obj, MimeEncryptedOutputFn output_fn, void* output_closure);
  int (*crypto_write)(const char* buf, int32_t size, void* crypto_closure);
  int (*crypto_eof)(void* crypto_closure, bool abort_p);
  char* (*crypto_generate_html)(void* crypto_closure);
  void (*crypto_free)(void* crypto_closure);
};

struct MimeEncrypted {
  MimeContainer container;
  void* crypto_closure;
  MimeTransferDecoder* decoder_data;
  MimeHeaders* hdrs;
  MimePartBufferData* part_buffer;
};

extern MimeEncryptedClass mimeEncryptedClass;

struct MimeDisplayOptions;

// What both crypto layers share. A transfer decoder for a
// Content-Transfer-Encoding writing into aCallback; *aFailed when one was
// due but could not be made; null for an identity encoding.
MimeTransferDecoder* MimeCryptoDecoderFor(const char* aEncoding, MimeConverterOutputCallback aCallback,
                                          void* aClosure, bool* aFailed);
// Feeds a slice to a decoder that decodes in place, through a copy.
int MimeCryptoDecoderWrite(MimeTransferDecoder* aDecoder, const char* aBuf, int32_t aSize);
// Replays a held part into the child, or into the decompose hook when
// aDecompose.
int MimeCryptoReplay(MimePartBufferData* aBuffer, MimeObject* aChild, MimeDisplayOptions* aOpt, bool aDecompose);
