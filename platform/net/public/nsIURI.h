// URIs: the generic nsIURI, nsIURL for hierarchical URLs with the usual
// parts, and nsIStandardURL for initialising one of a given kind.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IURI_IID {0x07a22cc0, 0x0ce5, 0x11d3, {0x93, 0x31, 0x00, 0x10, 0x4b, 0xa0, 0xfd, 0x40}}
#define NS_IURL_IID {0xd6116970, 0x8034, 0x11d3, {0x93, 0x99, 0x00, 0x10, 0x4b, 0xa0, 0xfd, 0x40}}
#define NS_ISTANDARDURL_IID {0x8793370a, 0x311f, 0x11d4, {0x98, 0x76, 0x00, 0xc0, 0x4f, 0xa0, 0xcf, 0x4a}}
#define NS_IMUTABLE_IID {0x321578d0, 0x03c1, 0x4d95, {0x8a, 0x5d, 0x2b, 0x3a, 0x99, 0x0e, 0x3b, 0x5e}}

#define NS_STANDARDURL_CONTRACTID "@zoduvid.ezu/network/standard-url;1"
#define NS_SIMPLEURI_CONTRACTID "@zoduvid.ezu/network/simple-uri;1"

class nsIURI : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURI_IID)
  // The whole URI, escaped as it is stored.
  NS_IMETHOD GetSpec(nsACString& aSpec) = 0;
  NS_IMETHOD SetSpec(const nsACString& aSpec) = 0;
  // scheme "://" userpass "@" hostport, or scheme ":" for URIs without one.
  NS_IMETHOD GetPrePath(nsACString& aPrePath) = 0;
  NS_IMETHOD GetScheme(nsACString& aScheme) = 0;
  NS_IMETHOD SetScheme(const nsACString& aScheme) = 0;
  NS_IMETHOD GetUserPass(nsACString& aUserPass) = 0;
  NS_IMETHOD SetUserPass(const nsACString& aUserPass) = 0;
  // User name and password are returned as stored (escaped).
  NS_IMETHOD GetUsername(nsACString& aUsername) = 0;
  NS_IMETHOD SetUsername(const nsACString& aUsername) = 0;
  NS_IMETHOD GetPassword(nsACString& aPassword) = 0;
  NS_IMETHOD SetPassword(const nsACString& aPassword) = 0;
  NS_IMETHOD GetHostPort(nsACString& aHostPort) = 0;
  NS_IMETHOD SetHostPort(const nsACString& aHostPort) = 0;
  NS_IMETHOD GetHost(nsACString& aHost) = 0;
  NS_IMETHOD SetHost(const nsACString& aHost) = 0;
  // -1 when the URI has no port of its own (the scheme's default applies).
  NS_IMETHOD GetPort(int32_t* aPort) = 0;
  NS_IMETHOD SetPort(int32_t aPort) = 0;
  // Everything after the host and port: path, parameters, query and ref.
  NS_IMETHOD GetPath(nsACString& aPath) = 0;
  NS_IMETHOD SetPath(const nsACString& aPath) = 0;
  NS_IMETHOD Equals(nsIURI* aOther, PRBool* aResult) = 0;
  NS_IMETHOD SchemeIs(const char* aScheme, PRBool* aResult) = 0;
  NS_IMETHOD Clone(nsIURI** aResult) = 0;
  // Resolves a relative reference against this URI (RFC 3986 section 5).
  NS_IMETHOD Resolve(const nsACString& aRelativePath, nsACString& aResult) = 0;
  NS_IMETHOD GetAsciiSpec(nsACString& aSpec) = 0;
  NS_IMETHOD GetAsciiHost(nsACString& aHost) = 0;
  NS_IMETHOD GetOriginCharset(nsACString& aCharset) = 0;
};

class nsIURL : public nsIURI {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURL_IID)
  // The path without parameters, query and ref.
  NS_IMETHOD GetFilePath(nsACString& aFilePath) = 0;
  NS_IMETHOD SetFilePath(const nsACString& aFilePath) = 0;
  NS_IMETHOD GetParam(nsACString& aParam) = 0;
  NS_IMETHOD SetParam(const nsACString& aParam) = 0;
  NS_IMETHOD GetQuery(nsACString& aQuery) = 0;
  NS_IMETHOD SetQuery(const nsACString& aQuery) = 0;
  NS_IMETHOD GetRef(nsACString& aRef) = 0;
  NS_IMETHOD SetRef(const nsACString& aRef) = 0;
  NS_IMETHOD GetDirectory(nsACString& aDirectory) = 0;
  NS_IMETHOD SetDirectory(const nsACString& aDirectory) = 0;
  NS_IMETHOD GetFileName(nsACString& aFileName) = 0;
  NS_IMETHOD SetFileName(const nsACString& aFileName) = 0;
  NS_IMETHOD GetFileBaseName(nsACString& aFileBaseName) = 0;
  NS_IMETHOD SetFileBaseName(const nsACString& aFileBaseName) = 0;
  NS_IMETHOD GetFileExtension(nsACString& aFileExtension) = 0;
  NS_IMETHOD SetFileExtension(const nsACString& aFileExtension) = 0;
  NS_IMETHOD GetCommonBaseSpec(nsIURI* aURIToCompare, nsACString& aResult) = 0;
  NS_IMETHOD GetRelativeSpec(nsIURI* aURIToCompare, nsACString& aResult) = 0;
};

class nsIStandardURL : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISTANDARDURL_IID)
  enum : uint32_t {
    URLTYPE_STANDARD = 1,      // scheme://host/path, "scheme:/path" has an empty host
    URLTYPE_AUTHORITY = 2,     // like STANDARD, the authority may hold anything
    URLTYPE_NO_AUTHORITY = 3,  // scheme:path, never a host
  };
  NS_IMETHOD Init(uint32_t aUrlType, int32_t aDefaultPort, const nsACString& aSpec, const char* aOriginCharset,
                  nsIURI* aBaseURI) = 0;
};

class nsIMutable : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMUTABLE_IID)
  NS_IMETHOD GetMutable(PRBool* aMutable) = 0;
  NS_IMETHOD SetMutable(PRBool aMutable) = 0;
};
