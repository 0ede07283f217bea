// Stand-ins for components of the mail program that are not built yet: a
// server of the types "pop3", "imap", "nntp" (and, when asked, "none") on
// the server base with its protocol information, and a folder as root
// folder of the schemes "mailbox", "imap" and "news". Tests and test
// drivers register them; the product registers none. Include in one
// source file of a program only; needs the generated nsIMsgFolder stubs.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsINoIncomingServer.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgIncomingServer.h"
#include "nsMsgUtils.h"
#include "nsRDFResource.h"
#include "nsServiceManagerUtils.h"

namespace tw::standins {

// One row per server type. The type selects the row, storeType answers GetLocalStoreType, and
// dirKey is the directory service key handed over with the root folder preferences. A port of -1
// marks a type without a port.
struct TypeFacts {
  const char* type;
  const char* storeType;
  int32_t port, securePort;
  PRBool doBiff;
  const char* dirKey;
};

// Compares the whole name, case included, and returns nullptr for an unknown type. The result
// points into a static table, so callers may keep it without owning it. For example, "nntp" gives
// store type "news", port 119 and secure port 563.
inline const TypeFacts* FactsOf(const nsACString& aType) {
  static const TypeFacts kFacts[] = {
      {"pop3", "mailbox", 110, 995, PR_TRUE, "MailD"},
      {"imap", "imap", 143, 993, PR_TRUE, "IMapMD"},
      {"nntp", "news", 119, 563, PR_TRUE, "NewsD"},
      {"none", "mailbox", -1, -1, PR_FALSE, "MailD"},
  };
  for (const auto& f : kFacts)
    if (aType.EqualsASCII(f.type)) return &f;
  return nullptr;
}

// One class serves all the registered types. It learns which one it is at run time from GetType of
// the base class, so its answers depend on the type having been set first.
class StandInServer final : public nsMsgIncomingServer, public nsINoIncomingServer {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override {
    nsCString type;
    GetType(type);
    const TypeFacts* facts = FactsOf(type);
    // An unset or unknown type has no row and fails here, leaving aType untouched.
    if (!facts) return NS_ERROR_UNEXPECTED;
    aType.Assign(facts->storeType);
    return NS_OK;
  }
  // Reports success without copying, so account creation code can carry on.
  NS_IMETHOD CopyDefaultMessages(const char*, nsIFile*) override { return NS_OK; }

