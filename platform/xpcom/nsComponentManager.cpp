/*
 * Maps contract IDs to class IDs and class IDs to the means of making objects, and holds the
 * shared instance of each service. Modules and factories fill the tables. To make an object, the
 * manager copies the class's maker under mLock and constructs without the lock; a service is then
 * published under the lock for later callers. Shutdown releases services newest first, then runs
 * module destructors and clears the tables. The free functions at the end forward to one global
 * manager, which exists between NS_InitXPCOMCore and NS_ShutdownXPCOMCore.
 */
#include "nsComponentManager.h"

#include <cstring>
#include <optional>
#include "nsComponentManagerUtils.h"
#include "nsMemory.h"

// Holds the reference taken in NS_InitXPCOMCore and given up in NS_ShutdownXPCOMCore. It is null
// outside that span, which the free functions report as NS_ERROR_NOT_INITIALIZED.
nsComponentManagerImpl* nsComponentManagerImpl::gComponentManager = nullptr;

NS_IMPL_ISUPPORTS(nsComponentManagerImpl, nsIComponentManager, nsIServiceManager, nsIComponentRegistrar)

nsresult nsComponentManagerImpl::RegisterModule(const nsModuleInfo& aModule) {
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Modules are told apart by address, so registering the same one again does nothing. The
    // pointer is kept until ReleaseServices, and the module info must live at least that long.
    for (const nsModuleInfo* m : mModules)
      if (m == &aModule) return NS_OK;
    mModules.push_back(&aModule);
    for (uint32_t i = 0; i < aModule.mCount; i++) {
      const nsModuleComponentInfo& info = aModule.mComponents[i];
      // Several records may share a class ID to give it more contract IDs. The last constructor
      // wins, while the first contract ID stays the one that CIDToContractID reports.
      ClassEntry& entry = mClasses[info.mCID];
      if (info.mConstructor) {
        entry.mConstructor = info.mConstructor;
        // A new number for each new constructor lets GetService notice that the class was replaced
        // while it was constructing the old one.
        entry.mGeneration = ++mLastGeneration;
      }
      if (info.mDescription) entry.mDescription = info.mDescription;
      if (info.mContractID) {
        mContracts[info.mContractID] = info.mCID;
        if (entry.mContractID.empty()) entry.mContractID = info.mContractID;
      }
    }
  }
  // Outside the lock: a registration procedure may construct services.
  for (uint32_t i = 0; i < aModule.mCount; i++) {
    const nsModuleComponentInfo& info = aModule.mComponents[i];
    if (info.mRegisterSelfProc) {
      nsresult rv = info.mRegisterSelfProc(this, &info);
      // The first failure ends the loop, but the module's entries stay in the tables.
      if (NS_FAILED(rv)) return rv;
    }
  }
  return NS_OK;
}

// Folds the ID into one word: m0, m1 and m2 fill head with 32 + 16 + 16 bits, and the eight bytes
// of m3 become tail. For m0 = 1, m1 = 2 and m2 = 3, head is 0x0000000100020003. Copying with
// memcpy reads m3 whatever its alignment.
size_t nsComponentManagerImpl::CIDHash::operator()(const nsCID& aCID) const {
  uint64_t tail;
  std::memcpy(&tail, aCID.m3, sizeof tail);
  uint64_t head = (uint64_t(aCID.m0) << 32) | (uint64_t(aCID.m1) << 16) | aCID.m2;
  return size_t((head * 0x9E3779B97F4A7C15ull) ^ tail ^ (tail >> 29));
}

size_t nsComponentManagerImpl::ContractHash::operator()(std::string_view aContractID) const {
  // Contract IDs share long prefixes and differ towards their ends: the
  // length, the last sixteen bytes and eight from the middle tell them
  // apart in a few steps. Equal hashes are still told apart by comparing.
  if (aContractID.size() < 16) return std::hash<std::string_view>{}(aContractID);
  // Reads eight bytes from any offset. The string must reach to aAt + 8, which the minimum length
  // of 16 ensures for the three uses below.
  auto word = [&](size_t aAt) {
    uint64_t w;
    std::memcpy(&w, aContractID.data() + aAt, sizeof w);
    return w;
  };
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  size_t n = aContractID.size();
  // For a length of 40 the words start at 32, 24 and 16. At the minimum of 16 they start at 8, 0
  // and 4, so they overlap but stay inside the string.
  uint64_t h = (uint64_t(n) + word(n - 8)) * kMix;
  h = (h ^ (h >> 31) ^ word(n - 16)) * kMix;
  h = (h ^ (h >> 29) ^ word(n / 2 - 4)) * kMix;
  return size_t(h ^ (h >> 32));
}

