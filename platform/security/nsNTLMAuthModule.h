// The client side of NTLM: a negotiate message first, then the answer to
// the server's challenge. Only NTLMv2 responses are ever made; a server
// that wants the older LM or NTLM answers gets nothing it can use.
#pragma once
#include <cstdint>
#include "nsIAuthModule.h"

class nsNTLMAuthModule final : public nsIAuthModule {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(const nsACString& aServiceName, uint32_t aServiceFlags, const nsACString& aDomain,
                  const nsACString& aUsername, const nsACString& aPassword) override;
  NS_IMETHOD GetNextToken(const nsACString& aInToken, nsACString& aOutToken) override;

  // Negotiate flags of the first message.
  static constexpr uint32_t kNegotiateFlags = 0x00088207;

  // The NTLMv2 response key of a password, user and domain (UTF-8).
  static nsresult ResponseKeyV2(const nsACString& aPassword, const nsACString& aUser, const nsACString& aDomain,
                                nsACString& aKey);

  // Tests fix the client challenge (8 bytes) and the time (100 ns units
  // since 1601) that are otherwise random and the clock's.
  void SetFixedInputsForTesting(const nsACString& aClientChallenge, uint64_t aTime);

 private:
  ~nsNTLMAuthModule();
  nsresult Answer(const nsACString& aChallenge, nsACString& aOut);

  enum class Step { Created, Ready, NegotiateSent, Done };
  Step mStep = Step::Created;
  nsCString mDomain, mUser, mPassword;
  nsCString mFixedClientChallenge;
  uint64_t mFixedTime = 0;
};
