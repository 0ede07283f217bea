// The large commit at the end of a header download, alone: a summary of
// 50,000 headers like those of an IMAP first sync (the sync bench's
// messages), committed in slices of 2,000 as the download goes, then the
// large commit that packs the whole file. Prints, as medians of the runs,
// the longest time one call or event on the committing thread took (the
// stall a main-thread timer would see), the time until the pack's last
// event, and the file size;
// checks the packed file reopens with every header.
//
//   pack_bench [--runs N] [--keep]
#include "../common/BenchUtil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsISimpleEnumerator.h"
#include "nsMailFoundationModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

const uint32_t kHeaders = 50000;
const uint32_t kSlice = 2000;

using bench::Clock;
using bench::Since;

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

nsresult OpenDB(const std::string& aMbox, bool aCreate, nsIMsgDatabase** aDB) {
  nsCOMPtr<nsILocalFile> mbox;
  nsresult rv = NS_NewNativeLocalFile(nsCString(aMbox.c_str()), true, getter_AddRefs(mbox));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return svc->OpenMailDBFromFile(mbox, aCreate, false, aDB);
}

struct RunResult {
  double longestCallMs = 0, totalMs = 0;
  bool ok = false;
};

RunResult OneRun(const std::string& aDir) {
  RunResult r;
  std::string mbox = aDir + "/INBOX";
  if (FILE* f = fopen(mbox.c_str(), "w")) fclose(f);
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_FAILED(OpenDB(mbox, true, getter_AddRefs(db))) || !db) return r;
  const uint32_t date = 1798797600;  // 1 Jan 2027 10:00 UTC
  for (uint32_t i = 0; i < kHeaders; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(db->CreateNewHdr(i + 1, getter_AddRefs(hdr))) || !hdr) return r;
    std::string sender = "Sender " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) + "@example.org>";
    std::string subject = "message number " + std::to_string(i);
    std::string id = "m" + std::to_string(i) + "@example.org";
    hdr->SetAuthor(sender.c_str());
    hdr->SetRecipients("bench@example.org");
    hdr->SetSubject(subject.c_str());
    hdr->SetMessageId(id.c_str());
    hdr->SetDate(PRTime(date) * PR_USEC_PER_SEC);
    hdr->SetUint32Property("dateReceived", date + i);
    hdr->SetMessageSize(1940 + i % 7);
    hdr->SetLineCount(27);
    hdr->SetCharset("us-ascii");
    hdr->SetFlags(0);
    if (NS_FAILED(db->AddNewHdrToDB(hdr, true))) return r;
    if ((i + 1) % kSlice == 0) db->Commit(nsMsgDBCommitType::kIncrementalCommit);
  }
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  if (info) info->SetFolderSize(kHeaders * 1943);
  auto start = Clock::now();
  nsresult rv = db->Commit(nsMsgDBCommitType::kLargeCommit);
  r.longestCallMs = Since(start) * 1000;
  // A long pack goes on in later events of this thread: each is a stall
  // of its own.
  for (;;) {
    auto event = Clock::now();
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) break;
    r.longestCallMs = std::max(r.longestCallMs, Since(event) * 1000);
  }
  r.totalMs = Since(start) * 1000;
  db->Close(false);
  db = nullptr;

  // Every header is in the packed file.
  if (NS_FAILED(rv) || NS_FAILED(OpenDB(mbox, false, getter_AddRefs(db))) || !db) return r;
  uint32_t count = 0;
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  db->EnumerateMessages(getter_AddRefs(hdrs));
  PRBool more = false;
  while (hdrs && NS_SUCCEEDED(hdrs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    hdrs->GetNext(getter_AddRefs(item));
    ++count;
  }
  db->Close(false);
  r.ok = count == kHeaders;
  if (!r.ok) fprintf(stderr, "pack_bench: %u headers read back\n", count);
  return r;
}

const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterMailFoundationModule,
                                      NS_RegisterMimeCodecModule, NS_RegisterMsgDBModule};

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool keep = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    else if (!strcmp(argv[i], "--keep")) keep = true;
    else {
      fprintf(stderr, "usage: %s [--runs N] [--keep]\n", argv[0]);
      return 1;
    }
  }
  char tmpl[] = "/tmp/tw-pack-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  std::string profile = root + "/profile";
  mkdir(profile.c_str(), 0700);
  TW_SetProductModules(kModules, sizeof kModules / sizeof kModules[0]);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "pack_bench: platform start-up failed\n");
    return 2;
  }
  std::vector<double> longest, total;
  bool ok = true;
  for (int run = 0; run < runs && ok; run++) {
    std::string dir = root + "/run" + std::to_string(run);
    mkdir(dir.c_str(), 0700);
    RunResult r = OneRun(dir);
    ok = r.ok;
    longest.push_back(r.longestCallMs);
    total.push_back(r.totalMs);
    fprintf(stderr, "run %d: longest call or event %.1f ms, pack %.1f ms\n", run + 1, r.longestCallMs, r.totalMs);
  }
  TW_ShutdownPlatform();
  // Measured once every summary is closed: the packed file's rename may
  // run on after its commit returned.
  struct stat st;
  long bytes = stat((root + "/run0/INBOX.msf").c_str(), &st) == 0 ? long(st.st_size) : -1;
  if (!keep) std::filesystem::remove_all(root);
  if (!ok) {
    fprintf(stderr, "pack_bench: a run failed\n");
    return 1;
  }
  printf("pack of a %u-header summary (%ld bytes), medians of %d: longest call or event on the committing thread "
         "%.1f ms (goal <= 50: %s), whole pack %.1f ms\n",
         kHeaders, bytes, runs, Median(longest), Median(longest) <= 50 ? "met" : "MISSED", Median(total));
  return 0;
}
