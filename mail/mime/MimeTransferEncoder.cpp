// Encoders for the transfer encodings used when sending.
//
// base64: 72 characters per line, CR LF after each full line; the partial
//   line goes out at the end of every write.
// quoted-printable: a line is broken softly ("=" CR LF) once it passes 72
//   characters; "." and "From " at a line start are encoded so no relay
//   mistakes them for an end of data or an mbox separator.
// uuencode: "begin 644 name", lines of 45 bytes, "end".
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include "MimeTransferCodecInternal.h"
#include "nsBase64Core.h"
#include "nsHex.h"

namespace {

using tw::kHexUpper;
constexpr int kBase64LineLength = 72;
constexpr int kQPMaxLineLength = 72;  // a line longer than this is broken
constexpr int kUuBytesPerLine = 45;

MimeTransferEncoder* NewEncoder(MimeEncoderKind aKind, MimeConverterOutputCallback aCallback, void* aClosure) {
  auto* e = static_cast<MimeTransferEncoder*>(calloc(1, sizeof(MimeTransferEncoder)));
  if (!e) return nullptr;
  e->kind = aKind;
  e->callback = aCallback;
  e->closure = aClosure;
  return e;
}

// Output assembled per write and handed over in line-sized pieces.
class OutBuf {
 public:
  explicit OutBuf(MimeTransferEncoder* aEnc) : mEnc(aEnc) {}
  void Put(char c) { mData.push_back(c); }
  void Put(const char* s, size_t n) { mData.append(s, n); }
  // Hands what is collected to the callback; returns its result (or the
  // previous one when nothing is pending).
  int Flush() {
    if (mData.empty()) return mLast;
    mLast = mEnc->callback(mData.data(), int32_t(mData.size()), mEnc->closure);
    mData.clear();
    return mLast;
  }
  int Last() const { return mLast; }
  char Back() const { return mData.back(); }
  void PopBack() { mData.pop_back(); }
  size_t Size() const { return mData.size(); }

