// Test driver of the message views: opens a view of a Local Folders folder
// of a profile, runs actions on it and lists its rows.
//
//   msgview --profile DIR [--import NAME=FILE]... (--folder URI | --mbox FILE)
//           --view threaded|threadswithunread|watchedthreadswithunread|quicksearch|search|xfvf|group
//           --sort TYPE:ORDER [--view-flags HEX] [--columns ID[,ID...]] [--do ACTION]...
//           [--term COND]... [--scope URI]... [--mail-view NAME] [--virtual NAME] [--now SECONDS]
//   msgview --profile DIR [--save-mail-view NAME COND] [--list-mail-views]
//
// Output: action lines (status, navigate) as they run, then one line per
// row: row, index, level, key, row flags (hex), each column's text, the
// row's properties and the first column's cell properties.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessTreeBoxObject.h"
#include "nsIAtom.h"
#include "nsILocalFile.h"
#include "nsIMessenger.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBView.h"
#include "nsIMsgFolder.h"
#include "nsMsgFilterCore.h"
#include "nsIMsgMailViewList.h"
#include "nsMemory.h"
#include "nsMsgGroupView.h"
#include "nsMsgSearchCore.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgWindow.h"
#include "nsIRDFService.h"
#include "nsISupportsArray.h"
#include "nsITreeColumn.h"
#include "nsITreeSelection.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMboxFormat.h"
#include "nsMsgDBView.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgViewsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"
#include "driver_fields.h"

namespace {

// Returns the exit status as well as printing, so callers write "return Usage()". Requested help
// goes to stdout with 0, and a misuse goes to stderr with 2.
int Usage(bool aHelp = false) {
  fputs(
      "usage: msgview --profile DIR [--import NAME=FILE]... (--folder URI | --mbox FILE)\n"
      "               --view threaded|threadswithunread|watchedthreadswithunread|quicksearch|search|xfvf|group\n"
      "               --sort TYPE:ORDER [--view-flags HEX] [--columns ID[,ID...]] [--do ACTION]...\n"
      "               [--term AND|OR (ATTR,OP,VALUE)]... [--scope URI]... [--mail-view NAME]\n"
      "               [--virtual NAME]   (terms: quicksearch, search, xfvf; --virtual: xfvf)\n"
      "               [--now SECONDS]\n"
      "       msgview --profile DIR [--save-mail-view NAME COND] [--list-mail-views]\n"
      "  TYPE: date subject author id thread priority status size flagged unread recipient location\n"
      "        tags junkstatus attachments account received none custom, or a number; ORDER asc|desc\n"
      "  ACTION: sort:TYPE:ORDER expand-all collapse-all toggle:ROW select:ROW[..ROW] command:N\n"
      "          status:N navigate:N add:MBOX\n"
      "  prints: status<TAB>N<TAB>0|1, navigate<TAB>N<TAB>KEY<TAB>ROW<TAB>THREADROW, then\n"
      "          row<TAB>INDEX<TAB>LEVEL<TAB>KEY<TAB>FLAGS<TAB>COLUMN...<TAB>ROWPROPS<TAB>CELLPROPS\n"
      "          and after a search done<TAB>STATUS, for xfvf counts<TAB>TOTAL<TAB>UNREAD\n",
      aHelp ? stdout : stderr);
  return aHelp ? 0 : 2;
}

// Returns 1, which sets a failed call apart from the 2 of a wrong command line. Flushing stdout
// first keeps the lines already printed ahead of the error when both streams go to the same place.
int Failed(nsresult aRv, const char* aCall) {
  fflush(stdout);
  fprintf(stderr, "msgview: 0x%08x %s\n", unsigned(aRv), aCall);
  return 1;
}

// Accepts a number only if the whole text is used and the value lies in the given range, both ends
// included. "12x" stops at "x" and is refused, and so is empty text. aOut is written only on
// success, so a caller's default survives.
bool ParseNumber(const std::string& aText, int64_t aMin, int64_t aMax, int64_t& aOut, int aBase = 10) {
  if (aText.empty()) return false;
  // strtoll reports overflow through errno and does not clear it on success, so an older error
  // would otherwise be taken for one of this call.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(aText.c_str(), &end, aBase);
  if (errno || *end || v < aMin || v > aMax) return false;
  aOut = v;
  return true;
}

// Splits "TYPE:ORDER" at the last colon. "date:desc" finds "date" at position 1, giving 17 + 1 =
// 18 (byDate), and descending. aType is already written when the order turns out wrong, so the
// outputs count only if true is returned.
bool ParseSort(const std::string& aText, int32_t& aType, int32_t& aOrder) {
  size_t colon = aText.rfind(':');
  if (colon == std::string::npos) return false;
  std::string type = aText.substr(0, colon), order = aText.substr(colon + 1);
  static const char* const kNames[] = {"none",   "date",     "subject",  "author",     "id",
                                       "thread", "priority", "status",   "size",       "flagged",
                                       "unread", "recipient", "location", "tags",      "junkstatus",
                                       "attachments", "account", "custom", "received"};
  int64_t n = -1;
  // The table follows the order of the nsMsgViewSortType enum, which starts at 17. Names and enum
  // have to be changed together.
  for (int i = 0; i < int(sizeof kNames / sizeof *kNames); i++)
    if (type == kNames[i]) n = 17 + i;
  // A type that matches no name is tried as a number. Up to 1000 is let through, so a value
  // outside the enum can be given to a view too.
  if (n < 0 && !ParseNumber(type, 0, 1000, n)) return false;
  aType = int32_t(n);
  if (order == "asc") aOrder = nsMsgViewSortOrder::ascending;
  else if (order == "desc") aOrder = nsMsgViewSortOrder::descending;
  else return false;
  return true;
}

// The front end's objects: a messenger that records what it is asked to
// show, a window and a command updater that answer yes.
class StubMessenger : public nsIMessenger {
 public:
#include "nsIMessenger_stubs.inc"
};
class Messenger final : public StubMessenger {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenURL(const nsACString&) override { return NS_OK; }
  NS_IMETHOD LoadURL(nsIDOMWindow*, const nsACString&) override { return NS_OK; }
  // Reports an empty history at position 0. The history array is optional, so its pointer is
  // tested before it is cleared.
  NS_IMETHOD GetNavigateHistory(int32_t* aPos, uint32_t* aCount, char*** aHistory) override {
    *aPos = 0;
    *aCount = 0;
    if (aHistory) *aHistory = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetNavigatePos(int32_t* aPos) override {
    *aPos = 0;
    return NS_OK;
  }

 private:
  // The private destructor leaves deletion to Release, so these objects have to be created with
  // new and held by an nsCOMPtr.
  ~Messenger() = default;
};
NS_IMPL_ISUPPORTS(Messenger, nsIMessenger)

class Updater final : public nsIMsgDBViewCommandUpdater {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD UpdateCommandStatus() override { return NS_OK; }
  NS_IMETHOD DisplayMessageChanged(nsIMsgFolder*, const nsAString&, const nsACString&) override { return NS_OK; }
  NS_IMETHOD UpdateNextMessageAfterDelete() override { return NS_OK; }

