// Message operations against a local dovecot, an Inbox of 50,000 messages
// of about 2 KB: marking all read by MarkAllMessagesRead against Python's
// imaplib sending UID STORE 1:* +FLAGS (\Seen); an online move of 10,000
// messages through the copy service against imaplib's UID COPY, UID STORE
// +FLAGS.SILENT (\Deleted) and UID EXPUNGE; the playback of 10,000 flag
// changes queued offline (four distinct flag sets, mixed) against imaplib
// sending the same changes as one UID STORE FLAGS per set; a server search
// (a subject and a from term) through a search session against imaplib's
// UID SEARCH of the same text.
//
// Each side is timed from its first command to the end of its last reply,
// after login and select: the client runs in a child process (this program
// again, with --child) that sets up the profile, brings the folders up to
// date and only then starts its clock; imaplib logs in and selects before
// its clock. Mark-all-read gives no listener, so a lite select queued
// behind it marks its end; a lite select alone is measured just before
// and taken off. Three runs a side, medians; the folder is put back
// between runs. Memory: the child's peak over the operation (the peak is
// reset when it starts) against its resident size before it, for 1,000
// and 10,000 operations (5,000 and 50,000 messages for mark-all-read).
// Goals: within 1.5x of imaplib on the first three, within 1.2x on the
// search, memory flat in the number of operations.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDovecotServer.h"
#include "nsIArray.h"
#include "nsIIOService.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapService.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIMsgWindow.h"
#include "nsISupportsArray.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsImapCore.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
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
#include "tests/imap_driver_account.h"
#include "tests/imap_driver_helpers.h"

namespace {

const char* kPython = "/usr/bin/python3";
namespace fs = std::filesystem;

// --quick: ten times fewer of each, to try the bench out.
int kMessages = 50000, kFewMessages = 5000, kOps = 10000, kFewOps = 1000;
// The search: subjects "message number 1", "10" … and one sender.
const char kSubjectText[] = "number 1";
// The leading "s" and the "@" pin this to one sender out of 97: "s17@example" doesn't contain it.
// Together with the subject text it picks messages such as 104 (104 % 97 is 7, and "number 104"
// contains "number 1"), while message 7 matches the sender but not the subject.
const char kFromText[] = "s7@example";

// The same index gives the same message on each run. aBodyBytes limits the whole text, headers
// included: 73-byte lines are added while they still fit, so with 2000 the result is 1928 to 2000
// bytes long. A limit smaller than the headers returns the headers alone.
std::string Message(int aIndex, size_t aBodyBytes) {
  std::string text = "From: Sender " + std::to_string(aIndex % 97) + " <s" + std::to_string(aIndex % 97) +
                     "@example.org>\r\nTo: bench@example.org\r\nSubject: message number " + std::to_string(aIndex) +
                     "\r\nDate: Fri, 1 Jan 2027 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(aIndex) +
                     "@example.org>\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
  std::string line = "The quick brown fox jumps over the lazy dog, again and again and again.\r\n";
  while (text.size() + line.size() <= aBodyBytes) text += line;
  return text;
}

// Takes a copy, so sorting leaves the caller's run order alone. Three values give the middle one;
// an even count would give the upper of the two middle values, and an empty list gives 0.
double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

// The peer. Prints "SECONDS PEAK_KIB STATUS [EXTRA]" for a timed mode.
const char kPeerPy[] = R"PY(
import imaplib, resource, sys, time
port, user, mode, n = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
m = imaplib.IMAP4("127.0.0.1", port)
m._mode_utf8 = False
m.login(user, "bench pass")
def uids(folder):
    m.select(folder)
    typ, data = m.uid("SEARCH", None, "ALL")
    return [int(x) for x in data[0].split()]
def ranges(keys):
    out, i = [], 0
    while i < len(keys):
        j = i
        while j + 1 < len(keys) and keys[j + 1] == keys[j] + 1:
            j += 1
        out.append(str(keys[i]) if i == j else "%d:%d" % (keys[i], keys[j]))
        i = j + 1
    return ",".join(out)
def done(seconds, extra=""):
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("%.6f %d %s" % (seconds, peak, extra))
if mode == "setup":
    m.create("Dest")
    uids("INBOX")
elif mode == "reset":
    # Back to 50,000 (or the user's count) unflagged messages in the Inbox,
    # none in Dest.
    m.select("INBOX")
    m.expunge()
    if uids("Dest"):
        m.uid("MOVE", "1:*", "INBOX")
    m.select("INBOX")
    m.uid("STORE", "1:*", "-FLAGS.SILENT", r"(\Seen \Flagged \Answered \Deleted)")
    print(len(uids("INBOX")))
elif mode == "markread":
    m.select("INBOX")
    t = time.perf_counter()
    typ, data = m.uid("STORE", "1:*", "+FLAGS", r"(\Seen)")
    done(time.perf_counter() - t, typ)
elif mode == "move":
    keys = ranges(uids("INBOX")[:n])
    t = time.perf_counter()
    a = m.uid("COPY", keys, "Dest")[0]
    b = m.uid("STORE", keys, "+FLAGS.SILENT", r"(\Deleted)")[0]
    c = m.uid("EXPUNGE", keys)[0]
    done(time.perf_counter() - t, a + b + c)
elif mode == "playback":
    keys = uids("INBOX")[:n]
    sets = [r"(\Seen)", r"(\Flagged)", r"(\Seen \Flagged)", r"(\Seen \Answered)"]
    groups = [ranges(keys[g::4]) for g in range(4)]
    t = time.perf_counter()
    st = ""
    for g in range(4):
        st += m.uid("STORE", groups[g], "FLAGS.SILENT", sets[g])[0]
    done(time.perf_counter() - t, st)
elif mode == "search":
    m.select("INBOX")
    t = time.perf_counter()
    typ, data = m.uid("SEARCH", None, sys.argv[5])
    done(time.perf_counter() - t, typ + " " + str(len(data[0].split())))
elif mode == "count":
    # How many messages of the Inbox carry each flag, and Dest's size.
    m.select("INBOX")
    out = []
    for key in ("SEEN", "FLAGGED", "ANSWERED", "DELETED"):
        out.append(str(len(m.uid("SEARCH", None, key)[1][0].split())))
    out.append(str(len(uids("Dest"))))
    print(" ".join(out))
m.logout()
)PY";

