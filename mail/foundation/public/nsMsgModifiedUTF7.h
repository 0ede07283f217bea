// Modified UTF-7 for IMAP mailbox names (RFC 3501 section 5.1.3), the
// charset "x-imap4-modified-utf7".
//
//   name    = *(printable / "&-" / "&" mbase64 "-")
//   mbase64 = base64 of the UTF-16BE units, "," for "/", no padding
//
// Printable US-ASCII 0x20-0x7E other than "&" stands for itself. Non-BMP
// characters travel as their surrogate pairs.
//
// Decoding is strict, so that every name has exactly one spelling:
// NS_ERROR_ILLEGAL_INPUT for an unterminated "&", a bad base64 character,
// leftover bits or a half UTF-16 unit, an unpaired surrogate, a printable
// ASCII character that was encoded, and any byte outside 0x20-0x7E.
// Encoding fails the same way for an unpaired surrogate. The output is
// left empty on failure.
#pragma once

#include "nsStringAPI.h"

#define MODIFIED_UTF7_CHARSET "x-imap4-modified-utf7"

nsresult CopyMUTF7toUTF16(const nsACString& aSource, nsAString& aDest);
nsresult CopyUTF16toMUTF7(const nsAString& aSource, nsACString& aDest);

// The encoder one UTF-16 unit at a time, for converters that take their
// input in pieces: an open base64 run is kept between calls. Checking and
// pairing surrogates is the caller's part.
class nsMUTF7Writer {
 public:
  // The most bytes one Put or Close writes.
  static constexpr int kMaxBytes = 4;
  // Writes the form of aUnit at aOut (itself, "&-" for "&", or base64 in a
  // run, closing or opening the run as needed); returns the byte count.
  int Put(PRUnichar aUnit, char* aOut);
  // Ends an open run; returns the byte count.
  int Close(char* aOut);
  void Reset() { *this = nsMUTF7Writer(); }

 private:
  bool mInRun = false;
  uint32_t mBits = 0;
  int mBitCount = 0;
};
