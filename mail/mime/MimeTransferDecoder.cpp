// Decoders for the transfer encodings.
//
// base64 and quoted-printable decode in place: every token gives at most
// as many bytes as it consumes, so the write position never passes the
// read position. Only a token begun in an earlier write is decoded into a
// small local array and handed over on its own first.
//
// uuencode and yEnc are line formats: input is assembled into the line
// buffer and each complete line is decoded there. A CR at the very end of
// a write is held until the next byte shows whether LF follows, so any
// split of the input decodes the same.
#include <cstdlib>
#include <cstring>
#include "MimeTransferCodecInternal.h"
#include "nsBase64Core.h"
#include "nsQuotedPrintable.h"

namespace {

MimeObjectOutputTypeProc sOutputTypeProc = nullptr;

MimeTransferDecoder* NewDecoder(MimeDecoderKind aKind, MimeConverterOutputCallback aCallback, void* aClosure) {
  auto* d = static_cast<MimeTransferDecoder*>(calloc(1, sizeof(MimeTransferDecoder)));
  if (!d) return nullptr;
  d->kind = aKind;
  d->callback = aCallback;
  d->closure = aClosure;
  if (aKind == MimeDecoderKind::kUuencode) d->lineBufferSize = kUuDecodeLineBufferSize;
  if (aKind == MimeDecoderKind::kYenc) d->lineBufferSize = kYencLineBufferSize;
  return d;
}

int Base64Write(MimeTransferDecoder* d, char* aBuffer, int32_t aLength) {
  int result = 1;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(aBuffer);
  const unsigned char* end = in + aLength;

  if (d->tokenLength > 0) {
    unsigned char quad[4];
    int n = d->tokenLength;
    for (int i = 0; i < n; i++) quad[i] = tw::kBase64Value[(unsigned char)d->token[i]];
    while (n < 4 && in < end) {
      unsigned char v = tw::kBase64Value[*in++];
      if (v != tw::kBase64Other) {
        d->token[n] = char(in[-1]);
        quad[n++] = v;
      }
    }
    if (n < 4) {
      d->tokenLength = n;
      return 1;
    }
    d->tokenLength = 0;
    unsigned char out[3];
    int got = tw::Base64DecodeQuad(quad, out);
    result = d->callback(reinterpret_cast<char*>(out), got, d->closure);
    if (result < 0) return result;
  }

  unsigned char* out = reinterpret_cast<unsigned char*>(aBuffer);
  unsigned char* outStart = out;
  for (;;) {
    // Fast path: four alphabet characters in a row (the body of any line).
    size_t done = tw::Base64DecodeGroups(in, size_t(end - in), out);
    in += done;
    out += done / 4 * 3;
    // Line breaks between whole groups are skipped here rather than in
    // the slow path, so the next line starts on the fast path again.
    const unsigned char* lineEnd = in;
    while (in < end && (*in == '\r' || *in == '\n')) in++;
    if (in >= end) break;
    if (done || in != lineEnd) continue;
    // Slow path: collect one group skipping insignificant bytes.
    unsigned char quad[4];
    char raw[4];
    int n = 0;
    while (n < 4 && in < end) {
      unsigned char v = tw::kBase64Value[*in];
      if (v != tw::kBase64Other) {
        raw[n] = char(*in);
        quad[n++] = v;
      }
      in++;
    }
    if (n < 4) {
      memcpy(d->token, raw, size_t(n));
      d->tokenLength = n;
      break;
    }
    unsigned char tmp[3];
    int got = tw::Base64DecodeQuad(quad, tmp);
    memcpy(out, tmp, size_t(got));
    out += got;
  }
  if (out > outStart) result = d->callback(reinterpret_cast<char*>(outStart), int32_t(out - outStart), d->closure);
  return result;
}

int QPWrite(MimeTransferDecoder* d, char* aBuffer, int32_t aLength) {
  tw::QPDecodeOptions options;
  options.nulAsSpace = d->object && sOutputTypeProc && sOutputTypeProc(d->object) == kMimeOutputTypeBodyDisplay;
  int result = 1;
  size_t len = size_t(aLength);
  size_t pos = 0;  // next token start within aBuffer

  if (d->tokenLength > 0) {
    // Tokens that start in the carried characters run in a local copy.
    char tmp[8];
    size_t carry = size_t(d->tokenLength);
    size_t take = len < 3 ? len : 3;
    memcpy(tmp, d->token, carry);
    if (take > 0) memcpy(tmp + carry, aBuffer, take);
    char out[8];
    size_t outLen = 0;
    size_t next = tw::QPDecodeRun(tmp, carry + take, 0, carry, out, &outLen, options);
    if (next < carry) {
      // Still not a full token: the rest stays carried.
      size_t keep = carry + take - next;
      memmove(d->token, tmp + next, keep);
      d->tokenLength = int(keep);
      return outLen > 0 ? d->callback(out, int32_t(outLen), d->closure) : 1;
    }
    d->tokenLength = 0;
    pos = next - carry;
    if (outLen > 0) {
      result = d->callback(out, int32_t(outLen), d->closure);
      if (result < 0) return result;
    }
  }

  size_t outLen = 0;
  size_t next = tw::QPDecodeRun(aBuffer, len, pos, len, aBuffer, &outLen, options);
  if (next < len) {
    // Fewer than three characters left: carry them (at most two).
    memcpy(d->token, aBuffer + next, len - next);
    d->tokenLength = int(len - next);
  }
  if (outLen > 0) result = d->callback(aBuffer, int32_t(outLen), d->closure);
  return result;
}

bool StartsWith(const char* aLine, int aLength, const char* aPrefix) {
  size_t n = strlen(aPrefix);
  return size_t(aLength) >= n && memcmp(aLine, aPrefix, n) == 0;
}

// "=ybegin line=" DIGITS " size=" DIGITS " name="
bool IsYencBegin(const char* aLine, int aLength) {
  const char* p = aLine;
  const char* end = aLine + aLength;
  auto lit = [&](const char* s) {
    size_t n = strlen(s);
    if (size_t(end - p) < n || memcmp(p, s, n) != 0) return false;
    p += n;
    return true;
  };
  auto digits = [&]() {
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') p++;
    return p > start;
  };
  return lit("=ybegin line=") && digits() && lit(" size=") && digits() && lit(" name=");
}

// One complete line: aLine[0 .. aLength) including its terminator.
int UuDecodeLine(MimeTransferDecoder* d, char* aLine, int aLength) {
  if (d->lineState == MimeLineState::kBeforeBegin) {
    if (StartsWith(aLine, aLength, "begin ")) d->lineState = MimeLineState::kInBody;
    return 0;
  }
  if (aLength >= 4 && memcmp(aLine, "end", 3) == 0 && (aLine[3] == '\r' || aLine[3] == '\n')) {
    d->lineState = MimeLineState::kAfterEnd;
    return 0;
  }
  int declared = ((unsigned char)aLine[0] - 32) & 63;
  int carried = (3 * aLength - 6) / 4;
  if (carried < 0) carried = 0;
  int n = declared < carried ? declared : carried;
  // Decoded bytes never outnumber the line's characters (n <= 3L/4 and
  // declared <= 63 < 128), so the line buffer holds them after the line.
  char out[64];
  int o = 0;
  auto val = [&](int aIndex) { return ((unsigned char)aLine[aIndex] - 32) & 63; };
  for (int k = 0; k < n; k++) {
    int base = 1 + 4 * (k / 3);
    switch (k % 3) {
      case 0: out[o++] = char((val(base) << 2) | (val(base + 1) >> 4)); break;
      case 1: out[o++] = char(((val(base + 1) & 15) << 4) | (val(base + 2) >> 2)); break;
      default: out[o++] = char(((val(base + 2) & 3) << 6) | val(base + 3)); break;
    }
  }
  while (o < declared) out[o++] = 0;
  if (o == 0) return 0;
  int rv = d->callback(out, o, d->closure);
  return rv < 0 ? rv : 0;
}

int YencDecodeLine(MimeTransferDecoder* d, char* aLine, int aLength) {
  if (d->lineState == MimeLineState::kBeforeBegin) {
    if (IsYencBegin(aLine, aLength)) d->lineState = MimeLineState::kInBody;
    return 0;
  }
  if (StartsWith(aLine, aLength, "=yend size=")) {
    d->lineState = MimeLineState::kAfterEnd;
    return 0;
  }
  // Decoded in place: each output byte takes one or two input bytes.
  int o = 0;
  for (int i = 0; i < aLength; i++) {
    unsigned char c = (unsigned char)aLine[i];
    if (c == '\r' || c == '\n' || c == 0) break;
    if (c == '=') {
      if (i + 1 >= aLength) return -1;
      unsigned char e = (unsigned char)aLine[i + 1];
      if (e == '\r' || e == '\n' || e == 0) return -1;
      aLine[o++] = char(e - 64 - 42);
      i++;
    } else {
      aLine[o++] = char(c - 42);
    }
  }
  if (o == 0) return 0;
  int rv = d->callback(aLine, o, d->closure);
  return rv < 0 ? rv : 0;
}

int DecodeOneLine(MimeTransferDecoder* d, int aLength) {
  char* line = d->lineBuffer;
  line[aLength] = 0;
  // A line that is only a line break carries nothing.
  if ((aLength == 1 && (line[0] == '\r' || line[0] == '\n')) ||
      (aLength == 2 && line[0] == '\r' && line[1] == '\n'))
    return 0;
  return d->kind == MimeDecoderKind::kUuencode ? UuDecodeLine(d, line, aLength) : YencDecodeLine(d, line, aLength);
}

int LineWrite(MimeTransferDecoder* d, const char* aBuffer, int32_t aLength) {
  if (d->lineState == MimeLineState::kAfterEnd) return 1;
  if (!d->lineBuffer) {
    d->lineBuffer = static_cast<char*>(malloc(size_t(d->lineBufferSize)));
    if (!d->lineBuffer) return -1;
    d->lineLength = 0;
  }
  const int cap = d->lineBufferSize - 1;  // room for the NUL
  const char* in = aBuffer;
  const char* end = aBuffer + aLength;
  while (in < end) {
    if (d->lineState == MimeLineState::kAfterEnd) return 1;
    int len = d->lineLength;
    // A line held because it ended in CR: LF may complete the pair.
    if (len > 0 && d->lineBuffer[len - 1] == '\r') {
      if (*in == '\n') {
        d->lineBuffer[len++] = *in++;
      }
      d->lineLength = 0;
      int rv = DecodeOneLine(d, len);
      if (rv < 0) return rv;
      continue;
    }
    bool complete = false;
    while (in < end && len < cap) {
      char c = *in++;
      d->lineBuffer[len++] = c;
      if (c == '\n') {
        complete = true;
        break;
      }
      if (c == '\r') {
        if (in < end) {
          if (*in == '\n' && len < cap) d->lineBuffer[len++] = *in++;
          complete = true;
        }
        break;  // a CR at the end of the write waits for the next byte
      }
    }
    if (!complete && len >= cap) complete = true;  // a full buffer ends the line
    if (!complete) {
      d->lineLength = len;
      break;
    }
    d->lineLength = 0;
    int rv = DecodeOneLine(d, len);
    if (rv < 0) return rv;
  }
  return 1;
}

}  // namespace