// --- the child: the client's side of one measurement --------------------

using Stop = DriverStop;

nsresult Wait(Stop* aStop) { return WaitForStop(aStop, 300); }

nsCOMPtr<nsIEventTarget> Here() {
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  return do_QueryInterface(thread);
}

// Turns perf's recording on or off when the bench runs under it.
void Perf(const char* aCommand) {
  // The parent's client lambda sets this variable when profiling is asked for; without it the
  // function does nothing. Reading the .ack fifo blocks until perf has answered, so the recording
  // has really been switched before the caller goes on to start its clock.
  const char* base = getenv("IMAP_OPS_BENCH_PERF_CTL");
  if (!base) return;
  std::ofstream(std::string(base) + ".ctl") << aCommand << "\n" << std::flush;
  std::string ack;
  std::ifstream(std::string(base) + ".ack") >> ack;
}

// The peak resident size starts again from the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5\n"; }

// main fills this by position from argv[2] onwards, so the order of the fields must stay the order
// in which the client lambda in main builds the child's command line.
struct ChildArgs {
  std::string op, port, user, passwordFile, profile;
  int count = 0;
  std::string search;
};

// One object makes one measurement. Run calls SetUp to connect and synchronise, prepares the
// messages the operation needs, times the operation, prints one line for the parent and then
// closes the connections. The asynchronous steps share one shape: start the request with a Stop
// listener, then Wait on that listener.
class Client {
 public:
  explicit Client(const ChildArgs& aArgs) : mArgs(aArgs) {}
  // Prints "SECONDS RSS_BEFORE_KIB PEAK_KIB STATUS [EXTRA]".
  int Run();

 private:
  nsresult SetUp();
  // Returns null when the server has no such folder. SetUp has looked up both names used here by
  // the time Run does, and fails if one is missing.
  nsImapMailFolder* Folder(const char* aName) {
    return nsImapMailFolder::FindOnServer(mServer, std::string(aName));
  }
  // If the request can't be started, its error is returned at once, as waiting would be for a stop
  // that no request is there to deliver.
  nsresult Refresh(nsImapMailFolder* aFolder) {
    nsRefPtr<Stop> stop = new Stop();
    nsresult rv = mService->SelectFolder(Here(), aFolder, stop, nullptr, nullptr);
    return NS_SUCCEEDED(rv) ? Wait(stop) : rv;
  }
  nsresult LiteSelect(nsImapMailFolder* aFolder) {
    nsRefPtr<Stop> stop = new Stop();
    nsresult rv = mService->LiteSelectFolder(Here(), aFolder, stop, nullptr);
    return NS_SUCCEEDED(rv) ? Wait(stop) : rv;
  }
  std::vector<nsMsgKey> FirstKeys(nsImapMailFolder* aFolder, size_t aCount);
  nsresult Headers(nsImapMailFolder* aFolder, const std::vector<nsMsgKey>& aKeys, nsIArray** aArray);
  nsresult Search(nsImapMailFolder* aFolder, size_t* aHits, std::string* aEncoding);