 private:
  ~Updater() = default;
};
NS_IMPL_ISUPPORTS(Updater, nsIMsgDBViewCommandUpdater)

class StopListener final : public nsIUrlListener, public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // Ends a wait just as OnStopCopy does, which lets one class serve both folder parsing and
  // message copying.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }
  // The code that started the operation runs the event loop until this is true and then reads
  // status. It is never set back, so each operation needs a listener of its own.
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener, nsIMsgCopyServiceListener)

void Settle() { NS_ProcessPendingEventsUntilIdle(); }

// Replaces an existing target. The error_code overload turns a failure into false instead of an
// exception.
bool CopyFile(const std::string& aFrom, const std::string& aTo) {
  std::error_code ec;
  std::filesystem::copy_file(aFrom, aTo, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// The parsed command line. main checks the combinations before Run or RunMailViews sees them, so
// neither checks them again.
struct Options {
  std::string profile, folderUri, mbox, viewType;
  std::vector<std::pair<std::string, std::string>> imports;
  int32_t sortType = 0, sortOrder = 0, viewFlags = 0;
  // Default columns, replaced as a whole by --columns. The first one is the primary column and the
  // one whose cell properties are printed.
  std::vector<std::string> columns{"subjectCol", "senderCol", "recipientCol", "dateCol",  "sizeCol",
                                   "statusCol",  "priorityCol", "tagsCol",    "totalCol", "unreadCol"};
  std::vector<std::string> actions;
  std::vector<std::string> terms, scopes;
  std::string mailView, saveViewName, saveViewCond, virtualName;
  bool listViews = false, saveView = false;
  // Seconds, where 0 leaves the clock alone.
  int64_t now = 0;
};

// Notes the end of a search.
class SearchEnd final : public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr*, nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD OnSearchDone(nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }
  NS_IMETHOD OnNewSearch() override { return NS_OK; }
  // Works like the flag of StopListener: Run processes events until it is set. Hits are ignored
  // here because the view receives them through its own registration.
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~SearchEnd() = default;
};
NS_IMPL_ISUPPORTS(SearchEnd, nsIMsgSearchNotify)

// The terms of --term, read as the rules file reads a condition.
nsresult ParseCondition(const Options& aOpt, const std::string& condition, nsISupportsArray** aTerms) {
  nsresult rv;
  nsCOMPtr<nsIMsgFilterService> filters = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (!filters) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // A filter list is opened from a file, so the condition is parsed in a throwaway list inside the
  // profile. Removing the file first makes the list start out empty, even if an earlier run left
  // one behind.
  std::string scratch = aOpt.profile + "/msgview-terms.dat";
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(scratch.c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMsgFilterList> list;
  rv = filters->OpenFilterList(file, nullptr, nullptr, getter_AddRefs(list));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFilter> filter;
  rv = list->CreateFilter(NS_LITERAL_STRING("msgview"), getter_AddRefs(filter));
  if (NS_FAILED(rv)) return rv;
  // The rules file parser puts the terms into the filter. The array is then handed out with its
  // own reference, so it outlives the filter and the list.
  rv = list->ParseCondition(filter, condition.c_str());
  if (NS_SUCCEEDED(rv)) rv = filter->GetSearchTerms(aTerms);
  std::filesystem::remove(scratch, ec);
  return rv;
}

// Returns the first view whose stored name, not the localized one, equals aName, or null if there
// is none. The name is a copy to be freed, so the comparison is finished before NS_Free.
nsCOMPtr<nsIMsgMailView> FindMailView(nsIMsgMailViewList* aList, const std::string& aName) {
  uint32_t n = 0;
  aList->GetMailViewCount(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgMailView> view;
    aList->GetMailViewAt(i, getter_AddRefs(view));
    PRUnichar* name = nullptr;
    if (view) view->GetMailViewName(&name);
    bool same = name && aName == NS_ConvertUTF16toUTF8(nsString(name)).get();
    NS_Free(name);
    if (same) return view;
  }
  return nullptr;
}

// The condition text of a term list, as the rules file holds it.
std::string ConditionText(nsISupportsArray* aTerms) {
  std::string out;
  uint32_t n = 0;
  if (aTerms) aTerms->Count(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    aTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (!term) continue;
    nsCString text;
    term->GetTermAsString(text);
    // Starts as AND, which is what a term counts as if the call gives no answer.
    PRBool isAnd = PR_TRUE;
    term->GetBooleanAnd(&isAnd);
    if (!out.empty()) out += ' ';
    // Terms are joined with spaces, each carrying its own operator. A term text of
    // "subject,contains,x" that is an AND term becomes "AND (subject,contains,x)", while "ALL"
    // stands alone without operator or parentheses.
    out += text.Equals("ALL") ? std::string("ALL") : std::string(isAnd ? "AND (" : "OR (") + text.get() + ")";
  }
  return out;
}

// --save-mail-view and --list-mail-views: the profile's mailViews.dat.
int RunMailViews(const Options& aOpt) {
  // Saving comes before listing, so when both options are given the list already shows the saved
  // view. The first failing step ends the run with 1.
  nsresult rv;
  nsCOMPtr<nsIMsgMailViewList> list = do_CreateInstance(NS_MSGMAILVIEWLIST_CONTRACTID, &rv);
  if (!list) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "mailviewlist");
  if (aOpt.saveView) {
    nsCOMPtr<nsISupportsArray> terms;
    rv = ParseCondition(aOpt, aOpt.saveViewCond, getter_AddRefs(terms));
    if (NS_FAILED(rv) || !terms) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "terms");
    // An existing view with this name gets its terms replaced, so saving the same name again does
    // not add a second entry. Only a missing one is created, named and added.
    nsCOMPtr<nsIMsgMailView> view = FindMailView(list, aOpt.saveViewName);
    if (!view) {
      rv = list->CreateMailView(getter_AddRefs(view));
      if (NS_FAILED(rv)) return Failed(rv, "CreateMailView");
      view->SetMailViewName(NS_ConvertUTF8toUTF16(aOpt.saveViewName.c_str()).get());
      rv = list->AddMailView(view);
      if (NS_FAILED(rv)) return Failed(rv, "AddMailView");
    }
    view->SetSearchTerms(terms);
    rv = list->Save();
    if (NS_FAILED(rv)) return Failed(rv, "Save");
  }
  if (aOpt.listViews) {
    uint32_t n = 0;
    list->GetMailViewCount(&n);
    for (uint32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIMsgMailView> view;
      list->GetMailViewAt(i, getter_AddRefs(view));
      if (!view) continue;
      PRUnichar* name = nullptr;
      PRUnichar* pretty = nullptr;
      view->GetMailViewName(&name);
      view->GetPrettyName(&pretty);
      nsCOMPtr<nsISupportsArray> terms;
      view->GetSearchTerms(getter_AddRefs(terms));
      // One line per view: index, stored name, localized name and condition, separated by tabs.
      // Both names are caller-owned strings, so they are freed after the line has been built.
      std::string line = "mailview\t" + std::to_string(i) + "\t" +
                         Field(name ? NS_ConvertUTF16toUTF8(nsString(name)).get() : "") + "\t" +
                         Field(pretty ? NS_ConvertUTF16toUTF8(nsString(pretty)).get() : "") + "\t" +
                         Field(ConditionText(terms).c_str()) + "\n";
      NS_Free(name);
      NS_Free(pretty);
      fputs(line.c_str(), stdout);
    }
  }
  fflush(stdout);
  return 0;
}

// Joins the names of the atoms with single spaces in array order. Elements that are not atoms are
// passed over, and an empty array gives an empty string.
std::string Props(nsISupportsArray* aProps) {
  std::string out;
  uint32_t n = 0;
  aProps->Count(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsISupports> item;
    aProps->GetElementAt(i, getter_AddRefs(item));
    nsCOMPtr<nsIAtom> atom = do_QueryInterface(item);
    if (!atom) continue;
    if (!out.empty()) out += ' ';
    out += atom->UTF8();
  }
  return out;
}

// A folder is the RDF resource of its URI seen through another interface. A URI whose resource is
// not a folder therefore fails with NS_ERROR_NO_INTERFACE, not with a missing resource.
nsresult FolderFor(const nsCString& aUri, nsIMsgFolder** aFolder) {
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(aUri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  if (!folder) return NS_ERROR_NO_INTERFACE;
  folder.forget(aFolder);
  return NS_OK;
}

// Messages of an mbox file, each with its envelope line (the folder's copy
// writes the file as it is).
std::vector<std::string> SplitMbox(const std::string& aText) {
  // Cuts the text at envelope lines. If E is an envelope line, the lines P E B E B give two
  // messages of two lines each, and P is dropped because no message has begun yet.
  std::vector<std::string> messages;
  size_t at = 0;
  std::string* current = nullptr;
  while (at < aText.size()) {
    size_t nl = aText.find('\n', at);
    // The end lies past the newline, or at the end of the text for a last line without one. It is
    // always greater than at, so the loop advances.
    size_t end = nl == std::string::npos ? aText.size() : nl + 1;
    if (MboxIsEnvelopeLine(aText.data() + at, uint32_t(end - at))) {
      messages.emplace_back();
      // Taken again after every emplace_back, since growth of the vector can move the strings and
      // leave the old pointer dangling.
      current = &messages.back();
    }
    if (current) {
      current->append(aText, at, end - at);
    }
    at = end;
  }
  return messages;
}

// Prepares the local account and files, finds or creates the folder, brings the databases up to
// date, then opens the view. After that it runs an optional search and the actions, and prints the
// rows. The order matters: a folder has to be discovered before it is parsed, and parsed before
// the view reads it. Returns 0, 1 for a failed call, or 2 when a saved search cannot be made from
// the options.
int Run(const Options& aOpt) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv, "account manager");
  nsCOMPtr<nsIMsgIncomingServer> local;
  const bool xfvf = aOpt.viewType == "xfvf";
  // The Local Folders account is looked up, and created if missing, only when files are to be
  // placed or a saved search is wanted. A plain --folder run uses the accounts the profile already
  // has.
  if (!aOpt.imports.empty() || !aOpt.mbox.empty() || xfvf) {
    if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(local))) || !local) {
      rv = am->CreateLocalMailAccount();
      if (NS_FAILED(rv)) return Failed(rv, "CreateLocalMailAccount");
      rv = am->GetLocalFoldersServer(getter_AddRefs(local));
      if (NS_FAILED(rv) || !local) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "GetLocalFoldersServer");
      // Writes out the new account, so a later run on the same profile finds it.
      am->SaveAccountInfo();
    }
  }
  std::string mailDir = aOpt.profile + "/Mail/Local Folders";
  auto place = [&](const std::string& aName, const std::string& aFile) -> nsresult {
    std::error_code ec;
    std::filesystem::create_directories(mailDir, ec);
    // The .msf file is the summary of the old mailbox contents. Without it the folder is parsed
    // afresh from the file copied in below.
    std::filesystem::remove(mailDir + "/" + aName + ".msf", ec);
    return CopyFile(aFile, mailDir + "/" + aName) ? NS_OK : NS_ERROR_FILE_ACCESS_DENIED;
  };
  // Files go in before the folder tree is read further down; a later file would not be seen by
  // that discovery.
  for (const auto& [name, file] : aOpt.imports)
    if (NS_FAILED(rv = place(name, file))) return Failed(rv, "import");
  nsCString uri(aOpt.folderUri.c_str());
  if (!aOpt.mbox.empty()) {
    if (NS_FAILED(rv = place("msgview", aOpt.mbox))) return Failed(rv, "mbox");
    // The fixed name matches the file placed just above, with the space of "Local Folders" written
    // as %20. Each --mbox run on a profile replaces the one before.
    uri.Assign("mailbox://nobody@Local%20Folders/msgview");
  }
  nsCOMPtr<nsIMsgFolder> root;
  if (local) local->GetRootFolder(getter_AddRefs(root));
  if (root) {
    nsCOMPtr<nsISimpleEnumerator> subfolders;
    root->GetSubFolders(getter_AddRefs(subfolders));  // discovers the files placed above
  }
  nsCOMPtr<nsIMsgFolder> folder;
  std::vector<std::string> scopeList = aOpt.scopes;
  std::string condition;
  // The terms become a single line parted by spaces: "AND (a)" and "OR (b)" give "AND (a) OR (b)",
  // the form ParseCondition takes.
  for (const auto& t : aOpt.terms) condition += (condition.empty() ? "" : " ") + t;
  if (xfvf) {
    // The saved search: reused with its own scopes and terms when it
    // exists, else saved as the saved-search dialog saves one.
    if (!root) return Failed(NS_ERROR_FAILURE, "GetRootFolder");
    nsCString vfUri;
    root->GetURI(vfUri);
    vfUri.Append('/');
    vfUri.Append(aOpt.virtualName.c_str());
    nsCOMPtr<nsIMsgFolder> existing;
    root->GetChildNamed(NS_ConvertUTF8toUTF16(aOpt.virtualName.c_str()), getter_AddRefs(existing));
    uint32_t flags = 0;
    if (existing) existing->GetFlags(&flags);
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> vdb;
    // A folder of this name is reused only if it is flagged as virtual. An ordinary folder goes to
    // the other branch and is refused there, so its properties are not overwritten.
    if (existing && (flags & nsMsgFolderFlags::Virtual)) {
      folder = existing;
      rv = folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(vdb));
      if (NS_FAILED(rv) || !info) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "GetDBFolderInfoAndDB");
      char* scope = nullptr;
      char* terms = nullptr;
      info->GetCharPtrProperty("searchFolderUri", &scope);
      info->GetCharPtrProperty("searchStr", &terms);
      // The stored scopes and terms take the place of those on the command line.
      scopeList.clear();
      std::stringstream ss(scope ? scope : "");
      std::string one;
      // Scope URIs are stored in one string with "|" between them, so "a|b" gives two scopes.
      // Empty pieces are skipped.
      while (std::getline(ss, one, '|'))
        if (!one.empty()) scopeList.push_back(one);
      condition = terms ? terms : "";
      NS_Free(scope);
      NS_Free(terms);
    } else {
      // Creating a saved search needs a free name, at least one scope and at least one term.
      if (existing || aOpt.scopes.empty() || aOpt.terms.empty()) return Usage();
      rv = root->AddSubfolder(NS_ConvertUTF8toUTF16(aOpt.virtualName.c_str()), getter_AddRefs(folder));
      if (NS_FAILED(rv) || !folder) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "AddSubfolder");
      folder->SetFlag(nsMsgFolderFlags::Virtual);
      rv = folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(vdb));
      if (NS_FAILED(rv) || !info) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "GetDBFolderInfoAndDB");
      std::string scopes;
      // Joins with the same "|" that the reuse branch splits at; the two have to agree.
      for (const auto& one : aOpt.scopes) scopes += (scopes.empty() ? "" : "|") + one;
      info->SetCharPtrProperty("searchFolderUri", scopes.c_str());
      info->SetCharPtrProperty("searchStr", condition.c_str());
      // The scopes and terms live in the folder's database, so they are committed, and the list of
      // virtual folders is saved after them. Both are needed for a later run to find the search
      // again.
      if (vdb) vdb->Commit(nsMsgDBCommitType::kLargeCommit);
      am->SaveVirtualFolders();
    }
  } else {
    rv = FolderFor(uri, getter_AddRefs(folder));
    if (NS_FAILED(rv)) return Failed(rv, "folder");
  }
  // Scopes named as local folders are parsed before the search.
  for (const auto& scopeUri : scopeList) {
    nsCOMPtr<nsIMsgFolder> scope;
    nsCOMPtr<nsIMsgLocalMailFolder> localScope;
    if (NS_SUCCEEDED(FolderFor(nsCString(scopeUri.c_str()), getter_AddRefs(scope)))) localScope = do_QueryInterface(scope);
    // Skips a scope that is not a local folder, and the viewed folder, which is parsed below with
    // its errors reported. A scope URI that does not resolve is left for the search step to
    // report.
    if (!localScope || scope == folder) continue;
    nsCOMPtr<StopListener> listener = new StopListener();
    nsCOMPtr<nsIMsgDatabase> db;
    // NS_ERROR_NOT_INITIALIZED means that a parse has been started and the listener will be told.
    // For any other result there is nothing to wait for, and waiting could block forever.
    if (localScope->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db)) == NS_ERROR_NOT_INITIALIZED)
      while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  }
  nsCOMPtr<nsIMsgLocalMailFolder> localFolder;
  // Stays null for a saved search, whose folder is virtual, so the parse below is skipped.
  if (!xfvf) localFolder = do_QueryInterface(folder);
  if (localFolder) {
    nsCOMPtr<StopListener> listener = new StopListener();
    nsCOMPtr<nsIMsgDatabase> db;
    rv = localFolder->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
    if (rv == NS_ERROR_NOT_INITIALIZED) {
      while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
      if (NS_FAILED(listener->status)) return Failed(listener->status, "ParseFolder");
      // The code was the expected sign of a running parse. It is cleared once the parse has
      // succeeded, so the check below does not take it for a failure.
      rv = NS_OK;
    }
    if (NS_FAILED(rv)) return Failed(rv, "GetDatabaseWithReparse");
  }

  nsCString contract(NS_MSGDBVIEW_CONTRACTID_PREFIX);
  // The view type was checked against a fixed list in main, so it can be used as the end of the
  // contract as it stands.
  contract.Append(aOpt.viewType.c_str());
  nsCOMPtr<nsIMsgDBView> view = do_CreateInstance(contract.get(), &rv);
  if (NS_FAILED(rv) || !view) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "CreateInstance");
  nsCOMPtr<nsIMessenger> messenger = new Messenger();
  nsCOMPtr<nsIMsgDBViewCommandUpdater> updater = new Updater();
  rv = view->Init(messenger, nullptr, updater);
  if (NS_FAILED(rv)) return Failed(rv, "Init");
  nsCOMPtr<nsITreeView> treeView = do_QueryInterface(view);
  nsCOMPtr<nsHeadlessTreeBoxObject> tree = new nsHeadlessTreeBoxObject();
  // From here on, each return detaches the view from the tree first, and a new early exit has to
  // do the same.
  tree->SetView(treeView);
  std::vector<nsCOMPtr<nsITreeColumn>> columns;
  for (size_t i = 0; i < aOpt.columns.size(); i++)
    columns.push_back(NS_NewTreeColumn(NS_ConvertUTF8toUTF16(aOpt.columns[i].c_str()), int32_t(i), i == 0));
  const bool searchView = aOpt.viewType == "search" || xfvf;
  // Views over several folders get the location column at the end, even when --columns names other
  // ones, so the rows of different folders can be told apart.
  if (searchView) columns.push_back(NS_NewTreeColumn(NS_LITERAL_STRING("locationCol"), int32_t(columns.size()), false));
  int32_t count = 0;
  // A plain search opens without a folder, since its rows come from the scopes. A saved search
  // opens on its virtual folder, and the other views on the folder found above.
  rv = view->Open(searchView && !xfvf ? nullptr : folder.get(), aOpt.sortType, aOpt.sortOrder, aOpt.viewFlags,
                  &count);
  if (NS_FAILED(rv)) {
    tree->SetView(nullptr);
    return Failed(rv, "Open");
  }
  // With terms, a session over the scopes (local folders) feeds the view.
  bool searched = false;
  nsresult searchStatus = NS_OK;
  // The condition may come from the command line or from a reused saved search. If a mail view is
  // named, its terms are the ones used.
  if (!condition.empty() || !aOpt.mailView.empty()) {
    nsCOMPtr<nsISupportsArray> terms;
    if (!aOpt.mailView.empty()) {
      nsCOMPtr<nsIMsgMailViewList> list = do_CreateInstance(NS_MSGMAILVIEWLIST_CONTRACTID, &rv);
      nsCOMPtr<nsIMsgMailView> mailView = list ? FindMailView(list, aOpt.mailView) : nullptr;
      rv = mailView ? mailView->GetSearchTerms(getter_AddRefs(terms)) : NS_ERROR_FAILURE;
    } else {
      rv = ParseCondition(aOpt, condition, getter_AddRefs(terms));
    }
    if (NS_FAILED(rv) || !terms) {
      tree->SetView(nullptr);
      return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "terms");
    }
    nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
    if (!session) {
      tree->SetView(nullptr);
      return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "searchSession");
    }
    uint32_t n = 0;
    terms->Count(&n);
    for (uint32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIMsgSearchTerm> term;
      terms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
      if (term) session->AppendTerm(term);
    }
    std::vector<nsCString> scopes;
    for (const auto& s : scopeList) scopes.emplace_back(s.c_str());
    // Without scopes the search covers the opened folder itself, as for a quick search given only
    // terms.
    if (scopes.empty()) scopes.push_back(uri);
    for (const auto& scopeUri : scopes) {
      nsCOMPtr<nsIMsgFolder> scope;
      rv = FolderFor(scopeUri, getter_AddRefs(scope));
      if (NS_FAILED(rv)) {
        tree->SetView(nullptr);
        return Failed(rv, "scope");
      }
      // The offline scope searches local data, so no connection to a server is needed.
      session->AddScopeTerm(nsMsgSearchScope::offlineMail, scope);
    }
    // Null if the view takes no search results. Both the listener calls and the later removal are
    // guarded for that.
    nsCOMPtr<nsIMsgSearchNotify> notify = do_QueryInterface(view);
    nsCOMPtr<SearchEnd> end = new SearchEnd();
    if (notify) session->RegisterListener(notify);
    session->RegisterListener(end);
    // The view gets its session and its registration before Search, so no hit can arrive ahead of
    // them.
    view->SetSearchSession(session);
    rv = session->Search(nullptr);
    if (NS_FAILED(rv)) {
      tree->SetView(nullptr);
      return Failed(rv, "Search");
    }
    while (!end->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
    // Handles events the finished search left in the queue before the view is taken off the
    // session, so late work still reaches it.
    Settle();
    if (notify) session->UnregisterListener(notify);
    searched = true;
    searchStatus = end->status;
    if (NS_FAILED(searchStatus)) {
      view->Close();
      tree->SetView(nullptr);
      return Failed(searchStatus, "OnSearchDone");
    }
  }
  nsCOMPtr<nsITreeSelection> selection;
  // The actions change this same selection object, so a select action decides which rows a
  // following command works on.
  treeView->GetSelection(getter_AddRefs(selection));
  int status = 0;
  // Records the exit status and returns false, so "return fail(...)" leaves act and ends the
  // action loop in one step.
  auto fail = [&](nsresult aRv, const char* aCall) {
    status = Failed(aRv, aCall);
    return false;
  };
  // Runs a single action and reports whether to go on. Parse results are not checked here, because
  // main has already put every action through the same parsers with the same ranges. A change to
  // one place needs the same change in the other.
  auto act = [&](const std::string& aAction) -> bool {
    // Splits at the first colon only, so "sort:date:desc" gives verb "sort" and argument
    // "date:desc". Without a colon the whole action is the verb.
    std::string verb = aAction.substr(0, aAction.find(':'));
    std::string arg = aAction.find(':') == std::string::npos ? "" : aAction.substr(aAction.find(':') + 1);
    int64_t n = 0;
    nsresult r = NS_OK;
    if (verb == "sort") {
      int32_t type = 0, order = 0;
      ParseSort(arg, type, order);
      if (NS_FAILED(r = view->Sort(type, order))) return fail(r, "Sort");
    } else if (aAction == "expand-all" || aAction == "collapse-all") {
      r = view->DoCommand(aAction == "expand-all" ? nsMsgViewCommandType::expandAll
                                                  : nsMsgViewCommandType::collapseAll);
      if (NS_FAILED(r)) return fail(r, "DoCommand");
    } else if (verb == "toggle") {
      ParseNumber(arg, -1, INT32_MAX, n);
      if (NS_FAILED(r = treeView->ToggleOpenState(int32_t(n)))) return fail(r, "ToggleOpenState");
    } else if (verb == "select") {
      // "select:2..5" gives rows 2 to 5. For "select:3" there are no dots, substr takes the whole
      // argument, and last is copied from first, giving 3 to 3.
      size_t dots = arg.find("..");
      int64_t first = 0, last = 0;
      ParseNumber(arg.substr(0, dots), -1, INT32_MAX, first);
      last = first;
      if (dots != std::string::npos) ParseNumber(arg.substr(dots + 2), -1, INT32_MAX, last);
      selection->ClearSelection();
      if (NS_FAILED(r = selection->RangedSelect(int32_t(first), int32_t(last), PR_FALSE)))
        return fail(r, "RangedSelect");
      // Selecting a range and setting the current row are separate steps; the current row becomes
      // the first one given.
      selection->SetCurrentIndex(int32_t(first));
    } else if (verb == "command") {
      ParseNumber(arg, 0, INT32_MAX, n);
      r = view->DoCommand(int32_t(n));
      Settle();
      // A delete has a second half: the view is told the outcome once the events of the command
      // have run. This happens before the error check, so a failed delete is announced to the view
      // as well.
      if (n == nsMsgViewCommandType::deleteMsg || n == nsMsgViewCommandType::deleteNoTrash) {
        view->OnDeleteCompleted(NS_SUCCEEDED(r));
        Settle();
      }
      if (NS_FAILED(r)) return fail(r, "DoCommand");
    } else if (verb == "status") {
      ParseNumber(arg, 0, INT32_MAX, n);
      PRBool enabled = PR_FALSE;
      nsMsgViewCommandCheckStateValue check = 0;
      if (NS_FAILED(r = view->GetCommandStatus(int32_t(n), &enabled, &check))) return fail(r, "GetCommandStatus");
      printf("status\t%lld\t%d\n", (long long)n, enabled ? 1 : 0);
    } else if (verb == "navigate") {
      ParseNumber(arg, 0, INT32_MAX, n);
      // All three start as None, so a motion that finds nothing prints -1 for the key and, through
      // the int32_t casts, for both rows.
      nsMsgKey key = nsMsgKey_None;
      nsMsgViewIndex row = nsMsgViewIndex_None, threadRow = nsMsgViewIndex_None;
      if (NS_FAILED(r = view->ViewNavigate(int32_t(n), &key, &row, &threadRow, PR_TRUE)))
        return fail(r, "ViewNavigate");
      printf("navigate\t%lld\t%lld\t%d\t%d\n", (long long)n, key == nsMsgKey_None ? -1LL : (long long)key,
             int32_t(row), int32_t(threadRow));
      // The reached row becomes selected and current, so the next navigate or command starts from
      // it. Without a row the selection stays as it was.
      if (row != nsMsgViewIndex_None) {
        selection->Select(int32_t(row));
        selection->SetCurrentIndex(int32_t(row));
      }
    } else if (verb == "add") {
      std::ifstream in(arg, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      nsCOMPtr<nsIMsgCopyService> copy = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &r);
      if (NS_FAILED(r)) return fail(r, "copy service");
      std::string tmp = aOpt.profile + "/msgview-add.eml";
      // Messages are added one after another through the copy service, each waited for before the
      // next, because they share one temporary file. Text without an envelope line yields no
      // messages.
      for (const std::string& message : SplitMbox(ss.str())) {
        {
          // The inner block closes the stream, which writes out its buffer before the copy service
          // reads the file.
          std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
          out << message;
        }
        nsCOMPtr<nsILocalFile> file;
        NS_NewNativeLocalFile(nsCString(tmp.c_str()), PR_TRUE, getter_AddRefs(file));
        nsCOMPtr<StopListener> listener = new StopListener();
        r = copy->CopyFileMessage(file, folder, nullptr, PR_FALSE, 0, listener, nullptr);
        // Checked before the wait, since a copy that failed to start may never call the listener.
        if (NS_FAILED(r)) return fail(r, "CopyFileMessage");
        while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
        if (NS_FAILED(listener->status)) return fail(listener->status, "CopyFileMessage");
        Settle();
      }
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
    }
    // Events caused by this action are finished before the next action or the row listing looks at
    // the view.
    Settle();
    return true;
  };
  for (const auto& action : aOpt.actions) {
    if (!act(action)) break;
    // Flushing after each action keeps its output even if a later one ends the process.
    fflush(stdout);
  }
  // Rows are listed only if every action succeeded. After a failure, stdout holds just the lines
  // printed so far.
  if (status == 0) {
    int32_t rows = 0;
    treeView->GetRowCount(&rows);
    for (int32_t i = 0; i < rows; i++) {
      nsMsgKey key = nsMsgKey_None;
      int32_t level = 0;
      view->GetKeyAt(nsMsgViewIndex(i), &key);
      treeView->GetLevel(i, &level);
      // New arrays for each row, because the property calls add to the array they are given; a
      // reused one would still hold the atoms of earlier rows.
      nsCOMPtr<nsISupportsArray> rowProps = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
      nsCOMPtr<nsISupportsArray> cellProps = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
      if (!rowProps || !cellProps) {
        status = Failed(NS_ERROR_OUT_OF_MEMORY, "properties");
        break;
      }
      // Row flags are not on the interface; the driver reads the view's.
      char flags[16];
      // The cast is not checked at run time. It holds only as long as every view type the driver
      // can create derives from nsMsgDBView.
      snprintf(flags, sizeof flags, "%x", static_cast<nsMsgDBView*>(view.get())->FlagsAt(nsMsgViewIndex(i)));
      std::string line = "row\t" + std::to_string(i) + "\t" + std::to_string(level) + "\t" + std::to_string(key);
      line += "\t" + std::string(flags);
      for (const auto& col : columns) {
        nsString text;
        treeView->GetCellText(i, col, text);
        line += "\t" + Field(NS_ConvertUTF16toUTF8(text).get());
      }
      treeView->GetRowProperties(i, rowProps);
      if (!columns.empty()) treeView->GetCellProperties(i, columns[0], cellProps);
      line += "\t" + Props(rowProps) + "\t" + Props(cellProps) + "\n";
      fputs(line.c_str(), stdout);
    }
  }
  // Printed only when a search ran, after the rows, with the status as eight hex digits.
  if (status == 0 && searched) printf("done\t%08x\n", unsigned(searchStatus));
  if (status == 0 && searched && xfvf) {
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> vdb;
    int32_t total = 0, unread = 0;
    // The totals are read from the virtual folder's own database after the search. Both stay 0 if
    // that database cannot be opened.
    if (NS_SUCCEEDED(folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(vdb))) && info) {
      info->GetNumMessages(&total);
      info->GetNumUnreadMessages(&unread);
    }
    printf("counts\t%d\t%d\n", total, unread);
  }
  // The view is closed while still attached to the tree, and detached afterwards. A failed action
  // also comes through here, so status is returned only after this clean-up.
  view->Close();
  tree->SetView(nullptr);
  fflush(stdout);
  return status;
}

}  // namespace

