// scheme:path URIs with no host (mailto:, addbook:, data:). The path is
// kept as given, apart from escaping controls, spaces and 8-bit bytes.
#pragma once
#include "nsIURI.h"

class nsSimpleURI final : public nsIURI, public nsIMutable {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSpec(nsACString& aSpec) override;
  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetPrePath(nsACString& aPrePath) override;
  NS_IMETHOD GetScheme(nsACString& aScheme) override;
  NS_IMETHOD SetScheme(const nsACString& aScheme) override;
  NS_IMETHOD GetUserPass(nsACString& aUserPass) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetUserPass(const nsACString& aUserPass) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetUsername(nsACString& aUsername) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetUsername(const nsACString& aUsername) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetPassword(nsACString& aPassword) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetPassword(const nsACString& aPassword) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetHostPort(nsACString& aHostPort) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetHostPort(const nsACString& aHostPort) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetHost(nsACString& aHost) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetHost(const nsACString& aHost) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetPort(int32_t* aPort) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD SetPort(int32_t aPort) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD GetPath(nsACString& aPath) override;
  NS_IMETHOD SetPath(const nsACString& aPath) override;
  NS_IMETHOD Equals(nsIURI* aOther, PRBool* aResult) override;
  NS_IMETHOD SchemeIs(const char* aScheme, PRBool* aResult) override;
  NS_IMETHOD Clone(nsIURI** aResult) override;
  NS_IMETHOD Resolve(const nsACString& aRelativePath, nsACString& aResult) override;
  NS_IMETHOD GetAsciiSpec(nsACString& aSpec) override { return GetSpec(aSpec); }
  NS_IMETHOD GetAsciiHost(nsACString& aHost) override {
    aHost.clear();
    return NS_OK;
  }
  NS_IMETHOD GetOriginCharset(nsACString& aCharset) override {
    aCharset.clear();
    return NS_OK;
  }
  NS_IMETHOD GetMutable(PRBool* aMutable) override;
  NS_IMETHOD SetMutable(PRBool aMutable) override;

 private:
  ~nsSimpleURI() override = default;
  nsCString mScheme;
  nsCString mPath;
  bool mMutable = true;
};
