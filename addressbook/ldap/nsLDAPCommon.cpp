/*
 * Holds what the connection and message code share: the log module, the mapping of library error
 * codes to nsresult values, console warnings and the class information object. Errors flow in two
 * steps: LDAPHandleError reads a handle's current code and maps it to the protocol's positive
 * numbers, and TranslateLDAPErrorToNSError turns such a code into a status. The class information
 * getters that return pointers hand out fresh copies, which the caller owns and must free.
 */
#include "nsLDAPInternal.h"

#include "nsIConsoleService.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

PRLogModuleInfo* LDAPLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("ldap");
  return sModule;
}

// A null handle gives 89 and leaves both strings as they were. The library allocates the texts it
// returns, so each is copied and then freed with ldap_memfree; a missing text becomes an empty
// string.
int LDAPHandleError(LDAP* aHandle, nsACString* aMatched, nsACString* aText) {
  if (!aHandle) return 89;
  int code = 0;
  ldap_get_option(aHandle, LDAP_OPT_RESULT_CODE, &code);
  if (aMatched) {
    char* s = nullptr;
    ldap_get_option(aHandle, LDAP_OPT_MATCHED_DN, &s);
    aMatched->assign(s ? s : "");
    ldap_memfree(s);
  }
  if (aText) {
    char* s = nullptr;
    ldap_get_option(aHandle, LDAP_OPT_DIAGNOSTIC_MESSAGE, &s);
    aText->assign(s ? s : "");
    ldap_memfree(s);
  }
  return LDAPResultCode(code);
}

nsresult TranslateLDAPErrorToNSError(int aLibraryCode) {
  // Either numbering is accepted: -1 becomes 80 - (-1) = 81, so both -1 and 81 end as
  // NS_ERROR_LDAP_SERVER_DOWN.
  switch (LDAPResultCode(aLibraryCode)) {
    case 0:
      return NS_OK;
    case 81:
      return NS_ERROR_LDAP_SERVER_DOWN;
    case 83:
      return NS_ERROR_LDAP_ENCODING_ERROR;
    case 84:
      return NS_ERROR_LDAP_DECODING_ERROR;
    case 87:
      return NS_ERROR_LDAP_FILTER_ERROR;
    case 89:
      return NS_ERROR_INVALID_ARG;
    case 90:
      return NS_ERROR_OUT_OF_MEMORY;
    case 91:
      return NS_ERROR_LDAP_CONNECT_ERROR;
    case 92:
      return NS_ERROR_LDAP_NOT_SUPPORTED;
    default:
      LDAP_LOG(PR_LOG_ERROR, ("TranslateLDAPErrorToNSError: Do not know how to translate LDAP error: 0x%x",
                              LDAPResultCode(aLibraryCode)));
      return NS_ERROR_UNEXPECTED;
  }
}

void LDAPConsoleWarning(const char* aText) {
  nsCOMPtr<nsIConsoleService> console = do_GetService(NS_CONSOLESERVICE_CONTRACTID);
  // Without a console service the warning is dropped silently.
  if (console) console->LogStringMessage(NS_ConvertUTF8toUTF16(aText).get());
}

NS_IMETHODIMP nsLDAPClassInfo::QueryInterface(REFNSIID aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (aIID.Equals(NS_GET_IID(nsIClassInfo)) || aIID.Equals(NS_GET_IID(nsISupports))) {
    *aResult = static_cast<nsIClassInfo*>(this);
    return NS_OK;
  }
  *aResult = nullptr;
  return NS_NOINTERFACE;
}

NS_IMETHODIMP nsLDAPClassInfo::GetInterfaces(uint32_t* aCount, nsIID*** aArray) {
  if (!aCount || !aArray) return NS_ERROR_NULL_POINTER;
  auto** out = static_cast<nsIID**>(NS_Alloc(mInterfaces.size() * sizeof(nsIID*)));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < mInterfaces.size(); i++) {
    out[i] = static_cast<nsIID*>(nsMemory::Clone(&mInterfaces[i], sizeof(nsIID)));
    if (!out[i]) {
      // Entry i was not made, so only the i copies before it are freed together with the array;
      // the caller's outputs stay untouched.
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, out);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = uint32_t(mInterfaces.size());
  *aArray = out;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPClassInfo::GetContractID(char** aContractID) {
  *aContractID = NS_strdup(mContractID);
  return *aContractID ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsLDAPClassInfo::GetClassDescription(char** aDescription) {
  *aDescription = NS_strdup(mDescription);
  return *aDescription ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsLDAPClassInfo::GetClassID(nsCID** aClassID) {
  *aClassID = static_cast<nsCID*>(nsMemory::Clone(&mCID, sizeof mCID));
  return *aClassID ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsLDAPClassInfo::GetImplementationLanguage(uint32_t* aLanguage) {
  *aLanguage = 0;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPClassInfo::GetFlags(uint32_t* aFlags) {
  *aFlags = THREADSAFE;
  return NS_OK;
}
