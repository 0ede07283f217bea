// Test driver: imports mail or an address book into a profile through the
// import service, its generic driver, worker and importer.
//
//   mail-import --profile DIR --type mail|addressbook --module comm4x|text --from PATH
//               [--destination URI] [--migration] [--skip-first-record] [--field-map MAP]
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_fields.h"
#include "nsAbCardText.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsISmtpService.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIImportDescriptors.h"
#include "nsIImportModule.h"
#include "nsIImportService.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIUrlListener.h"
#include "nsImportGenericMail.h"
#include "nsImportModule.h"
#include "nsMailFoundationModule.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Runs one import from the command line and prints what came of it as tab-separated lines. main
// parses the arguments, makes the profile directory, starts the platform and sees to a Local
// Folders account. RunImport then hands source and options to the generic driver, pumps
// main-thread events until progress reads 100, and lists the mailboxes or address books. Results
// go to stdout and errors to stderr; the exit status is 0, 1 for a failed run or 2 for a bad
// command line. Services exist only between platform start-up and shutdown, so the references
// taken here are dropped before shutdown.
const char kUsage[] =
    "usage: mail-import --profile DIR --type mail|addressbook --module comm4x|text --from PATH\n"
    "                   [--destination URI] [--migration] [--skip-first-record] [--field-map MAP]\n"
    "mail: destination<TAB>URI, then per mailbox DEPTH<TAB>NAME<TAB>FOLDER<TAB>MESSAGES\n"
    "addressbook: book<TAB>URI<TAB>FILE<TAB>NAME per book, then its cards as abook prints them\n";

// RunImport passes one of these to GetSpecificModule, so each must equal the id its import module
// is registered under; a lookup that finds nothing ends the run.
const nsCID kComm4xCID = {0x647ff990, 0x2bdb, 0x11d6, {0x92, 0xa0, 0x00, 0x10, 0xa4, 0xb2, 0x6c, 0xda}};
const nsCID kTextCID = {0xa5991d01, 0xada7, 0x11d3, {0xa9, 0xc1, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63}};

// Handed over before TW_InitPlatform runs. The count is computed from the array's size, so a new
// entry needs no change at the call.
const TWModuleRegistrar kModules[] = {
    NS_RegisterMorkModule,        NS_RegisterMailFoundationModule, NS_RegisterMimeCodecModule,
    NS_RegisterMsgDBModule,       NS_RegisterMsgSessionModule,     NS_RegisterMailModule,
    NS_RegisterMailLocalModule,   NS_RegisterMsgSearchModule,      NS_RegisterComposeModule,
    NS_RegisterAddressBookModule, NS_RegisterImportModule};

// haveFieldMap is kept apart from the string because --field-map accepts an empty argument, which
// an empty fieldMap alone could not tell from an absent option.
struct Options {
  std::string profile, type, module, from, destination, fieldMap;
  bool migration = false, skipFirst = false, haveDestination = false, haveFieldMap = false;
};

// Status 2 keeps a bad command line apart from the 1 that Fail returns.
int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Returns the exit status so a caller can report and leave in one statement. The end of RunImport
// uses it for the message alone and sets its own status.
int Fail(const std::string& aMessage) {
  fprintf(stderr, "mail-import: %s\n", aMessage.c_str());
  return 1;
}

std::string UTF8(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }

// False means the usage text is shown: an unknown or repeated option, a missing value or a bad
// type or module name. aOptions may be partly filled by then.
bool ParseArgs(int argc, char** argv, Options& aOptions) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it. It refuses the end of argv, an empty value, and
    // an option whose string is already filled, so a second --type fails. A value is not inspected
    // for dashes: "--from --migration" stores "--migration" as the path.
    auto value = [&](std::string& aOut) {
      if (i + 1 >= argc || !aOut.empty()) return false;
      aOut = argv[++i];
      return !aOut.empty();
    };
    if (arg == "--profile") {
      if (!value(aOptions.profile)) return false;
    } else if (arg == "--type") {
      if (!value(aOptions.type)) return false;
    } else if (arg == "--module") {
      if (!value(aOptions.module)) return false;
    } else if (arg == "--from") {
      if (!value(aOptions.from)) return false;
    } else if (arg == "--destination") {
      if (aOptions.haveDestination || !value(aOptions.destination)) return false;
      aOptions.haveDestination = true;
    } else if (arg == "--field-map") {
      // Read without the value helper because an empty map is allowed here; the flag catches a
      // repeat instead.
      if (aOptions.haveFieldMap || i + 1 >= argc) return false;
      aOptions.fieldMap = argv[++i];
      aOptions.haveFieldMap = true;
    } else if (arg == "--migration" && !aOptions.migration) {
      aOptions.migration = true;
    } else if (arg == "--skip-first-record" && !aOptions.skipFirst) {
      aOptions.skipFirst = true;
    } else {
      // A second --migration or --skip-first-record also lands here, since those branches match
      // only while their flag is unset.
      return false;
    }
  }
  if (aOptions.profile.empty() || aOptions.from.empty()) return false;
  if (aOptions.type != "mail" && aOptions.type != "addressbook") return false;
  // Only the spelling is checked. Whether the module handles the type is asked of the module
  // itself in RunImport.
  return aOptions.module == "comm4x" || aOptions.module == "text";
}

