// A test's stand-in under a real contract ID, for as long as the test
// needs it: afterwards the contract ID names again what it named before,
// so no later test of the same program meets the stand-in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsModule.h"

namespace tw {

// A factory that makes its objects through a function (a service's stand-in
// may hand out the same object each time).
class TestFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  explicit TestFactory(std::function<nsresult(nsISupports* aOuter, REFNSIID aIID, void** aResult)> aMake)
      : mMake(std::move(aMake)) {}
  NS_IMETHOD CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~TestFactory() override = default;
  std::function<nsresult(nsISupports*, REFNSIID, void**)> mMake;
};

// Registers aFactory as class aCID under aContractID; on destruction the
// class goes (its service with it) and aContractID is mapped back to the
// class it had, if any.
class ScopedContract {
 public:
  ScopedContract(const nsCID& aCID, const char* aContractID, nsIFactory* aFactory);
  ~ScopedContract();
  ScopedContract(const ScopedContract&) = delete;
  ScopedContract& operator=(const ScopedContract&) = delete;

 private:
  nsCOMPtr<nsIComponentRegistrar> mRegistrar;
  nsCID mCID;
  std::string mContractID;
  nsCID mOldCID{};
  bool mHadOld = false;
};

// Every record of a module table of stand-ins, each as a ScopedContract made
// through the record's constructor.
class ScopedStandIns {
 public:
  explicit ScopedStandIns(const nsModuleInfo& aModule);

 private:
  std::vector<std::unique_ptr<ScopedContract>> mContracts;
};

}  // namespace tw
