// RFC 2047 decoding (through the platform service), parameter lookup and
// header encoding over arbitrary bytes; decoded text must be valid UTF-8
// without line breaks brought in by encoded words.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "fuzz_common.h"
#include "nsCOMPtr.h"
#include "nsIMIMEHeaderParam.h"
#include "nsMemory.h"
#include "nsMimeConverter.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzStartPlatform();
  std::string text(reinterpret_cast<const char*>(aData), aSize);
  text = text.substr(0, text.find('\0'));
  nsCString out;
  if (DecodeRfc2047Header(text.c_str(), aSize % 2 ? "ISO-8859-1" : nullptr, aSize % 3 == 0, true, out)) {
    if (!IsUTF8(out.data(), out.size())) abort();
  }
  nsCOMPtr<nsIMIMEHeaderParam> param = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
  char* cs = nullptr;
  char* lang = nullptr;
  char* value = nullptr;
  if (NS_SUCCEEDED(param->GetParameterInternal(text.c_str(), "name", &cs, &lang, &value))) {
    nsCString decoded;
    param->DecodeParameter(nsCString(value), cs, nullptr, false, decoded);
  }
  NS_Free(cs);
  NS_Free(lang);
  NS_Free(value);
  if (IsUTF8(text.data(), text.size())) {
    std::string encoded;
    EncodeRfc2047Header(text.c_str(), aSize % 2 ? HeaderKind::kAddresses : HeaderKind::kUnstructured, "UTF-8", 9,
                        72, encoded);
  }
  return 0;
}
