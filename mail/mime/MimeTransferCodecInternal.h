// The codec records behind the opaque handles of MimeTransferCodec.h.
#pragma once
#include <cstdint>
#include "MimeTransferCodec.h"

enum class MimeDecoderKind : int { kBase64 = 0, kQuotedPrintable = 1, kUuencode = 2, kYenc = 3 };
enum class MimeEncoderKind : int { kBase64 = 0, kQuotedPrintable = 1, kUuencode = 2 };

// uuencode and yEnc: where the decoder stands relative to the begin and
// end lines; it only moves forward.
enum class MimeLineState : int { kBeforeBegin = 0, kInBody = 1, kAfterEnd = 2 };

struct MimeTransferDecoder {
  MimeDecoderKind kind;
  char token[4];        // incomplete token carried between writes
  int tokenLength;
  MimeLineState lineState;
  char* lineBuffer;     // uuencode, yEnc: current line, NUL-terminated
  int lineBufferSize;   // 128 uuencode, 1000 yEnc
  int lineLength;       // bytes held in lineBuffer
  MimeConverterOutputCallback callback;
  void* closure;
  MimeObject* object;   // quoted-printable only
};

constexpr int kUuDecodeLineBufferSize = 128;
constexpr int kYencLineBufferSize = 1000;

struct MimeTransferEncoder {
  MimeEncoderKind kind;
  unsigned char pending[3];  // bytes of an incomplete 3-byte group
  int pendingCount;
  char lineBuffer[128];      // uuencode: position 0 takes the length character
  int lineLength;
  int lineBytes;             // uuencode: input bytes on the current line
  bool headerWritten;        // uuencode: "begin" line out
  bool lastWasSpace;         // quoted-printable: last byte written was space or tab
  bool lastWasCR;            // quoted-printable: last input byte was a CR ending a line
  char heldSpace;            // quoted-printable: space or tab ending a write, not yet sent
  char* fileName;
  MimeConverterOutputCallback callback;
  void* closure;
};
