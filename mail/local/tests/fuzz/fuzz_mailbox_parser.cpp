// Any folder file, handed to the mailbox parser whole and then either in
// pieces of one size or split once (the first byte chooses), gives one
// summary.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../mbox_test_utils.h"
#include "nsScratchDir.h"
#include "nsXPCOMInit.h"

using namespace mboxtest;

namespace {

std::string& BaseDir() {
  static std::string dir = [] {
    std::string made = tw::MakeScratchDirForRun("fuzz-mbox-profile");
    if (made.empty()) abort();
    nsPlatformInitOptions options;
    options.mProfileDir = made.c_str();
    if (NS_FAILED(TW_InitPlatform(options)) || !RegisterModules()) abort();
    return made;
  }();
  return dir;
}

// A message without any date is stamped with the time of the parse.
void ForgetParseTimes(Summary& aSummary, PRTime aSince) {
  for (Entry& e : aSummary.entries)
    if (e.date >= aSince) e.date = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 3) return 0;
  static MboxHarness harness(BaseDir(), "fuzz");
  // Two parses an input, not three: each makes, writes and reopens a
  // summary, which costs far more than the parse itself.
  const bool inPieces = aData[0] < 0x80;
  uint32_t piece = 1 + aData[0] % 97;
  uint32_t cut = (uint32_t(aData[1]) << 8 | aData[2]);
  std::string mbox(reinterpret_cast<const char*>(aData) + 3, aSize - 3);

  PRTime since = PR_Now() - PR_USEC_PER_SEC;
  Summary whole = harness.Parse(mbox);
  Summary other = inPieces ? harness.Parse(mbox, Pieces(mbox.size(), piece))
                           : harness.Parse(mbox, {mbox.empty() ? 0 : cut % uint32_t(mbox.size())});
  ForgetParseTimes(whole, since);
  ForgetParseTimes(other, since);
  if (!(whole == other)) abort();
  // Nothing of this input outlives it: an input that ends with more
  // allocations than it started with is run again to look for leaks.
  harness.Reset();
  harness.mParser = nullptr;
  harness.mFeedback = nullptr;
  return 0;
}
