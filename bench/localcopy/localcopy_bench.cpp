// Writes an mbox of 10,000 messages of about 50 KB each, then copies all
// of them to a second local folder and moves them from the first to a
// third, through the copy service as the folder pane does. Beside each
// run, a plain copy of the same byte ranges (read and write, 64 KB at a
// time) is timed; everything is written back to disk before each run.
// A move must sync its copies before it deletes the sources, or a crash
// loses the mail: its goal is set against a plain copy that ends with an
// fsync of its output, and its ratio to the unsynced copy is printed beside.
// Prints the seconds, the ratios and the peak memory; fails (status 1)
// when a destination does not hold every message whole.
//
//   localcopy_bench [--messages N] [--size BYTES]
#include "../common/BenchUtil.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsISimpleEnumerator.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsXPCOMInit.h"

namespace {

class CopyDone final : public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString& aId) override {
    aId.Truncate();
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }
  bool done = false;
  nsresult status = NS_ERROR_UNEXPECTED;

 private:
  ~CopyDone() = default;
};
NS_IMPL_ISUPPORTS(CopyDone, nsIMsgCopyServiceListener)

// Realistic enough: a header block of a dozen lines, a base64-looking
// body, and now and then a body line the mbox escapes.
void WriteMbox(const std::string& aPath, int aCount, size_t aSize) {
  std::ofstream out(aPath, std::ios::binary);
  std::string line(76, 'A');
  for (int i = 0; i < aCount; i++) {
    std::string m = "From sender@example.org Thu Jan  1 10:00:00 2026\n";
    m += "X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n";
    m += "Return-Path: <sender@example.org>\nReceived: from mx.example.org by mail.example.net\n";
    m += "From: Sender <sender@example.org>\nTo: Reader <reader@example.net>\n";
    m += "Subject: message " + std::to_string(i) + "\n";
    m += "Message-ID: <" + std::to_string(i) + "@example.org>\nDate: Thu, 1 Jan 2026 10:00:00 +0000\n";
    m += "MIME-Version: 1.0\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n";
    for (size_t n = 0; m.size() < aSize; n++) {
      for (size_t k = 0; k < line.size(); k++) line[k] = char('A' + (i + n + k) % 26);
      m += (n % 200 == 7) ? ">From the archive\n" : line + "\n";
    }
    m += "\n";
    out << m;
  }
}

nsCOMPtr<nsIMsgDatabase> Summary(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (!local) return nullptr;
  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    db = nullptr;
    local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  return db;
}

struct Range {
  uint32_t offset, size;
};

// The baseline: the same byte ranges read and written with a 64 KB buffer,
// with aSync the output written back to disk before it is closed.
bool PlainCopy(const std::string& aFrom, const std::string& aTo, const std::vector<Range>& aRanges, bool aSync) {
  int in = open(aFrom.c_str(), O_RDONLY);
  int out = open(aTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) return false;
  std::vector<char> buffer(65536);
  bool ok = true;
  for (const Range& r : aRanges) {
    uint64_t at = r.offset, left = r.size;
    while (ok && left) {
      ssize_t got = pread(in, buffer.data(), std::min<uint64_t>(left, buffer.size()), off_t(at));
      if (got <= 0 || write(out, buffer.data(), size_t(got)) != got) ok = false;
      at += uint64_t(got);
      left -= uint64_t(got);
    }
  }
  close(in);
  if (ok && aSync && fsync(out) != 0) ok = false;
  return close(out) == 0 && ok;
}

