// The proxy of nsILDAPMessageListener, so that a listener's calls can be
// run on the main thread (the address book's listeners want that).
#include "nsILDAPConnection.h"
#include "nsILDAPMessage.h"
#include "nsProxyObject.h"

namespace {

class nsLDAPMessageListenerProxy final : public nsILDAPMessageListener, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  nsLDAPMessageListenerProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override {
    // An asynchronous call may run after the proxy is gone: it holds the
    // real listener itself.
    nsCOMPtr<nsILDAPMessage> message(aMessage);
    nsCOMPtr<nsILDAPMessageListener> real(mReal);
    return CallOnTarget([real, message] { return real->OnLDAPMessage(message); });
  }
  NS_IMETHOD OnLDAPInit(nsILDAPConnection* aConnection, nsresult aStatus) override {
    nsCOMPtr<nsILDAPConnection> connection(aConnection);
    nsCOMPtr<nsILDAPMessageListener> real(mReal);
    return CallOnTarget([real, connection, aStatus] { return real->OnLDAPInit(connection, aStatus); });
  }

 private:
  ~nsLDAPMessageListenerProxy() override { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsILDAPMessageListener> mReal;
};

NS_IMPL_ISUPPORTS(nsLDAPMessageListenerProxy, nsILDAPMessageListener)

}  // namespace

nsresult NS_RegisterLDAPProxies() {
  return NS_RegisterProxyClass(NS_GET_IID(nsILDAPMessageListener),
                               NS_PROXY_CLASS_FACTORY(nsLDAPMessageListenerProxy, nsILDAPMessageListener));
}