// Runs main-thread events until aDone or the deadline.
template <class F>
void RunUntil(F aDone, int aSeconds) {
  // The steady clock keeps the deadline unmoved when the system time changes. Running out of time
  // is not reported, so callers look at their own state afterwards.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  // PR_FALSE makes the call return at once when no event is queued; the 1 ms sleep then keeps the
  // loop from spinning.
  while (!aDone() && std::chrono::steady_clock::now() < end)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) usleep(1000);
}

// Turns the end of an asynchronous folder parse into a flag that MessageCount can poll from its
// event loop.
class StopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // The result code is ignored: a failed parse must end the wait just as a good one does.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult) override {
    stopped = true;
    return NS_OK;
  }
  bool stopped = false;

 private:
  // Private because the object is reference counted and is deleted through Release alone.
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener)

// The number of messages in aFolder's summary, rebuilt from its mbox as
// opening the folder does.
std::string MessageCount(nsIMsgFolder* aFolder) {
  // A folder that is not a local mail folder has no mbox to reparse and is shown as "-".
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (!local) return "-";
  nsCOMPtr<StopListener> listener = new StopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  // This code is taken to mean that a reparse is under way and the listener will hear of its end.
  // The total is read only after that wait, which is limited to ten minutes.
  if (rv == NS_ERROR_NOT_INITIALIZED) RunUntil([&] { return listener->stopped; }, 600);
  int32_t total = 0;
  if (NS_FAILED(aFolder->GetTotalMessages(PR_FALSE, &total))) return "-";
  return std::to_string(total);
}

// Walks a slash-separated path down from aDestination. For "Sent/Old" it looks up "Sent", sets
// start to 5, looks up "Old" there and stops because no slash is left. A name that is not found
// makes folder null, which ends the loop and is returned.
nsCOMPtr<nsIMsgFolder> FolderAt(nsIMsgFolder* aDestination, const nsString& aPath) {
  nsCOMPtr<nsIMsgFolder> folder = aDestination;
  size_t start = 0;
  while (folder && start <= aPath.size()) {
    size_t slash = aPath.find(PRUnichar('/'), start);
    nsString part(aPath.substr(start, slash == nsString::npos ? nsString::npos : slash - start));
    nsCOMPtr<nsIMsgFolder> child;
    folder->GetChildNamed(part, getter_AddRefs(child));
    folder = child;
    if (slash == nsString::npos) break;
    start = slash + 1;
  }
  return folder;
}

