// What the news test drivers share: a window whose prompt collects the
// alerts and answers every question "no", a URL stop listener, the event
// loop turned until something is done, and the news account for a host.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgNewsFolder.h"
#include "nsNewsFolder.h"
#include "nsServiceManagerUtils.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsINntpIncomingServer.h"
#include "nsIPrompt.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace newsdriver {

// Gives the drivers the surroundings a news operation expects, and turns its asynchronous end into
// a plain return. SetUpNewsAccount needs the platform that StartPlatform brings up. The window
// hands out one AlertCollector, whose text a driver can read after a failure. A StopListener
// records the end of a URL while SpinUntil turns the event loop on the same thread.
class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

// Collects the alerts; answers every question "no" (or "yes" when told),
// so nothing waits.
class AlertCollector final : public PromptStubs {
 public:
  // The reference count starts at zero and the destructor is private, so instances must be made
  // with new and held in an nsRefPtr.
  NS_DECL_ISUPPORTS
  std::string alerts;
  // Applies to every question asked while it is set, so raise it just around the operation whose
  // question should be accepted.
  bool answerYes = false;
  NS_IMETHOD Alert(const PRUnichar*, const PRUnichar* aText) override {
    // Alerts are joined by a space and never cleared here, so the text holds those of earlier
    // operations too: "A" then "B" reads "A B".
    if (!alerts.empty()) alerts += " ";
    alerts += NS_ConvertUTF16toUTF8(aText).get();
    return NS_OK;
  }
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar*, PRBool* aResult) override {
    *aResult = answerYes ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }

 private:
  ~AlertCollector() override = default;
};
NS_IMPL_ISUPPORTS(AlertCollector, nsIPrompt)

class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

class DriverWindow final : public WindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsRefPtr<AlertCollector> prompt = new AlertCollector();
  NS_IMETHOD GetPromptDialog(nsIPrompt** r) override {
    // The out parameter carries its own reference, which the caller releases; without the AddRef
    // the collector could be deleted while the window still points to it.
    NS_ADDREF(*r = prompt);
    return NS_OK;
  }
  // Null together with NS_OK reports that there is no DOM window, as opposed to a failed call. The
  // next two getters answer the same way.
  NS_IMETHOD GetDomWindow(nsIDOMWindow** r) override {
    *r = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** r) override {
    *r = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetRootDocShell(nsIDocShell** r) override {
    *r = nullptr;
    return NS_OK;
  }
  NS_IMETHOD DisplayHTMLInMessagePane(const nsAString&, const nsAString&, PRBool) override { return NS_OK; }

 private:
  ~DriverWindow() override = default;
};
NS_IMPL_ISUPPORTS(DriverWindow, nsIMsgWindow, nsISupportsWeakReference)

class StopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  bool done = false;
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // SpinUntil looks at done between events, so status is already set when the loop sees the flag.
  // Neither is reset, so use a new listener for each URL.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }

 private:
  ~StopListener() override = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener)

inline void SpinUntil(const bool& aDone) {
  // The flag is taken by reference because a listener changes it during the loop. PR_TRUE makes
  // the call wait for an event, so this returns only once some event sets the flag; if it is
  // already true no event is processed.
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  while (!aDone) NS_ProcessNextEvent(thread, PR_TRUE);
}

// The news account for aHost:aPort in the account manager, made when
// missing.
inline nsresult FindOrMakeServer(nsIMsgAccountManager* aAM, const std::string& aHost, int32_t aPort,
                                nsIMsgIncomingServer** aServer, nsACString& aAccountKey) {
  nsCOMPtr<nsIArray> accounts;
  nsresult rv = aAM->GetAccounts(getter_AddRefs(accounts));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  accounts->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgAccount> account;
    accounts->QueryElementAt(i, NS_GET_IID(nsIMsgAccount), getter_AddRefs(account));
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (account) account->GetIncomingServer(getter_AddRefs(server));
    nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
    // Accounts of other kinds, and entries without an account or server, end up with a null news
    // pointer and are passed over.
    if (!news) continue;
    nsCString host;
    int32_t port = 0;
    server->GetHostName(host);
    server->GetPort(&port);
    // Host and port must both match, the host by exact case. An account on port 119 is therefore
    // not reused for the same host on port 563.
    if (host.Equals(aHost.c_str()) && port == aPort) {
      account->GetKey(aAccountKey);
      server.forget(aServer);
      return NS_OK;
    }
  }
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->CreateAccount(getter_AddRefs(account));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  // Creation takes no port, so it is set afterwards, before the server is attached to its account.
  // The first argument, the user name, is left empty.
  rv = aAM->CreateIncomingServer(nsCString(), nsCString(aHost.c_str()), NS_LITERAL_CSTRING("nntp"),
                                 getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  server->SetPort(aPort);
  rv = account->SetIncomingServer(server);
  if (NS_FAILED(rv)) return rv;
  account->GetKey(aAccountKey);
  server.forget(aServer);
  return NS_OK;
}


