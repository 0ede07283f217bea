// Fakes of the account manager, the news server and folder, the window
// and its prompt, and recording listeners, for the news protocol tests.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFactory.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgNewsFolder.h"
#include "nsIMsgWindow.h"
#include "nsINNTPProtocol.h"
#include "nsINntpIncomingServer.h"
#include "nsIPrompt.h"
#include "nsISimpleEnumerator.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsScopedContract.h"
#include "nsStringAPI.h"

namespace newstest {

// Lets the news protocol code run against objects that a test fills and reads directly. The stub
// classes take method bodies from included lists, and the fakes derived from them override what a
// test sets or watches: answers come from public fields, and calls are kept in counters, strings
// and vectors. ScopedFake puts such an object under a contract id by wrapping it in a
// OneObjectFactory, so code that looks the contract up works on the very object the test holds.
// The account manager leads to servers, a server to its folders, and a folder to its database,
// credentials and offline articles.
class OneObjectFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  explicit OneObjectFactory(nsISupports* aObject) : mObject(aObject) {}
  // Each call hands out the one stored object, so two creations share their state. QueryInterface
  // adds the reference the caller owns and refuses an interface the object lacks.
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    return mObject->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  // Private, because the object goes away through Release when its last reference is dropped; a
  // stack instance or a plain delete does not compile.
  ~OneObjectFactory() override = default;
  // A strong reference: the object stays alive while the factory does, even if the test lets go of
  // its own pointer.
  nsCOMPtr<nsISupports> mObject;
};

// Puts aObject under aContractID while this lives.
class ScopedFake {
 public:
  // The temporary nsCOMPtr holds the new factory while mContract is being built, since a freshly
  // created object starts without any reference.
  ScopedFake(const nsCID& aCID, const char* aContractID, nsISupports* aObject)
      : mContract(aCID, aContractID, nsCOMPtr<nsIFactory>(new OneObjectFactory(aObject))) {}

 private:
  tw::ScopedContract mContract;
};

// The stubs sit in a class of their own so that a derived fake can override single methods; a
// second definition of the same method within one class would not compile.
class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

// Records alerts; answers confirmations with `confirm`.
class FakePrompt final : public PromptStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> alerts;
  std::vector<std::string> questions;
  // Set it before the code under test asks; the question is recorded whichever way it is answered.
  bool confirm = true;
  NS_IMETHOD Alert(const PRUnichar*, const PRUnichar* aText) override {
    // The title is dropped. The converted text is a temporary, and the vector's std::string copies
    // it before it goes away.
    alerts.push_back(NS_ConvertUTF16toUTF8(aText).get());
    return NS_OK;
  }
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar* aText, PRBool* aResult) override {
    questions.push_back(NS_ConvertUTF16toUTF8(aText).get());
    *aResult = confirm;
    return NS_OK;
  }

 private:
  ~FakePrompt() override = default;
};

class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// nsSupportsWeakReference lets code hold the window weakly, so such a holder does not prolong its
// life.
class FakeWindow final : public WindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIPrompt> prompt;
  std::string pageTitle, pageBody;
  NS_IMETHOD GetPromptDialog(nsIPrompt** r) override {
    NS_IF_ADDREF(*r = prompt);
    // With prompt unset the result is null and the call fails, so a test chooses the path without
    // a dialog by leaving the field alone.
    return prompt ? NS_OK : NS_ERROR_FAILURE;
  }
  // Null comes back together with NS_OK here and in the next two getters, so a caller has to test
  // the pointer and not just the status.
  NS_IMETHOD GetDomWindow(nsIDOMWindow** r) override {
    *r = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** r) override {
    *r = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetRootDocShell(nsIDocShell** r) override {
    *r = nullptr;
    return NS_OK;
  }
  // Holds the last page only: a second call overwrites both the title and the body of the first.
  NS_IMETHOD DisplayHTMLInMessagePane(const nsAString& aTitle, const nsAString& aBody, PRBool) override {
    pageTitle = NS_ConvertUTF16toUTF8(aTitle).get();
    pageBody = NS_ConvertUTF16toUTF8(aBody).get();
    return NS_OK;
  }

 private:
  ~FakeWindow() override = default;
};

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// A newsgroup: its credentials, its offline copy and what it was told.
class FakeNewsFolder final : public nsIMsgNewsFolder, public FolderStubs {
 public:
  // One reference count and one QueryInterface serve both bases, so a pointer to either interface
  // keeps the whole folder alive.
  NS_DECL_ISUPPORTS
  std::string name, user, password, uri = "news://h.test/g";
  std::string stored;             // bytes given for the offline copy
  std::vector<std::string> ends;  // "key:ok" or "key:failed"
  std::vector<nsMsgKey> removed;
  int forgotUser = 0, forgotPassword = 0, cancelled = 0, cancelFailed = 0;
  std::map<nsMsgKey, std::string> ids;

