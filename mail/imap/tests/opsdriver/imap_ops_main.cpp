// imap-ops --profile DIR --host H --port P --user U --password-file F
//   [--socket plain|starttls|ssl] [--delete-model 0|1|2] [--rules FILE] OP...
// Runs message operations on the account's folders as the client's
// commands do and prints each one's result, then the folders it named.
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "driver_fields.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIIOService.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapService.h"
#include "nsIImapUrl.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIMsgWindow.h"
#include "nsISupportsArray.h"
#include "nsIThread.h"
#include "nsITransactionManager.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "tests/imap_driver_account.h"
#include "tests/imap_driver_helpers.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsImapUrl.h"
#include "nsImapUtils.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchCore.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Runs a list of mail operations against a real IMAP account from the command line and prints
// tab-separated results. main checks all arguments before it touches the profile, starts the
// platform, registers the modules and hands over to Driver::Run. Run sets up the account,
// discovers the folders, brings each named one up to date, passes the OPs in order to RunOp and
// lists the folders at the end. Requests are asynchronous: they report to a DriverStop listener,
// and the driver waits for it before going on. The OPs share one message window, whose transaction
// manager gives undo and redo their history.
const char kName[] = "imap-ops";

// Has to be kept in step with the field table in Known and the option list in main, which decide
// what is really accepted.
const char kUsage[] =
    "usage: imap-ops --profile DIR --host H --port P --user U --password-file F\n"
    "         [--socket plain|starttls|ssl] [--delete-model 0|1|2] [--rules FILE] OP...\n"
    "  OPs: read:F:UIDS:1|0 flag:F:UIDS:1|0 tag:F:UIDS:+KW|-KW junk:F:UIDS:0|100 delete:F:UIDS\n"
    "       copy:F:UIDS:G move:F:UIDS:G append:F:FILE undo redo offline online getmail rights:F\n"
    "       search:F:CONDITION\n"
    "  Prints per OP its own lines, then \"op N VERB STATUS\"; at the end each folder named,\n"
    "  as imap-sync prints it (folder and msg lines), tab-separated.\n"
    "  Exit 0 when every OP ran, 1 with the failure on stderr when the profile, account or a\n"
    "  folder could not be set up, 2 for bad usage.\n";

// Help that was asked for goes to stdout with status 0; a usage error prints the same text to
// stderr and gives 2.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// Keeps an empty value apart from a real dash: "" prints as "-", while "-" prints as "\x2d". Other
// values go through Field.
std::string Column(std::string_view aValue) {
  if (aValue.empty()) return "-";
  if (aValue == "-") return "\\x2d";
  return Field(aValue);
}

// Ten characters at most plus the terminator, so the buffer is large enough; 0x1f gives
// "0x0000001f".
std::string Hex8(uint32_t aValue) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08x", aValue);
  return buf;
}

// Flushes stdout first so that results already printed come before the error when both streams go
// to one place. Returns the exit status, so a caller can return the call itself.
int Fail(nsresult aRv, const std::string& aText) {
  fflush(stdout);
  fprintf(stderr, "%s: 0x%08x %s\n", kName, unsigned(aRv), aText.c_str());
  return 1;
}

using Stop = DriverStop;

nsresult Wait(Stop* aStop) { return WaitForStop(aStop); }

// The current thread as the event target to pass with a request made from here.
nsCOMPtr<nsIEventTarget> Here() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

struct Options {
  std::string host, user, passwordFile, rules;
  // A deleteModel of -1 means the option was not given, and the account's own model is then left
  // alone.
  int32_t port = 0, socketType = 0, deleteModel = -1;
  std::vector<std::string> ops;
};

// Splits into at most aFields parts, and the last one keeps its colons: "append:INBOX:a:b" with 3
// gives "append", "INBOX" and "a:b". With too few colons the result is shorter, which Known uses
// to refuse the OP.
std::vector<std::string> Split(const std::string& aOp, size_t aFields) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (out.size() + 1 < aFields) {
    size_t colon = aOp.find(':', pos);
    if (colon == std::string::npos) break;
    out.push_back(aOp.substr(pos, colon - pos));
    pos = colon + 1;
  }
  // Added even when empty, so "copy:A:1:" still counts as four fields.
  out.push_back(aOp.substr(pos));
  return out;
}

// "1,3:5" to keys; false for anything else.
bool Uids(const std::string& aText, std::vector<nsMsgKey>& aKeys) {
  aKeys.clear();
  std::vector<uint32_t> keys;
  // A star is refused before parsing, so a set with an open end never gets as far as the list of
  // keys.
  if (aText.find('*') != std::string::npos || !ParseUidString(aText, keys)) return false;
  aKeys.assign(keys.begin(), keys.end());
  // The keys come out ascending whatever the order given: "3:5,1" gives 1, 3, 4, 5.
  std::sort(aKeys.begin(), aKeys.end());
  return !aKeys.empty();
}

