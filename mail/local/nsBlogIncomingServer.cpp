/*
 * Implements the blog account: a mail server object whose posts sit in local folders and are
 * handed to a blog manager. Construction registers the server as a folder listener with the mail
 * session, so additions and removals arrive at OnItemAdded and OnItemRemoved, which pass on only
 * what IsPublishedOrDraft accepts. That filter reads the folder flags SetFlagsOnDefaultMailboxes
 * sets, so an unflagged folder is ignored. Shutdown undoes the registration. The rest gives fixed
 * answers about the account type and registers both classes as XPCOM components.
 */
#include "nsBlogIncomingServer.h"

#include <cstdio>

#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailSession.h"
#include "nsLocalUtils.h"
#include "nsModule.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {
// These are separate bits, so one mask can test two folders at once: Published and Drafts together
// give 0x1400, and a folder carrying only the Trash bit, 0x100, yields zero against it.
constexpr uint32_t kPublishedFlag = 0x1000;
constexpr uint32_t kDraftsFlag = 0x400;
constexpr uint32_t kTrashFlag = 0x100;
// Item added, item removed, message flags changed.
constexpr uint32_t kBlogListenerMask = 0x43;
}  // namespace

int32_t nsBlogIncomingServer::sServerCount = 0;

// The reference count lives in the base class, and an interface not listed in the map is looked up
// there too.
NS_IMPL_ADDREF_INHERITED(nsBlogIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsBlogIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsBlogIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsILocalMailIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIFolderListener)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

nsBlogIncomingServer::nsBlogIncomingServer() {
  ++sServerCount;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  // mListening records success only, so Shutdown never removes a listener that was not added.
  if (session && NS_SUCCEEDED(session->AddFolderListener(this, kBlogListenerMask))) mListening = true;
  nsresult rv;
  mBlogManager = do_CreateInstance(NS_BLOGMANAGER_CONTRACTID, &rv);
  // Without a manager the server still exists: GetNewMessages then fails, while the folder events
  // are quietly accepted.
  if (mBlogManager) mBlogManager->SetServer(this);
  else fprintf(stderr, "Failed to create blog manager component\n");
}

nsBlogIncomingServer::~nsBlogIncomingServer() { --sServerCount; }

NS_IMETHODIMP nsBlogIncomingServer::Shutdown() {
  // The session's reference would keep this server alive for good.
  if (mListening) {
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    if (session) session->RemoveFolderListener(this);
    // Clearing the flag makes a second Shutdown skip the removal and go straight to the base
    // class.
    mListening = false;
  }
  return nsMsgIncomingServer::Shutdown();
}

