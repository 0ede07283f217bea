// news-sync: a news account's subscriptions, group list, header download
// and newsrc, step by step, through the news server, folders and protocol
// (see --help). The account is made in DIR's account manager as nntp-client
// makes it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsINntpIncomingServer.h"
#include "nsINntpService.h"
#include "nsIPrompt.h"
#include "nsIStreamListener.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgViewsModule.h"
#include "nsMsgSearchModule.h"
#include "nsNewsFolder.h"
#include "nsNntpIncomingServer.h"
#include "nsNewsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"
#include "news_driver_account.h"
#include "driver_fields.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgNewsFolder.h"
#include "nsIRDFNode.h"
#include "nsISimpleEnumerator.h"
#include "nsISubscribableServer.h"
#include "nsMemory.h"
#include "nsIDOMWindow.h"
#include "nsINewsDownloadDialogArgs.h"
#include "nsIObserver.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsIAtom.h"
#include "nsIDBChangeListener.h"
#include "nsIFolderListener.h"
#include "nsIMsgIdentity.h"
#include "nsINntpUrl.h"
#include "nsNntpUrl.h"
#include "nsISupportsArray.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchCore.h"
#include "nsNewsUtils.h"
#include <set>

namespace {

using namespace newsdriver;

// Runs a news account through a chosen series of operations and prints the resulting state as
// tab-separated lines. main checks the options and starts the platform, Run registers the modules
// and prepares the account, and Steps does the work in a fixed order, whatever the order on the
// command line. An asynchronous operation gets a listener with a done flag, and SpinUntil turns
// the event loop until it is set, so one operation ends before the next begins. The first failure
// ends Steps, but Run still closes the connections, saves the accounts and shuts the server down.
const char kName[] = "news-sync";

// The stream is a parameter because --help writes to stdout and exits 0, while bad usage writes to
// stderr and exits 2. The format has three %s, matched by the three kName arguments.
void PrintUsage(FILE* aOut) {
  fprintf(aOut,
          "usage: %s --profile DIR --host H --port P [--socket plain|ssl]\n"
          "       [--user U --password-file F] [--always-auth]\n"
          "       [--subscribe GROUP]... [--unsubscribe GROUP]... [--list-groups [--new-only] [--force]]\n"
          "       [--counts] [--download [--max-articles N [--mark-old-read] --dialog all|some|cancel]\n"
          "       [--get-old]] [--list-ids GROUP] [--search GROUP COND]... [--offline GROUP]\n"
          "       [--cancel GROUP:KEY --from ADDR]\n"
          "       %s --help\n"
          "  Runs the steps in this order, then prints one group line per subscribed group\n"
          "  with its headers. Exit 0; 1 with \"%s: 0xCODE TEXT\" on stderr at the first\n"
          "  failing step; 2 for bad usage.\n",
          kName, kName, kName);
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// Returns the exit status, so a caller can report and leave in one statement. With
// NS_ERROR_FAILURE and "no news service" it prints "news-sync: 0x80004005 no news service"; an
// empty text also drops the space before it.
int Failed(nsresult aRv, const std::string& aText) {
  fprintf(stderr, "%s: 0x%08x%s%s\n", kName, unsigned(aRv), aText.empty() ? "" : " ", aText.c_str());
  return 1;
}

// Signals that populating the subscribe tree has ended, but not how. Steps asks the server for the
// outcome with LastPopulateStatus.
class DoneListener final : public nsISubscribeListener {
 public:
  NS_DECL_ISUPPORTS
  bool done = false;
  NS_IMETHOD OnDonePopulating() override {
    done = true;
    return NS_OK;
  }

 private:
  ~DoneListener() override = default;
};
NS_IMPL_ISUPPORTS(DoneListener, nsISubscribeListener)

// The download-headers dialog's stand-in: answers as --dialog says.
class DialogAnswer final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  std::string answer;
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar*) override {
    nsCOMPtr<nsIDOMWindow> window = do_QueryInterface(aSubject);
    // Notifications about other windows or topics are ignored with NS_OK, so only the
    // download-headers dialog is answered and closed.
    nsCString url;
    if (!window || strcmp(aTopic, "domwindowopened") != 0 || NS_FAILED(window->GetURL(url)) ||
        !url.EqualsLiteral("chrome://messenger/content/downloadheaders.xul"))
      return NS_OK;
    // The dialog's arguments arrive wrapped in a supports-pointer holder. do_QueryInterface
    // accepts null, so a missing link in this chain leaves args null instead of crashing.
    nsCOMPtr<nsISupports> arguments;
    window->GetArguments(getter_AddRefs(arguments));
    nsCOMPtr<nsISupportsInterfacePointer> holder = do_QueryInterface(arguments);
    nsCOMPtr<nsISupports> data;
    if (holder) holder->GetData(getter_AddRefs(data));
    nsCOMPtr<nsINewsDownloadDialogArgs> args = do_QueryInterface(data);
    if (args) {
      // "all" sets both values true, "some" sets HitOK true and DownloadAll false, and "cancel"
      // sets both false.
      args->SetHitOK(answer != "cancel");
      args->SetDownloadAll(answer == "all");
    }
    // The window is closed even when no arguments were found, since there is no user to dismiss
    // it.
    window->Close();
    return NS_OK;
  }