// Fields each OP takes, and whether its second field names a folder.
bool Known(const std::string& aOp, size_t* aFields) {
  // The counts include the verb itself, so "undo" has 1 and "copy" 4. A new verb needs a row here
  // and a branch in RunOp.
  static const std::map<std::string, size_t> kFields = {
      {"read", 4}, {"flag", 4}, {"tag", 4},    {"junk", 4},    {"delete", 3}, {"copy", 4},    {"move", 4},
      {"append", 3}, {"undo", 1}, {"redo", 1}, {"offline", 1}, {"online", 1}, {"getmail", 1}, {"rights", 2},
      {"search", 3}};
  std::string verb = aOp.substr(0, aOp.find(':'));
  auto it = kFields.find(verb);
  if (it == kFields.end()) return false;
  *aFields = it->second;
  // The field count is already set when this check fails. "copy:A:1" splits into three parts
  // instead of four and is refused.
  return Split(aOp, it->second).size() == it->second;
}

// Holds the account, the service and the window for one run. SetUpServer has to succeed before
// Folder or a wait is used, since they all go through mServer.
class Driver {
 public:
  explicit Driver(const Options& aOpt) : mOpt(aOpt) {}
  int Run();

 private:
  nsresult SetUpServer(std::string& aWhy);
  // The pointer carries no reference of its own, and it is null when the name is not found.
  nsImapMailFolder* Folder(const std::string& aName);
  // Until no folder of the account has filter, junk or copy work left.
  void WaitForIncomingWork();
  void WaitForQuietServer();
  // "local:NAME": the folder NAME of Local Folders, both made when missing.
  nsresult LocalFolder(const std::string& aName, nsIMsgFolder** aFolder);
  void LocalListing(const std::string& aName, std::string& aText);
  nsresult Refresh(nsImapMailFolder* aFolder);
  nsresult Headers(nsImapMailFolder* aFolder, const std::vector<nsMsgKey>& aKeys, nsIArray** aArray);
  // Lines of the OP's own go to aLines and the return value is its status; Run prints both.
  nsresult RunOp(const std::string& aOp, std::string& aLines);
  void Listing(nsImapMailFolder* aFolder, std::string& aText);

  // A reference, so the Options object has to outlive the driver.
  const Options& mOpt;
  nsRefPtr<nsImapIncomingServer> mServer;
  nsCOMPtr<nsIImapService> mService;
  // Passed to the operations that take a window; undo and redo fetch the transaction manager from
  // it.
  nsCOMPtr<nsIMsgWindow> mWindow;
  std::vector<std::string> mNamed;  // online names, in the order first named
};

// On failure aWhy holds the text that Run adds to its error message.
nsresult Driver::SetUpServer(std::string& aWhy) {
  nsRefPtr<nsImapIncomingServer> imap;
  bool made = false;
  nsresult rv = FindOrMakeImapServer(mOpt.user, mOpt.host, getter_AddRefs(imap), &made, aWhy);
  if (NS_FAILED(rv)) return rv;
  mServer = imap;
  nsCOMPtr<nsIMsgIncomingServer> server = imap.get();
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  // Set for a newly made account only; one that was already in the profile keeps its level.
  if (made) server->SetIntValue("spamLevel", 0);
  if (mOpt.deleteModel >= 0) mServer->SetDeleteModel(mOpt.deleteModel);
  rv = ConnectImapServer(server, mOpt.port, mOpt.socketType, mOpt.passwordFile, aWhy);
  if (NS_FAILED(rv)) return rv;
  if (!mOpt.rules.empty()) {
    nsCOMPtr<nsILocalFile> dir;
    server->GetLocalPath(getter_AddRefs(dir));
    nsCString path;
    if (dir) dir->GetNativePath(path);
    std::error_code ec;
    // Replaces a rules file from an earlier run. The overload with an error code turns a failed
    // copy into a message in aWhy instead of an exception.
    std::filesystem::copy_file(mOpt.rules, std::string(path.get()) + "/msgFilterRules.dat",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (path.IsEmpty() || ec) {
      aWhy = "the rules file could not be installed: " + (ec ? ec.message() : std::string("no server directory"));
      return NS_ERROR_FAILURE;
    }
  }
  // Saved last, when the settings above are all in place, and not reached if one of the steps
  // before it failed.
  am->SaveAccountInfo();
  return NS_OK;
}

// By its online name (the server's, with its delimiter).
void Driver::WaitForQuietServer() {
  // Upper limit of the wait. When it passes the function just returns, so a caller cannot tell a
  // quiet server from one that was busy to the end.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Start of the current quiet stretch, moved forward whenever the server is found busy. One quiet
  // look is not enough, because a URL that ends may start the next one a few events later; 300 ms
  // without work are needed.
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    // Busy means that URLs are queued or that some connection is not idle: three connections with
    // two idle are busy. With no connections at all the comparison is 0 < 0 and the server counts
    // as quiet.
    const bool busy = mServer->CountQueuedUrls() || mServer->CountIdleConnections() < mServer->CountConnections();
    if (busy) quietSince = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(300)) return;
    // Sleeps only when there was no event to handle, so a full queue is drained without pauses.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  }
}

