// imap-sync --profile DIR --host H --port P --user U --password-file F
//   [--socket plain|starttls|ssl] [--folder NAME] [--fetch UID] [--idle SECONDS]
// Sets up or reuses the IMAP account, discovers the server's folders,
// brings each selectable folder (or only NAME) up to date as opening it
// does and prints the tree with every summary row, tab-separated.
#include <sys/stat.h>
#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "driver_fields.h"
#include "nsCOMPtr.h"
#include "nsIDBFolderInfo.h"
#include "nsIImapService.h"
#include "nsIInputStream.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIStreamListener.h"
#include "nsIThread.h"
#include "nsITimer.h"
#include "nsComponentManagerUtils.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "tests/imap_driver_account.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsImapUtils.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

const char kName[] = "imap-sync";

const char kUsage[] =
    "usage: imap-sync --profile DIR --host H --port P --user U --password-file F\n"
    "         [--socket plain|starttls|ssl] [--folder NAME] [--fetch UID] [--idle SECONDS]\n"
    "  Discovers the server's folders, brings every selectable one (or only NAME) up to date\n"
    "  and prints, tab-separated, in tree order:\n"
    "    folder NAME DELIM NOSELECT UIDVALIDITY TOTAL UNREAD\n"
    "    msg NAME UID FLAGS NEW SIZE MESSAGE-ID KEYWORDS   (per summary row, in key order)\n"
    "  --fetch UID (with --folder) prints only the message's bytes as the display gets them.\n"
    "  --idle SECONDS (with --folder) then waits in IDLE for the first push bringing headers and\n"
    "  prints a msg line for each.\n"
    "  Exit 0 on success, 1 with \"imap-sync: STATUS TEXT\" on stderr on a failure, 2 for bad usage.\n";

// Help that was asked for goes to stdout with status 0, while a usage error goes to stderr with
// status 2, so stdout carries no usage text when the call was wrong.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// An empty value prints as "-", so a real "-" has to be written as \x2d to stay distinct. Other
// values go through Field.
std::string Column(std::string_view aValue) {
  if (aValue.empty()) return "-";
  if (aValue == "-") return "\\x2d";
  return Field(aValue);
}

// The two have flags are kept apart from their numbers because 0 is an accepted value for both
// --fetch and --idle.
struct Options {
  std::string host, user, passwordFile, folder;
  int32_t port = 0;
  int32_t socketType = 0;
  bool haveFetch = false, haveIdle = false;
  uint32_t fetchUid = 0;
  uint32_t idleSeconds = 0;
};

// Stdout is flushed first, so rows already printed come before the error when both streams go to
// the same place. The result is the exit status, which callers return or store directly.
int Fail(nsresult aRv, const std::string& aText) {
  fflush(stdout);
  fprintf(stderr, "%s: 0x%08x %s\n", kName, unsigned(aRv), aText.c_str());
  return 1;
}

// Turns the end of an asynchronous URL into two fields that a waiting loop can poll. One listener
// serves one URL, since nothing resets the fields.
class StopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    stopped = true;
    status = aStatus;
    return NS_OK;
  }
  bool stopped = false;
  nsresult status = NS_OK;

 private:
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener)

// The displayed bytes, straight to stdout.
class StdoutListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  // Reads the announced count in pieces of at most 64 KiB. For 150000 bytes the reads ask for up
  // to 65536, 65536 and 18928. A short read just goes round again, while a failure or a read of no
  // bytes ends the loop and returns the stream's own code.
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    std::vector<char> buf(std::min<uint32_t>(aCount, 65536));
    while (aCount) {
      uint32_t read = 0;
      nsresult rv = aStream->Read(buf.data(), std::min<uint32_t>(aCount, uint32_t(buf.size())), &read);
      if (NS_FAILED(rv) || !read) return rv;
      fwrite(buf.data(), 1, read, stdout);
      bytes += read;
      aCount -= read;
    }
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    // Run waits on this flag before it looks at status, which starts as NS_OK and means nothing
    // until then.
    stopped = true;
    status = aStatus;
    return NS_OK;
  }
  bool stopped = false;
  nsresult status = NS_OK;
  uint64_t bytes = 0;

 private:
  ~StdoutListener() = default;
};
NS_IMPL_ISUPPORTS(StdoutListener, nsIStreamListener, nsIRequestObserver)

