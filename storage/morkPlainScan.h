// The reader's scans of the cells and aliases a writer makes, straight out
// of the stream's buffer; shared by the reader and the builder, which takes
// a row's cells without the reader's per-cell events.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "morkFile.h"
#include "morkParser.h"
#include "nsHex.h"

namespace morkPlainScan {

// The bytes that end a run of plain value bytes: ")" ends the value, "\\"
// and "$" escape.
inline constexpr std::array<bool, 256> kValueStops = [] {
  std::array<bool, 256> t{};
  t[')'] = t['\\'] = t['$'] = true;
  return t;
}();

#ifdef __SSE2__
// Which of 16 bytes end a run of plain value bytes, as kValueStops says.
inline uint32_t ValueStopMask(__m128i aBytes) {
  __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(aBytes, _mm_set1_epi8(')')),
                              _mm_or_si128(_mm_cmpeq_epi8(aBytes, _mm_set1_epi8('\\')),
                                           _mm_cmpeq_epi8(aBytes, _mm_set1_epi8('$'))));
  return uint32_t(_mm_movemask_epi8(stop));
}

// Which of 16 bytes are hex digits, as tw::kHexDigitValue says.
inline uint32_t HexDigitMask(__m128i aBytes) {
  __m128i d = _mm_sub_epi8(aBytes, _mm_set1_epi8('0'));
  __m128i l = _mm_sub_epi8(_mm_or_si128(aBytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  return uint32_t(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
}
#endif

inline const uint8_t* PlainValueEnd(const uint8_t* p, const uint8_t* end) {
#ifdef __SSE2__
  while (end - p >= 16) {
    if (uint32_t m = ValueStopMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
      return p + __builtin_ctz(m);
    p += 16;
  }
#endif
  while (end - p >= 4) {
    if (kValueStops[p[0]]) return p;
    if (kValueStops[p[1]]) return p + 1;
    if (kValueStops[p[2]]) return p + 2;
    if (kValueStops[p[3]]) return p + 3;
    p += 4;
  }
  while (p < end && !kValueStops[*p]) ++p;
  return p;
}

// The blanks and line breaks a writer puts between cells or aliases,
// counted as the general reader counts lines; it stops before anything else
// ("\n\r" too, and a break the buffer's end may cut).
inline const uint8_t* SkipPlainBlanks(const uint8_t* p, const uint8_t* end, uint32_t* ioLines) {
  while (p < end && (*p == ' ' || (*p == '\n' && p + 1 < end && p[1] != '\r'))) {
    *ioLines += *p == '\n';
    ++p;
  }
  return p;
}

#ifdef __SSE2__
// The value of the inLen (1 to 8) hex digits at p, eight bytes of which
// must be readable: the digits' nibbles gathered in a word, without a
// branch or a table look-up per digit.
inline uint32_t HexDigitsValue(const uint8_t* p, uint32_t inLen) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  w = (w & 0x0F0F0F0F0F0F0F0Full) + ((w >> 6) & 0x0101010101010101ull) * 9;  // 'A'-'F', 'a'-'f' get 9 more
  w = __builtin_bswap64(w << (8 * (8 - inLen)));  // the last digit in the low byte
  w = (w | (w >> 4)) & 0x00FF00FF00FF00FFull;
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  return uint32_t(w | (w >> 16));
}

// A hex number of one to eight digits, nonzero, starting inAt bytes into a
// 16-byte window whose digits inNotHex marks clear, and ended inside it.
inline bool WindowHex(const uint8_t* inWindow, uint32_t inNotHex, uint32_t inAt, uint32_t* outValue,
                      uint32_t* outLen) {
  const uint32_t len = uint32_t(__builtin_ctz(inNotHex >> inAt));
  if (len - 1 >= 8 || inAt + len >= 16) return false;
  *outValue = HexDigitsValue(inWindow + inAt, len);
  *outLen = len;
  return *outValue != 0;
}
#endif

// One to eight hex digits of a nonzero number, ended by a byte that is no
// digit, all inside [ioAt, inEnd). False leaves the general reader to
// judge (longer numbers, zero, the buffer's end).
inline bool ScanPlainHex(const uint8_t*& ioAt, const uint8_t* inEnd, uint32_t* outValue) {
  const uint8_t* p = ioAt;
#ifdef __SSE2__
  if (inEnd - p >= 24) {
    uint32_t len = 0;
    if (!WindowHex(p, ~HexDigitMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 0, outValue, &len))
      return false;
    ioAt = p + len;
    return true;
  }
#endif
  if (inEnd - p > 8) {
    // Without a branch per digit, as ReadHex: how long an id is is hard to predict.
    uint32_t value = 0, len = 0, alive = 1;
    for (int k = 0; k < 8; ++k) {
      int32_t d = tw::kHexDigitValue[p[k]];
      alive &= uint32_t(d >= 0);
      value = alive ? (value << 4) | uint32_t(d) : value;
      len += alive;
    }
    if (!len || !value || (len == 8 && tw::kHexDigitValue[p[8]] >= 0)) return false;
    *outValue = value;
    ioAt = p + len;
    return true;
  }
  uint32_t value = 0;
  int32_t d;
  while (p < inEnd && (d = tw::kHexDigitValue[*p]) >= 0) {
    if (p - ioAt == 8) return false;
    value = (value << 4) | uint32_t(d);
    ++p;
  }
  if (p == ioAt || p == inEnd || !value) return false;
  *outValue = value;
  ioAt = p;
  return true;
}

// A row cell "(^col^id)" or "(^col=bytes)" with no escape in the value,
// from its "^" (at least four bytes before the end); false when it is not
// one, for the general reader to judge from the same byte. outClose: the
// cell's ")".
inline bool ScanPlainCell(const uint8_t* inCaret, const uint8_t* end, uint32_t inMaxValue, morkPlainCell* outCell,
                          const uint8_t** outClose) {
  const uint8_t* q = inCaret + 1;
  uint32_t col = 0;
  int32_t hi = tw::kHexDigitValue[q[0]], lo = tw::kHexDigitValue[q[1]];
  if (hi > 0 && lo >= 0 && tw::kHexDigitValue[q[2]] < 0) {
    col = uint32_t(hi << 4 | lo);  // the usual two digits of a column
    q += 2;
  } else if (!ScanPlainHex(q, end, &col)) {
    return false;
  }
  uint8_t sep = *q++;
  if (sep == '^') {
    uint32_t id = 0;
    if (q >= end || !ScanPlainHex(q, end, &id) || *q != ')') return false;
    *outCell = {col, id, nullptr, 0, 0};
  } else if (sep == '=') {
    const uint8_t* v = q;
    q = PlainValueEnd(q, end);
    if (q == end || *q != ')' || uint64_t(q - v) > inMaxValue) return false;
    *outCell = {col, 0, v, uint32_t(q - v), 0};
  } else {
    return false;
  }
  *outClose = q;
  return true;
}

// ScanPlainCell for the cells that fit a 16-byte window (all but long
// values), with the window's bytes classified at once instead of a look-up
// per byte; false leaves the cell to ScanPlainCell, which reads what this
// one declines the same way.
inline bool ScanCellInWindow(const uint8_t* p, const uint8_t* end, uint32_t inMaxValue, morkPlainCell* outCell,
                             const uint8_t** outClose) {
#ifdef __SSE2__
  if (end - p < 32) return false;
  // The usual two digits of a column, as ScanPlainCell takes them, ended
  // by a separator (no digit).
  const uint8_t sep = p[4];
  if (sep != '=' && sep != '^') return false;
  int32_t hi = tw::kHexDigitValue[p[2]], lo = tw::kHexDigitValue[p[3]];
  if (hi <= 0 || lo < 0) return false;
  const uint32_t col = uint32_t(hi << 4 | lo);
  if (sep == '=') {
    const uint8_t* q = p + 5;
    if (*q != ')') {  // not empty
      const uint32_t stops = ValueStopMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) >> 5;
      q = stops ? q + __builtin_ctz(stops) : PlainValueEnd(p + 16, end);
      if (q == end || *q != ')' || uint64_t(q - (p + 5)) > inMaxValue) return false;
    }
    *outCell = {col, 0, p + 5, uint32_t(q - (p + 5)), 0};
    *outClose = q;
    return true;
  }
  uint32_t id = 0, len = 0;
  if (!WindowHex(p, ~HexDigitMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 5, &id, &len) ||
      p[5 + len] != ')')
    return false;
  *outCell = {col, id, nullptr, 0, 0};
  *outClose = p + 5 + len;
  return true;
#else
  return false;
#endif
}

// The cells a writer makes most, "(^XY=)" and "(^XY^id)" with a column
// of two digits (no leading zero) and an id of one to four, told by one
// 8-byte load and masked compares; kNotShort leaves the cell, from the same
// "(", to the scans above, which read it alike.
enum ShortCellKind { kNotShort, kShortEmpty, kShortId };

inline ShortCellKind ScanShortCell(const uint8_t* p, const uint8_t* end, mdb_column* outCol, mdb_id* outId,
                                   const uint8_t** outClose) {
  constexpr uint64_t kOpen = uint64_t('(') | uint64_t('^') << 8;
  if (end - p < 8) return kNotShort;
  uint64_t w;
  std::memcpy(&w, p, 8);
  if ((w & 0xFFFF) != kOpen) return kNotShort;
  const int32_t hi = tw::kHexDigitValue[p[2]], lo = tw::kHexDigitValue[p[3]];
  if (((hi - 1) | lo) < 0) return kNotShort;  // hi <= 0 or lo < 0
  *outCol = uint32_t(hi << 4 | lo);
  if ((w & 0x0000FFFF0000FFFFull) == (kOpen | uint64_t('=') << 32 | uint64_t(')') << 40)) {
    *outClose = p + 5;
    return kShortEmpty;
  }
  if (p[4] != '^' || end - p < 10) return kNotShort;
  // One to four digits of an id, without a branch per digit.
  uint32_t id = 0, len = 0, alive = 1;
  for (int k = 5; k < 9; ++k) {
    const int32_t d = tw::kHexDigitValue[p[k]];
    alive &= uint32_t(d >= 0);
    id = alive ? (id << 4) | uint32_t(d) : id;
    len += alive;
  }
  if (!len || !id || p[5 + len] != ')') return kNotShort;
  *outId = id;
  *outClose = p + 5 + len;
  return kShortId;
}

// A run of plain cells and the blanks and line breaks between them, read
// in one pass over the stream's buffer, each handed to the sink, which
// takes it or, answering false, leaves it: ioSink.Empty(col, at) an empty
// value, ioSink.Id(col, id, at) an atom id, ioSink.Take(cell, at) any other
// (at: the cell's "("). The scan stops there or before anything else (a
// cut, a comment, an escape, a cell the buffer's end cuts, "\n\r"), which
// the general reader then takes from that byte. The lines passed are added
// to *ioLines. True when a cell was taken.
template <class Sink>
inline bool ScanCells(morkStream* s, uint32_t inMaxValue, uint32_t* ioLines, Sink& ioSink) {
  const uint8_t* p = s->mStream_At;
  const uint8_t* const end = s->mStream_ReadEnd;
  uint32_t lines = 0;
  bool any = false;
  for (;;) {
    mdb_column col = 0;
    mdb_id id = 0;
    const uint8_t* close = nullptr;
    ShortCellKind kind = ScanShortCell(p, end, &col, &id, &close);
    if (kind == kNotShort && (p == end || *p != '(')) {
      p = SkipPlainBlanks(p, end, &lines);
      kind = ScanShortCell(p, end, &col, &id, &close);
    }
    if (kind == kShortEmpty) {
      if (!ioSink.Empty(col, p)) break;
    } else if (kind == kShortId) {
      if (!ioSink.Id(col, id, p)) break;
    } else {
      morkPlainCell cell;
      if (end - p < 5 || *p != '(' || p[1] != '^') break;
      if (!ScanCellInWindow(p, end, inMaxValue, &cell, &close) && !ScanPlainCell(p + 1, end, inMaxValue, &cell, &close))
        break;
      if (!ioSink.Take(cell, p)) break;
    }
    p = close + 1;
    any = true;
  }
  *ioLines += lines;
  s->mStream_At = const_cast<uint8_t*>(p);
  return any;
}

// The aliases a writer makes, "(id=bytes)" with no escapes, and the blanks
// and line breaks between them, read in one pass over the stream's buffer
// as ScanCells reads cells, each handed to ioSink.Take(id, bytes, size, at)
// (at: the alias's "("), which takes it or, answering false, leaves it;
// anything else is left to the general reader. True when one was taken.
template <class Sink>
inline bool ScanAliases(morkStream* s, uint32_t inMaxValue, uint32_t* ioLines, Sink& ioSink) {
  const uint8_t* p = s->mStream_At;
  const uint8_t* const end = s->mStream_ReadEnd;
  uint32_t lines = 0;
  bool any = false;
  for (;;) {
    p = SkipPlainBlanks(p, end, &lines);
    if (end - p < 4 || *p != '(') break;
    const uint8_t* q = p + 1;
    uint32_t id = 0;
    if (!ScanPlainHex(q, end, &id) || *q != '=') break;
    const uint8_t* v = ++q;
    q = PlainValueEnd(q, end);
    if (q == end || *q != ')' || uint64_t(q - v) > inMaxValue) break;
    if (!ioSink.Take(id, v, uint32_t(q - v), p)) break;
    p = q + 1;
    any = true;
  }
  *ioLines += lines;
  s->mStream_At = const_cast<uint8_t*>(p);
  return any;
}

}  // namespace morkPlainScan
