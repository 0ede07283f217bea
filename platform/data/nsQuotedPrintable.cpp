// The decoder takes one mask of the "=" in each block of input and walks
// its bits: the plain span before each "=" is moved whole, and the escape
// is decoded from the hex table without a branch on its common kinds.
//
// Decoding in place, the output trails the input by two bytes per escape
// so far. A store wider than the span it moves is only safe where it
// cannot reach input not yet read: so the first escapes of a run go
// through 16-byte blocks with exact moves, and once the output trails by
// 64 bytes the rest goes through 128-byte windows and 64-byte moves.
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

  // The token at p starts with "=", and its three characters are there.
  inline void Escape() {
    unsigned c1 = (unsigned char)p[1], c2 = (unsigned char)p[2];
    int h1 = kHexDigitValue[c1], h2 = kHexDigitValue[c2];
    // Flags as 0 or 1, combined with arithmetic: a branch on which of the
    // two common kinds this is would be mispredicted at every soft break.
    unsigned hex = (unsigned(h1 | h2) >> 31) ^ 1;
    unsigned crlf = unsigned(c1 == '\r') & unsigned(c2 == '\n');
    if (__builtin_expect(hex | crlf, 1)) {
      unsigned b = unsigned(h1 << 4 | h2) & 0xff;
      b |= unsigned(nul) & (0u - unsigned(b == 0));
      *q = char(b);  // a soft break writes it too, but does not keep it
      q += hex;
      p += 3;
    } else if (c1 == '\r' || c1 == '\n') {
      p += 2;  // "=" and a lone CR or LF; the third character starts the next token
    } else if (keepToken) {
      q[0] = '=';
      q[1] = char(c1);
      q[2] = char(c2);
      q += 3;
      p += 3;
    } else {
      *q++ = '=';  // only the "=" is kept; the next character starts the next token
      p += 1;
    }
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

#ifdef __SSE2__
  static inline unsigned EqualsMask(__m128i aBlock) {
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(aBlock, _mm_set1_epi8('='))));
  }

  // Blocks while the output may still reach unread input: spans are moved
  // exactly. Stops once it trails by 64 bytes, or 32 bytes before aLimit
  // (a block and the escapes that end in it stay inside the buffer).
  void NearBlocks(const char* aLimit, bool aInPlace) {
    while (aLimit - p >= 32 && (!aInPlace || p - q < 64)) {
      const char* block = p;
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      unsigned mask = EqualsMask(x);
      if (!mask) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), x);  // loaded, and consumed whole
        p += 16;
        q += 16;
        continue;
      }
      const char* end = block + 16;
      do {
        const char* e = block + __builtin_ctz(mask);
        mask &= mask - 1;
        if (e < p) continue;  // inside an escape already decoded
        if (q != p) memmove(q, p, size_t(e - p));
        q += e - p;
        p = e;
        Escape();
      } while (mask);
      if (p < end) {
        if (q != p) memmove(q, p, size_t(end - p));
        q += end - p;
        p = end;
      }
    }
  }

  static inline uint64_t EqualsMask64(const char* aAt) {
    uint64_t m = 0;
    for (int k = 0; k < 4; k++)
      m |= uint64_t(EqualsMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aAt + 16 * k)))) << (16 * k);
    return m;
  }

  static inline void Move64(char* aTo, const char* aFrom) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aFrom));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aFrom + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aFrom + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aFrom + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aTo), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aTo + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aTo + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aTo + 48), d);
  }

  // In place with the output 64 bytes or more behind, so stores never
  // reach input not yet read. Walks the "=" of 128-byte windows (two masks,
  // so the walk leaves its loop for a new window less often) one after the
  // other; the span before each is moved in 64-byte pieces, whatever lies
  // past its end. Stops with the window 192 bytes before aLimit.
  void FarWindows(const char* aLimit) {
    const char* window = p;
    if (aLimit - window < 192) return;
    uint64_t lo = EqualsMask64(window), hi = EqualsMask64(window + 64);
    for (;;) {
      while (!(lo | hi)) {
        window += 128;
        if (aLimit - window < 192) return;
        lo = EqualsMask64(window);
        hi = EqualsMask64(window + 64);
      }
      uint64_t loBit = lo & (0 - lo);
      uint64_t hiBit = hi & (0 - hi);
      unsigned idx = lo ? unsigned(__builtin_ctzll(lo)) : 64 + unsigned(__builtin_ctzll(hi));
      lo ^= loBit;
      hi ^= loBit ? 0 : hiBit;
      const char* e = window + idx;
      if (e < p) continue;  // inside an escape already decoded
      size_t span = size_t(e - p);
      Move64(q, p);
      for (size_t k = 64; k < span; k += 64) Move64(q + k, p + k);
      q += span;
      p = e;
      Escape();
    }
  }
#endif
};

}  // namespace

size_t QPDecodeRun(const char* aIn, size_t aLength, size_t aStart, size_t aStopAt, char* aOut, size_t* aOutLen,
                   const QPDecodeOptions& aOptions) {
  if (aLength < 3) return aStart;
  const bool keepToken = aOptions.badEscape == QPBadEscape::kKeepToken;
  Decoder d{aIn + aStart, aOut + *aOutLen, aOptions.nulAsSpace ? ' ' : '\0', keepToken};
  // Every token starting before the limit has its three characters.
  const char* limit = aIn + (aLength - 2 < aStopAt ? aLength - 2 : aStopAt);
#ifdef __SSE2__
  const bool inPlace = aOut == aIn;
  d.NearBlocks(limit, inPlace);
  if (inPlace) d.FarWindows(limit);
#endif
  d.Scalar(limit);
  *aOutLen = size_t(d.q - aOut);
  return size_t(d.p - aIn);
}

}  // namespace tw