// Like WaitForQuietServer, but it asks the folders and not the connections, and a handled event
// also restarts the quiet stretch, which is 200 ms here.
void Driver::WaitForIncomingWork() {
  nsCOMPtr<nsIMsgFolder> rootFolder;
  mServer->GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    bool pending = false;
    // Once one folder has work left the flag stays set for the rest of the walk.
    root->ForEachDescendant([&](nsImapMailFolder* aChild) { pending = pending || aChild->IncomingWorkPending(); });
    // An event is handled on each round before pending is looked at, so waiting for the folders'
    // work also drives it forward.
    if (NS_ProcessNextEvent(nullptr, PR_FALSE) || pending) {
      quietSince = std::chrono::steady_clock::now();
      // Events came but no folder has work: go on at once with the next event, without the short
      // sleep.
      if (!pending) continue;
      PR_Sleep(PR_MillisecondsToInterval(1));
    } else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(200)) {
      return;
    } else {
      PR_Sleep(PR_MillisecondsToInterval(2));
    }
  }
}

// The first descendant of the root with this online name wins; FindOnServer is asked only when
// there is none.
nsImapMailFolder* Driver::Folder(const std::string& aName) {
  nsCOMPtr<nsIMsgFolder> rootFolder;
  mServer->GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  nsImapMailFolder* found = nullptr;
  if (root) {
    root->ForEachDescendant([&](nsImapMailFolder* aChild) {
      nsCString online;
      aChild->GetOnlineName(online);
      // An exact comparison of bytes, so the case and the hierarchy delimiter have to be as the
      // server gives them.
      if (!found && std::string(online.get()) == aName) found = aChild;
    });
  }
  return found ? found : nsImapMailFolder::FindOnServer(mServer, aName);
}

// Selects the folder and waits for the end of that URL. Besides updating the summary it serves
// RunOp as a barrier for URLs sent to the folder earlier. Returns the request's own failure or the
// final status of the wait.
nsresult Driver::Refresh(nsImapMailFolder* aFolder) {
  nsRefPtr<Stop> stop = new Stop();
  nsresult rv = mService->SelectFolder(Here(), aFolder, stop, nullptr, nullptr);
  return NS_SUCCEEDED(rv) ? Wait(stop) : rv;
}

nsresult Driver::Headers(nsImapMailFolder* aFolder, const std::vector<nsMsgKey>& aKeys, nsIArray** aArray) {
  return HeadersForKeys(aFolder, aKeys, aArray);
}

