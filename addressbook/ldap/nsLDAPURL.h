// The LDAP URL component: parsed here (RFC 4516), printed so that it reads
// back the same.
#pragma once
#include <string>
#include <vector>
#include "nsILDAPURL.h"

// Holds an LDAP URL as separate parts. No member keeps the full spec text, so GetSpec has to build
// it from the parts, and a change made through any setter must leave them able to be printed and
// parsed again.
class nsLDAPURL final : public nsILDAPURL {
 public:
  NS_DECL_ISUPPORTS
  nsLDAPURL() = default;
  // Nothing to prepare and nothing that can fail: the member initialisers already give an empty
  // URL with port 0 and base scope.
  nsresult Init() { return NS_OK; }

  // nsIURI
  NS_IMETHOD GetSpec(nsACString& aSpec) override;
  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetPrePath(nsACString& aPrePath) override;
  NS_IMETHOD GetScheme(nsACString& aScheme) override;
  NS_IMETHOD SetScheme(const nsACString& aScheme) override;
  // No member stores a user name or a password, so these accessors have no field of their own
  // behind them.
  NS_IMETHOD GetUserPass(nsACString& aUserPass) override;
  NS_IMETHOD SetUserPass(const nsACString& aUserPass) override;
  NS_IMETHOD GetUsername(nsACString& aUsername) override;
  NS_IMETHOD SetUsername(const nsACString& aUsername) override;
  NS_IMETHOD GetPassword(nsACString& aPassword) override;
  NS_IMETHOD SetPassword(const nsACString& aPassword) override;
  NS_IMETHOD GetHostPort(nsACString& aHostPort) override;
  NS_IMETHOD SetHostPort(const nsACString& aHostPort) override;
  NS_IMETHOD GetHost(nsACString& aHost) override;
  NS_IMETHOD SetHost(const nsACString& aHost) override;
  NS_IMETHOD GetPort(int32_t* aPort) override;
  NS_IMETHOD SetPort(int32_t aPort) override;
  NS_IMETHOD GetPath(nsACString& aPath) override;
  NS_IMETHOD SetPath(const nsACString& aPath) override;
  NS_IMETHOD Equals(nsIURI* aOther, PRBool* aResult) override;
  NS_IMETHOD SchemeIs(const char* aScheme, PRBool* aResult) override;
  NS_IMETHOD Clone(nsIURI** aResult) override;
  NS_IMETHOD Resolve(const nsACString& aRelativePath, nsACString& aResult) override;
  NS_IMETHOD GetAsciiSpec(nsACString& aSpec) override;
  NS_IMETHOD GetAsciiHost(nsACString& aHost) override;
  NS_IMETHOD GetOriginCharset(nsACString& aCharset) override;

  // nsILDAPURL
  NS_IMETHOD GetDn(nsACString& aDn) override;
  NS_IMETHOD SetDn(const nsACString& aDn) override;
  NS_IMETHOD GetAttributes(uint32_t* aCount, char*** aAttrs) override;
  NS_IMETHOD SetAttributes(uint32_t aCount, const char** aAttrs) override;
  NS_IMETHOD AddAttribute(const char* aAttribute) override;
  NS_IMETHOD RemoveAttribute(const char* aAttribute) override;
  NS_IMETHOD HasAttribute(const char* aAttribute, PRBool* aResult) override;
  NS_IMETHOD GetScope(int32_t* aScope) override;
  NS_IMETHOD SetScope(int32_t aScope) override;
  NS_IMETHOD GetFilter(nsACString& aFilter) override;
  NS_IMETHOD SetFilter(const nsACString& aFilter) override;
  NS_IMETHOD GetOptions(uint32_t* aOptions) override;
  NS_IMETHOD SetOptions(uint32_t aOptions) override;

  // The parts of a spec, for SetSpec (and the fuzz target).
  struct Parts {
    // Each field has a counterpart among the private members below.
    nsCString host;
    int32_t port = 0;
    nsCString dn;
    std::vector<std::string> attributes;
    int32_t scope = 0;
    nsCString filter;
    uint32_t options = 0;
  };
  // Being static, it sees only the spec and aParts, so a spec can be parsed without a URL object
  // and without changing one.
  static nsresult Parse(const nsACString& aSpec, Parts& aParts);

 private:
  // Private because the reference count owns the object: create it with new and let Release
  // destroy it.
  ~nsLDAPURL() override = default;

  nsCString mHost;
  int32_t mPort = 0;
  nsCString mDN;
  int32_t mScope = SCOPE_BASE;
  nsCString mFilter;
  uint32_t mOptions = 0;
  // A vector keeps the order of the names and does not by itself reject duplicates.
  std::vector<std::string> mAttributes;
};
