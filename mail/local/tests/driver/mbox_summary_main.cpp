// mbox-summary [--list] MBOX: rebuilds MBOX.msf beside MBOX the way a local
// folder rebuilds a missing summary (a folder bound to the file, its
// ParseFolder, the mailbox service's parse URL, the mailbox parser), commits
// it and, with --list, prints one line per header in key order:
// key, flags (hex), date (seconds), subject, author, message-id, separated
// by tabs. The platform runs on a scratch profile removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsFileFaults.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIRDFService.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgUtils.h"
#include "nsPosixFile.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsXPCOMInit.h"
#include "driver_fields.h"

namespace {

const char kName[] = "mbox-summary";

const char kUsage[] =
    "usage: mbox-summary [--list] MBOX\n"
    "  Rebuilds MBOX.msf beside MBOX. With --list, prints one line per message\n"
    "  in key order, tab-separated: KEY FLAGS(hex) DATE(seconds) SUBJECT AUTHOR MESSAGE-ID\n";

// To stderr with exit 2 for bad usage; to stdout with exit 0 when asked.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

int Fail(const std::string& aMessage) {
  fprintf(stderr, "%s: %s\n", kName, aMessage.c_str());
  return 1;
}

int CallFailed(const std::string& aWhat, nsresult aRv) {
  char code[16];
  snprintf(code, sizeof(code), "0x%08x", unsigned(aRv));
  return Fail(aWhat + " failed: " + code);
}


std::string TakeString(char* aValue) {
  std::string text = aValue ? aValue : "";
  NS_Free(aValue);
  return text;
}

int List(nsIMsgDatabase* aDb) {
  nsMsgKeyArray keys;
  nsresult rv = aDb->ListAllKeys(&keys);
  if (NS_FAILED(rv)) return CallFailed("ListAllKeys", rv);
  std::sort(keys.begin(), keys.end());
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    rv = aDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (NS_FAILED(rv) || !hdr) return CallFailed("GetMsgHdrForKey", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
    uint32_t flags = 0, date = 0;
    hdr->GetFlags(&flags);
    hdr->GetDateInSeconds(&date);
    char* subject = nullptr;
    char* author = nullptr;
    char* id = nullptr;
    hdr->GetSubject(&subject);
    hdr->GetAuthor(&author);
    hdr->GetMessageId(&id);
    std::string line = std::to_string(key);
    char hex[16];
    snprintf(hex, sizeof(hex), "%x", flags);
    line += std::string("\t") + hex + "\t" + std::to_string(date);
    line += "\t" + Field(TakeString(subject).c_str());
    line += "\t" + Field(TakeString(author).c_str());
    line += "\t" + Field(TakeString(id).c_str());
    line += "\n";
    if (fputs(line.c_str(), stdout) == EOF) return Fail("cannot write the listing");
  }
  return 0;
}

int Rebuild(const std::filesystem::path& aMbox, bool aList) {
  nsresult rv;
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSessionModule()) || NS_FAILED(rv = NS_RegisterMailModule()) ||
      NS_FAILED(rv = NS_RegisterMailLocalModule()))
    return CallFailed("registration", rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("account manager", rv);

  // A Local Folders server on the mbox's directory owns the folder; only
  // the one folder is ever looked at, so nothing else is made there.
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("mbox-summary"),
                                NS_LITERAL_CSTRING("none"), getter_AddRefs(server));
  if (NS_FAILED(rv)) return CallFailed("CreateIncomingServer", rv);
  nsCOMPtr<nsILocalFile> dir, mbox;
  if (NS_FAILED(rv = NS_NewNativeLocalFile(nsCString(aMbox.parent_path().c_str()), PR_TRUE, getter_AddRefs(dir))) ||
      NS_FAILED(rv = NS_NewNativeLocalFile(nsCString(aMbox.c_str()), PR_TRUE, getter_AddRefs(mbox))))
    return CallFailed("local file", rv);
  rv = server->SetLocalPath(dir);
  if (NS_FAILED(rv)) return CallFailed("SetLocalPath", rv);

  nsCString escaped;
  rv = MsgEscapeString(nsCString(aMbox.filename().c_str()), 0, escaped);
  if (NS_FAILED(rv)) return CallFailed("escape", rv);
  nsCString uri("mailbox://nobody@mbox-summary/");
  uri.Append(escaped);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("RDF service", rv);
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return CallFailed("folder", rv);
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(resource);
  if (!folder || !local) return CallFailed("folder", NS_ERROR_NO_INTERFACE);
  // Bound to the file itself, whatever path its name would give: the
  // server is found first, so nothing derives the path again later.
  nsCOMPtr<nsIMsgIncomingServer> owner;
  rv = folder->GetServer(getter_AddRefs(owner));
  if (NS_FAILED(rv) || owner != server) return CallFailed("GetServer", NS_FAILED(rv) ? rv : NS_ERROR_UNEXPECTED);
  folder->SetFilePath(mbox);

  // The old summary goes first: the folder then rebuilds a missing one.
  std::error_code ec;
  std::filesystem::path summary = aMbox;
  summary += ".msf";
  std::filesystem::remove(summary, ec);
  if (ec) return Fail(summary.string() + ": " + ec.message());

  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    if (NS_FAILED(listener->mStatus)) {
      folder->ForceDBClosed();
      std::filesystem::remove(summary, ec);
      return CallFailed("parse", listener->mStatus);
    }
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) {
    folder->ForceDBClosed();
    std::filesystem::remove(summary, ec);
    return CallFailed("rebuild", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  }
  PRBool valid = PR_FALSE;
  db->GetSummaryValid(&valid);
  if (!valid) return Fail("the rebuilt summary is not valid");
  rv = db->Commit(nsMsgDBCommitType::kLargeCommit);
  if (NS_FAILED(rv)) return CallFailed("commit", rv);
  int status = aList ? List(db) : 0;
  db = nullptr;
  folder->Shutdown(PR_TRUE);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Tests make a file unreadable this way, whoever runs them (modes do not
  // bind root): every open of the absolute path named fails.
  std::optional<tw::FileFaultScope> unreadable;
  if (const char* path = getenv("TW_TEST_UNREADABLE")) unreadable.emplace(std::string_view(path), EACCES);
  bool list = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") return Usage(true);
  if (!args.empty() && args[0] == "--list") {
    list = true;
    args.erase(args.begin());
  }
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage();

  std::error_code ec;
  std::filesystem::path mbox = std::filesystem::absolute(args[0], ec);
  if (ec) return Fail(args[0] + ": " + ec.message());
  struct stat st {};
  if (stat(mbox.c_str(), &st) != 0) return Fail(args[0] + ": " + strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail(args[0] + ": not a regular file");
  int fd = tw::OpenPath(mbox.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(args[0] + ": " + strerror(errno));
  close(fd);
  // Keys are 32-bit offsets of the envelope lines.
  if (uint64_t(st.st_size) > UINT32_MAX) return Fail(args[0] + ": too large for a summary (4 GiB or more)");

  char profileTemplate[] = "/tmp/mbox-summary-XXXXXX";
  const char* profile = mkdtemp(profileTemplate);
  if (!profile) return Fail(std::string("cannot make a scratch profile: ") + strerror(errno));
  nsPlatformInitOptions options;
  options.mProfileDir = profile;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  int status;
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    status = CallFailed("platform start-up", rv);
  } else {
    status = Rebuild(mbox, list);
    fflush(stdout);
    TW_ShutdownPlatform();
  }
  std::filesystem::remove_all(profile, ec);
  return status;
}
