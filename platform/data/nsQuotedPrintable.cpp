// The decoder scans 16 bytes at a time for "=": a block without one is
// copied whole, and in a block with some the mask of their positions is
// walked, the plain spans between them copied whole.
//
// Decoding in place, the output trails the input by two bytes per escape
// so far. A 16-byte store is only safe where it cannot reach input not yet
// read: once the output trails by a whole block, or when the block was
// loaded before and is consumed entirely.
#include "nsQuotedPrintable.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "nsHex.h"

namespace tw {

namespace {

struct Decoder {
  const char* p;  // next token
  char* q;        // next output byte
  char nul;       // what "=00" gives
  bool keepToken;
  bool inPlace;   // q trails p in the same buffer

  // The token at p starts with "=", and its three characters are there.
  inline void Escape() {
    unsigned char c1 = (unsigned char)p[1], c2 = (unsigned char)p[2];
    int h1 = kHexDigitValue[c1], h2 = kHexDigitValue[c2];
    if ((h1 | h2) >= 0) {
      char b = char(h1 << 4 | h2);
      *q++ = b ? b : nul;
      p += 3;
    } else if (c1 == '\r') {
      p += c2 == '\n' ? 3 : 2;
    } else if (c1 == '\n') {
      p += 2;
    } else if (keepToken) {
      q[0] = '=';
      q[1] = char(c1);
      q[2] = char(c2);
      q += 3;
      p += 3;
    } else {
      *q++ = '=';
      p += 1;
    }
  }

  // Plain characters [p, aEnd), aEnd - p < 16, with 16 bytes readable at p.
  inline void ShortSpan(const char* aEnd) {
    size_t n = size_t(aEnd - p);
#ifdef __SSE2__
    if (inPlace && p - q >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    } else
#endif
    if (q != p) {
      memmove(q, p, n);
    }
    p += n;
    q += n;
  }

  // Tokens before aLimit, one "=" found at a time.
  void Scalar(const char* aLimit) {
    while (p < aLimit) {
      const char* e = static_cast<const char*>(memchr(p, '=', size_t(aLimit - p)));
      if (!e) e = aLimit;
      size_t n = size_t(e - p);
      if (q != p) memmove(q, p, n);
      p += n;
      q += n;
      if (p < aLimit) Escape();
    }
  }
};

}  // namespace

size_t QPDecodeRun(const char* aIn, size_t aLength, size_t aStart, size_t aStopAt, char* aOut, size_t* aOutLen,
                   const QPDecodeOptions& aOptions) {
  if (aLength < 3) return aStart;
  Decoder d{aIn + aStart, aOut + *aOutLen, aOptions.nulAsSpace ? ' ' : '\0',
            aOptions.badEscape == QPBadEscape::kKeepToken, aOut == aIn};
  // Every token starting before the limit has its three characters.
  const char* limit = aIn + (aLength - 2 < aStopAt ? aLength - 2 : aStopAt);
#ifdef __SSE2__
  const __m128i eqs = _mm_set1_epi8('=');
  // A block and the escapes ending in it stay 16 bytes short of the limit,
  // so every span can be moved with one 16-byte load.
  while (limit - d.p >= 32) {
    const char* block = d.p;
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, eqs)));
    if (!mask) {
      // Loaded before it is stored, and consumed whole.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d.q), x);
      d.p += 16;
      d.q += 16;
      continue;
    }
    do {
      const char* e = block + __builtin_ctz(mask);
      mask &= mask - 1;
      if (e < d.p) continue;  // inside an escape already decoded
      d.ShortSpan(e);
      d.Escape();
    } while (mask);
    if (d.p < block + 16) d.ShortSpan(block + 16);
  }
#endif
  d.Scalar(limit);
  *aOutLen = size_t(d.q - aOut);
  return size_t(d.p - aIn);
}

}  // namespace tw