nsresult Wait(StopListener* aListener) {
  while (!aListener->stopped) NS_ProcessNextEvent(nullptr, PR_TRUE);
  // The loop above runs this thread's events until the listener hears the end. It has no time
  // limit of its own, so the URL must finish or fail for it to return.
  return aListener->status;
}

// Finds or makes the account, applies the options of this run and connects. The caller gets a
// server only on success; on failure aWhy is there for the error text.
nsresult SetUpServer(const Options& aOpt, nsImapIncomingServer** aServer, std::string& aWhy) {
  nsRefPtr<nsImapIncomingServer> imap;
  bool made = false;
  nsresult rv = FindOrMakeImapServer(aOpt.user, aOpt.host, getter_AddRefs(imap), &made, aWhy);
  if (NS_FAILED(rv)) return rv;
  // These settings are made once, for a new account; a reused account keeps its own. Delete model
  // 0 is the one for which Run also prints rows flagged as deleted.
  if (made) {
    imap->SetDeleteModel(0);
    imap->SetIntValue("spamLevel", 0);
    // Opening a folder brings its headers; bodies stay on the server.
    imap->SetBoolValue("autosync_offline_stores", PR_FALSE);
    imap->SetBoolValue("offline_download", PR_FALSE);
  }
  // Idle only when asked to wait for what the server pushes.
  imap->SetBoolValue("use_idle", aOpt.haveIdle ? PR_TRUE : PR_FALSE);
  // A fetch prints the message itself, never a shell of its parts.
  if (aOpt.haveFetch) imap->SetBoolValue("mime_parts_on_demand", PR_FALSE);
  rv = ConnectImapServer(imap, aOpt.port, aOpt.socketType, aOpt.passwordFile, aWhy);
  if (NS_FAILED(rv)) return rv;
  // Saving comes after the connection step, so a failure there returns before the accounts are
  // saved from here.
  SaveImapAccounts();
  // The reference passes to the caller without being released here.
  imap.forget(aServer);
  return NS_OK;
}

// The online name; one not stored yet is the name path with the server's
// delimiter.
std::string OnlineName(nsImapMailFolder* aFolder) {
  nsCString online;
  aFolder->GetOnlineName(online);
  if (!online.empty()) return std::string(online);
  std::string name = aFolder->FullName();
  // '^' stands for a delimiter that is not known yet, and the name then keeps its slashes. With
  // '.' as delimiter, "a/b" becomes "a.b".
  char delimiter = '^';
  aFolder->GetHierarchyDelimiter(&delimiter);
  if (delimiter != '^') std::replace(name.begin(), name.end(), '/', delimiter);
  return name;
}

// Depth first, parent before children, the Inbox first, then siblings in
// byte order of their online names.
void TreeOrder(nsImapMailFolder* aFolder, std::vector<nsRefPtr<nsImapMailFolder>>& aOut) {
  std::vector<nsRefPtr<nsImapMailFolder>> children;
  nsCOMPtr<nsISimpleEnumerator> e;
  aFolder->GetSubFolders(getter_AddRefs(e));
  PRBool more = PR_FALSE;
  while (e && NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsRefPtr<nsImapMailFolder> child;
    // Children that are not IMAP folders of this class are dropped, since the rest of the driver
    // needs the concrete type.
    if (item) item->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(child));
    if (child) children.push_back(child);
  }
  auto key = [](nsImapMailFolder* aF) { return OnlineName(aF); };
  std::stable_sort(children.begin(), children.end(), [&](const auto& a, const auto& b) {
    uint32_t fa = 0, fb = 0;
    a->GetFlags(&fa);
    b->GetFlags(&fb);
    bool ia = (fa & nsMsgFolderFlags::Inbox) != 0, ib = (fb & nsMsgFolderFlags::Inbox) != 0;
    // The comparison is by Inbox flag first and by name only when both sides agree on it. An Inbox
    // therefore sorts before a sibling "Archive", though "A" is the lower byte.
    if (ia != ib) return ia;
    return key(a) < key(b);
  });
  for (auto& child : children) {
    // Adding the child before descending puts a parent ahead of its children. The folder the walk
    // starts from is never added, so the root does not appear in the output.
    aOut.push_back(child);
    TreeOrder(child, aOut);
  }
}

