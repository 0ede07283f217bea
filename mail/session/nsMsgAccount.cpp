/*
 * Keeps one mail account as a thin layer over preferences: the account's key selects a preference
 * branch, and the server and the identities are stored there as keys of their own. SetKey() comes
 * first, since it fetches the preference service, takes the key and runs Init(), which turns the
 * stored identity list into objects. Server and identity objects come from the account manager
 * service, so accounts that name the same key share one object. The server is looked up on first
 * request.
 */
#include "nsMsgAccount.h"

#include <algorithm>

#include "nsComponentManagerUtils.h"
#include "nsIMsgAccountManager.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsMsgAccountManager.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMsgAccount, nsIMsgAccount)

nsCString nsMsgAccount::Pref(const char* aName) const {
  // With key "account1" and name "server" this gives "mail.account.account1.server". An empty name
  // gives the bare branch prefix with its closing dot, which ClearAllValues() uses.
  nsCString name("mail.account.");
  name.Append(mKey);
  name.Append('.');
  name.Append(aName);
  return name;
}

static nsCOMPtr<nsIMsgAccountManager> AccountManager() {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  return am;
}

NS_IMETHODIMP nsMsgAccount::Init() {
  // An existing array means the identities were already loaded; a second run would start the list
  // over.
  if (mIdentities) return NS_ERROR_FAILURE;
  if (mKey.IsEmpty()) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  mIdentities = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString list;
  // An account with no stored identities is valid and starts with the empty array.
  if (NS_FAILED(MsgGetCharPref(mPrefs, Pref("identities").get(), list)) || list.IsEmpty()) return NS_OK;
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (!am) return NS_ERROR_FAILURE;
  // A blank entry names nothing and is skipped.
  std::vector<nsCString> keys;
  MsgSplitKeyList(list, keys);
  for (const nsCString& key : keys) {
    nsCOMPtr<nsIMsgIdentity> identity;
    rv = am->GetIdentity(key, getter_AddRefs(identity));
    if (NS_SUCCEEDED(rv) && identity) mIdentities->AppendElement(identity, PR_FALSE);
  }
  return rv;
}

