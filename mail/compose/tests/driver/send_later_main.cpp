// send-later: sends the identity's Unsent Messages as Send Unsent
// Messages does.
//
//   send-later --profile DIR --identity-from ADDR [--queue MBOX] [--through messenger|offline-manager]
//              [--pref N=V]... [--identity-pref N=V]...
//
// Prints "done" TRIED SENT STATUS, then "left" MESSAGE-ID for each message
// still queued, in key order. Sent through the messenger's Send Unsent
// Messages or the offline manager's going online, it prints "through"
// NAME in place of "done". Exit 0 when the run ended; 1 with
// "send-later: 0xCODE TEXT" when it could not start; 2 bad usage.
#include <string>
#include <vector>

#include "QueueDriverSupport.h"
#include "nsIIOService.h"
#include "nsIMessenger.h"
#include "nsIMsgOfflineManager.h"
#include "nsIMsgSendLater.h"

namespace {

// Parses the command line into one Args and runs the whole job as a callback on the started
// platform. The job finds the identity and its local folders, fills the unsent folder before any
// sending starts, then starts the send by one of three routes. Sending is asynchronous, so the job
// turns the thread's event loop until the route has ended: the direct route sets a flag in the
// listener, the other two have a busy attribute that is polled. The messages left are read from
// the folder afterwards, in the same way for all three routes.
const char kUsage[] =
    "usage: send-later --profile DIR --identity-from ADDR [--queue MBOX] [--through messenger|offline-manager]\n"
    "                  [--pref N=V]... [--identity-pref N=V]...\n"
    "Copies MBOX over the identity's Unsent Messages folder (else uses it as it stands) and sends every message\n"
    "in it. Output, tab-separated: \"done\" TRIED SENT STATUS (0 or the first failure as 0xCODE), then \"left\"\n"
    "MESSAGE-ID for each message still queued. With --through, the messenger's Send Unsent Messages or the\n"
    "offline manager going online sends them, and \"through\" NAME stands for the \"done\" line. Exit 0 when the run ended; 1 with \"send-later: 0xCODE TEXT\"\n"
    "on standard error when it could not start; 2 for bad usage.\n";

int Usage(const std::string& aWhy) {
  fprintf(stderr, "send-later: %s\n%s", aWhy.c_str(), kUsage);
  return 2;
}

struct Args {
  std::string profile, from, queue, through;
  std::vector<std::string> prefs, identityPrefs;
};

// Turns the end of an asynchronous send into fields that an event loop can poll. It is registered
// in the direct route alone; in the other two the fields keep their initial values, so no "done"
// line can be made from them.
class StopListener final : public nsIMsgSendLaterListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartSending(uint32_t) override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD OnStatus(const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnStopSending(nsresult aStatus, const PRUnichar*, uint32_t aTried, uint32_t aSent) override {
    done = true;
    status = aStatus;
    tried = aTried;
    sent = aSent;
    return NS_OK;
  }
  bool done = false;
  nsresult status = NS_OK;
  uint32_t tried = 0, sent = 0;

 private:
  // Private because the object is reference counted: it must live on the heap behind an nsRefPtr
  // and goes away with its last reference.
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIMsgSendLaterListener)

std::string Hex(nsresult aCode) {
  // Any success code prints as "0", not just NS_OK. A failure such as 0x80004005 takes ten
  // characters and the terminator, which fits the buffer.
  if (NS_SUCCEEDED(aCode)) return "0";
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08x", unsigned(aCode));
  return buf;
}

int Run(const Args& a) {
  using namespace queuedriver;
  nsresult rv = RegisterModules();
  if (NS_FAILED(rv)) return Failed("send-later", rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("send-later", rv);
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) return Failed("send-later", rv);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = IdentityFor(am, a.from, getter_AddRefs(identity));
  if (NS_FAILED(rv)) return Failed("send-later", rv);
  nsCOMPtr<nsIMsgIncomingServer> local;
  rv = PrepareLocalFolders(am, identity, getter_AddRefs(local));
  if (NS_FAILED(rv)) return Failed("send-later", rv);
  // The preferences go in before the sender is created and before a route starts, so that code
  // reading them from here on finds the command line's values.
  ApplyPrefs(a.prefs, a.identityPrefs, identity);

  nsCOMPtr<nsIMsgSendLater> sendLater = do_CreateInstance(NS_MSGSENDLATER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("send-later", rv);
  nsCOMPtr<nsIMsgFolder> unsent;
  rv = sendLater->GetUnsentMessagesFolder(identity, getter_AddRefs(unsent));
  // A call that succeeds but gives no folder would otherwise be reported with a success code, so
  // that case gets NS_ERROR_FAILURE.
  if (NS_FAILED(rv) || !unsent) return Failed("send-later", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsString name;
  unsent->GetName(name);
  nsCOMPtr<nsIMsgFolder> loaded;
  rv = LoadFolder(local, NS_ConvertUTF16toUTF8(name).get(), a.queue, getter_AddRefs(loaded));
  if (NS_FAILED(rv)) return Failed("send-later", rv);

  nsRefPtr<StopListener> listener = new StopListener();
  if (a.through == "messenger") {
    nsCOMPtr<nsIMessenger> messenger = do_CreateInstance(NS_MESSENGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Failed("send-later", rv);
    rv = messenger->SendUnsentMessages(identity, nullptr);
    if (NS_FAILED(rv)) return Failed("send-later", rv);
    // The loop sleeps until an event arrives and then asks again. A failing getter ends it just as
    // a false value does, and if the attribute is false at the first test no event is waited for.
    for (PRBool sending = PR_TRUE; NS_SUCCEEDED(messenger->GetSendingUnsentMsgs(&sending)) && sending;)
      NS_ProcessNextEvent(nullptr, PR_TRUE);
  } else if (a.through == "offline-manager") {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    nsCOMPtr<nsIMsgOfflineManager> manager = do_CreateInstance(NS_MSGOFFLINEMANAGER_CONTRACTID, &rv);
    // The second lookup overwrites rv, so a missing IO service shows up here as a null io and not
    // as a failed rv.
    if (NS_FAILED(rv) || !io) return Failed("send-later", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
    // Puts the process offline first, so that GoOnline has a change of state to make.
    io->SetOffline(PR_TRUE);
    // Raises the flag that the loop below polls.
    manager->SetInProgress(PR_TRUE);
    // The first argument asks for the unsent messages to be sent, the second declines the playback
    // of offline IMAP operations.
    rv = manager->GoOnline(PR_TRUE, PR_FALSE, nullptr);
    if (NS_FAILED(rv)) return Failed("send-later", rv);
    for (PRBool busy = PR_TRUE; NS_SUCCEEDED(manager->GetInProgress(&busy)) && busy;)
      NS_ProcessNextEvent(nullptr, PR_TRUE);
  } else {
    // The listener must be added before the send starts: a stop reported from inside
    // SendUnsentMessages would otherwise be missed, and the loop below would wait for a flag that
    // is never set.
    sendLater->AddListener(listener);
    rv = sendLater->SendUnsentMessages(identity);
    if (NS_FAILED(rv)) return Failed("send-later", rv);
    while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  }
  // A sent message moved to Trash may still be on its way.
  for (int idle = 0; idle < 50;) idle = NS_ProcessNextEvent(nullptr, PR_FALSE) ? 0 : idle + 1;
  if (a.through.empty())
    PrintLine({"done", std::to_string(listener->tried), std::to_string(listener->sent), Hex(listener->status)});
  else
    PrintLine({"through", a.through});
  std::vector<nsCOMPtr<nsIMsgDBHdr>> left;
  MessagesByKey(unsent, left);
  for (auto& hdr : left) {
    char* id = nullptr;
    hdr->GetMessageId(&id);
    PrintLine({"left", Field(id)});
    // The getter hands over an allocated string, so it is freed here once the line is printed.
    NS_Free(id);
  }
  // Writes the changed preferences to the profile's default file. Runs that return early with a
  // failure do not get here.
  if (nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID)) prefs->SavePrefFile(nullptr);
  return 0;
}

}  // namespace

// Apart from --help, an option takes the next argument as its value, whatever it looks like:
// "--profile --queue" makes "--queue" the profile. A repeated option replaces the earlier value,
// except for the two preference options, which add up in order.
int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return Usage("missing value after " + arg);
    std::string v = argv[++i];
    if (arg == "--profile") a.profile = v;
    else if (arg == "--identity-from") a.from = v;
    else if (arg == "--queue") a.queue = v;
    else if (arg == "--through") {
      if (v != "messenger" && v != "offline-manager") return Usage("--through wants messenger or offline-manager");
      a.through = v;
    }
    else if (arg == "--pref" || arg == "--identity-pref") {
      // The name may not be empty but the value may: "a=" and "a=b=c" pass, "a" and "=1" do not.
      if (v.find('=') == std::string::npos || v[0] == '=') return Usage(arg + " wants N=V");
      (arg == "--pref" ? a.prefs : a.identityPrefs).push_back(v);
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  if (a.profile.empty() || a.from.empty()) return Usage("--profile and --identity-from are needed");
  if (!a.queue.empty() && !fs::is_regular_file(a.queue)) return Usage("no such --queue file");
  return RunOnPlatform("send-later", a.profile, [&] { return Run(a); });
}
