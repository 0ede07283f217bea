// Quoted-printable decoding, once for the tree: the MIME transfer decoder
// streams through it, the mail utilities decode whole strings with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// What an "=" that starts neither a hex escape nor a soft line break
// gives.
enum class QPBadEscape : uint8_t {
  kKeepToken,   // the "=" and the two characters after it, unchanged
  kKeepEquals,  // the "=" alone; the character after it starts the next token
};

struct QPDecodeOptions {
  QPBadEscape badEscape = QPBadEscape::kKeepToken;
  bool nulAsSpace = false;  // "=00" gives a space instead of a zero byte
};

// Decodes the tokens of aIn[0, aLength) that start at aStart or later,
// before aStopAt, and have all three of their characters in the buffer:
// a plain character, "=" and two hex digits (either case), "=" CR LF
// (dropped), "=" and a lone CR or LF (both dropped). Output goes to
// aOut + *aOutLen, and *aOutLen grows by what was written; aOut may be
// aIn, as the output never overtakes the input, or a buffer of its own
// with room for aLength - aStart bytes past aOut + *aOutLen. Bytes past
// the output may be overwritten. Returns where the first
// token not decoded starts: fewer than three characters before the end
// are left to the caller.
size_t QPDecodeRun(const char* aIn, size_t aLength, size_t aStart, size_t aStopAt, char* aOut, size_t* aOutLen,
                   const QPDecodeOptions& aOptions);

}  // namespace tw
