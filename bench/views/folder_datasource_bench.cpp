// The folder datasources in one run: a walk of "rdf:mailnewsfolders" over
// 2,000 local folders on 50 servers beside the same getters called
// directly; 10,000 unread-count changes through the datasource to one
// observer beside the same changes to a bare folder listener; 100,000
// subscribable names in ascending and in random order, and the memory of
// that tree. Prints times, ratios and memory; goals: the walk and the
// changes within 2x of the direct calls, the names under 0.2 s (ascending)
// and 2 s (random), the tree under 32 MB.
//
//   folder_datasource_bench
#include "../common/BenchUtil.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAtom.h"
#include "nsIFolderListener.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailSession.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsISubscribableServer.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgViewsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

using bench::Clock;
using bench::Since;

// The server and folder counts multiply to the 2000 folders of the walk.
const int kServers = 50, kFoldersPerServer = 40, kChanges = 10000, kNames = 100000;

// Counts asserts, unasserts and changes; moves and batch marks are answered but not counted. The
// destructor is private because the object is reference counted and ends with its last Release.
class CountingObserver final : public nsIRDFObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnAssert(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    calls++;
    return NS_OK;
  }
  NS_IMETHOD OnUnassert(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    calls++;
    return NS_OK;
  }
  NS_IMETHOD OnChange(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, nsIRDFNode*) override {
    calls++;
    return NS_OK;
  }
  NS_IMETHOD OnMove(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    return NS_OK;
  }
  NS_IMETHOD OnBeginUpdateBatch(nsIRDFDataSource*) override { return NS_OK; }
  NS_IMETHOD OnEndUpdateBatch(nsIRDFDataSource*) override { return NS_OK; }
  long calls = 0;

 private:
  ~CountingObserver() = default;
};
NS_IMPL_ISUPPORTS(CountingObserver, nsIRDFObserver)

class CountingListener final : public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnItemAdded(nsIMsgFolder*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnItemRemoved(nsIMsgFolder*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) override { return NS_OK; }
  // Does by hand the work that a change costs. A folder directly below a server root counts 3 for
  // 0 to 1, 2 for 1 to 2 and 3 for 2 to 0, because only the first and last cross between none and
  // some.
  NS_IMETHOD OnItemIntPropertyChanged(nsIMsgFolder* aItem, nsIAtom*, int32_t aOld, int32_t aNew) override {
    // What the pane is told, got directly: the count, the name with its
    // unread suffix, and on a change to or from none the ancestors' state.
    nsString name;
    aItem->GetAbbreviatedName(name);
    if (aNew > 0) {
      name.AppendLiteral(" (");
      name.AppendInt(aNew);
      name.AppendLiteral(")");
    }
    calls += 2;
    // Counts of zero and below are treated alike as none, so only a crossing of that line reaches
    // the ancestors.
    if ((aOld <= 0) != (aNew <= 0)) {
      nsCOMPtr<nsIMsgFolder> parent;
      aItem->GetParent(getter_AddRefs(parent));
      PRBool isServer = PR_TRUE;
      // Climbs until it meets the server's root folder, which is not asked for its count. A
      // missing parent or a failing call ends the climb as well.
      while (parent && NS_SUCCEEDED(parent->GetIsServer(&isServer)) && !isServer) {
        int32_t deep = 0;
        parent->GetNumUnread(PR_TRUE, &deep);
        calls++;
        // getter_AddRefs clears the pointer it is given before the call. Passing parent itself
        // could release the folder while its own method is about to run.
        nsCOMPtr<nsIMsgFolder> up;
        parent->GetParent(getter_AddRefs(up));
        parent = up;
      }
      calls++;
    }
    return NS_OK;
  }
  NS_IMETHOD OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) override { return NS_OK; }
  NS_IMETHOD OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*, const PRUnichar*) override {
    return NS_OK;
  }
  NS_IMETHOD OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD OnItemEvent(nsIMsgFolder*, nsIAtom*) override { return NS_OK; }
  long calls = 0;

 private:
  ~CountingListener() = default;
};
NS_IMPL_ISUPPORTS(CountingListener, nsIFolderListener)

