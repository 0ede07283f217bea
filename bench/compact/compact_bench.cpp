// Compacting a large local mbox: the folder compactor rewrites it without
// the deleted fifth of its messages (headers mended, a new summary made,
// the result swapped in) against `cp` of the same file, both with a warm
// cache. The compactor syncs the new store before it replaces the old one,
// as it must to lose nothing in a crash, so the goal is set against `cp`
// followed by an fsync of the copy; the ratio to `cp` alone is printed
// beside it. Prints seconds and MB/s of each, the ratios and the compactor's
// processor time and peak memory, also for a quarter of the size, to show
// whether memory grows with the folder. The mbox is made in a process of
// its own and is on disk before the timings.
//
// The mbox is generated from a seed: messages of 1 KB to 64 KB with
// status and keywords lines, Received chains, quoted text and base64
// attachments; every fifth message is left out of the summary.
//
//   compact_bench [--mb N] [--seed S] [--dir D]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/BenchUtil.h"
#include "nsComponentManagerUtils.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgMessageService.h"
#include "nsIStreamListener.h"
#include "nsIStringStream.h"
#include "nsMailModule.h"
#include "nsModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

using bench::Rng;

const char* const kWords[] = {"meeting", "report", "budget", "release", "weekly", "update", "question", "invoice",
                              "travel",  "plans",  "review", "server",  "backup", "draft",  "notes",    "project"};

struct Message {
  uint64_t offset;
  uint32_t size, statusOffset;
  bool kept;
};

std::string MakeMessage(Rng& r, uint32_t aIndex, uint32_t* aStatusOffset) {
  std::string m = "From - Thu Dec 31 12:00:00 2026\n";
  *aStatusOffset = uint32_t(m.size());
  m += "X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n";
  if (r.Below(2)) m += "X-Divovid-Keys: " + std::string(80, ' ') + "\n";
  for (uint32_t i = 0, n = 1 + r.Below(5); i < n; i++)
    m += "Received: from relay" + std::to_string(r.Below(90)) + ".example.net (relay.example.net [192.0.2." +
         std::to_string(r.Below(250)) + "])\n\tby mx.example.org with ESMTPS id " + std::to_string(r.Next()) + "\n";
  m += "From: Sender " + std::to_string(r.Below(500)) + " <sender@example.com>\nTo: reader@example.org\n";
  m += "Subject: " + std::string(kWords[r.Below(16)]) + " " + kWords[r.Below(16)] + " #" + std::to_string(aIndex) + "\n";
  m += "Message-ID: <" + std::to_string(r.Next()) + "@example.com>\nDate: Thu, 31 Dec 2026 12:00:00 +0000\n";
  m += "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n\n";
  uint32_t want = 1024 + (r.Below(8) ? r.Below(8 * 1024) : r.Below(64 * 1024));
  while (m.size() < want) {
    if (r.Below(10) == 0) {
      for (int i = 0; i < 20 && m.size() < want; i++) {
        std::string line;
        for (int j = 0; j < 76; j++) line += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[r.Below(64)];
        m += line + "\n";
      }
    } else {
      std::string line = r.Below(4) ? "" : "> ";
      while (line.size() < 70) line += std::string(kWords[r.Below(16)]) + " ";
      m += line + "\n";
    }
  }
  m += "\n";
  return m;
}

std::vector<Message> Generate(const std::string& aPath, uint64_t aBytes, uint64_t aSeed) {
  Rng r{aSeed};
  std::vector<Message> messages;
  FILE* f = fopen(aPath.c_str(), "wb");
  if (!f) return messages;
  uint64_t at = 0;
  for (uint32_t i = 0; at < aBytes; i++) {
    uint32_t statusOffset = 0;
    std::string m = MakeMessage(r, i, &statusOffset);
    fwrite(m.data(), 1, m.size(), f);
    messages.push_back({at, uint32_t(m.size()), statusOffset, i % 5 != 4});
    at += m.size();
  }
  fclose(f);
  return messages;
}