// Verbs without a folder are handled first and return, so f[1] is read only for those that have
// one. Next come the verbs that need just the folder, then those that work on a set of messages.
// Each branch returns its own status.
nsresult Driver::RunOp(const std::string& aOp, std::string& aLines) {
  size_t fields = 0;
  // Called for the field count alone; main has already refused the OPs for which it returns false.
  Known(aOp, &fields);
  std::vector<std::string> f = Split(aOp, fields);
  const std::string& verb = f[0];
  nsresult rv = NS_OK;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  if (verb == "offline") return io ? io->SetOffline(PR_TRUE) : NS_ERROR_FAILURE;
  if (verb == "online") {
    if (!io) return NS_ERROR_FAILURE;
    // The IO service has to be online before the playback, which then sends the operations queued
    // while it was offline.
    io->SetOffline(PR_FALSE);
    // The playback belongs to a second interface that is queried from the same IMAP service
    // object.
    nsCOMPtr<nsIMsgOfflineImapService> steps = do_QueryInterface(mService);
    if (!steps) return NS_ERROR_NO_INTERFACE;
    nsRefPtr<Stop> stop = new Stop();
    nsCOMPtr<nsIURI> url;
    rv = steps->PlaybackAllOfflineOperations(mWindow, stop, getter_AddRefs(url));
    return NS_SUCCEEDED(rv) ? Wait(stop) : rv;
  }
  if (verb == "undo" || verb == "redo") {
    nsCOMPtr<nsITransactionManager> manager;
    mWindow->GetTransactionManager(getter_AddRefs(manager));
    if (!manager) return NS_ERROR_FAILURE;
    rv = verb == "undo" ? manager->UndoTransaction() : manager->RedoTransaction();
    // An undo's URLs start others when they end (a copy back, then the
    // copies' deletion): the server is to have none running for a while.
    WaitForQuietServer();
    // Its URLs run on the folders' connections: a select of each named
    // folder after them waits for them.
    for (const std::string& name : mNamed) {
      nsImapMailFolder* folder = Folder(name);
      // Offline, or with no folder found under the name, there is nothing to select and the folder
      // is passed over.
      PRBool offline = PR_FALSE;
      if (io) io->GetOffline(&offline);
      if (folder && !offline) Refresh(folder);
    }
    // The transaction manager's own status; the results of the selects above do not change it.
    return rv;
  }
  if (verb == "getmail") {
    nsImapMailFolder* inbox = Folder("INBOX");
    if (!inbox) return NS_ERROR_FAILURE;
    nsRefPtr<Stop> stop = new Stop();
    rv = inbox->GetNewMessages(mWindow, stop);
    // A failed request is not waited for, since its listener might never be told of an end. The
    // wait for the filters' work below is made either way.
    if (NS_SUCCEEDED(rv)) rv = Wait(stop);
    // The filters' copies and moves follow the download's end.
    WaitForIncomingWork();
    return rv;
  }
  nsImapMailFolder* folder = Folder(f[1]);
  if (!folder) return NS_MSG_ERROR_FOLDER_MISSING;
  if (verb == "rights") {
    // Offline the refresh is left out and the rights stored for the folder are printed.
    PRBool offline = PR_FALSE;
    if (io) io->GetOffline(&offline);
    if (!offline) {
      // The ACL afresh: MYRIGHTS (and GETACL for an administrator) on
      // the folder's mailbox.
      char delimiter = '/';
      folder->GetHierarchyDelimiter(&delimiter);
      nsCString online;
      folder->GetOnlineName(online);
      nsCString spec("imap://");
      spec.Append(mOpt.user.c_str());
      spec.Append("@");
      spec.Append(mOpt.host.c_str());
      spec.Append(":");
      spec.AppendInt(mOpt.port);
      spec.Append("/refreshacl>");
      spec.Append(delimiter);
      spec.Append(online);
      nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
      nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
      if (!mailUrl) return NS_ERROR_NO_INTERFACE;
      rv = mailUrl->SetSpec(spec);
      if (NS_FAILED(rv)) return rv;
      // The sinks and the listener are attached before the URL is loaded, so that neither the
      // answer nor the end can come while they are missing.
      url->SetImapMailFolderSink(folder);
      url->SetImapServerSink(mServer);
      nsRefPtr<Stop> stop = new Stop();
      mailUrl->RegisterListener(stop);
      rv = mServer->GetImapConnectionAndLoadUrl(Here(), mailUrl, nullptr);
      if (NS_SUCCEEDED(rv)) rv = Wait(stop);
    }
    // Preset, so that "0xffffffff" is printed when GetAclFlags sets nothing.
    uint32_t acl = 0xFFFFFFFF;
    folder->GetAclFlags(&acl);
    PRBool shared = PR_FALSE;
    folder->GetFlag(nsMsgFolderFlags::PersonalShared, &shared);
    // Printed even when the load of the URL failed; the status on the "op" line then tells that
    // the rights are not fresh.
    aLines += "rights\t" + Column(f[1]) + "\t" + Hex8(acl) + "\t" + (shared ? "1" : "0") + "\n";
    return rv;
  }
  if (verb == "search") {
    nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
    if (NS_SUCCEEDED(rv)) rv = AppendConditionTerms(mServer, mWindow, f[2].c_str(), session);
    if (NS_FAILED(rv)) return rv;
    // The scope and the listener have to be in place before Search is called, as the hits are
    // collected through the listener.
    session->AddScopeTerm(nsMsgSearchScope::onlineMail, folder);
    nsRefPtr<Stop> stop = new Stop();
    session->RegisterListener(stop);
    rv = session->Search(mWindow);
    // Asked for after Search, since the adapter wanted is that of the running search. Without one
    // the command column prints "-".
    nsCOMPtr<nsIMsgSearchAdapter> adapter;
    session->GetRunningAdapter(getter_AddRefs(adapter));
    char* command = nullptr;
    if (adapter) adapter->GetEncoding(&command);
    aLines += "search\t" + Column(f[1]) + "\t" + Column(command ? command : "") + "\n";
    // GetEncoding hands over an allocated string; it is freed here, after Column has copied it
    // into the line.
    NS_Free(command);
    if (NS_SUCCEEDED(rv)) rv = Wait(stop);
    session->UnregisterListener(stop);
    // Sorted first because std::unique drops only neighbours that are equal: 7, 3, 7 becomes 3, 7,
    // 7 and then 3, 7.
    std::sort(stop->hits.begin(), stop->hits.end());
    stop->hits.erase(std::unique(stop->hits.begin(), stop->hits.end()), stop->hits.end());
    for (nsMsgKey key : stop->hits) aLines += "hit\t" + Column(f[1]) + "\t" + std::to_string(key) + "\n";
    return rv;
  }
  if (verb == "append") {
    nsCOMPtr<nsILocalFile> file;
    rv = NS_NewNativeLocalFile(nsCString(f[2]), PR_TRUE, getter_AddRefs(file));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsRefPtr<Stop> stop = new Stop();
    // The message is handed over with the Read flag, so an appended one is not meant to arrive as
    // unread.
    rv = copier->CopyFileMessage(file, folder, nullptr, PR_FALSE, nsMsgMessageFlags::Read, stop, mWindow);
    return NS_SUCCEEDED(rv) ? Wait(stop) : rv;
  }
  std::vector<nsMsgKey> keys;
  // From here on each verb works on messages. A set that does not parse, or is empty, ends the OP
  // before a header is looked up.
  if (!Uids(f[2], keys)) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIArray> hdrs;
  rv = Headers(folder, keys, getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  if (verb == "read" || verb == "flag") {
    const bool on = f[3] == "1";
    // Just "1" and "0" are accepted; "2" or "yes" is refused before a message is touched.
    if (!on && f[3] != "0") return NS_ERROR_INVALID_ARG;
    uint32_t count = 0;
    hdrs->GetLength(&count);
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      hdrs->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
      // Marks the headers in the local summary first; StoreImapFlags below then handles the same
      // change for all the keys in one request.
      if (verb == "read")
        hdr->MarkRead(on);
      else
        hdr->MarkFlagged(on);
    }
    nsRefPtr<Stop> stop = new Stop();
    rv = folder->StoreImapFlags(verb == "read" ? kImapMsgSeen : kImapMsgFlagged, on, keys.data(),
                                uint32_t(keys.size()), stop);
    PRBool offline = PR_FALSE;
    if (io) io->GetOffline(&offline);
    // The wait is made only online. Offline the return value of StoreImapFlags is the result.
    return NS_SUCCEEDED(rv) && !offline ? Wait(stop) : rv;
  }
  if (verb == "junk") {
    if (f[3] != "0" && f[3] != "100") return NS_ERROR_INVALID_ARG;
    // The verdict goes to the summary and, as a keyword, to the server;
    // a select of the folder after the keyword's URL waits for it.
    rv = folder->SetJunkScoreForMessages(hdrs, nsCString(f[3].c_str()));
    PRBool offline = PR_FALSE;
    if (io) io->GetOffline(&offline);
    return NS_SUCCEEDED(rv) && !offline ? Refresh(folder) : rv;
  }
  if (verb == "tag") {
    // One of the two stays empty, since an OP names one keyword with its sign: "+Work" fills add,
    // "-Work" fills remove.
    nsCString add, remove;
    // The length is tested first, so f[3][0] exists when it is read. A sign without a keyword is
    // refused.
    if (f[3].size() < 2 || (f[3][0] != '+' && f[3][0] != '-')) return NS_ERROR_INVALID_ARG;
    (f[3][0] == '+' ? add : remove).Assign(f[3].substr(1).c_str());
    // The qualified name calls the base class's version directly and not through the virtual
    // table. It changes the local headers; StoreCustomKeywords below handles the server's side.
    if (!add.IsEmpty()) folder->nsMsgDBFolder::AddKeywordsToMessages(hdrs, add);
    if (!remove.IsEmpty()) folder->nsMsgDBFolder::RemoveKeywordsFromMessages(hdrs, remove);
    nsCOMPtr<nsIURI> url;
    rv = folder->StoreCustomKeywords(mWindow, add, remove, keys.data(), uint32_t(keys.size()), getter_AddRefs(url));
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    // Without a URL there is no end to wait for, so the status of the call is the result.
    if (NS_FAILED(rv) || !mailUrl) return rv;
    nsRefPtr<Stop> stop = new Stop();
    mailUrl->RegisterListener(stop);
    return Wait(stop);
  }
  if (verb == "delete") {
    nsRefPtr<Stop> stop = new Stop();
    rv = folder->DeleteMessages(hdrs, mWindow, PR_FALSE, PR_FALSE, stop, PR_TRUE);
    if (NS_FAILED(rv)) return rv;
    PRBool offline = PR_FALSE;
    if (io) io->GetOffline(&offline);
    // Offline no URL is waited for, and the deletion counts as done once DeleteMessages has
    // accepted it.
    if (offline) return NS_OK;
    // A move to the Trash ends as a copy; a delete in place ends with its
    // STORE, which a select of the folder waits for.
    if (folder->DeleteModel() == 1 && !stop->stopped) {
      // Gives a move to the Trash two seconds to report its end. If it does not, the select below
      // is the barrier, as for the other models.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!stop->stopped && std::chrono::steady_clock::now() < deadline) NS_ProcessNextEvent(nullptr, PR_FALSE);
      if (stop->stopped) return stop->status;
    }
    return Refresh(folder);
  }
  if (verb == "copy" || verb == "move") {
    nsCOMPtr<nsIMsgFolder> target;
    // rfind with position 0 matches only at the start, so this is a test for the prefix "local:".
    if (f[3].rfind("local:", 0) == 0)
      LocalFolder(f[3], getter_AddRefs(target));
    else
      target = Folder(f[3]);
    if (!target) return NS_MSG_ERROR_FOLDER_MISSING;
    nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsRefPtr<Stop> stop = new Stop();
    // One call serves both verbs; the fourth argument makes it a move. The window is the one whose
    // history undo and redo work on.
    rv = copier->CopyMessages(folder, hdrs, target, verb == "move", stop, mWindow, PR_TRUE);
    return NS_SUCCEEDED(rv) ? Wait(stop) : rv;
  }
  return NS_ERROR_INVALID_ARG;
}