// Call with mLock held. A null contract ID counts as unknown, and aCID is left unwritten when the
// result is false.
bool nsComponentManagerImpl::LookupContract(const char* aContractID, nsCID& aCID) {
  if (!aContractID) return false;
  auto it = mContracts.find(std::string_view(aContractID));
  if (it == mContracts.end()) return false;
  aCID = it->second;
  return true;
}

// Works on a copied Maker, so it needs no lock. A factory object goes before a constructor
// function, and a class that has neither is reported as not registered.
nsresult nsComponentManagerImpl::Construct(const Maker& aMaker, nsISupports* aOuter, REFNSIID aIID,
                                           void** aResult) {
  if (aMaker.mFactory) return aMaker.mFactory->CreateInstance(aOuter, aIID, aResult);
  if (aMaker.mConstructor) return aMaker.mConstructor(aOuter, aIID, aResult);
  return NS_ERROR_FACTORY_NOT_REGISTERED;
}

// Answers only for classes registered with a factory object. A class known by its constructor
// function alone gives NS_ERROR_FACTORY_NOT_REGISTERED here, although CreateInstance can make it.
NS_IMETHODIMP nsComponentManagerImpl::GetClassObject(REFNSCID aClass, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto it = mClasses.find(aClass);
  if (it == mClasses.end() || !it->second.mFactory) return NS_ERROR_FACTORY_NOT_REGISTERED;
  return it->second.mFactory->QueryInterface(aIID, aResult);
}

NS_IMETHODIMP nsComponentManagerImpl::GetClassObjectByContractID(const char* aContractID, REFNSIID aIID,
                                                                 void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  nsCID cid;
  if (!LookupContract(aContractID, cid)) return NS_ERROR_FACTORY_NOT_REGISTERED;
  // Locks mLock a second time on this thread, which a recursive mutex permits. Keeping the outer
  // lock stops the class from changing between the two lookups.
  return GetClassObject(cid, aIID, aResult);
}

NS_IMETHODIMP nsComponentManagerImpl::CreateInstance(REFNSCID aClass, nsISupports* aOuter, REFNSIID aIID,
                                                     void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Filled inside the locked block and used after it, so that foreign constructor code does not
  // run under mLock. The optional puts off making the Maker until the class is found.
  std::optional<Maker> maker;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto it = mClasses.find(aClass);
    if (it == mClasses.end()) return NS_ERROR_FACTORY_NOT_REGISTERED;
    maker.emplace(it->second);
  }
  return Construct(*maker, aOuter, aIID, aResult);
}

NS_IMETHODIMP nsComponentManagerImpl::CreateInstanceByContractID(const char* aContractID, nsISupports* aOuter,
                                                                 REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::optional<Maker> maker;
  {
    // Contract and class are resolved under one lock; calling CreateInstance instead would leave a
    // gap in which the class could be unregistered.
    std::lock_guard<std::recursive_mutex> guard(mLock);
    nsCID cid;
    if (!LookupContract(aContractID, cid)) return NS_ERROR_FACTORY_NOT_REGISTERED;
    auto it = mClasses.find(cid);
    if (it == mClasses.end()) return NS_ERROR_FACTORY_NOT_REGISTERED;
    maker.emplace(it->second);
  }
  return Construct(*maker, aOuter, aIID, aResult);
}

namespace {
// The services the current thread is constructing: a constructor that asks
// for its own service (directly or through another service) gets an error
// instead of recursing.
thread_local std::vector<nsCID> tConstructing;

// Keeps a class on this thread's list for as long as its constructor runs, early returns included.
// If service A asks for B and B asks for A, the list holds A and B, and the second request for A
// is refused. Marks nest, so pop_back removes the mark's own entry.
struct ConstructingMark {
  explicit ConstructingMark(const nsCID& aCID) { tConstructing.push_back(aCID); }
  ~ConstructingMark() { tConstructing.pop_back(); }
  static bool Has(const nsCID& aCID) {
    for (const nsCID& c : tConstructing)
      if (c == aCID) return true;
    return false;
  }
};
}  // namespace

