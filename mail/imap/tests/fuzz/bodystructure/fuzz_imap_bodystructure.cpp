// Any bytes as a BODYSTRUCTURE: the shell is built or given up, a valid
// one keeps within its depth and part caps, and its part numbers follow
// from the tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nsImapServerResponseParser.h"

namespace {

class Host : public nsImapParserHost {
 public:
  explicit Host(std::string aText) : mText(std::move(aText)) {}
  bool GetNextLine(std::string& aLine) override {
    if (mAt >= mText.size()) return false;
    size_t lf = mText.find('\n', mAt);
    size_t end = lf == std::string::npos ? mText.size() : lf + 1;
    aLine = mText.substr(mAt, end - mAt);
    mAt = end;
    return true;
  }
  void BodyShellRead(uint32_t, nsIMAPBodyShell* aShell) override {
    if (!aShell->GetIsValid()) return;
    if (aShell->PartCount() > nsIMAPBodyShell::kMaxParts) abort();
    aShell->ForEachPart([](const nsIMAPBodypart& aPart) {
      uint32_t dots = 0;
      for (char c : aPart.mPartNumber) dots += c == '.';
      if (dots >= nsIMAPBodyShell::kDefaultDepth) abort();
      const nsIMAPBodypart* parent = aPart.Parent();
      if (parent && !parent->mPartNumber.empty() && aPart.mPartNumber.rfind(parent->mPartNumber, 0) != 0) abort();
    });
  }

 private:
  std::string mText;
  size_t mAt = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsIMAPBodyShell::SetMaxDepthForTesting(nsIMAPBodyShell::kDefaultDepth);
  std::string text = "* 1 FETCH (UID 9 BODYSTRUCTURE " + std::string(reinterpret_cast<const char*>(aData), aSize) +
                     ")\r\na1 OK\r\n";
  Host host(text);
  nsImapServerResponseParser parser(host);
  parser.ParseIMAPServerResponse("a1 UID FETCH 9 BODYSTRUCTURE\r\n");
  return 0;
}
