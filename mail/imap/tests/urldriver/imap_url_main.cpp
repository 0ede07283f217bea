// imap-url --profile DIR parse [--preset CODE] URL...
//   One IMAP URL per text, the preset action set first as the service
//   does; one tab-separated line per URL of what the connection reads.
// imap-url --profile DIR --host H --port P --user U --password-file F ... run OP...
//   Sets up or reuses the account, makes the folders the operations name
//   as discovery would, places every operation's URL at once through the
//   IMAP service and prints, once all stopped, what each URL heard.
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include "driver_fields.h"
#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsIImapService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIInputStream.h"
#include "nsIStreamListener.h"
#include "nsMsgSearchCore.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "tests/imap_driver_account.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsImapUtils.h"
#include "nsMailModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsImapUrl.h"
#include "nsMemory.h"
#include "nsXPCOMInit.h"
#include "tests/server/imap_recording_listener.h"

namespace {

// Drives IMAP URLs from the command line, either by parsing texts or by running operations against
// a server. main checks the whole command line before it touches the profile, starts the platform
// and then hands over to ParseLine for each text or to RunOps for all operations. RunOps places
// every URL first and only then processes events until each placed URL has stopped, so the URLs
// can compete for connections and some may queue. Results are kept in one OpLine per operation and
// printed in command-line order.
const char kName[] = "imap-url";

// The column names stand in the order in which ParseLine pushes its columns. The OP list has two
// partners, kOpFields and the chain of calls in RunOps: a new operation needs all three.
const char kUsage[] =
    "usage: imap-url --profile DIR parse [--preset CODE] URL...\n"
    "       imap-url --profile DIR --host H --port P --user U --password-file F\n"
    "         [--socket plain|starttls|ssl] [--max-connections N] [--delimiter C] [--offline] run OP...\n"
    "  parse prints one line per URL, tab-separated:\n"
    "    ACTION STATE UIDS SOURCE DEST DELIM IDS PART SELECTOR ONDEMAND FLAGS BYTES\n"
    "    CRITERIA COMMAND ATTRIBUTE ADD REMOVE VALID\n"
    "  codes as 0x and 8 hex digits, booleans 0/1, \"-\" where a getter fails or a value is empty.\n"
    "  run places each OP's URL, then prints per URL: N SPEC ACTION QUEUED STATUS (a fetch adds BYTES),\n"
    "  then connections N and capability V. OPs: select:F noop:F expunge:F status:F headers:F:IDS\n"
    "  deletemsgs:F:IDS addflags:F:IDS:N setflags:F:IDS:N copy:F:IDS:G move:F:IDS:G create:F:NAME\n"
    "  rename:F:LEAF deletefolder:F subscribe:NAME discover-all search:F:CRITERIA fetch:F:UID\n"
    "  Exit 0 when every text was read or every URL stopped, 1 when the account could not be set up,\n"
    "  2 for bad usage.\n";

// Help that was asked for is a result, on stdout with exit 0; otherwise the text goes to stderr
// with exit 2.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// A column: the shared escaping, "-" for nothing, "\x2d" for a value "-".
std::string Column(std::string_view aValue) {
  if (aValue.empty()) return "-";
  // Without this a folder really named "-" would look the same as no value.
  if (aValue == "-") return "\\x2d";
  return Field(aValue);
}

// The text takes 10 characters and a terminating NUL, so 16 bytes are enough for any value.
// ParseCode reads the same form back.
std::string Hex(uint32_t aValue) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08x", aValue);
  return buf;
}

// A string getter's column: "-" when it fails.
std::string Text(nsresult aRv, char* aValue) {
  std::string out = NS_SUCCEEDED(aRv) && aValue ? Column(aValue) : "-";
  // The string is released whether or not the getter succeeded, and only after Column has made its
  // own text from it. The caller must therefore pass null or a pointer it may give away, and not
  // use it again.
  NS_Free(aValue);
  return out;
}

std::string Bool(nsresult aRv, PRBool aValue) { return NS_SUCCEEDED(aRv) ? (aValue ? "1" : "0") : "-"; }

// Accepts just the form Hex prints: 0x and eight lower-case digits, so 0x0000001f passes while
// 0x1f and 0x0000001F do not. Eight digits cannot overflow 32 bits. aCode is left alone on
// failure.
bool ParseCode(const std::string& aText, uint32_t& aCode) {
  if (aText.size() != 10 || aText.compare(0, 2, "0x") != 0) return false;
  if (aText.find_first_not_of("0123456789abcdef", 2) != std::string::npos) return false;
  aCode = uint32_t(strtoul(aText.c_str() + 2, nullptr, 16));
  return true;
}