 private:
  ~DialogAnswer() override = default;
};
NS_IMPL_ISUPPORTS(DialogAnswer, nsIObserver)

// What a URL's channel delivers, dropped: the steps look at the summary.
class Discard final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buffer[4096];
    // The stream is emptied in pieces of at most 4096 bytes: with full reads, 10000 bytes take
    // 4096, 4096 and 1808. A failed or empty read ends the loop, which would otherwise never
    // finish.
    while (aCount) {
      uint32_t got = 0;
      if (NS_FAILED(aStream->Read(buffer, std::min<uint32_t>(aCount, sizeof buffer), &got)) || !got) break;
      aCount -= got;
    }
    return NS_OK;
  }

 private:
  ~Discard() override = default;
};
NS_IMPL_ISUPPORTS(Discard, nsIStreamListener, nsIRequestObserver)

class SearchCollector final : public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  explicit SearchCollector(std::set<nsMsgKey>& aHits) : hits(aHits) {}
  // Refers to the caller's set, which must outlive the search. A set drops repeated hits and keeps
  // the keys in ascending order for printing.
  std::set<nsMsgKey>& hits;
  bool done = false;
  nsresult status = NS_OK;
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder*) override {
    nsMsgKey key = nsMsgKey_None;
    // A hit without a header or a readable key is dropped; it does not fail the search.
    if (aHeader && NS_SUCCEEDED(aHeader->GetMessageKey(&key))) hits.insert(key);
    return NS_OK;
  }
  NS_IMETHOD OnSearchDone(nsresult aStatus) override {
    // The status is kept beside the flag because a search can end with an error, and Search
    // returns it once the loop stops.
    status = aStatus;
    done = true;
    return NS_OK;
  }
  NS_IMETHOD OnNewSearch() override { return NS_OK; }

 private:
  ~SearchCollector() override = default;
};
NS_IMPL_ISUPPORTS(SearchCollector, nsIMsgSearchNotify)

class DBListenerStubs : public nsIDBChangeListener {
 public:
#include "nsIDBChangeListener_stubs.inc"
};

// An "offline" line as each article is stored whole.
class OfflineWatcher final : public DBListenerStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string group;
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags, nsIDBChangeListener*) override {
    nsMsgKey key = nsMsgKey_None;
    // Only the moment at which bit 0x80 becomes set counts. A change from 0x01 to 0x81 prints a
    // line; one from 0x81 to 0x80 does not, so later flag changes do not repeat the article.
    if (aHdr && (aNewFlags & 0x80) && !(aOldFlags & 0x80) && NS_SUCCEEDED(aHdr->GetMessageKey(&key))) {
      printf("offline\t%s\t%u\n", Field(group.c_str()).c_str(), key);
      // Flushed at once so that a reader on a pipe sees progress while the download is still
      // running.
      fflush(stdout);
    }
    return NS_OK;
  }
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) override { return NS_OK; }

 private:
  ~OfflineWatcher() override = default;
};
NS_IMPL_ISUPPORTS(OfflineWatcher, nsIDBChangeListener)

class FolderListenerStubs : public nsIFolderListener {
 public:
#include "nsIFolderListener_stubs.inc"
};

// How the folder's cancel ended.
class CancelWatcher final : public FolderListenerStubs {
 public:
  NS_DECL_ISUPPORTS
  bool done = false, ok = false;
  NS_IMETHOD OnItemEvent(nsIMsgFolder*, nsIAtom* aEvent) override {
    nsCString name;
    if (aEvent) aEvent->ToUTF8String(name);
    // Either event ends the wait, and ok tells them apart. Waiting for the completed event alone
    // would hang after a failed cancel. Other folder events pass without effect, and a null atom
    // leaves the name empty.
    if (name.EqualsLiteral("DeleteOrMoveMsgCompleted") || name.EqualsLiteral("DeleteOrMoveMsgFailed")) {
      done = true;
      ok = name.EqualsLiteral("DeleteOrMoveMsgCompleted");
    }
    return NS_OK;
  }

