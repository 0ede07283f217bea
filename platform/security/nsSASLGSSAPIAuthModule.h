// SASL GSSAPI (RFC 4752) over the system's Kerberos GSS-API: the context
// tokens for "service@host", then the answer to the server's security
// layer offer, choosing no layer. The target is the name the caller gives
// (its configured host), never one a server suggests; the exchange fails
// unless the server proved itself (mutual authentication).
#pragma once
#include <gssapi/gssapi.h>
#include "nsIAuthModule.h"

class nsSASLGSSAPIAuthModule final : public nsIAuthModule {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(const nsACString& aServiceName, uint32_t aServiceFlags, const nsACString& aDomain,
                  const nsACString& aUsername, const nsACString& aPassword) override;
  NS_IMETHOD GetNextToken(const nsACString& aInToken, nsACString& aOutToken) override;

 private:
  ~nsSASLGSSAPIAuthModule();
  void Reset();
  nsresult ContextStep(const nsACString& aIn, nsACString& aOut);
  nsresult LayerStep(const nsACString& aIn, nsACString& aOut);
  void LogFailure(const char* aWhat, OM_uint32 aMajor, OM_uint32 aMinor);

  enum class Step { Created, Context, Layer, Done };
  Step mStep = Step::Created;
  nsCString mService;   // "service@host"
  nsCString mAuthzId;   // the user name the login is for
  uint32_t mServiceFlags = 0;
  gss_ctx_id_t mCtx = GSS_C_NO_CONTEXT;
  gss_name_t mTarget = GSS_C_NO_NAME;
};
