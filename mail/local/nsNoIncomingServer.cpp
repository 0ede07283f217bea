/*
 * Implements the account type "none", which has folders on disk but no mail server behind it, and
 * the service that answers protocol questions about it. The server finds its directory, creates
 * and flags its standard mailboxes, and passes a request for new mail to the servers deferred to
 * it. Whether a server is deferred here also decides if an Inbox is made. GetLocalPath asks the
 * protocol information for the default root, which the service keeps in a pair of preferences.
 */
#include "nsNoIncomingServer.h"

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIMsgFolder.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIPop3IncomingServer.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsILocalFile.h"
#include "nsMemory.h"
#include "nsLocalUtils.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// Reference counting stays with nsMsgIncomingServer, so the object has one count; an interface not
// listed here is looked for in the base class.
NS_IMPL_ADDREF_INHERITED(nsNoIncomingServer, nsMsgIncomingServer)
NS_IMPL_RELEASE_INHERITED(nsNoIncomingServer, nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsNoIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsINoIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsILocalMailIncomingServer)
NS_INTERFACE_MAP_END_INHERITING(nsMsgIncomingServer)

NS_IMETHODIMP nsNoIncomingServer::GetAccountManagerChrome(nsAString& aChrome) {
  aChrome.AssignLiteral("am-serverwithnoidentities.xul");
  return NS_OK;
}

NS_IMETHODIMP nsNoIncomingServer::GetLocalStoreType(nsACString& aType) {
  aType.AssignLiteral("mailbox");
  return NS_OK;
}

NS_IMETHODIMP nsNoIncomingServer::GetServerRequiresPasswordForBiff(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNoIncomingServer::GetCanSearchMessages(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_TRUE;
  return NS_OK;
}

// Tries the saved preference, then an existing directory for Local Folders, then the base class.
NS_IMETHODIMP nsNoIncomingServer::GetLocalPath(nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  nsresult rv = GetFileValue("directory-rel", "directory", aPath);
  if (NS_SUCCEEDED(rv) && *aPath) return rv;
  // Local Folders saved without their directory find the one made for them
  // under the mail root, instead of another "Local Folders-N" each start.
  nsCString key, localKey;
  GetKey(key);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) MsgGetCharPref(prefs, "mail.accountmanager.localfoldersserver", localKey);
  nsCOMPtr<nsIMsgProtocolInfo> info;
  nsCOMPtr<nsILocalFile> dir;
  nsCString host;
  PRBool isDir = PR_FALSE;
  // Each step needs the one before it: the directory is saved only after it proved to exist, and a
  // failure falls through to the base class. The empty key is ruled out because two empty strings
  // would compare equal.
  if (!key.IsEmpty() && key == localKey && NS_SUCCEEDED(GetProtocolInfo(getter_AddRefs(info))) &&
      NS_SUCCEEDED(info->GetDefaultLocalPath(getter_AddRefs(dir))) && dir && NS_SUCCEEDED(GetHostName(host)) &&
      NS_SUCCEEDED(MsgHashIfNecessaryCString(host)) && NS_SUCCEEDED(dir->AppendNative(host)) &&
      NS_SUCCEEDED(dir->IsDirectory(&isDir)) && isDir && NS_SUCCEEDED(SetLocalPath(dir))) {
    // Passes the reference to the caller without another AddRef.
    dir.forget(aPath);
    return NS_OK;
  }
  return nsMsgIncomingServer::GetLocalPath(aPath);
}

// Copies a shipped mailbox file into aParentDir. NS_OK does not prove that a copy was made: it is
// also the answer when there is no source or the target exists already.
NS_IMETHODIMP nsNoIncomingServer::CopyDefaultMessages(const char* aFolderNameOnDisk, nsIFile* aParentDir) {
  NS_ENSURE_ARG_POINTER(aFolderNameOnDisk);
  NS_ENSURE_ARG_POINTER(aParentDir);
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> source;
  // Without a data folder there is nothing shipped to copy.
  if (NS_FAILED(session->GetDataFilesDir("messenger", getter_AddRefs(source))) || !source) return NS_OK;
  nsDependentCString name(aFolderNameOnDisk);
  rv = source->AppendNative(name);
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  if (NS_FAILED(source->Exists(&exists)) || !exists) return NS_OK;
  nsCOMPtr<nsIFile> target;
  rv = aParentDir->Clone(getter_AddRefs(target));
  if (NS_FAILED(rv)) return rv;
  target->AppendNative(name);
  // An existing mailbox is never overwritten.
  exists = PR_FALSE;
  if (NS_SUCCEEDED(target->Exists(&exists)) && exists) return NS_OK;
  // An empty new name keeps the source's leaf name.
  return source->CopyToNative(aParentDir, EmptyCString());
}

