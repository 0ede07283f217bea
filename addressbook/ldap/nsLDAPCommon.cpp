#include "nsLDAPInternal.h"

#include "nsIConsoleService.h"
#include "nsServiceManagerUtils.h"

PRLogModuleInfo* LDAPLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("ldap");
  return sModule;
}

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
  if (console) console->LogStringMessage(NS_ConvertUTF8toUTF16(aText).get());
}