// The folder's line and then its rows, to stdout as they are made;
// nothing when the summary cannot be read. aPrinted counts the rows.
nsresult Listing(nsImapMailFolder* aFolder, bool aNoSelect, bool aShowDeleted, std::vector<nsMsgKey>* aKnown = nullptr,
                 bool aRowsOnly = false, size_t* aPrinted = nullptr) {
  // There are two ways to call this. The full listing prints the folder line and its rows and
  // fills aKnown with the printed keys; the call with aRowsOnly leaves the folder line out and
  // prints only rows whose keys are not in aKnown.
  char delim = '^';
  aFolder->GetHierarchyDelimiter(&delim);
  std::string name = Column(OnlineName(aFolder));
  std::string delimText = delim == '^' ? "-" : Column(std::string(1, delim));
  // A folder that cannot be selected gets a line with no validity and zero counts. Its summary is
  // not opened, and aKnown and aPrinted stay as they were.
  if (aNoSelect) {
    std::string line = "folder\t" + name + "\t" + delimText + "\t1\t-\t0\t0\n";
    fwrite(line.data(), 1, line.size(), stdout);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  // A call that succeeds without giving a database is turned into a failure, so the caller never
  // takes a missing summary for an empty folder.
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The start value of -1 makes the column print "-" when the folder info is missing or holds no
  // positive validity.
  int32_t validity = -1;
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  if (info) info->GetImapUidValidity(&validity);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  // New: downloaded by this run (the summary's new list is not kept
  // across runs).
  std::vector<nsMsgKey> fresh;
  uint32_t freshCount = 0;
  nsMsgKey* freshKeys = nullptr;
  // The keys are copied out because the array belongs to this caller and is freed next. The sort
  // after that is what the binary search for the new column relies on.
  if (NS_SUCCEEDED(db->GetNewList(&freshCount, &freshKeys)) && freshKeys) fresh.assign(freshKeys, freshKeys + freshCount);
  NS_Free(freshKeys);
  std::sort(fresh.begin(), fresh.end());
  // The folder's line comes first and holds the counts: they are taken
  // in a pass of their own, so the rows need not wait for it in memory.
  if (!aRowsOnly) {
    uint32_t total = 0, unread = 0;
    for (nsMsgKey key : keys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      // A key whose header cannot be read is skipped here and again in the row pass, so it is
      // neither counted nor printed.
      if (!hdr) continue;
      uint32_t flags = 0;
      hdr->GetFlags(&flags);
      ++total;
      if (!(flags & 0x1)) ++unread;
    }
    std::string head = "folder\t" + name + "\t" + delimText + "\t0\t" +
                       (validity > 0 ? std::to_string(validity) : "-") + "\t" + std::to_string(total) + "\t" +
                       std::to_string(unread) + "\n";
    fwrite(head.data(), 1, head.size(), stdout);
  }
  std::string rows;
  size_t printed = 0;
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (!hdr) continue;
    uint32_t flags = 0, size = 0;
    hdr->GetFlags(&flags);
    hdr->GetMessageSize(&size);
    // This test comes before the bookkeeping for aKnown, so a row that is held back is not
    // recorded as known either.
    if ((flags & 0x200000) && !aShowDeleted) continue;
    if (aKnown) {
      // The search needs aKnown in sorted order, which the first listing ensures before it
      // returns. Without that, rows already printed could appear again.
      if (aRowsOnly && std::binary_search(aKnown->begin(), aKnown->end(), key)) continue;
      if (!aRowsOnly) aKnown->push_back(key);
    }
    char* id = nullptr;
    hdr->GetMessageId(&id);
    char* keywords = nullptr;
    hdr->GetStringProperty("keywords", &keywords);
    // The longest text is 34 characters, two numbers of ten digits, eight hex digits, one digit
    // and five tabs, so it fits and the return value of snprintf is the true length.
    char numbers[48];
    // Both the flag and the summary's new list must agree. The flag alone can remain from an
    // earlier run.
    bool isNew = (flags & 0x10000) && std::binary_search(fresh.begin(), fresh.end(), key);
    rows.append("msg\t").append(name);
    // The mask limits the flags column to chosen bits. 0x10000 is not among them because the next
    // column reports it: flags 0x10001 on a fresh message print as 00000001 and 1.
    rows.append(numbers, size_t(snprintf(numbers, sizeof numbers, "\t%u\t%08x\t%c\t%u\t", unsigned(key),
                                           unsigned(flags & 0x00A01007), isNew ? '1' : '0', unsigned(size))));
    rows.append(Column(id ? id : "")).append("\t").append(Column(keywords ? keywords : "")).append("\n");
    NS_Free(id);
    NS_Free(keywords);
    ++printed;
    // Writing out at 64 KiB keeps the buffer small however many messages the folder has. The write
    // after the loop brings the remainder.
    if (rows.size() >= 64 * 1024) {
      fwrite(rows.data(), 1, rows.size(), stdout);
      rows.clear();
    }
  }
  fwrite(rows.data(), 1, rows.size(), stdout);
  if (aKnown) std::sort(aKnown->begin(), aKnown->end());
  if (aPrinted) *aPrinted = printed;
  return NS_OK;
}

