// Stand-ins for what the mailbox URL, service and protocol reach through
// contract IDs (account manager, summary databases, folders, the POP3
// handler) and recording listeners for what they deliver.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMailboxUrl.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsIWeakReference.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMemory.h"
#include "nsRDFResource.h"
#include "nsServiceManagerUtils.h"
#include "nsScopedContract.h"
#include "nsTestEventLoop.h"
#include "tw_testing.h"

namespace mailboxtest {

// A factory that hands out one object (services) or a new one each time.
class FakeFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeFactory(std::function<nsISupports*()> aMake) : mMake(std::move(aMake)) {}
  // The nsCOMPtr holds a reference during the query, so a newly made object survives it, and is
  // freed again if it lacks the interface asked for. The maker has to return an object, never
  // null. The outer object is ignored.
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    nsCOMPtr<nsISupports> made = mMake();
    return made->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~FakeFactory() override = default;
  std::function<nsISupports*()> mMake;
};

// Puts aObject under aContractID for the life of this object, then gives
// the contract back to whatever class held it before.
class ScopedFake {
 public:
  ScopedFake(const nsCID& aCID, const char* aContractID, nsISupports* aObject)
      : mContract(aCID, aContractID, OneObjectFactory(aObject)) {}

 private:
  // The lambda keeps its own strong reference, so the object lives as long as the factory does,
  // even when the caller lets go of it. CreateInstance then hands out that same object each time,
  // which is how a service behaves.
  static nsCOMPtr<nsIFactory> OneObjectFactory(nsISupports* aObject) {
    nsCOMPtr<nsISupports> object = aObject;
    return nsCOMPtr<nsIFactory>(new FakeFactory([object] { return object.get(); }));
  }
  tw::ScopedContract mContract;
};

// The included file supplies the interface's methods, so that a fake derived from this class
// overrides only those its tests reach. The other Stubs classes below are built the same way.
class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

// A header with just a key, a size and a folder. Its key doubles as the message offset, so a
// message added under key 512 is taken to start at byte 512 of the mbox.
class FakeHdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  FakeHdr(nsMsgKey aKey, uint32_t aSize, nsIMsgFolder* aFolder) : mKey(aKey), mSize(aSize), mFolder(aFolder) {}
  NS_IMETHOD GetMessageKey(nsMsgKey* r) override { *r = mKey; return NS_OK; }
  NS_IMETHOD GetMessageSize(uint32_t* r) override { *r = mSize; return NS_OK; }
  NS_IMETHOD GetMessageOffset(uint32_t* r) override { *r = mKey; return NS_OK; }
  // The caller receives its own reference, or null when the header was made without a folder.
  NS_IMETHOD GetFolder(nsIMsgFolder** r) override { NS_IF_ADDREF(*r = mFolder); return NS_OK; }
  nsMsgKey mKey;
  uint32_t mSize;
  // A plain pointer, because a counted one would close a cycle: the folder holds the database, the
  // database holds its headers, and none of them would ever be freed.
  nsIMsgFolder* mFolder;  // the folder outlives its headers in the tests

 private:
  ~FakeHdr() override = default;
};

// Two sets of stubs are needed, since a database also has to answer the methods of the change
// announcer.
class DatabaseStubs : public nsIMsgDatabase {
 public:
#include "nsIMsgDatabase_stubs.inc"
#include "nsIDBChangeAnnouncer_stubs.inc"
};

class FakeDatabase final : public DatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  std::map<nsMsgKey, nsCOMPtr<nsIMsgDBHdr>> hdrs;
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** r) override {
    *r = nullptr;
    auto it = hdrs.find(aKey);
    // An unknown key gives an error together with a null result, so a test can exercise the path
    // for a message that is not in the summary.
    if (it == hdrs.end()) return NS_ERROR_ILLEGAL_VALUE;
    NS_ADDREF(*r = it->second);
    return NS_OK;
  }

 private:
  ~FakeDatabase() override = default;
};

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// A local folder over one mbox: its headers, message URIs and charset.
class FakeFolder final : public nsRDFResource, public FolderStubs {
 public:
  // The inherited form is used because nsRDFResource already brings the reference count, and
  // FolderStubs must share it.
  NS_DECL_ISUPPORTS_INHERITED
  FakeFolder() : db(new FakeDatabase()) {}
  nsRefPtr<FakeDatabase> db;
  // Has to start with "mailbox", as GetUriForMsg cuts off exactly seven characters; a string
  // shorter than that would make substr throw.
  std::string uri;  // "mailbox://..."
  std::string charset = "ISO-8859-2";
  bool charsetOverride = true;

