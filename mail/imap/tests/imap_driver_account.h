// The IMAP account the test drivers run on: found or made through the
// account manager, then pointed at the test server with the password cached
// from the first line of a file.
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include "nsCOMPtr.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsImapIncomingServer.h"
#include "nsServiceManagerUtils.h"

// The account of aUser at aHost; *aMade when this call made it.
inline nsresult FindOrMakeImapServer(const std::string& aUser, const std::string& aHost,
                                     nsImapIncomingServer** aServer, bool* aMade, std::string& aWhy) {
  *aServer = nullptr;
  *aMade = false;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    aWhy = "no account manager";
    return rv;
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  am->FindServer(nsCString(aUser), nsCString(aHost), nsCString("imap"), getter_AddRefs(server));
  if (!server) {
    rv = am->CreateIncomingServer(nsCString(aUser), nsCString(aHost), nsCString("imap"), getter_AddRefs(server));
    if (NS_FAILED(rv) || !server) {
      aWhy = "the IMAP server could not be made";
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
    nsCOMPtr<nsIMsgAccount> account;
    rv = am->CreateAccount(getter_AddRefs(account));
    if (NS_FAILED(rv)) {
      aWhy = "the account could not be made";
      return rv;
    }
    account->SetIncomingServer(server);
    *aMade = true;
  }
  // The "imap" server type is this program's own class.
  nsCOMPtr<nsIImapIncomingServer> asImap = do_QueryInterface(server);
  if (!asImap) {
    aWhy = "the server is not an IMAP server";
    return NS_ERROR_NO_INTERFACE;
  }
  NS_ADDREF(*aServer = static_cast<nsImapIncomingServer*>(asImap.get()));
  return NS_OK;
}

// Port, socket type and password; the password's copy is wiped after use.
inline nsresult ConnectImapServer(nsIMsgIncomingServer* aServer, int32_t aPort, int32_t aSocketType,
                                  const std::string& aPasswordFile, std::string& aWhy) {
  aServer->SetIntValue("port", aPort);
  aServer->SetSocketType(aSocketType);
  std::ifstream pw(aPasswordFile, std::ios::binary);
  if (!pw) {
    aWhy = aPasswordFile + ": " + strerror(errno);
    return NS_ERROR_FILE_NOT_FOUND;
  }
  std::string password;
  std::getline(pw, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  aServer->SetPassword(nsCString(password));
  std::fill(password.begin(), password.end(), '\0');
  return NS_OK;
}

inline void SaveImapAccounts() {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  if (am) am->SaveAccountInfo();
}
