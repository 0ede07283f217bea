// The plain nsIAuthInformation of NS_NewAuthInformation.
#include "nsIAuthInformation.h"

namespace {
// Keeps the values in memory and nothing more. Flags, realm and scheme are fixed by the
// constructor and have no setter; user name, password and domain start empty and change only
// through their setters, so a caller can pass the object out and read the answers back from it.
class nsAuthInformationHolder final : public nsIAuthInformation {
 public:
  NS_DECL_ISUPPORTS
  nsAuthInformationHolder(uint32_t aFlags, const nsAString& aRealm, const nsACString& aScheme)
      : mFlags(aFlags), mRealm(aRealm), mScheme(aScheme) {}
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    NS_ENSURE_ARG_POINTER(aFlags);
    *aFlags = mFlags;
    return NS_OK;
  }
  NS_IMETHOD GetRealm(nsAString& aRealm) override { aRealm = mRealm; return NS_OK; }
  NS_IMETHOD GetAuthenticationScheme(nsACString& aScheme) override { aScheme = mScheme; return NS_OK; }
  NS_IMETHOD GetUsername(nsAString& aUsername) override { aUsername = mUser; return NS_OK; }
  NS_IMETHOD SetUsername(const nsAString& aUsername) override { mUser = aUsername; return NS_OK; }
  NS_IMETHOD GetPassword(nsAString& aPassword) override { aPassword = mPassword; return NS_OK; }
  NS_IMETHOD SetPassword(const nsAString& aPassword) override { mPassword = aPassword; return NS_OK; }
  NS_IMETHOD GetDomain(nsAString& aDomain) override { aDomain = mDomain; return NS_OK; }
  NS_IMETHOD SetDomain(const nsAString& aDomain) override { mDomain = aDomain; return NS_OK; }

 private:
  // Private, so the object can't live on the stack or be deleted directly; the last Release
  // destroys it.
  ~nsAuthInformationHolder() override = default;
  uint32_t mFlags;
  nsString mRealm;
  nsCString mScheme;
  nsString mUser, mPassword, mDomain;
};
NS_IMPL_ISUPPORTS(nsAuthInformationHolder, nsIAuthInformation)
}  // namespace

already_AddRefed<nsIAuthInformation> NS_NewAuthInformation(uint32_t aFlags, const nsAString& aRealm,
                                                           const nsACString& aScheme) {
  // The nsCOMPtr takes the first reference, and forget() hands that same reference to the caller
  // without a Release.
  nsCOMPtr<nsIAuthInformation> info = new nsAuthInformationHolder(aFlags, aRealm, aScheme);
  return info.forget();
}
