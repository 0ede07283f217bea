// mail-periphery --profile DIR movemail
// mail-periphery --help
// Runs the mail periphery on a profile as the client would. "movemail"
// makes or reuses a movemail account and runs its Get Mail on the spool
// ($MAIL, else the spool directories' file named $USER): one line per
// message moved, once the spool is emptied (key, message-id without angle
// brackets), then as they came "biff STATE" per biff-state change (0 new,
// 1 none, 2 unknown) and "alert FOLDER-URI COUNT" per new-mail alert.
// Tab-separated, escaped. Exit 0; 1 with "mail-periphery: ID TEXT" (the
// alert) or "mail-periphery: 0xCODE" on stderr; 2 for bad usage.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_fields.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsINoIncomingServer.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsISimpleEnumerator.h"
#include "nsIStatusBarBiffManager.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMovemailService.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNewMailAlertHooks.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

const char kName[] = "mail-periphery";

void PrintUsage(FILE* aOut) {
  fprintf(aOut,
          "usage: %s --profile DIR movemail\n"
          "       %s --help\n"
          "  movemail: moves the spool ($MAIL, else the spool directories' file named $USER)\n"
          "  into a movemail account's Inbox and prints, tab-separated:\n"
          "    KEY MESSAGE-ID        per message moved, once the spool is emptied\n"
          "    biff STATE            per biff-state change (0 new, 1 none, 2 unknown)\n"
          "    alert FOLDER-URI COUNT  per new-mail alert window\n"
          "  Exit 0; 1 with \"%s: ID TEXT\" (an alert) or \"%s: 0xCODE\" on stderr; 2 for bad usage.\n",
          kName, kName, kName, kName);
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

int Failed(nsresult aRv) {
  fprintf(stderr, "%s: 0x%08x\n", kName, unsigned(aRv));
  return 1;
}

std::string Bare(const char* aId) {
  std::string id = aId ? aId : "";
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

class BiffPrinter final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  explicit BiffPrinter(std::vector<std::string>* aEvents) : mEvents(aEvents) {}
  NS_IMETHOD Observe(nsISupports* aSubject, const char*, const PRUnichar*) override {
    nsCOMPtr<nsIStatusBarBiffManager> manager = do_QueryInterface(aSubject);
    int32_t state = 2;
    if (manager) manager->GetBiffState(&state);
    mEvents->push_back("biff\t" + std::to_string(state) + "\n");
    return NS_OK;
  }

 private:
  ~BiffPrinter() = default;
  std::vector<std::string>* mEvents;
};
NS_IMPL_ISUPPORTS(BiffPrinter, nsIObserver)

nsresult FindOrMakeServer(nsIMsgAccountManager* aAM, const char* aType, nsIMsgIncomingServer** aServer) {
  nsCOMPtr<nsIArray> servers;
  nsresult rv = aAM->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> other;
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(other)))) continue;
    nsCString type;
    other->GetType(type);
    if (type.Equals(aType)) {
      other.forget(aServer);
      return NS_OK;
    }
  }
  const char* user = getenv("USER");
  nsCString name(user && *user ? user : "nobody");
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aAM->CreateIncomingServer(name, NS_LITERAL_CSTRING("localhost"), nsDependentCString(aType),
                                 getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = aAM->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->CreateAccount(getter_AddRefs(account));
  if (NS_FAILED(rv)) return rv;
  if (NS_FAILED(rv = account->AddIdentity(identity)) || NS_FAILED(rv = account->SetIncomingServer(server))) return rv;
  server.forget(aServer);
  return NS_OK;
}

// The server's default mailboxes on disk, flagged, and its Inbox.
nsresult PrepareLocalServer(nsIMsgIncomingServer* aServer, nsIMsgFolder** aRoot) {
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(aServer);
  if (!local) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = aServer->GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = local->CreateDefaultMailboxes(dir);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  rv = aServer->GetRootMsgFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsISimpleEnumerator> children;
  root->GetSubFolders(getter_AddRefs(children));
  rv = local->SetFlagsOnDefaultMailboxes();
  if (NS_FAILED(rv)) return rv;
  root.forget(aRoot);
  return NS_OK;
}

int Movemail() {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  if (NS_FAILED(rv = am->LoadAccounts())) return Failed(rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(rv = FindOrMakeServer(am, "movemail", getter_AddRefs(server)))) return Failed(rv);
  nsCOMPtr<nsIMsgFolder> root, inbox;
  if (NS_FAILED(rv = PrepareLocalServer(server, getter_AddRefs(root)))) return Failed(rv);
  root->GetFolderWithFlags(0x1000, getter_AddRefs(inbox));
  if (!inbox) return Failed(NS_ERROR_FAILURE);

  std::vector<std::string> events;
  nsCOMPtr<nsISupports> biff = do_GetService(NS_STATUSBARBIFFMANAGER_CONTRACTID);
  nsCOMPtr<nsISupports> alerts = do_GetService(NS_MESSENGEROSINTEGRATION_CONTRACTID);
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<nsIObserver> printer = new BiffPrinter(&events);
  if (observers) observers->AddObserver(printer, "mail:biff-state-changed", PR_FALSE);
  NewMailAlertHooks().onAlertOpened = [&](const std::string& aUri, int32_t aCount) {
    events.push_back("alert\t" + Field(aUri.c_str()) + "\t" + std::to_string(aCount) + "\n");
  };
  std::string alert;
  MovemailDriverHooks().onAlert = [&](int32_t aId, const std::string& aText) {
    if (alert.empty()) alert = std::to_string(aId) + " " + aText;
  };
  MovemailDriverHooks().onMoved = [&](nsIMsgDBHdr* aHdr) {
    nsMsgKey key = 0;
    char* id = nullptr;
    aHdr->GetMessageKey(&key);
    aHdr->GetMessageId(&id);
    printf("%u\t%s\n", unsigned(key), Field(Bare(id).c_str()).c_str());
    if (id) NS_Free(id);
  };

  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(server);
  rv = local->GetNewMail(nullptr, nullptr, inbox, nullptr);
  fflush(stdout);
  for (const std::string& e : events) fputs(e.c_str(), stdout);
  fflush(stdout);
  if (observers) observers->RemoveObserver(printer, "mail:biff-state-changed");
  MovemailDriverHooks() = nsMovemailDriverHooks();
  NewMailAlertHooks() = nsNewMailAlertHooks();
  am->SaveAccountInfo();
  inbox = nullptr;
  root = nullptr;
  server->Shutdown();
  if (NS_FAILED(rv)) {
    if (!alert.empty()) {
      fprintf(stderr, "%s: %s\n", kName, alert.c_str());
      return 1;
    }
    return Failed(rv);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profile, command;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (a == "--profile") {
      if (i + 1 >= argc) return Usage();
      profile = argv[++i];
      continue;
    }
    if (command.empty()) command = a;
    else rest.push_back(a);
  }
  if (profile.empty() || command != "movemail" || !rest.empty()) return Usage();

  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: cannot create %s: %s\n", kName, profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return Failed(rv);
  int status;
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSessionModule()) || NS_FAILED(rv = NS_RegisterMailModule()) ||
      NS_FAILED(rv = NS_RegisterMailLocalModule()) || NS_FAILED(rv = NS_RegisterMsgSearchModule()))
    status = Failed(rv);
  else
    status = Movemail();
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
