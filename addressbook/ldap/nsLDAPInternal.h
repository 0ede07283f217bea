// Shared by the LDAP layer's parts: the log module, result codes and the
// translation of library codes into status codes.
#pragma once
#include <ldap.h>

#include <initializer_list>
#include <vector>

#include "nsError.h"
#include "nsIClassInfo.h"
#include "nsLog.h"

PRLogModuleInfo* LDAPLog();
#define LDAP_LOG(level, args) PR_LOG(LDAPLog(), level, args)

// 0x80590000 plus an LDAP result code.
#define NS_ERROR_LDAP(code) NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, uint32_t(code))
#define NS_ERROR_LDAP_SERVER_DOWN NS_ERROR_LDAP(81)
#define NS_ERROR_LDAP_ENCODING_ERROR NS_ERROR_LDAP(83)
#define NS_ERROR_LDAP_DECODING_ERROR NS_ERROR_LDAP(84)
#define NS_ERROR_LDAP_FILTER_ERROR NS_ERROR_LDAP(87)
#define NS_ERROR_LDAP_CONNECT_ERROR NS_ERROR_LDAP(91)
#define NS_ERROR_LDAP_NOT_SUPPORTED NS_ERROR_LDAP(92)

// The library's client codes are negative (-1 server down ... -17); the
// protocol's numbering has them at 81 ... 97.
inline int LDAPResultCode(int aLibraryCode) {
  return aLibraryCode < 0 && aLibraryCode >= -17 ? 80 - aLibraryCode : aLibraryCode;
}

// The handle's current error code (mapped) and, when asked, its texts.
int LDAPHandleError(LDAP* aHandle, nsACString* aMatched = nullptr, nsACString* aText = nullptr);

nsresult TranslateLDAPErrorToNSError(int aLibraryCode);

// Writes a warning line to the platform's console.
void LDAPConsoleWarning(const char* aText);

// Installs the connect callback of every connection of the handle: it
// bounds incoming PDUs and, with aHost, puts the platform's "starttls"
// provider under the library with the certificate checked for aHost; a
// connect fails when TLS cannot be started. *aState lives as long as the
// handle.
struct nsLDAPTLSState;
nsresult nsLDAPInstallSSL(LDAP* aHandle, const char* aHost, nsLDAPTLSState** aState);
// The status of the last TLS failure on the handle (NS_OK when none).
nsresult nsLDAPSSLLastError(nsLDAPTLSState* aState, nsACString* aMessage);

// The shared, thread-safe class information of a component that is handed
// between threads (connection, operation, message); lives as long as the
// program.
class nsLDAPClassInfo final : public nsIClassInfo {
 public:
  nsLDAPClassInfo(const nsCID& aCID, const char* aContractID, const char* aDescription,
                  std::initializer_list<nsIID> aInterfaces)
      : mCID(aCID), mContractID(aContractID), mDescription(aDescription), mInterfaces(aInterfaces) {}
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aResult) override;
  NS_IMETHOD_(nsrefcnt) AddRef() override { return 2; }
  NS_IMETHOD_(nsrefcnt) Release() override { return 1; }
  NS_IMETHOD GetInterfaces(uint32_t* aCount, nsIID*** aArray) override;
  NS_IMETHOD GetContractID(char** aContractID) override;
  NS_IMETHOD GetClassDescription(char** aDescription) override;
  NS_IMETHOD GetClassID(nsCID** aClassID) override;
  NS_IMETHOD GetImplementationLanguage(uint32_t* aLanguage) override;
  NS_IMETHOD GetFlags(uint32_t* aFlags) override;

 private:
  const nsCID mCID;
  const char* mContractID;
  const char* mDescription;
  const std::vector<nsIID> mInterfaces;
};
