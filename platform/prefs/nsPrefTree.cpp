/*
 * Each access looks a full name up in one map, and one recursive lock guards that map and the
 * observer list. Single-name writes run through Change, which compares what a user-tree reader
 * sees before and after, then calls Notify with its own lock released. DeleteBranch does the same
 * for a batch of names, while ResetUser and ResetAll change the map without calling observers.
 * Observer references are taken or dropped outside the lock where possible, because releasing one
 * can run foreign code.
 */
#include "nsPrefTree.h"

#include "nsIPrefBranch2.h"
#include "nsStringAPI.h"

// The caller must hold mLock, since the pointer from Effective leads into the map. The value is
// copied out so that it stays valid once the lock is gone.
std::optional<nsPrefValue> nsPrefTree::EffectiveLocked(const std::string& aName, bool aDefault) {
  auto it = mPrefs.find(aName);
  if (it == mPrefs.end()) return std::nullopt;
  const nsPrefValue* value = Effective(it->second, aDefault);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<nsPrefValue> nsPrefTree::Get(const std::string& aName, bool aDefault) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return EffectiveLocked(aName, aDefault);
}

// aChange may erase the entry, so both looks go by name and keep copies, not iterators. With
// default 1 and user value 5, locking moves the visible value from 5 to 1 and notifies; a new
// default of 2 under an unlocked user value 5 leaves 5 visible and stays silent.
template <class F>
nsresult nsPrefTree::Change(const std::string& aName, F&& aChange) {
  bool changed;
  nsresult rv;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto before = EffectiveLocked(aName, false);
    rv = aChange();
    auto after = EffectiveLocked(aName, false);
    changed = before.has_value() != after.has_value() || (before && !(*before == *after));
  }
  // Outside the guarded block, so an observer may read or change preferences, and another thread
  // is not held up while it runs.
  if (changed) Notify(aName);
  return rv;
}

nsresult nsPrefTree::Set(const std::string& aName, bool aDefault, const nsPrefValue& aValue) {
  return Change(aName, [&]() -> nsresult {
    Pref& p = mPrefs[aName];
    // Tested before anything is written, so a refused value leaves the entry as it was. An entry
    // just created by the lookup has no default and cannot fail here, so no empty entry is left
    // behind.
    if (p.mHasDefault && p.mDefault.mType != aValue.mType) return NS_ERROR_UNEXPECTED;
    if (aDefault) {
      // A default fixes the type. If the user tree holds the string "x" and a default of 5
      // arrives, the string is dropped, and readers get the integer 5.
      if (!p.mHasDefault && p.mHasUser && p.mUser.mType != aValue.mType) p.mHasUser = false;
      p.mDefault = aValue;
      p.mHasDefault = true;
      return NS_OK;
    }
    if (p.mHasDefault && p.mDefault == aValue) {
      p.mHasUser = false;  // back to the default: nothing to keep in prefs.js
      return NS_OK;
    }
    p.mUser = aValue;
    p.mHasUser = true;
    return NS_OK;
  });
}

// Results of Set are not reported, so a line of the wrong type is skipped. After a default of 1, a
// locked line with the string "x" fails in Set and leaves the preference at 1 and unlocked.
void nsPrefTree::Apply(nsPrefStatement aKind, const std::string& aName, const nsPrefValue& aValue) {
  switch (aKind) {
    case nsPrefStatement::kDefault:
      Set(aName, true, aValue);
      break;
    case nsPrefStatement::kUser:
      Set(aName, false, aValue);
      break;
    case nsPrefStatement::kLocked:
      if (NS_SUCCEEDED(Set(aName, true, aValue))) SetLocked(aName, true);
      break;
  }
}