void MimeTransferDecoder_SetOutputTypeProc(MimeObjectOutputTypeProc aProc) { sOutputTypeProc = aProc; }

MimeTransferDecoder* MimeTransferDecoder_CreateBase64(MimeConverterOutputCallback aCallback, void* aClosure) {
  return NewDecoder(MimeDecoderKind::kBase64, aCallback, aClosure);
}

MimeTransferDecoder* MimeTransferDecoder_CreateQuotedPrintable(MimeConverterOutputCallback aCallback,
                                                               void* aClosure, MimeObject* aObject) {
  MimeTransferDecoder* d = NewDecoder(MimeDecoderKind::kQuotedPrintable, aCallback, aClosure);
  if (d) d->object = aObject;
  return d;
}

MimeTransferDecoder* MimeTransferDecoder_CreateUuencode(MimeConverterOutputCallback aCallback, void* aClosure) {
  return NewDecoder(MimeDecoderKind::kUuencode, aCallback, aClosure);
}

MimeTransferDecoder* MimeTransferDecoder_CreateYenc(MimeConverterOutputCallback aCallback, void* aClosure) {
  return NewDecoder(MimeDecoderKind::kYenc, aCallback, aClosure);
}

int MimeTransferDecoder_Write(MimeTransferDecoder* aDecoder, char* aBuffer, int32_t aLength) {
  if (!aDecoder || aLength < 0 || (!aBuffer && aLength > 0)) return -1;
  switch (aDecoder->kind) {
    case MimeDecoderKind::kBase64: return Base64Write(aDecoder, aBuffer, aLength);
    case MimeDecoderKind::kQuotedPrintable: return QPWrite(aDecoder, aBuffer, aLength);
    case MimeDecoderKind::kUuencode:
    case MimeDecoderKind::kYenc: return LineWrite(aDecoder, aBuffer, aLength);
  }
  return -1;
}

