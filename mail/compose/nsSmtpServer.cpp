#include "nsSmtpServer.h"

#include "nsEscape.h"
#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsIAuthPrompt.h"
#include "nsIIOService.h"
#include "nsIObserverService.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsSmtpServer, nsISmtpServer, nsISupportsWeakReference)

nsSmtpServer::nsSmtpServer() {
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetBranch("mail.smtpserver.default.", getter_AddRefs(mDefPrefBranch));
}

static char* Copy(const nsCString& aText) { return NS_strdup(aText.get()); }

char* nsSmtpServer::CharPref(const char* aName, bool aFallback) {
  char* value = nullptr;
  if (mPrefBranch && NS_SUCCEEDED(mPrefBranch->GetCharPref(aName, &value))) return value;
  if (aFallback && mDefPrefBranch && NS_SUCCEEDED(mDefPrefBranch->GetCharPref(aName, &value))) return value;
  return nullptr;
}

PRInt32 nsSmtpServer::IntPref(const char* aName, PRInt32 aDefault) {
  PRInt32 v;
  if (mPrefBranch && NS_SUCCEEDED(mPrefBranch->GetIntPref(aName, &v))) return v;
  if (mDefPrefBranch && NS_SUCCEEDED(mDefPrefBranch->GetIntPref(aName, &v))) return v;
  return aDefault;
}