// The "msg" lines of a summary, ascending keys; the counts take in every
// row, the lines leave out IMAP-deleted ones unless aShowDeleted.
void MsgRows(nsIMsgDatabase* aDb, const std::string& aName, bool aShowDeleted, std::string& aRows, uint32_t& aTotal,
             uint32_t& aUnread) {
  // The rows are printed by ascending key, so the keys are sorted here and no order is asked of
  // the database.
  nsMsgKeyArray keys;
  aDb->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    // A key without a header is neither counted nor printed.
    if (!hdr) continue;
    uint32_t flags = 0, size = 0;
    hdr->GetFlags(&flags);
    hdr->GetMessageSize(&size);
    ++aTotal;
    if (!(flags & 0x1)) ++aUnread;
    // Comes after both counters, so the folder's total can be larger than the number of "msg"
    // lines below it.
    if ((flags & 0x200000) && !aShowDeleted) continue;
    char* id = nullptr;
    hdr->GetMessageId(&id);
    char* keywords = nullptr;
    hdr->GetStringProperty("keywords", &keywords);
    char buf[16];
    // Prints just the flag bits in the mask. Bit 0x10000 is not among them and has a column of its
    // own: flags 0x00010001 print as "00000001" and then "1".
    snprintf(buf, sizeof buf, "%08x", flags & 0x00A01007);
    aRows += "msg\t" + aName + "\t" + std::to_string(key) + "\t" + buf + "\t" + ((flags & 0x10000) ? "1" : "0") +
             "\t" + std::to_string(size) + "\t" + Column(id ? id : "") + "\t" + Column(keywords ? keywords : "") +
             "\n";
    // Both getters hand over allocated strings, freed after the row has been put together.
    NS_Free(id);
    NS_Free(keywords);
  }
}

