// The preference table behind the service and every branch: default and
// user values, locks and observers, by full name. Any thread; observers
// are called on the thread that made the change, without the lock held.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"
#include "nsPrefParser.h"

class nsPrefTree {
 public:
  struct Pref {
    nsPrefValue mDefault;
    nsPrefValue mUser;
    bool mHasDefault = false;
    bool mHasUser = false;
    bool mLocked = false;
    PRInt32 Type() const { return mHasDefault ? mDefault.mType : mHasUser ? mUser.mType : 0; }
  };

  // What a reader of the user tree (aDefault false) or of the defaults sees.
  std::optional<nsPrefValue> Get(const std::string& aName, bool aDefault);
  // NS_ERROR_UNEXPECTED when the value's type differs from the default's.
  nsresult Set(const std::string& aName, bool aDefault, const nsPrefValue& aValue);
  nsresult ClearUser(const std::string& aName);
  nsresult SetLocked(const std::string& aName, bool aLocked);
  bool HasUser(const std::string& aName);
  bool IsLocked(const std::string& aName);
  PRInt32 Type(const std::string& aName, bool aDefault);
  std::vector<std::string> Children(const std::string& aPrefix, bool aDefault);
  void DeleteBranch(const std::string& aPrefix);
  void ResetBranch(const std::string& aPrefix);
  void ResetUser();
  void ResetAll();
  // A pref()/user_pref()/lockPref() line from a file.
  void Apply(nsPrefStatement aKind, const std::string& aName, const nsPrefValue& aValue);
  // (name, user value) in name order.
  std::vector<std::pair<std::string, nsPrefValue>> UserValues();

  // aBranch is the subject of the notifications and is kept alive by the
  // registration. NS_ERROR_INVALID_ARG for a weak observer without weak
  // reference support.
  nsresult AddObserver(const std::string& aDomain, nsIObserver* aObserver, bool aHoldWeak, nsISupports* aBranch);
  nsresult RemoveObserver(const std::string& aDomain, nsIObserver* aObserver, nsISupports* aBranch);
  void ClearObservers();

 private:
  struct ObserverEntry {
    std::string mDomain;
    nsCOMPtr<nsIObserver> mStrong;
    nsCOMPtr<nsIWeakReference> mWeak;
    nsISupports* mIdentity;  // compared only, never called
    nsCOMPtr<nsISupports> mBranch;
  };
  std::optional<nsPrefValue> EffectiveLocked(const std::string& aName, bool aDefault);
  void Notify(const std::string& aName);
  // Runs aChange under the lock and notifies when the user-visible value moved.
  template <class F>
  nsresult Change(const std::string& aName, F&& aChange);

  std::recursive_mutex mLock;  // Protects mPrefs and mObservers.
  std::map<std::string, Pref> mPrefs;
  std::vector<ObserverEntry> mObservers;
};
