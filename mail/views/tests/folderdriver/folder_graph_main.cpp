// Test driver of the folder datasources: builds Local Folders of a profile
// from mbox files, runs folder commands through "rdf:mailnewsfolders",
// fills a subscribable-name tree, and walks a datasource's graph.
//
//   folder-graph --profile DIR [--mbox PATH=FILE]... [--flag PATH=HEX]... [--mru PATH=VALUE]...
//                [--observe] [--answer yes|no] [--do CMD:URI[:ARG]]...
//                [--subscribe FILE [--delimiter C] [--short-names]] [--datasource NAME]
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIRDFService.h"
#include "nsISubscribableServer.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgRDFDataSource.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgViewsModule.h"
#include "nsRDFResource.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"
#include "driver_fields.h"
#include "tests/rdf_node_text.h"
#include "tests/subscribe_owner_fake.h"

namespace {

using fakeowner::kFakeOwnerURI;
using fakeowner::OwnerServer;
using fakeowner::sOwner;

// Bad arguments end the process with 2, while a failure at run time ends it with 1.
int Usage() {
  fputs(
      "usage: folder-graph --profile DIR [--mbox PATH=FILE]... [--flag PATH=HEX]... [--mru PATH=VALUE]...\n"
      "                    [--observe] [--answer yes|no] [--do CMD:URI[:ARG]]...\n"
      "                    [--subscribe FILE [--delimiter C] [--short-names]] [--datasource NAME]\n",
      stderr);
  return 2;
}

int Failed(nsresult aRv, const char* aCall) {
  // Rows already printed are flushed first, so they come before the error text when both streams
  // go to one place.
  fflush(stdout);
  fprintf(stderr, "folder-graph: 0x%08x %s\n", unsigned(aRv), aCall);
  return 1;
}

// Eight lower-case digits without a prefix: a result of 0 becomes "00000000".
std::string Hex8(nsresult aRv) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", unsigned(aRv));
  return buf;
}

// Prints each assert, unassert and change as it arrives, as a tab-separated "notify" row. Since
// the rows share stdout with the other output, their position shows which step caused them.
class Observer final : public nsIRDFObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnAssert(nsIRDFDataSource*, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                      nsIRDFNode* aTarget) override {
    return Print("assert", aSource, aProperty, aTarget);
  }
  NS_IMETHOD OnUnassert(nsIRDFDataSource*, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                        nsIRDFNode* aTarget) override {
    return Print("unassert", aSource, aProperty, aTarget);
  }
  // The unnamed parameter is the old value; the row carries just the new one.
  NS_IMETHOD OnChange(nsIRDFDataSource*, nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode*,
                      nsIRDFNode* aNew) override {
    return Print("change", aSource, aProperty, aNew);
  }
  // Moves and batch marks are accepted but print nothing.
  NS_IMETHOD OnMove(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    return NS_OK;
  }
  NS_IMETHOD OnBeginUpdateBatch(nsIRDFDataSource*) override { return NS_OK; }
  NS_IMETHOD OnEndUpdateBatch(nsIRDFDataSource*) override { return NS_OK; }

 private:
  ~Observer() = default;
  nsresult Print(const char* aKind, nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) {
    printf("notify\t%s\t%s\t%s\t%s\n", aKind, Field(NodeText(aSource).c_str()).c_str(),
           Field(Fragment(aProperty).c_str()).c_str(), Field(NodeText(aTarget).c_str()).c_str());
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(Observer, nsIRDFObserver)

class StubPrompt : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

// Every confirmation answers as told on the command line.
class AnsweringPrompt final : public StubPrompt {
 public:
  NS_DECL_ISUPPORTS
  explicit AnsweringPrompt(bool aYes) : mYes(aYes) {}
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar*, PRBool* aResult) override {
    *aResult = mYes;
    return NS_OK;
  }

 private:
  ~AnsweringPrompt() = default;
  bool mYes;
};
NS_IMPL_ISUPPORTS(AnsweringPrompt, nsIPrompt)