std::vector<nsCOMPtr<nsIMsgFolder>> SubFolders(nsIMsgFolder* aFolder) {
  std::vector<nsCOMPtr<nsIMsgFolder>> out;
  nsCOMPtr<nsISimpleEnumerator> e;
  if (NS_FAILED(aFolder->GetSubFolders(getter_AddRefs(e))) || !e) return out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> f = do_QueryInterface(item);
    if (f) out.push_back(f);
  }
  return out;
}

// The getters the datasource's answers come from, called directly.
long DirectGetters(nsIMsgFolder* aFolder) {
  long n = 0;
  nsString name;
  PRBool b = PR_FALSE;
  int32_t count = 0;
  uint32_t u = 0;
  nsCString type, charset;
  nsCOMPtr<nsIMsgIncomingServer> server;
  aFolder->GetName(name);
  aFolder->GetAbbreviatedName(name);
  aFolder->GetAbbreviatedName(name);
  aFolder->GetFlags(&u);
  aFolder->GetServer(getter_AddRefs(server));
  if (server) {
    server->GetType(type);
    server->GetType(type);
    server->GetCanCreateFolders(&b);
    server->GetCanFileMessages(&b);
    server->GetCanSearchMessages(&b);
    server->GetSocketType(&count);
  }
  // The list takes its type from its members, so a getter added here must have the same signature,
  // with one PRBool out parameter.
  for (auto getter : {&nsIMsgFolder::GetIsServer, &nsIMsgFolder::GetCanSubscribe, &nsIMsgFolder::GetSupportsOffline,
                      &nsIMsgFolder::GetCanFileMessages, &nsIMsgFolder::GetCanCreateSubfolders,
                      &nsIMsgFolder::GetCanRename, &nsIMsgFolder::GetCanCompact, &nsIMsgFolder::GetNoSelect,
                      &nsIMsgFolder::GetInVFEditSearchScope, &nsIMsgFolder::GetImapShared,
                      &nsIMsgFolder::GetHasNewMessages})
    (aFolder->*getter)(&b);
  aFolder->GetTotalMessages(PR_FALSE, &count);
  aFolder->GetNumUnread(PR_FALSE, &count);
  aFolder->GetNumUnread(PR_FALSE, &count);
  aFolder->GetNumUnread(PR_TRUE, &count);
  aFolder->GetSizeOnDisk(&u);
  aFolder->GetCharset(charset);
  aFolder->GetBiffState(&u);
  aFolder->GetFlag(0x20, &b);
  aFolder->GetFlag(0x8000000, &b);
  aFolder->GetFlag(0x10, &b);
  uint8_t* key = nullptr;
  aFolder->GetSortKey(&u, &key);
  free(key);
  aFolder->GetSortKey(&u, &key);
  free(key);
  // Each child counts 1 plus whatever lies below it, the same sum that WalkDataSource makes, so
  // the two printed counts can be compared.
  for (const auto& sub : SubFolders(aFolder)) n += 1 + DirectGetters(sub);
  return n;
}

