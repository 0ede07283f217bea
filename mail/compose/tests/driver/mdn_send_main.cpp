// mdn-send: answers the return-receipt request of one message of a local
// folder as the message pane does when the message is shown.
//
//   mdn-send --profile DIR --identity-from ADDR --source MBOX --message N [--folder NAME]
//            [--disposition displayed|dispatched|processed|deleted|denied|failed] [--automatic]
//            [--answer yes|no] [--pref N=V]... [--identity-pref N=V]...
//
// Prints DECISION WORD REQUESTER (the last two "-" without a report). Exit
// 0 when Process ended and any report was accepted; 1 with "mdn-send:
// 0xCODE TEXT" when sending failed; 2 bad usage.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QueueDriverSupport.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsMsgMdnGenerator.h"

namespace {

const char kUsage[] =
    "usage: mdn-send --profile DIR --identity-from ADDR --source MBOX --message N [--folder NAME]\n"
    "                [--disposition displayed|dispatched|processed|deleted|denied|failed] [--automatic]\n"
    "                [--answer yes|no] [--pref N=V]... [--identity-pref N=V]...\n"
    "Copies MBOX over the Local Folders folder NAME (Inbox) and answers the return-receipt request of\n"
    "message N (1-based) as shown with the disposition (displayed); the prompt answers --answer (no).\n"
    "Output: DECISION (none, auto, asked-yes, asked-no), the disposition sent and the requester, the last\n"
    "two \"-\" without a report. Exit 0 when done; 1 with \"mdn-send: 0xCODE TEXT\" when sending failed;\n"
    "2 for bad usage.\n";

// Returns the bad-usage exit status, so that main can print the reason and leave with a single
// return statement.
int Usage(const std::string& aWhy) {
  fprintf(stderr, "mdn-send: %s\n%s", aWhy.c_str(), kUsage);
  return 2;
}

// The numbers are what Run hands to Process. The keys also serve main as the list of accepted
// --disposition words, so a word added here is accepted without another change. Run looks the word
// up with at(), which throws for an unknown key, so the default in Args has to stay one of these.
const std::map<std::string, int32_t> kDispositions = {{"displayed", 0}, {"dispatched", 1}, {"processed", 2},
                                                      {"deleted", 3},   {"denied", 4},     {"failed", 5}};

// Holds the parsed command line, with the defaults for options left out. A message of 0 is no
// valid choice, and main insists on --message before Run sees it. Both preference lists keep the
// raw N=V strings, because the identity they may apply to is only found in Run.
struct Args {
  std::string profile, from, source, folder = "Inbox", disposition = "displayed", answer = "no";
  long message = 0;
  bool automatic = false;
  std::vector<std::string> prefs, identityPrefs;
};

// The message pane's window as far as a receipt needs it: its prompt.
class PromptWindow final : public nsIMsgWindow {
 public:
  NS_DECL_ISUPPORTS
  explicit PromptWindow(QuietPrompts* aPrompt) : mPrompt(aPrompt) {}
  // The setters accept a value and drop it, and the getters other than the prompt's answer null,
  // empty or false, so nothing set on this window can be read back.
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** a) override { return Null(a); }
  NS_IMETHOD SetStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }
  NS_IMETHOD GetWindowCommands(nsIMsgWindowCommands** a) override { return Null(a); }
  NS_IMETHOD SetWindowCommands(nsIMsgWindowCommands*) override { return NS_OK; }
  NS_IMETHOD GetMsgHeaderSink(nsIMsgHeaderSink** a) override { return Null(a); }
  NS_IMETHOD SetMsgHeaderSink(nsIMsgHeaderSink*) override { return NS_OK; }
  NS_IMETHOD GetTransactionManager(nsITransactionManager** a) override { return Null(a); }
  NS_IMETHOD SetTransactionManager(nsITransactionManager*) override { return NS_OK; }
  NS_IMETHOD GetOpenFolder(nsIMsgFolder** a) override { return Null(a); }
  NS_IMETHOD SetOpenFolder(nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD GetRootDocShell(nsIDocShell** a) override { return Null(a); }
  NS_IMETHOD SetRootDocShell(nsIDocShell*) override { return NS_OK; }
  NS_IMETHOD DisplayHTMLInMessagePane(const nsAString&, const nsAString&, PRBool) override { return NS_OK; }
  // The out parameter carries its own reference, as XPCOM getters do, so the caller releases it
  // independently of mPrompt.
  NS_IMETHOD GetPromptDialog(nsIPrompt** a) override {
    NS_IF_ADDREF(*a = static_cast<nsIPrompt*>(mPrompt.get()));
    return NS_OK;
  }
  NS_IMETHOD GetMailCharacterSet(nsACString& a) override {
    a.Truncate();
    return NS_OK;
  }
  NS_IMETHOD SetMailCharacterSet(const nsACString&) override { return NS_OK; }
  NS_IMETHOD GetCharsetOverride(PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD SetCharsetOverride(PRBool) override { return NS_OK; }
  NS_IMETHOD GetStopped(PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD SetStopped(PRBool) override { return NS_OK; }
  NS_IMETHOD GetDomWindow(nsIDOMWindow** a) override { return Null(a); }
  NS_IMETHOD SetDomWindow(nsIDOMWindow*) override { return NS_OK; }
  NS_IMETHOD StopUrls() override { return NS_OK; }
  NS_IMETHOD CloseWindow() override { return NS_OK; }

 private:
  // Private, so the object can only be destroyed through Release. Hold it in an nsRefPtr; an
  // instance on the stack does not compile.
  ~PromptWindow() = default;
  // Reports success along with the null, so a caller has to test the pointer and not just the
  // result code.
  template <class T>
  static nsresult Null(T** a) {
    *a = nullptr;
    return NS_OK;
  }
  nsRefPtr<QuietPrompts> mPrompt;
};
NS_IMPL_ISUPPORTS(PromptWindow, nsIMsgWindow)

// The header block of the message whose envelope line starts at aOffset.
bool ReadHeaderBlock(const std::string& aMbox, uint64_t aOffset, std::string& aOut) {
  // Binary mode keeps aOffset a true byte position and leaves any carriage returns in place.
  std::ifstream in(aMbox, std::ios::binary);
  if (!in.seekg(std::streamoff(aOffset))) return false;
  std::string line;
  aOut.clear();
  while (std::getline(in, line)) {
    // The first blank line ends the headers, whether lines end in LF or CRLF. getline removes only
    // the LF, so a CRLF blank line arrives as "\r". The envelope line is part of the result, and
    // the blank line is not.
    if (line.empty() || line == "\r") break;
    aOut += line + "\n";
  }
  return true;
}

int Run(const Args& a) {
  using namespace queuedriver;
  // Has to come before the first do_GetService, which can only find components that are
  // registered.
  nsresult rv = RegisterModules();
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = IdentityFor(am, a.from, getter_AddRefs(identity));
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  nsCOMPtr<nsIMsgIncomingServer> local;
  rv = PrepareLocalFolders(am, identity, getter_AddRefs(local));
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  // Needs the identity found above, and has to run before Process so that the receipt is decided
  // under the requested preferences.
  ApplyPrefs(a.prefs, a.identityPrefs, identity);
  nsCOMPtr<nsIMsgFolder> folder;
  rv = LoadFolder(local, a.folder, a.source, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  std::vector<nsCOMPtr<nsIMsgDBHdr>> messages;
  rv = MessagesByKey(folder, messages);
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  // Only the upper bound is tested here, since main has already refused numbers below 1. With 3
  // messages, 3 picks index 2 and 4 fails; an empty folder fails for any number.
  if (a.message > long(messages.size())) return Failed("mdn-send", NS_ERROR_INVALID_ARG);
  nsCOMPtr<nsIMsgDBHdr> hdr = messages[size_t(a.message - 1)];
  nsMsgKey key = nsMsgKey_None;
  hdr->GetMessageKey(&key);
  std::string block;
  // The message key is used as the byte offset of the envelope line. The headers are read from the
  // source mbox, not from the folder, so this relies on both having the same layout.
  if (!ReadHeaderBlock(a.source, key, block)) return Failed("mdn-send", NS_ERROR_FILE_NOT_FOUND);
  nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  headers->Initialize(block.data(), PRInt32(block.size()));

  nsRefPtr<QuietPrompts> prompt = new QuietPrompts(a.answer == "yes");
  nsRefPtr<PromptWindow> window = new PromptWindow(prompt);
  nsRefPtr<nsMsgMdnGenerator> generator = new nsMsgMdnGenerator();
  rv = generator->Process(kDispositions.at(a.disposition), window, folder, key, headers, a.automatic);
  if (NS_FAILED(rv)) return Failed("mdn-send", rv);
  // A reference, because the loop below tests sending and done again after each event. The
  // generator stays alive in its nsRefPtr until Run returns. Passing PR_TRUE makes the loop sleep
  // until an event arrives instead of spinning.
  const nsMdnOutcome& outcome = generator->Outcome();
  while (outcome.sending && !outcome.done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  // Indexed by outcome.decision, so the order must match its values: 2 prints "asked-yes".
  static const char* const kDecisions[] = {"none", "auto", "asked-yes", "asked-no"};
  bool sent = !outcome.disposition.empty();
  // Printed before the status is checked, so a report that failed in sending still gets its output
  // line, followed by the error and the failure exit.
  PrintLine({kDecisions[outcome.decision], sent ? outcome.disposition : "-", sent ? Field(outcome.requester.c_str()) : "-"});
  if (NS_FAILED(outcome.status)) return Failed("mdn-send", outcome.status);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  bool haveMessage = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--automatic") {
      a.automatic = true;
      continue;
    }
    // Every option that takes no value has been handled above, so from here on each argument
    // consumes the next one. A lone unknown word at the end is therefore reported as missing its
    // value, not as unknown.
    if (i + 1 >= argc) return Usage("missing value after " + arg);
    std::string v = argv[++i];
    if (arg == "--profile") a.profile = v;
    else if (arg == "--identity-from") a.from = v;
    else if (arg == "--source") a.source = v;
    else if (arg == "--folder") a.folder = v;
    else if (arg == "--message") {
      // At most nine digits are let through to atol, so the largest value, 999999999, fits even a
      // 32-bit long. Signs, spaces and "0" are refused, while "007" counts as 7.
      if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos || atol(v.c_str()) < 1)
        return Usage("--message takes a number from 1");
      a.message = atol(v.c_str());
      haveMessage = true;
    } else if (arg == "--disposition") {
      if (!kDispositions.count(v)) return Usage("unknown --disposition " + v);
      a.disposition = v;
    } else if (arg == "--answer") {
      if (v != "yes" && v != "no") return Usage("--answer takes yes or no");
      a.answer = v;
    } else if (arg == "--pref" || arg == "--identity-pref") {
      // The name must not be empty but the value may be: "N=" passes and "=V" does not. These
      // options add up when repeated, whereas for the other options the last value wins.
      if (v.find('=') == std::string::npos || v[0] == '=') return Usage(arg + " wants N=V");
      (arg == "--pref" ? a.prefs : a.identityPrefs).push_back(v);
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  if (a.profile.empty() || a.from.empty() || a.source.empty() || !haveMessage)
    return Usage("--profile, --identity-from, --source and --message are needed");
  // Checked before the platform starts, so a wrong path ends as bad usage with status 2 and not as
  // a failure from Run.
  if (!fs::is_regular_file(a.source)) return Usage("no such --source file");
  // Keeps the name to one visible path component: "a/b", ".." and ".x" are all refused.
  if (a.folder.empty() || a.folder.find('/') != std::string::npos || a.folder[0] == '.')
    return Usage("--folder names a folder of Local Folders");
  return RunOnPlatform("mdn-send", a.profile, [&] { return Run(a); });
}
