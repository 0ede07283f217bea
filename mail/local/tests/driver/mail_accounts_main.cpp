// mail-accounts --profile DIR COMMAND [ARG...]: runs one account-manager
// command on a profile and saves prefs.js. Components this program does
// not have yet (the pop3, imap and nntp servers, folders) are stand-ins.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMailStandIns.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

int Usage() {
  fputs(
      "usage: mail-accounts --profile DIR COMMAND [ARG...]\n"
      "  create-local\n"
      "  add-server TYPE HOST USER   (TYPE: pop3, imap, nntp or none)\n"
      "  list\n"
      "  remove ACCOUNT-KEY\n",
      stderr);
  return 2;
}

int Fail(const std::string& aMessage) {
  fprintf(stderr, "mail-accounts: %s\n", aMessage.c_str());
  return 1;
}

int CallFailed(const char* aCall, nsresult aRv) {
  char text[96];
  snprintf(text, sizeof(text), "%s failed: 0x%08x", aCall, unsigned(aRv));
  return Fail(text);
}

std::string Field(const nsACString& aValue) {
  std::string out;
  for (char c : aValue) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

int CreateLocal(nsIMsgAccountManager* aAM) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_SUCCEEDED(aAM->GetLocalFoldersServer(getter_AddRefs(server))) && server)
    return Fail("Local Folders already exist");
  nsresult rv = aAM->CreateLocalMailAccount();
  if (NS_FAILED(rv)) return CallFailed("CreateLocalMailAccount", rv);
  rv = aAM->GetLocalFoldersServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return CallFailed("GetLocalFoldersServer", rv);
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->FindAccountForServer(server, getter_AddRefs(account));
  if (NS_FAILED(rv) || !account) return CallFailed("FindAccountForServer", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCString key;
  account->GetKey(key);
  printf("%s\n", key.get());
  return 0;
}

int AddServer(nsIMsgAccountManager* aAM, const nsCString& aType, const nsCString& aHost, const nsCString& aUser) {
  if (aHost.IsEmpty()) return Fail("HOST is empty");
  for (unsigned char c : aHost)
    if (c < 0x20 || c == 0x7f || c == '/') return Fail("HOST holds a control character or \"/\"");
  // FindServer takes an empty name as any name: compare exactly here.
  nsCOMPtr<nsIArray> servers;
  nsresult rv = aAM->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return CallFailed("GetAllServers", rv);
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> other;
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(other)))) continue;
    nsCString type, host, user;
    other->GetType(type);
    other->GetHostName(host);
    other->GetUsername(user);
    if (type == aType && host.EqualsIgnoreCase(aHost.get()) && user == aUser)
      return Fail("that server already exists");
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aAM->CreateIncomingServer(aUser, aHost, aType, getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return CallFailed("CreateIncomingServer", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = aAM->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return CallFailed("CreateIdentity", rv);
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->CreateAccount(getter_AddRefs(account));
  if (NS_FAILED(rv)) return CallFailed("CreateAccount", rv);
  rv = account->AddIdentity(identity);
  if (NS_FAILED(rv)) return CallFailed("AddIdentity", rv);
  rv = account->SetIncomingServer(server);
  if (NS_FAILED(rv)) return CallFailed("SetIncomingServer", rv);
  nsCString key;
  account->GetKey(key);
  printf("%s\n", key.get());
  return 0;
}

int List(nsIMsgAccountManager* aAM) {
  nsCOMPtr<nsIArray> accounts;
  nsresult rv = aAM->GetAccounts(getter_AddRefs(accounts));
  if (NS_FAILED(rv)) return CallFailed("GetAccounts", rv);
  uint32_t count = 0;
  accounts->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgAccount> account;
    if (NS_FAILED(accounts->QueryElementAt(i, NS_GET_IID(nsIMsgAccount), getter_AddRefs(account)))) continue;
    nsCString key, serverKey, type, host, user, ids;
    account->GetKey(key);
    nsCOMPtr<nsIMsgIncomingServer> server;
    account->GetIncomingServer(getter_AddRefs(server));
    if (server) {
      server->GetKey(serverKey);
      server->GetType(type);
      server->GetHostName(host);
      server->GetUsername(user);
    }
    nsCOMPtr<nsIArray> identities;
    uint32_t idCount = 0;
    if (NS_SUCCEEDED(account->GetIdentities(getter_AddRefs(identities))) && identities)
      identities->GetLength(&idCount);
    for (uint32_t j = 0; j < idCount; ++j) {
      nsCOMPtr<nsIMsgIdentity> identity;
      if (NS_FAILED(identities->QueryElementAt(j, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity)))) continue;
      nsCString idKey;
      identity->GetKey(idKey);
      if (!ids.IsEmpty()) ids.Append(',');
      ids.Append(idKey);
    }
    printf("%s\t%s\t%s\t%s\t%s\t%s\n", Field(key).c_str(), Field(serverKey).c_str(), Field(type).c_str(),
           Field(host).c_str(), Field(user).c_str(), Field(ids).c_str());
  }
  return 0;
}

int Remove(nsIMsgAccountManager* aAM, const nsCString& aKey) {
  nsresult rv = aAM->LoadAccounts();
  if (NS_FAILED(rv)) return CallFailed("LoadAccounts", rv);
  nsCOMPtr<nsIMsgAccount> account;
  aAM->GetAccount(aKey, getter_AddRefs(account));
  if (!account) return Fail("unknown account key: " + Field(aKey));
  rv = aAM->RemoveAccount(account);
  if (NS_FAILED(rv)) return CallFailed("RemoveAccount", rv);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[1], "--profile")) return Usage();
  std::string profile = argv[2];
  std::string cmd = argv[3];
  std::vector<std::string> args(argv + 4, argv + argc);
  static const char* const kTypes[] = {"pop3", "imap", "nntp", "none"};
  if (cmd == "create-local" || cmd == "list") {
    if (!args.empty()) return Usage();
  } else if (cmd == "add-server") {
    if (args.size() != 3) return Usage();
    bool known = false;
    for (const char* type : kTypes) known |= args[0] == type;
    if (!known) return Usage();
  } else if (cmd == "remove") {
    if (args.size() != 1) return Usage();
  } else {
    return Usage();
  }
  if (profile.empty()) return Usage();

  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "mail-accounts: cannot create %s: %s\n", profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return CallFailed("platform start-up", rv);

  int status;
  {
    nsCOMPtr<nsIMsgAccountManager> am;
    if (NS_FAILED(rv = NS_RegisterMailModule()) || NS_FAILED(rv = NS_RegisterMailLocalModule()) ||
        NS_FAILED(rv = tw::standins::Register(false))) {
      status = CallFailed("registration", rv);
    } else if (!(am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv))) {
      status = CallFailed("account manager", rv);
    } else {
      if (cmd == "create-local")
        status = CreateLocal(am);
      else if (cmd == "add-server")
        status = AddServer(am, nsCString(args[0]), nsCString(args[1]), nsCString(args[2]));
      else if (cmd == "list")
        status = List(am);
      else
        status = Remove(am, nsCString(args[0]));
      if (status == 0 && NS_FAILED(rv = am->SaveAccountInfo())) status = CallFailed("SaveAccountInfo", rv);
    }
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