NS_IMETHODIMP nsBlogIncomingServer::GetAccountManagerChrome(nsAString& aChrome) {
  aChrome.AssignLiteral("am-blog.xul");
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("mailbox");
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::GetNewMessages(nsIMsgFolder*, nsIMsgWindow* aMsgWindow, nsIUrlListener*) {
  // This is the route by which new posts are fetched; GetNewMail is not implemented for this
  // account.
  if (!mBlogManager) return NS_ERROR_FAILURE;
  return mBlogManager->GetNewMessages(aMsgWindow);
}

NS_IMETHODIMP nsBlogIncomingServer::GetCanHaveFilters(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::GetCanSearchMessages(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::GetSupportsDiskSpace(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::ConfigureTemporaryFilters(nsIMsgFilterList*) { return NS_OK; }

NS_IMETHODIMP nsBlogIncomingServer::CreateDefaultMailboxes(nsIFile* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  // CreateLocalFolder names a file beside the one given: start inside.
  nsCOMPtr<nsIFile> inside;
  // Work on a clone, because AppendNative changes the object it is called on and the caller still
  // owns aDirectory.
  nsresult rv = aDirectory->Clone(getter_AddRefs(inside));
  if (NS_FAILED(rv)) return rv;
  // The leaf only gives CreateLocalFolder a sibling to work from. With a directory "blog", inside
  // becomes "blog/Trash", and the first pass of the loop makes "blog/Published".
  rv = inside->AppendNative(NS_LITERAL_CSTRING("Trash"));
  if (NS_FAILED(rv)) return rv;
  for (const char* name : {"Published", "Drafts", "Trash"}) {
    rv = CreateLocalFolder(inside, nsDependentCString(name));
    // The first failure ends the loop; mailboxes made before it stay on disk.
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::SetFlagsOnDefaultMailboxes() {
  nsCOMPtr<nsIMsgFolder> root;
  // A missing root is not reported as an error, so the caller sees success with no folder flagged.
  if (NS_FAILED(GetRootFolder(getter_AddRefs(root))) || !root) return NS_OK;
  static const struct {
    const char* name;
    uint32_t flag;
  } kBoxes[] = {{"Published", kPublishedFlag}, {"Drafts", kDraftsFlag}, {"Trash", kTrashFlag}};
  for (const auto& box : kBoxes) {
    nsCOMPtr<nsIMsgFolder> folder;
    NS_ConvertUTF8toUTF16 name(box.name);
    // The result is not checked here, since a failed lookup leaves folder null and the test below
    // skips that box.
    root->GetChildNamed(name, getter_AddRefs(folder));
    nsCOMPtr<nsIMsgFolder> parent;
    // A folder object without a parent is not linked into the tree, so it gets neither flag nor
    // name; the remaining boxes are still handled.
    if (!folder || NS_FAILED(folder->GetParent(getter_AddRefs(parent))) || !parent) continue;
    folder->SetFlag(box.flag);
    folder->SetPrettyName(name);
  }
  return NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::GetNewMail(nsIMsgWindow*, nsIUrlListener*, nsIMsgFolder*, nsIURI**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Decides whether a folder event concerns this account. The checks run from the item outwards: it
// must be a message header, its folder must belong to a server of type "blog", lie under this
// server's root and carry one of the two flags. aHdr is set only when the result is true, and the
// caller then owns that reference.
bool nsBlogIncomingServer::IsPublishedOrDraft(nsISupports* aItem, nsIMsgDBHdr** aHdr) {
  nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(aItem);
  // Folder events can carry folders as well as messages; a folder does not answer to nsIMsgDBHdr
  // and drops out here.
  if (!hdr) return false;
  nsCOMPtr<nsIMsgFolder> folder;
  hdr->GetFolder(getter_AddRefs(folder));
  if (!folder) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  folder->GetServer(getter_AddRefs(server));
  nsCString type;
  if (!server || NS_FAILED(server->GetType(type)) || !type.EqualsLiteral("blog")) return false;
  nsCOMPtr<nsIMsgFolder> root;
  PRBool inTree = PR_FALSE;
  // The type test alone would let through a post from a second blog account, and both servers
  // would act on it. The ancestor test ties the event to this one.
  if (NS_FAILED(GetRootFolder(getter_AddRefs(root))) || !root || NS_FAILED(root->IsAncestorOf(folder, &inTree)) ||
      !inTree)
    return false;
  uint32_t flags = 0;
  folder->GetFlags(&flags);
  // Either bit is enough: Drafts alone gives 0x400 & 0x1400 = 0x400, which passes.
  if (!(flags & (kPublishedFlag | kDraftsFlag))) return false;
  // forget hands over the reference hdr holds, without another AddRef.
  hdr.forget(aHdr);
  return true;
}

NS_IMETHODIMP nsBlogIncomingServer::OnItemAdded(nsIMsgFolder*, nsISupports* aItem) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // An event that is not ours returns success, because the session sends this listener events from
  // other accounts as well.
  if (!IsPublishedOrDraft(aItem, getter_AddRefs(hdr))) return NS_OK;
  fprintf(stderr, "Will set the tags on the message here\n");
  return mBlogManager ? mBlogManager->SetTagsOnMessage(hdr) : NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::OnItemRemoved(nsIMsgFolder*, nsISupports* aItem) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // The header must still name its folder at this point, or the removal is taken as not ours.
  if (!IsPublishedOrDraft(aItem, getter_AddRefs(hdr))) return NS_OK;
  fprintf(stderr, "Will unpublish the blog here\n");
  return mBlogManager ? mBlogManager->UnpublishMessage(hdr) : NS_OK;
}

NS_IMETHODIMP nsBlogIncomingServer::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsBlogIncomingServer::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsBlogIncomingServer::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsBlogIncomingServer::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                 const PRUnichar*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsBlogIncomingServer::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsBlogIncomingServer::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_ERROR_NOT_IMPLEMENTED; }

// Protocol information of "blog".

NS_IMPL_ISUPPORTS(nsBlogProtocolInfo, nsIMsgProtocolInfo)

NS_IMETHODIMP nsBlogProtocolInfo::GetDefaultLocalPath(nsILocalFile** aPath) {
  // Reads the same pair of preferences that SetDefaultLocalPath writes, so the two names must
  // change together in both.
  return MsgGetLocalDefaultRoot("mail.root.blog-rel", "mail.root.blog", 0775, aPath);
}

NS_IMETHODIMP nsBlogProtocolInfo::SetDefaultLocalPath(nsILocalFile* aPath) {
  if (!aPath) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.root.blog-rel", "mail.root.blog", aPath);
}

NS_IMETHODIMP nsBlogProtocolInfo::GetServerIID(nsIID**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsBlogProtocolInfo::GetRequiresUsername(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsBlogProtocolInfo::GetPreflightPrettyNameWithEmailAddress(PRBool*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsBlogProtocolInfo::GetNeedToBuildSpecialFolderURIs(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

// Generates one boolean getter per use, so TW_BLOG_ANSWER(CanDelete, PR_TRUE) defines
// GetCanDelete. The name must match a getter declared in the class, and a null out pointer is
// refused before the write.
#define TW_BLOG_ANSWER(_name, _value)                            \
  NS_IMETHODIMP nsBlogProtocolInfo::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                               \
    *aValue = _value;                                            \
    return NS_OK;                                                \
  }
TW_BLOG_ANSWER(CanDelete, PR_TRUE)
TW_BLOG_ANSWER(CanLoginAtStartUp, PR_TRUE)
TW_BLOG_ANSWER(CanDuplicate, PR_TRUE)
TW_BLOG_ANSWER(CanGetMessages, PR_TRUE)
TW_BLOG_ANSWER(CanGetIncomingMessages, PR_TRUE)
TW_BLOG_ANSWER(DefaultDoBiff, PR_TRUE)
TW_BLOG_ANSWER(ShowComposeMsgLink, PR_FALSE)

NS_IMETHODIMP nsBlogProtocolInfo::GetDefaultServerPort(PRBool, int32_t* aPort) {
  // The port is -1 whether or not a secure one was asked for, as the first argument is ignored.
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}

// csBlogModule.

namespace {

nsresult BlogServerConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  // Aggregation is refused, but only after the result is cleared, so a caller that ignores the
  // error finds null and not a stale pointer.
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // The nsRefPtr holds its own reference during QueryInterface, which adds the caller's; the local
  // one is dropped on return.
  nsRefPtr<nsBlogIncomingServer> server = new nsBlogIncomingServer();
  if (!server) return NS_ERROR_OUT_OF_MEMORY;
  return server->QueryInterface(aIID, aResult);
}

nsresult BlogProtocolInfoConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsRefPtr<nsBlogProtocolInfo> info = new nsBlogProtocolInfo();
  if (!info) return NS_ERROR_OUT_OF_MEMORY;
  // If the interface is not supported, the local reference was the only one and the object is
  // destroyed on return.
  return info->QueryInterface(aIID, aResult);
}

// The protocol entry's contract ID is the shared prefix joined with "blog", the account type. Mail
// code finds protocol information by that type, so the suffix must equal the string
// IsPublishedOrDraft compares with.
const nsModuleComponentInfo kBlogComponents[] = {
    {"Provider for Blog Incoming Server", NS_BLOGINCOMINGSERVER_CID, NS_BLOGINCOMINGSERVER_CONTRACTID,
     BlogServerConstructor, nullptr, nullptr},
    {"Provider for Blog Protocol Info", NS_BLOGPROTOCOLINFO_CID, NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "blog",
     BlogProtocolInfoConstructor, nullptr, nullptr},
};

// The count is taken from the table itself, so a new component needs only a new row above.
const nsModuleInfo kBlogModule = {"csBlogModule", kBlogComponents, NS_MODULE_COUNT(kBlogComponents), nullptr};

}  // namespace

nsresult NS_RegisterBlogModule() { return NS_RegisterStaticModule(kBlogModule); }