// Builds one URL object and asks its getters in the column order of the usage text. A getter's
// failure only changes its own column, so later columns do not shift.
std::string ParseLine(const std::string& aSpec, uint32_t aPreset) {
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  // 0 means no preset, so --preset 0x00000000 acts like leaving the option out.
  if (aPreset) url->SetImapAction(aPreset);
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  // A refused spec does not end the line: the URL is marked invalid and the getters are still
  // asked, which keeps one full row per text.
  if (NS_FAILED(uri->SetSpec(nsCString(aSpec)))) url->SetValidUrl(PR_FALSE);
  std::vector<std::string> cols;
  nsImapAction action = 0;
  cols.push_back(NS_SUCCEEDED(url->GetImapAction(&action)) ? Hex(action) : "-");
  nsImapState state = 0;
  url->GetRequiredImapState(&state);
  cols.push_back(std::to_string(state));
  PRBool b = PR_FALSE;
  nsresult rv = url->MessageIdsAreUids(&b);
  cols.push_back(Bool(rv, b));
  char* s = nullptr;
  rv = url->CreateServerSourceFolderPathString(&s);
  cols.push_back(Text(rv, s));
  // Text has just freed the old string. Without this reset, a getter that fails without writing
  // would leave the freed pointer in s and it would be freed a second time. The same holds for
  // each reset below.
  s = nullptr;
  rv = url->CreateServerDestinationFolderPathString(&s);
  cols.push_back(Text(rv, s));
  char delimiter = 0;
  rv = url->GetOnlineSubDirSeparator(&delimiter);
  // A zero delimiter means none and prints "-". Any other goes through Column, so that a delimiter
  // which is itself "-" shows as \x2d.
  cols.push_back(NS_SUCCEEDED(rv) && delimiter ? Column(std::string(1, delimiter)) : "-");
  s = nullptr;
  rv = url->CreateListOfMessageIdsString(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetImapPartToFetch(&s);
  cols.push_back(Text(rv, s));
  rv = url->GetMimePartSelectorDetected(&b);
  cols.push_back(Bool(rv, b));
  rv = url->GetFetchPartsOnDemand(&b);
  cols.push_back(Bool(rv, b));
  uint16_t flags = 0;
  rv = url->GetMsgFlags(&flags);
  cols.push_back(NS_SUCCEEDED(rv) ? std::to_string(flags) : "-");
  int32_t bytes = 0;
  rv = url->GetNumBytesToFetch(&bytes);
  cols.push_back(NS_SUCCEEDED(rv) ? std::to_string(bytes) : "-");
  s = nullptr;
  rv = url->CreateSearchCriteriaString(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCommand(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCustomAttributeToFetch(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCustomAddFlags(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCustomSubtractFlags(&s);
  cols.push_back(Text(rv, s));
  rv = url->GetValidUrl(&b);
  cols.push_back(Bool(rv, b));
  std::string line;
  for (size_t i = 0; i < cols.size(); ++i) line += (i ? "\t" : "") + cols[i];
  return line;
}


// Every stop status each URL hears, in order.
using RecordingListener = RecordingUrlListener;

// A search reports to its session; this one records the URL and its stops.
class SearchRecorder final : public nsIMsgSearchSession, public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgSearchSession_stubs.inc"
  explicit SearchRecorder(RecordingListener* aStops) : mStops(aStops) {}
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override {
    // The first URL heard of is kept. OnStopRunningUrl does the same, so a search that stops
    // without a start is still recorded.
    if (!url) url = aUrl;
    return NS_OK;
  }
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aStatus) override {
    if (!url) url = aUrl;
    // The stop goes on to the operation's own listener, so RunOps can wait for a search just as it
    // waits for the other operations.
    return mStops->OnStopRunningUrl(aUrl, aStatus);
  }
  // This is an owning reference. RunOps takes it out with forget() once the search has stopped.
  nsCOMPtr<nsIURI> url;

 private:
  // The destructor is private because the object is reference counted: only its own Release may
  // delete it.
  ~SearchRecorder() = default;
  nsCOMPtr<RecordingListener> mStops;
};
NS_IMPL_ISUPPORTS(SearchRecorder, nsIMsgSearchSession, nsIUrlListener)

// Counts the bytes a fetch shows.
class ByteCounter final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buf[4096];
    // Reads no more than the announced count, in pieces of at most 4096: 10000 bytes take reads of
    // up to 4096, 4096 and 1808. A failed or empty read ends the loop early, so bytes holds what
    // was really read and the loop cannot spin.
    while (aCount) {
      uint32_t read = 0;
      if (NS_FAILED(aStream->Read(buf, aCount < sizeof buf ? aCount : uint32_t(sizeof buf), &read)) || !read) break;
      bytes += read;
      aCount -= read;
    }
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override { return NS_OK; }
  uint64_t bytes = 0;

 private:
  ~ByteCounter() = default;
};
NS_IMPL_ISUPPORTS(ByteCounter, nsIStreamListener, nsIRequestObserver)

struct RunOptions {
  std::string host, user, passwordFile;
  int32_t port = 0;
  // main sets 0 for plain, 2 for starttls and 3 for ssl; there is no option for 1.
  int32_t socketType = 0;
  int32_t maxConnections = 0;  // 0: as stored
  char delimiter = '/';
  bool offline = false;
};

// What one operation leaves behind for its output row. The listener, search session and byte
// counter are shared by reference, so copying an OpLine into the vector keeps the same objects
// that the URLs report to.
struct OpLine {
  std::string spec = "-";
  std::string action = "-";
  bool queued = false;
  // The code from placing the URL. It is printed only if the listener heard no stop.
  nsresult result = NS_OK;
  nsCOMPtr<RecordingListener> listener;
  nsCOMPtr<SearchRecorder> search;
  nsCOMPtr<ByteCounter> counter;
  bool haveUrl = false;
  bool waits = false;  // a URL was placed: its listener will hear
};

// Cuts at the first aFields - 1 colons and leaves later ones in the last field: with three fields,
// search:INBOX:SUBJECT a:b gives search, INBOX and SUBJECT a:b. Too few colons give fewer fields,
// which ValidOp refuses by their count. A folder name ahead of the last field cannot hold a colon.
std::vector<std::string> SplitOp(const std::string& aOp, size_t aFields) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < aFields) {
    size_t colon = aOp.find(':', at);
    if (colon == std::string::npos) break;
    out.push_back(aOp.substr(at, colon - at));
    at = colon + 1;
  }
  out.push_back(aOp.substr(at));
  return out;
}