nsCOMPtr<nsILocalFile> LocalFile(const std::string& aPath) {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
  return file;
}

nsCOMPtr<nsIMsgDatabase> OpenSummary(const std::string& aMbox, bool aCreate) {
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  if (service) service->OpenMailDBFromFile(LocalFile(aMbox), aCreate, aCreate, getter_AddRefs(db));
  return db;
}

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

class BenchFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit BenchFolder(const std::string& aMbox) : mMbox(aMbox) {}
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aDB) override {
    if (!mDB) mDB = OpenSummary(mMbox, false);
    if (!mDB) return NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
    NS_ADDREF(*aDB = mDB);
    return NS_OK;
  }
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDB) override {
    nsresult rv = GetMsgDatabase(nullptr, aDB);
    return NS_FAILED(rv) ? rv : (*aDB)->GetDBFolderInfo(aInfo);
  }
  NS_IMETHOD ForceDBClosed() override {
    if (mDB) mDB->ForceClosed();
    mDB = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override {
    LocalFile(mMbox).forget(aPath);
    return NS_OK;
  }
  NS_IMETHOD GetBaseMessageURI(nsACString& aURI) override {
    aURI.Assign(("compactbench-message://" + mMbox).c_str());
    return NS_OK;
  }
  NS_IMETHOD GetLocked(PRBool* aLocked) override {
    *aLocked = mHolder != nullptr;
    return NS_OK;
  }
  NS_IMETHOD AcquireSemaphore(nsISupports* aHolder) override {
    mHolder = aHolder;
    return NS_OK;
  }
  NS_IMETHOD ReleaseSemaphore(nsISupports*) override {
    mHolder = nullptr;
    return NS_OK;
  }
  NS_IMETHOD TestSemaphore(nsISupports* aHolder, PRBool* aResult) override {
    *aResult = mHolder == aHolder;
    return NS_OK;
  }
  NS_IMETHOD GetDBTransferInfo(nsIDBFolderInfo** aInfo) override {
    *aInfo = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetDBTransferInfo(nsIDBFolderInfo*) override { return NS_OK; }
  NS_IMETHOD NotifyCompactCompleted() override {
    done = true;
    return NS_OK;
  }
  NS_IMETHOD ThrowAlertMsg(const char* aName, nsIMsgWindow*) override {
    fprintf(stderr, "alert %s\n", aName);
    return NS_OK;
  }
  NS_IMETHOD GetStringWithFolderNameFromBundle(const char*, nsAString& aText) override {
    aText.Truncate();
    return NS_OK;
  }
  std::string mMbox;
  nsCOMPtr<nsIMsgDatabase> mDB;
  nsISupports* mHolder = nullptr;
  bool done = false;

 private:
  ~BenchFolder() = default;
};
NS_IMPL_ISUPPORTS(BenchFolder, nsIMsgFolder)

class ServiceStubs : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};

