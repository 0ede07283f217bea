/*
 * Lets code on one thread call an object that belongs to another. The manager maps interface IDs
 * to registered factories; GetProxyForObject returns the object's own interface when the caller is
 * already on the target thread, and otherwise has the factory make a proxy. The proxy base class
 * then runs calls as events on the target, waiting for the result or not as the flags say, and
 * sends the final release there too.
 */
#include "nsProxyObjectManager.h"

#include <cstring>
#include <memory>
#include "nsThreadManager.h"
#include "nsThreadUtils.h"

NS_IMPL_ISUPPORTS(nsProxyObjectManager, nsIProxyObjectManager)

bool nsProxyObjectManager::IIDLess::operator()(const nsIID& a, const nsIID& b) const {
  // The map needs a consistent order, not a meaningful one, so comparing raw bytes is enough.
  return memcmp(&a, &b, sizeof(nsIID)) < 0;
}

nsProxyObjectManager* nsProxyObjectManager::Get() {
  // Proxy classes register before and after the component manager starts.
  static nsProxyObjectManager* sManager = [] {
    nsProxyObjectManager* manager = new nsProxyObjectManager();
    // This reference belongs to the static and is not given up, so balanced releases by callers
    // cannot destroy the manager.
    manager->AddRef();
    return manager;
  }();
  return sManager;
}

void nsProxyObjectManager::Register(REFNSIID aIID, nsProxyClassFactory aFactory) {
  std::lock_guard<std::mutex> guard(mLock);
  mFactories[aIID] = aFactory;
}

NS_IMETHODIMP nsProxyObjectManager::GetProxyForObject(nsIEventTarget* aTarget, REFNSIID aIID, nsISupports* aObject,
                                                      int32_t aFlags, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  NS_ENSURE_ARG_POINTER(aObject);
  nsCOMPtr<nsIEventTarget> target = aTarget;
  if (!target) target = nsThreadManager::Get()->MainThread();
  if (!target) return NS_ERROR_NOT_INITIALIZED;
  if ((aFlags & (INVOKE_SYNC | INVOKE_ASYNC)) == (INVOKE_SYNC | INVOKE_ASYNC)) return NS_ERROR_INVALID_ARG;
  // With neither mode given, calls are synchronous; both together were refused above.
  if (!(aFlags & INVOKE_ASYNC)) aFlags |= INVOKE_SYNC;

  PRBool onTarget = PR_FALSE;
  target->IsOnCurrentThread(&onTarget);
  if (onTarget && !(aFlags & FORCE_PROXY_CREATION)) return aObject->QueryInterface(aIID, aResult);

  nsProxyClassFactory factory = nullptr;
  {
    // The lock covers just the lookup. The factory runs without it, so it may call back into the
    // manager without deadlock.
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mFactories.find(aIID);
    if (it != mFactories.end()) factory = it->second;
  }
  if (!factory) return NS_ERROR_NO_INTERFACE;
  return factory(target, aObject, aFlags, aResult);
}

nsresult NS_RegisterProxyClass(REFNSIID aIID, nsProxyClassFactory aFactory) {
  NS_ENSURE_ARG_POINTER(aFactory);
  nsProxyObjectManager::Get()->Register(aIID, aFactory);
  return NS_OK;
}

nsresult NS_GetProxyForObject(nsIEventTarget* aTarget, REFNSIID aIID, nsISupports* aObject, int32_t aFlags,
                              void** aResult) {
  return nsProxyObjectManager::Get()->GetProxyForObject(aTarget, aIID, aObject, aFlags, aResult);
}

// --- nsProxyObjectBase

nsProxyObjectBase::nsProxyObjectBase(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
    : mTarget(aTarget), mObject(aObject), mFlags(aFlags) {}

nsProxyObjectBase::~nsProxyObjectBase() {
  // Taken out of mObject because that member's destructor would release the object on whichever
  // thread destroys the proxy.
  nsISupports* object = nullptr;
  mObject.forget(&object);
  ReleaseRawOnTarget(object);
}

nsresult nsProxyObjectBase::CallOnTarget(std::function<nsresult()> aCall) {
  if (mFlags & nsIProxyObjectManager::INVOKE_ASYNC) {
    // The call's own result is lost here; the caller learns only whether the event was queued.
    nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction([call = std::move(aCall)]() { call(); });
    return mTarget->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL);
  }
  PRBool onTarget = PR_FALSE;
  mTarget->IsOnCurrentThread(&onTarget);
  if (onTarget) return aCall();
  // Shared with the event so that the slot lives as long as either side needs it. The initial
  // error stands if the event is dropped without running.
  auto result = std::make_shared<nsresult>(NS_ERROR_UNEXPECTED);
  nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction([call = std::move(aCall), result]() { *result = call(); });
  nsresult rv = mTarget->Dispatch(event, nsIEventTarget::DISPATCH_SYNC);
  if (NS_FAILED(rv)) return rv;
  return *result;
}

void nsProxyObjectBase::ReleaseRawOnTarget(nsISupports* aObject) {
  if (!aObject) return;
  PRBool onTarget = PR_FALSE;
  mTarget->IsOnCurrentThread(&onTarget);
  if (onTarget) {
    aObject->Release();
    return;
  }
  nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction([aObject]() { aObject->Release(); });
  if (NS_FAILED(mTarget->Dispatch(event, nsIEventTarget::DISPATCH_NORMAL))) {
    // The target is gone and will never touch the object again.
    aObject->Release();
  }
}