NS_IMETHODIMP nsSmtpServer::GetKey(char** aKey) {
  if (!aKey) return NS_ERROR_NULL_POINTER;
  *aKey = mHasKey ? Copy(mKey) : nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::SetKey(const char* aKey) {
  mKey.Assign(aKey);
  mHasKey = aKey != nullptr;
  mPrefBranch = nullptr;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return NS_OK;
  nsCString branch("mail.smtpserver.");
  branch.Append(mKey);
  branch.Append('.');
  prefs->GetBranch(branch.get(), getter_AddRefs(mPrefBranch));
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::GetDescription(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = CharPref("description", false);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetDescription(const char* a) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (!a || !*a) {
    mPrefBranch->ClearUserPref("description");
    return NS_OK;
  }
  return mPrefBranch->SetCharPref("description", a);
}

NS_IMETHODIMP nsSmtpServer::GetHostname(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = CharPref("hostname", false);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetHostname(const char* a) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (!a) {
    mPrefBranch->ClearUserPref("hostname");
    return NS_OK;
  }
  return mPrefBranch->SetCharPref("hostname", a);
}

NS_IMETHODIMP nsSmtpServer::GetPort(PRInt32* a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = 0;
  if (mPrefBranch) mPrefBranch->GetIntPref("port", a);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetPort(PRInt32 a) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (a == 0) {
    mPrefBranch->ClearUserPref("port");
    return NS_OK;
  }
  return mPrefBranch->SetIntPref("port", a);
}

NS_IMETHODIMP nsSmtpServer::GetUsername(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = CharPref("username", false);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetUsername(const char* a) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (!a) {
    mPrefBranch->ClearUserPref("username");
    return NS_OK;
  }
  return mPrefBranch->SetCharPref("username", a);
}

NS_IMETHODIMP nsSmtpServer::GetDisplayname(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  char* host = CharPref("hostname", false);
  if (!host) {
    *a = nullptr;
    return NS_OK;
  }
  nsCString name;
  name.Adopt(host);
  PRInt32 port = 0;
  GetPort(&port);
  if (port) {
    name.Append(':');
    name.AppendInt(port);
  }
  *a = Copy(name);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::GetAuthMethod(PRInt32* a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = IntPref("auth_method", 1);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetAuthMethod(PRInt32 a) {
  return mPrefBranch ? mPrefBranch->SetIntPref("auth_method", a) : NS_ERROR_NOT_INITIALIZED;
}
NS_IMETHODIMP nsSmtpServer::GetTrySSL(PRInt32* a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = IntPref("try_ssl", 0);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetTrySSL(PRInt32 a) {
  return mPrefBranch ? mPrefBranch->SetIntPref("try_ssl", a) : NS_ERROR_NOT_INITIALIZED;
}
NS_IMETHODIMP nsSmtpServer::GetUseSecAuth(PRBool* a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  if (!(mPrefBranch && NS_SUCCEEDED(mPrefBranch->GetBoolPref("useSecAuth", a))) && mDefPrefBranch)
    mDefPrefBranch->GetBoolPref("useSecAuth", a);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetUseSecAuth(PRBool a) {
  return mPrefBranch ? mPrefBranch->SetBoolPref("useSecAuth", a) : NS_ERROR_NOT_INITIALIZED;
}
NS_IMETHODIMP nsSmtpServer::GetTrySecAuth(PRBool* a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  if (!(mPrefBranch && NS_SUCCEEDED(mPrefBranch->GetBoolPref("trySecAuth", a))) && mDefPrefBranch)
    mDefPrefBranch->GetBoolPref("trySecAuth", a);
  return NS_OK;
}
NS_IMETHODIMP nsSmtpServer::SetTrySecAuth(PRBool a) {
  return mPrefBranch ? mPrefBranch->SetBoolPref("trySecAuth", a) : NS_ERROR_NOT_INITIALIZED;
}
NS_IMETHODIMP nsSmtpServer::GetHelloArgument(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  *a = CharPref("hello_argument", true);
  return NS_OK;
}

nsresult nsSmtpServer::ServerURI(nsCString& aURI) {
  aURI.AssignLiteral("smtp://");
  char* u = CharPref("username", false);
  nsCString user;
  user.Adopt(u);
  if (!user.IsEmpty()) {
    nsCString escaped;
    NS_EscapeString(user, url_XAlphas, escaped);
    aURI.Append(escaped);
    aURI.Append('@');
  }
  char* h = CharPref("hostname", false);
  nsCString host;
  host.Adopt(h);
  nsCString escaped;
  NS_EscapeString(host, url_Path, escaped);
  aURI.Append(escaped);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::GetServerURI(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  nsCString uri;
  ServerURI(uri);
  *a = Copy(uri);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::GetPassword(char** a) {
  if (!a) return NS_ERROR_NULL_POINTER;
  if (!mPassword.IsEmpty() || mLogonFailed) {
    *a = Copy(mPassword);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgIncomingServer> incoming = LendingServer();
  if (!incoming) {
    *a = Copy(mPassword);
    return NS_OK;
  }
  nsCString borrowed;
  nsresult rv = incoming->GetPassword(borrowed);
  *a = Copy(borrowed);
  return rv;
}

nsCOMPtr<nsIMsgIncomingServer> nsSmtpServer::LendingServer() {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  if (!am) return nullptr;
  nsCOMPtr<nsIMsgIncomingServer> found;
  char* raw = CharPref("incomingAccount", false);
  nsCString accountKey(raw ? raw : "");
  NS_Free(raw);
  if (!accountKey.IsEmpty()) {
    am->GetIncomingServer(accountKey, getter_AddRefs(found));
    return found;
  }
  raw = CharPref("username", false);
  nsCString user(raw ? raw : "");
  NS_Free(raw);
  raw = CharPref("hostname", false);
  nsCString host(raw ? raw : "");
  NS_Free(raw);
  // The account manager takes an empty name as any name; a server without
  // a user name borrows no other user's password.
  if (user.IsEmpty() || host.IsEmpty()) return nullptr;

  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool byHost = PR_FALSE, byDomain = PR_FALSE;
  if (prefs) {
    if (NS_FAILED(prefs->GetBoolPref("mail.smtp.useMatchingHostNameServer", &byHost))) byHost = PR_FALSE;
    if (NS_FAILED(prefs->GetBoolPref("mail.smtp.useMatchingDomainServer", &byDomain))) byDomain = PR_FALSE;
  }
  if (byHost) am->FindRealServer(user, host, nsCString(), 0, getter_AddRefs(found));
  if (found || !byDomain || host.FindChar('.') < 0) return found;

  nsCOMPtr<nsIArray> servers;
  if (NS_FAILED(am->GetAllServers(getter_AddRefs(servers))) || !servers) return nullptr;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server)))) continue;
    nsCString realUser, realHost;
    server->GetRealUsername(realUser);
    if (realUser != user) continue;
    server->GetRealHostName(realHost);
    if (SmtpHostDomainsMatch(host, realHost)) return server;
  }
  return nullptr;
}

NS_IMETHODIMP nsSmtpServer::SetPassword(const char* a) {
  mPassword.Assign(a);
  if (!mPassword.IsEmpty()) mLogonFailed = false;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::GetPasswordWithUI(const PRUnichar* aPromptString, const PRUnichar* aPromptTitle,
                                              nsIAuthPrompt* aDialog, char** aPassword) {
  if (!aPassword) return NS_ERROR_NULL_POINTER;
  if (!mPassword.IsEmpty()) return GetPassword(aPassword);
  if (!aDialog) return NS_ERROR_NULL_POINTER;
  nsCString uri;
  ServerURI(uri);
  bool sessionOnly = false;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool protect = PR_FALSE;
  if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("mail.password_protect_local_cache", &protect))) sessionOnly = protect;
  PRUnichar* answer = nullptr;
  PRBool ok = PR_FALSE;
  nsresult rv = aDialog->PromptPassword(aPromptTitle, aPromptString, NS_ConvertUTF8toUTF16(uri).get(),
                                        sessionOnly ? nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION
                                                    : nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY,
                                        &answer, &ok);
  if (NS_FAILED(rv)) return rv;
  if (!ok) {
    NS_Free(answer);
    *aPassword = nullptr;
    return NS_OK;
  }
  mPassword = NS_ConvertUTF16toUTF8(answer);  // every mechanism sends UTF-8
  NS_Free(answer);
  mLogonFailed = false;
  return GetPassword(aPassword);
}

NS_IMETHODIMP nsSmtpServer::GetUsernamePasswordWithUI(const PRUnichar* aPromptString, const PRUnichar* aPromptTitle,
                                                      nsIAuthPrompt* aDialog, char** aUsername, char** aPassword) {
  if (!aUsername || !aPassword) return NS_ERROR_NULL_POINTER;
  if (!mPassword.IsEmpty()) {
    GetUsername(aUsername);
    return GetPassword(aPassword);
  }
  if (!aDialog) return NS_ERROR_NULL_POINTER;
  nsCString uri;
  ServerURI(uri);
  // The same care as for the password alone: a user who protects the local
  // cache does not get this one stored for good either.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool protect = PR_FALSE;
  if (prefs && NS_FAILED(prefs->GetBoolPref("mail.password_protect_local_cache", &protect))) protect = PR_FALSE;
  PRUnichar* user = nullptr;
  PRUnichar* password = nullptr;
  PRBool ok = PR_FALSE;
  nsresult rv = aDialog->PromptUsernameAndPassword(
      aPromptTitle, aPromptString, NS_ConvertUTF8toUTF16(uri).get(),
      protect ? nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION : nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY, &user, &password,
      &ok);
  if (NS_FAILED(rv)) return rv;
  if (!ok) {
    NS_Free(user);
    NS_Free(password);
    *aUsername = *aPassword = nullptr;
    return NS_OK;
  }
  nsCString u = NS_ConvertUTF16toUTF8(user);
  mPassword = NS_ConvertUTF16toUTF8(password);
  NS_Free(user);
  NS_Free(password);
  SetUsername(u.get());
  mLogonFailed = false;
  *aUsername = Copy(u);
  return GetPassword(aPassword);
}

NS_IMETHODIMP nsSmtpServer::ForgetPassword() {
  nsresult rv;
  nsCOMPtr<nsIObserverService> observers = do_GetService("@zoduvid.ezu/observer-service;1", &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString uriText;
  ServerURI(uriText);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> uri;
  rv = io->NewURI(uriText, nullptr, nullptr, getter_AddRefs(uri));
  if (NS_FAILED(rv)) return rv;
  rv = CreateServicesForPasswordManager();
  if (NS_FAILED(rv)) return rv;
  rv = observers->NotifyObservers(uri, "login-failed", nullptr);
  if (NS_FAILED(rv)) return rv;
  mPassword.Truncate();
  mLogonFailed = true;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpServer::ClearAllValues() {
  return mPrefBranch ? mPrefBranch->DeleteBranch("") : NS_ERROR_NOT_INITIALIZED;
}

bool SmtpHostDomainsMatch(const nsACString& aSmtpHost, const nsACString& aIncomingHost) {
  auto domain = [](const nsACString& aHost, nsCString& aDomain) {
    int32_t dot = nsCString(aHost).FindChar('.');
    if (dot < 0) return false;
    aDomain.Assign(Substring(nsCString(aHost), dot));
    // ".com" is one label: a whole top-level domain is no match.
    return aDomain.Length() > 1 && nsCString(aDomain).FindChar('.', 1) > 1 && aDomain.Last() != '.';
  };
  nsCString a, b;
  if (!domain(aSmtpHost, a) || !domain(aIncomingHost, b)) return false;
  a.ToLowerCase();
  b.ToLowerCase();
  return a == b;
}
