// Reads the counts of 2,000 folders over 50 servers twice, each in a cold
// child process: from the folder cache "redudav.dat" and from their
// summaries through the database service; prints both, the ratio and the
// cache's peak memory. Also an appended cache commit after 20 changes
// against a compress commit, and 1,000,000 notifications fanned out by the
// mail session to 100 listeners against a plain loop of virtual calls.
//
//   folders_bench [--runs N] [--keep]    (default 3 runs, medians)
#include "../common/BenchUtil.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIFolderListener.h"
#include "nsILocalFile.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgMailSession.h"
#include "nsMailFoundationModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// The program runs itself again: main starts one child for each phase through Spawn, and RunPhase
// in the child sets up the platform, runs the phase and shuts down. Phases report by printing
// name=value lines, which Spawn gathers into a map of lists so that main can take medians over the
// runs. The build phase runs once and must come first, because the cache, summaries and commit
// phases read the files it leaves behind. Both reading phases also print a sum of the counts,
// which shows whether they read the same data. The first phase to fail ends the run.
const int kServers = 50;
const int kFoldersPerServer = 40;
const int kNotifications = 1000000;
const int kListeners = 100;

using bench::Clock;
using bench::Since;
using bench::StatusKB;


// Spawn splits each line at the first equals sign, so a name must not contain one.
void Result(const char* aName, double aValue) { printf("%s=%.6f\n", aName, aValue); }

// Every phase builds its paths here. With ".msf" added the path is also the key of the folder's
// cache element, so building and looking up have to agree on it exactly.
std::string FolderPath(const std::string& aDir, int aServer, int aFolder) {
  return aDir + "/server" + std::to_string(aServer) + "/folder" + std::to_string(aFolder);
}

nsCOMPtr<nsILocalFile> Local(const std::string& aPath) {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
  return file;
}

// Gives null both when the cache can't be created and when Init fails, so callers have one thing
// to check.
nsCOMPtr<nsIMsgFolderCache> OpenCache(const std::string& aDir) {
  nsCOMPtr<nsIMsgFolderCache> cache = do_CreateInstance("@zoduvid.ezu/messenger/msgFolderCache;1");
  if (cache && NS_FAILED(cache->Init(Local(aDir + "/redudav.dat")))) cache = nullptr;
  return cache;
}

// Writes the same counts to each folder's summary and to its cache element, which is what makes
// the two reading phases comparable. Each kind of failure returns its own number, which becomes
// the child's exit status and appears in the message from Spawn.
int PhaseBuild(const std::string& aDir) {
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgFolderCache> cache = OpenCache(aDir);
  if (!service || !cache) return 3;
  for (int s = 0; s < kServers; s++) {
    mkdir((aDir + "/server" + std::to_string(s)).c_str(), 0700);
    for (int f = 0; f < kFoldersPerServer; f++) {
      std::string path = FolderPath(aDir, s, f);
      FILE* mbox = fopen(path.c_str(), "w");
      if (mbox) fclose(mbox);
      nsCOMPtr<nsIMsgDatabase> db;
      service->OpenMailDBFromFile(Local(path), PR_TRUE, PR_TRUE, getter_AddRefs(db));
      if (!db) return 4;
      nsCOMPtr<nsIDBFolderInfo> info;
      db->GetDBFolderInfo(getter_AddRefs(info));
      // Totals stay between 0 and 499 and vary by folder: server 3, folder 5 gives 21 + 65 = 86
      // messages, 28 of them unread.
      int total = (s * 7 + f * 13) % 500, unread = total / 3;
      if (info) {
        info->SetNumMessages(total);
        info->SetNumUnreadMessages(unread);
      }
      // The counts have to reach the file here, because PhaseSummaries reads them in another
      // process.
      db->Close(PR_TRUE);
      nsCOMPtr<nsIMsgFolderCacheElement> element;
      cache->GetCacheElement(nsCString((path + ".msf").c_str()), PR_TRUE, getter_AddRefs(element));
      if (!element) return 5;
      element->SetInt32Property("flags", 0x4);
      element->SetInt32Property("totalMsgs", total);
      element->SetInt32Property("totalUnreadMsgs", unread);
      element->SetInt32Property("pendingUnreadMsgs", 0);
      element->SetInt32Property("pendingMsgs", 0);
      element->SetInt32Property("expungedBytes", 0);
      element->SetInt32Property("folderSize", total * 2048);
      element->SetStringProperty("charset", nsCString("ISO-8859-1"));
    }
  }
  // A cache that fails to close is a build failure, since the later phases depend on the file.
  return NS_SUCCEEDED(cache->Close()) ? 0 : 6;
}

