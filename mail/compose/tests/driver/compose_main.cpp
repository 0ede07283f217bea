// compose: opens a composition as the client does (new, reply, forward,
// mailto), plays the compose window's script over it and sends, queues or
// saves it; or runs the "m-compose" command-line handler.
//
//   compose --profile DIR --identity-from ADDR TYPE [--source MBOX --message N[,N...] [--folder NAME]]
//           [--format default|html|plain|opposite] [--to A] [--cc A] [--bcc A] [--subject S]
//           [--type-text FILE] [--attach FILE]... [--signature FILE] [--pref N=V]...
//           [--identity-pref N=V]... [--print-fields] --deliver MODE[,MODE...]
//   compose --profile DIR --command-line ARG...
//
// Exit 0; 1 with "compose: 0xCODE TEXT" on standard error; 2 bad usage.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "DriverSupport.h"
#include "QueueDriverSupport.h"
#include "QuietPrompts.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsICategoryManager.h"
#include "nsIChannel.h"
#include "nsICommandLine.h"
#include "nsIComponentManager.h"
#include "nsIComposeEditor.h"
#include "nsIDOMWindow.h"
#include "nsIEditor.h"
#include "nsIFactory.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgSend.h"
#include "nsINoIncomingServer.h"
#include "nsIMsgSendReport.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsISmtpServer.h"
#include "nsISmtpService.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIURI.h"
#include "nsIURILoader.h"
#include "nsIWindowWatcher.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgCompUtils.h"
#include "nsMsgUtils.h"
#include "nsMsgComposeStrings.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsXPCOMInit.h"


namespace {

// Drives a whole composition without a user interface and reports it as tab-separated lines. main
// checks the arguments and then, through RunOnPlatform, runs either Compose or RunCommandLine.
// Compose prepares the profile, loads the source messages, has the compose service open a window
// and then plays that window's part: it sets up the editor, edits the fields and sends once per
// MODE. Script records the notifications that come back, and Spin processes events until the
// awaited ones have arrived. RunCommandLine instead puts RecordingWatcher in place of the window
// watcher, so the handler's windows are printed and not opened.
const char kUsage[] =
    "usage: compose --profile DIR --identity-from ADDR TYPE [--source MBOX --message N[,N...] [--folder NAME]]\n"
    "               [--format default|html|plain|opposite] [--to A] [--cc A] [--bcc A] [--subject S]\n"
    "               [--type-text FILE] [--attach FILE]... [--signature FILE] [--pref N=V]...\n"
    "               [--identity-pref N=V]... [--print-fields] --deliver MODE[,MODE...]\n"
    "       compose --profile DIR --command-line ARG...\n"
    "TYPE: --new, --reply, --reply-all, --reply-sender, --reply-list, --forward-attached, --forward-inline,\n"
    "--draft, --template or --mailto URL. MODE: now, later, draft, template, autosave; now or later last.\n"
    "Output, tab-separated: with --print-fields before the first send \"field\" NAME VALUE, \"format\" html|plain,\n"
    "\"attachment\" NAME URL, in HTML \"recipients\" RESULT NON-HTML and \"convertible\" LEVEL, \"body\" TEXT;\n"
    "per MODE \"done\" MODE MESSAGE-ID FOLDER-URI KEY (\"-\" when none); last \"original\" URI FLAGS(hex).\n"
    "With --command-line: \"window\" URL FEATURES REQUEST per window opened, then \"left\" ARG per argument.\n"
    "Exit 0; 1 with \"compose: 0xCODE TEXT\" on standard error; 2 for bad usage.\n";

// Returns 2, which keeps a wrong call apart from a failed run, where Failed returns 1.
int Usage(const std::string& aWhy) {
  fprintf(stderr, "compose: %s\n%s", aWhy.c_str(), kUsage);
  return 2;
}

// Printable ASCII as it is; the separators and every other byte escaped.
std::string Esc(const std::string& aValue) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: the shift and mask below then give table indexes from 0 to 15. The
  // byte 0xc3 gives 12 and 3 and comes out as \xc3, so an "é" in UTF-8 is printed as \xc3\xa9.
  for (unsigned char c : aValue) {
    switch (c) {
      // The backslash is doubled so that one in the text cannot be mistaken for the start of an
      // escape.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x20 && c <= 0x7e) {
          out += char(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        }
    }
  }
  return out;
}