NS_IMETHODIMP nsNoIncomingServer::CreateDefaultMailboxes(nsIFile* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  // Stays false if the query leaves it alone, and then no Inbox is made.
  PRBool deferredTo = PR_FALSE;
  GetIsDeferredTo(&deferredTo);
  nsCOMPtr<nsIFile> dir;
  nsresult rv = aDirectory->Clone(getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  // CreateLocalFolder names a file beside the one given: start inside.
  dir->AppendNative(NS_LITERAL_CSTRING("Trash"));
  if (deferredTo) {
    rv = CreateLocalFolder(dir, NS_LITERAL_CSTRING("Inbox"));
    if (NS_FAILED(rv)) return rv;
  }
  rv = CreateLocalFolder(dir, NS_LITERAL_CSTRING("Trash"));
  if (NS_FAILED(rv)) return rv;
  // A Templates copy that fails is not reported: rv still holds the success of Trash, and Unsent
  // Messages is left out.
  if (NS_SUCCEEDED(CopyDefaultMessages("Templates", aDirectory)))
    rv = CreateLocalFolder(dir, NS_LITERAL_CSTRING("Unsent Messages"));
  return rv;
}

NS_IMETHODIMP nsNoIncomingServer::SetFlagsOnDefaultMailboxes() {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(root, &rv);
  if (NS_FAILED(rv) || !local) return NS_ERROR_NO_INTERFACE;
  PRBool deferredTo = PR_FALSE;
  GetIsDeferredTo(&deferredTo);
  // The two masks differ in bit 0x1000 alone, set when another server is deferred here, the same
  // condition under which CreateDefaultMailboxes makes an Inbox.
  return local->SetFlagsOnDefaultMailboxes(deferredTo ? 0x40401F00 : 0x40400F00);
}

NS_IMETHODIMP nsNoIncomingServer::GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                             nsIMsgFolder* aInbox, nsIURI** aResult) {
  if (aResult) *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> deferred = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = GetDeferredServers(this, deferred);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  deferred->GetLength(&count);
  // With nobody to fetch for, the listener is still told that the run stopped; otherwise it would
  // wait for a notice that never comes.
  if (count == 0) {
    if (aUrlListener) aUrlListener->OnStopRunningUrl(nullptr, NS_OK);
    return NS_OK;
  }
  // The first deferred server fetches for all of them into this inbox.
  nsCOMPtr<nsIPop3IncomingServer> first;
  rv = deferred->QueryElementAt(0, NS_GET_IID(nsIPop3IncomingServer), getter_AddRefs(first));
  if (NS_FAILED(rv) || !first) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsISupportsArray> servers;
  rv = NS_NewISupportsArray(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> item;
    if (NS_SUCCEEDED(deferred->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(item))) && item)
      servers->AppendElement(item);
  }
  // No URL is handed back: aResult stays null on this path too.
  return first->DownloadMailFromServers(servers, aMsgWindow, aInbox, aUrlListener);
}

// Protocol information of "none".

NS_IMPL_ISUPPORTS(nsNoneService, nsIMsgProtocolInfo)

NS_IMETHODIMP nsNoneService::GetDefaultLocalPath(nsILocalFile** aPath) {
  return MsgGetLocalDefaultRoot("mail.root.none-rel", "mail.root.none", 0700, aPath);
}

NS_IMETHODIMP nsNoneService::SetDefaultLocalPath(nsILocalFile* aPath) {
  // A null path is refused before either preference is touched.
  if (!aPath) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.root.none-rel", "mail.root.none", aPath);
}

NS_IMETHODIMP nsNoneService::GetServerIID(nsIID** aIID) {
  static const nsIID kIID = NS_INOINCOMINGSERVER_IID;
  return MsgCloneIID(kIID, aIID);
}

// Defines one getter for each fixed answer: TW_NONE_ANSWER(CanDelete, PR_FALSE) becomes
// GetCanDelete, which stores PR_FALSE. Each name must match a getter declared in the class.
#define TW_NONE_ANSWER(_name, _value)                       \
  NS_IMETHODIMP nsNoneService::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                          \
    *aValue = _value;                                       \
    return NS_OK;                                           \
  }
TW_NONE_ANSWER(RequiresUsername, PR_TRUE)
TW_NONE_ANSWER(PreflightPrettyNameWithEmailAddress, PR_TRUE)
TW_NONE_ANSWER(CanDelete, PR_FALSE)
TW_NONE_ANSWER(CanLoginAtStartUp, PR_FALSE)
TW_NONE_ANSWER(CanDuplicate, PR_FALSE)
TW_NONE_ANSWER(CanGetMessages, PR_FALSE)
TW_NONE_ANSWER(CanGetIncomingMessages, PR_FALSE)
TW_NONE_ANSWER(DefaultDoBiff, PR_FALSE)
TW_NONE_ANSWER(ShowComposeMsgLink, PR_FALSE)
TW_NONE_ANSWER(NeedToBuildSpecialFolderURIs, PR_TRUE)

NS_IMETHODIMP nsNoneService::GetDefaultServerPort(PRBool, int32_t* aPort) {
  // No server means no port, so -1 is the answer whether or not a secure one was asked for.
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}
