// What a connection learns about its host after login, kept per host
// beside the host session list: whether the server's information URLs
// are known, whether its namespaces were fetched, and the namespaces
// the server announced. Safe from any thread; an unknown server key
// gives NS_ERROR_ILLEGAL_VALUE. A host session list may offer it through
// QueryInterface; without it a connection asks the server every time.
#pragma once
#include "nsISupports.h"

#define NS_IIMAPHOSTSERVERINFO_IID {0x8b0d53e2, 0x41c7, 0x4e6a, {0x9f, 0x21, 0x3a, 0x5c, 0x7d, 0x10, 0xe4, 0x6b}}

class nsIImapHostServerInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPHOSTSERVERINFO_IID)

  NS_IMETHOD GetHostHasAdminURL(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetHostHasAdminURL(const char* aServerKey, PRBool aHasAdminUrl) = 0;
  NS_IMETHOD GetGotNamespacesForHost(const char* aServerKey, PRBool* aResult) = 0;
  NS_IMETHOD SetGotNamespacesForHost(const char* aServerKey, PRBool aGot) = 0;
  // One namespace of the server's NAMESPACE answer, in its order; aKind
  // as the host session list's namespaces, aDelimiter 0 for none.
  NS_IMETHOD AddHostServerNamespace(const char* aServerKey, int32_t aKind, const char* aPrefix, char aDelimiter) = 0;
};