 private:
  MimeTransferEncoder* mEnc;
  std::string mData;
  int mLast = 0;
};

int Base64Write(MimeTransferEncoder* e, const unsigned char* in, size_t n) {
  OutBuf out(e);
  size_t i = 0;
  auto afterGroups = [&](size_t aGroups) -> bool {
    e->lineLength += int(4 * aGroups);
    if (e->lineLength >= kBase64LineLength) {
      out.Put("\r\n", 2);
      e->lineLength = 0;
      if (out.Flush() < 0) return false;
    }
    return true;
  };
  if (e->pendingCount > 0) {
    while (e->pendingCount < 3 && i < n) e->pending[e->pendingCount++] = in[i++];
    if (e->pendingCount < 3) return 0;
    char g[4];
    tw::Base64EncodeGroups(e->pending, 1, g);
    out.Put(g, 4);
    e->pendingCount = 0;
    if (!afterGroups(1)) return out.Last();
  }
  // Whole groups up to the end of each line at a time.
  while (n - i >= 3) {
    size_t room = size_t(kBase64LineLength - e->lineLength + 3) / 4;
    size_t groups = std::min((n - i) / 3, room);
    char line[kBase64LineLength + 4];
    tw::Base64EncodeGroups(in + i, groups, line);
    out.Put(line, 4 * groups);
    i += 3 * groups;
    if (!afterGroups(groups)) return out.Last();
  }
  while (i < n) e->pending[e->pendingCount++] = in[i++];
  int rv = out.Flush();
  return rv < 0 ? rv : 0;
}

int Base64Finish(MimeTransferEncoder* e) {
  if (e->pendingCount == 0) return 0;
  char g[4];
  tw::Base64EncodeTail(e->pending, size_t(e->pendingCount), g);
  OutBuf out(e);
  out.Put(g, 4);
  e->lineLength += 4;
  if (e->lineLength >= kBase64LineLength) {
    out.Put("\r\n", 2);
    e->lineLength = 0;
  }
  e->pendingCount = 0;
  return out.Flush();
}

inline bool QPLiteral(unsigned char c) { return (c >= 33 && c <= 60) || (c >= 62 && c <= 126); }

// A space or tab ending a write is held back: if the next byte ends the
// line it must go out encoded, and it may not have been sent yet.
int QPWrite(MimeTransferEncoder* e, const unsigned char* in, size_t n) {
  OutBuf out(e);
  auto putEncoded = [&](unsigned char c) {
    char t[3] = {'=', kHexUpper[c >> 4], kHexUpper[c & 15]};
    out.Put(t, 3);
    e->lineLength += 3;
  };
  size_t i = 0;
  // A CR ending the previous write may be half of a CR LF pair.
  if (e->lastWasCR && n > 0 && in[0] == '\n') i = 1;
  e->lastWasCR = false;
  if (e->heldSpace && i < n) {
    unsigned char held = (unsigned char)e->heldSpace;
    e->heldSpace = 0;
    if (in[i] == '\r' || in[i] == '\n') {
      e->lineLength -= 1;
      putEncoded(held);
      e->lastWasSpace = false;
    } else {
      out.Put(char(held));
    }
  }
  for (; i < n; i++) {
    unsigned char c = in[i];
    if (c == '\r' || c == '\n') {
      if (e->lastWasSpace) {
        // Trailing white space would be lost in transport: encode it.
        unsigned char sp = (unsigned char)out.Back();
        out.PopBack();
        e->lineLength -= 1;
        putEncoded(sp);
      }
      if (c == '\r' && i + 1 < n && in[i + 1] == '\n') i++;
      else if (c == '\r' && i + 1 == n) e->lastWasCR = true;
      out.Put("\r\n", 2);
      e->lineLength = 0;
      e->lastWasSpace = false;
      if (out.Flush() < 0) return out.Last();
      continue;
    }
    if (e->lineLength == 0 && c == '.') {
      putEncoded(c);
    } else if (e->lineLength == 0 && c == 'F' &&
               memcmp(in + i + 1, "rom ", n - i - 1 < 4 ? n - i - 1 : 4) == 0) {
      // Bytes past the end of this write count as matching.
      putEncoded(c);
    } else if (c == ' ' || c == '\t' || QPLiteral(c)) {
      out.Put(char(c));
      e->lineLength++;
    } else {
      putEncoded(c);
    }
    e->lastWasSpace = (c == ' ' || c == '\t');
    if (e->lineLength > kQPMaxLineLength) {
      out.Put("=\r\n", 3);
      e->lineLength = 0;
      e->lastWasSpace = false;
      if (out.Flush() < 0) return out.Last();
    }
  }
  if (e->lastWasSpace && out.Size() > 0) {
    e->heldSpace = out.Back();
    out.PopBack();
  }
  int rv = out.Flush();
  return rv < 0 ? rv : 0;
}

int QPFinish(MimeTransferEncoder* e) {
  if (!e->heldSpace) return 0;
  // The data ends in white space: send it encoded so it survives.
  unsigned char c = (unsigned char)e->heldSpace;
  e->heldSpace = 0;
  char t[3] = {'=', kHexUpper[c >> 4], kHexUpper[c & 15]};
  return e->callback(t, 3, e->closure);
}

inline char UuChar(int v) { return char((v & 63) + 32); }

int UuCloseLine(MimeTransferEncoder* e, OutBuf& out) {
  e->lineBuffer[0] = UuChar(e->lineBytes);
  out.Put(e->lineBuffer, size_t(e->lineLength));
  out.Put("\r\n", 2);
  e->lineLength = 1;
  e->lineBytes = 0;
  return out.Flush();
}

void UuPutGroup(MimeTransferEncoder* e) {
  unsigned char a = e->pending[0], b = e->pending[1], c = e->pending[2];
  char* p = e->lineBuffer + e->lineLength;
  p[0] = UuChar(a >> 2);
  p[1] = UuChar(((a & 3) << 4) | (b >> 4));
  p[2] = UuChar(((b & 15) << 2) | (c >> 6));
  p[3] = UuChar(c & 63);
  e->lineLength += 4;
  e->pendingCount = 0;
}

int UuWriteHeader(MimeTransferEncoder* e, OutBuf& out) {
  out.Put("begin 644 ", 10);
  if (e->fileName) out.Put(e->fileName, strlen(e->fileName));
  out.Put("\r\n", 2);
  e->headerWritten = true;
  e->lineLength = 1;
  return out.Flush();
}

int UuWrite(MimeTransferEncoder* e, const unsigned char* in, size_t n) {
  OutBuf out(e);
  if (n == 0) return 0;
  if (!e->headerWritten && UuWriteHeader(e, out) < 0) return out.Last();
  for (size_t i = 0; i < n; i++) {
    if (e->lineBytes >= kUuBytesPerLine && e->pendingCount == 0) {
      if (UuCloseLine(e, out) < 0) return out.Last();
    }
    e->pending[e->pendingCount++] = in[i];
    e->lineBytes++;
    if (e->pendingCount == 3) UuPutGroup(e);
  }
  return 0;
}

int UuFinish(MimeTransferEncoder* e) {
  OutBuf out(e);
  if (e->headerWritten) {
    if (e->pendingCount > 0) {
      for (int k = e->pendingCount; k < 3; k++) e->pending[k] = 0;
      UuPutGroup(e);
    }
    if (e->lineBytes > 0 && UuCloseLine(e, out) < 0) return out.Last();
  }
  out.Put("end\r\n", 5);
  return out.Flush();
}

}  // namespace