// The number of fields each OP takes, the name first.
const std::map<std::string, size_t> kOpFields = {
    {"select", 2},     {"noop", 2},      {"expunge", 2}, {"status", 2},       {"headers", 3},
    {"deletemsgs", 3}, {"addflags", 4},  {"setflags", 4}, {"copy", 4},        {"move", 4},
    {"create", 3},     {"rename", 3},    {"deletefolder", 2}, {"subscribe", 2}, {"discover-all", 1},
    {"search", 3},     {"fetch", 3},
};

// Checks the operation's name, its field count and the fields that must be numbers. RunOps relies
// on this when it looks the name up with at() and indexes the fields. An empty folder field passes
// and means the root, so create::Work makes a folder at the top level.
bool ValidOp(const std::string& aOp) {
  std::string name = aOp.substr(0, aOp.find(':'));
  auto it = kOpFields.find(name);
  if (it == kOpFields.end()) return false;
  std::vector<std::string> f = SplitOp(aOp, it->second);
  if (f.size() != it->second) return false;
  if ((name == "headers" || name == "deletemsgs" || name == "addflags" || name == "setflags" || name == "copy" ||
       name == "move") && !IsSequenceSet(f[2]))
    return false;
  if ((name == "addflags" || name == "setflags") && (f[3].empty() || f[3].find_first_not_of("0123456789") != std::string::npos))
    return false;
  return true;
}

