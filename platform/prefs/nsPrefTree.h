// The preference table behind the service and every branch: default and
// user values, locks and observers, by full name. Any thread; observers
// are called on the thread that made the change, without the lock held.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
  // The same handed to aRead under the lock, without a copy; false (and
  // aRead not called) when there is no such value.
  template <class F>
  bool Read(std::string_view aName, bool aDefault, F&& aRead) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto it = mPrefs.find(aName);
    if (it == mPrefs.end()) return false;
    const nsPrefValue* value = Effective(it->second, aDefault);
    if (!value) return false;
    aRead(*value);
    return true;
  }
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
  static const nsPrefValue* Effective(const Pref& aPref, bool aDefault) {
    if (!aDefault && aPref.mHasUser && !aPref.mLocked) return &aPref.mUser;
    return aPref.mHasDefault ? &aPref.mDefault : nullptr;
  }
  std::optional<nsPrefValue> EffectiveLocked(const std::string& aName, bool aDefault);
  void Notify(const std::string& aName);
  // Runs aChange under the lock and notifies when the user-visible value moved.
  template <class F>
  nsresult Change(const std::string& aName, F&& aChange);

  std::recursive_mutex mLock;  // Protects mPrefs and mObservers.
  std::map<std::string, Pref, std::less<>> mPrefs;  // found by string_view too
  std::vector<ObserverEntry> mObservers;
};