  // Adding a key a second time replaces the earlier header. The header points back to this folder
  // without keeping it alive.
  void AddMessage(nsMsgKey aKey, uint32_t aSize) { db->hdrs[aKey] = new FakeHdr(aKey, aSize, this); }
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** r) override { NS_ADDREF(*r = db); return NS_OK; }
  NS_IMETHOD GetMessageHeader(nsMsgKey aKey, nsIMsgDBHdr** r) override { return db->GetMsgHdrForKey(aKey, r); }
  NS_IMETHOD GetURI(nsACString& r) override { r.Assign(uri); return NS_OK; }
  NS_IMETHOD GetUriForMsg(nsIMsgDBHdr* aHdr, nsACString& r) override {
    nsMsgKey key;
    aHdr->GetMessageKey(&key);
    r.Assign("mailbox-message" + uri.substr(7) + "#" + std::to_string(key));
    return NS_OK;
  }
  NS_IMETHOD GetCharset(nsACString& r) override { r.Assign(charset); return NS_OK; }
  NS_IMETHOD GetCharsetOverride(PRBool* r) override { *r = charsetOverride; return NS_OK; }

 private:
  ~FakeFolder() override = default;
};

class DBServiceStubs : public nsIMsgDBService {
 public:
#include "nsIMsgDBService_stubs.inc"
};

// Summaries by mbox path.
class FakeDBService final : public DBServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  std::map<std::string, nsCOMPtr<nsIMsgDatabase>> dbs;
  std::vector<std::string> opened;
  NS_IMETHOD OpenMailDBFromFile(nsILocalFile* aFile, PRBool aCreate, PRBool aLeaveInvalid,
                                nsIMsgDatabase** r) override {
    *r = nullptr;
    nsCString path;
    aFile->GetNativePath(path);
    // Noted before the lookup, so failed opens are recorded too. With both flags set, "/tmp/Inbox"
    // is listed as "/tmp/Inbox create invalid"; with neither, as the bare path.
    opened.push_back(path + (aCreate ? " create" : "") + (aLeaveInvalid ? " invalid" : ""));
    auto it = dbs.find(path);
    // The create flag is only recorded: a path that no test put into the map is reported as a
    // missing summary even when creation was asked for.
    if (it == dbs.end()) return NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
    NS_ADDREF(*r = it->second);
    return NS_OK;
  }

 private:
  ~FakeDBService() override = default;
};

class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

class FakeServer final : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string type, user, host, dir;
  NS_IMETHOD GetLocalPath(nsILocalFile** r) override {
    return NS_NewNativeLocalFile(nsCString(dir), PR_TRUE, r);
  }
  NS_IMETHOD GetServerURI(nsACString& r) override {
    nsCString escapedHost;
    // Only the host is escaped, the user goes in as it stands: "Local Folders" becomes
    // "Local%20Folders". Without esc_AlwaysCopy a host that needs no escaping would leave the
    // output empty.
    NS_EscapeURL(nsCString(host), esc_Host | esc_Forced | esc_AlwaysCopy, escapedHost);
    r.Assign("mailbox://" + user + "@" + escapedHost);
    return NS_OK;
  }

 private:
  ~FakeServer() override = default;
};

class AccountManagerStubs : public nsIMsgAccountManager {
 public:
#include "nsIMsgAccountManager_stubs.inc"
};

// Finds servers by type, user and host; remembers the schemes it was
// asked with.
class FakeAccountManager final : public AccountManagerStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<nsCOMPtr<nsIMsgIncomingServer>> servers;
  std::vector<std::string> asked;
  // The returned pointer is borrowed: the servers list holds the reference, so the pointer is good
  // for as long as the entry stays in that list.
  FakeServer* AddServer(const std::string& aType, const std::string& aUser, const std::string& aHost,
                        const std::string& aDir) {
    auto* s = new FakeServer();
    s->type = aType;
    s->user = aUser;
    s->host = aHost;
    s->dir = aDir;
    servers.emplace_back(s);
    return s;
  }
  NS_IMETHOD GetAllServers(nsIArray** r) override {
    std::vector<nsCOMPtr<nsISupports>> all(servers.begin(), servers.end());
    nsCOMPtr<nsIMutableArray> array;
    nsresult rv = NS_NewArray(getter_AddRefs(array), all);
    if (NS_FAILED(rv)) return rv;
    // Passes the array's reference on to the caller without counting it up and down again.
    array.forget(r);
    return NS_OK;
  }
  NS_IMETHOD FindServerByURI(nsIURI* aURI, PRBool, nsIMsgIncomingServer** r) override {
    *r = nullptr;
    nsCString scheme, user, host;
    aURI->GetScheme(scheme);
    aURI->GetUsername(user);
    aURI->GetHost(host);
    // Recorded before the search, so a lookup that finds nothing still leaves its scheme behind.
    asked.push_back(scheme);
    for (auto& s : servers) {
      // Valid only because AddServer puts nothing but FakeServer objects into the list. A server
      // of another class must not be added to it directly.
      auto* f = static_cast<FakeServer*>(s.get());
      nsCString wanted(f->host);
      wanted.ToLowerCase();
      // The stored host is lowered and the URI's host unescaped before they meet: "Local Folders"
      // and "local%20folders" both become "local folders". The URI's side is not lowered here, so
      // it has to arrive in lower case. The first match wins.
      if (f->type == scheme && f->user == user && wanted == NS_UnescapeURL(host)) {
        NS_ADDREF(*r = s);
        return NS_OK;
      }
    }
    return NS_ERROR_FAILURE;
  }

 private:
  ~FakeAccountManager() override = default;
};