int PhaseCache(const std::string& aDir) {
  // Read before the cache is opened, so that the reported peak is only the growth above what
  // platform startup had already used.
  long hwm0 = StatusKB("VmHWM");
  auto start = Clock::now();
  nsCOMPtr<nsIMsgFolderCache> cache = OpenCache(aDir);
  if (!cache) return 3;
  long sum = 0;
  for (int s = 0; s < kServers; s++)
    for (int f = 0; f < kFoldersPerServer; f++) {
      // PR_FALSE asks for an existing element only. A missing one ends the phase, because a sum
      // over fewer folders could not be compared.
      nsCOMPtr<nsIMsgFolderCacheElement> element;
      cache->GetCacheElement(nsCString((FolderPath(aDir, s, f) + ".msf").c_str()), PR_FALSE,
                             getter_AddRefs(element));
      if (!element) return 4;
      int32_t total = 0, unread = 0;
      element->GetInt32Property("totalMsgs", &total);
      element->GetInt32Property("totalUnreadMsgs", &unread);
      sum += total + unread;
    }
  Result("cache_s", Since(start));
  Result("cache_peak_kb", double(StatusKB("VmHWM") - hwm0));
  Result("cache_sum", double(sum));
  return 0;
}

// The service is fetched before the clock starts; the time covers opening, reading and closing
// each of the 2,000 summaries in turn.
int PhaseSummaries(const std::string& aDir) {
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  if (!service) return 3;
  auto start = Clock::now();
  long sum = 0;
  for (int s = 0; s < kServers; s++)
    for (int f = 0; f < kFoldersPerServer; f++) {
      nsCOMPtr<nsIMsgDatabase> db;
      service->OpenMailDBFromFile(Local(FolderPath(aDir, s, f)), PR_FALSE, PR_TRUE, getter_AddRefs(db));
      if (!db) return 4;
      nsCOMPtr<nsIDBFolderInfo> info;
      db->GetDBFolderInfo(getter_AddRefs(info));
      int32_t total = 0, unread = 0;
      if (info) {
        info->GetNumMessages(&total);
        info->GetNumUnreadMessages(&unread);
      }
      sum += total + unread;
      db->Close(PR_FALSE);
    }
  Result("summaries_s", Since(start));
  Result("summaries_sum", double(sum));
  return 0;
}

// The first pass commits by appending, the second by compressing, each after 20 changes. The
// folders lie on the diagonal (server i, folder i), which works because there are at least 20
// servers and 20 folders on each.
int PhaseCommit(const std::string& aDir) {
  nsCOMPtr<nsIMsgFolderCache> cache = OpenCache(aDir);
  if (!cache) return 3;
  for (int compress = 0; compress < 2; compress++) {
    for (int i = 0; i < 20; i++) {
      nsCOMPtr<nsIMsgFolderCacheElement> element;
      cache->GetCacheElement(nsCString((FolderPath(aDir, i, i) + ".msf").c_str()), PR_FALSE,
                             getter_AddRefs(element));
      // Adding compress gives the second pass a new value, 1006 after 1005 for folder 5, so both
      // commits have real changes to write. The first pass of the next run changes it back.
      if (element) element->SetInt32Property("commitProbe", 1000 + i + compress);  // counts stay as built
    }
    // Only the commit is timed, not the property changes before it.
    auto start = Clock::now();
    if (NS_FAILED(cache->Commit(compress ? PR_TRUE : PR_FALSE))) return 4;
    Result(compress ? "commit_compress_s" : "commit_append_s", Since(start));
  }
  return 0;
}