 private:
  ~StandInServer() override = default;
};
// Both bases derive from nsISupports. Forwarding to nsMsgIncomingServer keeps a single reference
// count whichever interface pointer is used.
NS_IMPL_ADDREF_INHERITED(StandInServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(StandInServer, nsMsgIncomingServer)
NS_IMETHODIMP StandInServer::QueryInterface(REFNSIID aIID, void** aResult) {
  // The C++ class has nsINoIncomingServer as a base for every type, so this test has to hide it
  // unless the type is "none". Otherwise a "pop3" server would pass for a server without incoming
  // mail. Other interfaces are left to the base class.
  if (aIID.Equals(NS_GET_IID(nsINoIncomingServer))) {
    nsCString type;
    GetType(type);
    if (type.EqualsLiteral("none")) {
      // The reference is added before the pointer is handed out, since the caller of
      // QueryInterface owns one.
      AddRef();
      *aResult = static_cast<nsINoIncomingServer*>(this);
      return NS_OK;
    }
    *aResult = nullptr;
    return NS_NOINTERFACE;
  }
  return nsMsgIncomingServer::QueryInterface(aIID, aResult);
}

// Answers from one TypeFacts row. Ports, root folder preferences and the biff default vary by
// type; the remaining flags are true for all of them, "none" included.
class StandInProtocolInfo : public nsIMsgProtocolInfo {
 public:
  NS_DECL_ISUPPORTS
  explicit StandInProtocolInfo(const TypeFacts* aFacts) : mFacts(aFacts) {}
  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) override {
    // Builds a pair of preference names: for "pop3" they are "mail.root.pop3-rel" for the relative
    // form and "mail.root.pop3" for the absolute one. gotRelative is needed by the call, but its
    // value is not used here.
    nsCString rel("mail.root."), abs("mail.root.");
    rel.Append(mFacts->type);
    rel.AppendLiteral("-rel");
    abs.Append(mFacts->type);
    bool gotRelative = false;
    return GetPersistentFilePref(rel.get(), abs.get(), mFacts->dirKey, gotRelative, aPath);
  }
  // Writes under the same two names that GetDefaultLocalPath reads, so the two methods must build
  // them alike.
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override {
    nsCString rel("mail.root."), abs("mail.root.");
    rel.Append(mFacts->type);
    rel.AppendLiteral("-rel");
    abs.Append(mFacts->type);
    return SetPersistentFilePref(rel.get(), abs.get(), aPath);
  }
  NS_IMETHOD GetServerIID(nsIID**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRequiresUsername(PRBool* v) override { return Set(v, PR_TRUE); }
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* v) override { return Set(v, PR_TRUE); }
  NS_IMETHOD GetCanDelete(PRBool* v) override { return Set(v, PR_TRUE); }
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* v) override { return Set(v, PR_TRUE); }
  NS_IMETHOD GetCanDuplicate(PRBool* v) override { return Set(v, PR_TRUE); }
  // For "imap" this gives 993 when secure and 143 otherwise; for "none" both are -1.
  NS_IMETHOD GetDefaultServerPort(PRBool aSecure, int32_t* aPort) override {
    NS_ENSURE_ARG_POINTER(aPort);
    *aPort = aSecure ? mFacts->securePort : mFacts->port;
    return NS_OK;
  }
  NS_IMETHOD GetCanGetMessages(PRBool* v) override { return Set(v, PR_TRUE); }
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* v) override { return Set(v, PR_TRUE); }
  // The one flag taken from the table: false for "none", true for the other three.
  NS_IMETHOD GetDefaultDoBiff(PRBool* v) override { return Set(v, mFacts->doBiff); }
  NS_IMETHOD GetShowComposeMsgLink(PRBool* v) override { return Set(v, PR_TRUE); }
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* v) override { return Set(v, PR_TRUE); }

 protected:
  virtual ~StandInProtocolInfo() = default;

 private:
  // Shared by the flag getters so that a null out pointer is rejected with an error instead of
  // being written through.
  static nsresult Set(PRBool* aOut, PRBool aValue) {
    NS_ENSURE_ARG_POINTER(aOut);
    *aOut = aValue;
    return NS_OK;
  }
  // Borrowed from the static table in FactsOf, so it is never freed.
  const TypeFacts* mFacts;
};
NS_IMPL_ISUPPORTS(StandInProtocolInfo, nsIMsgProtocolInfo)

template <int Index>
struct TypedInfo final : StandInProtocolInfo {
  // Index stands in for a constructor argument, because the generic factory creates objects with a
  // default constructor. 0, 1 and 2 pick "pop3", "imap" and "nntp", anything else "none". All four
  // names have a row, so mFacts is not null.
  TypedInfo() : StandInProtocolInfo(FactsOf(nsCString(Index == 0 ? "pop3" : Index == 1 ? "imap" : Index == 2 ? "nntp" : "none"))) {}
};

// The included method bodies become members of this class, which lets StandInFolder override just
// the ones it needs.
class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

class FolderInfoStubs : public nsIDBFolderInfo {
 public:
#include "nsIDBFolderInfo_stubs.inc"
};

// Folder properties kept in memory.
class StandInFolderInfo final : public FolderInfoStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetCharPtrProperty(const char* aName, char** aResult) override {
    // A missing property reads as an empty string with NS_OK, so callers can't tell it from one
    // set to empty. The result is a fresh copy that the caller frees with NS_Free.
    auto it = mProps.find(aName);
    *aResult = NS_strdup(it == mProps.end() ? "" : it->second.c_str());
    return NS_OK;
  }
  NS_IMETHOD SetCharPtrProperty(const char* aName, const char* aValue) override {
    // Null is stored as an empty string, as a std::string can't be assigned from a null pointer.
    mProps[aName] = aValue ? aValue : "";
    return NS_OK;
  }
  NS_IMETHOD GetBooleanProperty(const char* aName, PRBool aDefault, PRBool* aResult) override {
    // Only the exact text "1" reads as true; a property stored as "true" reads as false. aDefault
    // counts only when the name is absent.
    auto it = mProps.find(aName);
    *aResult = it == mProps.end() ? aDefault : it->second == "1";
    return NS_OK;
  }
  NS_IMETHOD SetBooleanProperty(const char* aName, PRBool aValue) override {
    // Booleans share the map with strings, so a true value set here reads back as "1" from
    // GetCharPtrProperty.
    mProps[aName] = aValue ? "1" : "0";
    return NS_OK;
  }
  std::map<std::string, std::string> mProps;

 private:
  ~StandInFolderInfo() = default;
};
NS_IMPL_ISUPPORTS(StandInFolderInfo, nsIDBFolderInfo)