NS_IMETHODIMP nsMsgAccount::GetKey(nsACString& aKey) {
  aKey = mKey;
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccount::SetKey(const nsACString& aKey) {
  nsresult rv;
  mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  mKey = aKey;
  return Init();
}

NS_IMETHODIMP nsMsgAccount::GetIncomingServer(nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  if (!mServer && !mKey.IsEmpty()) {
    nsCString serverKey;
    if (NS_SUCCEEDED(MsgGetCharPref(mPrefs, Pref("server").get(), serverKey)) && !serverKey.IsEmpty()) {
      nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (am && NS_SUCCEEDED(am->GetIncomingServer(serverKey, getter_AddRefs(server))) && server) {
        // Stored before the announcement, so a listener that asks this account for its server gets
        // the one just found and does not start a second lookup.
        mServer = server;
        am->NotifyServerLoaded(server);
      }
    }
  }
  // A server that cannot be found is no error: the caller gets NS_OK and null, and the next call
  // tries again.
  NS_IF_ADDREF(*aServer = mServer);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccount::SetIncomingServer(nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  nsCString serverKey;
  // Only the key is saved; GetIncomingServer() turns it back into a server in a later session.
  if (NS_SUCCEEDED(aServer->GetKey(serverKey)) && mPrefs) mPrefs->SetCharPref(Pref("server").get(), serverKey.get());
  mServer = aServer;
  PRBool valid = PR_FALSE;
  aServer->GetValid(&valid);
  // Listeners hear only of a server that calls itself valid.
  if (valid) {
    nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
    if (am) am->NotifyServerLoaded(aServer);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccount::GetIdentities(nsIArray** aIdentities) {
  NS_ENSURE_ARG_POINTER(aIdentities);
  if (!mIdentities) return NS_ERROR_FAILURE;
  NS_ADDREF(*aIdentities = mIdentities);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccount::GetDefaultIdentity(nsIMsgIdentity** aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  *aIdentity = nullptr;
  if (!mIdentities) {
    nsresult rv = Init();
    if (NS_FAILED(rv)) return rv;
  }
  uint32_t count = 0;
  mIdentities->GetLength(&count);
  if (!count) return NS_OK;
  return mIdentities->QueryElementAt(0, NS_GET_IID(nsIMsgIdentity), reinterpret_cast<void**>(aIdentity));
}

NS_IMETHODIMP nsMsgAccount::SetDefaultIdentity(nsIMsgIdentity* aIdentity) {
  if (!mIdentities) return NS_ERROR_FAILURE;
  uint32_t index;
  if (NS_FAILED(mIdentities->IndexOf(0, aIdentity, &index))) return NS_ERROR_UNEXPECTED;
  mDefaultIdentity = aIdentity;
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccount::AddIdentity(nsIMsgIdentity* aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  nsCString key;
  if (NS_SUCCEEDED(aIdentity->GetKey(key)) && mPrefs) {
    nsCString list;
    // The stored list is extended as text, so a key in it that gave no identity object stays.
    // "id1" plus "id2" gives "id1,id2"; adding "id1" again changes nothing.
    MsgGetCharPref(mPrefs, Pref("identities").get(), list);
    std::vector<nsCString> keys;
    MsgSplitKeyList(list, keys);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      if (!list.IsEmpty()) list.Append(',');
      list.Append(key);
    }
    mPrefs->SetCharPref(Pref("identities").get(), list.get());
  }
  if (!mIdentities) return NS_ERROR_FAILURE;
  // Held once: a second copy would be listed, saved and loaded twice.
  uint32_t index;
  nsresult rv = NS_OK;
  if (NS_FAILED(mIdentities->IndexOf(0, aIdentity, &index))) rv = mIdentities->AppendElement(aIdentity, PR_FALSE);
  if (!mDefaultIdentity) SetDefaultIdentity(aIdentity);
  return rv;
}

// Rebuilds the stored list from the array, in array order, so it names just the identities that
// are loaded.
nsresult nsMsgAccount::WriteIdentityList() {
  nsCString list;
  uint32_t count = 0;
  mIdentities->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIdentity> identity;
    if (NS_FAILED(mIdentities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity)))) continue;
    nsCString key;
    identity->GetKey(key);
    if (!list.IsEmpty()) list.Append(',');
    list.Append(key);
  }
  return mPrefs->SetCharPref(Pref("identities").get(), list.get());
}

NS_IMETHODIMP nsMsgAccount::RemoveIdentity(nsIMsgIdentity* aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  if (!mIdentities) return NS_ERROR_FAILURE;
  uint32_t count = 0, index;
  mIdentities->GetLength(&count);
  // The last identity stays.
  if (count < 2) return NS_ERROR_FAILURE;
  if (NS_FAILED(mIdentities->IndexOf(0, aIdentity, &index))) return NS_ERROR_FAILURE;
  mIdentities->RemoveElementAt(index);
  aIdentity->ClearAllValues();
  if (mDefaultIdentity == aIdentity) mDefaultIdentity = nullptr;
  WriteIdentityList();
  nsCString key;
  return aIdentity->GetKey(key);
}

NS_IMETHODIMP nsMsgAccount::ClearAllValues() {
  if (!mPrefs) return NS_ERROR_NOT_INITIALIZED;
  nsCString prefix = Pref("");
  uint32_t count = 0;
  char** names = nullptr;
  nsresult rv = mPrefs->GetChildList(prefix.get(), &count, &names);
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = 0; i < count; ++i) {
    mPrefs->ClearUserPref(names[i]);
    // Both the strings and the array that holds them are the caller's to free.
    NS_Free(names[i]);
  }
  NS_Free(names);
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccount::ToString(nsAString& aResult) {
  aResult.AssignLiteral("[nsIMsgAccount: ");
  AppendUTF8toUTF16(mKey, aResult);
  aResult.Append(PRUnichar(']'));
  return NS_OK;
}
