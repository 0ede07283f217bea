#include "nsPasswordManager.h"

#include <vector>

#include "nsSignonStore.h"
#include "nsWalletUtils.h"

// ----- nsPassword -----

NS_IMPL_ISUPPORTS(nsPassword, nsIPassword, nsISupportsWeakReference)

nsPassword::nsPassword(const nsACString& aHost, const nsAString* aUser, const nsAString* aPassword)
    : mHost(aHost), mHasUser(aUser != nullptr), mHasPassword(aPassword != nullptr) {
  if (aUser) mUser = *aUser;
  if (aPassword) mPassword = *aPassword;
}

nsPassword::~nsPassword() {
  Wallet_Wipe(mUser);
  Wallet_Wipe(mPassword);
}

NS_IMETHODIMP nsPassword::GetHost(nsACString& aHost) {
  aHost = mHost;
  return NS_OK;
}

NS_IMETHODIMP nsPassword::GetUser(nsAString& aUser) {
  if (!mHasUser) return NS_ERROR_NULL_POINTER;
  aUser = mUser;
  return NS_OK;
}

NS_IMETHODIMP nsPassword::GetPassword(nsAString& aPassword) {
  if (!mHasPassword) return NS_ERROR_NULL_POINTER;
  aPassword = mPassword;
  return NS_OK;
}

// ----- enumerators -----

// Walks the logins by (realm, user) index; every step takes the signon
// lock, and a store that shrank meanwhile only ends the walk sooner.
class nsSignonEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  explicit nsSignonEnumerator(bool aDecrypt) : mDecrypt(aDecrypt) {}
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    *aResult = mRealm < Si_RealmCount();
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    *aResult = nullptr;
    nsCString host;
    nsString user, password;
    uint32_t realm;
    {
      SignonAutoLock lock;
      if (mRealm >= Si_RealmCount()) return NS_ERROR_FAILURE;
      if (mRealm == 0 && mUser == 0 && Si_SelectDialogOpen()) Wallet_Notify("signonSelectUser", u"inUse");
      realm = mRealm;
      nsresult rv = Si_GetLoginAt(mRealm, mUser, false, host, user, password);
      if (NS_FAILED(rv)) {
        mUser = 0;
        mRealm++;
        return rv;
      }
      if (++mUser >= Si_UserCount(mRealm)) {
        mUser = 0;
        mRealm++;
      }
    }
    // Decrypted without the lock: the master password may be asked.
    if (mDecrypt) {
      nsresult rv = Si_DecryptLogin(nsString(user), nsString(password), user, password);
      if (NS_FAILED(rv)) {
        mUser = 0;
        mRealm = realm + 1;  // the rest of that realm is skipped
        return rv;
      }
    }
    nsPassword* entry = new nsPassword(host, &user, &password);
    Wallet_Wipe(password);
    NS_ADDREF(*aResult = static_cast<nsIPassword*>(entry));
    return NS_OK;
  }

 private:
  ~nsSignonEnumerator() = default;
  uint32_t mRealm = 0;
  uint32_t mUser = 0;
  bool mDecrypt;
};
NS_IMPL_ISUPPORTS(nsSignonEnumerator, nsISimpleEnumerator)

class nsRejectEnumerator final : public nsISimpleEnumerator {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    *aResult = mIndex < Si_RejectCount();
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    *aResult = nullptr;
    nsCString host;
    if (!Si_GetRejectAt(mIndex, host)) return NS_ERROR_FAILURE;
    mIndex++;
    NS_ADDREF(*aResult = static_cast<nsIPassword*>(new nsPassword(host, nullptr, nullptr)));
    return NS_OK;
  }

 private:
  ~nsRejectEnumerator() = default;
  uint32_t mIndex = 0;
};
NS_IMPL_ISUPPORTS(nsRejectEnumerator, nsISimpleEnumerator)

// ----- nsPasswordManager -----

NS_IMPL_ISUPPORTS(nsPasswordManager, nsIPasswordManager, nsIPasswordManagerInternal, nsISupportsWeakReference)

NS_IMETHODIMP nsPasswordManager::AddUser(const nsACString& aHost, const nsAString& aUser,
                                         const nsAString& aPassword) {
  return Si_StoreLogin(aHost, aUser, aPassword);
}

NS_IMETHODIMP nsPasswordManager::RemoveUser(const nsACString& aHost, const nsAString& aUser) {
  nsresult saved = NS_OK;
  if (!Si_RemoveSignonUser(aHost, aUser, true, true, false, &saved)) return NS_ERROR_FAILURE;
  return saved;
}

NS_IMETHODIMP nsPasswordManager::AddReject(const nsACString& aHost) { return Si_AddRejectHost(aHost, true); }

NS_IMETHODIMP nsPasswordManager::RemoveReject(const nsACString& aHost) {
  return Si_RemoveRejectHost(aHost) ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsPasswordManager::GetEnumerator(nsISimpleEnumerator** aEnumerator) {
  NS_ENSURE_ARG_POINTER(aEnumerator);
  Si_LoadSignons();
  NS_ADDREF(*aEnumerator = new nsSignonEnumerator(true));
  return NS_OK;
}

NS_IMETHODIMP nsPasswordManager::GetRejectEnumerator(nsISimpleEnumerator** aEnumerator) {
  NS_ENSURE_ARG_POINTER(aEnumerator);
  Si_LoadSignons();
  NS_ADDREF(*aEnumerator = new nsRejectEnumerator());
  return NS_OK;
}

NS_IMETHODIMP nsPasswordManager::FindPasswordEntry(const nsACString& aHost, const nsAString& aUser,
                                                   const nsAString& aPassword, nsACString& aHostFound,
                                                   nsAString& aUserFound, nsAString& aPasswordFound) {
  // An empty key would match every login.
  if (aHost.empty()) return NS_ERROR_FAILURE;
  struct Entry {
    nsCString host;
    nsString user, password;  // protected
  };
  std::vector<Entry> entries;
  {
    SignonAutoLock lock;
    // Realm keys are unique, so only the realm of exactly this key can match.
    int32_t r = Si_RealmIndexOf(aHost);
    if (r < 0) return NS_ERROR_FAILURE;
    uint32_t users = Si_UserCount(uint32_t(r));
    for (uint32_t u = 0; u < users; u++) {
      Entry e;
      nsresult rv = Si_GetLoginAt(uint32_t(r), u, false, e.host, e.user, e.password);
      if (NS_FAILED(rv)) return rv;
      entries.push_back(std::move(e));
    }
  }
  // Decrypted without the lock: the master password may be asked.
  for (const Entry& e : entries) {
    nsString user, password;
    nsresult rv = Si_DecryptLogin(e.user, e.password, user, password);
    if (NS_FAILED(rv)) return rv;
    if ((aUser.empty() || aUser == user) && (aPassword.empty() || aPassword == password)) {
      aHostFound = e.host;
      aUserFound = user;
      aPasswordFound = password;
      Wallet_Wipe(password);
      return NS_OK;
    }
    Wallet_Wipe(password);
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsPasswordManager::ReservedOp4() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsPasswordManager::ReservedOp5() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsPasswordManager::ReservedOp6() { return NS_ERROR_NOT_IMPLEMENTED; }
