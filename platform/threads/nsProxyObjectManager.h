// The proxy object manager service and its registry of proxy classes.
#pragma once
#include <map>
#include <mutex>
#include "nsIProxyObjectManager.h"
#include "nsProxyObject.h"

// A reference-counted singleton: the private constructor leaves creation to Get(), and the private
// destructor leaves destruction to Release().
class nsProxyObjectManager final : public nsIProxyObjectManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetProxyForObject(nsIEventTarget* aTarget, REFNSIID aIID, nsISupports* aObject, int32_t aFlags,
                               void** aResult) override;

  static nsProxyObjectManager* Get();
  // Registering an IID again replaces its earlier factory.
  void Register(REFNSIID aIID, nsProxyClassFactory aFactory);

 private:
  nsProxyObjectManager() = default;
  ~nsProxyObjectManager() = default;
  // Orders interface IDs by their bytes so that they can be map keys.
  struct IIDLess {
    bool operator()(const nsIID& a, const nsIID& b) const;
  };
  std::mutex mLock;  // Protects mFactories.
  std::map<nsIID, nsProxyClassFactory, IIDLess> mFactories;
};