class StandInFolder;
// Every stand-in folder alive, so a root can answer for the folders below it.
inline std::vector<StandInFolder*>& AllFolders() {
  // Created on first use and shared by the whole program. The pointers are not counted: the
  // constructor adds a folder and the destructor takes it out.
  static std::vector<StandInFolder*> sFolders;
  return sFolders;
}

// A root folder that answers what the account code asks of it.
class StandInFolder final : public nsRDFResource, public FolderStubs {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  StandInFolder() { AllFolders().push_back(this); }
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDB) override {
    // Made on the first request and then kept, so properties set through one call are seen by the
    // next. The database is null despite NS_OK, so callers have to test it.
    if (!mInfo) mInfo = new StandInFolderInfo();
    NS_ADDREF(*aInfo = mInfo);
    *aDB = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetFoldersWithFlags(uint32_t aFlags, nsIArray** aResult) override {
    nsresult rv;
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // The trailing slash limits matches to folders below this one, at any depth. Without it the
    // root itself would match, and a root ending in "host1" would also claim the folders of
    // "host10". A folder must carry all bits of aFlags: asking for 0x5 skips one with only 0x4,
    // and 0 accepts every descendant.
    std::string prefix = mURI + "/";
    for (StandInFolder* f : AllFolders())
      if (f->mURI.compare(0, prefix.size(), prefix) == 0 && (f->mFlags & aFlags) == aFlags)
        array->AppendElement(static_cast<nsIMsgFolder*>(f), PR_FALSE);
    NS_ADDREF(*aResult = array);
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aURI) override {
    aURI = mURI;
    return NS_OK;
  }
  NS_IMETHOD AddFolderListener(nsIFolderListener*) override { return NS_OK; }
  NS_IMETHOD RemoveFolderListener(nsIFolderListener*) override { return NS_OK; }
  NS_IMETHOD Shutdown(PRBool) override { return NS_OK; }
  NS_IMETHOD NotifyBoolPropertyChanged(nsIAtom*, PRBool, PRBool) override { return NS_OK; }
  NS_IMETHOD SetPrettyName(const nsAString&) override { return NS_OK; }
  NS_IMETHOD ListDescendants(nsISupportsArray*) override { return NS_OK; }
  NS_IMETHOD WriteToFolderCache(nsIMsgFolderCache*, PRBool) override { return NS_OK; }
  NS_IMETHOD ForceDBClosed() override { return NS_OK; }
  NS_IMETHOD SetFlag(uint32_t aFlag) override {
    mFlags |= aFlag;
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = mFlags;
    return NS_OK;
  }
  NS_IMETHOD ClearFlag(uint32_t aFlag) override {
    mFlags &= ~aFlag;
    return NS_OK;
  }
  NS_IMETHOD EmptyTrash(nsIMsgWindow*, nsIUrlListener*) override {
    // Only counts the call, so a test can check how often emptying was requested.
    mEmptyTrashCalls++;
    return NS_OK;
  }
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override {
    // A folder not added through AddSubfolder has no parent and gives null with NS_OK.
    NS_IF_ADDREF(*aParent = mParentFolder);
    return NS_OK;
  }
  NS_IMETHOD GetIsServer(PRBool* aResult) override {
    // A server URI has no slash after the authority part. The search starts 3 characters past the
    // match to skip "://" itself, whose slashes would otherwise make the answer false each time. A
    // URI without "://" is not a server.
    size_t scheme = mURI.find("://");
    *aResult = scheme != std::string::npos && mURI.find('/', scheme + 3) == std::string::npos;
    return NS_OK;
  }
  // Children are held by their parent, as in a folder tree.
  NS_IMETHOD AddSubfolder(const nsAString& aName, nsIMsgFolder** aChild) override {
    // The name is escaped first, so a slash or space in it can't be taken for URI structure.
    nsCString escaped;
    nsresult rv = MsgEscapeEncodeURLPath(aName, escaped);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIRDFResource> resource;
    // Creation goes through the RDF service, not new, so that a later lookup of the same URI
    // yields this same object while it is alive.
    rv = rdf->GetResource(nsCString(mURI + "/" + escaped), getter_AddRefs(resource));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(resource, &rv);
    if (NS_FAILED(rv)) return rv;
    static_cast<StandInFolder*>(child.get())->mParentFolder = this;
    // Must come before forget(), which empties child; the parent would otherwise store a null
    // entry.
    mChildren.push_back(child);
    child.forget(aChild);
    return NS_OK;
  }
  // Reports that no child was found, as null with NS_OK, even for children added by AddSubfolder.
  NS_IMETHOD GetChildWithURI(const nsACString&, PRBool, PRBool, nsIMsgFolder** aChild) override {
    *aChild = nullptr;
    return NS_OK;
  }
  uint32_t mFlags = 0;
  int mEmptyTrashCalls = 0;
  nsRefPtr<StandInFolderInfo> mInfo;
  nsIMsgFolder* mParentFolder = nullptr;  // the parent holds its children
  std::vector<nsCOMPtr<nsIMsgFolder>> mChildren;

 private:
  ~StandInFolder() override {
    // Leaving the list here keeps GetFoldersWithFlags from touching a destroyed folder.
    auto& all = AllFolders();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
};
NS_IMPL_ISUPPORTS_INHERITED(StandInFolder, nsRDFResource, nsIMsgFolder)

NS_GENERIC_FACTORY_CONSTRUCTOR(StandInServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(StandInFolder)
typedef TypedInfo<0> Pop3Info;
typedef TypedInfo<1> ImapInfo;
typedef TypedInfo<2> NntpInfo;
typedef TypedInfo<3> NoneInfo;
// The factory macro pastes the class name into a function name, which can't be done with
// TypedInfo<0>; hence the typedefs.
NS_GENERIC_FACTORY_CONSTRUCTOR(Pop3Info)
NS_GENERIC_FACTORY_CONSTRUCTOR(ImapInfo)
NS_GENERIC_FACTORY_CONSTRUCTOR(NntpInfo)
NS_GENERIC_FACTORY_CONSTRUCTOR(NoneInfo)

#define TW_STANDIN_CID(n) {0x6d1f40a0 + n, 0x2b7c, 0x4e19, {0x93, 0x5a, 0x0c, 0x71, 0xe8, 0x24, 0xb6, 0x3f}}
#define TW_STANDIN_SERVER(n, type)                                                                       \
  {"stand-in " type " server", TW_STANDIN_CID(n), "@zoduvid.ezu/messenger/server;1?type=" type,           \
   StandInServerConstructor, nullptr, nullptr}
#define TW_STANDIN_INFO(n, type, ctor)                                                                    \
  {"stand-in " type " protocol information", TW_STANDIN_CID(n), NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX type, \
   ctor, nullptr, nullptr}
#define TW_STANDIN_FOLDER(n, scheme)                                                                      \
  {"stand-in " scheme " folder", TW_STANDIN_CID(n), NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX scheme,     \
   StandInFolderConstructor, nullptr, nullptr}

// Registers the stand-ins; with aWithNone also the "none" type.
inline nsresult Register(bool aWithNone) {
  // The first macro argument is added to the first field of the class ID, so it must differ
  // between all entries of both tables: 0 ends in a0, 10 in aa.
  static const nsModuleComponentInfo kCommon[] = {
      TW_STANDIN_SERVER(0, "pop3"),    TW_STANDIN_SERVER(1, "imap"),
      TW_STANDIN_SERVER(2, "nntp"),    TW_STANDIN_INFO(3, "pop3", Pop3InfoConstructor),
      TW_STANDIN_INFO(4, "imap", ImapInfoConstructor), TW_STANDIN_INFO(5, "nntp", NntpInfoConstructor),
      TW_STANDIN_FOLDER(6, "mailbox"), TW_STANDIN_FOLDER(7, "imap"),
      TW_STANDIN_FOLDER(8, "news"),
  };
  // Kept as a module of its own so that aWithNone can leave it out; its numbers continue from the
  // common table.
  static const nsModuleComponentInfo kNone[] = {
      TW_STANDIN_SERVER(9, "none"),
      TW_STANDIN_INFO(10, "none", NoneInfoConstructor),
  };
  static const nsModuleInfo kCommonModule = {"mail stand-ins", kCommon, NS_MODULE_COUNT(kCommon), nullptr};
  static const nsModuleInfo kNoneModule = {"mail stand-in none", kNone, NS_MODULE_COUNT(kNone), nullptr};
  nsresult rv = NS_RegisterStaticModule(kCommonModule);
  // The second module is tried only after the first succeeded, and the first failure is what the
  // caller gets.
  if (NS_SUCCEEDED(rv) && aWithNone) rv = NS_RegisterStaticModule(kNoneModule);
  return rv;
}

}  // namespace tw::standins
