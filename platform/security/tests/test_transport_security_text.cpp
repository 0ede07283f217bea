/*
 * Checks how tw::TransportSecurityFailure turns a security info object into an error code and a
 * reason without the leading host and port. FakeInfo plays the connection: a test sets its code
 * and message, and the function reads them back through the interface. A failure code gives true
 * and a reason, while NS_OK or a null object gives false.
 */
#include <gtest/gtest.h>

#include "nsISSLSocketControl.h"
#include "nsSecurityErrors.h"
#include "nsTransportSecurityText.h"

namespace {

class FakeInfo final : public nsITransportSecurityInfo {
 public:
  NS_DECL_ISUPPORTS
  nsresult code = NS_OK;
  nsCString message;
  NS_IMETHOD GetErrorCode(nsresult* aResult) override {
    *aResult = code;
    return NS_OK;
  }
  NS_IMETHOD GetErrorMessage(nsACString& aResult) override {
    aResult = message;
    return NS_OK;
  }
  NS_IMETHOD GetIsSecure(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetServerCertFingerprint(nsACString& aResult) override {
    aResult.Truncate();
    return NS_OK;
  }
  NS_IMETHOD MapPRError(int32_t, nsresult* aResult) override {
    *aResult = code;
    return NS_OK;
  }

 private:
  ~FakeInfo() = default;
};
NS_IMPL_ISUPPORTS(FakeInfo, nsITransportSecurityInfo)

}  // namespace

TEST(TransportSecurityText, TheReasonWithoutTheHost) {
  // The host may contain colons itself ("[::1]:25: ") and so may the reason, so only the part up
  // to the colon and space after the port may go. An empty message still yields a general reason.
  struct Case {
    const char* message;
    const char* reason;
  } kCases[] = {
      {"127.0.0.1:465: the certificate is not signed by a trusted authority",
       "the certificate is not signed by a trusted authority"},
      {"[::1]:25: the server's certificate has expired", "the server's certificate has expired"},
      {"mx.example.org:587: a reason: with a colon", "a reason: with a colon"},
      {"", "the TLS handshake failed"},
  };
  for (const Case& c : kCases) {
    nsRefPtr<FakeInfo> info = new FakeInfo();
    info->code = NS_ERROR_SEC_BAD_CERT;
    info->message = nsCString(c.message);
    nsresult code = NS_OK;
    nsCString reason;
    ASSERT_TRUE(tw::TransportSecurityFailure(static_cast<nsITransportSecurityInfo*>(info.get()), &code, reason));
    EXPECT_EQ(NS_ERROR_SEC_BAD_CERT, code);
    EXPECT_EQ(std::string(c.reason), std::string(reason.get())) << c.message;
  }
  // A new FakeInfo has the code NS_OK, so it describes a connection without a failure.
  nsRefPtr<FakeInfo> fine = new FakeInfo();
  nsresult code = NS_OK;
  nsCString reason;
  EXPECT_FALSE(tw::TransportSecurityFailure(static_cast<nsITransportSecurityInfo*>(fine.get()), &code, reason));
  EXPECT_FALSE(tw::TransportSecurityFailure(nullptr, &code, reason));
}
