// pop3-fetch --profile DIR --host H --port P --user U [--password-file F]
//            [--socket plain|starttls|ssl] [--leave-on-server] [--auth METHOD]
//            [--go-on-after-copy-failure] [--summary FILE] [--rest-of-partial]
// pop3-fetch --help
// Fetches a POP3 account's mail into its Inbox as Get Mail does and prints
// one line per message downloaded: key, UIDL ("-" when none), size and
// message-id, tab-separated. Without --password-file the password is the
// one the password manager keeps for the server. --summary writes each
// folder's summary rows after the run (folder, key, flags in hex,
// message-id); with --go-on-after-copy-failure the dialog of a failed copy
// out of the temporary file answers "go on" (else "stop");
// --rest-of-partial fetches the whole of the Inbox's partial messages as
// the folder's download of them does. Exit 0 on success, 1 with the alert
// ("ID TEXT") or the failure ("pop3-fetch: 0xCODE TEXT") on stderr, 2 for
// bad usage.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsISimpleEnumerator.h"
#include "nsIMsgIncomingServer.h"
#include "nsINoIncomingServer.h"
#include "nsIPop3IncomingServer.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsHeadlessPrompter.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNewMailHooks.h"
#include "nsPop3Protocol.h"
#include "nsPop3Service.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsIPasswordManagerInternal.h"
#include "nsIPasswordManager.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"
#include "driver_fields.h"