void Driver::Listing(nsImapMailFolder* aFolder, std::string& aText) {
  // Stands for an unknown delimiter, both as the preset and as a value from the folder, and is
  // printed as "-".
  char delim = '^';
  aFolder->GetHierarchyDelimiter(&delim);
  nsCString online;
  aFolder->GetOnlineName(online);
  std::string name = Column(std::string(online.get()));
  std::string delimText = delim == '^' ? "-" : Column(std::string(1, delim));
  uint32_t folderFlags = 0;
  aFolder->GetFlags(&folderFlags);
  // A folder that cannot be selected holds no messages: its line has 1 in the fourth column, no
  // validity and zero counts, and its database is not opened.
  if (folderFlags & nsMsgFolderFlags::ImapNoselect) {
    aText += "folder\t" + name + "\t" + delimText + "\t1\t-\t0\t0\n";
    return;
  }
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return;
  // Stays at -1 when there is no folder info. Anything not above zero is printed as "-".
  int32_t validity = -1;
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  if (info) info->GetImapUidValidity(&validity);
  std::string rows;
  uint32_t total = 0, unread = 0;
  // IMAP-deleted messages are listed only under model 0. The rows go to a string of their own
  // because the counts in the folder line, which comes first, are known only afterwards.
  MsgRows(db, name, aFolder->DeleteModel() == 0, rows, total, unread);
  aText += "folder\t" + name + "\t" + delimText + "\t0\t" + (validity > 0 ? std::to_string(validity) : "-") + "\t" +
           std::to_string(total) + "\t" + std::to_string(unread) + "\n" + rows;
}

nsresult Driver::LocalFolder(const std::string& aName, nsIMsgFolder** aFolder) {
  *aFolder = nullptr;
  // Drops the six characters of "local:", so aName has to begin with that prefix; the callers test
  // for it first.
  const std::string leaf = aName.substr(6);
  // Only direct children of the local root can be named, so an empty name or one with a slash is
  // refused.
  if (leaf.empty() || leaf.find('/') != std::string::npos) return NS_ERROR_INVALID_ARG;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> local;
  // Missing Local Folders may show as a failure or as a success with a null server, and either
  // leads to the account being made.
  if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(local))) || !local) {
    rv = am->CreateLocalMailAccount();
    if (NS_SUCCEEDED(rv)) rv = am->GetLocalFoldersServer(getter_AddRefs(local));
    if (NS_FAILED(rv) || !local) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgFolder> root;
  rv = local->GetRootMsgFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  const nsString name = NS_ConvertUTF8toUTF16(nsCString(leaf.c_str()));
  // Looks for the folder, makes it when it is missing and looks again, because CreateSubfolder
  // does not return the new folder. A second call with the same name finds the folder from the
  // first.
  if (NS_FAILED(root->GetChildNamed(name, aFolder)) || !*aFolder) {
    rv = root->CreateSubfolder(name, nullptr);
    if (NS_FAILED(rv)) return rv;
    rv = root->GetChildNamed(name, aFolder);
  }
  return *aFolder ? NS_OK : NS_MSG_ERROR_FOLDER_MISSING;
}