  NS_IMETHOD GetAsciiName(nsACString& r) override { r.Assign(name.c_str()); return NS_OK; }
  NS_IMETHOD GetGroupUsername(nsACString& r) override { r.Assign(user.c_str()); return NS_OK; }
  NS_IMETHOD GetGroupPassword(nsACString& r) override { r.Assign(password.c_str()); return NS_OK; }
  // Nobody is asked: the call fails and leaves the out string untouched, so the folder gives out
  // no credentials but those in user and password.
  NS_IMETHOD GetGroupUsernameWithUI(const nsAString&, const nsAString&, nsIMsgWindow*, nsACString&) override {
    return NS_ERROR_ABORT;
  }
  NS_IMETHOD GetGroupPasswordWithUI(const nsAString&, const nsAString&, nsIMsgWindow*, nsACString&) override {
    return NS_ERROR_ABORT;
  }
  // Clears the name as well as counting, so a GetGroupUsername that follows answers with an empty
  // string. ForgetGroupPassword does the same for the password.
  NS_IMETHOD ForgetGroupUsername() override { ++forgotUser; user.clear(); return NS_OK; }
  NS_IMETHOD ForgetGroupPassword() override { ++forgotPassword; password.clear(); return NS_OK; }
  // An unknown key yields an empty id with NS_OK, and operator[] leaves an empty entry for it in
  // ids.
  NS_IMETHOD GetMessageIdForKey(nsMsgKey k, nsACString& r) override { r.Assign(ids[k].c_str()); return NS_OK; }
  NS_IMETHOD RemoveMessage(nsMsgKey k) override { removed.push_back(k); return NS_OK; }
  // Appends exactly n bytes, so d needs no terminating zero. The key is ignored: lines of two
  // articles run together in stored, in the order they came.
  NS_IMETHOD NotifyDownloadedLine(const char* d, uint32_t n, nsMsgKey) override {
    stored.append(d, n);
    return NS_OK;
  }
  // Key 7 with NS_OK is kept as "7:ok", and with any failure code as "7:failed". The bytes already
  // in stored stay there after a failure.
  NS_IMETHOD NotifyDownloadEnded(nsMsgKey k, nsresult s) override {
    ends.push_back(std::to_string(k) + (NS_SUCCEEDED(s) ? ":ok" : ":failed"));
    return NS_OK;
  }
  // Arguments 1, 20 and 15 give "1-20/15"; a later call replaces the text.
  NS_IMETHOD UpdateSummaryFromNNTPInfo(int32_t o, int32_t y, int32_t t) override {
    counts = std::to_string(o) + "-" + std::to_string(y) + "/" + std::to_string(t);
    return NS_OK;
  }
  std::string counts;
  bool saveOffline = false;
  NS_IMETHOD GetSaveArticleOffline(PRBool* r) override { *r = saveOffline; return NS_OK; }
  NS_IMETHOD SetSaveArticleOffline(PRBool a) override { saveOffline = a; return NS_OK; }
  std::string optionLines, unsubscribedLines, newsrcLine;
  nsresult newsrcLineStatus = NS_OK;
  NS_IMETHOD GetOptionLines(nsACString& r) override { r.Assign(optionLines.c_str()); return NS_OK; }
  NS_IMETHOD GetUnsubscribedNewsgroupLines(nsACString& r) override {
    r.Assign(unsubscribedLines.c_str());
    return NS_OK;
  }
  // The line is filled in even when newsrcLineStatus is a failure, so the status alone tells the
  // caller whether to use it.
  NS_IMETHOD GetNewsrcLine(nsACString& r) override { r.Assign(newsrcLine.c_str()); return newsrcLineStatus; }
  NS_IMETHOD CancelComplete() override { ++cancelled; return NS_OK; }
  NS_IMETHOD CancelFailed() override { ++cancelFailed; return NS_OK; }
  // This and the next four methods refuse with an error, whereas NotifyFinishedDownloadinghdrs
  // after them succeeds without doing anything.
  NS_IMETHOD AddNewsgroup(const nsACString&, const nsACString&, nsIMsgNewsFolder**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD SetReadSetFromStr(const nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetNewsrcHasChanged(PRBool) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD MoveFolder(nsIMsgFolder*, nsIMsgFolder*, int32_t) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewsMessages(nsIMsgWindow*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD NotifyFinishedDownloadinghdrs() override { return NS_OK; }
  NS_IMETHOD GetURI(nsACString& r) override { r.Assign(uri.c_str()); return NS_OK; }
  // As a root folder: its groups by name.
  std::map<std::string, nsCOMPtr<nsIMsgFolder>> children;
  // Names match exactly, case included. An unknown name gives null and a failure.
  NS_IMETHOD GetChildNamed(const nsAString& aName, nsIMsgFolder** r) override {
    *r = nullptr;
    auto it = children.find(NS_ConvertUTF16toUTF8(aName).get());
    if (it == children.end()) return NS_ERROR_FAILURE;
    // The caller gets a reference of its own; the map keeps the one it has.
    NS_ADDREF(*r = it->second);
    return NS_OK;
  }
  std::vector<std::string> order;  // children in subfolder order
  NS_IMETHOD GetSubFolders(nsISimpleEnumerator** r) override {
    std::vector<nsCOMPtr<nsISupports>> items;
    // Each name in order needs its folder in children, because operator[] would add a null entry
    // for a name that is not there.
    for (const std::string& name : order) items.push_back(nsCOMPtr<nsISupports>(children[name].get()));
    return NS_NewArrayEnumerator(r, items);
  }
  // The name is looked up as it comes, without unescaping, so children must be keyed by the
  // escaped form.
  NS_IMETHOD FindSubFolder(const nsACString& aEscaped, nsIMsgFolder** r) override {
    return GetChildNamed(NS_ConvertUTF8toUTF16(nsCString(aEscaped)), r);
  }
  // Borrowed pointers, meant for comparing with folders the test still holds. Being listed here
  // does not take a folder out of children or order.
  std::vector<nsIMsgFolder*> deleted;  // as PropagateDelete was asked
  NS_IMETHOD PropagateDelete(nsIMsgFolder* aFolder, PRBool, nsIMsgWindow*) override {
    deleted.push_back(aFolder);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgDatabase> msgDatabase;
  // A missing database is a failure, unlike a missing root folder or server, for which the getters
  // below return null with NS_OK.
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** r) override {
    NS_IF_ADDREF(*r = msgDatabase);
    return msgDatabase ? NS_OK : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgFolder> rootFolder;
  NS_IMETHOD GetRootFolder(nsIMsgFolder** r) override { NS_IF_ADDREF(*r = rootFolder); return NS_OK; }
  std::string messageUri;  // what GetUriForMsg answers
  // Finds no header for any key yet succeeds. GetUriForMsg ignores its header argument, so the
  // null from here can be passed on to it.
  NS_IMETHOD GetMessageHeader(nsMsgKey, nsIMsgDBHdr** r) override { *r = nullptr; return NS_OK; }
  NS_IMETHOD GetUriForMsg(nsIMsgDBHdr*, nsACString& r) override { r.Assign(messageUri.c_str()); return NS_OK; }
  std::vector<nsMsgKey> offlineKeys, storeKeys;
  // offlineKeys and storeKeys are independent lists: a key may be in both, in one or in neither,
  // and storing an article changes neither of them.
  NS_IMETHOD HasMsgOffline(nsMsgKey k, PRBool* r) override {
    *r = std::find(offlineKeys.begin(), offlineKeys.end(), k) != offlineKeys.end();
    return NS_OK;
  }
  NS_IMETHOD ShouldStoreMsgOffline(nsMsgKey k, PRBool* r) override {
    *r = std::find(storeKeys.begin(), storeKeys.end(), k) != storeKeys.end();
    return NS_OK;
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** r) override { NS_IF_ADDREF(*r = server); return NS_OK; }
  // The offline store: the article of offlineKey at offlineOffset.
  std::string offlineStore;
  nsMsgKey offlineKey = nsMsgKey_None;
  uint32_t offlineOffset = 0, offlineSize = 0;
  NS_IMETHOD GetOfflineFileStream(nsMsgKey k, uint32_t* aOffset, uint32_t* aSize, nsIInputStream** r) override;

 private:
  ~FakeNewsFolder() override = default;
};

class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

class NntpServerStubs : public nsINntpIncomingServer {
 public:
#include "nsINntpIncomingServer_stubs.inc"
};

// Both server interfaces live on one object, so a query from one to the other reaches the same
// fields.
class FakeNewsServer final : public NntpServerStubs, public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  bool secure = false, alwaysAuth = false, flagState = false, postingAllowed = true;
  int removedConnections = 0;
  std::vector<std::string> groups;
  std::vector<std::string> subscribed;
  std::map<std::string, nsCOMPtr<nsIMsgNewsFolder>> folders;
  nsCOMPtr<nsIMsgFolder> root;
  std::function<void()> onGroup;  // called as each group is listed

  NS_IMETHOD GetAlwaysAuthenticate(PRBool* r) override { *r = alwaysAuth; return NS_OK; }
  NS_IMETHOD SetPostingAllowed(PRBool a) override { postingAllowed = a; return NS_OK; }
  NS_IMETHOD GetFlagState(PRBool* r) override { *r = flagState; return NS_OK; }
  NS_IMETHOD SetFlagState(PRBool a) override { flagState = a; return NS_OK; }
  NS_IMETHOD GetMaxArticles(int32_t* r) override { *r = 500; return NS_OK; }
  NS_IMETHOD AddNewsgroupToList(const char* n) override {
    // The name is recorded before onGroup runs, so the callback already finds it at the end of
    // groups.
    groups.push_back(n);
    // Calling an empty std::function throws, hence the test for one that is set.
    if (onGroup) onGroup();
    return NS_OK;
  }
  NS_IMETHOD FindGroup(const nsACString& n, nsIMsgNewsFolder** r) override {
    // Built from pointer and length, so the name need not end in a zero byte.
    auto it = folders.find(std::string(n.BeginReading(), n.Length()));
    *r = nullptr;
    if (it == folders.end()) return NS_ERROR_FAILURE;
    NS_ADDREF(*r = it->second);
    return NS_OK;
  }
  NS_IMETHOD ContainsNewsgroup(const nsACString& n, PRBool* r) override {
    std::string name(n.BeginReading(), n.Length());
    *r = std::find(subscribed.begin(), subscribed.end(), name) != subscribed.end();
    return NS_OK;
  }
  NS_IMETHOD SubscribeToNewsgroup(const nsACString& n) override {
    // Subscribing twice lists the name twice; ContainsNewsgroup answers the same either way.
    subscribed.emplace_back(n.BeginReading(), n.Length());
    return NS_OK;
  }
  NS_IMETHOD QueryExtension(const char*, PRBool* r) override { *r = PR_FALSE; return NS_OK; }
  uint32_t lastUpdated = 0;
  NS_IMETHOD GetLastUpdatedTime(uint32_t* r) override { *r = lastUpdated; return NS_OK; }
  // Counts the call only: the connection field stays set, and GetNntpConnection goes on handing it
  // out.
  NS_IMETHOD RemoveConnection(nsINNTPProtocol*) override { ++removedConnections; return NS_OK; }
  NS_IMETHOD GroupNotFound(nsIMsgWindow*, const nsAString&, PRBool) override { return NS_OK; }
  std::vector<nsCOMPtr<nsIMsgNewsFolder>> needCounts, needCountsQueue;
  std::vector<std::string> displayed;
  NS_IMETHOD StartGroupCountsUpdate(int32_t* aTotal) override {
    // Copies the list, so every update starts again from all of needCounts while
    // GetFirstGroupNeedingCounts uses up the queue. With two groups the total is 2, two calls give
    // the folders, and the third gives null with NS_OK.
    needCountsQueue = needCounts;
    *aTotal = int32_t(needCounts.size());
    return NS_OK;
  }
  NS_IMETHOD GetFirstGroupNeedingCounts(nsIMsgNewsFolder** r) override {
    *r = nullptr;
    if (needCountsQueue.empty()) return NS_OK;
    // Moves the queue's reference to the caller, so it must come before the erase, which destroys
    // the emptied front entry.
    needCountsQueue.front().forget(r);
    needCountsQueue.erase(needCountsQueue.begin());
    return NS_OK;
  }
  NS_IMETHOD DisplaySubscribedGroup(nsIMsgNewsFolder* f, int32_t a, int32_t b, int32_t c) override {
    nsCString name;
    f->GetAsciiName(name);
    // A group g with 3, 1 and 9 is kept as "g 3 1 9".
    displayed.push_back(std::string(name.get()) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                        std::to_string(c));
    return NS_OK;
  }
  nsCOMPtr<nsINNTPProtocol> connection;  // handed out when set
  NS_IMETHOD GetNntpConnection(nsIURI*, nsIMsgWindow*, nsINNTPProtocol** r) override {
    // Fails without writing to the out pointer. Once connection is set, each call returns that
    // same object, whatever the URL.
    if (!connection) return NS_ERROR_NOT_IMPLEMENTED;
    NS_ADDREF(*r = connection);
    return NS_OK;
  }
  std::string serverUri = "news://h.test";
  NS_IMETHOD GetServerURI(nsACString& r) override { r.Assign(serverUri.c_str()); return NS_OK; }
  NS_IMETHOD CloseCachedConnections() override { return NS_OK; }
  NS_IMETHOD GetIsSecure(PRBool* r) override { *r = secure; return NS_OK; }
  // FakeAccountManager::FindServerByURI takes a port of 0 as matching any port.
  NS_IMETHOD GetPort(int32_t* r) override { *r = 0; return NS_OK; }
  NS_IMETHOD GetRealHostName(nsACString& r) override { r.AssignLiteral("127.0.0.1"); return NS_OK; }
  NS_IMETHOD GetRootFolder(nsIMsgFolder** r) override { NS_IF_ADDREF(*r = root); return NS_OK; }

 private:
  ~FakeNewsServer() override = default;
};

class IdentityStubs : public nsIMsgIdentity {
 public:
#include "nsIMsgIdentity_stubs.inc"
};

class FakeIdentity final : public IdentityStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string email;
  NS_IMETHOD GetEmail(nsACString& r) override { r.Assign(email.c_str()); return NS_OK; }

 private:
  ~FakeIdentity() override = default;
};

class AccountManagerStubs : public nsIMsgAccountManager {
 public:
#include "nsIMsgAccountManager_stubs.inc"
};

class FakeAccountManager final : public AccountManagerStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgIncomingServer> server;
  std::vector<nsCOMPtr<nsISupports>> servers;  // GetAllServers; empty: server alone
  std::vector<nsCOMPtr<nsISupports>> identities;
  NS_IMETHOD FindServer(const nsACString&, const nsACString& aHost, const nsACString& aType,
                        nsIMsgIncomingServer** r) override {
    *r = nullptr;
    // server must be set even if servers holds a match, and a type other than "nntp" finds
    // nothing.
    if (!aType.EqualsLiteral("nntp") || !server) return NS_ERROR_FAILURE;
    for (nsISupports* item : servers) {
      nsCOMPtr<nsIMsgIncomingServer> candidate = do_QueryInterface(item);
      // Declared inside the loop, so a host name left over from the previous server cannot match
      // for this one.
      nsCString name;
      if (candidate) candidate->GetHostName(name);
      if (candidate && name.Equals(aHost)) {
        candidate.forget(r);
        return NS_OK;
      }
    }
    // No host matched: the default server is returned with success, so an unknown host is not an
    // error here.
    NS_ADDREF(*r = server);
    return NS_OK;
  }
  NS_IMETHOD GetAllIdentities(nsIArray** r) override;
  NS_IMETHOD GetAccounts(nsIArray** r) override;
  NS_IMETHOD GetAllServers(nsIArray** r) override;
  // The first server in list order with the same host and an agreeing port wins; without one,
  // server is the answer, and only when that is null does the call fail.
  NS_IMETHOD FindServerByURI(nsIURI* aUri, PRBool, nsIMsgIncomingServer** r) override {
    *r = nullptr;
    nsCString host;
    int32_t port = -1;
    // Without a URI the host stays empty and the port -1.
    if (aUri) {
      aUri->GetHost(host);
      aUri->GetPort(&port);
    }
    for (nsISupports* item : servers) {
      nsCOMPtr<nsIMsgIncomingServer> candidate = do_QueryInterface(item);
      nsCString name;
      int32_t itsPort = -1;
      if (candidate) {
        candidate->GetHostName(name);
        candidate->GetPort(&itsPort);
      }
      // A port of 0 or less on either side counts as unknown and fits anything. URI port 1190 is
      // turned down by a server on 119, but accepted by one reporting 0.
      if (candidate && name.Equals(host) && (port <= 0 || itsPort <= 0 || port == itsPort)) {
        // Hands over the reference that candidate holds, so no further AddRef is needed.
        candidate.forget(r);
        return NS_OK;
      }
    }
    NS_IF_ADDREF(*r = server);
    return server ? NS_OK : NS_ERROR_FAILURE;
  }

 private:
  ~FakeAccountManager() override = default;
};

// status starts as NS_OK, so it means something only once stopped is above zero; a count of 2
// shows an end that was reported twice.
class RecordingUrlListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  int stopped = 0;
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult s) override {
    ++stopped;
    status = s;
    return NS_OK;
  }

 private:
  ~RecordingUrlListener() override = default;
};

class RecordingStreamListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  std::string data;
  int starts = 0, stops = 0;
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { ++starts; return NS_OK; }
  // Keeps the status of the last stop. As status begins as NS_OK, check stops first.
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult s) override {
    ++stops;
    status = s;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override;

 private:
  ~RecordingStreamListener() override = default;
};

}  // namespace newstest