MimeTransferEncoder* MimeTransferEncoder_CreateBase64(MimeConverterOutputCallback aCallback, void* aClosure) {
  return NewEncoder(MimeEncoderKind::kBase64, aCallback, aClosure);
}

MimeTransferEncoder* MimeTransferEncoder_CreateQuotedPrintable(MimeConverterOutputCallback aCallback,
                                                               void* aClosure) {
  return NewEncoder(MimeEncoderKind::kQuotedPrintable, aCallback, aClosure);
}

MimeTransferEncoder* MimeTransferEncoder_CreateUuencode(const char* aFileName, MimeConverterOutputCallback aCallback,
                                                        void* aClosure) {
  MimeTransferEncoder* e = NewEncoder(MimeEncoderKind::kUuencode, aCallback, aClosure);
  if (!e || !aFileName) return e;
  // A line break in the name would end the "begin" line early and let the
  // name inject lines into the body: keep the name on one line.
  size_t n = strlen(aFileName);
  e->fileName = static_cast<char*>(malloc(n + 1));
  if (!e->fileName) {
    free(e);
    return nullptr;
  }
  size_t o = 0;
  for (size_t i = 0; i < n; i++)
    if (aFileName[i] != '\r' && aFileName[i] != '\n') e->fileName[o++] = aFileName[i];
  e->fileName[o] = 0;
  return e;
}

int MimeTransferEncoder_Write(MimeTransferEncoder* aEncoder, const char* aBuffer, int32_t aLength) {
  if (!aEncoder || aLength < 0 || (!aBuffer && aLength > 0)) return -1;
  const auto* in = reinterpret_cast<const unsigned char*>(aBuffer);
  size_t n = size_t(aLength);
  switch (aEncoder->kind) {
    case MimeEncoderKind::kBase64: return Base64Write(aEncoder, in, n);
    case MimeEncoderKind::kQuotedPrintable: return QPWrite(aEncoder, in, n);
    case MimeEncoderKind::kUuencode: return UuWrite(aEncoder, in, n);
  }
  return -1;
}

int MimeTransferEncoder_Destroy(MimeTransferEncoder* aEncoder, bool aAbort) {
  if (!aEncoder) return 0;
  int result = 0;
  if (aEncoder->kind == MimeEncoderKind::kUuencode) result = UuFinish(aEncoder);
  else if (!aAbort && aEncoder->kind == MimeEncoderKind::kBase64) result = Base64Finish(aEncoder);
  else if (!aAbort && aEncoder->kind == MimeEncoderKind::kQuotedPrintable) result = QPFinish(aEncoder);
  free(aEncoder->fileName);
  free(aEncoder);
  return result;
}