 private:
  ~CancelWatcher() override = default;
};
NS_IMPL_ISUPPORTS(CancelWatcher, nsIFolderListener)

struct Options {
  std::string profile, host, user, passwordFile;
  // Zero is never used as a port: main requires --port and accepts 1 to 65535.
  int32_t port = 0;
  bool ssl = false;
  bool alwaysAuth = false;
  std::vector<std::string> subscribe, unsubscribe;
  bool listGroups = false, newOnly = false, force = false, counts = false, download = false, getOld = false;
  int32_t maxArticles = 0;  // 0: not given
  bool markOldRead = false;
  std::string dialog, listIds, offline, cancel, from;
  // Pairs of group name and condition text, run in the order given; the same group may appear more
  // than once.
  std::vector<std::pair<std::string, std::string>> searches;
};

// Collects the direct children of the root as owning references, so the enumerator is finished
// before a caller works on the groups. A failed enumeration gives an empty or shortened list and
// no error.
std::vector<nsCOMPtr<nsIMsgFolder>> Groups(nsIMsgFolder* aRoot) {
  std::vector<nsCOMPtr<nsIMsgFolder>> groups;
  nsCOMPtr<nsISimpleEnumerator> children;
  if (NS_FAILED(aRoot->GetSubFolders(getter_AddRefs(children))) || !children) return groups;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
    if (folder) groups.push_back(folder);
  }
  return groups;
}

std::string NameOf(nsIMsgFolder* aFolder) {
  nsString name;
  aFolder->GetName(name);
  return NS_ConvertUTF16toUTF8(name).get();
}

// Every subscribable node below aPath, depth first, parents first.
nsresult PrintTree(nsISubscribableServer* aTree, const std::string& aPrefix, const std::string& aPath) {
  nsCOMPtr<nsISimpleEnumerator> children;
  // aPath is relative to the server and is empty for the top of the tree; aPrefix is the server's
  // URI with a slash, the same at every depth.
  nsresult rv = aTree->GetChildren(nsCString(aPath.c_str()), getter_AddRefs(children));
  if (NS_FAILED(rv) || !children) return NS_OK;  // a leaf
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(children->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(item);
    if (!resource) continue;
    nsCString uri;
    resource->GetValueUTF8(uri);
    std::string path(uri.get());
    if (path.compare(0, aPrefix.size(), aPrefix) != 0) continue;
    path.erase(0, aPrefix.size());
    PRBool subscribable = PR_FALSE, subscribed = PR_FALSE;
    aTree->IsSubscribable(nsCString(path.c_str()), &subscribable);
    // A node that is just a level in the hierarchy gets no line, but the code below still descends
    // into it, so the groups under it are printed.
    if (subscribable) {
      aTree->IsSubscribed(nsCString(path.c_str()), &subscribed);
      printf("server-group\t%s\t%d\n", Field(path.c_str()).c_str(), subscribed ? 1 : 0);
    }
    PRBool has = PR_FALSE;
    aTree->HasChildren(nsCString(path.c_str()), &has);
    if (has) PrintTree(aTree, aPrefix, path);
  }
  return NS_OK;
}


// Runs aSpec as a news URL with aAction until it stops.
nsresult RunUrl(const char* aSpec, int32_t aAction, nsIMsgWindow* aWindow) {
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("news", getter_AddRefs(handler));
  // A null handler with a success code is turned into NS_ERROR_FAILURE, since returning rv
  // unchanged would look like success. The same pattern recurs in later functions.
  if (NS_FAILED(rv) || !handler) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIURI> uri;
  rv = handler->NewURI(nsDependentCString(aSpec), nullptr, nullptr, getter_AddRefs(uri));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsINntpUrl> newsUrl = do_QueryInterface(uri);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
  if (!newsUrl || !mailUrl) return NS_ERROR_FAILURE;
  // The action must be set before the channel is made and opened, because it selects what the URL
  // does.
  newsUrl->SetNewsAction(aAction);
  nsRefPtr<StopListener> stop = new StopListener();
  // Registered before the channel is opened, so a URL that stops during AsyncOpen is still
  // noticed; SpinUntil then returns at once.
  mailUrl->RegisterListener(stop);
  mailUrl->SetMsgWindow(aWindow);
  nsCOMPtr<nsIChannel> channel;
  rv = handler->NewChannel(uri, getter_AddRefs(channel));
  nsRefPtr<Discard> discard = new Discard();
  if (NS_SUCCEEDED(rv)) rv = channel->AsyncOpen(discard, nullptr);
  // When opening fails after the URL has already stopped with an error, that error is returned in
  // preference to the one from the open call. There is no wait here, as a URL that never started
  // might never report a stop.
  if (NS_FAILED(rv)) return stop->done && NS_FAILED(stop->status) ? stop->status : rv;
  SpinUntil(stop->done);
  return stop->status;
}