class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// A message window showing one folder; "stopped" when the user stopped it.
class FakeWindow final : public WindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgFolder> openFolder;
  bool stopped = false;
  NS_IMETHOD GetOpenFolder(nsIMsgFolder** r) override { NS_IF_ADDREF(*r = openFolder); return NS_OK; }
  NS_IMETHOD GetStopped(PRBool* r) override { *r = stopped; return NS_OK; }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** r) override { *r = nullptr; return NS_OK; }
  NS_IMETHOD GetRootDocShell(nsIDocShell** r) override { *r = nullptr; return NS_OK; }
  // Fails as well as giving null, whereas the feedback and doc shell getters above succeed with
  // null.
  NS_IMETHOD GetPromptDialog(nsIPrompt** r) override { *r = nullptr; return NS_ERROR_FAILURE; }

 private:
  ~FakeWindow() override = default;
};

// What a listener heard of a URL.
class RecordingUrlListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  int started = 0;
  int stopped = 0;
  // Holds the status of the latest stop only; the two counters tell whether a start or stop came
  // more than once.
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { started++; return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    stopped++;
    status = aStatus;
    return NS_OK;
  }

 private:
  ~RecordingUrlListener() override = default;
};

// Takes every byte it is offered; notes the copy index of each piece when
// the context is a mailbox URL.
class RecordingStreamListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  std::string data;
  // Neighbouring pieces with the same index are joined. Data "ab" and "cd" for index 0 and "ef"
  // for index 1 give two entries, (0, "abcd") and (1, "ef").
  std::vector<std::pair<uint32_t, std::string>> pieces;  // (copy index, bytes)
  int starts = 0;
  int stops = 0;
  nsresult stopStatus = NS_OK;
  // What OnDataAvailable answers after it has stored the bytes. Set it to a failure to see how the
  // sender reacts to a listener that refuses data.
  nsresult dataResult = NS_OK;
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { starts++; return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    stops++;
    stopStatus = aStatus;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports* aContext, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    std::string bytes(aCount, '\0');
    uint32_t got = 0;
    // A stream may return less than asked, so reading goes on until the announced count is
    // reached. An error or an empty read ends it early, and the resize below then drops the
    // unfilled zero bytes.
    while (got < aCount) {
      uint32_t n = 0;
      nsresult rv = aStream->Read(&bytes[got], aCount - got, &n);
      if (NS_FAILED(rv) || !n) break;
      got += n;
    }
    bytes.resize(got);
    data += bytes;
    // Stays at this value when the context is not a mailbox URL, which keeps such data apart from
    // that of a real copy index.
    uint32_t index = UINT32_MAX;
    nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(aContext);
    if (url) url->GetCurMoveCopyMsgIndex(&index);
    if (!pieces.empty() && pieces.back().first == index)
      pieces.back().second += bytes;
    else
      pieces.emplace_back(index, bytes);
    return dataResult;
  }

 private:
  ~RecordingStreamListener() override = default;
};

// A file that is absent or cannot be opened reads as an empty string, just like an empty file. A
// test that must tell them apart has to check for existence itself.
inline std::string ReadFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& aPath, const std::string& aData) {
  std::filesystem::create_directories(aPath.parent_path());
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aData;
}

// A scratch directory of the test profile, empty at the start.
inline std::filesystem::path ScratchDir(const char* aName) {
  std::filesystem::path dir = std::filesystem::path(TW_TestProfileDir()) / "mailbox-tests" / aName;
  // Wipes whatever an earlier run or test left under the same name, so two tests that need their
  // files at the same time must use different names.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace mailboxtest
// NS_IMPL_ISUPPORTS of these classes lives in test_mailbox_fakes.cpp.
