// The string hand-overs the compose session's files share: UTF-16 and
// UTF-8 with their lengths (a NUL is kept), and NS_Alloc'ed results taken
// over.
#pragma once
#include <string>
#include "nsMemory.h"
#include "nsStringAPI.h"

namespace composestr {

inline std::string U8(const nsString& aText) {
  NS_ConvertUTF16toUTF8 c(aText);
  return std::string(c.data(), c.size());
}
inline nsString U16(const std::string& aText) { return NS_ConvertUTF8toUTF16(nsCString(aText)); }
// The text of an NS_Alloc'ed string, which is freed; "" for null.
inline std::string Take(char* aText) {
  std::string s = aText ? aText : "";
  NS_Free(aText);
  return s;
}

}  // namespace composestr