// Finds the folder for a path, making it first if needed. On success the caller gets an owning
// reference; on failure *aFolder stays null.
nsresult FolderFor(nsImapIncomingServer* aServer, const std::string& aName, char aDelimiter, nsIMsgFolder** aFolder) {
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = aServer->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // An empty name is the root itself, which is what create, subscribe and discover-all need at the
  // top of the tree.
  if (aName.empty()) {
    root.forget(aFolder);
    return NS_OK;
  }
  PRBool created = PR_FALSE;
  // This has to come before the walk, which only looks children up and fails on a missing one.
  rv = aServer->PossibleImapMailbox(aName.c_str(), aDelimiter, 0, &created);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsImapMailFolder> folder;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(folder));
  std::string rest = aName;
  while (folder) {
    size_t slash = rest.find('/');
    // For A/B the first pass takes A and leaves B. The second finds no slash, so substr takes all
    // of B and the loop ends after that lookup. The walk splits on "/" whatever aDelimiter is.
    std::string leaf = rest.substr(0, slash);
    // Any spelling such as inbox or Inbox is looked up as INBOX, so the case typed on the command
    // line does not matter.
    if (leaf.size() == 5 && strncasecmp(leaf.c_str(), "inbox", 5) == 0) leaf = "INBOX";
    nsRefPtr<nsImapMailFolder> child = folder->FindChild(leaf);
    // A missing child makes folder null, which ends the loop and gives the failure below.
    folder = child;
    if (slash == std::string::npos) break;
    rest = rest.substr(slash + 1);
  }
  if (!folder) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> out = static_cast<nsIMsgFolder*>(folder.get());
  out.forget(aFolder);
  return NS_OK;
}

// Finds or makes the account, then connects its settings and saves. aWhy is handed to the helpers
// for the reason of a failure, and aServer is written only when all steps succeeded.
nsresult SetUpServer(const RunOptions& aOpt, nsImapIncomingServer** aServer, std::string& aWhy) {
  nsRefPtr<nsImapIncomingServer> imap;
  bool made = false;
  nsresult rv = FindOrMakeImapServer(aOpt.user, aOpt.host, getter_AddRefs(imap), &made, aWhy);
  if (NS_FAILED(rv)) return rv;
  // 0 leaves the stored maximum as it is, so a reused profile keeps its earlier number unless the
  // option is given.
  if (aOpt.maxConnections > 0) imap->SetMaximumConnectionsNumber(aOpt.maxConnections);
  rv = ConnectImapServer(imap, aOpt.port, aOpt.socketType, aOpt.passwordFile, aWhy);
  if (NS_FAILED(rv)) return rv;
  SaveImapAccounts();
  imap.forget(aServer);
  return NS_OK;
}

