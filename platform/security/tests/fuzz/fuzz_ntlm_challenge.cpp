// Hostile NTLM challenges: the module either refuses (and says nothing)
// or answers with a well-formed NTLMv2 message whose fields lie inside it
// and which never holds the password.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "nsNTLMAuthModule.h"

namespace {

void Check(bool aOk) {
  if (!aOk) abort();
}

uint32_t Get32(const std::string& aMsg, size_t aAt) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(aMsg[aAt + i]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nsRefPtr<nsNTLMAuthModule> m = new nsNTLMAuthModule();
  Check(NS_SUCCEEDED(m->Init(nsCString(), 0, nsCString("DOM"), nsCString("user"), nsCString("pass word"))));
  m->SetFixedInputsForTesting(nsCString("\x11\x22\x33\x44\x55\x66\x77\x88", 8), 0);
  nsCString negotiate, answer;
  Check(m->GetNextToken(nsCString(), negotiate) == NS_OK);
  nsresult rv = m->GetNextToken(nsCString(reinterpret_cast<const char*>(aData), aSize), answer);
  if (NS_FAILED(rv)) {
    Check(answer.empty());
    return 0;
  }
  Check(rv == NS_SUCCESS_AUTH_FINISHED);
  Check(answer.size() >= 64 && memcmp(answer.data(), "NTLMSSP\0\3\0\0\0", 12) == 0);
  for (size_t field = 12; field < 60; field += 8) {
    uint32_t len = uint8_t(answer[field]) | uint8_t(answer[field + 1]) << 8;
    uint32_t off = Get32(answer, field + 4);
    Check(off >= 64 && off + len <= answer.size());
  }
  uint32_t lmLen = uint8_t(answer[12]) | uint8_t(answer[13]) << 8;
  uint32_t ntLen = uint8_t(answer[20]) | uint8_t(answer[21]) << 8;
  Check(lmLen == 24 && ntLen > 24);
  // The server's target information comes back as it was sent: only a
  // password it did not send itself counts.
  std::string in(reinterpret_cast<const char*>(aData), aSize);
  for (const std::string& pw : {std::string("pass word"), std::string("p\0a\0s\0s\0 \0w\0o\0r\0d\0", 18)})
    Check(in.find(pw) != std::string::npos || answer.find(pw) == std::string::npos);
  // The exchange is over.
  nsCString more;
  Check(NS_FAILED(m->GetNextToken(nsCString(reinterpret_cast<const char*>(aData), aSize), more)));
  return 0;
}