// Looks for a published service, constructs one if there is none, then looks again before
// publishing. The second look is needed because mLock is free during construction and the tables
// may have changed.
NS_IMETHODIMP nsComponentManagerImpl::GetService(REFNSCID aClass, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::optional<Maker> maker;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto found = mServices.find(aClass);
    if (found != mServices.end()) return found->second->QueryInterface(aIID, aResult);
    auto it = mClasses.find(aClass);
    if (it == mClasses.end()) return NS_ERROR_FACTORY_NOT_REGISTERED;
    // The copy carries the generation seen now, to be compared when the object is published.
    maker.emplace(it->second);
  }
  // The list belongs to the thread, so another thread constructing the same class is not mistaken
  // for a cycle.
  if (ConstructingMark::Has(aClass)) return NS_ERROR_NOT_AVAILABLE;  // a cycle

  // Constructed without the lock: a constructor may proxy a call to another
  // thread that asks for a service. Two threads racing here both construct;
  // the first to publish wins and the other's object is dropped (after the
  // lock is released, so its destructor may use the manager too).
  nsCOMPtr<nsISupports> made;
  {
    ConstructingMark mark(aClass);
    // Made as nsISupports because later callers may want other interfaces. aIID is queried at the
    // very end, so the service is published even if this caller asks for an interface it lacks.
    nsresult rv = Construct(*maker, nullptr, NS_GET_IID(nsISupports), getter_AddRefs(made));
    if (NS_FAILED(rv)) return rv;
    // A constructor may report success and still leave no object, and QueryInterface below needs
    // one.
    if (!made) return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsISupports> service;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto found = mServices.find(aClass);
    if (found != mServices.end()) {
      service = found->second;
    } else {
      auto it = mClasses.find(aClass);
      // Published only while the class is still the one constructed: a
      // replaced or removed class must not get its old object back.
      if (it != mClasses.end() && it->second.mGeneration == maker->mGeneration) {
        mServices[aClass] = made;
        mServiceOrder.push_back(aClass);
      }
      // If the generation no longer matched, this caller still gets its object, but it is not
      // shared; the next request goes by the registration in force then.
      service = made;
    }
  }
  return service->QueryInterface(aIID, aResult);
}

NS_IMETHODIMP nsComponentManagerImpl::GetServiceByContractID(const char* aContractID, REFNSIID aIID,
                                                             void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCID cid;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (!LookupContract(aContractID, cid)) return NS_ERROR_FACTORY_NOT_REGISTERED;
    // Nearly every call finds the service made: answered under the one lock.
    auto found = mServices.find(cid);
    if (found != mServices.end()) return found->second->QueryInterface(aIID, aResult);
  }
  // The lock has been released, so GetService checks the published services once more before it
  // constructs.
  return GetService(cid, aIID, aResult);
}

// Looks without constructing anything. The answer is PR_TRUE if the service is published and also
// supports aIID; an unknown class gives PR_FALSE with NS_OK.
NS_IMETHODIMP nsComponentManagerImpl::IsServiceInstantiated(REFNSCID aClass, REFNSIID aIID, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto found = mServices.find(aClass);
  *aResult = PR_FALSE;
  if (found == mServices.end()) return NS_OK;
  // Takes the reference a successful QueryInterface adds and gives it back on return.
  nsCOMPtr<nsISupports> probe;
  *aResult = NS_SUCCEEDED(found->second->QueryInterface(aIID, getter_AddRefs(probe)));
  return NS_OK;
}

NS_IMETHODIMP nsComponentManagerImpl::IsServiceInstantiatedByContractID(const char* aContractID, REFNSIID aIID,
                                                                        PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  nsCID cid;
  *aResult = PR_FALSE;
  if (!LookupContract(aContractID, cid)) return NS_OK;
  return IsServiceInstantiated(cid, aIID, aResult);
}

// Call with mLock held. The caller declares aDropped before its lock guard: locals die in reverse
// order, so the reference is released after unlocking, and the service's destructor may then use
// the manager from any thread. The class stays in mServiceOrder, where ReleaseServices skips it if
// no service is found.
void nsComponentManagerImpl::DropService(const nsCID& aClass, nsCOMPtr<nsISupports>& aDropped) {
  auto s = mServices.find(aClass);
  if (s == mServices.end()) return;
  aDropped = s->second;
  mServices.erase(s);
}