// A listener doing as little as the plain loop's callee.
class CountingListener : public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER
  long mCalls = 0;

 protected:
  // Virtual because OtherCountingListener inherits Release, which deletes the object through this
  // base class. Protected so that it is destroyed by its reference count and not by a direct
  // delete.
  virtual ~CountingListener() = default;
};
NS_IMPL_ISUPPORTS(CountingListener, nsIFolderListener)
NS_IMETHODIMP CountingListener::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP CountingListener::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP CountingListener::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) { return NS_OK; }
NS_IMETHODIMP CountingListener::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t aNew) {
  // Both arms add one, so mCalls counts calls whatever value is passed.
  mCalls += aNew & 1 ? 1 : 1;
  return NS_OK;
}
NS_IMETHODIMP CountingListener::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) { return NS_OK; }
NS_IMETHODIMP CountingListener::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                             const PRUnichar*) {
  return NS_OK;
}
NS_IMETHODIMP CountingListener::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) { return NS_OK; }
NS_IMETHODIMP CountingListener::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_OK; }

// A second kind, so that neither loop can assume one callee and inline it.
class OtherCountingListener final : public CountingListener {
 public:
  NS_IMETHOD OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t aNew) override {
    mCalls += aNew ? 1 : 1;
    return NS_OK;
  }
};

// Times the same notifications twice over the same 100 listeners, first through the session and
// then by calling each listener directly, so the ratio isolates the cost of the session's fan-out.
int PhaseNotify(const std::string&) {
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIFolderListener> broadcaster = do_QueryInterface(session);
  if (!broadcaster) return 3;
  std::vector<nsCOMPtr<CountingListener>> listeners;
  std::vector<nsCOMPtr<nsIFolderListener>> plain;
  for (int i = 0; i < kListeners; i++) {
    // The two classes alternate, so successive calls in either loop go to different
    // implementations.
    listeners.push_back(i % 2 ? new OtherCountingListener() : new CountingListener());
    session->AddFolderListener(listeners.back(), nsIFolderListenerMask::all);
    // Through QueryInterface, as callers hold them: no devirtualising.
    nsCOMPtr<nsISupports> opaque = do_QueryInterface(static_cast<nsIFolderListener*>(listeners.back().get()));
    plain.push_back(do_QueryInterface(opaque));
  }
  auto start = Clock::now();
  // A null folder and a null property are enough, as the listeners look only at the new value.
  for (int n = 0; n < kNotifications; n++) broadcaster->OnItemIntPropertyChanged(nullptr, nullptr, n, n + 1);
  Result("fanout_s", Since(start));
  start = Clock::now();
  for (int n = 0; n < kNotifications; n++)
    for (const auto& l : plain) l->OnItemIntPropertyChanged(nullptr, nullptr, n, n + 1);
  Result("plain_loop_s", Since(start));
  long calls = 0;
  // Both loops add to the same counters, so a full run gives 2 x 1,000,000 x 100 = 200,000,000
  // calls.
  for (auto& l : listeners) calls += l->mCalls;
  Result("listener_calls", double(calls));
  // The listeners are taken off the session before the phase returns and the platform is shut
  // down.
  for (auto& l : listeners) session->RemoveFolderListener(l);
  return 0;
}

const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterMailFoundationModule,
                                      NS_RegisterMimeCodecModule, NS_RegisterMsgDBModule,
                                      NS_RegisterMsgSessionModule};

// Each phase function returns before the shutdown, so the interface pointers it holds are released
// while the platform is still up.
int RunPhase(const std::string& aPhase, const std::string& aDir) {
  std::string profile = aDir + "/profile";
  mkdir(profile.c_str(), 0700);
  TW_SetProductModules(kModules, sizeof kModules / sizeof kModules[0]);
  nsPlatformInitOptions options;
  // The option only points into the string, so profile has to stay alive and unchanged through
  // TW_InitPlatform.
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) return 2;
  // Stays 5 when the phase name matches none of those below.
  int rc = 5;
  if (aPhase == "build") rc = PhaseBuild(aDir);
  else if (aPhase == "cache") rc = PhaseCache(aDir);
  else if (aPhase == "summaries") rc = PhaseSummaries(aDir);
  else if (aPhase == "commit") rc = PhaseCommit(aDir);
  else if (aPhase == "notify") rc = PhaseNotify(aDir);
  // Standard output is a pipe here and so is fully buffered; flushing hands the results to the
  // parent before shutdown begins.
  fflush(stdout);
  TW_ShutdownPlatform();
  return rc;
}