// Prints the same columns as Listing, with "/" as the delimiter, no validity and deleted rows
// included. The name keeps its "local:" prefix. A folder that cannot be reached gives no line.
void Driver::LocalListing(const std::string& aName, std::string& aText) {
  nsCOMPtr<nsIMsgFolder> folder;
  if (NS_FAILED(LocalFolder(aName, getter_AddRefs(folder)))) return;
  nsCOMPtr<nsIMsgDatabase> db;
  folder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (!db) return;
  const std::string name = Column(aName);
  std::string rows;
  uint32_t total = 0, unread = 0;
  MsgRows(db, name, true, rows, total, unread);
  aText += "folder\t" + name + "\t/\t0\t-\t" + std::to_string(total) + "\t" + std::to_string(unread) + "\n" + rows;
}

// Failures during the set-up end the run with status 1. Once the OPs have started, a failing one
// is shown on its "op" line, the next one runs, and the result is 0.
int Driver::Run() {
  std::string why;
  nsresult rv = SetUpServer(why);
  if (NS_FAILED(rv)) return Fail(rv, "the IMAP account could not be set up: " + why);
  mService = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Fail(rv, "no IMAP service");
  mWindow = do_CreateInstance(NS_MSGWINDOW_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !mWindow) return Fail(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "no message window");
  nsCOMPtr<nsIMsgFolder> root;
  mServer->GetRootFolder(getter_AddRefs(root));
  {
    nsRefPtr<Stop> discovery = new Stop();
    // Discovery has to finish before the first lookup by name, because Folder searches the tree of
    // folders.
    rv = mService->DiscoverAllFolders(Here(), root, discovery, nullptr, nullptr);
    if (NS_SUCCEEDED(rv)) rv = Wait(discovery);
    if (NS_FAILED(rv)) return Fail(rv, "folder discovery failed");
  }
  // The folders the OPs name, each brought up to date once.
  for (const std::string& op : mOpt.ops) {
    size_t fields = 0;
    Known(op, &fields);
    std::vector<std::string> f = Split(op, fields);
    std::vector<std::string> names;
    // Together with the next two lines this collects the folders of an OP: "copy:A:1:B" gives A
    // and then B, "undo" gives none.
    if (fields >= 2 && f[0] != "undo" && f[0] != "search" && f[0] != "append") names.push_back(f[1]);
    if (f[0] == "search" || f[0] == "append") names.push_back(f[1]);
    if ((f[0] == "copy" || f[0] == "move")) names.push_back(f[3]);
    for (const std::string& name : names) {
      // A folder named by several OPs is refreshed once and listed once, at the place where it
      // first came up.
      if (std::find(mNamed.begin(), mNamed.end(), name) != mNamed.end()) continue;
      if (name.rfind("local:", 0) == 0) {
        nsCOMPtr<nsIMsgFolder> local;
        rv = LocalFolder(name, getter_AddRefs(local));
        if (NS_FAILED(rv)) return Fail(rv, "the local folder " + name.substr(6) + " could not be made");
        mNamed.push_back(name);
        continue;
      }
      nsImapMailFolder* folder = Folder(name);
      if (!folder) return Fail(NS_MSG_ERROR_FOLDER_MISSING, "the server lists no folder " + name);
      uint32_t flags = 0;
      folder->GetFlags(&flags);
      // A folder that cannot be selected is not refreshed but is still noted, so it appears in the
      // final listing.
      if (!(flags & nsMsgFolderFlags::ImapNoselect)) {
        rv = Refresh(folder);
        if (NS_FAILED(rv)) return Fail(rv, "folder " + name + " could not be brought up to date");
      }
      mNamed.push_back(name);
    }
  }
  int n = 0;
  for (const std::string& op : mOpt.ops) {
    std::string lines;
    rv = RunOp(op, lines);
    fputs(lines.c_str(), stdout);
    // The numbering starts at 1. Any success code is printed as 0x00000000, a failure as its own
    // code.
    printf("op\t%d\t%s\t0x%08x\n", ++n, op.substr(0, op.find(':')).c_str(),
           NS_FAILED(rv) ? unsigned(rv) : 0u);
    // Flushed after each OP, so a program reading from a pipe sees the result before the next OP
    // starts.
    fflush(stdout);
  }
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool offline = PR_FALSE;
  // The OPs may have left the program offline; the folders are then listed as their summaries
  // stand.
  if (io) io->GetOffline(&offline);
  for (const std::string& name : mNamed) {
    if (name.rfind("local:", 0) == 0) {
      std::string text;
      LocalListing(name, text);
      fputs(text.c_str(), stdout);
      continue;
    }
    // Looked up again by name instead of keeping pointers across the OPs. A folder that is no
    // longer found is left out.
    nsImapMailFolder* folder = Folder(name);
    if (!folder) continue;
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    // Brings in what the OPs changed on the server before the rows are read. Its status is not
    // used, so the listing is made even if the select fails.
    if (!offline && !(flags & nsMsgFolderFlags::ImapNoselect)) Refresh(folder);
    std::string text;
    Listing(folder, text);
    fputs(text.c_str(), stdout);
  }
  fflush(stdout);
  nsCOMPtr<nsITransactionManager> manager;
  mWindow->GetTransactionManager(getter_AddRefs(manager));
  // Empties the undo history while the window and the connections that its transactions worked
  // with are still there.
  if (manager) manager->Clear();
  mWindow->CloseWindow();
  mServer->CloseCachedConnections();
  // Closing goes on through events, so they are handled until no connection is left, for 500
  // rounds at most. With no events at all that is about five seconds.
  for (int i = 0; i < 500 && mServer->CountConnections(); ++i) {
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
  }
  return 0;
}