int MimeTransferDecoder_Destroy(MimeTransferDecoder* aDecoder, bool aAbort) {
  if (!aDecoder) return 0;
  int result = 0;
  MimeTransferDecoder* d = aDecoder;
  if (!aAbort) {
    if (d->kind == MimeDecoderKind::kBase64 && d->tokenLength > 0 && d->token[0] != '=') {
      // Pad the leftover characters to a group and decode it.
      unsigned char quad[4] = {tw::kBase64Pad, tw::kBase64Pad, tw::kBase64Pad, tw::kBase64Pad};
      for (int i = 0; i < d->tokenLength; i++) quad[i] = tw::kBase64Value[(unsigned char)d->token[i]];
      unsigned char out[3];
      int got = tw::Base64DecodeQuad(quad, out);
      result = d->callback(reinterpret_cast<char*>(out), got, d->closure);
    } else if (d->kind == MimeDecoderKind::kQuotedPrintable && d->tokenLength > 0 && d->token[0] != '=') {
      result = d->callback(d->token, d->tokenLength, d->closure);
    } else if ((d->kind == MimeDecoderKind::kUuencode || d->kind == MimeDecoderKind::kYenc) && d->lineBuffer &&
               d->lineLength > 0 && d->lineBuffer[d->lineLength - 1] == '\r' &&
               d->lineState != MimeLineState::kAfterEnd) {
      // The last line ended in a CR held for a possible LF.
      int len = d->lineLength;
      d->lineLength = 0;
      result = DecodeOneLine(d, len);
    }
  }
  free(d->lineBuffer);
  free(d);
  return result;
}
