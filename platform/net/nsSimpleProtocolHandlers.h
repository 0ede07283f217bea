// Handlers of schemes read by small means: "http" and "https" (standard
// URLs; their channels are nsHttpChannel's GET) and "data" (RFC 2397, read
// from the URL itself).
#pragma once
#include "nsIHttpProtocolHandler.h"
#include "nsIIOService.h"

class nsWebProtocolHandler final : public nsIHttpProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  NS_IMETHOD GetPlatform(nsACString& aValue) override;
  NS_IMETHOD GetProductSub(nsACString& aValue) override;
  explicit nsWebProtocolHandler(bool aSecure = false) : mSecure(aSecure) {}

 private:
  ~nsWebProtocolHandler() = default;
  const bool mSecure;
};

class nsDataProtocolHandler final : public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  // "data:[type][;charset=x][;base64],payload" split and decoded.
  static nsresult Parse(const nsACString& aSpec, nsACString& aType, nsACString& aCharset, nsACString& aData);

 private:
  ~nsDataProtocolHandler() = default;
};