nsresult nsPrefTree::ClearUser(const std::string& aName) {
  return Change(aName, [&]() -> nsresult {
    auto it = mPrefs.find(aName);
    if (it == mPrefs.end()) return NS_OK;
    it->second.mHasUser = false;
    // An entry with neither default nor lock has nothing left to hold. A locked one stays, or the
    // lock would be forgotten with the user value.
    if (!it->second.mHasDefault && !it->second.mLocked) mPrefs.erase(it);
    return NS_OK;
  });
}

// Only an existing entry can be locked. The user value is kept underneath and becomes visible
// again on unlocking, which Change reports if it differs from the default.
nsresult nsPrefTree::SetLocked(const std::string& aName, bool aLocked) {
  return Change(aName, [&]() -> nsresult {
    auto it = mPrefs.find(aName);
    if (it == mPrefs.end()) return NS_ERROR_UNEXPECTED;
    it->second.mLocked = aLocked;
    return NS_OK;
  });
}

bool nsPrefTree::HasUser(const std::string& aName) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto it = mPrefs.find(aName);
  return it != mPrefs.end() && it->second.mHasUser;
}

bool nsPrefTree::IsLocked(const std::string& aName) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto it = mPrefs.find(aName);
  return it != mPrefs.end() && it->second.mLocked;
}

PRInt32 nsPrefTree::Type(const std::string& aName, bool aDefault) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto it = mPrefs.find(aName);
  if (it == mPrefs.end()) return nsIPrefBranch::PREF_INVALID;
  if (aDefault) return it->second.mHasDefault ? it->second.mDefault.mType : nsIPrefBranch::PREF_INVALID;
  // The default's type comes first; Set keeps a user value beside it to the same type. An entry
  // without values gives 0, which is PREF_INVALID.
  return it->second.Type();
}

std::vector<std::string> nsPrefTree::Children(const std::string& aPrefix, bool aDefault) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  std::vector<std::string> names;
  // Names are sorted, so the matches form one run starting at lower_bound. The prefix is plain
  // text: "mail" also matches "mailnews.x", which DeleteBranch would leave alone.
  for (auto it = mPrefs.lower_bound(aPrefix); it != mPrefs.end() && it->first.starts_with(aPrefix); ++it) {
    if (aDefault ? it->second.mHasDefault : (it->second.mHasDefault || it->second.mHasUser))
      names.push_back(it->first);
  }
  return names;
}

void nsPrefTree::DeleteBranch(const std::string& aPrefix) {
  // "mail" and "mail." both become exact "mail" and below "mail.", so "mail" and "mail.x" go while
  // "mailnews.x" stays.
  std::string exact = aPrefix;
  if (!exact.empty() && exact.back() == '.') exact.pop_back();
  std::string below = exact + ".";
  // Observers hear of every value that goes, as they would of a clear:
  // whoever keeps what a branch said must see the branch vanish.
  std::vector<std::string> gone;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto drop = [&](decltype(mPrefs)::iterator aIt) {
      // The name must be saved before the erase destroys its key. Entries that showed no value to
      // a reader are removed without a notification.
      if (EffectiveLocked(aIt->first, false)) gone.push_back(aIt->first);
      return mPrefs.erase(aIt);
    };
    if (auto it = mPrefs.find(exact); it != mPrefs.end()) drop(it);
    for (auto it = mPrefs.lower_bound(below); it != mPrefs.end() && it->first.starts_with(below);) it = drop(it);
  }
  for (const std::string& name : gone) Notify(name);
}

void nsPrefTree::ResetBranch(const std::string& aPrefix) {
  // Children returns copies of the names, so ClearUser can erase entries and observers can change
  // the table while this loop runs.
  for (auto& name : Children(aPrefix, false)) ClearUser(name);
}

// Quietly: this is a profile switch or an import, not a change of settings.
void nsPrefTree::ResetUser() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  for (auto it = mPrefs.begin(); it != mPrefs.end();) {
    it->second.mHasUser = false;
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    if (!it->second.mHasDefault && !it->second.mLocked) it = mPrefs.erase(it);
    else ++it;
  }
}

