// Streaming content-transfer-encoding codecs: base64, quoted-printable,
// uuencode and yEnc decoding; base64, quoted-printable and uuencode
// encoding. A codec is made for one body part, fed any slices of input,
// and hands finished output to the callback given at creation. Create,
// write any number of times, destroy exactly once. Not thread-safe: one
// codec belongs to one caller.
#pragma once
#include <cstdint>

class MimeObject;  // the MIME object being decoded (quoted-printable only)

// Receives output; a negative return is an error the codec passes back
// to its caller at once.
typedef int (*MimeConverterOutputCallback)(const char* aData, int32_t aLength, void* aClosure);

struct MimeTransferDecoder;
struct MimeTransferEncoder;

// Reads the output type of a MIME object's display options; set by the
// MIME object layer. With none set, no object counts as body display.
typedef int (*MimeObjectOutputTypeProc)(MimeObject* aObject);
void MimeTransferDecoder_SetOutputTypeProc(MimeObjectOutputTypeProc aProc);

// Output type under which a decoded zero byte is shown as a space.
constexpr int kMimeOutputTypeBodyDisplay = 2;

// Creation returns null when out of memory.
MimeTransferDecoder* MimeTransferDecoder_CreateBase64(MimeConverterOutputCallback aCallback, void* aClosure);
MimeTransferDecoder* MimeTransferDecoder_CreateQuotedPrintable(MimeConverterOutputCallback aCallback,
                                                               void* aClosure, MimeObject* aObject);
MimeTransferDecoder* MimeTransferDecoder_CreateUuencode(MimeConverterOutputCallback aCallback, void* aClosure);
MimeTransferDecoder* MimeTransferDecoder_CreateYenc(MimeConverterOutputCallback aCallback, void* aClosure);

// Base64 and quoted-printable decode in place: aBuffer is overwritten
// (decoding never grows). Returns 1 on success (base64 and
// quoted-printable: the result of their last callback when they made
// one), a negative callback result, or -1 (null decoder, malformed yEnc
// escape, allocation failure).
int MimeTransferDecoder_Write(MimeTransferDecoder* aDecoder, char* aBuffer, int32_t aLength);
// Flushes what is pending unless aAbort, then frees the decoder. Returns
// the result of the final flush, 0 when nothing was flushed.
int MimeTransferDecoder_Destroy(MimeTransferDecoder* aDecoder, bool aAbort);

MimeTransferEncoder* MimeTransferEncoder_CreateBase64(MimeConverterOutputCallback aCallback, void* aClosure);
MimeTransferEncoder* MimeTransferEncoder_CreateQuotedPrintable(MimeConverterOutputCallback aCallback,
                                                               void* aClosure);
// aFileName (may be null) is copied for the "begin" line.
MimeTransferEncoder* MimeTransferEncoder_CreateUuencode(const char* aFileName, MimeConverterOutputCallback aCallback,
                                                        void* aClosure);
// Returns 0, the callback's negative result, or -1 for a null encoder.
int MimeTransferEncoder_Write(MimeTransferEncoder* aEncoder, const char* aBuffer, int32_t aLength);
// Writes the pending tail unless aAbort (uuencode always writes its
// trailer), frees the encoder; returns the result of the last output call.
int MimeTransferEncoder_Destroy(MimeTransferEncoder* aEncoder, bool aAbort);
