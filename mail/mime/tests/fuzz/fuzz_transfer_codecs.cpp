// Every decoder over the input, whole and split at a point the input
// chooses; the outputs must agree, and quoted-printable must agree with a
// plain token-by-token decoder. Encoders round-trip base64 and uuencode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "MimeTransferCodec.h"

// Runs each decoder twice through Run, once with all bytes in one write and once cut in two, and
// aborts if the results differ. Quoted-printable output is also held against the small reference
// decoder below. Encode then feeds its base64 and uuencode output back through Run, which must
// return the input. All codecs deliver their bytes through this callback, which appends to the
// string passed as closure.
static int Collect(const char* aData, int32_t aLength, void* aClosure) {
  static_cast<std::string*>(aClosure)->append(aData, size_t(aLength));
  return 0;
}

static std::string Run(int aKind, const uint8_t* aData, size_t aSize, size_t aCut) {
  std::string out;
  MimeTransferDecoder* d = aKind == 0   ? MimeTransferDecoder_CreateBase64(Collect, &out)
                           : aKind == 1 ? MimeTransferDecoder_CreateQuotedPrintable(Collect, &out, nullptr)
                           : aKind == 2 ? MimeTransferDecoder_CreateUuencode(Collect, &out)
                                        : MimeTransferDecoder_CreateYenc(Collect, &out);
  // A fresh copy for each run, so a decoder that alters its buffer cannot affect the bytes other
  // runs see.
  std::vector<char> buf(aData, aData + aSize);
  int rv = MimeTransferDecoder_Write(d, buf.data(), int32_t(aCut));
  if (rv >= 0) rv = MimeTransferDecoder_Write(d, buf.data() + aCut, int32_t(aSize - aCut));
  MimeTransferDecoder_Destroy(d, rv < 0);
  // Output is read only after Destroy, so bytes delivered while closing count. A failure hides
  // partial output, so two failing runs compare equal.
  return rv < 0 ? "<error>" : out;
}

static int Hex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One token at a time, as the rules read; at the end a left-over token is
// kept unless it starts with "=".
static std::string QuotedPrintableByTokens(const uint8_t* aData, size_t aSize) {
  std::string out;
  size_t i = 0;
  while (i + 3 <= aSize) {
    const uint8_t* t = aData + i;
    if (t[0] != '=') {
      out += char(t[0]);
      i++;
    } else if (Hex(t[1]) >= 0 && Hex(t[2]) >= 0) {
      out += char(Hex(t[1]) << 4 | Hex(t[2]));
      i += 3;
    } else if (t[1] == '\r' && t[2] == '\n') {
      i += 3;
    } else if (t[1] == '\r' || t[1] == '\n') {
      // Only two bytes go: in "=\nA" the "A" starts the next token.
      i += 2;
    } else {
      // All three bytes are used up, so "=x=41" stays as it is and its "=41" is not decoded.
      out.append(reinterpret_cast<const char*>(t), 3);
      i += 3;
    }
  }
  // At most two bytes remain: "ab=" keeps "b=", while "a=4" drops "=4".
  if (i < aSize && aData[i] != '=') out.append(reinterpret_cast<const char*>(aData + i), aSize - i);
  return out;
}

static std::string Encode(int aKind, const uint8_t* aData, size_t aSize) {
  std::string out;
  MimeTransferEncoder* e = aKind == 0 ? MimeTransferEncoder_CreateBase64(Collect, &out)
                                      : MimeTransferEncoder_CreateUuencode("f", Collect, &out);
  MimeTransferEncoder_Write(e, reinterpret_cast<const char*>(aData), int32_t(aSize));
  MimeTransferEncoder_Destroy(e, false);
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize == 0) return 0;
  // Ranges from 0 to aSize - 1, so the first write may be empty; the uncut run has an empty second
  // write instead.
  size_t cut = aData[0] % aSize;
  for (int kind = 0; kind < 4; kind++) {
    std::string whole = Run(kind, aData, aSize, aSize);
    std::string split = Run(kind, aData, aSize, cut);
    if (whole != split) abort();
    if (kind == 1 && whole != QuotedPrintableByTokens(aData, aSize)) abort();
  }
  std::string b64 = Encode(0, aData, aSize);
  if (Run(0, reinterpret_cast<const uint8_t*>(b64.data()), b64.size(), b64.size()) !=
      std::string(reinterpret_cast<const char*>(aData), aSize))
    abort();
  std::string uu = Encode(2, aData, aSize);
  if (Run(2, reinterpret_cast<const uint8_t*>(uu.data()), uu.size(), uu.size()) !=
      std::string(reinterpret_cast<const char*>(aData), aSize))
    abort();
  return 0;
}
