// mail-accounts --profile DIR COMMAND [ARG...]: runs one account-manager
// command on a profile and saves prefs.js. Components this program does
// not have yet (the pop3, imap and nntp servers, folders) are stand-ins;
// outgoing servers are the SMTP service's own.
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
#include "nsISmtpServer.h"
#include "nsISmtpService.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMailStandIns.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// main checks the arguments by hand, so a new command, option or server type has to be added both
// here and there.
const char kUsage[] =
    "usage: mail-accounts --profile DIR COMMAND [ARG...]\n"
    "       mail-accounts --help\n"
    "  create-local        makes Local Folders; prints the account key\n"
    "  add-server TYPE HOST USER [--port N] [--email ADDR --name NAME]\n"
    "                      adds an account (TYPE: pop3, imap, nntp or none) with one\n"
    "                      identity, ADDR and NAME its address and name; prints the account key\n"
    "  add-smtp HOST PORT [USER]\n"
    "                      adds an outgoing server (no authentication without USER) and\n"
    "                      makes it the default; prints its key\n"
    "  list                prints one line per account, tab-separated:\n"
    "                      ACCOUNT SERVER TYPE HOST USER IDENTITIES (keys, comma-separated)\n"
    "  remove ACCOUNT-KEY  removes the account\n";

// To stderr with exit 2 for bad usage; to stdout with exit 0 when asked.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// Returns the exit status 1, so callers can write "return Fail(...)"; 2 is kept for bad usage.
int Fail(const std::string& aMessage) {
  fprintf(stderr, "mail-accounts: %s\n", aMessage.c_str());
  return 1;
}

// The code is printed as eight hex digits, so NS_ERROR_FAILURE shows as 0x80004005.
int CallFailed(const char* aCall, nsresult aRv) {
  char text[96];
  snprintf(text, sizeof(text), "%s failed: 0x%08x", aCall, unsigned(aRv));
  return Fail(text);
}

// Escapes a value for the tab-separated output of List, so that no value can add a column or a
// line. The backslash is doubled too, which keeps the result reversible: a real tab becomes \t,
// while a backslash followed by "t" becomes \\t.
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
  // Both tests are needed: a lookup may succeed and still hand back no server. Refusing here keeps
  // a second run from reaching CreateLocalMailAccount.
  if (NS_SUCCEEDED(aAM->GetLocalFoldersServer(getter_AddRefs(server))) && server)
    return Fail("Local Folders already exist");
  nsresult rv = aAM->CreateLocalMailAccount();
  if (NS_FAILED(rv)) return CallFailed("CreateLocalMailAccount", rv);
  rv = aAM->GetLocalFoldersServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return CallFailed("GetLocalFoldersServer", rv);
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->FindAccountForServer(server, getter_AddRefs(account));
  // A null account with a success code is reported as NS_ERROR_FAILURE, since printing rv itself
  // would show a success value in an error message.
  if (NS_FAILED(rv) || !account) return CallFailed("FindAccountForServer", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCString key;
  account->GetKey(key);
  printf("%s\n", key.get());
  return 0;
}