nsresult FindGroup(nsINntpIncomingServer* aServer, const std::string& aName, nsIMsgFolder** aGroup) {
  // Membership is checked first, so an unknown name is refused before FindGroup is asked for a
  // folder. aGroup is written only on success.
  PRBool known = PR_FALSE;
  nsresult rv = aServer->ContainsNewsgroup(nsCString(aName.c_str()), &known);
  if (NS_FAILED(rv) || !known) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgNewsFolder> news;
  rv = aServer->FindGroup(nsCString(aName.c_str()), getter_AddRefs(news));
  if (NS_FAILED(rv) || !news) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(news);
  if (!folder) return NS_ERROR_FAILURE;
  folder.forget(aGroup);
  return NS_OK;
}

// One search session of scope type 5 over aGroup for aCondition, the
// condition text of a rules file.
nsresult Search(nsIMsgFolder* aGroup, const std::string& aCondition, nsIMsgWindow* aWindow,
                std::set<nsMsgKey>& aHits) {
  nsresult rv;
  nsCOMPtr<nsIMsgFilterService> filters = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFilterList> list;
  // The temporary filter list serves as a parser: ParseCondition fills a filter from the text, and
  // the filter's terms are then copied into the search session. The filter itself is never run.
  rv = filters->GetTempFilterList(aGroup, getter_AddRefs(list));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFilter> filter;
  rv = list->CreateFilter(NS_LITERAL_STRING("news-sync"), getter_AddRefs(filter));
  if (NS_SUCCEEDED(rv)) rv = list->ParseCondition(filter, aCondition.c_str());
  nsCOMPtr<nsISupportsArray> terms;
  if (NS_SUCCEEDED(rv)) rv = filter->GetSearchTerms(getter_AddRefs(terms));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  if (terms) terms->Count(&count);
  // Stops at the first term that cannot be appended. rv then skips the remaining steps down to the
  // search, so a partial condition is never searched.
  for (uint32_t i = 0; i < count && NS_SUCCEEDED(rv); ++i) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    terms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    rv = term ? session->AppendTerm(term) : NS_ERROR_FAILURE;
  }
  nsRefPtr<SearchCollector> collector = new SearchCollector(aHits);
  // The listener has to be in place before Search starts, or early hits and even the end of the
  // search could be missed.
  if (NS_SUCCEEDED(rv)) rv = session->RegisterListener(collector);
  if (NS_SUCCEEDED(rv)) rv = session->AddScopeTerm(nsMsgSearchScope::news, aGroup);
  if (NS_SUCCEEDED(rv)) rv = session->Search(aWindow);
  if (NS_SUCCEEDED(rv)) {
    SpinUntil(collector->done);
    rv = collector->status;
  }
  // Reached after failures as well as successes, so the session does not keep a collector that
  // refers to the caller's set.
  session->UnregisterListener(collector);
  return rv;
}

// An identity of the server's account sending as aAddress.
nsresult AddIdentity(nsIMsgIncomingServer* aServer, const std::string& aAddress) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  // The identity must belong to the account that owns this server, so the account is looked up
  // from the server before anything is created.
  rv = am->FindAccountForServer(aServer, getter_AddRefs(account));
  if (NS_FAILED(rv) || !account) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = am->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return rv;
  identity->SetEmail(nsCString(aAddress.c_str()));
  return account->AddIdentity(identity);
}


// Takes ownership of a string returned by a header getter: it is copied and then freed, so the
// caller must not use the pointer again. Null becomes an empty string.
std::string TakeString(char* aValue) {
  std::string text = aValue ? aValue : "";
  NS_Free(aValue);
  return text;
}