// Works in three stages: place every URL, process events until the placed ones have stopped, then
// print. A failed operation shows in its row and does not change the exit code; only a failed
// set-up returns 1.
int RunOps(const RunOptions& aOpt, const std::vector<std::string>& aOps) {
  nsRefPtr<nsImapIncomingServer> server;
  std::string why;
  nsresult rv = SetUpServer(aOpt, getter_AddRefs(server), why);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the IMAP account could not be set up: %s\n", kName, unsigned(rv), why.c_str());
    return 1;
  }
  // The switch comes after the account is set up and before the first URL is placed, so all the
  // operations run offline.
  if (aOpt.offline) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    if (io) io->SetOffline(PR_TRUE);
  }
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the IMAP account could not be set up: no IMAP service\n", kName, unsigned(rv));
    return 1;
  }
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  // The service gets this thread as its event target, and the wait loop below processes events on
  // the same thread.
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  std::vector<OpLine> lines;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> placing;
  for (const std::string& op : aOps) {
    std::string name = op.substr(0, op.find(':'));
    std::vector<std::string> f = SplitOp(op, kOpFields.at(name));
    OpLine line;
    line.listener = new RecordingListener();
    nsCOMPtr<nsIURI> url;
    nsCOMPtr<nsIMsgFolder> folder, other;
    std::string folderName = f.size() > 1 ? f[1] : std::string();
    // The name given to subscribe is a mailbox to subscribe to, not a folder to look up or make
    // here, so both operations start from the root.
    if (name == "subscribe" || name == "discover-all") folderName.clear();
    rv = FolderFor(server, folderName, aOpt.delimiter, getter_AddRefs(folder));
    if (NS_SUCCEEDED(rv) && (name == "copy" || name == "move"))
      rv = FolderFor(server, f[3], aOpt.delimiter, getter_AddRefs(other));
    // Taken after the folder lookup and just before placing, so that a higher count afterwards
    // belongs to this operation: from 2 to 3, for example, prints QUEUED 1.
    uint32_t queuedBefore = server->CountQueuedUrls();
    RecordingListener* l = line.listener;
    // Only the first pass sets the time, after that operation's folder lookup.
    if (!placing) placing = Clock::now();
    // If a folder could not be found, nothing is placed: url stays null, the row shows "-" for
    // SPEC and ACTION, and rv becomes its STATUS.
    if (NS_SUCCEEDED(rv)) {
      nsString wide;
      if (name == "select") rv = service->SelectFolder(thread, folder, l, nullptr, getter_AddRefs(url));
      else if (name == "noop") rv = service->Noop(thread, folder, l, getter_AddRefs(url));
      else if (name == "expunge") rv = service->Expunge(thread, folder, l, getter_AddRefs(url));
      else if (name == "status") rv = service->UpdateFolderStatus(thread, folder, l, getter_AddRefs(url));
      else if (name == "headers")
        rv = service->GetHeaders(thread, folder, l, getter_AddRefs(url), nsCString(f[2]), PR_TRUE);
      else if (name == "deletemsgs")
        rv = service->DeleteMessages(thread, folder, l, getter_AddRefs(url), nsCString(f[2]), PR_TRUE);
      else if (name == "addflags")
        rv = service->AddMessageFlags(thread, folder, l, getter_AddRefs(url), nsCString(f[2]),
                                      uint32_t(strtoul(f[3].c_str(), nullptr, 10)), PR_TRUE);
      else if (name == "setflags")
        rv = service->SetMessageFlags(thread, folder, l, getter_AddRefs(url), nsCString(f[2]),
                                      uint32_t(strtoul(f[3].c_str(), nullptr, 10)), PR_TRUE);
      else if (name == "copy" || name == "move")
        rv = service->OnlineMessageCopy(thread, folder, nsCString(f[2]), other, PR_TRUE, name == "move", l,
                                        getter_AddRefs(url), nullptr, nullptr);
      else if (name == "create") {
        CopyUTF8toUTF16(nsCString(f[2]), wide);
        rv = service->CreateFolder(thread, folder, wide, l, getter_AddRefs(url));
      } else if (name == "rename") {
        CopyUTF8toUTF16(nsCString(f[2]), wide);
        rv = service->RenameLeaf(thread, folder, wide, l, nullptr, getter_AddRefs(url));
      } else if (name == "deletefolder")
        rv = service->DeleteFolder(thread, folder, l, nullptr, getter_AddRefs(url));
      else if (name == "subscribe") {
        CopyUTF8toUTF16(nsCString(f[1]), wide);
        rv = service->SubscribeFolder(thread, folder, wide, l, getter_AddRefs(url));
      } else if (name == "discover-all")
        rv = service->DiscoverAllFolders(thread, folder, l, nullptr, getter_AddRefs(url));
      else if (name == "fetch" || name == "search") {
        nsCOMPtr<nsIMsgMessageService> messages =
            do_GetService("@zoduvid.ezu/messenger/messageservice;1?type=imap-message", &rv);
        if (messages && name == "fetch") {
          nsCString folderUri, base, uri;
          folder->GetURI(folderUri);
          rv = CreateImapBaseMessageURI(folderUri, base);
          // The message is named by the folder's base URI, a "#" and the UID, and this whole text
          // goes to the message service.
          if (NS_SUCCEEDED(rv)) uri = base + "#" + f[2];
          line.counter = new ByteCounter();
          if (NS_SUCCEEDED(rv))
            rv = messages->DisplayMessage(uri.get(), line.counter, nullptr, l, nullptr, getter_AddRefs(url));
        } else if (messages) {
          line.search = new SearchRecorder(l);
          rv = messages->Search(line.search, nullptr, folder, f[2].c_str());
          // Search gives back no URL, so the block after the chain will not see one. The wait has
          // to be set here or the program would print before the search stopped.
          line.waits = NS_SUCCEEDED(rv);
        }
      }
    }
    line.result = rv;
    line.queued = server->CountQueuedUrls() > queuedBefore;
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    if (imapUrl) {
      line.haveUrl = true;
      // A URL may exist although placing it failed. Waiting for such a one could block for good,
      // since its listener may never hear a stop.
      line.waits = NS_SUCCEEDED(rv);
      nsCString spec;
      url->GetSpec(spec);
      // The text is taken now because url is local to this pass and OpLine does not keep it.
      line.spec = Column(spec);
      nsImapAction action = 0;
      imapUrl->GetImapAction(&action);
      line.action = Hex(action);
    }
    // Each operation adds exactly one entry, even a failed one, so lines[i] belongs to aOps[i] in
    // the output loop.
    lines.push_back(line);
  }
  // Every URL ends, whatever the server does: its listener hears once.
  while (true) {
    bool pending = false;
    // One stop is enough to count as ended, and operations that placed nothing are not waited for.
    // If none was placed, the loop ends at once.
    for (const OpLine& line : lines) pending |= line.waits && line.listener->stops.empty();
    if (!pending) break;
    // PR_TRUE blocks until an event arrives, so waiting does not burn processor time. There is no
    // time limit here.
    NS_ProcessNextEvent(nullptr, PR_TRUE);
  }
  // For the benchmarks: seconds from the first placement to the last stop.
  if (const char* times = getenv("TW_BENCH_IMAP_URL_TIMES"); times && *times && placing) {
    // Append mode lets several runs collect their times in one file. If it cannot be opened, the
    // run goes on without a time.
    if (FILE* f = fopen(times, "a")) {
      fprintf(f, "%.6f\n", std::chrono::duration<double>(Clock::now() - *placing).count());
      fclose(f);
    }
  }
  // A search hands back no URL: its session heard of it.
  for (OpLine& line : lines) {
    if (!line.search) continue;
    // The URL holds its session: dropped here, so neither outlives the other.
    nsCOMPtr<nsIURI> url = line.search->url.forget();
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    // This also covers a search that never reported a URL: the query on null gives null and the
    // row keeps its dashes.
    if (!imapUrl) continue;
    line.haveUrl = true;
    nsCString spec;
    url->GetSpec(spec);
    line.spec = Column(spec);
    nsImapAction action = 0;
    imapUrl->GetImapAction(&action);
    line.action = Hex(action);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const OpLine& line = lines[i];
    std::string status;
    // All stops are joined by commas, so a URL that stops twice shows both codes, as in
    // 0x00000000,0x00000000. Without a stop, the code from placing is shown instead.
    if (!line.listener->stops.empty()) {
      for (size_t k = 0; k < line.listener->stops.size(); ++k)
        status += (k ? "," : "") + Hex(uint32_t(line.listener->stops[k]));
    } else {
      status = Hex(uint32_t(line.result));
    }
    std::string spec = line.haveUrl ? line.spec : "-";
    std::string action = line.haveUrl ? line.action : "-";
    printf("%zu\t%s\t%s\t%d\t%s", i + 1, spec.c_str(), action.c_str(), line.queued ? 1 : 0, status.c_str());
    // Every fetch row has the extra column. The counter is missing when the operation failed
    // before making one, and then 0 is printed.
    if (aOps[i].compare(0, 6, "fetch:") == 0)
      printf("\t%llu", (unsigned long long)(line.counter ? line.counter->bytes : 0));
    printf("\n");
  }
  printf("connections\t%u\n", server->CountConnectionsMade());
  int32_t capability = 0;
  // A missing value and a stored 0 both print "-".
  if (NS_SUCCEEDED(server->GetIntValue("capability", &capability)) && capability)
    printf("capability\t%d\n", capability);
  else
    printf("capability\t-\n");
  server->CloseCachedConnections();
  // Let the connections log out and leave before the platform stops.
  for (int i = 0; i < 500 && server->CountConnections(); ++i) {
    // Events are taken without blocking, with a 10 ms sleep only when none is ready. The 500
    // passes bound the wait to about five seconds of sleep if a connection never leaves.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    // Help wins wherever it stands, even after run, and before any other argument is checked.
    if (a == "--help") return Usage(true);
  }
  std::string profile, mode;
  uint32_t preset = 0;
  RunOptions run;
  std::string portText, socket, maxText, delimiterText;
  std::vector<std::string> rest;
  bool sawRunOption = false;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "parse" || a == "run") {
      // The mode word ends the options: everything after it is left for that mode, so an operation
      // or URL is not taken for an option.
      mode = a;
      ++i;
      break;
    }
    static const char* const kRunOptions[] = {"--host", "--port", "--user", "--password-file", "--socket",
                                              "--max-connections", "--delimiter"};
    bool runOption = false;
    for (const char* o : kRunOptions) runOption |= a == o;
    if (a == "--profile" || runOption) {
      // An option at the very end has no value to read, so it is refused before args[i + 1] is
      // touched.
      if (i + 1 >= args.size()) return Usage();
      const std::string& v = args[i + 1];
      if (a == "--profile") profile = v;
      if (a == "--host") run.host = v;
      if (a == "--port") portText = v;
      if (a == "--user") run.user = v;
      if (a == "--password-file") run.passwordFile = v;
      if (a == "--socket") socket = v;
      if (a == "--max-connections") maxText = v;
      if (a == "--delimiter") delimiterText = v;
      sawRunOption |= runOption;
      // Steps over the value, so that one such as "run" is not read as the mode.
      ++i;
    } else if (a == "--offline") {
      sawRunOption = true;
      run.offline = true;
    } else {
      return Usage();
    }
  }
  if (profile.empty() || mode.empty()) return Usage();
  if (mode == "parse") {
    // parse uses no account, so options meant for run are refused instead of being silently
    // ignored.
    if (sawRunOption) return Usage();
    // The preset is accepted only right after the word parse; further on it would be taken as a
    // URL.
    if (i < args.size() && args[i] == "--preset") {
      if (i + 1 >= args.size() || !ParseCode(args[i + 1], preset)) return Usage();
      i += 2;
    }
  }
  rest.assign(args.begin() + long(std::min(i, args.size())), args.end());
  if (rest.empty()) return Usage();
  if (mode == "run") {
    if (run.host.empty() || portText.empty() || run.user.empty() || run.passwordFile.empty()) return Usage();
    // At most five digits are let through, so stoi can neither throw nor overflow. 99999 gets this
    // far and is refused by the range check.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return Usage();
    run.port = std::stoi(portText);
    if (run.port < 1 || run.port > 65535) return Usage();
    // unsigned char matters here: as a signed char, a byte from 0x80 up would be negative and fail
    // the test against 0x20. Refusing ":" also rules out IPv6 addresses.
    for (unsigned char c : run.host) {
      if (c <= 0x20 || c == 0x7f || c == '/' || c == '@' || c == ':') return Usage();
    }
    if (!socket.empty()) {
      if (socket == "plain") run.socketType = 0;
      else if (socket == "starttls") run.socketType = 2;
      else if (socket == "ssl") run.socketType = 3;
      else return Usage();
    }
    if (!maxText.empty()) {
      // Four digits keep stoi in range. An explicit 0 is refused, because inside RunOptions 0
      // means that the option was not given.
      if (maxText.size() > 4 || maxText.find_first_not_of("0123456789") != std::string::npos) return Usage();
      run.maxConnections = std::stoi(maxText);
      if (run.maxConnections < 1) return Usage();
    }
    if (!delimiterText.empty()) {
      // Just one printable ASCII character passes. A byte from 0x80 up fails one of the two
      // comparisons whether char is signed or not.
      if (delimiterText.size() != 1 || delimiterText[0] <= 0x20 || delimiterText[0] >= 0x7f) return Usage();
      run.delimiter = delimiterText[0];
    }
    // All operations are checked before the first is run, so a mistake in the last one cannot
    // leave the earlier ones done on the server.
    for (const std::string& op : rest) {
      if (!ValidOp(op)) return Usage();
    }
  }

  // Only the last directory of the path is made, open to its owner alone. One that already exists
  // is accepted, which is how a profile and its account are reused.
  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: cannot create %s: %s\n", kName, profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string().c_str();
  // On Linux this link names the running program, whatever directory it was started from. If it
  // cannot be resolved, mAppDir keeps its default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the platform could not start\n", kName, unsigned(rv));
    return 1;
  }
  int status = 0;
  NS_RegisterImapModule();
  if (mode == "parse") {
    for (const std::string& text : rest) printf("%s\n", ParseLine(text, preset).c_str());
  } else {
    nsresult reg = NS_OK;
    // The chain stops at the first module that fails, and reg then holds that module's code for
    // the message.
    if (NS_FAILED(reg = NS_RegisterMorkModule()) || NS_FAILED(reg = NS_RegisterMsgDBModule()) ||
        NS_FAILED(reg = NS_RegisterMsgSessionModule()) || NS_FAILED(reg = NS_RegisterMailModule()) ||
        NS_FAILED(reg = NS_RegisterImapModule())) {
      fprintf(stderr, "%s: 0x%08x the IMAP account could not be set up: registration\n", kName, unsigned(reg));
      status = 1;
    } else {
      status = RunOps(run, rest);
    }
  }
  // The rows leave stdio's buffer before shutdown begins, so trouble there cannot lose them.
  // RunOps has returned by now, so its own references to the server, service and listeners are
  // already released.
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
