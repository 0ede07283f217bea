// Any bytes as vCard text: what parses is written, and the written text
// must parse to a tree that writes the same text again. Crashes, leaks and
// a text that changes on a second round are faults.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nsScratchDir.h"
#include "nsXPCOMInit.h"
#include "tests/VCardTestUtils.h"

namespace {

bool Started() {
  static bool started = [] {
    static const std::string kDir = tw::MakeScratchDirForRun("fuzz-vcard");
    if (kDir.empty()) abort();
    nsPlatformInitOptions options;
    options.mProfileDir = kDir;
    return NS_SUCCEEDED(TW_InitPlatform(options));
  }();
  return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (!Started()) abort();
  VObject* first = ParseVObjectText(reinterpret_cast<const char*>(aData), aSize);
  if (!first) return 0;
  std::string w1 = VCardWrite(first);
  DeleteVObjectList(first);
  VObject* second = ParseVObjectText(w1.data(), w1.size());
  if (!second) {
    fprintf(stderr, "written text does not parse:\n%s\n", w1.c_str());
    abort();
  }
  std::string w2 = VCardWrite(second);
  std::string d2 = VCardDump(second);
  DeleteVObjectList(second);
  if (w2 != w1) {
    fprintf(stderr, "second writing differs:\n%s\n--\n%s\n", w1.c_str(), w2.c_str());
    abort();
  }
  VObject* third = ParseVObjectText(w2.data(), w2.size());
  std::string d3 = third ? VCardDump(third) : "FAIL";
  DeleteVObjectList(third);
  if (d3 != d2) abort();
  return 0;
}
