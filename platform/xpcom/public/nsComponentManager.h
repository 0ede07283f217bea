// The registry of classes and services. One instance per process between
// NS_InitXPCOMCore and NS_ShutdownXPCOMCore. Any thread may create
// instances; services are kept until shutdown. Two threads that ask for a
// service at the same time may both construct it: both get the first one
// published, and the other is released.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIComponentManager.h"
#include "nsModule.h"

class nsComponentManagerImpl final : public nsIComponentManager,
                                     public nsIServiceManager,
                                     public nsIComponentRegistrar {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD GetClassObject(REFNSCID aClass, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD GetClassObjectByContractID(const char* aContractID, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD CreateInstance(REFNSCID aClass, nsISupports* aOuter, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD CreateInstanceByContractID(const char* aContractID, nsISupports* aOuter, REFNSIID aIID,
                                        void** aResult) override;
  NS_IMETHOD GetService(REFNSCID aClass, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD GetServiceByContractID(const char* aContractID, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD IsServiceInstantiated(REFNSCID aClass, REFNSIID aIID, PRBool* aResult) override;
  NS_IMETHOD IsServiceInstantiatedByContractID(const char* aContractID, REFNSIID aIID, PRBool* aResult) override;
  NS_IMETHOD RegisterFactory(REFNSCID aClass, const char* aClassName, const char* aContractID,
                             nsIFactory* aFactory) override;
  NS_IMETHOD UnregisterFactory(REFNSCID aClass, nsIFactory* aFactory) override;
  NS_IMETHOD IsCIDRegistered(REFNSCID aClass, PRBool* aResult) override;
  NS_IMETHOD IsContractIDRegistered(const char* aContractID, PRBool* aResult) override;
  NS_IMETHOD ContractIDToCID(const char* aContractID, nsCID** aResult) override;
  NS_IMETHOD CIDToContractID(REFNSCID aClass, char** aResult) override;

  nsresult RegisterModule(const nsModuleInfo& aModule);
  // What is registered now: module tables and contract IDs.
  size_t ModuleCount();
  size_t ContractIDCount();
  // Drops every cached service, newest first, then runs module destructors.
  void ReleaseServices();

  static nsComponentManagerImpl* gComponentManager;

 private:
  struct ClassEntry {
    std::string mDescription;
    NSConstructorProcPtr mConstructor = nullptr;
    nsCOMPtr<nsIFactory> mFactory;
    std::string mContractID;
    // Changes whenever the class's constructor or factory is replaced.
    uint64_t mGeneration = 0;
  };
  ~nsComponentManagerImpl() override = default;
  // What constructs a class, copied out of the table before the lock goes.
  struct Maker {
    NSConstructorProcPtr mConstructor = nullptr;
    nsCOMPtr<nsIFactory> mFactory;
    uint64_t mGeneration = 0;
    explicit Maker(const ClassEntry& aEntry)
        : mConstructor(aEntry.mConstructor), mFactory(aEntry.mFactory), mGeneration(aEntry.mGeneration) {}
  };
  nsresult Construct(const Maker& aMaker, nsISupports* aOuter, REFNSIID aIID, void** aResult);
  bool LookupContract(const char* aContractID, nsCID& aCID);
  // Takes a cached service out of the map (lock held); the caller releases
  // it once the lock is gone.
  void DropService(const nsCID& aClass, nsCOMPtr<nsISupports>& aDropped);

  // Protects every map below. Never held while a constructor, factory or
  // registration procedure runs: those may proxy calls to other threads
  // that use the manager.
  std::recursive_mutex mLock;
  uint64_t mLastGeneration = 0;
  struct CIDHash {
    size_t operator()(const nsCID& aCID) const;
  };
  std::unordered_map<nsCID, ClassEntry, CIDHash> mClasses;
  // Looked up by every do_GetService and do_CreateInstance: hashed, and
  // found from the caller's C string without copying it.
  struct ContractHash {
    using is_transparent = void;
    size_t operator()(std::string_view aContractID) const;
  };
  std::unordered_map<std::string, nsCID, ContractHash, std::equal_to<>> mContracts;
  std::unordered_map<nsCID, nsCOMPtr<nsISupports>, CIDHash> mServices;
  std::vector<nsCID> mServiceOrder;
  std::vector<const nsModuleInfo*> mModules;
};

// Starts and stops the registry (the platform start-up calls these).
nsresult NS_InitXPCOMCore();
void NS_ShutdownXPCOMCore();
