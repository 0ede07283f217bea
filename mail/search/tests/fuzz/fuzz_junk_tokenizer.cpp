// Feeds any bytes to the token stream listener as a message: the first
// line as a header ("Name: value"), the rest as the converted body in
// pieces. Body words never hold a delimiter, and nothing is empty.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nsBayesianTokenizer.h"
#include "nsMsgSearchModule.h"
#include "nsNetUtil.h"
#include "nsXPCOMInit.h"

namespace {

// The static initialiser runs on the first input only; later inputs in the same process reuse the
// started platform and its profile directory.
void StartPlatform() {
  static bool started = [] {
    char tmpl[] = "/tmp/fuzz-junk-profile-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) abort();
    nsPlatformInitOptions options;
    options.mProfileDir = dir;
    if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMsgSearchModule())) abort();
    return true;
  }();
  (void)started;
}

class CheckingAnalyzer final : public TokenAnalyzer {
 public:
  void analyzeTokens(Tokenizer& aTokens) override {
    aTokens.forEachToken([](const Token& t) {
      // Comparing with strlen also catches a word with a NUL inside it, whose stored length would
      // be larger. abort is how a broken rule reaches the fuzzer.
      if (t.mLength != strlen(t.mWord) || t.mCount == 0) abort();
      if (!t.mLength) abort();
    });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  StartPlatform();
  std::string input(reinterpret_cast<const char*>(aData), aSize);
  size_t eol = input.find('\n');
  std::string header = input.substr(0, eol == std::string::npos ? input.size() : eol);
  std::string body = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  size_t colon = header.find(':');

  nsCOMPtr<TokenStreamListener> listener = new TokenStreamListener(std::make_shared<CheckingAnalyzer>());
  if (NS_FAILED(listener->OnStartRequest(nullptr, nullptr))) abort();
  if (colon != std::string::npos)
    listener->processHeaders({nsCString(header.substr(0, colon))}, {nsCString(header.substr(colon + 1))});
  // The first input byte picks a piece size from 1 to 64, so the fuzzer can move the cuts. A byte
  // of 130 gives 1 + 2 = 3, and a body of 8 bytes arrives as 3, 3 and 2.
  size_t piece = aSize ? 1 + aData[0] % 64 : 1;
  for (size_t at = 0; at < body.size(); at += piece) {
    nsCOMPtr<nsIInputStream> in;
    NS_NewCStringInputStream(getter_AddRefs(in), nsCString(body.substr(at, piece)));
    uint32_t n = uint32_t(std::min(piece, body.size() - at));
    if (NS_FAILED(listener->OnDataAvailable(nullptr, nullptr, in, uint32_t(at), n))) abort();
  }
  Tokenizer words;
  std::string copy = body;
  // Passed as a C string, so this check and the comparison below see the body only up to its first
  // NUL, while the listener was given all of it.
  words.tokenize(copy.c_str());
  words.forEachToken([](const Token& t) {
    // Tokens with these prefixes are exempt from the delimiter check; "email " holds a blank
    // itself.
    if (!strncmp(t.mWord, "skip:", 5) || !strncmp(t.mWord, "email ", 6)) return;
    if (strpbrk(t.mWord, " \t\r\n\f.")) abort();
  });
  // Markup reduced without the parser gives the parser's tokens, in order.
  Tokenizer parsed;
  parsed.tokenizeParsed(copy.c_str());
  std::vector<std::pair<std::string, uint32_t>> direct, expected;
  words.forEachToken([&](const Token& t) { direct.emplace_back(std::string(t.mWord, t.mLength), t.mCount); });
  parsed.forEachToken([&](const Token& t) { expected.emplace_back(std::string(t.mWord, t.mLength), t.mCount); });
  // Words, counts and order must all agree, not just the set of words.
  if (direct != expected) abort();
  listener->OnStopRequest(nullptr, nullptr, NS_OK);
  return 0;
}