class StubWindow : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// The window handed to the folder datasource for the commands. It supplies a prompt with a fixed
// answer, so a command that asks for confirmation through it does not wait for a user. The other
// getters report success with null or false, which tells callers that the object is absent.
class Window final : public StubWindow {
 public:
  NS_DECL_ISUPPORTS
  explicit Window(bool aYes) : mPrompt(new AnsweringPrompt(aYes)) {}
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override {
    // The caller receives its own reference. The constructor fills mPrompt and nothing resets it,
    // so the macro without a null check is enough.
    NS_ADDREF(*aPrompt = mPrompt);
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    *aFeedback = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStopped(PRBool* aStopped) override {
    *aStopped = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetRootDocShell(nsIDocShell** aShell) override {
    *aShell = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetTransactionManager(nsITransactionManager** aManager) override {
    *aManager = nullptr;
    return NS_OK;
  }

 private:
  ~Window() = default;
  nsCOMPtr<nsIPrompt> mPrompt;
};
NS_IMPL_ISUPPORTS(Window, nsIMsgWindow)

class StopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // Records the outcome for the loop in Run, which waits for done and then reads status. Both are
  // set on the event loop that Run itself is turning.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    status = aStatus;
    done = true;
    return NS_OK;
  }
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener)

struct Options {
  // An empty subscribeFile or datasource means that the option was not given; Run and main both
  // test for that.
  std::string profile, subscribeFile, datasource;
  // Each pair is a folder path and its value, kept in command-line order. SplitPair has checked
  // the path, so it can be joined to a directory without climbing out through "..".
  std::vector<std::pair<std::string, std::string>> mboxes, flags, mrus;
  std::vector<std::string> commands;
  // Confirmations are answered with yes unless "--answer no" is given.
  bool observe = false, yes = true, shortNames = false;
  char delimiter = '.';
};

// FolderAt adds "/name" to this for each level, so it has to equal the URI of the local server's
// root folder.
const char kLocalRoot[] = "mailbox://nobody@Local%20Folders";

// Resolves a path to a folder by walking down from the root. For "a/b" it visits the root, then a,
// then b, asking each for its subfolders. An empty path would also add a "/" level, so callers
// pass paths that ValidPath has accepted.
nsresult FolderAt(const std::string& aPath, nsIMsgFolder** aFolder) {
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Each level lists its subfolders first, so that new files are found.
  std::string uri = kLocalRoot;
  size_t at = 0;
  while (true) {
    nsCOMPtr<nsIRDFResource> resource;
    rv = rdf->GetResource(nsCString(uri.c_str()), getter_AddRefs(resource));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
    // RDF can hand out a resource for a URI that is no folder, so a successful GetResource is not
    // enough.
    if (!folder) return NS_ERROR_NO_INTERFACE;
    nsCOMPtr<nsISimpleEnumerator> subfolders;
    folder->GetSubFolders(getter_AddRefs(subfolders));
    // at passes the size just after the last part was added. With "a/b" (size 3) it goes 0, 2, 4,
    // so the test holds on the third round, when folder is b. By then b has listed its subfolders
    // too.
    if (at > aPath.size()) {
      // forget passes the reference to the caller without another count.
      folder.forget(aFolder);
      return NS_OK;
    }
    size_t slash = aPath.find('/', at);
    if (slash == std::string::npos) slash = aPath.size();
    uri += "/" + aPath.substr(at, slash - at);
    at = slash + 1;
  }
}

// The source is opened first, so a missing one returns false before the target is created or
// emptied.
bool CopyFile(const std::string& aFrom, const std::string& aTo) {
  std::ifstream in(aFrom, std::ios::binary);
  if (!in) return false;
  std::ofstream out(aTo, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return bool(out);
}

void SpinUntilIdle() {
  // Copies, moves and deletes finish on the event loop.
  for (int idle = 0; idle < 3;) idle = NS_ProcessNextEvent(nullptr, PR_FALSE) ? 0 : idle + 1;
}

// Accepts relative paths whose parts are non-empty and neither "." nor "..". "a/b" passes; "a//b"
// fails on its empty middle part.
bool ValidPath(const std::string& aPath) {
  if (aPath.empty() || aPath.front() == '/' || aPath.back() == '/') return false;
  size_t at = 0;
  // The bound includes the size so that the last part is checked: "a/b" is read at 0 and 2, and at
  // becomes 4, which ends the loop.
  while (at <= aPath.size()) {
    size_t slash = aPath.find('/', at);
    if (slash == std::string::npos) slash = aPath.size();
    std::string part = aPath.substr(at, slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = slash + 1;
  }
  return true;
}

// Prints a datasource's graph depth first: a "res" row for each resource, then its "arc" rows,
// then a "target" row for each resource it leads to.
struct Walker {
  // Borrowed, not counted: the caller must keep the datasource alive while the walker is in use.
  nsIRDFDataSource* ds;
  // accounts also follows "#Settings" links; folders adds the further properties asked of folder
  // resources.
  bool accounts, folders;
  nsCOMPtr<nsIRDFService> rdf;
  // Kept between calls to Walk, so a resource reached from two roots is printed in full just once.
  std::set<std::string> seen;

  // Uses its own stack instead of recursion. The first datasource call that reports an error ends
  // the walk and is returned; the rows before it stay printed.
  nsresult Walk(nsIRDFResource* aRoot) {
    std::vector<std::pair<nsCOMPtr<nsIRDFResource>, int>> stack{{aRoot, 0}};
    while (!stack.empty()) {
      // This copies the entry, so the resource stays referenced after pop_back destroys the one on
      // the stack.
      auto [resource, depth] = stack.back();
      stack.pop_back();
      std::string uri = NodeText(resource);
      // Stops cycles and repeats. A resource with two parents gets a "target" row under both, but
      // one "res" row, at the depth of its first visit.
      if (!seen.insert(uri).second) continue;
      printf("res\t%d\t%s\n", depth, Field(uri.c_str()).c_str());
      nsCOMPtr<nsISimpleEnumerator> arcs;
      nsresult rv = ds->ArcLabelsOut(resource, getter_AddRefs(arcs));
      if (NS_FAILED(rv)) return rv;
      PRBool more = PR_FALSE;
      while (arcs && NS_SUCCEEDED(arcs->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        arcs->GetNext(getter_AddRefs(item));
        nsCOMPtr<nsIRDFResource> arc = do_QueryInterface(item);
        std::string fragment = Fragment(arc);
        // These two lead to further resources and can have several values, so the loop below
        // prints them as "target" rows.
        if (fragment == "#child" || fragment == "#Settings") continue;
        PrintArc(resource, arc);
      }
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
      // These properties are asked for by name, whether or not ArcLabelsOut listed them.
      if (folder && folders)
        for (const char* extra : {"#HasUnreadMessages", "#NewMessages", "#SubfoldersHaveUnreadMessages",
                                  "#Name?sort=true", "#FolderTreeName?sort=true"})
          PrintArc(resource, Arc(extra));
      std::vector<nsCOMPtr<nsIRDFResource>> next;
      for (const char* fragment : {"#child", "#Settings"}) {
        // Other datasources are not asked for settings, so their output has no such rows.
        if (!accounts && std::string(fragment) == "#Settings") continue;
        nsCOMPtr<nsISimpleEnumerator> targets;
        rv = ds->GetTargets(resource, Arc(fragment), PR_TRUE, getter_AddRefs(targets));
        if (NS_FAILED(rv)) return rv;
        while (targets && NS_SUCCEEDED(targets->HasMoreElements(&more)) && more) {
          nsCOMPtr<nsISupports> item;
          targets->GetNext(getter_AddRefs(item));
          nsCOMPtr<nsIRDFResource> target = do_QueryInterface(item);
          // Literals and other nodes that are not resources cannot be walked and give no row.
          if (!target) continue;
          printf("target\t%s\t%s\n", fragment, Field(NodeText(target).c_str()).c_str());
          next.push_back(target);
        }
      }
      // Pushed in reverse because the stack gives back the last entry first. For children x and y
      // it pushes y, then x, so x and all below it are printed before y.
      for (size_t i = next.size(); i-- > 0;) stack.emplace_back(next[i], depth + 1);
    }
    return NS_OK;
  }
  // aFragment includes its '#', so "#child" becomes "/NC-rdf#child".
  nsCOMPtr<nsIRDFResource> Arc(const char* aFragment) {
    nsCOMPtr<nsIRDFResource> arc;
    rdf->GetResource(nsCString((std::string("/NC-rdf") + aFragment).c_str()), getter_AddRefs(arc));
    return arc;
  }
  void PrintArc(nsIRDFResource* aSource, nsIRDFResource* aArc) {
    nsCOMPtr<nsIRDFNode> node;
    // The result is not checked, so a property without a value still gets its row and the output
    // keeps a fixed shape.
    ds->GetTarget(aSource, aArc, PR_TRUE, getter_AddRefs(node));
    printf("arc\t%s\t%s\n", Field(Fragment(aArc).c_str()).c_str(), Field(NodeText(node).c_str()).c_str());
  }
};

// Runs the whole job in a fixed order: account, mbox files, summaries, flags and times, subscribe
// tree, observer, commands, names, and last the printout. The order matters, because the observer
// reports just what follows it and the walk shows the state that the commands left. Returns 0 when
// the steps succeed, even if a command failed, since that result is part of the output.
int Run(const Options& aOpt) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv, "account manager");
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv, "rdf service");
  nsCOMPtr<nsIMsgIncomingServer> local;
  // A new profile has no Local Folders server yet, so the account is created, looked up again and
  // saved. A profile used before skips this.
  if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(local))) || !local) {
    rv = am->CreateLocalMailAccount();
    if (NS_FAILED(rv)) return Failed(rv, "CreateLocalMailAccount");
    rv = am->GetLocalFoldersServer(getter_AddRefs(local));
    if (NS_FAILED(rv) || !local) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "GetLocalFoldersServer");
    am->SaveAccountInfo();
  }
  std::string mailDir = aOpt.profile + "/Mail/Local Folders";
  // For "a/b" this creates a if it is missing, makes a.sbd, and copies the given file to a.sbd/b.
  for (const auto& [path, file] : aOpt.mboxes) {
    std::string dir = mailDir;
    size_t at = 0;
    std::error_code ec;
    for (size_t slash; (slash = path.find('/', at)) != std::string::npos; at = slash + 1) {
      std::string parent = dir + "/" + path.substr(at, slash - at);
      // Created just when missing, so a parent that was copied in by an earlier --mbox keeps its
      // messages.
      if (!std::filesystem::exists(parent)) std::ofstream(parent, std::ios::binary);
      dir = parent + ".sbd";
      std::filesystem::create_directories(dir, ec);
    }
    std::filesystem::create_directories(dir, ec);
    std::string target = dir + "/" + path.substr(at);
    // An old summary would describe the previous content of this file; without it the next step
    // has to parse the new mbox.
    std::filesystem::remove(target + ".msf", ec);
    if (!std::filesystem::is_regular_file(file, ec)) return Failed(NS_ERROR_FILE_NOT_FOUND, "mbox");
    if (!CopyFile(file, target)) return Failed(NS_ERROR_FILE_ACCESS_DENIED, "mbox");
  }
  // A separate loop, so that every file is in place before a folder is first asked for its
  // subfolders.
  for (const auto& [path, file] : aOpt.mboxes) {
    nsCOMPtr<nsIMsgFolder> folder;
    if (NS_FAILED(rv = FolderAt(path, getter_AddRefs(folder)))) return Failed(rv, "folder");
    nsCOMPtr<nsIMsgLocalMailFolder> localFolder = do_QueryInterface(folder);
    if (!localFolder) return Failed(NS_ERROR_NO_INTERFACE, "folder");
    nsCOMPtr<StopListener> listener = new StopListener();
    nsCOMPtr<nsIMsgDatabase> db;
    rv = localFolder->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
    // The parse has started but not finished. The loop blocks on the event queue until the
    // listener is told of the stop, and the final status then replaces this code. There is no time
    // limit.
    if (rv == NS_ERROR_NOT_INITIALIZED) {
      while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
      rv = listener->status;
    }
    if (NS_FAILED(rv)) return Failed(rv, "GetDatabaseWithReparse");
  }
  for (const auto& [path, hex] : aOpt.flags) {
    nsCOMPtr<nsIMsgFolder> folder;
    if (NS_FAILED(rv = FolderAt(path, getter_AddRefs(folder)))) return Failed(rv, "folder");
    // main has let through just one to eight hex digits, so stoul cannot throw and the value fits
    // in 32 bits: "ffffffff" is the largest.
    if (NS_FAILED(rv = folder->SetFlag(uint32_t(std::stoul(hex, nullptr, 16))))) return Failed(rv, "SetFlag");
  }
  for (const auto& [path, value] : aOpt.mrus) {
    nsCOMPtr<nsIMsgFolder> folder;
    if (NS_FAILED(rv = FolderAt(path, getter_AddRefs(folder)))) return Failed(rv, "folder");
    // The value is stored as the text that was given, without a check that it is a number.
    if (NS_FAILED(rv = folder->SetStringProperty("MRUTime", nsCString(value.c_str()))))
      return Failed(rv, "SetStringProperty");
  }

  nsCOMPtr<OwnerServer> owner;
  if (!aOpt.subscribeFile.empty()) {
    // The module and sOwner are both set up before the datasource is looked up below and before
    // names are added to the tree.
    if (NS_FAILED(rv = NS_RegisterStaticModule(fakeowner::kOwnerModule))) return Failed(rv, "register");
    owner = new OwnerServer();
    owner->tree = do_CreateInstance(NS_SUBSCRIBABLESERVER_CONTRACTID, &rv);
    if (NS_FAILED(rv) || !owner->tree) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "CreateInstance");
    owner->tree->SetIncomingServer(owner);
    owner->tree->SetDelimiter(aOpt.delimiter);
    // --short-names turns the full name off, which shows in the leaf names printed at the end.
    owner->tree->SetShowFullName(!aOpt.shortNames);
    sOwner = owner;
  }

  // main makes sure that a missing --datasource comes with --subscribe, so "subscribe" is the one
  // left to observe.
  std::string dsName = aOpt.datasource.empty() ? "subscribe" : aOpt.datasource;
  nsCOMPtr<nsIRDFDataSource> walked;
  // walked stays null when there is neither a datasource nor --observe; the printout at the end
  // then reads the owner's tree directly.
  if (!aOpt.datasource.empty() || aOpt.observe) {
    rv = rdf->GetDataSource(("rdf:" + dsName).c_str(), getter_AddRefs(walked));
    if (NS_FAILED(rv) || !walked) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "GetDataSource");
  }
  if (aOpt.observe) {
    nsCOMPtr<nsIRDFObserver> observer = new Observer();
    if (NS_FAILED(rv = walked->AddObserver(observer))) return Failed(rv, "AddObserver");
  }

  if (!aOpt.commands.empty()) {
    // Commands go to the folder datasource, even when another one is being observed or walked.
    nsCOMPtr<nsIRDFDataSource> folders;
    rv = rdf->GetDataSource("rdf:mailnewsfolders", getter_AddRefs(folders));
    if (NS_FAILED(rv) || !folders) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "GetDataSource");
    nsCOMPtr<nsIMsgRDFDataSource> msgds = do_QueryInterface(folders);
    nsCOMPtr<nsIMsgWindow> window = new Window(aOpt.yes);
    // Set before the first command, so that confirmations can reach the prompt with the fixed
    // answer.
    if (msgds) msgds->SetWindow(window);
    for (const auto& spec : aOpt.commands) {
      size_t colon = spec.find(':');
      std::string cmd = spec.substr(0, colon), rest = spec.substr(colon + 1), arg;
      size_t scheme = rest.find("://");
      size_t argAt = rest.find(':', scheme == std::string::npos ? 0 : scheme + 3);
      // Kept apart from arg because "CMD:URI:" gives an argument that is present but empty.
      bool hasArg = argAt != std::string::npos;
      if (hasArg) {
        arg = rest.substr(argAt + 1);
        rest.resize(argAt);
      }
      nsCOMPtr<nsISupportsArray> sources = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
      nsCOMPtr<nsISupportsArray> args = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
      nsCOMPtr<nsIRDFResource> source, command;
      rdf->GetResource(nsCString(rest.c_str()), getter_AddRefs(source));
      rdf->GetResource(nsCString(("/NC-rdf#" + cmd).c_str()), getter_AddRefs(command));
      if (sources && source) sources->AppendElement(source);
      if (hasArg && args) {
        // These two commands take a name, passed as a literal; for the others the argument is a
        // URI, passed as a resource.
        if (cmd == "NewFolder" || cmd == "Rename") {
          nsCOMPtr<nsIRDFLiteral> literal;
          rdf->GetLiteral(NS_ConvertUTF8toUTF16(arg.c_str()).get(), getter_AddRefs(literal));
          args->AppendElement(literal);
        } else {
          nsCOMPtr<nsIRDFResource> target;
          rdf->GetResource(nsCString(arg.c_str()), getter_AddRefs(target));
          args->AppendElement(target);
        }
      }
      rv = source && command ? folders->DoCommand(sources, command, args) : NS_ERROR_INVALID_ARG;
      // Run before the row is printed, so notifications from work that finishes late appear above
      // the "do" row of their command. The next command also starts from the settled state.
      SpinUntilIdle();
      printf("do\t%s\t%s\n", Field(cmd.c_str()).c_str(), Hex8(rv).c_str());
    }
    // Takes back the window set above, as the local reference to it ends with this block.
    if (msgds) msgds->SetWindow(nullptr);
  }

  // Names are loaded after the observer is attached, so one on the subscribe datasource is already
  // listening while the tree grows.
  if (owner) {
    std::ifstream in(aOpt.subscribeFile, std::ios::binary);
    if (!in) return Failed(NS_ERROR_FILE_NOT_FOUND, "subscribe");
    std::string line;
    while (std::getline(in, line)) {
      // getline removes just the line feed, so files with CRLF endings would otherwise leave a
      // carriage return in the name or the mark.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool subscribed = false;
      size_t tab = line.find('\t');
      if (tab != std::string::npos) {
        // "alt.test", a tab and "1" adds alt.test as subscribed. Another mark, or no tab at all,
        // adds it as not subscribed.
        subscribed = line.substr(tab + 1) == "1";
        line.resize(tab);
      }
      rv = owner->tree->AddTo(nsCString(line.data(), line.size()), subscribed, PR_TRUE, PR_TRUE);
      if (NS_FAILED(rv)) return Failed(rv, "AddTo");
    }
  }

  if (!aOpt.datasource.empty()) {
    // The second value is true for the account datasource, the third for names that start with the
    // eight letters "mailnews". walked outlives the walker, which holds it without a reference.
    Walker walker{walked, aOpt.datasource == "msgaccountmanager", aOpt.datasource.compare(0, 8, "mailnews") == 0, rdf,
                  {}};
    std::vector<std::string> roots;
    if (aOpt.datasource == "mailnewsfolders") {
      nsCOMPtr<nsIArray> servers;
      if (NS_FAILED(rv = am->GetAllServers(getter_AddRefs(servers)))) return Failed(rv, "GetAllServers");
      uint32_t count = 0;
      servers->GetLength(&count);
      for (uint32_t i = 0; i < count; i++) {
        nsCOMPtr<nsIMsgIncomingServer> server;
        servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
        nsCOMPtr<nsIMsgFolder> root;
        // A server without a root folder leaves root null and is passed over, so it does not stop
        // the listing.
        if (server) server->GetRootFolder(getter_AddRefs(root));
        nsCOMPtr<nsIRDFResource> res = do_QueryInterface(root);
        if (res) roots.push_back(NodeText(res));
      }
    } else if (aOpt.datasource == "msgaccountmanager") {
      roots.push_back("msgaccounts:/");
    } else if (aOpt.datasource == "subscribe") {
      roots.push_back(kFakeOwnerURI);
    } else {
      // The remaining folder datasources start at a resource named after themselves, such as
      // "mailnewsunreadfolders:/".
      roots.push_back(aOpt.datasource + ":/");
    }
    for (const auto& uri : roots) {
      nsCOMPtr<nsIRDFResource> root;
      if (NS_FAILED(rv = rdf->GetResource(nsCString(uri.c_str()), getter_AddRefs(root)))) return Failed(rv, "GetResource");
      if (NS_FAILED(rv = walker.Walk(root))) return Failed(rv, "walk");
    }
  } else if (owner) {
    // The tree from the empty path, depth first in GetChildren order.
    std::string prefix = std::string(kFakeOwnerURI) + "/";
    // Depth -1 marks the empty starting path, which gets no row, so its children are printed at
    // depth 0.
    std::vector<std::pair<std::string, int>> stack{{"", -1}};
    while (!stack.empty()) {
      auto [path, depth] = stack.back();
      stack.pop_back();
      nsCString cpath(path.c_str());
      PRBool hasChildren = PR_FALSE;
      owner->tree->HasChildren(cpath, &hasChildren);
      if (depth >= 0) {
        nsString leaf;
        PRBool subscribed = PR_FALSE, subscribable = PR_FALSE;
        owner->tree->GetLeafName(cpath, leaf);
        owner->tree->IsSubscribed(cpath, &subscribed);
        owner->tree->IsSubscribable(cpath, &subscribable);
        printf("node\t%d\t%s\t%s\t%d\t%d\t%d\n", depth, Field((prefix + path).c_str()).c_str(),
               Field(NS_ConvertUTF16toUTF8(leaf).get()).c_str(), int(bool(subscribed)), int(bool(subscribable)),
               int(bool(hasChildren)));
      }
      // A leaf is not asked for its children, and GetChildren failing on the others ends the run.
      if (!hasChildren) continue;
      nsCOMPtr<nsISimpleEnumerator> children;
      if (NS_FAILED(rv = owner->tree->GetChildren(cpath, getter_AddRefs(children)))) return Failed(rv, "GetChildren");
      std::vector<std::string> paths;
      PRBool more = PR_FALSE;
      while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> item;
        children->GetNext(getter_AddRefs(item));
        nsCOMPtr<nsIRDFResource> child = do_QueryInterface(item);
        std::string uri = NodeText(child);
        // Children arrive as URIs, while the tree's own calls take bare paths, so the owner's
        // prefix is cut off. This relies on each child URI starting with that prefix.
        paths.push_back(uri.substr(prefix.size()));
      }
      // Reversed for the same reason as in Walk: the first child has to be on top of the stack.
      for (size_t i = paths.size(); i-- > 0;) stack.emplace_back(paths[i], depth + 1);
    }
  }
  fflush(stdout);
  // The owner holds the tree and the tree was given the owner, so the link is undone here, before
  // main shuts the platform down.
  sOwner = nullptr;
  if (owner) owner->tree = nullptr;
  return 0;
}