bool HasControl(const std::string& aText) {
  // The bytes are read as unsigned char because the bytes of a UTF-8 sequence are 0x80 and above;
  // as signed values they would be negative and pass for control characters.
  for (unsigned char c : aText)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// An empty host, a control character or "/" in it: the message, else empty.
std::string BadHost(const nsCString& aHost) {
  if (aHost.IsEmpty()) return "HOST is empty";
  for (unsigned char c : aHost)
    if (c < 0x20 || c == 0x7f || c == '/') return "HOST holds a control character or \"/\"";
  return {};
}

// The options of add-server; port -1 keeps the type's default.
struct ServerOptions {
  // ParsePort yields 1 to 65535 or -1, so -1 can't clash with a port the user gave.
  int32_t port = -1;
  std::string email, name;
};

int AddServer(nsIMsgAccountManager* aAM, const nsCString& aType, const nsCString& aHost, const nsCString& aUser,
              const ServerOptions& aOpt) {
  // The arguments and the existing servers are checked before anything is created, so a refused
  // command leaves the account manager without a half-built account.
  std::string bad = BadHost(aHost);
  if (!bad.empty()) return Fail(bad);
  // An empty address means that --email was not given, as main turns away an explicit empty one.
  // Otherwise only an "@" and the absence of control characters are required.
  if (!aOpt.email.empty() && (HasControl(aOpt.email) || aOpt.email.find('@') == std::string::npos))
    return Fail("ADDR is not an address");
  // The name must be valid UTF-8 because it is converted to UTF-16 for SetFullName below. An empty
  // name passes.
  if (HasControl(aOpt.name) || !IsUTF8(nsCString(aOpt.name.c_str())))
    return Fail("NAME holds a control character or is not UTF-8");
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
    // Host names match in any case, type and user name exactly: with "pop3 mail.example bob"
    // present, "MAIL.example bob" is refused but "mail.example Bob" is accepted. The port is not
    // compared, so a different --port does not make a different server.
    if (type == aType && host.EqualsIgnoreCase(aHost.get()) && user == aUser)
      return Fail("that server already exists");
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  // The argument order is user, host, type, the reverse of this function's own parameters. From
  // here on a failure returns without undoing earlier steps; main then skips SaveAccountInfo.
  rv = aAM->CreateIncomingServer(aUser, aHost, aType, getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return CallFailed("CreateIncomingServer", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  if (aOpt.port != -1 && NS_FAILED(rv = server->SetPort(aOpt.port))) return CallFailed("SetPort", rv);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = aAM->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return CallFailed("CreateIdentity", rv);
  // Without --email the identity keeps its initial address and name, but it is still created and
  // attached, so the account has one identity in either case.
  if (!aOpt.email.empty()) {
    if (NS_FAILED(rv = identity->SetEmail(nsCString(aOpt.email.c_str())))) return CallFailed("SetEmail", rv);
    rv = identity->SetFullName(NS_ConvertUTF8toUTF16(aOpt.name.c_str()));
    if (NS_FAILED(rv)) return CallFailed("SetFullName", rv);
  }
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

// aUser is empty when the command line had no USER, as main fills in the third argument.
int AddSmtp(const nsCString& aHost, int32_t aPort, const nsCString& aUser) {
  std::string bad = BadHost(aHost);
  if (!bad.empty()) return Fail(bad);
  if (HasControl(aUser.get())) return Fail("USER holds a control character");
  nsresult rv;
  nsCOMPtr<nsISmtpService> smtp = do_GetService(NS_SMTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("SMTP service", rv);
  // FindServer takes an empty host as any server: compare exactly here.
  nsCOMPtr<nsISimpleEnumerator> servers;
  rv = smtp->GetSmtpServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return CallFailed("GetSmtpServers", rv);
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(servers->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    servers->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsISmtpServer> other = do_QueryInterface(item);
    if (!other) continue;
    // The getters return allocated strings that this loop must free. Starting from null means a
    // getter that sets nothing leaves a testable value.
    char* host = nullptr;
    char* user = nullptr;
    int32_t port = 0;
    other->GetHostname(&host);
    other->GetUsername(&user);
    other->GetPort(&port);
    // A null host never matches, and a null user counts as an empty one. Here the port does count,
    // unlike in AddServer: one host on ports 25 and 587 makes two servers. The result is stored
    // first because both strings are freed before it is used.
    bool same = host && aHost.EqualsIgnoreCase(host) && nsCString(user ? user : "") == aUser && port == aPort;
    NS_Free(host);
    NS_Free(user);
    if (same) return Fail("that server already exists");
  }
  nsCOMPtr<nsISmtpServer> server;
  rv = smtp->CreateSmtpServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return CallFailed("CreateSmtpServer", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  // The || stops at the first failure, so rv holds the code of the call that failed.
  if (NS_FAILED(rv = server->SetHostname(aHost.get())) || NS_FAILED(rv = server->SetPort(aPort)))
    return CallFailed("SMTP server settings", rv);
  // Without a user name nothing is asked of the server.
  rv = aUser.IsEmpty() ? server->SetAuthMethod(0) : server->SetUsername(aUser.get());
  if (NS_FAILED(rv)) return CallFailed("SMTP server settings", rv);
  // Each successful add-smtp takes over as the default, whatever server was the default before.
  rv = smtp->SetDefaultServer(server);
  if (NS_FAILED(rv)) return CallFailed("SetDefaultServer", rv);
  char* key = nullptr;
  server->GetKey(&key);
  printf("%s\n", key ? key : "");
  NS_Free(key);
  return 0;
}

// Prints six columns for each account it can read. An account without a server still gets its
// line, with the four server columns empty, so scripts can split by position.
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
      // The comma depends on what has been collected, not on j, so an identity skipped above
      // leaves no stray separator: id1 and id3 give "id1,id3".
      if (!ids.IsEmpty()) ids.Append(',');
      ids.Append(idKey);
    }
    printf("%s\t%s\t%s\t%s\t%s\t%s\n", Field(key).c_str(), Field(serverKey).c_str(), Field(type).c_str(),
           Field(host).c_str(), Field(user).c_str(), Field(ids).c_str());
  }
  return 0;
}

int Remove(nsIMsgAccountManager* aAM, const nsCString& aKey) {
  // The accounts are loaded before the lookup, so that the key is sought among those of the
  // profile.
  nsresult rv = aAM->LoadAccounts();
  if (NS_FAILED(rv)) return CallFailed("LoadAccounts", rv);
  nsCOMPtr<nsIMsgAccount> account;
  // The result code is not examined: a null account covers both a failed call and an unknown key.
  // Field keeps the echoed key on one line.
  aAM->GetAccount(aKey, getter_AddRefs(account));
  if (!account) return Fail("unknown account key: " + Field(aKey));
  rv = aAM->RemoveAccount(account);
  if (NS_FAILED(rv)) return CallFailed("RemoveAccount", rv);
  return 0;
}

}  // namespace

// The number in aText when it is a port (1 to 65535), else -1.
int32_t ParsePort(const std::string& aText) {
  // Allowing digits only rules out "-1", "+25" and " 25", which strtol would accept, and five
  // characters at most keep the number far from overflow. "00025" gives 25; "0" and "70000" get
  // through to the range test and fail there.
  if (aText.empty() || aText.size() > 5 || aText.find_first_not_of("0123456789") != std::string::npos) return -1;
  long port = strtol(aText.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535 ? int32_t(port) : -1;
}

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) return Usage(true);
  // The shortest valid call is the program name, --profile, DIR and COMMAND, hence four arguments.
  // Options are not accepted ahead of --profile.
  if (argc < 4 || strcmp(argv[1], "--profile")) return Usage();
  std::string profile = argv[2];
  std::string cmd = argv[3];
  std::vector<std::string> args(argv + 4, argv + argc);
  static const char* const kTypes[] = {"pop3", "imap", "nntp", "none"};
  ServerOptions serverOptions;
  int32_t smtpPort = -1;
  // The whole command line is checked before the directory is made or the platform started, so bad
  // usage leaves no trace on disk.
  if (cmd == "create-local" || cmd == "list") {
    if (!args.empty()) return Usage();
  } else if (cmd == "add-server") {
    if (args.size() < 3) return Usage();
    bool known = false;
    for (const char* type : kTypes) known |= args[0] == type;
    if (!known) return Usage();
    bool email = false, name = false;
    // Options follow TYPE HOST USER in pairs. For "pop3 h bob --port 995" there are five
    // arguments: i is 3, the value is args[4], and the next i ends the loop. An option without its
    // value is caught by the i + 1 test.
    for (size_t i = 3; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return Usage();
      const std::string& value = args[i + 1];
      // The port's -1 also means "not seen yet", so a second --port falls through to the usage
      // error. The email and name flags do the same for their options.
      if (args[i] == "--port" && serverOptions.port == -1) {
        if ((serverOptions.port = ParsePort(value)) == -1) return Usage();
      } else if (args[i] == "--email" && !email) {
        email = true;
        serverOptions.email = value;
      } else if (args[i] == "--name" && !name) {
        name = true;
        serverOptions.name = value;
      } else {
        return Usage();
      }
    }
    // The identity's address and name come together.
    if (email != name || (email && serverOptions.email.empty())) return Usage();
    args.resize(3);
  } else if (cmd == "add-smtp") {
    if (args.size() != 2 && args.size() != 3) return Usage();
    if ((smtpPort = ParsePort(args[1])) == -1) return Usage();
    // Adds an empty USER so that args[2] exists when AddSmtp is called below.
    if (args.size() == 2) args.emplace_back();
  } else if (cmd == "remove") {
    if (args.size() != 1) return Usage();
  } else {
    return Usage();
  }
  if (profile.empty()) return Usage();

  // An existing directory is reused. Only the last path component is created, so the parent must
  // already exist; mode 0700 keeps a new profile to its owner.
  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "mail-accounts: cannot create %s: %s\n", profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string();
  // On Linux this link leads to the running executable. If it can't be resolved, mAppDir keeps its
  // default value.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return CallFailed("platform start-up", rv);

  int status;
  {
    // This block ends before TW_ShutdownPlatform, so that the account manager reference is
    // released while the platform is still up.
    nsCOMPtr<nsIMsgAccountManager> am;
    // Registration has to come before do_GetService, which finds components by their registered
    // contract IDs. The chain stops at the first failure, with its code in rv.
    if (NS_FAILED(rv = NS_RegisterMailModule()) || NS_FAILED(rv = NS_RegisterMailLocalModule()) ||
        NS_FAILED(rv = NS_RegisterComposeModule()) || NS_FAILED(rv = tw::standins::Register(false))) {
      status = CallFailed("registration", rv);
    } else if (!(am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv))) {
      status = CallFailed("account manager", rv);
    } else {
      if (cmd == "create-local")
        status = CreateLocal(am);
      else if (cmd == "add-server")
        status = AddServer(am, nsCString(args[0]), nsCString(args[1]), nsCString(args[2]), serverOptions);
      else if (cmd == "add-smtp")
        status = AddSmtp(nsCString(args[0]), smtpPort, nsCString(args[2]));
      else if (cmd == "list")
        status = List(am);
      else
        status = Remove(am, nsCString(args[0]));
      // Changes are written only after a command succeeds, and a failed save turns the status into
      // 1. The new key has been printed by then, so callers should go by the exit status. "list"
      // passes through here as well.
      if (status == 0 && NS_FAILED(rv = am->SaveAccountInfo())) status = CallFailed("SaveAccountInfo", rv);
    }
  }
  // Output to a pipe or file is buffered; flushing here hands over the printed keys and lines
  // before shutdown begins.
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
