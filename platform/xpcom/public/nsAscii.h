// The ASCII runs that mail text is mostly made of: how long one is, and its
// widening to UTF-16 units, the step every UTF-8 to UTF-16 conversion starts
// with; inline so that callers holding short values (card properties, header
// words, lines) take them without a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nscore.h"

// The offset of the first byte past ASCII in aData[0..aLength), or aLength
// when there is none: sixteen or eight bytes a step while no high bit shows.
inline size_t AsciiPrefix(const char* aData, size_t aLength) {
  size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= aLength && !_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(aData + i)))) i += 16;
#endif
  uint64_t word;
  while (i + 8 <= aLength && (memcpy(&word, aData + i, 8), !(word & 0x8080808080808080ull))) i += 8;
  while (i < aLength && static_cast<unsigned char>(aData[i]) < 0x80) ++i;
  return i;
}

// Widens the ASCII bytes at aSource[0..aLength) up to the first that is not;
// returns how many were widened. With SSE2, 16 bytes a step; a short value or
// the tail of a long one is taken as two blocks that may overlap (what the
// second writes again is the same), so most values take one or two steps.
inline size_t WidenAsciiPrefix(const unsigned char* aSource, size_t aLength, PRUnichar* aDest) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  if (aLength >= 16) {
    for (; i + 16 <= aLength; i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aSource + i));
      if (_mm_movemask_epi8(bytes)) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + i), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    if (i + 16 > aLength && i < aLength) {
      size_t last = aLength - 16;
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aSource + last));
      if (!_mm_movemask_epi8(bytes)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + last), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + last + 8), _mm_unpackhi_epi8(bytes, zero));
        return aLength;
      }
    }
  } else if (aLength >= 8) {
    __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aSource));
    __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aSource + aLength - 8));
    if (!_mm_movemask_epi8(_mm_or_si128(head, tail))) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest), _mm_unpacklo_epi8(head, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + aLength - 8), _mm_unpacklo_epi8(tail, zero));
      return aLength;
    }
  } else if (aLength >= 4) {
    uint32_t head, tail;
    memcpy(&head, aSource, 4);
    memcpy(&tail, aSource + aLength - 4, 4);
    if (!((head | tail) & 0x80808080u)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(aDest), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(head)), zero));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(aDest + aLength - 4),
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(tail)), zero));
      return aLength;
    }
  }
#endif
  for (; i < aLength && aSource[i] < 0x80; i++) aDest[i] = PRUnichar(aSource[i]);
  return i;
}