// Joins the fields without escaping them. Text from messages or arguments has to go through Esc
// first, or a tab in it would look like a new field.
void Line(std::initializer_list<std::string> aFields) {
  std::string line;
  bool first = true;
  for (const std::string& f : aFields) {
    if (!first) line += '\t';
    line += f;
    first = false;
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

using composestr::Take;
using composestr::U16;
using composestr::U8;

// With no text given, the message for the code is looked up; SendFailed relies on this when the
// send report has an error but no words.
int Failed(nsresult aCode, const std::string& aText = "") {
  std::string text = aText;
  if (text.empty()) {
    nsString t;
    SmtpFormatError(aCode, nsCString(), nsCString(), t);
    text = U8(t);
  }
  fprintf(stderr, "compose: 0x%08x %s\n", unsigned(aCode), text.c_str());
  return 1;
}

// What main read from the command line. Compose and RunCommandLine take it as already checked and
// look up type, format and modes without testing them again.
struct Args {
  std::string profile, from, type, mailto, source, messages, folder, format = "default", to, cc, bcc, subject,
      typeText, signature, deliver;
  // These tell an option that was given from one that was not, so --to "" can empty a field that a
  // reply has filled in.
  bool hasTo = false, hasCc = false, hasBcc = false, hasSubject = false, printFields = false;
  // The first three keep the order given on the command line; commandLine holds everything after
  // --command-line, untouched.
  std::vector<std::string> attachments, prefs, identityPrefs, commandLine;
  bool commandLineMode = false;
};

// The keys are also the list of TYPE options main accepts, so an entry added here is taken at
// once. The values go to OpenComposeWindow and are compared with nsIMsgCompType constants in
// Compose.
const std::map<std::string, int32_t> kTypes = {
    {"--new", 0},         {"--reply", 1},           {"--reply-all", 2},       {"--reply-sender", 6},
    {"--reply-list", 13}, {"--forward-attached", 3}, {"--forward-inline", 4}, {"--draft", 9},
    {"--template", 10},   {"--mailto", 11}};
// The values go to SendMsg as they are. Compose also tests 4, 5 and 7 by number to tell storing
// from sending, so a new storing mode must be added there as well.
const std::map<std::string, int32_t> kModes = {
    {"now", 0}, {"later", 1}, {"draft", 4}, {"template", 5}, {"autosave", 7}};
const std::map<std::string, int32_t> kFormats = {{"default", 0}, {"html", 1}, {"plain", 2}, {"opposite", 3}};

// The window script's state listener.
class Script final : public nsIMsgComposeStateListener {
 public:
  NS_DECL_ISUPPORTS
  bool fieldsReady = false, bodyReady = false, processDone = false, saved = false;
  // Only a failure is written here, so a later successful notification cannot hide it. Compose
  // sets it back to NS_OK before each send.
  nsresult status = NS_OK;
  std::string savedURI;
  NS_IMETHOD NotifyComposeFieldsReady() override {
    fieldsReady = true;
    return NS_OK;
  }
  // Ends a wait for either outcome: processDone is set on failure too, and status tells the two
  // apart.
  NS_IMETHOD ComposeProcessDone(nsresult aResult) override {
    processDone = true;
    if (NS_FAILED(aResult)) status = aResult;
    return NS_OK;
  }
  // Comes with the URI of the folder a copy went into; for the storing modes this is the event
  // Compose waits for.
  NS_IMETHOD SaveInFolderDone(const char* aURI) override {
    saved = true;
    savedURI = aURI ? aURI : "";
    return NS_OK;
  }
  // Signals that the editor holds the quoted, forwarded or empty body. Text inserted before this
  // could be lost among what is still being loaded.
  NS_IMETHOD NotifyComposeBodyReady() override {
    bodyReady = true;
    return NS_OK;
  }

 private:
  ~Script() = default;
};
NS_IMPL_ISUPPORTS(Script, nsIMsgComposeStateListener)

// Copies aMbox over the Local Folders folder aName and rebuilds its
// summary; the folder out.
nsresult LoadSource(nsIMsgAccountManager* aAM, const std::string& aMbox, const std::string& aName,
                    nsIMsgFolder** aFolder) {
  // Works like queuedriver::LoadFolder, but always replaces the mailbox. Whatever the profile had
  // in that folder is gone afterwards.
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = LocalFoldersServer(aAM, getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  rv = server->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString rootURI;
  server->GetServerURI(rootURI);
  nsCOMPtr<nsILocalFile> dir;
  server->GetLocalPath(getter_AddRefs(dir));
  if (!dir) return NS_ERROR_FAILURE;
  nsCString dirPath;
  dir->GetNativePath(dirPath);
  std::error_code ec;
  fs::path target = fs::path(dirPath.get()) / aName;
  // The copy has to come before the summary is removed: if it fails, the old summary is still
  // there, and the function returns without having touched the folder object.
  fs::copy_file(aMbox, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return NS_ERROR_FILE_NOT_FOUND;
  fs::remove(fs::path(target.string() + ".msf"), ec);
  nsCString escaped;
  MsgEscapeString(nsCString(aName.c_str()), 0, escaped);
  nsCString uri = rootURI;
  uri.Append("/");
  uri.Append(escaped);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  // RDF hands out a resource for a URI whether or not the folder tree has such a folder, so
  // getting one here does not prove that the folder exists. That is asked separately below.
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(resource);
  if (!folder || !local) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIMsgFolder> existing;
  GetExistingFolder(uri, getter_AddRefs(existing));
  if (!existing) {
    nsCOMPtr<nsIMsgFolder> child;
    root->AddSubfolder(U16(aName), getter_AddRefs(child));
    // The folder just added takes the place of the RDF resource, and the local interface must be
    // queried again so that both pointers mean the same object.
    if (child) folder = child;
    local = do_QueryInterface(folder);
    if (!local) return NS_ERROR_NO_INTERFACE;
  }
  // Drops a database opened on the former contents, so that the next call has to look at the new
  // file.
  folder->ForceDBClosed();
  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  // The parse goes on in the background and ends through the listener. Only after it has succeeded
  // can the database be opened directly.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    if (NS_FAILED(listener->mStatus)) return listener->mStatus;
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  folder.forget(aFolder);
  return NS_OK;
}

// The URIs of messages N (1-based, file order).
nsresult MessageURIs(nsIMsgFolder* aFolder, const std::string& aList, std::vector<std::string>& aURIs) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsMsgKeyArray keys;
  rv = db->ListAllKeys(&keys);
  if (NS_FAILED(rv)) return rv;
  // Sorting makes the numbers on the command line count from the start of the mailbox, whatever
  // order the database lists its keys in.
  std::sort(keys.begin(), keys.end());
  std::stringstream ss(aList);
  std::string item;
  // The order of the list is kept: "3,1" with five messages takes keys[2] and then keys[0].
  while (std::getline(ss, item, ',')) {
    long n = atol(item.c_str());
    // Zero and numbers beyond the last message are refused. URIs found before the bad number stay
    // in aURIs, so the caller must not use the list after a failure.
    if (n < 1 || size_t(n) > keys.size()) return NS_ERROR_INVALID_ARG;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    rv = db->GetMsgHdrForKey(keys[size_t(n - 1)], getter_AddRefs(hdr));
    if (NS_FAILED(rv) || !hdr) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    nsCString uri;
    rv = aFolder->GetUriForMsg(hdr, uri);
    if (NS_FAILED(rv)) return rv;
    aURIs.push_back(uri.get());
  }
  return NS_OK;
}

// The newest open window and its compose parameters.
nsresult NewestWindow(nsIDOMWindow** aWindow, nsIMsgComposeParams** aParams) {
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> windows;
  watcher->GetWindowEnumerator(getter_AddRefs(windows));
  nsCOMPtr<nsIDOMWindow> last;
  PRBool more = PR_FALSE;
  // The enumerator is read to its end and the last window in it is taken as the newest.
  while (windows && NS_SUCCEEDED(windows->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    windows->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIDOMWindow> w = do_QueryInterface(item);
    if (w) last = w;
  }
  if (!last) return NS_ERROR_FAILURE;
  nsCOMPtr<nsISupports> arguments;
  last->GetArguments(getter_AddRefs(arguments));
  // The window's argument is a wrapper around the compose parameters, so they are unwrapped in two
  // steps. A null at either step leaves params null, which the check below turns into a failure.
  nsCOMPtr<nsISupportsInterfacePointer> pointer = do_QueryInterface(arguments);
  nsCOMPtr<nsISupports> data;
  if (pointer) pointer->GetData(getter_AddRefs(data));
  nsCOMPtr<nsIMsgComposeParams> params = do_QueryInterface(data);
  if (!params) return NS_ERROR_FAILURE;
  // Both results are written only once both are known. Compose depends on this when it calls again
  // and again until a window appears.
  last.forget(aWindow);
  params.forget(aParams);
  return NS_OK;
}

// Processes events until aDone holds and returns whether it does. The limit counts events, not
// time, and the last call of aDone decides, so a condition met by the final event still counts.
template <class F>
bool Spin(F aDone) {
  for (int i = 0; i < 2000000 && !aDone(); ++i) NS_ProcessNextEvent(nullptr, PR_TRUE);
  return aDone();
}

// Results of the recipient and body checks, which Compose fills in for HTML only; PrintFields
// prints them only in that case, so the zeros of a plain text message do not appear.
struct Check {
  uint32_t result = 0;
  std::string nonHTML;
  int32_t level = 0;
};

// Shows the composition as it stands after the script's edits. The three helpers below take a
// getter as a member pointer, one for each way the fields return a value: string, allocated
// characters and flag.
void PrintFields(nsIMsgCompose* aCompose, nsIMsgComposeFields* aFields, bool aHTML, nsIComposeEditor* aEditor,
                 const Check& aCheck) {
  nsString v;
  auto wide = [&](nsresult (nsIMsgComposeFields::*aGet)(nsAString&)) {
    nsString s;
    (aFields->*aGet)(s);
    return U8(s);
  };
  // s stays null when the getter sets nothing, and Take is given that null as well.
  auto narrow = [&](nsresult (nsIMsgComposeFields::*aGet)(char**)) {
    char* s = nullptr;
    (aFields->*aGet)(&s);
    return Take(s);
  };
  auto flag = [&](nsresult (nsIMsgComposeFields::*aGet)(PRBool*)) {
    PRBool b = PR_FALSE;
    (aFields->*aGet)(&b);
    return std::string(b ? "1" : "0");
  };
  Line({"field", "reply-to", Esc(wide(&nsIMsgComposeFields::GetReplyTo))});
  Line({"field", "to", Esc(wide(&nsIMsgComposeFields::GetTo))});
  Line({"field", "cc", Esc(wide(&nsIMsgComposeFields::GetCc))});
  Line({"field", "bcc", Esc(wide(&nsIMsgComposeFields::GetBcc))});
  Line({"field", "newsgroups", Esc(wide(&nsIMsgComposeFields::GetNewsgroups))});
  Line({"field", "subject", Esc(wide(&nsIMsgComposeFields::GetSubject))});
  Line({"field", "references", Esc(narrow(&nsIMsgComposeFields::GetReferences))});
  Line({"field", "charset", Esc(narrow(&nsIMsgComposeFields::GetCharacterSet))});
  Line({"field", "draft-id", Esc(narrow(&nsIMsgComposeFields::GetDraftId))});
  Line({"field", "priority", Esc(narrow(&nsIMsgComposeFields::GetPriority))});
  // Flags and numbers consist of plain digits, so they go out without Esc.
  Line({"field", "return-receipt", flag(&nsIMsgComposeFields::GetReturnReceipt)});
  PRInt32 receipt = 0;
  aFields->GetReceiptHeaderType(&receipt);
  Line({"field", "receipt-type", std::to_string(receipt)});
  Line({"field", "dsn", flag(&nsIMsgComposeFields::GetDSN)});
  Line({"field", "attach-vcard", flag(&nsIMsgComposeFields::GetAttachVCard)});
  Line({"format", aHTML ? "html" : "plain"});
  nsCOMPtr<nsISupportsArray> attachments;
  aFields->GetAttachments(getter_AddRefs(attachments));
  uint32_t count = 0;
  // With no attachment array the count stays 0 and the loop does not run.
  if (attachments) attachments->Count(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsISupports> item;
    attachments->GetElementAt(i, getter_AddRefs(item));
    nsCOMPtr<nsIMsgComposeAttachment> a = do_QueryInterface(item);
    if (!a) continue;
    nsString name;
    a->GetName(name);
    char* url = nullptr;
    a->GetUrl(&url);
    Line({"attachment", Esc(U8(name)), Esc(Take(url))});
  }
  if (aHTML) {
    Line({"recipients", std::to_string(aCheck.result), Esc(aCheck.nonHTML)});
    Line({"convertible", std::to_string(aCheck.level)});
    nsString html;
    aEditor->OutputAs(nsString(u"text/html"), 0, 0, html);
    Line({"body", Esc(U8(html))});
  } else {
    char* charset = nullptr;
    aFields->GetCharacterSet(&charset);
    std::string cs = Take(charset);
    // 72 columns apply unless GetWrapLength stores another value.
    int32_t wrap = 72;
    aCompose->GetWrapLength(&wrap);
    nsString text;
    // The two flag sets differ in the bit 0x40 alone, which asks for format=flowed output and
    // depends on the charset. A negative wrap length is raised to 0 before the cast; otherwise -1
    // would become 4294967295 columns.
    aEditor->OutputAs(nsString(u"text/plain"), ShouldUseFormatFlowed(cs.c_str()) ? 0x642 : 0x602,
                      uint32_t(std::max(wrap, 0)), text);
    Line({"body", Esc(U8(text))});
  }
}


// ---- the command line ----

// The program's arguments as the handlers see them.
class CommandLine final : public nsICommandLine {
 public:
  NS_DECL_ISUPPORTS
  explicit CommandLine(std::vector<std::string> aArgs) : mArgs(std::move(aArgs)) {}
  NS_IMETHOD GetLength(PRInt32* aLength) override {
    *aLength = PRInt32(mArgs.size());
    return NS_OK;
  }
  NS_IMETHOD GetArgument(PRInt32 aIndex, nsAString& aResult) override {
    // The index is tested for being negative first, because the cast to size_t would turn -1 into
    // a huge number.
    if (aIndex < 0 || size_t(aIndex) >= mArgs.size()) return NS_ERROR_INVALID_ARG;
    aResult = U16(mArgs[size_t(aIndex)]);
    return NS_OK;
  }
  // One or two leading dashes are equal here, so "compose" finds both "-compose" and "--compose".
  // Arguments without a dash are passed over. A flag that is not there is no error: the call
  // succeeds and the index is -1.
  NS_IMETHOD FindFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRInt32* aResult) override {
    *aResult = -1;
    std::string flag = U8(nsString(aFlag));
    for (size_t i = 0; i < mArgs.size(); ++i) {
      std::string a = mArgs[i];
      if (a.compare(0, 2, "--") == 0) a = a.substr(2);
      else if (!a.empty() && a[0] == '-') a = a.substr(1);
      else continue;
      bool same = aCaseSensitive ? a == flag : strcasecmp(a.c_str(), flag.c_str()) == 0;
      if (same) {
        *aResult = PRInt32(i);
        return NS_OK;
      }
    }
    return NS_OK;
  }
  // aEnd is the last argument to go, not the one after it, hence the + 1 for erase. Removing 1 to
  // 2 from four arguments leaves the first and the fourth.
  NS_IMETHOD RemoveArguments(PRInt32 aStart, PRInt32 aEnd) override {
    if (aStart < 0 || aEnd < aStart || size_t(aEnd) >= mArgs.size()) return NS_ERROR_INVALID_ARG;
    mArgs.erase(mArgs.begin() + aStart, mArgs.begin() + aEnd + 1);
    return NS_OK;
  }
  NS_IMETHOD HandleFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRBool* aResult) override {
    *aResult = PR_FALSE;
    PRInt32 at = -1;
    // Every occurrence is removed, not just the first. Each round shortens the list by one, so the
    // loop ends.
    while (NS_SUCCEEDED(FindFlag(aFlag, aCaseSensitive, &at)) && at >= 0) {
      RemoveArguments(at, at);
      *aResult = PR_TRUE;
    }
    return NS_OK;
  }
  // An absent flag gives NS_OK with an empty result. A flag whose value is missing or starts with
  // a dash is an error, and then both stay in the list. On success the flag and its value are
  // removed together.
  NS_IMETHOD HandleFlagWithParam(const nsAString& aFlag, PRBool aCaseSensitive, nsAString& aResult) override {
    aResult.clear();
    PRInt32 at = -1;
    FindFlag(aFlag, aCaseSensitive, &at);
    if (at < 0) return NS_OK;
    if (size_t(at) + 1 >= mArgs.size() || mArgs[size_t(at) + 1][0] == '-') return NS_ERROR_INVALID_ARG;
    aResult = U16(mArgs[size_t(at) + 1]);
    return RemoveArguments(at, at + 1);
  }
  // The handler is told this is a first launch, not a call passed on to a program already running.
  NS_IMETHOD GetState(PRUint32* aState) override {
    *aState = STATE_INITIAL_LAUNCH;
    return NS_OK;
  }
  NS_IMETHOD GetPreventDefault(PRBool* aResult) override {
    *aResult = mPreventDefault;
    return NS_OK;
  }
  NS_IMETHOD SetPreventDefault(PRBool aValue) override {
    mPreventDefault = aValue;
    return NS_OK;
  }
  NS_IMETHOD GetWorkingDirectory(nsIFile** aResult) override {
    *aResult = nullptr;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD ResolveFile(const nsAString&, nsIFile** aResult) override {
    *aResult = nullptr;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // What is left after the handler has taken its own arguments; the reference is good only while
  // this object lives.
  const std::vector<std::string>& Args() const { return mArgs; }

 private:
  ~CommandLine() = default;
  std::vector<std::string> mArgs;
  PRBool mPreventDefault = PR_FALSE;
};
NS_IMPL_ISUPPORTS(CommandLine, nsICommandLine)

// Prints each window asked for instead of opening it.
class RecordingWatcher final : public nsIWindowWatcher, public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenWindow(nsIDOMWindow*, const char* aURL, const char*, const char* aFeatures,
                        nsISupports* aArguments, nsIDOMWindow** aResult) override {
    std::string request;
    // Only an argument that is a string can be printed; with any other kind, or none, the REQUEST
    // field is empty.
    nsCOMPtr<nsISupportsString> text = do_QueryInterface(aArguments);
    if (text) {
      nsString value;
      text->GetData(value);
      request = U8(value);
    }
    Line({"window", Esc(aURL ? aURL : ""), Esc(aFeatures ? aFeatures : ""), Esc(request)});
    // The caller gets success but no window, so it must cope with a null result.
    if (aResult) *aResult = nullptr;
    return NS_OK;
  }
  NS_IMETHOD RegisterNotification(nsIObserver*) override { return NS_OK; }
  NS_IMETHOD UnregisterNotification(nsIObserver*) override { return NS_OK; }
  NS_IMETHOD GetWindowEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewPrompter(nsIDOMWindow*, nsIPrompt**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow*, nsIAuthPrompt**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetWindowByName(const PRUnichar*, nsIDOMWindow*, nsIDOMWindow** aResult) override {
    *aResult = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetActiveWindow(nsIDOMWindow** aResult) override {
    *aResult = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetActiveWindow(nsIDOMWindow*) override { return NS_OK; }
  // The object is its own factory: each request gets another interface of this same instance, so
  // all windows are recorded in one place.
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    return QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~RecordingWatcher() = default;
};
NS_IMPL_ISUPPORTS(RecordingWatcher, nsIWindowWatcher, nsIFactory)

int RunCommandLine(const Args& a) {
  // The compose module is the only one registered in this mode; no accounts are loaded and no
  // identity is chosen.
  nsresult rv = NS_RegisterComposeModule();
  if (NS_FAILED(rv)) return Failed(rv);
  static const nsCID kWatcherCID = {0x4e5a9d40, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}};
  nsCOMPtr<nsIComponentRegistrar> registrar;
  NS_GetComponentRegistrar(getter_AddRefs(registrar));
  nsRefPtr<RecordingWatcher> watcher = new RecordingWatcher();
  // From here on the window watcher's contract ID leads to the recorder. This has to happen before
  // the handler runs, or its windows would go elsewhere.
  rv = registrar->RegisterFactory(kWatcherCID, "recording window watcher", NS_WINDOWWATCHER_CONTRACTID,
                                  static_cast<nsIFactory*>(watcher.get()));
  if (NS_FAILED(rv)) return Failed(rv);
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  char* contract = nullptr;
  // The handler is found through its category entry, so the run also tests that the module
  // registered it there. An entry with an empty contract ID counts as a failure.
  rv = categories->GetCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, "m-compose", &contract);
  std::string handlerContract = Take(contract);
  if (NS_FAILED(rv) || handlerContract.empty()) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCOMPtr<nsICommandLineHandler> handler = do_GetService(handlerContract.c_str(), &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  nsRefPtr<CommandLine> line = new CommandLine(a.commandLine);
  rv = handler->Handle(line);
  if (NS_FAILED(rv)) return Failed(rv);
  // The handler edits the list in place, so what it did not recognise is still there to print.
  for (const std::string& left : line->Args()) Line({"left", Esc(left)});
  return 0;
}

}  // namespace

namespace {

// Does the same as queuedriver::RegisterModules but adds the address book, which is registered
// before the compose module. It prints the failure itself, so Compose only passes the status on.
int RegisterAll() {
  nsresult rv = NS_RegisterMorkModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgDBModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMimeCodecModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgSessionModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailLocalModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterAddressBookModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterComposeModule();
  return NS_FAILED(rv) ? Failed(rv) : 0;
}

// The failure of a send as its report tells it.
int SendFailed(nsIMsgCompose* aCompose, nsresult aStatus) {
  // Every step of the way to the report may yield nothing, and then the code falls back to aStatus
  // and the text to the one Failed looks up.
  nsCOMPtr<nsIMsgSend> sender;
  aCompose->GetMessageSend(getter_AddRefs(sender));
  nsCOMPtr<nsIMsgSendErrorReport> report;
  if (sender) sender->GetSendReport(getter_AddRefs(report));
  nsCOMPtr<nsIMsgSendStageReport> stage;
  if (report) report->GetProcessReport(nsMsgSendStage::kCurrent, getter_AddRefs(stage));
  nsresult code = aStatus;
  nsString text;
  if (stage) {
    nsresult error = NS_OK;
    stage->GetError(&error);
    // The stage's own error names the failing step more closely than the overall status, but it is
    // used only if it is itself a failure.
    if (NS_FAILED(error)) code = error;
    stage->GetMessage(text);
  }
  return Failed(code, U8(text));
}

int Compose(const Args& a) {
  if (int r = RegisterAll()) return r;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  // The accounts must be loaded before an identity or a server can be looked for.
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) return Failed(rv);
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = IdentityFor(am, a.from, getter_AddRefs(identity));
  if (NS_FAILED(rv)) return Failed(rv);
  nsCOMPtr<nsIMsgIncomingServer> local;
  rv = LocalFoldersServer(am, getter_AddRefs(local));
  if (NS_FAILED(rv)) return Failed(rv);
  nsCString localURI;
  local->GetServerURI(localURI);
  // Without folders of its own the identity stores into Local Folders.
  nsCString value;
  identity->GetFccFolder(value);
  // These URIs are set only where the identity has none, and before the special folders are marked
  // below.
  if (value.IsEmpty()) identity->SetFccFolder(nsCString((std::string(localURI.get()) + "/Sent").c_str()));
  identity->GetDraftFolder(value);
  if (value.IsEmpty()) identity->SetDraftFolder(nsCString((std::string(localURI.get()) + "/Drafts").c_str()));
  identity->GetStationeryFolder(value);
  if (value.IsEmpty())
    identity->SetStationeryFolder(nsCString((std::string(localURI.get()) + "/Templates").c_str()));

  // The special folders as the client's start-up marks them.
  queuedriver::MarkSpecialFolders(am, local);

  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  for (const std::string& p : a.prefs) {
    // main has made sure there is an '=' here. The first one splits, so the value may contain more
    // of them.
    size_t eq = p.find('=');
    queuedriver::SetPref(prefs, p.substr(0, eq), p.substr(eq + 1));
  }
  nsCString key;
  identity->GetKey(key);
  for (const std::string& p : a.identityPrefs) {
    size_t eq = p.find('=');
    queuedriver::SetPref(prefs, "mail.identity." + std::string(key.get()) + "." + p.substr(0, eq), p.substr(eq + 1));
  }
  if (!a.signature.empty()) {
    nsCOMPtr<nsILocalFile> file;
    // A local file object needs a full path, so a relative --signature is first resolved against
    // the working directory.
    rv = NS_NewNativeLocalFile(nsCString(fs::absolute(a.signature).string().c_str()), PR_TRUE, getter_AddRefs(file));
    if (NS_FAILED(rv)) return Failed(rv);
    identity->SetSignature(file);
    identity->SetAttachSignature(PR_TRUE);
  }
  // Searching the whole list is enough, since main has checked the names and no other MODE
  // contains either word. Pure saving needs no outgoing server.
  bool sending = a.deliver.find("now") != std::string::npos || a.deliver.find("later") != std::string::npos;
  if (sending) {
    nsCOMPtr<nsISmtpService> smtp = do_GetService(NS_SMTPSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Failed(rv);
    nsCOMPtr<nsISmtpServer> server;
    smtp->GetSmtpServerByIdentity(identity, getter_AddRefs(server));
    if (!server) return Failed(NS_ERROR_FAILURE, "no outgoing server is set up");
  }

  int32_t type = kTypes.at(a.type);
  std::vector<std::string> uris;
  if (!a.source.empty()) {
    // --folder wins; otherwise drafts and templates go where the client keeps them and the rest
    // into Inbox. That folder's mailbox in the profile is overwritten by LoadSource, so --reply
    // without --folder replaces the Inbox.
    std::string name = !a.folder.empty() ? a.folder
                       : type == nsIMsgCompType::Draft ? "Drafts"
                       : type == nsIMsgCompType::Template ? "Templates"
                                                          : "Inbox";
    nsCOMPtr<nsIMsgFolder> folder;
    rv = LoadSource(am, a.source, name, getter_AddRefs(folder));
    if (NS_FAILED(rv)) return Failed(rv);
    rv = MessageURIs(folder, a.messages, uris);
    if (NS_FAILED(rv)) return Failed(rv);
  }
  std::string uriList;
  // Several messages become one comma-separated string, as with --forward-attached and --message
  // 1,2. For --new it stays empty.
  for (const std::string& u : uris) uriList += (uriList.empty() ? "" : ",") + u;

  nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  // A mailto URL takes the route of a clicked link, through a channel and its content handler.
  // Neither --format nor the identity is passed on this way; the identity is set on the parameters
  // later.
  if (type == nsIMsgCompType::MailToUrl) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Failed(rv);
    nsCOMPtr<nsIChannel> channel;
    rv = io->NewChannel(nsCString(a.mailto.c_str()), nullptr, nullptr, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return Failed(rv);
    nsCOMPtr<nsIContentHandler> handler = do_CreateInstance(NS_MAILTOCONTENTHANDLER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Failed(rv);
    rv = handler->HandleContent("application/x-mailto", nullptr, channel);
  } else {
    rv = service->OpenComposeWindow(nullptr, uriList.c_str(), type, kFormats.at(a.format), identity, nullptr);
  }
  if (NS_FAILED(rv)) return Failed(rv);
  nsCOMPtr<nsIDOMWindow> window;
  nsCOMPtr<nsIMsgComposeParams> params;
  // A draft or template window opens once the rebuild has read the message.
  // A rebuild that fails opens none: the wait is bounded.
  for (int i = 0; i < 20000 && NS_FAILED(NewestWindow(getter_AddRefs(window), getter_AddRefs(params))); ++i) {
    // This call does not block, so that the loop can reach its limit even if no event comes. Idle
    // rounds sleep half a millisecond, which makes 20000 of them about ten seconds.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) usleep(500);
  }
  // Asked once more to get a result code, since the loop ends both on success and when its limit
  // is reached.
  rv = NewestWindow(getter_AddRefs(window), getter_AddRefs(params));
  if (NS_FAILED(rv)) return Failed(rv);
  // The window's script from here on.
  params->SetIdentity(identity);
  nsCOMPtr<nsIMsgCompose> compose;
  rv = service->InitCompose(window, params, getter_AddRefs(compose));
  if (NS_FAILED(rv)) {
    // There is no compose object to close the window yet, so it is closed directly.
    window->Close();
    return Failed(rv);
  }
  nsRefPtr<Script> script = new Script();
  // Registered before InitEditor, so that a notification sent during that call is not missed.
  compose->RegisterStateListener(script);
  nsCOMPtr<nsIComposeEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  PRBool html = PR_FALSE;
  compose->GetComposeHTML(&html);
  // The editor has to match the format the compose object settled on, which with "default" or
  // "opposite" is not known before this point.
  editor->SetFlags(nsIComposeEditor::eEditorMailMask | (html ? 0u : uint32_t(nsIComposeEditor::eEditorPlaintextMask)));
  // Only for a message opened from Drafts: the draft is to go once the new version has taken its
  // place.
  if (type == nsIMsgCompType::Draft) compose->SetDeleteDraft(PR_TRUE);
  // Used for every exit from here on. Its argument is worked out first, so the error is printed
  // and the send report read while the compose object is still in use.
  auto finish = [&](int aStatus) {
    compose->UnregisterStateListener(script);
    compose->CloseWindow(PR_FALSE);
    return aStatus;
  };
  rv = compose->InitEditor(editor, nullptr);
  if (NS_FAILED(rv)) return finish(Failed(rv));
  // Either event ends the wait, as a failed start reports processDone without a ready body. The
  // line below tells the two apart.
  if (!Spin([&] { return script->bodyReady || script->processDone; })) return finish(Failed(NS_ERROR_FAILURE));
  if (!script->bodyReady) return finish(Failed(script->status));

  nsCOMPtr<nsIMsgComposeFields> fields;
  // The fields are changed only now that the body is ready, so the options override what a reply,
  // draft or mailto has filled in.
  compose->GetCompFields(getter_AddRefs(fields));
  if (a.hasTo) fields->SetTo(U16(a.to));
  if (a.hasCc) fields->SetCc(U16(a.cc));
  if (a.hasBcc) fields->SetBcc(U16(a.bcc));
  if (a.hasSubject) fields->SetSubject(U16(a.subject));
  if (!a.typeText.empty()) {
    std::string text;
    if (!ReadFile(a.typeText, text)) return finish(Failed(NS_ERROR_FILE_NOT_FOUND, a.typeText));
    editor->InsertText(U16(text));
  }
  for (const std::string& path : a.attachments) {
    nsCOMPtr<nsIMsgComposeAttachment> attachment = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return finish(Failed(rv));
    attachment->SetUrl(FileUrl(path).c_str());
    attachment->SetName(U16(fs::path(path).filename().string()));
    fields->AddAttachment(attachment);
  }
  Check check;
  if (html) {
    PRUnichar* nonHTML = nullptr;
    rv = compose->CheckAndPopulateRecipients(PR_TRUE, PR_TRUE, &nonHTML, &check.result);
    check.nonHTML = nonHTML ? U8(nsString(nonHTML)) : std::string();
    // The text was copied just above, and it is freed before the result is tested so that the
    // failure return does not leak it.
    NS_Free(nonHTML);
    if (NS_FAILED(rv)) return finish(Failed(rv));
    compose->BodyConvertible(&check.level);
  }
  // Comes before the first send, so the output shows the composition itself and not what sending
  // makes of it.
  if (a.printFields) PrintFields(compose, fields, html, editor, check);

  std::stringstream modes(a.deliver);
  std::string mode;
  nsRefPtr<Progress> progress = new Progress();
  // All modes run on the same compose object in the order given, so "draft,now" saves a draft and
  // then sends that same message.
  while (std::getline(modes, mode, ',')) {
    int32_t m = kModes.at(mode);
    // Flags left from the mode before would end the wait below at once, before this send has done
    // anything.
    script->processDone = script->saved = false;
    script->status = NS_OK;
    // Emptied so that a folder found afterwards comes from this mode and not from an earlier one.
    compose->SetSavedFolderURI("");
    rv = compose->SendMsg(m, identity, key.get(), nullptr, progress);
    if (NS_FAILED(rv)) return finish(SendFailed(compose, rv));
    bool store = m == 4 || m == 5 || m == 7;
    // Storing is complete when the folder has the message, sending when the process is done. A
    // failure ends the wait in both cases, because a store that failed may never report a saved
    // folder.
    Spin([&] { return (script->processDone && NS_FAILED(script->status)) || (store ? script->saved : script->processDone); });
    if (NS_FAILED(script->status) || !script->processDone) return finish(SendFailed(compose, script->status));
    nsCOMPtr<nsIMsgSend> sender;
    compose->GetMessageSend(getter_AddRefs(sender));
    nsCString id;
    if (sender) sender->GetMessageId(id);
    char* saved = nullptr;
    compose->GetSavedFolderURI(&saved);
    std::string folderURI = Take(saved);
    nsMsgKey copyKey = nsMsgKey_None;
    if (sender) sender->GetMessageKey(&copyKey);
    nsString fcc;
    fields->GetFcc(fcc);
    // Folder and key are printed only together; if one is missing, both fields show "-".
    bool copied = !folderURI.empty() && copyKey != nsMsgKey_None;
    Line({"done", mode, Esc(id.get()), copied ? Esc(folderURI) : "-", copied ? std::to_string(copyKey) : "-"});
  }
  for (const std::string& uri : uris) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    uint32_t flags = 0;
    // Read after the last send, so the flags include what sending did to the original, such as
    // marking it replied. If the header can no longer be found, 0 is printed.
    if (NS_SUCCEEDED(GetMsgDBHdrFromURI(uri.c_str(), getter_AddRefs(hdr))) && hdr) hdr->GetFlags(&flags);
    // 32 bits need at most eight hex digits and the end mark, so 16 bytes are enough.
    char hex[16];
    snprintf(hex, sizeof hex, "%x", flags);
    Line({"original", Esc(uri), hex});
  }
  nsCOMPtr<nsIPrefService> prefService = do_QueryInterface(prefs);
  // Reached only when every mode succeeded; earlier returns leave the preference file unwritten by
  // this function.
  if (prefService) prefService->SavePrefFile(nullptr);
  return finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  // Counts the options, not the kinds, so "--reply --reply" is refused as well.
  int types = 0;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it, even if it starts with a dash: "--to --cc"
    // makes "--cc" the recipient.
    auto value = [&](std::string& aOut) {
      if (i + 1 >= argc) return false;
      aOut = argv[++i];
      return true;
    };
    bool ok = true;
    std::string v;
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--command-line") {
      a.commandLineMode = true;
      // Everything that follows belongs to the handler, even words that look like options of this
      // driver. --profile therefore has to come before --command-line.
      a.commandLine.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--profile") ok = value(a.profile);
    else if (arg == "--identity-from") ok = value(a.from);
    else if (kTypes.count(arg)) {
      a.type = arg;
      ++types;
      if (arg == "--mailto") ok = value(a.mailto);
    } else if (arg == "--source") ok = value(a.source);
    else if (arg == "--message") ok = value(a.messages);
    else if (arg == "--folder") ok = value(a.folder);
    else if (arg == "--format") ok = value(a.format);
    else if (arg == "--to") ok = a.hasTo = value(a.to);
    else if (arg == "--cc") ok = a.hasCc = value(a.cc);
    else if (arg == "--bcc") ok = a.hasBcc = value(a.bcc);
    else if (arg == "--subject") ok = a.hasSubject = value(a.subject);
    else if (arg == "--type-text") ok = value(a.typeText);
    else if (arg == "--signature") ok = value(a.signature);
    else if (arg == "--deliver") ok = value(a.deliver);
    else if (arg == "--print-fields") a.printFields = true;
    else if (arg == "--attach" || arg == "--pref" || arg == "--identity-pref") {
      ok = value(v);
      // Checked here because Compose cuts at the '=' without looking whether there is one.
      if (ok && arg != "--attach" && v.find('=') == std::string::npos) return Usage(arg + " wants N=V");
      if (ok) (arg == "--attach" ? a.attachments : arg == "--pref" ? a.prefs : a.identityPrefs).push_back(v);
    } else {
      return Usage("unknown argument " + arg);
    }
    if (!ok) return Usage("missing value after " + arg);
  }
  if (a.profile.empty()) return Usage("--profile is needed");
  // The rules below concern compositions only; with --command-line just the profile is required.
  if (!a.commandLineMode) {
    if (a.from.empty()) return Usage("--identity-from is needed");
    if (types != 1) return Usage("exactly one TYPE is needed");
    if (!kFormats.count(a.format)) return Usage("unknown --format " + a.format);
    bool needsSource = a.type != "--new" && a.type != "--mailto";
    bool hasSource = !a.source.empty() || !a.messages.empty();
    if (needsSource && (a.source.empty() || a.messages.empty())) return Usage("--source and --message are needed");
    if (!needsSource && hasSource) return Usage("--source and --message go with replies, forwards, drafts and templates");
    if (!a.folder.empty() && a.source.empty()) return Usage("--folder goes with --source");
    if (!a.messages.empty()) {
      std::stringstream ss(a.messages);
      std::string item;
      while (std::getline(ss, item, ',')) {
        // "0", "x" and the empty item in "1,,2" are refused here. Whether the mailbox has that
        // many messages is known only later, in MessageURIs.
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || atol(item.c_str()) < 1)
          return Usage("--message takes numbers from 1");
      }
    }
    if (a.deliver.empty()) return Usage("--deliver is needed");
    std::stringstream ss(a.deliver);
    std::string mode;
    std::vector<std::string> modes;
    while (std::getline(ss, mode, ',')) {
      // Makes sure that looking up a mode in Compose cannot throw.
      if (!kModes.count(mode)) return Usage("unknown MODE " + mode);
      modes.push_back(mode);
    }
    if (modes.empty()) return Usage("--deliver is needed");
    // The bound i + 1 leaves out the last mode and is safe for an empty list. "draft,now" passes,
    // while "now,draft" stops at its first entry.
    for (size_t i = 0; i + 1 < modes.size(); ++i)
      if (modes[i] == "now" || modes[i] == "later") return Usage("now or later must be the last MODE");
  }
  // All usage errors have been dealt with by now, so a wrong call ends before the profile is used.
  return RunOnPlatform("compose", a.profile, [&] { return a.commandLineMode ? RunCommandLine(a) : Compose(a); });
}