// Asks for the target of each arc the datasource lists for the resource, then for some further
// arcs by name, and last follows the child arc down. As in DirectGetters, the answers are dropped
// and the descendants counted.
long WalkDataSource(nsIRDFDataSource* aDS, nsIRDFService* aRDF, nsIRDFResource* aResource) {
  long n = 0;
  nsCOMPtr<nsISimpleEnumerator> arcs;
  aDS->ArcLabelsOut(aResource, getter_AddRefs(arcs));
  PRBool more = PR_FALSE;
  nsCOMPtr<nsIRDFResource> child;
  aRDF->GetResource(NS_LITERAL_CSTRING("/NC-rdf#child"), getter_AddRefs(child));
  while (arcs && NS_SUCCEEDED(arcs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    arcs->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIRDFResource> arc = do_QueryInterface(item);
    // Compares objects, not names, and so relies on the RDF service giving out one resource per
    // name. The child arc is left for the GetTargets loop below, which needs all its targets and
    // not just one.
    if (arc == child) continue;
    nsCOMPtr<nsIRDFNode> node;
    aDS->GetTarget(aResource, arc, PR_TRUE, getter_AddRefs(node));
  }
  for (const char* extra : {"/NC-rdf#HasUnreadMessages", "/NC-rdf#NewMessages", "/NC-rdf#SubfoldersHaveUnreadMessages",
                            "/NC-rdf#Name?sort=true", "/NC-rdf#FolderTreeName?sort=true"}) {
    nsCOMPtr<nsIRDFResource> arc;
    aRDF->GetResource(nsCString(extra), getter_AddRefs(arc));
    nsCOMPtr<nsIRDFNode> node;
    aDS->GetTarget(aResource, arc, PR_TRUE, getter_AddRefs(node));
  }
  nsCOMPtr<nsISimpleEnumerator> targets;
  // Here child serves as the arc to follow; the folders found under it are walked in turn.
  aDS->GetTargets(aResource, child, PR_TRUE, getter_AddRefs(targets));
  while (targets && NS_SUCCEEDED(targets->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    targets->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(item);
    if (r) n += 1 + WalkDataSource(aDS, aRDF, r);
  }
  return n;
}

// Sets up the servers, then times the walk, the changes and the names one after another. It
// returns 1 when a service, server or tree cannot be had; a missed goal shows only in the printed
// figures. Its references are all released on return, before main shuts the platform down.
int Run(const std::string& aDir) {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  if (!am || !rdf) return 1;
  std::vector<nsCOMPtr<nsIMsgFolder>> roots;
  for (int s = 0; s < kServers; s++) {
    std::string dir = aDir + "/server" + std::to_string(s);
    mkdir(dir.c_str(), 0700);
    // The temporary stream creates an empty file and closes it at once, so each folder starts with
    // no messages.
    for (int f = 0; f < kFoldersPerServer; f++) std::ofstream(dir + "/folder" + std::to_string(f), std::ios::binary);
    nsCOMPtr<nsIMsgIncomingServer> server;
    // The host name carries the server number, bench0 to bench49, so that no two servers are alike
    // in it.
    if (NS_FAILED(am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(("bench" + std::to_string(s)).c_str()),
                                           NS_LITERAL_CSTRING("none"), getter_AddRefs(server))))
      return 1;
    nsCOMPtr<nsILocalFile> path;
    NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path));
    // The directory has its files and the server its path before the root folder is asked for.
    server->SetLocalPath(path);
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    roots.push_back(root);
  }
  // Warm: every folder found once, summaries as the getters leave them.
  long folders = 0;
  // Without this pass the first timed loop would also pay for finding the folders, and the
  // datasource walk after it would look better than it is.
  for (const auto& root : roots) folders += DirectGetters(root);

  auto t0 = Clock::now();
  long direct = 0;
  for (const auto& root : roots) direct += DirectGetters(root);
  double directTime = Since(t0);
  nsCOMPtr<nsIRDFDataSource> ds;
  // Fetched between the two timed parts, so the cost of creating the datasource falls into
  // neither.
  rdf->GetDataSource("rdf:mailnewsfolders", getter_AddRefs(ds));
  if (!ds) return 1;
  t0 = Clock::now();
  long walked = 0;
  for (const auto& root : roots) {
    // A folder is itself an RDF resource, so the walk can start from the same object the getters
    // were called on.
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(root);
    walked += WalkDataSource(ds, rdf, r);
  }
  double walkTime = Since(t0);
  printf("walk of %ld folders on %d servers: datasource %.3f s, direct getters %.3f s (%ld), ratio %.2f (goal 2.00)\n",
         walked, kServers, walkTime, directTime, direct, walkTime / directTime);

  // Unread-count changes: a bare listener, then the datasource with one observer.
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIAtom> unread = dont_AddRef(NS_NewAtom("TotalUnreadMessages"));
  std::vector<nsCOMPtr<nsIMsgFolder>> leaves = SubFolders(roots[0]);
  // Falls back on the root folder itself if the first server shows no subfolders.
  nsCOMPtr<nsIMsgFolder> leaf = leaves.empty() ? roots[0] : leaves[0];
  nsCOMPtr<CountingObserver> observer = new CountingObserver();
  // The datasource listens already; the bare listener is timed without it.
  session->RemoveFolderListener(nsCOMPtr<nsIFolderListener>(do_QueryInterface(ds)));
  nsCOMPtr<CountingListener> listener = new CountingListener();
  session->AddFolderListener(listener, nsIFolderListenerMask::intPropertyChanged);
  t0 = Clock::now();
  // The values run 0 to 1, 1 to 2, 2 to 0 and round again, so two changes in three cross between
  // none and some. The datasource loop below sends the same sequence, which makes the two times
  // comparable.
  for (int i = 0; i < kChanges; i++) leaf->NotifyIntPropertyChanged(unread, i % 3, (i + 1) % 3);
  double bareTime = Since(t0);
  session->RemoveFolderListener(listener);
  // The bare listener is gone by now, so the second loop does not pay for it as well.
  session->AddFolderListener(nsCOMPtr<nsIFolderListener>(do_QueryInterface(ds)), 0x3B);
  ds->AddObserver(observer);
  t0 = Clock::now();
  for (int i = 0; i < kChanges; i++) leaf->NotifyIntPropertyChanged(unread, i % 3, (i + 1) % 3);
  double dsTime = Since(t0);
  ds->RemoveObserver(observer);
  printf("%d unread changes: datasource to an observer %.3f s (%ld notifications), direct listener %.3f s (%ld), "
         "ratio %.2f (goal 2.00)\n",
         kChanges, dsTime, observer->calls, bareTime, listener->calls, dsTime / bareTime);

  // Subscribable names.
  std::vector<std::string> names;
  for (int i = 0; i < kNames; i++) {
    char buf[64];
    // Spreads the names over 500 groups of 200 each: 1234 gives "comp.group234.name001234".
    snprintf(buf, sizeof buf, "comp.group%03d.name%06d", i % 500, i);
    names.push_back(buf);
  }
  // The names were made going round the groups, so without sorting the first pass would not be
  // ascending.
  std::sort(names.begin(), names.end());
  std::vector<nsCOMPtr<nsISubscribableServer>> kept;
  for (int pass = 0; pass < 2; pass++) {
    // The fixed seed gives the same random order from run to run, so times can be compared.
    if (pass == 1) std::shuffle(names.begin(), names.end(), std::mt19937(42));
    nsCOMPtr<nsISubscribableServer> tree = do_CreateInstance(NS_SUBSCRIBABLESERVER_CONTRACTID);
    if (!tree) return 1;
    nsCOMPtr<nsIMsgIncomingServer> server;
    roots[0]->GetServer(getter_AddRefs(server));
    tree->SetIncomingServer(server);
    // Read after the tree has been created and given its server, so the growth measured is that of
    // adding the names.
    long before = bench::StatusKB("VmRSS");
    kept.push_back(tree);  // both trees live, so each one's memory shows
    t0 = Clock::now();
    // The conversion to nsCString happens inside the timed loop and is part of the figure.
    for (const auto& n : names) tree->AddTo(nsCString(n.c_str()), PR_FALSE, PR_TRUE, PR_FALSE);
    double t = Since(t0);
    long after = bench::StatusKB("VmRSS");
    // The readings are in KB, so growth from 80000 to 104576 prints as 24576 / 1024 = 24.0 MB.
    printf("%d names %s: %.3f s (goal %s s), tree %.1f MB (goal 32 MB)\n", kNames, pass ? "in random order" : "ascending",
           t, pass ? "2" : "0.2", double(after - before) / 1024.0);
  }
  (void)folders;
  return 0;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/folder-ds-bench-XXXXXX";
  // mkdtemp fills in the name inside tmpl and returns a pointer to it, so dir is usable only as
  // long as tmpl exists.
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  static const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule,      NS_RegisterMimeCodecModule,
                                               NS_RegisterMsgDBModule,     NS_RegisterMsgSessionModule,
                                               NS_RegisterMailModule,      NS_RegisterMailLocalModule,
                                               NS_RegisterMsgSearchModule, NS_RegisterMsgViewsModule};
  // The module list is handed over before TW_InitPlatform, and Run asks for its services only
  // after both.
  TW_SetProductModules(kModules, sizeof kModules / sizeof *kModules);
  if (NS_FAILED(TW_InitPlatform(options))) return 1;
  int status = Run(dir);
  TW_ShutdownPlatform();
  std::string rm = std::string("rm -rf '") + dir + "'";
  // A directory that cannot be removed makes the program report failure even if the measurements
  // went through.
  if (system(rm.c_str()) != 0) status = 1;
  return status;
}