typedef std::map<std::string, std::vector<double>> Results;

// Appends to the list under each name, so repeated runs of a phase build up the samples for
// Median. Values read before a failure stay in the map, but main returns without printing them.
bool Spawn(const std::string& aSelf, const char* aPhase, const std::string& aDir, Results& aOut) {
  std::string cmd = "'" + aSelf + "' --phase " + aPhase + " '" + aDir + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char* eq = strchr(line, '=');
    // Lines without an equals sign are taken as ordinary output and skipped. Otherwise the sign is
    // overwritten with a terminator, so "cache_s=0.012500" becomes the key cache_s and the value
    // 0.0125.
    if (!eq) continue;
    *eq = 0;
    aOut[line].push_back(atof(eq + 1));
  }
  int status = pclose(p);
  // Death by a signal counts as failure, just as a nonzero exit code does.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "phase %s failed (status %d)\n", aPhase, status);
    return false;
  }
  return true;
}

// Takes its argument by value because it sorts it. An even count averages the middle two, so 1, 3,
// 4, 10 gives 3.5; an empty list gives NaN.
double Median(std::vector<double> aV) {
  if (aV.empty()) return NAN;
  std::sort(aV.begin(), aV.end());
  size_t n = aV.size();
  return n % 2 ? aV[n / 2] : (aV[n / 2 - 1] + aV[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the option loop, which would answer --phase with the usage message.
  if (argc == 4 && !strcmp(argv[1], "--phase")) return RunPhase(argv[2], argv[3]);
  int runs = 3;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    // atoi gives 0 for text that is not a number, so such a value and negative ones become a
    // single run.
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--keep")) keep = true;
    else {
      fprintf(stderr, "usage: %s [--runs N] [--keep]\n", argv[0]);
      return 1;
    }
  }
  char self[4096];
  // The link gives the full path of the running binary, so the children start whatever argv[0]
  // was. readlink adds no terminator, hence the byte held back.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  char tmpl[] = "/tmp/tw-folders-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  Results r;
  bool ok = Spawn(self, "build", dir, r);
  for (int run = 0; run < runs && ok; run++)
    ok = Spawn(self, "cache", dir, r) && Spawn(self, "summaries", dir, r) && Spawn(self, "commit", dir, r) &&
         Spawn(self, "notify", dir, r);
  // Cleanup comes before the check of ok, so a failed run removes its files too unless --keep was
  // given.
  if (!keep) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  if (!ok) return 1;
  double cache = Median(r["cache_s"]), summaries = Median(r["summaries_s"]);
  printf("folders: %d over %d servers; medians of %d runs\n", kServers * kFoldersPerServer, kServers, runs);
  printf("counts from the folder cache: %.4f s, peak %.0f KB (goal < 4096 KB)\n", cache, Median(r["cache_peak_kb"]));
  printf("counts from the summaries:    %.4f s\n", summaries);
  // Differing counts print NO but leave the exit status at 0.
  printf("cache / summaries: %.3f (goal <= 0.100); same counts: %s\n", cache / summaries,
         Median(r["cache_sum"]) == Median(r["summaries_sum"]) ? "yes" : "NO");
  printf("cache commit after 20 changes: appended %.4f s, compressed %.4f s\n", Median(r["commit_append_s"]),
         Median(r["commit_compress_s"]));
  double fanout = Median(r["fanout_s"]), plain = Median(r["plain_loop_s"]);
  printf("%d notifications to %d listeners: session %.3f s, plain virtual loop %.3f s, ratio %.2f (goal <= 2)\n",
         kNotifications, kListeners, fanout, plain, fanout / plain);
  return 0;
}