// Run fills this with a braced list by position, so reordering the members would silently swap
// values such as the two bools.
struct AccountSpec {
  std::string host;
  int32_t port;
  bool ssl;
  bool alwaysAuth;
  std::string user, password;  // no user: no credentials stored
};

// The account set up for a run: found or made, its socket and login
// preferences, the credentials in the password store under the server's
// key. aFailure names the step that failed.
inline nsresult SetUpNewsAccount(const AccountSpec& aSpec, nsIMsgAccountManager** aAM, nsIMsgIncomingServer** aServer,
                                 nsACString& aAccountKey, std::string& aFailure) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    aFailure = "no account manager";
    return rv;
  }
  // The stored accounts must be loaded before the search below, or an existing server would not be
  // found and a second one would be made.
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) {
    aFailure = "LoadAccounts failed";
    return rv;
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = FindOrMakeServer(am, aSpec.host, aSpec.port, getter_AddRefs(server), aAccountKey);
  if (NS_FAILED(rv)) {
    aFailure = "account set-up failed";
    return rv;
  }
  server->SetIsSecure(aSpec.ssl);
  server->SetSocketType(aSpec.ssl ? 3 : 0);
  server->SetBoolValue("always_authenticate", aSpec.alwaysAuth);
  // This comes before the credentials are stored, so a failure there does not skip the saving of
  // the account settings.
  am->SaveAccountInfo();
  if (!aSpec.user.empty()) {
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    nsCOMPtr<nsIMsgNewsFolder> rootNews = do_QueryInterface(root);
    if (!rootNews) {
      aFailure = "no news root folder";
      return NS_ERROR_FAILURE;
    }
    // StoreCredential is called on the concrete class, so this cast requires the root folder of
    // the server to be an nsNewsFolder.
    auto* folder = static_cast<nsNewsFolder*>(rootNews.get());
    // The password is not tried when storing the user name fails, and rv keeps the code of the
    // call that failed.
    if (NS_FAILED(rv = folder->StoreCredential("username", nsCString(aSpec.user.c_str()))) ||
        NS_FAILED(rv = folder->StoreCredential("password", nsCString(aSpec.password.c_str())))) {
      aFailure = "cannot store the credentials";
      return rv;
    }
  }
  // Both pointers are handed over just on success; the earlier returns leave them unset.
  am.forget(aAM);
  server.forget(aServer);
  return NS_OK;
}


// The first line of aPath (none when aPath is empty), a CR at its end cut.
inline nsresult ReadPasswordFile(const std::string& aPath, std::string& aPassword, std::string& aFailure) {
  aPassword.clear();
  if (aPath.empty()) return NS_OK;
  std::ifstream file(aPath);
  if (!file) {
    aFailure = aPath + ": " + strerror(errno);
    return NS_ERROR_FILE_NOT_FOUND;
  }
  // An empty file gives an empty password and still NS_OK. With the line end "\r\n", getline
  // removes the "\n" and the next line the "\r".
  std::getline(file, aPassword);
  if (!aPassword.empty() && aPassword.back() == '\r') aPassword.pop_back();
  return NS_OK;
}

// The platform over the profile aProfile (made, owner only, when missing),
// with the program's directory as the application's.
inline nsresult StartPlatform(const std::string& aProfile, std::string& aFailure) {
  // EEXIST is accepted so that a profile can be used again, in which case its permissions stay as
  // they were. Parent directories are not created.
  if (mkdir(aProfile.c_str(), 0700) != 0 && errno != EEXIST) {
    aFailure = "cannot create " + aProfile + ": " + strerror(errno);
    return NS_ERROR_FILE_ACCESS_DENIED;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(aProfile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string();
  // The link names the running program on Linux. If it cannot be resolved, mAppDir keeps its
  // default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) aFailure = "platform start-up failed";
  return rv;
}

}  // namespace newsdriver