// Streams the messages from the mbox by their summary offsets, 64 KiB at
// a time, as the mailbox service's copy does.
class MboxCopyService final : public ServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aFolder,
                          nsIStreamListener* aListener, PRBool, nsIUrlListener*, nsIMsgWindow*, nsIURI**) override {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    int fd = open(static_cast<BenchFolder*>(aFolder)->mMbox.c_str(), O_RDONLY);
    nsCOMPtr<nsICopyMessageStreamListener> copier = do_QueryInterface(aListener);
    nsresult status = fd >= 0 && db ? NS_OK : NS_ERROR_FAILURE;
    std::vector<char> buf(64 * 1024);
    nsCOMPtr<nsIStringInputStream> stream = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID);
    if (!stream) status = NS_ERROR_FAILURE;
    for (uint32_t i = 0; i < aNumKeys && NS_SUCCEEDED(status); ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->GetMsgHdrForKey(aKeys[i], getter_AddRefs(hdr));
      uint32_t offset = 0, size = 0;
      hdr->GetMessageOffset(&offset);
      hdr->GetMessageSize(&size);
      copier->StartMessage();
      for (uint32_t done = 0; done < size && NS_SUCCEEDED(status);) {
        ssize_t got = pread(fd, buf.data(), std::min<size_t>(buf.size(), size - done), off_t(offset) + done);
        if (got <= 0) {
          status = NS_ERROR_FAILURE;
          break;
        }
        // The bytes are lent, not copied: a file pump hands its reader the
        // file's bytes just as directly.
        stream->ShareData(buf.data(), int32_t(got));
        status = aListener->OnDataAvailable(nullptr, nullptr, stream, done, uint32_t(got));
        done += uint32_t(got);
      }
      if (NS_SUCCEEDED(status) && i + 1 < aNumKeys) copier->EndCopy(nullptr, NS_OK);
    }
    if (fd >= 0) close(fd);
    aListener->OnStopRequest(nullptr, nullptr, status);
    return NS_OK;
  }

 private:
  ~MboxCopyService() = default;
};
NS_IMPL_ISUPPORTS(MboxCopyService, nsIMsgMessageService)
NS_GENERIC_FACTORY_CONSTRUCTOR(MboxCopyService)
const nsModuleComponentInfo kService[] = {
    {"compaction bench message service", {0x2b7e4f10, 0x6c3a, 0x4d21, {0x9a, 0x0e, 0x51, 0xc8, 0x33, 0x7d, 0xe2, 0x14}},
     "@zoduvid.ezu/messenger/messageservice;1?type=compactbench-message", MboxCopyServiceConstructor, nullptr,
     nullptr},
};
const nsModuleInfo kServiceModule = {"compaction bench", kService, NS_MODULE_COUNT(kService), nullptr};