size_t nsComponentManagerImpl::ModuleCount() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return mModules.size();
}

size_t nsComponentManagerImpl::ContractIDCount() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return mContracts.size();
}

// With a null aFactory, this only points another contract ID at a class that is already known.
// Otherwise it installs the factory and takes aContractID over from any class that held it.
NS_IMETHODIMP nsComponentManagerImpl::RegisterFactory(REFNSCID aClass, const char* aClassName,
                                                      const char* aContractID, nsIFactory* aFactory) {
  nsCOMPtr<nsISupports> dropped;  // released after the lock
  std::lock_guard<std::recursive_mutex> guard(mLock);
  if (!aFactory) {
    if (!mClasses.count(aClass) || !aContractID) return NS_ERROR_FACTORY_NOT_REGISTERED;
    mContracts[aContractID] = aClass;
    return NS_OK;
  }
  ClassEntry& entry = mClasses[aClass];
  entry.mFactory = aFactory;
  // A module may have registered a constructor earlier; this leaves the factory as the one way to
  // make the class.
  entry.mConstructor = nullptr;
  entry.mGeneration = ++mLastGeneration;
  if (aClassName) entry.mDescription = aClassName;
  if (aContractID) {
    mContracts[aContractID] = aClass;
    // Unlike in RegisterModule, the newest contract ID becomes the one that CIDToContractID
    // reports.
    entry.mContractID = aContractID;
  }
  // A replaced class must not keep answering with its old service.
  DropService(aClass, dropped);
  return NS_OK;
}

NS_IMETHODIMP nsComponentManagerImpl::UnregisterFactory(REFNSCID aClass, nsIFactory* aFactory) {
  nsCOMPtr<nsISupports> dropped;  // released after the lock
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto it = mClasses.find(aClass);
  if (it == mClasses.end()) return NS_ERROR_FACTORY_NOT_REGISTERED;
  // A GetService that is constructing this class on another thread then finds no entry and does
  // not publish its object.
  mClasses.erase(it);
  // More than one contract ID may lead to the class, so the whole map is walked. The iterator
  // moves on by itself only where nothing was erased, since erase already returns the next one.
  for (auto c = mContracts.begin(); c != mContracts.end();) {
    if (c->second == aClass) c = mContracts.erase(c);
    else ++c;
  }
  DropService(aClass, dropped);
  return NS_OK;
}

NS_IMETHODIMP nsComponentManagerImpl::IsCIDRegistered(REFNSCID aClass, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  *aResult = mClasses.count(aClass) != 0;
  return NS_OK;
}

NS_IMETHODIMP nsComponentManagerImpl::IsContractIDRegistered(const char* aContractID, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  nsCID cid;
  *aResult = LookupContract(aContractID, cid);
  return NS_OK;
}

// The caller gets its own heap copy of the ID and must free it.
NS_IMETHODIMP nsComponentManagerImpl::ContractIDToCID(const char* aContractID, nsCID** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  nsCID cid;
  if (!LookupContract(aContractID, cid)) return NS_ERROR_FACTORY_NOT_REGISTERED;
  *aResult = static_cast<nsCID*>(nsMemory::Clone(&cid, sizeof(cid)));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsComponentManagerImpl::CIDToContractID(REFNSCID aClass, char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  auto it = mClasses.find(aClass);
  // A class registered without a contract ID fails in the same way as an unknown one.
  if (it == mClasses.end() || it->second.mContractID.empty()) return NS_ERROR_FACTORY_NOT_REGISTERED;
  *aResult = NS_strdup(it->second.mContractID.c_str());
  return NS_OK;
}

// Later services may rely on earlier ones, so they go in reverse order of creation. The class and
// contract tables are cleared last, because a destructor may still look up a service.
void nsComponentManagerImpl::ReleaseServices() {
  std::vector<nsCOMPtr<nsISupports>> dying;
  std::vector<const nsModuleInfo*> modules;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // For services created as A, B, C, dying becomes C, B, A.
    for (auto it = mServiceOrder.rbegin(); it != mServiceOrder.rend(); ++it) {
      auto s = mServices.find(*it);
      if (s == mServices.end()) continue;  // replaced, or listed twice
      dying.push_back(s->second);
      mServices.erase(s);
    }
    mServices.clear();
    mServiceOrder.clear();
    // Copied so that the module destructors can run without the lock.
    modules = mModules;
  }
  // Newest first and outside the lock; the map is already empty, so a
  // destructor that asks for a service gets a fresh one or an error.
  for (auto& s : dying) s = nullptr;
  // Runs after the references above are dropped, since a service's destructor may need its
  // module's state. The module registered last goes first.
  for (auto it = modules.rbegin(); it != modules.rend(); ++it)
    if ((*it)->mDtor) (*it)->mDtor();
  std::lock_guard<std::recursive_mutex> guard(mLock);
  mClasses.clear();
  mContracts.clear();
  mModules.clear();
}

