// The message-list benchmarks' corpus: a seeded local folder (threads of 1
// to 300 messages with References, 5,000 authors, some unread and
// flagged) written as an mbox under a "none" server's mail directory, and
// its summary built once. Included by one source file of each benchmark.
#pragma once

#include "../common/BenchUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsISimpleEnumerator.h"
#include "nsIUrlListener.h"
#include "nsILocalFile.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgViewsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace viewsbench {

const uint32_t kMessages = 100000;
const uint32_t kAuthors = 5000;
// The corpus depends on this seed alone: each random draw in MakeMbox comes from one generator
// started with it, so adding, dropping or reordering a draw changes the messages that follow.
const uint64_t kSeed = 20270101;

// Tells BuildSummary when a parse has ended: OnStopRunningUrl sets done, which the event loop
// there tests after each event. The destructor is private because the object is reference counted
// and goes with its last reference; hold it in an nsCOMPtr, not on the stack.
class Done final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~Done() = default;
};
NS_IMPL_ISUPPORTS(Done, nsIUrlListener)

// aMessages messages from aSeed; thread numbers start at aFirstThread so
// that folders made from different seeds keep distinct Message-IDs.
inline std::string MakeMbox(uint32_t aMessages = kMessages, uint64_t aSeed = kSeed, uint32_t aFirstThread = 0) {
  bench::Rng rng{aSeed};
  std::string out;
  // Only a reservation, about 400 bytes a message, so the default 100,000 messages ask for
  // 40,000,000 bytes at once. The string still grows if the text is longer.
  out.reserve(size_t(aMessages) * 400);
  uint32_t n = 0, thread = aFirstThread;
  static const char* const kWords[] = {"budget", "meeting", "release", "patch", "lunch", "report", "travel",
                                       "review", "question", "plan"};
  while (n < aMessages) {
    // A thread is either short, 1 to 4 messages, or anything from 1 to 300. The min cuts the last
    // thread so that the total is exactly aMessages: with 10 messages left and a draw of 57, size
    // is 10.
    uint32_t size = std::min(aMessages - n, 1 + (rng.Chance(70) ? rng.Below(4) : rng.Below(300)));
    // The thread number at the end keeps subjects of different threads apart even when both words
    // agree; replies share it behind "Re: ".
    std::string subject = std::string(kWords[rng.Below(10)]) + " " + kWords[rng.Below(10)] + " " +
                          std::to_string(thread);
    std::string root = "t" + std::to_string(thread) + "m0@bench";
    for (uint32_t i = 0; i < size; i++, n++) {
      uint32_t author = rng.Below(kAuthors);
      // Threads start 300 seconds apart and messages 60 seconds apart plus at most 49, so within a
      // thread a later message has a later date. Threads overlap in time: one of 300 messages
      // spans about 18,000 seconds, in which 60 further threads start.
      uint32_t when = 1735689600 + thread * 300 + i * 60 + rng.Below(50);
      time_t t = when;
      struct tm tm {};
      gmtime_r(&t, &tm);
      char date[64];
      strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
      // Bit 1 marks a message read and bit 4 flagged, so the value is 0, 1, 4 or 5 and is written
      // as four hex digits, such as "0005".
      uint32_t status = (rng.Chance(30) ? 0 : 1) | (rng.Chance(5) ? 4 : 0);
      char statusText[8];
      snprintf(statusText, sizeof statusText, "%04x", status);
      // The "From " line starts a message in an mbox. No body line begins that way, so none needs
      // quoting.
      out += "From - Thu Jan  1 10:00:00 2026\nX-Divovid-Status: ";
      out += statusText;
      out += "\nX-Divovid-Status2: 00000000\nFrom: Author " + std::to_string(author) + " <a" +
             std::to_string(author) + "@bench>\nTo: List <list@bench>\nSubject: " + (i ? "Re: " : "") + subject +
             "\nDate: " + date + "\nMessage-ID: <t" + std::to_string(thread) + "m" + std::to_string(i) +
             "@bench>\n";
      if (i) {
        // The parent is an earlier message of the same thread, so a reference never points
        // forward. The root comes first and the parent follows unless it is the root: in thread 7,
        // message 5 with parent 3 gets "<t7m0@bench> <t7m3@bench>", and with parent 0 just the
        // first.
        uint32_t parent = rng.Below(i);
        out += "References: <" + root + ">";
        if (parent) out += " <t" + std::to_string(thread) + "m" + std::to_string(parent) + "@bench>";
        out += "\n";
      }
      out += "\nLine one of the body.\nLine two.\n\n";
    }
    thread++;
  }
  return out;
}

