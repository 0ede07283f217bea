// Base64 (RFC 4648 alphabet, with '=' padding) over strings.
// Decoding ignores CR, LF, spaces and tabs; other bytes outside the
// alphabet, or a bad length, give NS_ERROR_ILLEGAL_VALUE and leave the
// output empty.
#pragma once
#include "nsStringAPI.h"

nsresult NS_Base64Encode(const nsACString& aBinary, nsACString& aBase64);
nsresult NS_Base64Decode(const nsACString& aBase64, nsACString& aBinary);