// The global pointer is a plain one, so this must finish before other threads use the manager. A
// second call without a shutdown in between fails and keeps the first manager.
nsresult NS_InitXPCOMCore() {
  if (nsComponentManagerImpl::gComponentManager) return NS_ERROR_ALREADY_INITIALIZED;
  nsComponentManagerImpl* cm = new nsComponentManagerImpl();
  cm->AddRef();
  nsComponentManagerImpl::gComponentManager = cm;
  return NS_OK;
}

void NS_ShutdownXPCOMCore() {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) return;
  // The global pointer must still be set here: destructors may call the free functions, which
  // would otherwise fail with NS_ERROR_NOT_INITIALIZED.
  cm->ReleaseServices();
  nsComponentManagerImpl::gComponentManager = nullptr;
  // Gives up the global's own reference; the object lives on while a caller of
  // NS_GetComponentManager or its siblings still holds one.
  cm->Release();
}

nsresult NS_RegisterStaticModule(const nsModuleInfo& aModule) {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) return NS_ERROR_NOT_INITIALIZED;
  return cm->RegisterModule(aModule);
}

// The result carries a reference that the caller must release. Without a manager, it is null and
// the call fails.
nsresult NS_GetComponentManager(nsIComponentManager** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nsComponentManagerImpl::gComponentManager;
  if (!*aResult) return NS_ERROR_NOT_INITIALIZED;
  (*aResult)->AddRef();
  return NS_OK;
}
nsresult NS_GetServiceManager(nsIServiceManager** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nsComponentManagerImpl::gComponentManager;
  if (!*aResult) return NS_ERROR_NOT_INITIALIZED;
  (*aResult)->AddRef();
  return NS_OK;
}
nsresult NS_GetComponentRegistrar(nsIComponentRegistrar** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nsComponentManagerImpl::gComponentManager;
  if (!*aResult) return NS_ERROR_NOT_INITIALIZED;
  (*aResult)->AddRef();
  return NS_OK;
}

// The manager's method normally clears the result, but it is not reached when there is no manager,
// so the wrapper does it. The wrappers below follow the same pattern.
nsresult CallCreateInstance(const nsCID& aCID, nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) {
    if (aResult) *aResult = nullptr;
    return NS_ERROR_NOT_INITIALIZED;
  }
  return cm->CreateInstance(aCID, aOuter, aIID, aResult);
}
nsresult CallCreateInstance(const char* aContractID, nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) {
    if (aResult) *aResult = nullptr;
    return NS_ERROR_NOT_INITIALIZED;
  }
  return cm->CreateInstanceByContractID(aContractID, aOuter, aIID, aResult);
}
// Unlike CallCreateInstance, this yields the shared object for as long as it stays published.
nsresult CallGetService(const nsCID& aCID, const nsIID& aIID, void** aResult) {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) {
    if (aResult) *aResult = nullptr;
    return NS_ERROR_NOT_INITIALIZED;
  }
  return cm->GetService(aCID, aIID, aResult);
}
nsresult CallGetService(const char* aContractID, const nsIID& aIID, void** aResult) {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) {
    if (aResult) *aResult = nullptr;
    return NS_ERROR_NOT_INITIALIZED;
  }
  return cm->GetServiceByContractID(aContractID, aIID, aResult);
}
nsresult CallGetClassObject(const char* aContractID, const nsIID& aIID, void** aResult) {
  nsComponentManagerImpl* cm = nsComponentManagerImpl::gComponentManager;
  if (!cm) {
    if (aResult) *aResult = nullptr;
    return NS_ERROR_NOT_INITIALIZED;
  }
  return cm->GetClassObjectByContractID(aContractID, aIID, aResult);
}