// For the benchmark: the longest gap between the firings of a 10 ms
// main-thread timer, written to the file IMAP_SYNC_TIMER_REPORT names.
// The driver's own printing is left out: only the sync counts.
struct StallWatch {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  double longestMs = 0;
  bool paused = false;
  // Runs as the timer's callback, and is also called directly to close a gap by hand. With firings
  // at 0, 10 and 95 ms the longest gap is 85 ms. While paused the time is still noted but no gap
  // is counted.
  static void Fire(nsITimer*, void* aClosure) {
    auto* self = static_cast<StallWatch*>(aClosure);
    auto now = std::chrono::steady_clock::now();
    if (!self->paused)
      self->longestMs = std::max(self->longestMs, std::chrono::duration<double, std::milli>(now - self->last).count());
    self->last = now;
  }
  void Pause() {
    // The gap that is still open belongs to the sync, so it is counted before the pause begins.
    Fire(nullptr, this);
    paused = true;
  }
  void Resume() {
    paused = false;
    // Starting afresh from now keeps the paused time out of the next gap.
    last = std::chrono::steady_clock::now();
  }
};
// Null unless a timer report was asked for, so users test it first. It points at an object on
// main's stack and is set only while Run executes.
StallWatch* gWatch = nullptr;
// For the benchmark: the most the storage engine held once a folder was up
// to date, written to the file IMAP_SYNC_STORE_REPORT names.
size_t gStoreBytes = 0;

