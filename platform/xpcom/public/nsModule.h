// Static module tables: each subsystem lists its components in one table
// of records and hands it to NS_RegisterStaticModule at start-up.
#pragma once

#include <new>
#include "nsIComponentManager.h"

struct nsModuleComponentInfo;

typedef nsresult (*NSConstructorProcPtr)(nsISupports* aOuter, REFNSIID aIID, void** aResult);
// Called once when the module is registered (category entries go here).
typedef nsresult (*NSRegisterSelfProcPtr)(nsIComponentManager* aCompMgr, const nsModuleComponentInfo* aInfo);
typedef nsresult (*NSUnregisterSelfProcPtr)(nsIComponentManager* aCompMgr, const nsModuleComponentInfo* aInfo);
typedef void (*NSModuleDestructorProc)();

struct nsModuleComponentInfo {
  const char* mDescription;
  nsCID mCID;
  const char* mContractID;  // may be null for CID-only classes
  NSConstructorProcPtr mConstructor;
  NSRegisterSelfProcPtr mRegisterSelfProc;
  NSUnregisterSelfProcPtr mUnregisterSelfProc;
};

struct nsModuleInfo {
  const char* mModuleName;
  const nsModuleComponentInfo* mComponents;
  uint32_t mCount;
  NSModuleDestructorProc mDtor;  // run at shutdown, may be null
};

#define NS_MODULE_COUNT(table) (uint32_t(sizeof(table) / sizeof((table)[0])))

// Registers every record of the module; a contract ID registered twice
// maps to the later class. Safe to call again with the same module. The
// manager keeps the pointer until shutdown: the module and its table must
// have static storage.
nsresult NS_RegisterStaticModule(const nsModuleInfo& aModule);

// Generic constructors: refuse aggregation, answer out of memory, and with
// _INIT hand the object out only when Init succeeds.
#define NS_GENERIC_FACTORY_CONSTRUCTOR(_InstanceClass)                                  \
  static nsresult _InstanceClass##Constructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) { \
    *aResult = nullptr;                                                                 \
    if (aOuter) return NS_ERROR_NO_AGGREGATION;                                         \
    _InstanceClass* inst = new (std::nothrow) _InstanceClass();                         \
    if (!inst) return NS_ERROR_OUT_OF_MEMORY;                                           \
    inst->AddRef();                                                                     \
    nsresult rv = inst->QueryInterface(aIID, aResult);                                  \
    inst->Release();                                                                    \
    return rv;                                                                          \
  }
#define NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(_InstanceClass, _InitMethod)                \
  static nsresult _InstanceClass##Constructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) { \
    *aResult = nullptr;                                                                 \
    if (aOuter) return NS_ERROR_NO_AGGREGATION;                                         \
    _InstanceClass* inst = new (std::nothrow) _InstanceClass();                         \
    if (!inst) return NS_ERROR_OUT_OF_MEMORY;                                           \
    inst->AddRef();                                                                     \
    nsresult rv = inst->_InitMethod();                                                  \
    if (NS_SUCCEEDED(rv)) rv = inst->QueryInterface(aIID, aResult);                     \
    inst->Release();                                                                    \
    return rv;                                                                          \
  }
// For singletons reached through a getter that returns an added reference.
#define NS_GENERIC_FACTORY_SINGLETON_CONSTRUCTOR(_InstanceClass, _GetterProc)           \
  static nsresult _InstanceClass##Constructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) { \
    *aResult = nullptr;                                                                 \
    if (aOuter) return NS_ERROR_NO_AGGREGATION;                                         \
    _InstanceClass* inst = _GetterProc();                                               \
    if (!inst) return NS_ERROR_OUT_OF_MEMORY;                                           \
    nsresult rv = inst->QueryInterface(aIID, aResult);                                  \
    inst->Release();                                                                    \
    return rv;                                                                          \
  }
