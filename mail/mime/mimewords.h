// Eight-byte steps over mail text, which is mostly ASCII.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mime_words {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t Load(const char* aAt) {
  uint64_t word;
  memcpy(&word, aAt, 8);
  return word;
}

// Whether any byte of aWord is aByte.
inline bool HasByte(uint64_t aWord, uint8_t aByte) {
  uint64_t v = aWord ^ (kOnes * aByte);
  return ((v - kOnes) & ~v & kHighs) != 0;
}

// Whether any byte of aWord is the letter aLower in either case.
inline bool HasLetter(uint64_t aWord, uint8_t aLower) { return HasByte(aWord | (kOnes * 0x20), aLower); }

}  // namespace mime_words
