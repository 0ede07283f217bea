// Any bytes as a server's answers to a greeting and a few commands: the
// parser ends every command, never stores a UID out of order, and keeps
// what it holds within its bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nsImapServerResponseParser.h"

namespace {

class Host : public nsImapParserHost {
 public:
  Host(const uint8_t* aData, size_t aSize) : mData(reinterpret_cast<const char*>(aData), aSize) {}
  bool GetNextLine(std::string& aLine) override {
    if (mAt >= mData.size()) return false;
    size_t lf = mData.find('\n', mAt);
    size_t end = lf == std::string::npos ? mData.size() : lf + 1;
    aLine = mData.substr(mAt, end - mAt);
    mAt = end;
    return true;
  }
  void HandleMessageDownLoadLine(const char*, uint32_t aLength, bool) override {
    mDataBytes += aLength;
    if (mDataBytes > mData.size()) abort();  // only bytes that came
  }
  void BeginMessageData(uint32_t, uint32_t, uint32_t, bool) override { mDataBytes = 0; }

 private:
  std::string mData;
  size_t mAt = 0;
  size_t mDataBytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsIMAPBodyShell::SetMaxDepthForTesting(nsIMAPBodyShell::kDefaultDepth);
  Host host(aData, aSize);
  nsImapServerResponseParser parser(host);
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  parser.SetFlagState(state);
  parser.ParseGreeting();
  static const char* const kCommands[] = {"1 SELECT INBOX\r\n", "2 FETCH 1:* (UID FLAGS BODY[])\r\n",
                                          "3 UID SEARCH ALL\r\n", "4 LIST \"\" *\r\n", "5 NOOP\r\n"};
  for (const char* command : kCommands) {
    if (!parser.Connected()) break;
    parser.ParseIMAPServerResponse(command);
  }
  int32_t count = 0;
  state->GetNumberOfMessages(&count);
  uint32_t last = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t uid = 0;
    state->GetUidOfMessage(i, &uid);
    if (!uid) continue;
    if (uid <= last) abort();
    last = uid;
    if (state->KeywordsOf(uid).size() > nsImapFlagAndUidState::kMaxKeywordBytesPerUid) abort();
  }
  return 0;
}