nsresult PrintGroups(nsIMsgFolder* aRoot) {
  for (nsIMsgFolder* group : Groups(aRoot)) {
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(group);
    nsCString line;
    if (news) news->GetNewsrcLine(line);
    std::string text(line.get());
    std::string readSet;
    // The read set is what follows the first colon, with outer blanks and line ends trimmed: "a.b:
    // 1-20,25\n" gives "1-20,25". Without a colon it stays empty.
    size_t colon = text.find(':');
    if (colon != std::string::npos) readSet = text.substr(colon + 1);
    while (!readSet.empty() && (readSet.back() == '\n' || readSet.back() == ' ')) readSet.pop_back();
    while (!readSet.empty() && readSet.front() == ' ') readSet.erase(0, 1);
    int32_t total = 0, unread = 0;
    nsCOMPtr<nsIMsgDatabase> db;
    group->GetMsgDatabase(nullptr, getter_AddRefs(db));
    group->GetTotalMessages(PR_FALSE, &total);
    group->GetNumUnread(PR_FALSE, &unread);
    printf("group\t%s\t%s\t%d\t%d\n", Field(NameOf(group).c_str()).c_str(), Field(readSet.c_str()).c_str(), total,
           unread);
    // A group without a summary still has its group line; just its header lines are left out.
    if (!db) continue;
    nsMsgKeyArray keys;
    db->ListAllKeys(&keys);
    // Sorted so that the output does not depend on the order in which the database lists its keys.
    std::sort(keys.begin(), keys.end());
    for (nsMsgKey key : keys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (NS_FAILED(db->GetMsgHdrForKey(key, getter_AddRefs(hdr))) || !hdr) continue;
      uint32_t flags = 0, date = 0;
      hdr->GetFlags(&flags);
      hdr->GetDateInSeconds(&date);
      // Starting from null means a getter that fails without writing its result leaves an empty
      // field for TakeString, not a stray pointer.
      char* subject = nullptr;
      char* author = nullptr;
      char* id = nullptr;
      hdr->GetSubject(&subject);
      hdr->GetAuthor(&author);
      hdr->GetMessageId(&id);
      printf("header\t%u\t%x\t%u\t%s\t%s\t%s\n", key, flags, date, Field(TakeString(subject).c_str()).c_str(),
             Field(TakeString(author).c_str()).c_str(), Field(TakeString(id).c_str()).c_str());
    }
  }
  return NS_OK;
}