  // A reference, so the ChildArgs must outlive the Client; ChildMain's caller holds it for the
  // whole run.
  const ChildArgs& mArgs;
  nsRefPtr<nsImapIncomingServer> mServer;
  nsCOMPtr<nsIImapService> mService;
  nsCOMPtr<nsIMsgWindow> mWindow;
};

// Does all the work that must stay out of the timing. The order matters: the account has to exist
// before it can be connected, folder discovery needs the connected server, and the folders can be
// looked up and selected once discovery has ended.
nsresult Client::SetUp() {
  std::string why;
  bool made = false;
  nsresult rv = FindOrMakeImapServer(mArgs.user, "127.0.0.1", getter_AddRefs(mServer), &made, why);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server = mServer.get();
  // The profile directory is kept between the runs of one user, so later children find the account
  // already there and made stays false; the preference is written by the run that creates the
  // account.
  if (made) server->SetIntValue("spamLevel", 0);
  rv = ConnectImapServer(server, atoi(mArgs.port.c_str()), 0, mArgs.passwordFile, why);
  if (NS_FAILED(rv)) return rv;
  SaveImapAccounts();
  mService = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  mWindow = do_CreateInstance(NS_MSGWINDOW_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  mServer->GetRootFolder(getter_AddRefs(root));
  nsRefPtr<Stop> discovery = new Stop();
  rv = mService->DiscoverAllFolders(Here(), root, discovery, nullptr, nullptr);
  if (NS_SUCCEEDED(rv)) rv = Wait(discovery);
  if (NS_FAILED(rv)) return rv;
  // Selecting both folders brings their local state up to date before the clock starts. Dest has
  // to exist on the server by now: the peer's "setup" mode creates it, so that mode must run
  // before the first client of a user.
  for (const char* name : {"Dest", "INBOX"}) {
    nsImapMailFolder* folder = Folder(name);
    if (!folder) return NS_MSG_ERROR_FOLDER_MISSING;
    rv = Refresh(folder);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Returns the aCount lowest keys, or fewer if the folder holds fewer. Without a database the list
// is empty, which Run reports as too few messages.
std::vector<nsMsgKey> Client::FirstKeys(nsImapMailFolder* aFolder, size_t aCount) {
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsMsgKeyArray keys;
  if (db) db->ListAllKeys(&keys);
  std::vector<nsMsgKey> out(keys.begin(), keys.end());
  // The cut below must take the lowest keys whatever order the database lists them in, to match
  // the peer, which takes the first n UIDs of its own listing.
  std::sort(out.begin(), out.end());
  if (out.size() > aCount) out.resize(aCount);
  return out;
}

nsresult Client::Headers(nsImapMailFolder* aFolder, const std::vector<nsMsgKey>& aKeys, nsIArray** aArray) {
  return HeadersForKeys(aFolder, aKeys, aArray);
}

// Runs the search through a session and also returns the command text that the adapter made for
// the server, so that main can have imaplib send the same search. If the session or its terms
// can't be made, it returns before writing either output, and the caller's initial values stand.
nsresult Client::Search(nsImapMailFolder* aFolder, size_t* aHits, std::string* aEncoding) {
  nsresult rv;
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
  const std::string condition =
      std::string("AND (subject,contains,") + kSubjectText + ") AND (from,contains," + kFromText + ")";
  if (NS_SUCCEEDED(rv)) rv = AppendConditionTerms(mServer, mWindow, condition.c_str(), session);
  if (NS_FAILED(rv)) return rv;
  session->AddScopeTerm(nsMsgSearchScope::onlineMail, aFolder);
  nsRefPtr<Stop> stop = new Stop();
  session->RegisterListener(stop);
  rv = session->Search(mWindow);
  nsCOMPtr<nsIMsgSearchAdapter> adapter;
  // The adapter is asked between starting the search and waiting for it, while it is the running
  // one. Its string belongs to this function, which copies it and then frees it.
  session->GetRunningAdapter(getter_AddRefs(adapter));
  char* command = nullptr;
  if (adapter) adapter->GetEncoding(&command);
  if (command) *aEncoding = command;
  NS_Free(command);
  if (NS_SUCCEEDED(rv)) rv = Wait(stop);
  // Reached after success and failure alike, so the session doesn't keep the listener. The hit
  // count set next is whatever arrived up to that point, even if the wait failed.
  session->UnregisterListener(stop);
  *aHits = stop->hits.size();
  return rv;
}

// The early returns print nothing on standard output, so the parent reads an empty line, finds no
// status and counts the run as failed.
int Client::Run() {
  nsresult rv = SetUp();
  if (NS_FAILED(rv)) {
    fprintf(stderr, "imap_ops_bench: the account or its folders could not be set up: 0x%08x\n", unsigned(rv));
    return 1;
  }
  nsImapMailFolder* inbox = Folder("INBOX");
  nsImapMailFolder* dest = Folder("Dest");
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  std::string extra;
  std::vector<nsMsgKey> keys;
  nsCOMPtr<nsIArray> hdrs;
  // Keys and headers are gathered before the clock starts, as the peer lists its UIDs before its
  // own.
  if (mArgs.op == "move" || mArgs.op == "playback") {
    keys = FirstKeys(inbox, size_t(mArgs.count));
    rv = Headers(inbox, keys, getter_AddRefs(hdrs));
    // Fewer messages than asked for is an error, because the time would otherwise describe a
    // smaller operation than the one reported.
    if (NS_FAILED(rv) || keys.size() != size_t(mArgs.count)) {
      fprintf(stderr, "imap_ops_bench: %zu messages to take, 0x%08x\n", keys.size(), unsigned(rv));
      return 1;
    }
  }
  if (mArgs.op == "playback") {
    // Queued while offline: four flag sets, mixed, the way a user marks
    // messages here and there; each group's summary rows change too.
    if (!io) return 1;
    // Has to come before the StoreImapFlags calls, so that they are queued for the playback, which
    // is what gets timed.
    io->SetOffline(PR_TRUE);
    // The same four sets in the same order as the peer's, as both sides must send the same
    // changes. Seen is in three of them, Flagged in two and Answered in one, from which main
    // derives the counts it expects on the server.
    const int32_t sets[4] = {kImapMsgSeen, kImapMsgFlagged, kImapMsgSeen | kImapMsgFlagged,
                             kImapMsgSeen | kImapMsgAnswered};
    for (int g = 0; g < 4; ++g) {
      std::vector<nsMsgKey> group;
      // Takes every fourth key: with keys 1 to 12, group 1 gets 2, 6 and 10. Consecutive keys thus
      // land in different groups and don't join into ranges, which keeps the UID lists long. The
      // peer slices its keys the same way.
      for (size_t i = size_t(g); i < keys.size(); i += 4) group.push_back(keys[i]);
      nsCOMPtr<nsIMsgDatabase> db;
      inbox->GetMsgDatabase(nullptr, getter_AddRefs(db));
      for (nsMsgKey key : group) {
        nsCOMPtr<nsIMsgDBHdr> hdr;
        if (db) db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
        // A key without a header has no summary row to change, but it stays in the group and is
        // queued below.
        if (!hdr) continue;
        if (sets[g] & kImapMsgSeen) hdr->MarkRead(PR_TRUE);
        if (sets[g] & kImapMsgFlagged) hdr->MarkFlagged(PR_TRUE);
      }
      rv = inbox->StoreImapFlags(sets[g], PR_TRUE, group.data(), uint32_t(group.size()), nullptr);
      if (NS_FAILED(rv)) {
        fprintf(stderr, "imap_ops_bench: queueing 0x%08x\n", unsigned(rv));
        return 1;
      }
    }
    // Back online before the clock starts, since the playback has to reach the server and the
    // switch itself isn't part of the figure.
    io->SetOffline(PR_FALSE);
  }
  // Stays 0 for the other operations, so the subtraction after the timed part changes nothing for
  // them.
  double noop = 0;
  if (mArgs.op == "markread") {
    auto start = bench::Clock::now();
    rv = LiteSelect(inbox);
    noop = bench::Since(start);
    extra = std::to_string(noop);
  }
  // The order of these steps matters. The resident size is read first, then the peak is reset so
  // that the high-water mark left by SetUp doesn't count, then perf is switched on, and the clock
  // starts last so that it includes none of this.
  const long rssBefore = bench::StatusKB("VmRSS");
  ResetPeak();
  Perf("enable");
  auto start = bench::Clock::now();
  if (mArgs.op == "markread") {
    rv = inbox->MarkAllMessagesRead();
    if (NS_SUCCEEDED(rv)) rv = LiteSelect(inbox);
  } else if (mArgs.op == "move") {
    nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    nsRefPtr<Stop> stop = new Stop();
    // An online move: undo not asked, so no pseudo-offline copy.
    if (NS_SUCCEEDED(rv)) rv = copier->CopyMessages(inbox, hdrs, dest, PR_TRUE, stop, mWindow, PR_FALSE);
    if (NS_SUCCEEDED(rv)) rv = Wait(stop);
  } else if (mArgs.op == "playback") {
    nsCOMPtr<nsIMsgOfflineImapService> steps = do_QueryInterface(mService);
    nsRefPtr<Stop> stop = new Stop();
    nsCOMPtr<nsIURI> url;
    // A service that lacks the offline interface turns into an error code here, so it ends up in
    // the printed status like any other failure.
    rv = steps ? steps->PlaybackAllOfflineOperations(mWindow, stop, getter_AddRefs(url)) : NS_ERROR_NO_INTERFACE;
    if (NS_SUCCEEDED(rv)) rv = Wait(stop);
  } else if (mArgs.op == "search") {
    size_t hits = 0;
    std::string encoding;
    rv = Search(inbox, &hits, &encoding);
    // The count comes first because the encoding may hold spaces; main splits the two at the first
    // space.
    extra = std::to_string(hits) + " " + encoding;
  } else if (mArgs.op == "setup") {
    // Nothing is timed for "setup": its use is the synchronisation that SetUp has already done,
    // which leaves the profile ready for later runs.
    rv = NS_OK;
  }
  // For mark-all-read this takes off the lite select measured just before: 0.900 s with a noop of
  // 0.002 s is reported as 0.898 s.
  double seconds = bench::Since(start) - noop;
  Perf("disable");
  const long peak = bench::StatusKB("VmHWM");
  // ReadFigure reads these fields in this order, so the two must change together. The eight hex
  // digits make success exactly "0x00000000", and extra stands last because it may contain spaces.
  printf("%.6f %ld %ld 0x%08x %s\n", seconds, rssBefore, peak, unsigned(rv), extra.c_str());
  fflush(stdout);
  mWindow->CloseWindow();
  mServer->CloseCachedConnections();
  // Closing the connections needs events to be processed, so the loop pumps them until no
  // connection is left. It sleeps 10 ms only when no event was waiting, and gives up after 500
  // turns, about 5 s if all of them are idle.
  for (int i = 0; i < 500 && mServer->CountConnections(); ++i) {
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
  }
  return NS_SUCCEEDED(rv) ? 0 : 1;
}

int ChildMain(const ChildArgs& aArgs) {
  std::error_code ec;
  fs::create_directories(aArgs.profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = fs::absolute(aArgs.profile, ec).string().c_str();
  // The program's own directory is replaced by its sibling bin: /x/bench/prog gives /x/bin. If the
  // path can't be resolved, mAppDir keeps its default.
  auto exe = fs::canonical("/proc/self/exe", ec);
  // The shipped chrome and defaults sit beside the programs in bin/.
  if (!ec) options.mAppDir = (exe.parent_path().parent_path() / "bin").string().c_str();
  if (NS_FAILED(TW_InitPlatform(options))) return 1;
  // Stays 1 unless Run sets it. The chain of registrations stops at the first failure, and the
  // platform, which is up by now, is still shut down.
  int status = 1;
  if (NS_SUCCEEDED(NS_RegisterMorkModule()) && NS_SUCCEEDED(NS_RegisterMsgDBModule()) &&
      NS_SUCCEEDED(NS_RegisterMsgSessionModule()) && NS_SUCCEEDED(NS_RegisterMailModule()) &&
      NS_SUCCEEDED(NS_RegisterMailLocalModule()) && NS_SUCCEEDED(NS_RegisterMsgSearchModule()) &&
      NS_SUCCEEDED(NS_RegisterImapModule())) {
    // Lives in this inner block so that its references to the server, the service and the window
    // are released before TW_ShutdownPlatform runs.
    Client client(aArgs);
    status = client.Run();
  }
  TW_ShutdownPlatform();
  return status;
}

// --- the parent ----------------------------------------------------------

struct Figure {
  double seconds = 0;
  // before is filled for client runs and stays 0 for the peer, whose line has no such column. The
  // peaks differ too: the client's counts from its reset, imaplib's covers its whole process.
  long before = 0, peak = 0;
  std::string status, extra;
  bool ok = false;
};

// Reads the first line of a child's output in the form its side prints. A missing or empty file
// leaves status empty, so ok is false in both forms.
Figure ReadFigure(const std::string& aPath, bool aClient) {
  Figure f;
  std::ifstream in(aPath);
  std::string line;
  std::getline(in, line);
  std::istringstream words(line);
  if (aClient) {
    words >> f.seconds >> f.before >> f.peak >> f.status;
    f.ok = f.status == "0x00000000";
  } else {
    words >> f.seconds >> f.peak >> f.status;
    // The peer joins the replies of its commands, so a move that worked reads "OKOKOK". A status
    // with any letter other than O and K, such as "OKNOOK", fails.
    f.ok = !f.status.empty() && f.status.find_first_not_of("OK") == std::string::npos;
  }
  // Takes the rest of the line with its inner spaces and drops the separating one: "0.5 30000 OK
  // 37" leaves "37".
  std::getline(words, f.extra);
  if (!f.extra.empty() && f.extra[0] == ' ') f.extra.erase(0, 1);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && !strcmp(argv[1], "--child")) {
    // Arguments 2 to 7 are required and the search text after them is optional. The client lambda
    // below passes exactly these eight entries.
    if (argc < 8) return 2;
    ChildArgs a{argv[2], argv[3], argv[4], argv[5], argv[6], atoi(argv[7]), argc > 8 ? argv[8] : ""};
    return ChildMain(a);
  }
  if (argc >= 2 && !strcmp(argv[1], "--quick")) {
    // All four shrink by the same factor, so the large and small runs keep their ratio of ten. The
    // operation counts, 1000 and 100, still divide by four, as the expected playback counts need.
    kMessages /= 10, kFewMessages /= 10, kOps /= 10, kFewOps /= 10;
  }
  if (!DovecotServer::ImapInstalled()) {
    fprintf(stderr, "imap_ops_bench: needs the Debian packages dovecot-core and dovecot-imapd\n");
    return 1;
  }
  char tmpl[] = "/tmp/imap-ops-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/pw") << "bench pass\n";
  std::ofstream(dir + "/peer.py") << kPeerPy;
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"many", "bench pass"}, {"few", "bench pass"}}, options);
  if (!dc.Started()) {
    fprintf(stderr, "imap_ops_bench: dovecot did not start: %s\n", dc.Error().c_str());
    return 1;
  }
  for (int i = 0; i < kMessages; i++) dc.AddMessage("many", Message(i, 2000));
  for (int i = 0; i < kFewMessages; i++) dc.AddMessage("few", Message(i, 2000));
  const std::string port = std::to_string(dc.ImapPort());
  const std::string self = fs::canonical("/proc/self/exe").string();
  int status = 0;

  // Runs one mode of the script to its end and reads its figure. The output file is reused by the
  // next call, so it has to be read here. Modes that print no timing, such as "setup", give a
  // Figure that isn't ok, and their callers ignore it.
  auto peer = [&](const std::string& aUser, const std::string& aMode, int aCount = 0,
                  const std::string& aSearch = std::string()) {
    std::vector<std::string> argv = {kPython, dir + "/peer.py", port, aUser, aMode, std::to_string(aCount)};
    if (!aSearch.empty()) argv.push_back(aSearch);
    bench::RunChild(argv, std::string(), dir + "/peer.out");
    Figure f = ReadFigure(dir + "/peer.out", false);
    return f;
  };
  // Puts the folder back before each measurement, whichever side ran last. Messages moved back
  // from Dest get new, higher UIDs, so the next move takes other messages than the one before.
  auto reset = [&](const std::string& aUser, int aExpect) {
    bench::RunChild({kPython, dir + "/peer.py", port, aUser, "reset", "0"}, std::string(), dir + "/reset.out");
    // A missing or empty output file leaves -1, which can't equal the expected count.
    int count = -1;
    std::ifstream(dir + "/reset.out") >> count;
    if (count != aExpect) {
      fprintf(stderr, "imap_ops_bench: the reset left %d messages in %s's Inbox\n", count, aUser.c_str());
      status = 1;
    }
  };
  // Returns five numbers in one line: seen, flagged, answered and deleted in the Inbox, then the
  // size of Dest. expectCounts compares the line as text, so the wanted string must have the same
  // single spaces.
  auto counts = [&](const std::string& aUser) {
    bench::RunChild({kPython, dir + "/peer.py", port, aUser, "count", "0"}, std::string(), dir + "/count.out");
    std::string line;
    std::ifstream in(dir + "/count.out");
    std::getline(in, line);
    return line;
  };
  // Starts this program again for one operation. The profile directory is named after the user and
  // survives between runs, so a child starts from folders synchronised earlier and only has to
  // catch up with what the reset changed.
  auto client = [&](const std::string& aUser, const std::string& aOp, int aCount = 0) {
    std::vector<std::string> argv = {self, "--child", aOp, port, aUser, dir + "/pw", dir + "/profile-" + aUser,
                                     std::to_string(aCount)};
    // IMAP_OPS_BENCH_PERF=DIR: each client run recorded by perf into
    // DIR/OP.data, for a profile of the operations: the child turns the
    // recording on and off around the timed part through perf's control
    // fifo.
    if (const char* perfDir = getenv("IMAP_OPS_BENCH_PERF"); perfDir && aOp != "setup") {
      const std::string base = std::string(perfDir) + "/" + aOp;
      // The fifos of an earlier run of the same operation would make mkfifo fail, so they are
      // removed first.
      fs::remove(base + ".ctl");
      fs::remove(base + ".ack");
      mkfifo((base + ".ctl").c_str(), 0600);
      mkfifo((base + ".ack").c_str(), 0600);
      // The child inherits this through perf, and its Perf function finds the two fifos by it.
      setenv("IMAP_OPS_BENCH_PERF_CTL", base.c_str(), 1);
      // The delay of -1 starts perf with its events off, so the setup isn't recorded and sampling
      // begins with the child's "enable".
      std::vector<std::string> perf = {"perf", "record", "-q", "-D", "-1", "-F", "999", "--call-graph", "dwarf,16384",
                                       "--control", "fifo:" + base + ".ctl," + base + ".ack", "-o", base + ".data"};
      argv.insert(argv.begin(), perf.begin(), perf.end());
    }
    bench::ChildResult r = bench::RunChild(argv, std::string(), dir + "/client.out");
    Figure f = ReadFigure(dir + "/client.out", true);
    // A printed success isn't enough: a child that fails while shutting down counts as failed too.
    if (r.status != 0) f.ok = false;
    return f;
  };
  // A failure is reported and remembered for the exit status, but the bench goes on, so one bad
  // operation doesn't hide the figures of the others.
  auto check = [&](const Figure& aFigure, const char* aWhat) {
    if (!aFigure.ok) {
      fprintf(stderr, "imap_ops_bench: %s failed: %s %s\n", aWhat, aFigure.status.c_str(), aFigure.extra.c_str());
      status = 1;
    }
  };
  auto expectCounts = [&](const std::string& aUser, const std::string& aWant, const char* aWhat) {
    std::string got = counts(aUser);
    if (got != aWant) {
      fprintf(stderr, "imap_ops_bench: after %s the server holds (seen flagged answered deleted dest) %s, not %s\n",
              aWhat, got.c_str(), aWant.c_str());
      status = 1;
    }
  };

  // Warm-up: dovecot's indexes and caches, the client's first sync.
  for (const char* user : {"many", "few"}) {
    // The peer goes first because it creates Dest, without which the client's SetUp fails. The
    // search at the end lets the server warm up for that operation as well.
    peer(user, "setup");
    client(user, "setup");
    peer(user, "search", 0, std::string("SUBJECT \"") + kSubjectText + "\" FROM \"" + kFromText + "\"");
  }
  const std::string n = std::to_string(kOps), m = std::to_string(kMessages);

  std::vector<double> noops, mark, pyMark, move, pyMove, play, pyPlay, search, pySearch;
  long markPeak = 0, markBefore = 0, movePeak = 0, moveBefore = 0, playPeak = 0, playBefore = 0, searchPeak = 0,
       searchBefore = 0, pyPeak = 0;
  std::string encoding, hits, pyHits;
  for (int run = 0; run < 3; run++) {
    reset("many", kMessages);
    Figure f = client("many", "markread");
    check(f, "mark-all-read");
    expectCounts("many", m + " 0 0 0 0", "mark-all-read");
    mark.push_back(f.seconds);
    noops.push_back(atof(f.extra.c_str()));
    // Overwritten on each run, so the memory figures come from the last run while the times are
    // medians of all three.
    markPeak = f.peak, markBefore = f.before;
    reset("many", kMessages);
    Figure p = peer("many", "markread");
    check(p, "imaplib's mark-all-read");
    pyMark.push_back(p.seconds);
    pyPeak = std::max(pyPeak, p.peak);

    reset("many", kMessages);
    f = client("many", "move", kOps);
    check(f, "the move");
    move.push_back(f.seconds);
    movePeak = f.peak, moveBefore = f.before;
    reset("many", kMessages);
    p = peer("many", "move", kOps);
    check(p, "imaplib's move");
    expectCounts("many", "0 0 0 0 " + n, "imaplib's move");
    pyMove.push_back(p.seconds);

    reset("many", kMessages);
    f = client("many", "playback", kOps);
    check(f, "the playback");
    // With 10,000 operations each set covers 2,500 messages, so the server should hold 7,500 seen,
    // 5,000 flagged and 2,500 answered, with none deleted and Dest empty.
    expectCounts("many",
                 std::to_string(kOps * 3 / 4) + " " + std::to_string(kOps / 2) + " " + std::to_string(kOps / 4) +
                     " 0 0",
                 "the playback");
    play.push_back(f.seconds);
    playPeak = f.peak, playBefore = f.before;
    reset("many", kMessages);
    p = peer("many", "playback", kOps);
    check(p, "imaplib's playback");
    pyPlay.push_back(p.seconds);

    reset("many", kMessages);
    f = client("many", "search");
    check(f, "the search");
    search.push_back(f.seconds);
    searchPeak = f.peak, searchBefore = f.before;
    // Splits "37 SEARCH ..." at the first space into "37" and the command text. If the client sent
    // back no text, the position after the space is the end of the string and encoding is empty.
    hits = f.extra.substr(0, f.extra.find(' '));
    encoding = f.extra.substr(std::min(f.extra.size(), f.extra.find(' ') + 1));
    // The same search text the client sent, after "SEARCH ".
    std::string text = encoding;
    const std::string prefix = "SEARCH ";
    // imaplib adds the command word itself, so leaving it in the text would send it twice. If the
    // text ends up empty, peer leaves the argument out, the script stops for want of it, and check
    // reports the failure.
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    p = peer("many", "search", 0, text);
    check(p, "imaplib's search");
    pySearch.push_back(p.seconds);
    pyHits = p.extra;
    if (hits != pyHits) {
      fprintf(stderr, "imap_ops_bench: the client found %s, imaplib %s\n", hits.c_str(), pyHits.c_str());
      status = 1;
    }
  }
  // The moved messages end where imaplib's did: checked once the last
  // client move is done (a reset followed it), so run one more and look.
  reset("many", kMessages);
  {
    Figure f = client("many", "move", kOps);
    check(f, "the move");
    std::string got = counts("many");
    // Compares the last number of the line, the size of Dest: "0 0 0 0 10000" gives "10000".
    if (got.substr(got.rfind(' ') + 1) != n) {
      fprintf(stderr, "imap_ops_bench: after the move the server holds %s\n", got.c_str());
      status = 1;
    }
  }

  // The same operations, ten times fewer, for how memory grows with them.
  reset("many", kMessages);
  Figure smallMove = client("many", "move", kFewOps);
  check(smallMove, "the small move");
  reset("many", kMessages);
  Figure smallPlay = client("many", "playback", kFewOps);
  check(smallPlay, "the small playback");
  // Mark-all-read takes no count, as its size is that of the folder, so the smaller case needs a
  // user with a smaller Inbox.
  reset("few", kFewMessages);
  Figure smallMark = client("few", "markread");
  check(smallMark, "the small mark-all-read");

  // Compares the medians. The goal is tested on the unrounded ratio, so 1.504 prints as 1.50 and
  // still misses a goal of 1.5. A missed goal is printed but leaves the exit status alone.
  auto line = [](const char* aWhat, const std::vector<double>& aOurs, const std::vector<double>& aPeer,
                 double aGoal) {
    double o = Median(aOurs), p = Median(aPeer);
    printf("%s: client %.3f s, imaplib %.3f s; ratio %.2f (goal <= %.1f: %s)\n", aWhat, o, p, o / p, aGoal,
           o / p <= aGoal ? "met" : "MISSED");
  };
  double loadavg[3] = {0, 0, 0};
  // On failure the heading shows a load of -1.0 rather than a false zero.
  if (getloadavg(loadavg, 3) < 0) loadavg[0] = -1;
  printf("IMAP operations against dovecot, an Inbox of %d messages, %d moved and %d flag changes (medians of 3, "
         "load %.1f at the end)\n",
         kMessages, kOps, kOps, loadavg[0]);
  printf("  (a lite select of %.4f s, median, taken off the client's mark-all-read)\n", Median(noops));
  line("mark all read", mark, pyMark, 1.5);
  line("online move", move, pyMove, 1.5);
  line("offline playback of flag changes", play, pyPlay, 1.5);
  line("server search (subject, from)", search, pySearch, 1.2);
  printf("  search: %s hits (imaplib %s), the client sent \"%s\"\n", hits.c_str(), pyHits.c_str(), encoding.c_str());
  printf("peak memory over the operation (resident before -> peak, KiB); imaplib's whole process at most %ld KiB\n",
         pyPeak);
  // Subtracting the small run's growth cancels the fixed cost of an operation: +400 KiB for 1,000
  // and +2,200 KiB for 10,000 give 1,800 / 9,000, or 0.20 KiB per operation. A value near zero
  // means flat memory. aSmall and aLarge must differ, as their difference is the divisor.
  auto mem = [](const char* aWhat, int aSmall, const Figure& aSmallFig, int aLarge, long aBefore, long aPeak) {
    long smallGrowth = aSmallFig.peak - aSmallFig.before, largeGrowth = aPeak - aBefore;
    printf("  %s: %d: %ld -> %ld (+%ld); %d: %ld -> %ld (+%ld); %.2f KiB more per operation\n", aWhat, aSmall,
           aSmallFig.before, aSmallFig.peak, smallGrowth, aLarge, aBefore, aPeak, largeGrowth,
           double(largeGrowth - smallGrowth) / (aLarge - aSmall));
  };
  mem("mark all read (messages)", kFewMessages, smallMark, kMessages, markBefore, markPeak);
  mem("move", kFewOps, smallMove, kOps, moveBefore, movePeak);
  mem("playback", kFewOps, smallPlay, kOps, playBefore, playPeak);
  // The search has no smaller counterpart, so its line shows the growth alone, without a
  // per-operation figure.
  printf("  search: %ld -> %ld\n", searchBefore, searchPeak);
  std::error_code ec;
  // Removes the profiles, scripts and outputs together. An error here lands in ec and doesn't
  // change the exit status.
  fs::remove_all(dir, ec);
  return status;
}
