// Writes an mbox of 10,000 messages, each with an empty keys header,
// rebuilds its summary through a Local Folders server, then adds and
// removes a keyword on all of them at once. Prints the seconds of each
// pass and fails (status 1) when the mbox changed size or the untagged
// file differs from the original.
//
//   localtags_bench [--messages N]
#include "../common/BenchUtil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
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

// Writes a mailbox while keeping the same bytes in memory, has the local folder build a summary of
// it, and hands one array of headers first to the add call and then to the remove call. The file
// is read back after each call and compared with the kept bytes to decide the exit status. The
// platform must be up before Run registers its modules, and the profile directory is deleted only
// after the shutdown. Setup trouble gives status 3; a failed pass or comparison gives 1.
std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The 81 blanks after the colon leave room for a keyword to be written in place, which is what
// lets Run expect an unchanged file size. Messages differ only in their number, so message 7 has
// the subject "message 7" and the text "body of message 7".
std::string MakeMbox(int aCount) {
  std::string keys = "X-Divovid-Keys:" + std::string(81, ' ') + "\n";
  std::string mbox;
  for (int i = 0; i < aCount; i++) {
    mbox += "From sender@example.org Thu Jan  1 10:00:00 2026\n";
    mbox += "From: Sender <sender@example.org>\n";
    mbox += "Subject: message " + std::to_string(i) + "\n";
    mbox += "Message-ID: <" + std::to_string(i) + "@example.org>\n";
    mbox += "X-Divovid-Status: 0001\n";
    mbox += keys;
    mbox += "\nbody of message " + std::to_string(i) + "\n\n";
  }
  return mbox;
}

int Run(const std::string& aDir, int aCount) {
  if (NS_FAILED(NS_RegisterMorkModule()) || NS_FAILED(NS_RegisterMsgDBModule()) ||
      NS_FAILED(NS_RegisterMsgSessionModule()) || NS_FAILED(NS_RegisterMailModule()) ||
      NS_FAILED(NS_RegisterMailLocalModule()))
    return 3;
  std::string mailDir = aDir + "/mail";
  mkdir(mailDir.c_str(), 0700);
  const std::string path = mailDir + "/box";
  const std::string original = MakeMbox(aCount);
  {
    // The inner scope closes the stream, so the whole mailbox has left its buffer before the
    // folder code opens the file.
    std::ofstream out(path, std::ios::binary);
    out << original;
  }
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (!am || NS_FAILED(am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("localtags"),
                                                NS_LITERAL_CSTRING("none"), getter_AddRefs(server))))
    return 3;
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString(mailDir.c_str()), PR_TRUE, getter_AddRefs(dir));
  server->SetLocalPath(dir);
  nsCOMPtr<nsIMsgFolder> root, folder;
  server->GetRootFolder(getter_AddRefs(root));
  if (!root) return 3;
  nsCOMPtr<nsISimpleEnumerator> children;
  root->GetSubFolders(getter_AddRefs(children));  // reads the directory
  root->GetChildNamed(NS_LITERAL_STRING("box"), getter_AddRefs(folder));
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
  if (!local) return 3;

  bench::Clock::time_point start = bench::Clock::now();
  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  // NS_ERROR_NOT_INITIALIZED here means that a parse is under way and its end comes through the
  // listener. The event loop has to run until then, and the second call fetches the database,
  // replacing rv for the check below.
  nsresult rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) return 3;
  printf("rebuild_seconds=%.6f\n", bench::Since(start));

  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    // PR_FALSE asks for a strong reference, so the array keeps the header alive once hdr leaves
    // scope.
    if (hdr) messages->AppendElement(hdr, PR_FALSE);
  }
  printf("messages=%zu\n", keys.size());

  start = bench::Clock::now();
  rv = folder->AddKeywordsToMessages(messages, NS_LITERAL_CSTRING("work"));
  printf("tag_seconds=%.6f\n", bench::Since(start));
  if (NS_FAILED(rv)) return 1;
  std::string tagged = ReadAll(path);
  start = bench::Clock::now();
  rv = folder->RemoveKeywordsFromMessages(messages, NS_LITERAL_CSTRING("work"));
  printf("untag_seconds=%.6f\n", bench::Since(start));
  if (NS_FAILED(rv)) return 1;
  std::string untagged = ReadAll(path);
  bool sizeKept = tagged.size() == original.size() && untagged.size() == original.size();
  bool restored = untagged == original;
  printf("size_unchanged=%d\nrestored=%d\n", int(sizeKept), int(restored));
  db = nullptr;
  root->Shutdown(PR_TRUE);
  // Without the last comparison, a tagging pass that wrote nothing would keep the size, match the
  // original and count as a success.
  return sizeKept && restored && tagged != original ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  if (argc == 3 && std::string(argv[1]) == "--messages") count = atoi(argv[2]);
  // mkdtemp fills in the X characters in place, so this has to be a writable array, and profile
  // points into it.
  char profileTemplate[] = "/tmp/localtags-bench-XXXXXX";
  const char* profile = mkdtemp(profileTemplate);
  if (!profile) return 3;
  nsPlatformInitOptions options;
  options.mProfileDir = profile;
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  int status = 3;
  if (NS_SUCCEEDED(TW_InitPlatform(options))) {
    status = Run(profile, count);
    fflush(stdout);
    TW_ShutdownPlatform();
  }
  // The overload with ec reports errors without throwing, so a failed removal leaves the status as
  // it is.
  std::filesystem::remove_all(profile, ec);
  return status;
}