double TimedCopy(nsIMsgFolder* aSrc, nsIMsgFolder* aDst, nsIArray* aMessages, bool aMove, bool& aOk) {
  sync();
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsCOMPtr<CopyDone> done = new CopyDone();
  bench::Clock::time_point start = bench::Clock::now();
  aOk = copyService &&
        NS_SUCCEEDED(copyService->CopyMessages(aSrc, aMessages, aDst, aMove, done, nullptr, PR_FALSE));
  while (aOk && !done->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  double seconds = bench::Since(start);
  aOk = aOk && NS_SUCCEEDED(done->status);
  return seconds;
}

int64_t FileSize(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int Run(const std::string& aDir, int aCount, size_t aSize) {
  if (NS_FAILED(NS_RegisterMorkModule()) || NS_FAILED(NS_RegisterMsgDBModule()) ||
      NS_FAILED(NS_RegisterMsgSessionModule()) || NS_FAILED(NS_RegisterMailModule()) ||
      NS_FAILED(NS_RegisterMailLocalModule()))
    return 3;
  const std::string mailDir = aDir + "/mail";
  mkdir(mailDir.c_str(), 0700);
  WriteMbox(mailDir + "/Src", aCount, aSize);
  for (const char* name : {"Copied", "Moved"}) std::ofstream(mailDir + "/" + name, std::ios::binary);
  const int64_t srcSize = FileSize(mailDir + "/Src");

  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (!am || NS_FAILED(am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("localcopy"),
                                                NS_LITERAL_CSTRING("none"), getter_AddRefs(server))))
    return 3;
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString(mailDir.c_str()), PR_TRUE, getter_AddRefs(dir));
  server->SetLocalPath(dir);
  nsCOMPtr<nsIMsgFolder> root, src, copied, moved;
  server->GetRootFolder(getter_AddRefs(root));
  if (!root) return 3;
  nsCOMPtr<nsISimpleEnumerator> children;
  root->GetSubFolders(getter_AddRefs(children));
  root->GetChildNamed(NS_LITERAL_STRING("Src"), getter_AddRefs(src));
  root->GetChildNamed(NS_LITERAL_STRING("Copied"), getter_AddRefs(copied));
  root->GetChildNamed(NS_LITERAL_STRING("Moved"), getter_AddRefs(moved));
  nsCOMPtr<nsIMsgDatabase> srcDB = Summary(src);
  if (!srcDB || !Summary(copied) || !Summary(moved)) return 3;

  nsMsgKeyArray keys;
  srcDB->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
  std::vector<Range> ranges;
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    srcDB->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (!hdr) continue;
    uint32_t size = 0;
    hdr->GetMessageSize(&size);
    ranges.push_back({key, size});
    messages->AppendElement(hdr, PR_FALSE);
  }
  printf("messages=%zu\nmbox_bytes=%lld\n", ranges.size(), (long long)srcSize);
  long rssBefore = bench::StatusKB("VmRSS");

  // Each run starts with nothing left to write back, and each has its
  // own plain copy just before it, under the same conditions.
  const std::string plain = aDir + "/plain-copy";
  auto timedPlain = [&](bool& aOk, bool aSync) {
    sync();
    bench::Clock::time_point start = bench::Clock::now();
    aOk = PlainCopy(mailDir + "/Src", plain, ranges, aSync);
    double seconds = bench::Since(start);
    sync();
    unlink(plain.c_str());
    sync();
    return seconds;
  };
  bool plainOk = false, plainOk2 = false, syncedOk = false, copyOk = false, moveOk = false;
  double plainSeconds = timedPlain(plainOk, false);
  double copySeconds = TimedCopy(src, copied, messages, false, copyOk);
  double plainSeconds2 = timedPlain(plainOk2, false);
  double syncedSeconds = timedPlain(syncedOk, true);
  double moveSeconds = TimedCopy(src, moved, messages, true, moveOk);
  plainOk = plainOk && plainOk2 && syncedOk;

  // Mbox to mbox: the bytes arrive unchanged, one summary entry each.
  bool whole = FileSize(mailDir + "/Copied") == srcSize && FileSize(mailDir + "/Moved") == srcSize;
  nsMsgKeyArray copiedKeys, movedKeys, left;
  nsCOMPtr<nsIMsgDatabase> copiedDB = Summary(copied), movedDB = Summary(moved);
  if (copiedDB) copiedDB->ListAllKeys(&copiedKeys);
  if (movedDB) movedDB->ListAllKeys(&movedKeys);
  srcDB->ListAllKeys(&left);
  bool counted = copiedKeys.size() == ranges.size() && movedKeys.size() == ranges.size() && left.empty();

  printf("plain_seconds=%.6f\ncopy_seconds=%.6f\nplain_before_move_seconds=%.6f\nmove_seconds=%.6f\n",
         plainSeconds, copySeconds, plainSeconds2, moveSeconds);
  printf("plain_synced_before_move_seconds=%.6f\n", syncedSeconds);
  if (plainSeconds > 0) printf("copy_ratio=%.2f\n", copySeconds / plainSeconds);
  if (syncedSeconds > 0) printf("move_ratio=%.2f\nmove_ratio_goal=2.00\n", moveSeconds / syncedSeconds);
  // How much of the move is the disk: against a copy that does not wait for it.
  if (plainSeconds2 > 0) printf("move_ratio_to_unsynced_plain=%.2f\n", moveSeconds / plainSeconds2);
  printf("rss_before_kb=%ld\npeak_rss_kb=%ld\n", rssBefore, bench::StatusKB("VmHWM"));
  printf("copy_ok=%d\nmove_ok=%d\nwhole=%d\ncounted=%d\n", int(copyOk), int(moveOk), int(whole), int(counted));
  srcDB = copiedDB = movedDB = nullptr;
  root->Shutdown(PR_TRUE);
  return plainOk && copyOk && moveOk && whole && counted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  size_t size = 50000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--messages") count = atoi(argv[i + 1]);
    else if (arg == "--size") size = size_t(atol(argv[i + 1]));
  }
  char profileTemplate[] = "/tmp/localcopy-bench-XXXXXX";
  const char* profile = mkdtemp(profileTemplate);
  if (!profile) return 3;
  nsPlatformInitOptions options;
  options.mProfileDir = profile;
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  int status = 3;
  if (NS_SUCCEEDED(TW_InitPlatform(options))) {
    status = Run(profile, count, size);
    fflush(stdout);
    TW_ShutdownPlatform();
  }
  std::filesystem::remove_all(profile, ec);
  return status;
}
