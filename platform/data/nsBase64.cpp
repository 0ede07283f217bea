#include "nsBase64.h"

#include <plbase64.h>

nsresult NS_Base64Encode(const nsACString& aBinary, nsACString& aBase64) {
  aBase64.clear();
  if (aBinary.empty()) return NS_OK;
  if (aBinary.size() > (UINT32_MAX / 4) * 3 - 3) return NS_ERROR_OUT_OF_MEMORY;
  uint32_t outLength = ((uint32_t(aBinary.size()) + 2) / 3) * 4;
  aBase64.resize(outLength);
  if (!PL_Base64Encode(aBinary.data(), uint32_t(aBinary.size()), aBase64.data())) {
    aBase64.clear();
    return NS_ERROR_FAILURE;
  }
  return NS_OK;
}

static bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

nsresult NS_Base64Decode(const nsACString& aBase64, nsACString& aBinary) {
  aBinary.clear();
  // NSPR's decoder trusts its input; check the alphabet and padding here.
  nsCString clean;
  clean.reserve(aBase64.size());
  size_t padding = 0;
  for (char c : aBase64) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padding++;
      clean.push_back(c);
      continue;
    }
    if (!IsBase64Char(c) || padding) return NS_ERROR_ILLEGAL_VALUE;
    clean.push_back(c);
  }
  if (clean.empty()) return NS_OK;
  if (clean.size() % 4 != 0 || padding > 2) return NS_ERROR_ILLEGAL_VALUE;
  uint32_t inLength = uint32_t(clean.size() - padding);
  uint32_t outLength = (inLength / 4) * 3 + (inLength % 4 ? inLength % 4 - 1 : 0);
  if (inLength % 4 == 1) return NS_ERROR_ILLEGAL_VALUE;
  aBinary.resize(outLength + 1);
  if (!PL_Base64Decode(clean.data(), inLength, aBinary.data())) {
    aBinary.clear();
    return NS_ERROR_ILLEGAL_VALUE;
  }
  aBinary.resize(outLength);
  return NS_OK;
}