// Accepts digits only, so signs and blanks fail. At most ten of them are allowed, which keeps the
// value far below the limit of unsigned long long, and stoull cannot throw. aOut is not touched on
// failure.
bool Number(const std::string& aText, uint32_t aMax, uint32_t& aOut) {
  if (aText.empty() || aText.size() > 10 || aText.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = std::stoull(aText);
  if (v > aMax) return false;
  aOut = uint32_t(v);
  return true;
}

}  // namespace

// All the arguments are checked before the profile directory is made, so a usage error leaves
// nothing behind on disk.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A first pass, so that --help wins wherever it stands, even among arguments that would
  // otherwise be refused.
  for (const std::string& a : args) {
    if (a == "--help") return Usage(true);
  }
  Options opt;
  std::string profile, portText, socket, modelText;
  size_t i = 0;
  // Options come in pairs of name and value, hence the step of 2. The first name without "--" ends
  // them, and everything from there on is an OP.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    const std::string& a = args[i];
    static const char* const kOptions[] = {"--profile", "--host",   "--port",         "--user",
                                           "--password-file", "--socket", "--delete-model", "--rules"};
    bool known = false;
    for (const char* o : kOptions) known |= a == o;
    // Also catches an option at the very end that has no value. When an option is repeated, the
    // last value counts.
    if (!known || i + 1 >= args.size()) return Usage();
    const std::string& v = args[i + 1];
    if (a == "--profile") profile = v;
    else if (a == "--host") opt.host = v;
    else if (a == "--port") portText = v;
    else if (a == "--user") opt.user = v;
    else if (a == "--password-file") opt.passwordFile = v;
    else if (a == "--socket") socket = v;
    else if (a == "--delete-model") modelText = v;
    else if (a == "--rules") opt.rules = v;
  }
  opt.ops.assign(args.begin() + long(std::min(i, args.size())), args.end());
  if (profile.empty() || opt.host.empty() || portText.empty() || opt.user.empty() || opt.passwordFile.empty() ||
      opt.ops.empty())
    return Usage();
  // Checks every OP up front, so a mistake in the last one is found before the first has changed
  // anything on the server.
  for (const std::string& op : opt.ops) {
    size_t fields = 0;
    if (!Known(op, &fields)) return Usage();
  }
  uint32_t port = 0;
  // Number lets 0 through, so it is refused here.
  if (!Number(portText, 65535, port) || !port) return Usage();
  opt.port = int32_t(port);
  // The host becomes part of a URL of the form user@host:port, where these characters would move
  // its borders. The unsigned type matters: as a negative char, a byte from 0x80 up would pass for
  // one below 0x20.
  for (unsigned char c : opt.host) {
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@' || c == ':') return Usage();
  }
  if (!socket.empty()) {
    // The same value as the default, so leaving out --socket means plain.
    if (socket == "plain") opt.socketType = 0;
    else if (socket == "starttls") opt.socketType = 2;
    else if (socket == "ssl") opt.socketType = 3;
    else return Usage();
  }
  if (!modelText.empty()) {
    uint32_t model = 0;
    if (!Number(modelText, 2, model)) return Usage();
    opt.deleteModel = int32_t(model);
  }
  // A directory that already exists is fine, which lets runs share a profile. A new one is open to
  // its owner only, and missing parent directories are not made.
  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: 0x%08x cannot create %s: %s\n", kName, unsigned(NS_ERROR_FAILURE), profile.c_str(),
            strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string().c_str();
  // The link leads to the running program, and its directory becomes the application directory. If
  // it cannot be resolved, mAppDir keeps its default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  // Returns without TW_ShutdownPlatform, which is called only after a successful start.
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the platform could not start\n", kName, unsigned(rv));
    return 1;
  }
  int status = 0;
  nsresult reg = NS_OK;
  // The chain stops at the first module that fails, and reg then holds that module's code for the
  // message.
  if (NS_FAILED(reg = NS_RegisterMorkModule()) || NS_FAILED(reg = NS_RegisterMsgDBModule()) ||
      NS_FAILED(reg = NS_RegisterMsgSessionModule()) || NS_FAILED(reg = NS_RegisterMailModule()) ||
      NS_FAILED(reg = NS_RegisterMailLocalModule()) || NS_FAILED(reg = NS_RegisterMsgSearchModule()) ||
      NS_FAILED(reg = NS_RegisterImapModule())) {
    fprintf(stderr, "%s: 0x%08x the IMAP account could not be set up: registration\n", kName, unsigned(reg));
    status = 1;
  } else {
    // Declared in this block so that the driver and its references to the server, service and
    // window are gone before the platform is shut down.
    Driver driver(opt);
    status = driver.Run();
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