namespace {

// Runs one POP3 fetch against a profile directory and turns its outcome into text and an exit
// code. main checks the arguments into an Options, starts the platform and calls Fetch, which
// finds or makes the account, applies the options to its server and hangs callbacks on the driver
// hooks. The run is asynchronous: Fetch turns the event loop while the callbacks fill its local
// strings and vectors, and prints them once the loop is done. Order matters in Fetch: modules
// before services, mailbox files before the folder tree, hooks before the run.
const char kName[] = "pop3-fetch";

// Takes the stream because the same text serves two cases: --help sends it to stdout with exit 0,
// a bad argument sends it to stderr with exit 2.
void PrintUsage(FILE* aOut) {
  fprintf(aOut,
          "usage: %s --profile DIR --host H --port P --user U [--password-file F]\n"
          "       [--socket plain|starttls|ssl] [--leave-on-server] [--auth METHOD]\n"
          "       [--go-on-after-copy-failure] [--summary FILE] [--rest-of-partial]\n"
          "       %s --help\n"
          "  METHOD: user, plain, login, cram-md5, apop, ntlm or gssapi\n"
          "  Without --password-file the password manager's password for the server is used.\n"
          "  Prints one line per message delivered to the Inbox, tab-separated:\n"
          "    KEY UIDL SIZE MESSAGE-ID   (UIDL \"-\" when the server gave none)\n"
          "  --summary FILE gets each folder's summary rows, tab-separated:\n"
          "    FOLDER KEY FLAGS MESSAGE-ID   (FLAGS in hex)\n"
          "  Exit 0 on success; 1 with \"ID TEXT\" (an alert) or \"%s: 0xCODE TEXT\" on stderr;\n"
          "  2 for bad usage.\n",
          kName, kName, kName);
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// Returns the exit code 1, so that a caller can report and leave in one statement.
int Fail(const std::string& aMessage) {
  fprintf(stderr, "%s: %s\n", kName, aMessage.c_str());
  return 1;
}

// "pop3-fetch: 0xCODE TEXT".
int Failed(nsresult aRv, const std::string& aText) {
  // The buffer needs 11 bytes: "0x", eight digits and the terminator, as in "0x80004005" for
  // NS_ERROR_FAILURE.
  char code[16];
  snprintf(code, sizeof(code), "0x%08x", unsigned(aRv));
  return Fail(std::string(code) + " " + aText);
}

int CallFailed(const char* aCall, nsresult aRv) { return Failed(aRv, std::string(aCall) + " failed"); }


// One --auth choice. The mask goes to the protocol through the driver hooks, while the two
// booleans become the server's secure-authentication and AUTH-login settings; Fetch sets all three
// from the same row so that they agree.
struct Method {
  const char* name;
  uint32_t mask;
  bool secure;
  bool authLogin;
};
// "user" is the one row with authLogin off, and "ntlm" the one that allows two mechanisms. Options
// keeps a pointer to a row, which stays valid because the table has static storage.
const Method kMethods[] = {
    {"user", POP3_HAS_AUTH_USER, false, false},
    {"plain", POP3_HAS_AUTH_PLAIN, false, true},
    {"login", POP3_HAS_AUTH_LOGIN, false, true},
    {"cram-md5", POP3_HAS_AUTH_CRAM_MD5, true, true},
    {"apop", POP3_HAS_AUTH_APOP, true, true},
    {"ntlm", POP3_HAS_AUTH_NTLM | POP3_HAS_AUTH_MSN, true, true},
    {"gssapi", POP3_HAS_AUTH_GSSAPI, true, true},
};

// The checked command line. havePassword is kept apart from the password itself, so an empty
// password read from a file still counts as given and the password manager is not asked. A null
// method means no restriction on how to log in.
struct Options {
  std::string profile, host, user, passwordFile;
  bool havePassword = false;
  int32_t port = -1;
  int32_t socketType = 0;
  bool leaveOnServer = false;
  bool goOnAfterCopyFailure = false;
  bool restOfPartial = false;
  std::string summaryFile;
  const Method* method = nullptr;
};

// Every header of the folder's summary.
void ForEachHeader(nsIMsgFolder* aFolder, const std::function<void(nsIMsgDBHdr*)>& aDo) {
  // The result of the call is not looked at, only the pointer: a folder that yields no database,
  // or no enumerator, has its callback run zero times and no error is reported.
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsCOMPtr<nsISimpleEnumerator> messages;
  if (db) db->EnumerateMessages(getter_AddRefs(messages));
  PRBool more = PR_FALSE;
  while (messages && NS_SUCCEEDED(messages->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> m;
    messages->GetNext(getter_AddRefs(m));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(m);
    if (hdr) aDo(hdr);
  }
}

// Every folder's summary rows below aParent.
void WriteSummaries(nsIMsgFolder* aParent, FILE* aOut) {
  // Goes depth first: a folder's own rows come before those of its subfolders. aParent itself gets
  // no rows, so a call on the root folder covers what lies below it. A folder whose children
  // cannot be listed ends that branch quietly.
  nsCOMPtr<nsISimpleEnumerator> children;
  if (NS_FAILED(aParent->GetSubFolders(getter_AddRefs(children))) || !children) return;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    children->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
    if (!folder) continue;
    nsString name;
    folder->GetName(name);
    ForEachHeader(folder, [&](nsIMsgDBHdr* aHdr) {
      nsMsgKey key = 0;
      uint32_t flags = 0;
      char* id = nullptr;
      aHdr->GetMessageKey(&key);
      aHdr->GetFlags(&flags);
      aHdr->GetMessageId(&id);
      fprintf(aOut, "%s\t%u\t%x\t%s\n", NS_ConvertUTF16toUTF8(name).get(), unsigned(key), unsigned(flags),
              Field(id).c_str());
      // The getter hands over an allocated string, which the caller has to free.
      if (id) NS_Free(id);
    });
    WriteSummaries(folder, aOut);
  }
}

// Looks for a saved POP3 server before making one, so that repeated runs on a profile share one
// account and its mail. On success the caller owns the reference put in aServer.
nsresult FindOrMakeServer(nsIMsgAccountManager* aAM, const Options& aOpt, nsIMsgIncomingServer** aServer) {
  nsCString host(aOpt.host.c_str()), user(aOpt.user.c_str());
  nsCOMPtr<nsIArray> servers;
  nsresult rv = aAM->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> other;
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(other)))) continue;
    nsCString type, otherHost, otherUser;
    other->GetType(type);
    other->GetHostName(otherHost);
    other->GetUsername(otherUser);
    // Host names match in any case, user names only exactly. The port is not compared: a run with
    // the same host and user but another port gets the same server, and Fetch then sets the new
    // port on it.
    if (type.EqualsLiteral("pop3") && otherHost.EqualsIgnoreCase(host.get()) && otherUser == user) {
      other.forget(aServer);
      return NS_OK;
    }
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aAM->CreateIncomingServer(user, host, NS_LITERAL_CSTRING("pop3"), getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // A new server is tied to an account with an identity of its own; the server is handed out only
  // after both have been attached.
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

// Returns the process's exit code. It must run between platform start-up and shutdown, and its
// smart pointers are locals so that they are released before main shuts the platform down.
int Fetch(const Options& aOpt, const std::string& aPassword) {
  nsresult rv;
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSessionModule()) || NS_FAILED(rv = NS_RegisterMailModule()) ||
      NS_FAILED(rv = NS_RegisterMailLocalModule()) || NS_FAILED(rv = NS_RegisterMsgSearchModule()))
    return CallFailed("registration", rv);
  // The password manager only when its password is wanted.
  if (!aOpt.havePassword && NS_FAILED(rv = NS_RegisterWalletModule())) return CallFailed("registration", rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("account manager", rv);
  // Brings back the accounts that SaveAccountInfo stored at the end of an earlier run;
  // FindOrMakeServer searches these.
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) return CallFailed("LoadAccounts", rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = FindOrMakeServer(am, aOpt, getter_AddRefs(server));
  if (NS_FAILED(rv)) return CallFailed("account set-up", rv);
  nsCOMPtr<nsIPop3IncomingServer> pop = do_QueryInterface(server);
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(server);
  if (!pop || !local) return CallFailed("POP3 server", NS_ERROR_NO_INTERFACE);

  // Set on every run, for a server found as well as for a new one, so the command line wins over
  // what the profile had stored.
  server->SetPort(aOpt.port);
  server->SetSocketType(aOpt.socketType);
  server->SetUseSecAuth(aOpt.method && aOpt.method->secure);
  // Without --auth this is on while secure authentication is off, and the mask below leaves every
  // bit set.
  pop->SetAuthLogin(!aOpt.method || aOpt.method->authLogin);
  pop->SetLeaveMessagesOnServer(aOpt.leaveOnServer);
  // Mail left by earlier runs goes once leaving is switched off.
  pop->SetDeleteMailLeftOnServer(!aOpt.leaveOnServer);
  if (aOpt.havePassword) {
    rv = server->SetPassword(nsCString(aPassword.c_str()));
    if (NS_FAILED(rv)) return CallFailed("SetPassword", rv);
  } else {
    // The password manager's entry for the server, under the key the
    // server stores it by (its URI).
    nsCString uri, found;
    server->GetServerURI(uri);
    nsCOMPtr<nsIPasswordManagerInternal> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
    nsCString host;
    nsString user, password;
    if (store) rv = store->FindPasswordEntry(uri, nsString(), nsString(), host, user, password);
    // A missing entry and an entry with an empty password are treated alike: the program gives up
    // here, before any fetch is started.
    if (!store || NS_FAILED(rv) || password.IsEmpty()) return Fail("no password for " + aOpt.user + "@" + aOpt.host);
    CopyUTF16toUTF8(password, found);
    rv = server->SetPassword(found);
    if (NS_FAILED(rv)) return CallFailed("SetPassword", rv);
  }
  // With --auth only that method's bits remain; otherwise ~0u sets all 32 bits and rules nothing
  // out.
  Pop3DriverHooks().authMask = aOpt.method ? aOpt.method->mask : ~0u;

  nsCOMPtr<nsILocalFile> dir;
  rv = server->GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return CallFailed("GetLocalPath", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  // The mailbox files have to exist before the folder tree is read from this directory below, or
  // the search for the Inbox would have nothing to find.
  rv = local->CreateDefaultMailboxes(dir);
  if (NS_FAILED(rv)) return CallFailed("CreateDefaultMailboxes", rv);
  nsCOMPtr<nsIMsgFolder> root;
  rv = server->GetRootMsgFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return CallFailed("GetRootMsgFolder", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  // The folder tree is read from the directory before flags are set on it.
  nsCOMPtr<nsISimpleEnumerator> children;
  // Called for its effect of reading the tree; the enumerator it returns is not used.
  root->GetSubFolders(getter_AddRefs(children));
  rv = local->SetFlagsOnDefaultMailboxes();
  if (NS_FAILED(rv)) return CallFailed("SetFlagsOnDefaultMailboxes", rv);
  nsCOMPtr<nsIMsgFolder> inbox;
  rv = root->GetFolderWithFlags(0x1000, getter_AddRefs(inbox));
  if (NS_FAILED(rv) || !inbox) return CallFailed("Inbox", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);

  // At most one of alert and failure gets filled: both callbacks check both strings, so the first
  // report is kept and later ones are dropped. If an alert comes first and a failure follows, only
  // the alert's "ID TEXT" is kept.
  std::string alert, failure;
  nsresult failureStatus = NS_OK;
  Pop3DriverHooks().onAlert = [&](int32_t aId, const std::string& aText) {
    if (alert.empty() && failure.empty()) alert = std::to_string(aId) + " " + aText;
  };
  Pop3DriverHooks().onFailure = [&](nsresult aStatus, const std::string& aText) {
    if (alert.empty() && failure.empty()) {
      failure = aText;
      failureStatus = aStatus;
    }
  };
  // Unlike alerts of the fetch, these are all collected, since several filters may fail in one run
  // that otherwise succeeds.
  std::vector<std::string> filterAlerts;
  NewMailDriverHooks().onFilterAlert = [&](const std::string& aText, const std::string& aUri) {
    filterAlerts.push_back(aUri + ": " + aText);
  };
  std::vector<std::string> lines;
  // Called once per delivered message. Lines are stored, not printed at once; key 0 with no UIDL
  // and a size of 512 gives "0", "-", "512" and the message-id between tabs.
  Pop3DriverHooks().onDelivered = [&](nsIMsgDBHdr* aHdr, const std::string& aUidl) {
    nsMsgKey key = 0;
    uint32_t size = 0;
    char* id = nullptr;
    aHdr->GetMessageKey(&key);
    aHdr->GetMessageSize(&size);
    aHdr->GetMessageId(&id);
    std::string line = std::to_string(key) + "\t" + (aUidl.empty() ? "-" : Field(aUidl.c_str())) + "\t" +
                       std::to_string(size) + "\t" + Field(id) + "\n";
    if (id) NS_Free(id);
    lines.push_back(line);
  };

  if (aOpt.goOnAfterCopyFailure)
    for (int i = 0; i < 16; ++i) nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::Button(0));
  nsRefPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  if (aOpt.restOfPartial) {
    // PR_FALSE in the append below asks for strong references: the array has to keep each header
    // alive after the enumeration has let go of it.
    nsCOMPtr<nsIMutableArray> partial = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    if (!partial) return CallFailed("array", rv);
    ForEachHeader(inbox, [&](nsIMsgDBHdr* aHdr) {
      uint32_t flags = 0;
      if (NS_SUCCEEDED(aHdr->GetFlags(&flags)) && (flags & 0x400)) partial->AppendElement(aHdr, PR_FALSE);
    });
    rv = inbox->DownloadMessagesForOffline(partial, nullptr);
    // The folder listens to that run itself: it ends when the server is free.
    PRBool busy = PR_TRUE;
    while (NS_SUCCEEDED(rv) && NS_SUCCEEDED(server->GetServerBusy(&busy)) && busy) NS_ProcessNextEvent(nullptr, PR_TRUE);
    // No listener was passed to this download, so its fields are filled in by hand and the shared
    // wait further down ends at once. If only an alert was recorded, failureStatus is still NS_OK,
    // and NS_ERROR_FAILURE stands in so that the run counts as failed.
    listener->mDone = true;
    listener->mStatus = alert.empty() && failure.empty() ? NS_OK : NS_FAILED(failureStatus) ? failureStatus : NS_ERROR_FAILURE;
  } else {
    rv = server->GetNewMessages(inbox, nullptr, listener);
  }
  // A stale summary is rebuilt first; then the fetch starts again.
  if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE) {
    // Each round handles at most one pending event without blocking, then asks again. The limit
    // keeps a summary that never becomes current from looping for good; rv then still holds the
    // error and is reported below.
    for (int i = 0; i < 100000 && rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE; ++i) {
      NS_ProcessNextEvent(nullptr, PR_FALSE);
      rv = server->GetNewMessages(inbox, nullptr, listener);
    }
  }
  // Waits only for a run that did start. The blocking call sleeps until an event arrives, and the
  // listener's status then replaces the start's result.
  if (NS_SUCCEEDED(rv)) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    rv = listener->mStatus;
  }
  // Printed before rv is examined, so messages delivered ahead of a failure are still listed even
  // though the exit code is 1.
  for (const std::string& l : lines) fputs(l.c_str(), stdout);
  fflush(stdout);
  if (!aOpt.summaryFile.empty()) {
    FILE* out = fopen(aOpt.summaryFile.c_str(), "w");
    if (!out) return Fail(aOpt.summaryFile + ": " + strerror(errno));
    WriteSummaries(root, out);
    fclose(out);
  }
  // The callbacks refer to local variables of this function, so fresh hooks replace them before
  // the server is shut down.
  Pop3DriverHooks() = nsPop3DriverHooks();
  NewMailDriverHooks() = nsNewMailDriverHooks();
  am->SaveAccountInfo();
  // The folder references are dropped before the server that owns the folders shuts down.
  inbox = nullptr;
  root = nullptr;
  server->Shutdown();
  if (NS_FAILED(rv)) {
    // The alert comes first and is printed without the program's name; a failure goes out with its
    // code, and a run that ended badly without either gets the generic text.
    if (!alert.empty()) {
      fprintf(stderr, "%s\n", alert.c_str());
      return 1;
    }
    if (!failure.empty()) return Failed(rv, failure);
    return CallFailed("fetch", rv);
  }
  // Mail was fetched, but a filter could not act on it.
  for (const std::string& a : filterAlerts) Fail(a);
  // Filter trouble alone also gives exit code 1, though the messages have been fetched and listed.
  return filterAlerts.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  // Options that take a value map straight to the string they fill. The others go through local
  // strings first because they need checking or converting.
  std::map<std::string, std::string*> valued = {
      {"--profile", &opt.profile}, {"--host", &opt.host}, {"--user", &opt.user}, {"--password-file", &opt.passwordFile}};
  std::string port, socket, auth;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes effect as soon as it is reached, whatever follows it, but a bad argument ahead of it
    // has already ended in Usage.
    if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (a == "--leave-on-server") {
      opt.leaveOnServer = true;
      continue;
    }
    if (a == "--rest-of-partial") {
      opt.restOfPartial = true;
      continue;
    }
    if (a == "--go-on-after-copy-failure") {
      opt.goOnAfterCopyFailure = true;
      continue;
    }
    std::string* target = nullptr;
    if (valued.count(a)) target = valued[a];
    else if (a == "--port") target = &port;
    else if (a == "--socket") target = &socket;
    else if (a == "--auth") target = &auth;
    else if (a == "--summary") target = &opt.summaryFile;
    // Catches unknown options as well as an option that comes last without its value. The next
    // argument is taken as it stands, even if it starts with dashes, and a repeated option keeps
    // its last value.
    if (!target || i + 1 >= argc) return Usage();
    *target = argv[++i];
  }
  if (opt.profile.empty() || opt.host.empty() || opt.user.empty() || port.empty()) return Usage();
  char* end = nullptr;
  long p = strtol(port.c_str(), &end, 10);
  // Anything left after the digits is refused, so "110x" fails, as does "abc", where no digit is
  // read and end stays at the start. "0" and "70000" fail on the range.
  if (*end || p < 1 || p > 65535) return Usage();
  opt.port = int32_t(p);
  if (socket.empty() || socket == "plain") opt.socketType = 0;
  else if (socket == "starttls") opt.socketType = 2;
  else if (socket == "ssl") opt.socketType = 3;
  else return Usage();
  if (!auth.empty()) {
    for (const Method& m : kMethods)
      if (auth == m.name) opt.method = &m;
    if (!opt.method) return Usage();
  }
  // Control characters, spaces, '/' and '@' would break up a URI of the form user@host/. The
  // unsigned type matters: as signed values, bytes from 0x80 up would be negative and fall under
  // the first test.
  for (unsigned char c : opt.host)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@') return Usage();

  std::string password;
  if (!opt.passwordFile.empty()) {
    std::ifstream pwFile(opt.passwordFile);
    if (!pwFile) return Fail(opt.passwordFile + ": " + strerror(errno));
    // Only the first line counts. getline removes the newline, and the next step drops the
    // carriage return a file with CRLF line ends leaves behind.
    std::getline(pwFile, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    opt.havePassword = true;
  }

  // An existing profile is used again, which is how accounts and mail carry over between runs.
  // mkdir makes one level only, so the parent directory must already be there.
  if (mkdir(opt.profile.c_str(), 0700) != 0 && errno != EEXIST)
    return Fail("cannot create " + opt.profile + ": " + strerror(errno));
  std::error_code ec;
  auto absolute = std::filesystem::absolute(opt.profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string();
  // The program's own directory serves as the application directory; if the link cannot be
  // resolved, the option keeps its default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return CallFailed("platform start-up", rv);
  int status = Fetch(opt, password);
  // Pushes out buffered output before the platform is taken down.
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
