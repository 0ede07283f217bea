#include "nsNoIncomingServer.h"

#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsMemory.h"
#include "nsLocalUtils.h"
#include "nsMsgUtils.h"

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

NS_IMETHODIMP nsNoIncomingServer::CopyDefaultMessages(const char* aFolderNameOnDisk, nsIFile* aParentDir) {
  NS_ENSURE_ARG_POINTER(aFolderNameOnDisk);
  NS_ENSURE_ARG_POINTER(aParentDir);
  // The shipped default messages come with the mail session's data
  // folder; without one there is nothing to copy.
  return NS_OK;
}

NS_IMETHODIMP nsNoIncomingServer::CreateDefaultMailboxes(nsIFile* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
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
  if (NS_SUCCEEDED(CopyDefaultMessages("Templates", aDirectory)))
    rv = CreateLocalFolder(dir, NS_LITERAL_CSTRING("Unsent Messages"));
  return rv;
}

NS_IMETHODIMP nsNoIncomingServer::SetFlagsOnDefaultMailboxes() { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsNoIncomingServer::GetNewMail(nsIMsgWindow*, nsIUrlListener*, nsIMsgFolder*, nsIURI**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Protocol information of "none".

NS_IMPL_ISUPPORTS(nsNoneService, nsIMsgProtocolInfo)

NS_IMETHODIMP nsNoneService::GetDefaultLocalPath(nsILocalFile** aPath) {
  return MsgGetLocalDefaultRoot("mail.root.none-rel", "mail.root.none", 0700, aPath);
}

NS_IMETHODIMP nsNoneService::SetDefaultLocalPath(nsILocalFile* aPath) {
  if (!aPath) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.root.none-rel", "mail.root.none", aPath);
}

NS_IMETHODIMP nsNoneService::GetServerIID(nsIID** aIID) {
  static const nsIID kIID = NS_INOINCOMINGSERVER_IID;
  return MsgCloneIID(kIID, aIID);
}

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
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}