// Works in a fixed order: account, folder discovery, the folder list, then for each folder the
// update and its listing, and last a fetch if one was asked for. Once discovery has started,
// errors are kept in status instead of returned, so the connections are still closed at the end.
int Run(const Options& aOpt) {
  nsRefPtr<nsImapIncomingServer> server;
  std::string why;
  nsresult rv = SetUpServer(aOpt, getter_AddRefs(server), why);
  if (NS_FAILED(rv)) return Fail(rv, "the IMAP account could not be set up: " + why);
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Fail(rv, "no IMAP service");
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  nsCOMPtr<nsIMsgFolder> rootFolder;
  server->GetRootFolder(getter_AddRefs(rootFolder));
  nsRefPtr<nsImapMailFolder> root;
  if (rootFolder) rootFolder->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(root));
  if (!root) return Fail(NS_ERROR_FAILURE, "no root folder");

  int status = 0;
  {
    // The listener and URL live in this block only, so their references are gone before the
    // folders are opened.
    nsRefPtr<StopListener> discovery = new StopListener();
    nsCOMPtr<nsIURI> url;
    rv = service->DiscoverAllFolders(thread, rootFolder, discovery, nullptr, getter_AddRefs(url));
    if (NS_SUCCEEDED(rv)) rv = Wait(discovery);
    if (NS_FAILED(rv)) {
      status = Fail(rv, "folder discovery failed");
    }
  }
  int32_t model = 0;
  server->GetDeleteModel(&model);
  const bool showDeleted = model == 0;
  std::vector<nsRefPtr<nsImapMailFolder>> order;
  // The tree is read after discovery because that is what fills in the folders.
  if (!status) TreeOrder(root, order);
  if (!status && !aOpt.folder.empty()) {
    nsRefPtr<nsImapMailFolder> only;
    for (auto& f : order) {
      // The name must be spelled as OnlineName gives it, with the server's delimiter: "INBOX.Sub"
      // rather than "INBOX/Sub" on a server that uses a dot.
      if (OnlineName(f) == aOpt.folder) only = f;
    }
    order.clear();
    if (!only) status = Fail(NS_ERROR_FAILURE, "the server lists no folder " + aOpt.folder);
    else order.push_back(only);
  }
  for (size_t i = 0; !status && i < order.size(); ++i) {
    nsImapMailFolder* folder = order[i];
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    bool noSelect = (flags & nsMsgFolderFlags::ImapNoselect) != 0;
    if (!noSelect) {
      nsRefPtr<StopListener> select = new StopListener();
      nsCOMPtr<nsIURI> url;
      rv = service->SelectFolder(thread, folder, select, nullptr, getter_AddRefs(url));
      if (NS_SUCCEEDED(rv)) rv = Wait(select);
      if (NS_FAILED(rv)) {
        status = Fail(rv, "folder " + OnlineName(folder) + " could not be brought up to date");
        break;
      }
    }
    // With a fetch the list holds just the named folder. Leaving here skips the listing, so stdout
    // carries nothing but the message.
    if (aOpt.haveFetch) break;
    // Measured before this folder is listed, so the listing's own reading does not add to its
    // figure. The largest value over the folders is kept.
    gStoreBytes = std::max(gStoreBytes, NS_MorkMemoryInUse());
    std::vector<nsMsgKey> known;
    if (gWatch) gWatch->Pause();
    rv = Listing(folder, noSelect, showDeleted, &known);
    if (NS_FAILED(rv)) {
      status = Fail(rv, "the summary could not be read");
      break;
    }
    if (gWatch) gWatch->Resume();
    if (aOpt.haveIdle && !noSelect) {
      // A reader on a pipe sees the listing before the wait starts, not when the program ends.
      fflush(stdout);
      // The first push that brings headers ends the wait; flag changes and
      // expunges only update the summary.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aOpt.idleSeconds);
      // The counter is compared with its last seen value, so a change means that another header
      // fetch has completed since.
      uint32_t fetches = folder->HeaderFetchesCompleted();
      while (std::chrono::steady_clock::now() < deadline) {
        // Events are run without blocking, with a 10 ms nap when there are none, because a
        // blocking call could sleep past the deadline on a quiet connection.
        if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
        if (folder->HeaderFetchesCompleted() == fetches) continue;
        fetches = folder->HeaderFetchesCompleted();
        size_t printed = 0;
        Listing(folder, false, showDeleted, &known, true, &printed);
        // A fetch can complete without a row that is new to this listing, and then the wait goes
        // on. Reaching the deadline with nothing printed is not an error, and the status stays 0.
        if (!printed) continue;
        break;
      }
    }
  }
  if (!status && aOpt.haveFetch && !order.empty()) {
    nsImapMailFolder* folder = order.front();
    nsCOMPtr<nsIMsgDatabase> db;
    folder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    PRBool has = PR_FALSE;
    // The folder was brought up to date just before, so its summary can answer this. A UID it does
    // not hold gets a clear message instead of a failed display.
    if (db) db->ContainsKey(aOpt.fetchUid, &has);
    if (!has) {
      status = Fail(NS_ERROR_FAILURE, "the folder has no message " + std::to_string(aOpt.fetchUid));
    } else {
      nsCOMPtr<nsIMsgMessageService> messages =
          do_GetService("@zoduvid.ezu/messenger/messageservice;1?type=imap-message", &rv);
      nsCString folderUri, base;
      folder->GetURI(folderUri);
      if (NS_SUCCEEDED(rv)) rv = CreateImapBaseMessageURI(folderUri, base);
      nsCString uri = base + "#" + std::to_string(aOpt.fetchUid).c_str();
      nsRefPtr<StdoutListener> out = new StdoutListener();
      nsRefPtr<StopListener> stop = new StopListener();
      nsCOMPtr<nsIURI> url;
      // Two listeners are needed: one receives the bytes and their end, the other the end of the
      // URL that brings them.
      if (NS_SUCCEEDED(rv)) rv = messages->DisplayMessage(uri.get(), out, nullptr, stop, nullptr, getter_AddRefs(url));
      if (NS_SUCCEEDED(rv)) {
        // The URL may end while the display still has bytes to read: the
        // consumer's own end comes last (a display never served hears it
        // too).
        while (!out->stopped) NS_ProcessNextEvent(nullptr, PR_TRUE);
        // The URL's end may still be queued, so pending events are run, but without blocking. If
        // none is left, the URL's status keeps its NS_OK start value.
        while (!stop->stopped && NS_ProcessNextEvent(nullptr, PR_FALSE)) {
        }
        // A failure of the URL is reported in preference to that of the display.
        rv = NS_FAILED(stop->status) ? stop->status : out->status;
      }
      if (NS_FAILED(rv)) status = Fail(rv, "the message could not be fetched");
    }
  }
  fflush(stdout);
  // Reached after failed syncs as well as good ones. The events must keep running afterwards for
  // the connections to finish.
  server->CloseCachedConnections();
  // Up to 5 s for the logouts, looked at every millisecond.
  for (int i = 0; i < 5000 && server->CountConnections(); ++i) {
    // The nap is taken only when no event was waiting, so queued work is handled without delay.
    // The loop ends early once no connection is counted.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(1));
  }
  return status;
}