int Steps(const Options& aOpt, nsIMsgIncomingServer* aServer, nsIMsgWindow* aWindow) {
  nsresult rv;
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(aServer);
  nsCOMPtr<nsIMsgFolder> root;
  rv = aServer->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root || !news) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "no news root folder");
  // The alerts are read straight from the driver's own window class, so aWindow must be a
  // DriverWindow, as the one from Run is.
  auto* window = static_cast<DriverWindow*>(aWindow);
  for (const std::string& name : aOpt.subscribe) {
    rv = news->SubscribeToNewsgroup(nsCString(name.c_str()));
    if (NS_FAILED(rv)) return Failed(rv, "cannot subscribe to " + name);
  }
  nsCOMPtr<nsISubscribableServer> tree = do_QueryInterface(aServer);
  // Runs after all subscriptions, so a group named in both options is subscribed first and then
  // unsubscribed.
  for (const std::string& name : aOpt.unsubscribe) {
    rv = tree ? tree->Unsubscribe(NS_ConvertUTF8toUTF16(name.c_str()).get()) : NS_ERROR_FAILURE;
    if (NS_FAILED(rv)) return Failed(rv, "cannot unsubscribe from " + name);
  }
  if (aOpt.listGroups) {
    if (!tree) return Failed(NS_ERROR_FAILURE, "no subscribe tree");
    nsRefPtr<DoneListener> done = new DoneListener();
    // Set before populating starts so that its end cannot be missed. The tree is told to drop the
    // listener on both the failing and the normal way out.
    tree->SetSubscribeListener(done);
    rv = tree->StartPopulating(aWindow, aOpt.force, aOpt.newOnly);
    if (NS_SUCCEEDED(rv)) SpinUntil(done->done);
    // A successful start says nothing about how the listing ended, so the result is fetched here
    // once the wait is over.
    if (NS_SUCCEEDED(rv)) rv = static_cast<nsNntpIncomingServer*>(news.get())->LastPopulateStatus();
    if (NS_FAILED(rv)) {
      tree->SetSubscribeListener(nullptr);
      return Failed(rv, window->prompt->alerts);
    }
    nsCString serverUri;
    aServer->GetServerURI(serverUri);
    // The slash completes the prefix that PrintTree cuts from each URI, and the empty path starts
    // it at the top.
    PrintTree(tree, std::string(serverUri.get()) + "/", "");
    tree->SetSubscribeListener(nullptr);
  }
  if (aOpt.counts) {
    int32_t count = 0;
    rv = news->StartGroupCountsUpdate(&count);
    if (NS_FAILED(rv)) return Failed(rv, "cannot start the group-count pass");
    // When no group needs counts there is nothing to ask the server, so no URL is run.
    if (count > 0) {
      nsCString serverUri;
      aServer->GetServerURI(serverUri);
      rv = RunUrl(serverUri.get(), nsINntpUrl_ActionUpdateCounts, aWindow);
      if (NS_FAILED(rv)) return Failed(rv, window->prompt->alerts);
    }
  }
  if (aOpt.download) {
    nsRefPtr<DialogAnswer> answer = new DialogAnswer();
    nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    if (aOpt.maxArticles > 0) {
      news->SetMaxArticles(aOpt.maxArticles);
      // The limit and the notification go together with a registered observer that answers the
      // dialog. Without --max-articles the notification is turned off, as nothing would be there
      // to answer.
      news->SetNotifyOn(PR_TRUE);
      news->SetMarkOldRead(aOpt.markOldRead);
      answer->answer = aOpt.dialog;
      if (!watcher) return Failed(NS_ERROR_FAILURE, "no window watcher");
      watcher->RegisterNotification(answer);
    } else {
      news->SetNotifyOn(PR_FALSE);
    }
    nsCOMPtr<nsINntpService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return Failed(rv, "no news service");
    for (nsIMsgFolder* group : Groups(root)) {
      // A fresh listener per group is required: done stays true after the first download, so a
      // reused one would end the next wait at once.
      nsRefPtr<StopListener> stop = new StopListener();
      nsCString uri;
      group->GetURI(uri);
      nsCOMPtr<nsIURI> url;
      rv = service->GetNewNews(news, uri.get(), aOpt.getOld, stop, aWindow, getter_AddRefs(url));
      if (NS_SUCCEEDED(rv)) {
        // Waits for this group before the next one is started, so downloads do not overlap and a
        // failure stops the rest.
        SpinUntil(stop->done);
        rv = stop->status;
      }
      if (NS_FAILED(rv)) {
        if (watcher) watcher->UnregisterNotification(answer);
        return Failed(rv, window->prompt->alerts);
      }
    }
    if (watcher) watcher->UnregisterNotification(answer);
  }
  if (!aOpt.listIds.empty()) {
    nsCOMPtr<nsIMsgFolder> group;
    rv = FindGroup(news, aOpt.listIds, getter_AddRefs(group));
    if (NS_FAILED(rv)) return Failed(rv, "no subscribed group " + aOpt.listIds);
    nsCString uri;
    group->GetURI(uri);
    // The query part is added to the group's own URI, while the action passed to RunUrl selects
    // the listing.
    uri.AppendLiteral("?list-ids");
    rv = RunUrl(uri.get(), nsINntpUrl_ActionListIds, aWindow);
    if (NS_FAILED(rv)) return Failed(rv, window->prompt->alerts);
  }
  for (const auto& [groupName, condition] : aOpt.searches) {
    nsCOMPtr<nsIMsgFolder> group;
    rv = FindGroup(news, groupName, getter_AddRefs(group));
    if (NS_FAILED(rv)) return Failed(rv, "no subscribed group " + groupName);
    // Created anew for each search, so hits from one condition are not printed under the next.
    std::set<nsMsgKey> hits;
    rv = Search(group, condition, aWindow, hits);
    if (NS_FAILED(rv)) return Failed(rv, window->prompt->alerts);
    nsCOMPtr<nsIMsgDatabase> db;
    group->GetMsgDatabase(nullptr, getter_AddRefs(db));
    for (nsMsgKey key : hits) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      // A key whose header is not in the group's summary is skipped, because the output line needs
      // its message ID.
      if (!db || NS_FAILED(db->GetMsgHdrForKey(key, getter_AddRefs(hdr))) || !hdr) continue;
      char* id = nullptr;
      hdr->GetMessageId(&id);
      printf("hit\t%s\t%u\t%s\n", Field(groupName.c_str()).c_str(), key, Field(TakeString(id).c_str()).c_str());
    }
    fflush(stdout);
  }
  if (!aOpt.offline.empty()) {
    nsCOMPtr<nsIMsgFolder> group;
    rv = FindGroup(news, aOpt.offline, getter_AddRefs(group));
    if (NS_FAILED(rv)) return Failed(rv, "no subscribed group " + aOpt.offline);
    nsCOMPtr<nsIMsgDatabase> db;
    rv = group->GetMsgDatabase(aWindow, getter_AddRefs(db));
    if (NS_FAILED(rv) || !db) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "no summary of " + aOpt.offline);
    nsRefPtr<OfflineWatcher> watcher = new OfflineWatcher();
    watcher->group = aOpt.offline;
    // Added before the download starts so that the first stored article is reported too. It is
    // removed before the result is checked, so a failed download does not leave it registered.
    db->AddListener(watcher);
    nsRefPtr<StopListener> stop = new StopListener();
    rv = group->DownloadAllForOffline(stop, aWindow);
    if (NS_SUCCEEDED(rv)) {
      SpinUntil(stop->done);
      rv = stop->status;
    }
    db->RemoveListener(watcher);
    if (NS_FAILED(rv)) return Failed(rv, window->prompt->alerts);
  }
  if (!aOpt.cancel.empty()) {
    // Splits at the last colon: "a.b:42" gives the group "a.b" and the key text "42". Without a
    // colon substr copies the whole text, and the test below refuses it before the name is used.
    size_t colon = aOpt.cancel.rfind(':');
    std::string groupName = aOpt.cancel.substr(0, colon);
    nsMsgKey key = nsMsgKey_None;
    // The npos test must stay first: npos + 1 wraps to 0, so the whole text would otherwise be
    // parsed as a key.
    if (colon == std::string::npos || !ParseNewsKey(aOpt.cancel.substr(colon + 1), key))
      return Failed(NS_ERROR_INVALID_ARG, "bad article " + aOpt.cancel);
    nsCOMPtr<nsIMsgFolder> group;
    rv = FindGroup(news, groupName, getter_AddRefs(group));
    if (NS_FAILED(rv)) return Failed(rv, "no subscribed group " + groupName);
    // The identity is added before the deletion so that the account already has the --from address
    // when the cancel is made.
    rv = AddIdentity(aServer, aOpt.from);
    if (NS_FAILED(rv)) return Failed(rv, "cannot add the identity " + aOpt.from);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    rv = group->GetMessageHeader(key, getter_AddRefs(hdr));
    if (NS_FAILED(rv) || !hdr) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE, "no article " + aOpt.cancel);
    nsCOMPtr<nsIMutableArray> messages;
    rv = NS_NewArray(getter_AddRefs(messages));
    if (NS_SUCCEEDED(rv)) rv = messages->AppendElement(hdr, PR_FALSE);
    nsRefPtr<CancelWatcher> ended = new CancelWatcher();
    // Listening starts before DeleteMessages, since the outcome arrives as a folder event; the
    // call's own result just says whether the operation began.
    group->AddFolderListener(ended);
    // Questions are accepted for this one operation and refused again straight after it, on
    // failure too.
    window->prompt->answerYes = true;
    if (NS_SUCCEEDED(rv)) rv = group->DeleteMessages(messages, aWindow, PR_FALSE, PR_FALSE, nullptr, PR_FALSE);
    if (NS_SUCCEEDED(rv)) {
      SpinUntil(ended->done);
      if (!ended->ok) rv = NS_ERROR_FAILURE;
    }
    window->prompt->answerYes = false;
    group->RemoveFolderListener(ended);
    if (NS_FAILED(rv)) return Failed(rv, window->prompt->alerts);
  }
  // Reached only when every requested step succeeded, so the closing group and header lines are
  // absent after a failure.
  PrintGroups(root);
  return 0;
}

