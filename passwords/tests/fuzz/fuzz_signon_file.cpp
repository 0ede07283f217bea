// Any bytes as the text of a signon file. A text that loads must be
// written and read back to the very same text; one that does not leaves
// the store empty.
#include <cstdlib>
#include <string_view>

#include "nsSignonStore.h"
#include "nsXPCOMInit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static bool started = [] {
    nsPlatformInitOptions options;  // no profile: nothing is saved
    if (NS_FAILED(TW_InitPlatform(options))) abort();
    return true;
  }();
  (void)started;
  std::string_view text(reinterpret_cast<const char*>(aData), aSize);
  nsCString written;
  if (NS_FAILED(Si_ReadSignonText(text))) {
    Si_SignonText(written);
    if (written != "#2c\n.\n") abort();
    return 0;
  }
  Si_SignonText(written);
  if (NS_FAILED(Si_ReadSignonText(written))) abort();
  nsCString again;
  Si_SignonText(again);
  if (again != written) abort();
  Si_ClearSignons();
  return 0;
}