uint64_t FileSize(const std::string& aPath) {
  struct stat st;
  return stat(aPath.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

void WarmCache(const std::string& aPath) {
  int fd = open(aPath.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  while (fd >= 0 && read(fd, buf.data(), buf.size()) > 0) {
  }
  if (fd >= 0) close(fd);
}

// With aSync, the copy is also written back to disk before the clock stops.
double RunCp(const std::string& aFrom, const std::string& aTo, bool aSync) {
  auto start = bench::Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/cp", "cp", aFrom.c_str(), aTo.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (aSync) {
    int fd = open(aTo.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) status = 1;
    if (fd >= 0) close(fd);
  }
  double t = bench::Since(start);
  unlink(aTo.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

double CpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void SyncFile(const std::string& aPath) {
  int fd = open(aPath.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool InitPlatform(const std::string& aDir) {
  std::string profile = aDir + "/profile";
  mkdir(profile.c_str(), 0700);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  return NS_SUCCEEDED(TW_InitPlatform(options)) && NS_SUCCEEDED(NS_RegisterMorkModule()) &&
         NS_SUCCEEDED(NS_RegisterMsgDBModule()) && NS_SUCCEEDED(NS_RegisterMailModule()) &&
         NS_SUCCEEDED(NS_RegisterStaticModule(kServiceModule));
}

// The mbox and its summary, made in a process of their own so that the
// compaction's peak memory is its own. Both are on disk when this returns:
// the write-back of the generated gigabyte does not run into the timings.
int Prepare(const std::string& aDir, uint64_t aBytes, uint64_t aSeed) {
  std::string mbox = aDir + "/Inbox";
  if (!InitPlatform(aDir)) return 2;
  std::vector<Message> messages = Generate(mbox, aBytes, aSeed);
  uint64_t kept = 0;
  {
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mbox, true);
    if (!db) return 3;
    for (const Message& m : messages) {
      if (!m.kept) continue;
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (NS_FAILED(db->CreateNewHdr(nsMsgKey(m.offset), getter_AddRefs(hdr)))) return 3;
      hdr->SetMessageSize(m.size);
      hdr->SetStatusOffset(m.statusOffset);
      hdr->SetFlags(0x1);
      hdr->SetMessageOffset(uint32_t(m.offset));
      db->AddNewHdrToDB(hdr, PR_FALSE);
      kept += m.size;
    }
    db->SetSummaryValid(PR_TRUE);
    if (NS_FAILED(db->Close(PR_TRUE))) return 3;
  }
  SyncFile(mbox);
  SyncFile(mbox + ".msf");
  FILE* facts = fopen((aDir + "/facts").c_str(), "w");
  if (!facts) return 3;
  fprintf(facts, "%zu %llu\n", messages.size(), (unsigned long long)kept);
  return fclose(facts) == 0 ? 0 : 3;
}

int RunOne(const std::string& aDir) {
  std::string mbox = aDir + "/Inbox";
  size_t count = 0;
  unsigned long long kept = 0;
  FILE* facts = fopen((aDir + "/facts").c_str(), "r");
  if (!facts || fscanf(facts, "%zu %llu", &count, &kept) != 2) return 3;
  fclose(facts);
  if (!InitPlatform(aDir)) return 2;
  uint64_t size = FileSize(mbox);
  WarmCache(mbox);
  double cp = RunCp(mbox, aDir + "/copy", false);
  SyncFile(mbox);  // cp's write-back is not ours to wait for
  WarmCache(mbox);
  double cpSync = RunCp(mbox, aDir + "/copy", true);
  WarmCache(mbox);
  long before = bench::StatusKB("VmRSS");
  double cpuBefore = CpuSeconds();
  auto start = bench::Clock::now();
  nsRefPtr<BenchFolder> folder = new BenchFolder(mbox);
  {
    nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID);
    if (!compactor || NS_FAILED(compactor->Compact(folder, PR_FALSE, nullptr))) return 4;
  }
  while (!folder->done) NS_ProcessNextEvent(nullptr, PR_FALSE);
  folder->ForceDBClosed();
  double ours = bench::Since(start);
  double cpu = CpuSeconds() - cpuBefore;
  long peak = bench::StatusKB("VmHWM");
  uint64_t after = FileSize(mbox);
  double mb = double(size) / 1e6;
  printf("  %.0f MB, %zu messages, %.1f%% kept bytes; result %.0f MB (%s)\n", mb, count,
         100.0 * double(kept) / double(size), double(after) / 1e6, after >= kept && after < size ? "ok" : "WRONG");
  printf("  compact: %.2f s (%.0f MB/s)   cp: %.2f s (%.0f MB/s)   cp then fsync: %.2f s (%.0f MB/s)\n", ours,
         mb / ours, cp, mb / cp, cpSync, mb / cpSync);
  printf("  ratio to cp then fsync %.2fx (goal <= 2x); to cp alone %.2fx\n", cpSync > 0 ? ours / cpSync : 0.0,
         cp > 0 ? ours / cp : 0.0);
  // On a busy machine the processor time is the steadier figure.
  printf("  compaction processor time %.2f s; peak memory %ld MB (%ld MB before compacting; goal <= 64 MB at 1 GB)\n",
         cpu, peak / 1024, before / 1024);
  unlink(mbox.c_str());
  unlink((mbox + ".msf").c_str());
  return 0;
}

// Runs aStep in a child process; its exit status, or 1 when it died.
template <class Step>
int InChild(Step aStep) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int status = aStep();
    fflush(stdout);
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mb = 1024, seed = 1;
  std::string dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mb") mb = strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--seed") seed = strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--dir") dir = argv[i + 1];
  }
  char tmpl[4096];
  snprintf(tmpl, sizeof tmpl, "%s/compact-bench-XXXXXX", dir.c_str());
  if (!mkdtemp(tmpl)) return 1;
  int rc = 0;
  for (uint64_t size : {mb / 4, mb}) {
    printf("compacting %llu MB with a fifth deleted:\n", (unsigned long long)size);
    int status = InChild([&] { return Prepare(tmpl, size * 1000 * 1000, seed); });
    if (!status) status = InChild([&] { return RunOne(tmpl); });
    if (status) {
      printf("  failed (%d)\n", status);
      rc = 1;
    }
  }
  std::string cleanup = std::string("rm -rf '") + tmpl + "'";
  if (system(cleanup.c_str()) != 0) rc = 1;
  return rc;
}