// Checks that the module fits the type, sets the driver's data, runs the import and prints the
// outcome. The set-up checks return before BeginImport, so a bad module, source or mail
// destination imports nothing.
int RunImport(const Options& aOptions) {
  nsresult rv;
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Fail("no import service");
  int32_t count = 0;
  if (NS_FAILED(service->GetModuleCount(aOptions.type.c_str(), &count)) || count == 0)
    return Fail("no importer for " + aOptions.type);
  const nsCID& cid = aOptions.module == "comm4x" ? kComm4xCID : kTextCID;
  nsCOMPtr<nsIImportModule> module;
  if (NS_FAILED(service->GetSpecificModule(cid, getter_AddRefs(module))) || !module)
    return Fail("no module " + aOptions.module);
  char* supports = nullptr;
  module->GetSupports(&supports);
  // The result may be null, so it is tested before a std::string is built from it. It is freed
  // only after the search is done.
  bool fits = supports && std::string(supports).find(aOptions.type) != std::string::npos;
  NS_Free(supports);
  if (!fits) return Fail("module " + aOptions.module + " does not import " + aOptions.type);
  nsCOMPtr<nsISupports> item;
  if (NS_FAILED(module->GetImportInterface(aOptions.type.c_str(), getter_AddRefs(item))))
    return Fail("module " + aOptions.module + " gave no driver");
  nsCOMPtr<nsIImportGeneric> generic = do_QueryInterface(item);
  if (!generic) return Fail("module " + aOptions.module + " gave no driver");

  std::error_code ec;
  if (!std::filesystem::exists(aOptions.from, ec)) return Fail("cannot read " + aOptions.from);
  nsCOMPtr<nsILocalFile> from;
  // --from may be relative to the working directory, while a native local file is set up from an
  // absolute path.
  NS_NewNativeLocalFile(nsCString(std::filesystem::absolute(aOptions.from, ec).string().c_str()), PR_FALSE,
                        getter_AddRefs(from));
  // The options split here: --migration counts for mail only, and --field-map and
  // --skip-first-record for address books only.
  bool mail = aOptions.type == "mail";
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (mail) {
    generic->SetData("mailLocation", from);
    if (aOptions.migration) {
      // SetData takes interface pointers, so a plain boolean has to travel in a wrapper object.
      nsCOMPtr<nsISupportsPRBool> flag = do_CreateInstance(NS_SUPPORTS_PRBOOL_CONTRACTID);
      flag->SetData(PR_TRUE);
      generic->SetData("migration", flag);
    }
    if (aOptions.haveDestination) {
      nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
      nsCOMPtr<nsIRDFResource> resource;
      if (rdf) rdf->GetResource(nsCString(aOptions.destination.c_str()), getter_AddRefs(resource));
      // RDF can hand out a resource for a URI that names no folder; the query for the folder
      // interface is what tells them apart.
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
      if (!folder) return Fail("no folder " + aOptions.destination);
      generic->SetData("mailDestination", folder);
    }
  } else {
    generic->SetData("addressLocation", from);
    if (aOptions.haveDestination) {
      // Unlike the mail destination, which is passed as a folder object, the book is passed as its
      // URI string.
      nsCOMPtr<nsISupportsCString> uri = do_CreateInstance(NS_SUPPORTS_CSTRING_CONTRACTID);
      uri->SetData(nsCString(aOptions.destination.c_str()));
      generic->SetData("addressDestination", uri);
    }
    if (prefs && aOptions.haveFieldMap) prefs->SetCharPref("mailnews.import.text.fieldmap", aOptions.fieldMap.c_str());
    // Written even when the option is absent, so a value kept in the profile from an earlier run
    // does not apply. The field map preference, by contrast, is left as stored unless --field-map
    // is given.
    if (prefs) prefs->SetBoolPref("mailnews.import.text.skipfirstrecord", aOptions.skipFirst);
    nsCOMPtr<nsISupports> map;
    generic->GetData("fieldMap", getter_AddRefs(map));
  }

  // Books there before the run, so the new ones can be told apart.
  std::vector<std::string> booksBefore;
  nsCOMPtr<nsIAbManager> abManager = do_GetService(NS_ABMANAGER_CONTRACTID);
  // Called once before the import and once after. A missing manager, root or enumerator gives an
  // empty list.
  auto listBooks = [&] {
    std::vector<std::pair<std::string, nsCOMPtr<nsIAbDirectory>>> books;
    nsCOMPtr<nsIAbDirectory> root;
    if (abManager) abManager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
    nsCOMPtr<nsISimpleEnumerator> children;
    if (root) root->GetChildNodes(getter_AddRefs(children));
    PRBool more = PR_FALSE;
    while (children && NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> child;
      children->GetNext(getter_AddRefs(child));
      nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(child);
      nsCString uri;
      if (dir && NS_SUCCEEDED(dir->GetURI(uri))) books.emplace_back(std::string(uri), dir);
    }
    return books;
  };
  if (!mail)
    for (auto& book : listBooks()) booksBefore.push_back(book.first);

  nsCOMPtr<nsISupportsString> successLog = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  nsCOMPtr<nsISupportsString> errorLog = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  PRBool wants = PR_FALSE, begun = PR_FALSE;
  generic->WantsProgress(&wants);
  generic->BeginImport(successLog, errorLog, PR_FALSE, &begun);
  int32_t progress = 0;
  // The driver reports its state through GetProgress, so it is asked between events until it reads
  // exactly 100 or an hour has passed.
  RunUntil(
      [&] {
        generic->GetProgress(&progress);
        return progress == 100;
      },
      3600);
  // Gives events still queued after the last step a limited time to run before the results are
  // read.
  NS_ProcessPendingEvents(nullptr, 100);
  // Starts true, so only an explicit answer from ContinueImport marks the run as stopped.
  PRBool goOn = PR_TRUE;
  generic->ContinueImport(&goOn);

  if (mail) {
    generic->GetData("mailDestination", getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> destination = do_QueryInterface(item);
    nsCString uri;
    if (destination) destination->GetURI(uri);
    printf("destination\t%s\n", Field(uri.get()).c_str());
    generic->GetData("mailBoxes", getter_AddRefs(item));
    nsCOMPtr<nsISupportsArray> boxes = do_QueryInterface(item);
    uint32_t n = 0;
    if (boxes) boxes->Count(&n);
    // MadeFolderPath is called on the concrete class. The cast is unchecked and relies on the
    // "mail" driver being an nsImportGenericMail.
    auto* impl = static_cast<nsImportGenericMail*>(generic.get());
    for (uint32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIImportMailboxDescriptor> box;
      boxes->QueryElementAt(i, NS_GET_IID(nsIImportMailboxDescriptor), getter_AddRefs(box));
      if (!box) continue;
      uint32_t depth = 0;
      PRUnichar* name = nullptr;
      box->GetDepth(&depth);
      box->GetDisplayName(&name);
      // The index is the position in the mailBoxes array, so a null entry is skipped above without
      // renumbering the rest.
      nsString made = impl->MadeFolderPath(i);
      nsCOMPtr<nsIMsgFolder> folder = made.IsEmpty() || !destination ? nullptr : FolderAt(destination, made);
      PRBool import = PR_FALSE;
      box->GetImport(&import);
      // Only a mailbox marked for import, whose folder is found, gets a count; otherwise the
      // column is "-".
      std::string messages = folder && import ? MessageCount(folder) : "-";
      printf("%u\t%s\t%s\t%s\n", depth, Field(UTF8(nsString(name ? name : u"")).c_str()).c_str(),
             made.IsEmpty() ? "-" : Field(UTF8(made).c_str()).c_str(), messages.c_str());
      NS_Free(name);
    }
  } else {
    for (auto& book : listBooks()) {
      // Skips books that were there before, except the one named by --destination, which existed
      // already but received the cards.
      if (std::find(booksBefore.begin(), booksBefore.end(), book.first) != booksBefore.end() &&
          (!aOptions.haveDestination || book.first != aOptions.destination))
        continue;
      nsString name;
      book.second->GetDirName(name);
      // For a URI ending in "/abook-1.mab" this gives "abook-1.mab". Without a slash, rfind gives
      // npos, adding 1 wraps to 0 and the whole URI is kept.
      std::string leaf = book.first.substr(book.first.rfind('/') + 1);
      printf("book\t%s\t%s\t%s\n", Field(book.first.c_str()).c_str(), Field(leaf.c_str()).c_str(),
             Field(UTF8(name).c_str()).c_str());
      nsCOMPtr<nsISimpleEnumerator> cards;
      if (NS_FAILED(book.second->GetChildCards(getter_AddRefs(cards))) || !cards) continue;
      PRBool more = PR_FALSE;
      while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> c;
        cards->GetNext(getter_AddRefs(c));
        nsCOMPtr<nsIAbCard> card = do_QueryInterface(c);
        if (card) printf("%s\n", AbCardText(card).c_str());
      }
    }
  }
  nsString errors;
  errorLog->GetData(errors);
  int status = 0;
  std::string text = UTF8(errors);
  size_t start = 0;
  // Prints each non-empty line of the error log with the program's prefix. "a\n\nb\n" gives two
  // messages: the blank line is passed over and the loop ends when start reaches the size, 5. One
  // such line is enough for status 1, even if other items were imported.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) {
      fprintf(stderr, "mail-import: %s\n", line.c_str());
      status = 1;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!begun || !goOn) {
    // The general message appears only when the log held nothing more exact.
    if (!status) Fail(!begun ? "the import did not start" : "the import stopped");
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the sole argument; beside others it fails in ParseArgs.
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  if (!ParseArgs(argc, argv, options)) return Usage();
  // An existing profile is reused. mkdir makes the last path component only, so the parent must be
  // there.
  if (mkdir(options.profile.c_str(), 0700) != 0 && errno != EEXIST)
    return Fail("cannot create " + options.profile + ": " + strerror(errno));
  TW_SetProductModules(kModules, sizeof(kModules) / sizeof(kModules[0]));
  std::error_code ec;
  nsPlatformInitOptions init;
  init.mProfileDir = std::filesystem::absolute(options.profile, ec).string();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  // If the executable's own path cannot be resolved, mAppDir keeps its default.
  if (!ec) init.mAppDir = exe.parent_path().string();
  if (NS_FAILED(TW_InitPlatform(init))) return Fail("platform start-up failed");
  int status;
  {
    {
      // The inner block ends the lifetime of these pointers before TW_ShutdownPlatform is called.
      nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
      nsCOMPtr<nsIMsgIncomingServer> local;
      if (accounts) accounts->GetLocalFoldersServer(getter_AddRefs(local));
      // A new profile has no Local Folders yet, and mail imported without --destination needs that
      // tree, so it is made before RunImport.
      if (accounts && !local) accounts->CreateLocalMailAccount();
      status = RunImport(options);
      // Runs whatever the status, so an account made above is kept after a failed import too.
      if (accounts) accounts->SaveAccountInfo();
    }
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
