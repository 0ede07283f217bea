// Hierarchical URLs: scheme://user:password@host:port/dir/file;param?query#ref.
// The spec is kept split into its parts; setters re-escape what they are
// given with the part's character class and never let one part spill into
// another (a "@" in a user name, a "/" in a host).
#pragma once
#include <string_view>
#include "nsIURI.h"

class nsStandardURL final : public nsIURL, public nsIStandardURL, public nsIMutable {
 public:
  NS_DECL_ISUPPORTS

  nsStandardURL();

  // Whether aSpec is "file://" and an absolute path this parser keeps as
  // it is (no blanks, 8-bit bytes, ";", "?", "#" or dot segments); aFilePath
  // is then the file path a parse would give.
  static bool IsPlainFileSpec(std::string_view aSpec, std::string_view& aFilePath);

  // nsIURI
  NS_IMETHOD GetSpec(nsACString& aSpec) override;
  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetPrePath(nsACString& aPrePath) override;
  NS_IMETHOD GetScheme(nsACString& aScheme) override;
  NS_IMETHOD SetScheme(const nsACString& aScheme) override;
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
  // nsIURL
  NS_IMETHOD GetFilePath(nsACString& aFilePath) override;
  NS_IMETHOD SetFilePath(const nsACString& aFilePath) override;
  NS_IMETHOD GetParam(nsACString& aParam) override;
  NS_IMETHOD SetParam(const nsACString& aParam) override;
  NS_IMETHOD GetQuery(nsACString& aQuery) override;
  NS_IMETHOD SetQuery(const nsACString& aQuery) override;
  NS_IMETHOD GetRef(nsACString& aRef) override;
  NS_IMETHOD SetRef(const nsACString& aRef) override;
  NS_IMETHOD GetDirectory(nsACString& aDirectory) override;
  NS_IMETHOD SetDirectory(const nsACString& aDirectory) override;
  NS_IMETHOD GetFileName(nsACString& aFileName) override;
  NS_IMETHOD SetFileName(const nsACString& aFileName) override;
  NS_IMETHOD GetFileBaseName(nsACString& aFileBaseName) override;
  NS_IMETHOD SetFileBaseName(const nsACString& aFileBaseName) override;
  NS_IMETHOD GetFileExtension(nsACString& aFileExtension) override;
  NS_IMETHOD SetFileExtension(const nsACString& aFileExtension) override;
  NS_IMETHOD GetCommonBaseSpec(nsIURI* aURIToCompare, nsACString& aResult) override;
  NS_IMETHOD GetRelativeSpec(nsIURI* aURIToCompare, nsACString& aResult) override;
  // nsIStandardURL
  NS_IMETHOD Init(uint32_t aUrlType, int32_t aDefaultPort, const nsACString& aSpec, const char* aOriginCharset,
                  nsIURI* aBaseURI) override;
  // nsIMutable
  NS_IMETHOD GetMutable(PRBool* aMutable) override;
  NS_IMETHOD SetMutable(PRBool aMutable) override;

 private:
  ~nsStandardURL() override = default;
  struct Authority;
  // Leaves the URL unchanged when the spec is malformed.
  nsresult ParseSpec(const nsACString& aSpec);
  nsresult ParseAuthority(std::string_view aAuthority, Authority& aOut) const;
  void SplitPath(std::string_view aPath);
  nsCString BuildPath() const;
  void AppendPath(nsCString& aOut) const;
  void AppendPrePath(nsCString& aOut) const;
  bool HasAuthorityForm() const { return mURLType != URLTYPE_NO_AUTHORITY; }

  uint32_t mURLType;
  int32_t mDefaultPort;
  bool mMutable;
  nsCString mScheme;
  nsCString mUsername;
  nsCString mPassword;
  bool mHasPassword;
  nsCString mHost;
  int32_t mPort;
  nsCString mDirectory;  // up to and including the last "/"
  nsCString mFileName;   // after the last "/"
  nsCString mParam;      // after ";" (without it)
  nsCString mQuery;      // after "?" (without it)
  nsCString mRef;        // after "#" (without it)
  bool mHasParam, mHasQuery, mHasRef;
  nsCString mOriginCharset;
};