template <class F>
double Time(F aWork) {
  auto start = bench::Clock::now();
  aWork();
  return bench::Since(start);
}

// Returns strong references in the enumerator's order. With no enumerator the list is empty, and
// an item that isn't a message header is left out. aDb must not be null.
inline std::vector<nsCOMPtr<nsIMsgDBHdr>> AllHeaders(nsIMsgDatabase* aDb) {
  std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
  nsCOMPtr<nsISimpleEnumerator> e;
  aDb->EnumerateMessages(getter_AddRefs(e));
  PRBool more = PR_FALSE;
  while (e && NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    if (hdr) hdrs.push_back(hdr);
  }
  return hdrs;
}

// The root of a "none" server over aMailDir, whose mbox files are there
// already; their folders are discovered by listing the root.
inline nsCOMPtr<nsIMsgFolder> LocalRoot(const std::string& aMailDir) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsIMsgFolder> root;
  if (!am) return root;
  am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("bench"), NS_LITERAL_CSTRING("none"),
                           getter_AddRefs(server));
  if (!server) return root;
  nsCOMPtr<nsILocalFile> path;
  NS_NewNativeLocalFile(nsCString(aMailDir.c_str()), PR_TRUE, getter_AddRefs(path));
  // The path is set before the root folder is asked for, so that the root is made over aMailDir. A
  // null result means that the account manager or the server could not be had.
  server->SetLocalPath(path);
  server->GetRootFolder(getter_AddRefs(root));
  return root;
}

// Looks at direct children only and compares names as UTF-8. The walk goes on after a match, so
// the last of several equal names is returned; null when there is none.
inline nsCOMPtr<nsIMsgFolder> ChildNamed(nsIMsgFolder* aRoot, const std::string& aName) {
  nsCOMPtr<nsIMsgFolder> found;
  nsCOMPtr<nsISimpleEnumerator> subs;
  aRoot->GetSubFolders(getter_AddRefs(subs));
  PRBool more = PR_FALSE;
  while (subs && NS_SUCCEEDED(subs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    subs->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> f = do_QueryInterface(item);
    nsString name;
    if (f) f->GetName(name);
    if (NS_ConvertUTF16toUTF8(name) == aName.c_str()) found = f;
  }
  return found;
}

// Builds the folder's summary by parsing its mbox; null when that fails.
inline nsCOMPtr<nsIMsgDatabase> BuildSummary(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (!local) return db;
  nsCOMPtr<Done> done = new Done();
  nsresult rv = local->GetDatabaseWithReparse(done, nullptr, getter_AddRefs(db));
  // This result means the parse has been started and will report to the listener. Events are
  // processed on this thread until it does, since nothing else here would let the parse go on; the
  // database is then asked for again. With any other result, what the first call gave is returned.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!done->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
    local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  return db;
}

// A benchmark's main: a fresh profile directory from aTemplate (removed
// at the end unless "--keep" is given), the mail modules registered, and
// aRun(directory, keep) between platform start and shutdown.
inline int Main(int aArgc, char** aArgv, const char* aTemplate, int (*aRun)(const std::string&, bool)) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  bool keep = aArgc > 1 && std::string(aArgv[1]) == "--keep";
  std::string tmpl = aTemplate;
  // mkdtemp writes the final name into tmpl itself, so it needs this writable copy, and dir is
  // valid only as long as tmpl is left alone.
  const char* dir = mkdtemp(tmpl.data());
  if (!dir) return 1;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  static const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule,      NS_RegisterMimeCodecModule,
                                               NS_RegisterMsgDBModule,     NS_RegisterMsgSessionModule,
                                               NS_RegisterMailModule,      NS_RegisterMailLocalModule,
                                               NS_RegisterMsgSearchModule, NS_RegisterMsgViewsModule};
  TW_SetProductModules(kModules, sizeof kModules / sizeof *kModules);
  if (NS_FAILED(TW_InitPlatform(options))) return 1;
  int status = aRun(dir, keep);
  // Shutdown comes before the removal, so the platform is finished with the profile when it is
  // deleted. A failed removal turns the exit status into 1.
  TW_ShutdownPlatform();
  if (!keep) {
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str()) != 0) status = 1;
  }
  return status;
}

}  // namespace viewsbench
