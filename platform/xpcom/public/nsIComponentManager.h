// Creating instances by class ID or contract ID, getting services, and
// registering factories at run time (tests replace components this way).
#pragma once
#include "nsIFactory.h"

#define NS_ICOMPONENTMANAGER_IID {0xa88e5a60, 0x205a, 0x4bb1, {0x94, 0xe1, 0x26, 0x28, 0xda, 0xf5, 0x1a, 0xe2}}
#define NS_ISERVICEMANAGER_IID {0x8bb35ed9, 0xe332, 0x462d, {0x91, 0x55, 0x4a, 0x00, 0x2a, 0xb5, 0xc9, 0x58}}
#define NS_ICOMPONENTREGISTRAR_IID {0x2417cbfe, 0x65ad, 0x48a6, {0xb4, 0xb6, 0xeb, 0x84, 0xdb, 0x17, 0x43, 0x92}}

class nsIComponentManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOMPONENTMANAGER_IID)
  NS_IMETHOD GetClassObject(REFNSCID aClass, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD GetClassObjectByContractID(const char* aContractID, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD CreateInstance(REFNSCID aClass, nsISupports* aOuter, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD CreateInstanceByContractID(const char* aContractID, nsISupports* aOuter, REFNSIID aIID,
                                        void** aResult) = 0;
};

class nsIServiceManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISERVICEMANAGER_IID)
  NS_IMETHOD GetService(REFNSCID aClass, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD GetServiceByContractID(const char* aContractID, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD IsServiceInstantiated(REFNSCID aClass, REFNSIID aIID, PRBool* aResult) = 0;
  NS_IMETHOD IsServiceInstantiatedByContractID(const char* aContractID, REFNSIID aIID, PRBool* aResult) = 0;
};

class nsIComponentRegistrar : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOMPONENTREGISTRAR_IID)
  // aFactory may be null with an existing aClass: then only the contract
  // ID is mapped to that class.
  NS_IMETHOD RegisterFactory(REFNSCID aClass, const char* aClassName, const char* aContractID,
                             nsIFactory* aFactory) = 0;
  NS_IMETHOD UnregisterFactory(REFNSCID aClass, nsIFactory* aFactory) = 0;
  NS_IMETHOD IsCIDRegistered(REFNSCID aClass, PRBool* aResult) = 0;
  NS_IMETHOD IsContractIDRegistered(const char* aContractID, PRBool* aResult) = 0;
  NS_IMETHOD ContractIDToCID(const char* aContractID, nsCID** aResult) = 0;
  NS_IMETHOD CIDToContractID(REFNSCID aClass, char** aResult) = 0;
};

// The process-wide managers; null before NS_InitXPCOM and after shutdown.
nsresult NS_GetComponentManager(nsIComponentManager** aResult);
nsresult NS_GetServiceManager(nsIServiceManager** aResult);
nsresult NS_GetComponentRegistrar(nsIComponentRegistrar** aResult);
