// A few spare items of one kind that a thread keeps for its own next use:
// objects and buffers made and dropped for every message then cost no
// allocation. Each thread has its own list, so no lock is taken; an item
// kept by one thread may have been made by another. Items still kept when
// the thread ends are destroyed with kDestroy.
#pragma once

#include <cstddef>

namespace tw {

template <class T, size_t N, void (*kDestroy)(T*)>
class ThreadSpares {
 public:
  // A kept item, or null.
  static T* Take() {
    Holder* h = Get();
    return h && h->mCount ? h->mItems[--h->mCount] : nullptr;
  }
  // False when the list is full or the thread is ending: the caller
  // destroys aItem itself.
  static bool Keep(T* aItem) {
    Holder* h = Get();
    if (!h || h->mCount == N) return false;
    h->mItems[h->mCount++] = aItem;
    return true;
  }

 private:
  struct Holder {
    T* mItems[N];
    size_t mCount = 0;
    ~Holder() {
      sGone = true;  // what is dropped from here on is destroyed at once
      while (mCount) kDestroy(mItems[--mCount]);
    }
  };
  static Holder* Get() {
    if (sGone) return nullptr;
    static thread_local Holder tHolder;
    return &tHolder;
  }
  static inline thread_local bool sGone = false;
};

}  // namespace tw