// Locks go along with the values; observers stay registered but are not told.
void nsPrefTree::ResetAll() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  mPrefs.clear();
}

std::vector<std::pair<std::string, nsPrefValue>> nsPrefTree::UserValues() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  std::vector<std::pair<std::string, nsPrefValue>> out;
  // User values hidden by a lock are listed too, so a caller that stores this list keeps them.
  for (auto& [name, pref] : mPrefs)
    if (pref.mHasUser) out.emplace_back(name, pref.mUser);
  return out;
}

nsresult nsPrefTree::AddObserver(const std::string& aDomain, nsIObserver* aObserver, bool aHoldWeak,
                                 nsISupports* aBranch) {
  if (!aObserver) return NS_ERROR_NULL_POINTER;
  ObserverEntry entry;
  entry.mDomain = aDomain;
  // COM gives an object one nsISupports pointer whichever interface it is reached through, so
  // RemoveObserver can find the entry by comparing this one.
  nsCOMPtr<nsISupports> identity = do_QueryInterface(aObserver);
  entry.mIdentity = identity.get();
  entry.mBranch = aBranch;
  if (aHoldWeak) {
    nsCOMPtr<nsISupportsWeakReference> weakable = do_QueryInterface(aObserver);
    if (!weakable) return NS_ERROR_INVALID_ARG;
    nsresult rv = weakable->GetWeakReference(getter_AddRefs(entry.mWeak));
    if (NS_FAILED(rv)) return rv;
  } else {
    entry.mStrong = aObserver;
  }
  std::lock_guard<std::recursive_mutex> guard(mLock);
  // Repeats are not filtered: registering twice means two calls per change and needs two removals.
  mObservers.push_back(std::move(entry));
  return NS_OK;
}

nsresult nsPrefTree::RemoveObserver(const std::string& aDomain, nsIObserver* aObserver, nsISupports* aBranch) {
  if (!aObserver) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISupports> identity = do_QueryInterface(aObserver);
  ObserverEntry removed;  // released after the lock is dropped
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (auto it = mObservers.begin(); it != mObservers.end(); ++it) {
      // Domain, observer and branch must all match the registration, and only the first match is
      // removed.
      if (it->mDomain == aDomain && it->mIdentity == identity.get() && it->mBranch.get() == aBranch) {
        removed = std::move(*it);
        mObservers.erase(it);
        return NS_OK;
      }
    }
  }
  return NS_ERROR_FAILURE;
}

void nsPrefTree::ClearObservers() {
  // Declared outside the locked block so that the observers are released after the lock is
  // dropped, as their destructors may call back into the table.
  std::vector<ObserverEntry> dropped;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    dropped.swap(mObservers);
  }
}

// Gathers strong references under the lock and calls them afterwards, so an observer may add or
// remove registrations meanwhile. One removed by an earlier observer in the same round is still
// called, since the list is already fixed.
void nsPrefTree::Notify(const std::string& aName) {
  std::vector<std::pair<nsCOMPtr<nsIObserver>, nsCOMPtr<nsISupports>>> targets;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    for (auto it = mObservers.begin(); it != mObservers.end();) {
      // A plain prefix test: domain "mail." hears of "mail.x", and an empty domain hears of every
      // name.
      if (!aName.starts_with(it->mDomain)) {
        ++it;
        continue;
      }
      nsCOMPtr<nsIObserver> observer = it->mStrong;
      if (!observer) observer = do_QueryReferent(it->mWeak);
      if (!observer) {  // a weak observer that died
        it = mObservers.erase(it);
        continue;
      }
      targets.emplace_back(observer, it->mBranch);
      ++it;
    }
  }
  NS_ConvertUTF8toUTF16 data(aName.c_str());
  for (auto& [observer, branch] : targets)
    observer->Observe(branch, NS_PREFBRANCH_PREFCHANGE_TOPIC_ID, data.get());
}
