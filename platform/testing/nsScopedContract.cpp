/*
 * Swaps test factories into the component registrar and undoes it on destruction. A ScopedContract
 * looks up the class behind its contract ID before registering its own, since registering replaces
 * that mapping. ScopedStandIns builds one for each usable record of a module table, wrapping the
 * record's constructor in a TestFactory.
 */
#include "nsScopedContract.h"

#include <gtest/gtest.h>

#include "nsMemory.h"

namespace tw {

NS_IMPL_ISUPPORTS(TestFactory, nsIFactory)

NS_IMETHODIMP TestFactory::CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  return mMake(aOuter, aIID, aResult);
}

ScopedContract::ScopedContract(const nsCID& aCID, const char* aContractID, nsIFactory* aFactory)
    : mCID(aCID), mContractID(aContractID) {
  NS_GetComponentRegistrar(getter_AddRefs(mRegistrar));
  if (!mRegistrar) {
    ADD_FAILURE() << "no component registrar";
    return;
  }
  nsCID* old = nullptr;
  if (NS_SUCCEEDED(mRegistrar->ContractIDToCID(aContractID, &old)) && old) {
    mOldCID = *old;
    // If the contract ID already named aCID, there is no other class to return to.
    mHadOld = !mOldCID.Equals(aCID);
    NS_Free(old);
  }
  EXPECT_EQ(NS_OK, mRegistrar->RegisterFactory(aCID, "test stand-in", aContractID, aFactory)) << aContractID;
}

ScopedContract::~ScopedContract() {
  if (!mRegistrar) return;
  mRegistrar->UnregisterFactory(mCID, nullptr);
  // The null factory registers no new factory; it only points the contract ID at the old class
  // again.
  if (mHadOld) mRegistrar->RegisterFactory(mOldCID, nullptr, mContractID.c_str(), nullptr);
}

ScopedStandIns::ScopedStandIns(const nsModuleInfo& aModule) {
  for (uint32_t i = 0; i < aModule.mCount; i++) {
    const nsModuleComponentInfo& info = aModule.mComponents[i];
    if (!info.mContractID || !info.mConstructor) continue;
    NSConstructorProcPtr make = info.mConstructor;
    nsCOMPtr<nsIFactory> factory = new TestFactory(make);
    mContracts.push_back(std::make_unique<ScopedContract>(info.mCID, info.mContractID, factory));
  }
}

}  // namespace tw
