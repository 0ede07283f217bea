// Confinement to one thread for classes that have no locks (the storage
// engine's handles, the message database): the object remembers the thread
// that made it and, in builds with assertions, every checked entry point
// aborts when called from another one.
#pragma once

#include "nscore.h"

#ifdef TW_ASSERTIONS
#include <thread>

class nsThreadOwner {
 public:
  nsThreadOwner() : mOwner(std::this_thread::get_id()) {}
  void AssertOwner(const char* aWhat, const char* aFile, int aLine) const {
    if (std::this_thread::get_id() != mOwner) TW_AssertFailed("called on its owning thread", aWhat, aFile, aLine);
  }
  // For an object handed over before anyone else can see it.
  void Rebind() { mOwner = std::this_thread::get_id(); }

 private:
  std::thread::id mOwner;
};
#define TW_ASSERT_OWNING_THREAD(owner, what) (owner).AssertOwner(what, __FILE__, __LINE__)
#else
class nsThreadOwner {
 public:
  void Rebind() {}
};
#define TW_ASSERT_OWNING_THREAD(owner, what) ((void)(owner))
#endif