int Run(const Options& aOpt, const std::string& aPassword) {
  nsresult rv;
  // The chain stops at the first module that fails, with rv holding its code. It must come before
  // the account set-up, which asks for components by contract ID.
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMimeCodecModule()) ||
      NS_FAILED(rv = NS_RegisterMsgDBModule()) || NS_FAILED(rv = NS_RegisterMsgSessionModule()) ||
      NS_FAILED(rv = NS_RegisterMailModule()) || NS_FAILED(rv = NS_RegisterNewsModule()) ||
      NS_FAILED(rv = NS_RegisterWalletModule()) || NS_FAILED(rv = NS_RegisterMsgViewsModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSearchModule()))
    return Failed(rv, "registration failed");
  nsCOMPtr<nsIMsgAccountManager> am;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCString accountKey;
  std::string failure;
  rv = SetUpNewsAccount({aOpt.host, aOpt.port, aOpt.ssl, aOpt.alwaysAuth, aOpt.user, aPassword}, getter_AddRefs(am),
                        getter_AddRefs(server), accountKey, failure);
  if (NS_FAILED(rv)) return Failed(rv, failure);

  nsRefPtr<DriverWindow> window = new DriverWindow();
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  // The status is kept and not returned at once, so the clean-up below also runs after a failing
  // step.
  int status = Steps(aOpt, server, window);
  // What finished steps changed is written as closing the connections does.
  if (news) news->CloseCachedConnections();
  // Lets already queued events finish without waiting for new ones. The limit of 50 keeps events
  // that queue further events from delaying the exit for ever.
  for (int i = 0; i < 50 && NS_HasPendingEvents(nullptr); ++i) NS_ProcessNextEvent(nullptr, PR_FALSE);
  am->SaveAccountInfo();
  server->Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string port, socket, max;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Acts as soon as it is met, so options after it are not looked at and required ones may be
    // missing.
    if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    // Options without a value are matched first; a match sets its bool and moves on, so the code
    // below deals only with options that take values.
    bool* flag = nullptr;
    if (a == "--always-auth") flag = &opt.alwaysAuth;
    else if (a == "--list-groups") flag = &opt.listGroups;
    else if (a == "--new-only") flag = &opt.newOnly;
    else if (a == "--force") flag = &opt.force;
    else if (a == "--counts") flag = &opt.counts;
    else if (a == "--download") flag = &opt.download;
    else if (a == "--get-old") flag = &opt.getOld;
    else if (a == "--mark-old-read") flag = &opt.markOldRead;
    if (flag) {
      *flag = true;
      continue;
    }
    if (a == "--search") {
      // Both values must exist: with argc 4 and --search at index 1, 1 + 2 = 3 is the last valid
      // index and passes; with argc 3 it is refused.
      if (i + 2 >= argc) return Usage();
      opt.searches.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
      continue;
    }
    // Points at the string that receives the next argument. Options that may be repeated go
    // through value and are appended afterwards; for the others a later use replaces an earlier
    // one.
    std::string* target = nullptr;
    std::string value;
    if (a == "--profile") target = &opt.profile;
    else if (a == "--host") target = &opt.host;
    else if (a == "--port") target = &port;
    else if (a == "--socket") target = &socket;
    else if (a == "--user") target = &opt.user;
    else if (a == "--password-file") target = &opt.passwordFile;
    else if (a == "--max-articles") target = &max;
    else if (a == "--dialog") target = &opt.dialog;
    else if (a == "--list-ids") target = &opt.listIds;
    else if (a == "--offline") target = &opt.offline;
    else if (a == "--cancel") target = &opt.cancel;
    else if (a == "--from") target = &opt.from;
    else if (a == "--subscribe" || a == "--unsubscribe") target = &value;
    // Covers both an unknown option, which leaves target null, and a known one at the end of the
    // line without its value.
    if (!target || i + 1 >= argc) return Usage();
    *target = argv[++i];
    if (a == "--subscribe") opt.subscribe.push_back(value);
    if (a == "--unsubscribe") opt.unsubscribe.push_back(value);
  }
  if (opt.profile.empty() || opt.host.empty() || port.empty()) return Usage();
  char* end = nullptr;
  long p = strtol(port.c_str(), &end, 10);
  // *end is non-zero when text follows the number, so "119x" is refused, and the range check
  // refuses "0" and "65536".
  if (*end || p < 1 || p > 65535) return Usage();
  opt.port = int32_t(p);
  if (socket.empty() || socket == "plain") opt.ssl = false;
  else if (socket == "ssl") opt.ssl = true;
  else return Usage();
  // Comparing the two empty() results demands both options or neither. The same test ties --cancel
  // to --from below.
  if (opt.user.empty() != opt.passwordFile.empty()) return Usage();
  if ((opt.newOnly || opt.force) && !opt.listGroups) return Usage();
  if (!max.empty()) {
    long n = strtol(max.c_str(), &end, 10);
    // The upper limit makes the cast to int32_t exact where long has 64 bits. A limit without
    // --download is refused, as no step would use it.
    if (*end || n < 1 || n > 0x7FFFFFFF || !opt.download) return Usage();
    opt.maxArticles = int32_t(n);
    // With a limit the dialog may appear, so its answer must be given and be one of these three.
    // Without a limit, --dialog and --mark-old-read are refused.
    if (opt.dialog != "all" && opt.dialog != "some" && opt.dialog != "cancel") return Usage();
  } else if (!opt.dialog.empty() || opt.markOldRead) {
    return Usage();
  }
  if (opt.getOld && !opt.download) return Usage();
  if (opt.cancel.empty() != opt.from.empty()) return Usage();
  // The host ends up in URIs, where a slash or "@" would change its meaning. The loop variable is
  // unsigned because a signed char would make bytes from 0x80 negative and so refuse them as
  // control characters.
  for (unsigned char c : opt.host)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@') return Usage();

  std::string password, failure;
  // Read before the platform starts, so an unreadable password file ends the program before a
  // profile directory is created.
  nsresult rv = ReadPasswordFile(opt.passwordFile, password, failure);
  if (NS_SUCCEEDED(rv)) rv = StartPlatform(opt.profile, failure);
  if (NS_FAILED(rv)) return Failed(rv, failure);
  // Run is a separate function so that its references to the account manager, server and window
  // are released when it returns, before TW_ShutdownPlatform is called.
  int status = Run(opt, password);
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
