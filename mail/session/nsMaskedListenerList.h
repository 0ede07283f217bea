// Listeners, each with a mask of the notifications it wants, called in
// registration order. A walk tolerates listeners added (reached by the
// same walk) or removed (not called once removed) during it, and walks may
// nest; a listener removed during a walk is released only after the
// outermost walk, so no call runs on an object its removal destroyed.
#pragma once

#include <cstdint>
#include <new>
#include <vector>
#include "nsCOMPtr.h"
#include "nsError.h"
#include "nsTObserverArray.h"

template <class L>
class nsMaskedListenerList {
 public:
  // A listener already registered keeps its entry; with aReplaceMask it
  // takes the new mask.
  nsresult Add(L* aListener, uint32_t aMask, bool aReplaceMask) {
    auto index = mEntries.IndexOf(aListener);
    if (index != mEntries.NoIndex) {
      if (aReplaceMask) mEntries.ElementAt(index).mMask = aMask;
      return NS_OK;
    }
    try {
      mEntries.AppendElement(Entry{aListener, aMask});
    } catch (const std::bad_alloc&) {
      return NS_ERROR_OUT_OF_MEMORY;
    }
    return NS_OK;
  }
  nsresult Remove(L* aListener) {
    auto index = mEntries.IndexOf(aListener);
    if (index == mEntries.NoIndex) return NS_OK;
    if (mWalkDepth > 0) {
      try {
        mRemovedDuringWalk.push_back(mEntries.ElementAt(index).mListener);
      } catch (const std::bad_alloc&) {
        return NS_ERROR_OUT_OF_MEMORY;  // still registered: nothing freed under a caller
      }
    }
    mEntries.RemoveElementAt(index);
    return NS_OK;
  }
  bool IsEmpty() const { return mEntries.IsEmpty(); }
  void Clear() { mEntries.Clear(); }

  // Calls aCall(listener) for every listener whose mask has aBit.
  template <class Call>
  void Broadcast(uint32_t aBit, Call aCall) {
    mWalkDepth++;
    {
      typename nsTObserverArray<Entry>::ForwardIterator iter(mEntries);
      while (iter.HasMore()) {
        const Entry& entry = iter.GetNext();
        if (entry.mMask & aBit) aCall(entry.mListener.get());
      }
    }
    if (--mWalkDepth == 0) mRemovedDuringWalk.clear();
  }

 private:
  struct Entry {
    nsCOMPtr<L> mListener;
    uint32_t mMask;
    bool operator==(L* aOther) const { return mListener == aOther; }
  };
  nsTObserverArray<Entry> mEntries;
  int mWalkDepth = 0;
  std::vector<nsCOMPtr<L>> mRemovedDuringWalk;
};