// Accepts plain digits only, with no sign or blank. Ten digits cannot overflow the 64-bit value,
// so stoull does not throw, and the maximum then rejects what is too large: 4294967296 has ten
// digits but exceeds 0xFFFFFFFF. On failure aOut is unchanged.
bool Number(const std::string& aText, uint32_t aMax, uint32_t& aOut) {
  if (aText.empty() || aText.size() > 10 || aText.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long v = std::stoull(aText);
  if (v > aMax) return false;
  aOut = uint32_t(v);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is looked for before the arguments are paired, so it works anywhere on the line, even
  // beside options that would be refused.
  for (const std::string& a : args) {
    if (a == "--help") return Usage(true);
  }
  Options opt;
  std::string profile, portText, socket, fetchText, idleText;
  bool sawFolder = false;
  // Arguments are taken in pairs. An unknown option or one without a value ends in the usage text,
  // and of a repeated option the last value counts.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& a = args[i];
    static const char* const kOptions[] = {"--profile", "--host", "--port", "--user", "--password-file",
                                           "--socket", "--folder", "--fetch", "--idle"};
    bool known = false;
    for (const char* o : kOptions) known |= a == o;
    if (!known || i + 1 >= args.size()) return Usage();
    const std::string& v = args[i + 1];
    if (a == "--profile") profile = v;
    else if (a == "--host") opt.host = v;
    else if (a == "--port") portText = v;
    else if (a == "--user") opt.user = v;
    else if (a == "--password-file") opt.passwordFile = v;
    else if (a == "--socket") socket = v;
    else if (a == "--folder") {
      opt.folder = v;
      sawFolder = true;
    } else if (a == "--fetch") {
      fetchText = v;
      opt.haveFetch = true;
    } else if (a == "--idle") {
      idleText = v;
      opt.haveIdle = true;
    }
  }
  if (profile.empty() || opt.host.empty() || portText.empty() || opt.user.empty() || opt.passwordFile.empty())
    return Usage();
  uint32_t port = 0;
  // Port 0 passes the number check and is refused separately, leaving 1 to 65535.
  if (!Number(portText, 65535, port) || !port) return Usage();
  opt.port = int32_t(port);
  // Blanks, control characters and the separators of a URL are refused, so the host cannot add a
  // user, port or path of its own. The colon also rules out a literal IPv6 address. Reading bytes
  // as unsigned keeps those above 0x7f from looking like control characters.
  for (unsigned char c : opt.host) {
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@' || c == ':') return Usage();
  }
  if (!socket.empty()) {
    // The numbers are the socket types handed to ConnectImapServer. Without the option the type
    // stays 0, the same as plain.
    if (socket == "plain") opt.socketType = 0;
    else if (socket == "starttls") opt.socketType = 2;
    else if (socket == "ssl") opt.socketType = 3;
    else return Usage();
  }
  // A UID has meaning only within one folder, so --fetch needs --folder.
  if (opt.haveFetch && (!Number(fetchText, 0xFFFFFFFF, opt.fetchUid) || !sawFolder)) return Usage();
  if (opt.haveIdle && (!Number(idleText, 0xFFFFFFFF, opt.idleSeconds) || !sawFolder)) return Usage();
  // The two cannot be combined, since a fetch leaves the folder loop before any waiting.
  if (opt.haveFetch && opt.haveIdle) return Usage();
  // An empty name must not get through, because Run takes it to mean every folder.
  if (sawFolder && opt.folder.empty()) return Usage();

  // The directory is created for the owner alone. One that exists already is accepted as it is,
  // and a missing parent is an error because mkdir makes a single level.
  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: 0x%08x cannot create %s: %s\n", kName, unsigned(NS_ERROR_FAILURE), profile.c_str(),
            strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string().c_str();
  // The link /proc/self/exe leads to the running program, whatever the working directory. If it
  // cannot be resolved, the application directory keeps its default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  // The platform has to be up before the modules register. If it fails to start, the program
  // leaves without calling the shutdown.
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the platform could not start\n", kName, unsigned(rv));
    return 1;
  }
  int status = 0;
  nsresult reg = NS_OK;
  // The first failure stops the chain, and reg keeps its code for the message.
  if (NS_FAILED(reg = NS_RegisterMorkModule()) || NS_FAILED(reg = NS_RegisterMsgDBModule()) ||
      NS_FAILED(reg = NS_RegisterMsgSessionModule()) || NS_FAILED(reg = NS_RegisterMailModule()) ||
      NS_FAILED(reg = NS_RegisterMailLocalModule()) || NS_FAILED(reg = NS_RegisterImapModule())) {
    fprintf(stderr, "%s: 0x%08x the IMAP account could not be set up: registration\n", kName, unsigned(reg));
    status = 1;
  } else {
    const char* report = getenv("IMAP_SYNC_TIMER_REPORT");
    // The timer holds a bare pointer to this object, so it has to be cancelled before the block
    // ends. It is created only when the variable names a file.
    StallWatch watch;
    nsCOMPtr<nsITimer> timer;
    if (report && *report) {
      timer = do_CreateInstance(NS_TIMER_CONTRACTID);
      if (timer) timer->InitWithFuncCallback(&StallWatch::Fire, &watch, 10, nsITimer::TYPE_REPEATING_SLACK);
      if (timer) gWatch = &watch;
    }
    status = Run(opt);
    if (timer) {
      timer->Cancel();
      // One last call counts the time since the final firing, so a stall at the very end of the
      // run is not missed.
      StallWatch::Fire(nullptr, &watch);
      gWatch = nullptr;
      std::ofstream(report) << watch.longestMs << "\n";
    }
    const char* storeReport = getenv("IMAP_SYNC_STORE_REPORT");
    if (storeReport && *storeReport) std::ofstream(storeReport) << gStoreBytes << "\n";
  }
  fflush(stdout);
  // The timer was released with the block above, before the platform that provides it goes down.
  TW_ShutdownPlatform();
  return status;
}