// Splits at the first '=', so the value may contain more: "a/b=x=y" gives "a/b" and "x=y". An
// empty value is allowed, an empty path is not. aOut may be filled even when the path is then
// refused, so it counts just when this returns true.
bool SplitPair(const std::string& aValue, std::pair<std::string, std::string>& aOut) {
  size_t eq = aValue.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  aOut = {aValue.substr(0, eq), aValue.substr(eq + 1)};
  return ValidPath(aOut.first);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  static const std::set<std::string> kDataSources = {"mailnewsfolders", "mailnewsunreadfolders", "mailnewsfavefolders",
                                                     "mailnewsrecentfolders", "msgaccountmanager", "subscribe"};
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option. Returns false when there is none.
    auto value = [&](std::string& aOut) {
      if (i + 1 >= argc) return false;
      aOut = argv[++i];
      return true;
    };
    std::string v;
    std::pair<std::string, std::string> pair;
    // The two switches without a value are tested first, because the value call takes an argument
    // for whatever follows. From there on, a branch whose check fails falls through to the final
    // Usage, so a malformed value is refused like an unknown option.
    if (a == "--observe") opt.observe = true;
    else if (a == "--short-names") opt.shortNames = true;
    else if (!value(v)) return Usage();
    else if (a == "--profile") opt.profile = v;
    else if (a == "--mbox" && SplitPair(v, pair)) opt.mboxes.push_back(pair);
    else if (a == "--flag" && SplitPair(v, pair) && !pair.second.empty() &&
             pair.second.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos && pair.second.size() <= 8)
      opt.flags.push_back(pair);
    else if (a == "--mru" && SplitPair(v, pair)) opt.mrus.push_back(pair);
    else if (a == "--answer" && (v == "yes" || v == "no")) opt.yes = v == "yes";
    else if (a == "--do" && v.find(':') != std::string::npos && v.find(':') > 0) opt.commands.push_back(v);
    else if (a == "--subscribe") opt.subscribeFile = v;
    else if (a == "--delimiter" && v.size() == 1) opt.delimiter = v[0];
    else if (a == "--datasource" && kDataSources.count(v)) opt.datasource = v;
    else return Usage();
  }
  // There must be something to print: a datasource, or a name file whose tree is listed. The
  // subscribe datasource needs the file as well, since Run creates its owner just when one is
  // given.
  if (opt.profile.empty() || (opt.datasource.empty() && opt.subscribeFile.empty()) ||
      (opt.datasource == "subscribe" && opt.subscribeFile.empty()))
    return Usage();
  std::error_code ec;
  std::filesystem::path profile = std::filesystem::absolute(opt.profile, ec);
  if (ec) return Usage();
  opt.profile = profile.string();
  // An existing directory is fine. mkdir makes one level, so the parent must already exist.
  if (mkdir(opt.profile.c_str(), 0700) != 0 && errno != EEXIST) return Failed(NS_ERROR_FILE_ACCESS_DENIED, "profile");
  nsPlatformInitOptions options;
  options.mProfileDir = opt.profile.c_str();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  static const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule,      NS_RegisterMimeCodecModule,
                                               NS_RegisterMsgDBModule,     NS_RegisterMsgSessionModule,
                                               NS_RegisterMailModule,      NS_RegisterMailLocalModule,
                                               NS_RegisterMsgSearchModule, NS_RegisterMsgViewsModule};
  TW_SetProductModules(kModules, sizeof kModules / sizeof *kModules);
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return Failed(rv, "platform start-up");
  // The references that Run holds in local variables are released when it returns, before the
  // platform goes down.
  int status = Run(opt);
  TW_ShutdownPlatform();
  return status;
}