// Parses and checks the whole command line before anything is created or started, then starts the
// platform and runs one of the two modes. The exit status is 0 for success, 1 for a failed call
// and 2 for wrong usage.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") return Usage(true);
  Options opt;
  bool haveSort = false;
  bool other = false;  // any option besides the mail-view list ones and --profile
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // The only option here without a value, so it is handled before the test that a value follows.
    if (a == "--list-mail-views") {
      opt.listViews = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage();
    const std::string& v = args[++i];
    // Set for every option that the mail view mode does not accept, so that mode can refuse a
    // mixture below.
    if (a != "--profile" && a != "--save-mail-view") other = true;
    if (a == "--save-mail-view") {
      // Takes two values. The index already stands on the name, so i + 1 is the condition: in
      // "--save-mail-view Work COND" v is "Work" and the next argument is COND. A second use and
      // an empty name are refused.
      if (i + 1 >= args.size() || opt.saveView || v.empty()) return Usage();
      opt.saveView = true;
      opt.saveViewName = v;
      opt.saveViewCond = args[++i];
    } else if (a == "--virtual") {
      // The name becomes a direct child of the root folder, so it cannot contain a path separator.
      if (v.empty() || v.find('/') != std::string::npos) return Usage();
      opt.virtualName = v;
    } else if (a == "--mail-view") {
      opt.mailView = v;
    } else if (a == "--now") {
      // The upper limit keeps the later multiplication by 1000000 within 64 bits.
      if (!ParseNumber(v, 0, INT64_MAX / 1000000, opt.now)) return Usage();
    } else if (a == "--profile") {
      opt.profile = v;
    } else if (a == "--import") {
      size_t eq = v.find('=');
      std::string name = v.substr(0, eq);
      // The name becomes a file directly inside the mail directory, so a slash, "." and ".." are
      // refused. Only the first "=" separates, which lets the file path contain more of them.
      if (eq == std::string::npos || name.empty() || name.find('/') != std::string::npos || name == "." ||
          name == "..")
        return Usage();
      opt.imports.emplace_back(name, v.substr(eq + 1));
    } else if (a == "--folder") {
      opt.folderUri = v;
    } else if (a == "--mbox") {
      opt.mbox = v;
    } else if (a == "--view") {
      if (v != "threaded" && v != "threadswithunread" && v != "watchedthreadswithunread" && v != "quicksearch" &&
          v != "search" && v != "group" && v != "xfvf")
        return Usage();
      opt.viewType = v;
    } else if (a == "--sort") {
      if (!ParseSort(v, opt.sortType, opt.sortOrder)) return Usage();
      haveSort = true;
    } else if (a == "--view-flags") {
      int64_t n = 0;
      // The "0x" prefix is optional. Values up to FFFFFFFF are taken, and the cast through
      // uint32_t keeps the bit pattern, so FFFFFFFF becomes -1 with all flags set.
      std::string hex = v.rfind("0x", 0) == 0 ? v.substr(2) : v;
      if (!ParseNumber(hex, 0, 0xFFFFFFFFLL, n, 16)) return Usage();
      opt.viewFlags = int32_t(uint32_t(n));
    } else if (a == "--columns") {
      // Replaces the defaults rather than adding to them. Empty pieces are dropped, so "a,,b"
      // gives two columns, and a list of nothing but commas is an error.
      opt.columns.clear();
      std::stringstream ss(v);
      std::string id;
      while (std::getline(ss, id, ','))
        if (!id.empty()) opt.columns.push_back(id);
      if (opt.columns.empty()) return Usage();
    } else if (a == "--do") {
      opt.actions.push_back(v);
    } else if (a == "--term") {
      opt.terms.push_back(v);
    } else if (a == "--scope") {
      opt.scopes.push_back(v);
    } else {
      return Usage();
    }
  }
  const bool mailViewsOnly = opt.listViews || opt.saveView;
  if (mailViewsOnly && (other || opt.profile.empty())) return Usage();
  const bool xfvf = opt.viewType == "xfvf";
  // Outside a saved search, exactly one of --folder and --mbox has to be given: the comparison is
  // true when both are empty or both are set. --virtual is required for xfvf and refused for every
  // other view.
  if (!mailViewsOnly && (opt.profile.empty() || opt.viewType.empty() || !haveSort ||
                         (!xfvf && opt.folderUri.empty() == opt.mbox.empty()) ||
                         (xfvf && !opt.folderUri.empty() && !opt.mbox.empty()) || xfvf == opt.virtualName.empty()))
    return Usage();
  // Terms only with the searching views; the search view needs them; a
  // mail view replaces them.
  const bool searching = opt.viewType == "quicksearch" || opt.viewType == "search" || xfvf;
  const bool haveTerms = !opt.terms.empty() || !opt.mailView.empty();
  // Refuses terms or scopes for a view that does not search, a search view without terms, and
  // --term together with --mail-view.
  if (!mailViewsOnly && ((!searching && (haveTerms || !opt.scopes.empty())) ||
                         (opt.viewType == "search" && !haveTerms) || (!opt.terms.empty() && !opt.mailView.empty())))
    return Usage();
  // All actions are checked before the platform starts, so a typing error in the last one cannot
  // leave the earlier ones carried out on the profile.
  for (const auto& action : opt.actions) {
    std::string verb = action.substr(0, action.find(':'));
    std::string arg = action.find(':') == std::string::npos ? "" : action.substr(action.find(':') + 1);
    int64_t n = 0;
    int32_t t = 0, o = 0;
    bool ok = false;
    if (action == "expand-all" || action == "collapse-all") ok = true;
    else if (verb == "sort") ok = ParseSort(arg, t, o);
    else if (verb == "toggle") ok = ParseNumber(arg, -1, INT32_MAX, n);
    else if (verb == "command" || verb == "status" || verb == "navigate") ok = ParseNumber(arg, 0, INT32_MAX, n);
    else if (verb == "add") ok = !arg.empty();
    else if (verb == "select") {
      size_t dots = arg.find("..");
      int64_t m = 0;
      // Both ends of a range are checked as rows, with -1 allowed. An order such as "5..2" is not
      // refused here.
      ok = ParseNumber(arg.substr(0, dots), -1, INT32_MAX, n) &&
           (dots == std::string::npos || ParseNumber(arg.substr(dots + 2), -1, INT32_MAX, m));
    }
    if (!ok) return Usage();
  }
  std::error_code ec;
  // Made absolute once, so the paths derived from it for mail files and scratch files do not
  // depend on the working directory.
  std::filesystem::path profile = std::filesystem::absolute(opt.profile, ec);
  if (ec) return Usage();
  opt.profile = profile.string();
  // Creates only the last directory of the path, for the owner alone. One that already exists is
  // fine and keeps its contents, which lets several runs share a profile.
  if (mkdir(opt.profile.c_str(), 0700) != 0 && errno != EEXIST) return Failed(NS_ERROR_FILE_ACCESS_DENIED, "profile");
  nsPlatformInitOptions options;
  options.mProfileDir = opt.profile.c_str();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  static const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule,      NS_RegisterMimeCodecModule,
                                               NS_RegisterMsgDBModule,     NS_RegisterMsgSessionModule,
                                               NS_RegisterMailModule,      NS_RegisterMailLocalModule,
                                               NS_RegisterMsgSearchModule, NS_RegisterMsgViewsModule};
  // The modules are named before the platform starts, so their contracts are known by the time
  // services are requested. The table is static and stays valid after this call.
  TW_SetProductModules(kModules, sizeof kModules / sizeof *kModules);
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return Failed(rv, "platform start-up");
  // Turns seconds into microseconds, and does so before a view exists, so views that sort or group
  // by age see the fixed time from the start. With 0, given or by default, the call is skipped.
  if (opt.now) nsMsgDBView::SetNowForTesting(opt.now * 1000000);
  // The interface pointers are locals of these two functions, so they are released by the time the
  // platform is shut down. Keeping one in main would let it outlive the platform.
  int status = mailViewsOnly ? RunMailViews(opt) : Run(opt);
  TW_ShutdownPlatform();
  return status;
}
