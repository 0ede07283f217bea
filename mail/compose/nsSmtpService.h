#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsISmtpServer.h"
#include "nsISmtpService.h"
#include "nsStringAPI.h"

// Also the protocol handler of mailto: URIs.
class nsSmtpService final : public nsISmtpService, public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetScheme(nsACString& aScheme) override;
  NS_IMETHOD GetDefaultPort(int32_t* aPort) override;
  NS_IMETHOD GetProtocolFlags(uint32_t* aFlags) override;
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI, nsIURI** aResult) override;
  NS_IMETHOD NewChannel(nsIURI* aURI, nsIChannel** aResult) override;
  NS_IMETHOD AllowPort(int32_t aPort, const char* aScheme, PRBool* aResult) override;
  nsSmtpService() = default;

  NS_IMETHOD SendMailMessage(nsIFile* aFile, const char* aRecipients, nsIMsgIdentity* aIdentity,
                             const char* aPassword, nsIUrlListener* aUrlListener,
                             nsIMsgStatusFeedback* aStatusFeedback, nsIInterfaceRequestor* aCallbacks,
                             PRBool aRequestDSN, nsISupports** aURL, nsIRequest** aRequest) override;
  NS_IMETHOD GetSmtpServerByIdentity(nsIMsgIdentity* aIdentity, nsISmtpServer** aServer) override;
  NS_IMETHOD GetSmtpServers(nsISimpleEnumerator** aServers) override;
  NS_IMETHOD GetDefaultServer(nsISmtpServer** aServer) override;
  NS_IMETHOD SetDefaultServer(nsISmtpServer* aServer) override;
  NS_IMETHOD GetSessionDefaultServer(nsISmtpServer** aServer) override;
  NS_IMETHOD SetSessionDefaultServer(nsISmtpServer* aServer) override;
  NS_IMETHOD CreateSmtpServer(nsISmtpServer** aServer) override;
  NS_IMETHOD FindServer(const char* aUsername, const char* aHostname, nsISmtpServer** aServer) override;
  NS_IMETHOD GetServerByKey(const char* aKey, nsISmtpServer** aServer) override;
  NS_IMETHOD DeleteSmtpServer(nsISmtpServer* aServer) override;

 private:
  ~nsSmtpService() = default;
  nsresult LoadSmtpServers();
  nsresult SaveKeyList();
  nsresult CreateServerForKey(const nsCString& aKey, nsISmtpServer** aServer);
  nsISmtpServer* FindByKey(const nsCString& aKey);

  std::vector<nsCOMPtr<nsISmtpServer>> mServers;
  nsCOMPtr<nsISmtpServer> mDefaultServer;
  nsCOMPtr<nsISmtpServer> mSessionDefaultServer;
  nsCString mKeyList;
  bool mLoaded = false;
};

// Runs an SMTP URL on a new protocol object of its own, handed out as the
// request. Not an SMTP URL: nothing done, success.
nsresult RunSmtpUrl(nsISupports* aURL, nsISupports* aConsumer, nsIRequest** aRequest);
inline nsresult LoadSmtpUrl(nsISupports* aURL, nsISupports* aConsumer, nsIRequest** aRequest) {
  return RunSmtpUrl(aURL, aConsumer, aRequest);
}
