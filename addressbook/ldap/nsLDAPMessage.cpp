#include "nsLDAPMessage.h"

#include "nsLDAPConnection.h"
#include "nsLDAPInternal.h"
#include "nsLDAPValues.h"
#include "nsMemory.h"

NS_IMETHODIMP nsLDAPMessage::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  static nsLDAPClassInfo sInfo(NS_LDAPMESSAGE_CID, NS_LDAPMESSAGE_CONTRACTID, "LDAP Message", {NS_GET_IID(nsILDAPMessage)});
  if (aInstancePtr && aIID.Equals(NS_GET_IID(nsIClassInfo))) {
    *aInstancePtr = static_cast<nsIClassInfo*>(&sInfo);
    return NS_OK;
  }
  return tw::QueryInterfaceList<nsLDAPMessage, nsILDAPMessage>(this, aIID, aInstancePtr);
}
NS_IMPL_ADDREF(nsLDAPMessage)
NS_IMPL_RELEASE(nsLDAPMessage)

namespace {
bool IsKnownType(int aType) {
  switch (aType) {
    case LDAP_RES_BIND:
    case LDAP_RES_SEARCH_ENTRY:
    case LDAP_RES_SEARCH_RESULT:
    case LDAP_RES_MODIFY:
    case LDAP_RES_ADD:
    case LDAP_RES_DELETE:
    case LDAP_RES_MODDN:
    case LDAP_RES_COMPARE:
    case LDAP_RES_SEARCH_REFERENCE:
    case LDAP_RES_EXTENDED:
      return true;
    default:
      return false;
  }
}
bool HasResultPart(int aType) {
  return IsKnownType(aType) && aType != LDAP_RES_SEARCH_ENTRY && aType != LDAP_RES_SEARCH_REFERENCE &&
         aType != LDAP_RES_EXTENDED;
}
}  // namespace

nsLDAPMessage::~nsLDAPMessage() {
  if (mMsgHandle) {
    int rc = ldap_msgfree(mMsgHandle);
    if (rc == 0)
      LDAP_LOG(PR_LOG_WARNING, ("nsLDAPMessage::~nsLDAPMessage: ldap_msgfree() timed out\n"));
    else if (rc != -1 && !IsKnownType(rc) && rc != LDAP_RES_INTERMEDIATE)
      LDAP_LOG(PR_LOG_WARNING, ("nsLDAPMessage::~nsLDAPMessage: ldap_msgfree() failed: %s\n", ldap_err2string(rc)));
  }
  ldap_memfree(mMatchedDn);
  ldap_memfree(mErrorMessage);
  if (mReferrals) ldap_memvfree(reinterpret_cast<void**>(mReferrals));
  if (mServerControls) ldap_controls_free(mServerControls);
}

nsresult nsLDAPMessage::Init(nsLDAPConnection* aConnection, LDAPMessage* aMsgHandle) {
  if (!aConnection || !aMsgHandle) return NS_ERROR_INVALID_ARG;
  mConnection = aConnection;
  mMsgHandle = aMsgHandle;
  mConnectionHandle = aConnection->Handle();
  int type = ldap_msgtype(aMsgHandle);
  if (type == -1 || !IsKnownType(type)) return NS_ERROR_UNEXPECTED;
  if (!HasResultPart(type)) return NS_OK;
  int code = 0;
  int rc = ldap_parse_result(mConnectionHandle, aMsgHandle, &code, &mMatchedDn, &mErrorMessage, &mReferrals,
                             &mServerControls, 0);
  mErrorCode = LDAPResultCode(code);
  switch (LDAPResultCode(rc)) {
    case 0:
      return NS_OK;
    case 84:
      return NS_ERROR_LDAP_DECODING_ERROR;
    case 90:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_ERROR_UNEXPECTED;
  }
}

void nsLDAPMessage::InitFinal(nsLDAPConnection* aConnection, int32_t aMsgId, int32_t aType, int32_t aCode) {
  mConnection = aConnection;
  mConnectionHandle = aConnection->Handle();
  mSyntheticId = aMsgId;
  mSyntheticType = aType;
  mErrorCode = aCode;
}

NS_IMETHODIMP nsLDAPMessage::GetDn(nsACString& aDn) {
  if (!mMsgHandle) return NS_ERROR_UNEXPECTED;
  char* dn = ldap_get_dn(mConnectionHandle, mMsgHandle);
  if (!dn) return LDAPHandleError(mConnectionHandle) == 84 ? NS_ERROR_LDAP_DECODING_ERROR : NS_ERROR_UNEXPECTED;
  LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPMessage::GetDn(): dn = '%s'", EscapeForLog(nsCString(dn)).c_str()));
  aDn.assign(dn);
  ldap_memfree(dn);
  return NS_OK;
}

// With aNames null, counts; else fills aNames (aCount slots). The
// library's per-call results are used rather than the handle's error code,
// which the connection thread may change meanwhile.
nsresult nsLDAPMessage::IterateAttributes(uint32_t* aCount, char** aNames) {
  BerElement* ber = nullptr;
  struct berval dn = {0, nullptr};
  int rc = ldap_get_dn_ber(mConnectionHandle, mMsgHandle, &ber, &dn);
  uint32_t n = 0;
  nsresult rv = NS_OK;
  while (rc == LDAP_SUCCESS) {
    struct berval attr = {0, nullptr};
    rc = ldap_get_attribute_ber(mConnectionHandle, mMsgHandle, ber, &attr, nullptr);
    if (rc != LDAP_SUCCESS || !attr.bv_val) break;
    if (aNames) {
      if (n >= *aCount || !(aNames[n] = NS_strndup(attr.bv_val, attr.bv_len))) {
        rv = NS_ERROR_OUT_OF_MEMORY;
        break;
      }
    }
    n++;
  }
  if (ber) ber_free(ber, 0);
  int code = LDAPResultCode(rc);
  if (NS_SUCCEEDED(rv) && (code != 0 || n == 0))
    rv = code == 84 ? NS_ERROR_LDAP_DECODING_ERROR : code == 90 ? NS_ERROR_OUT_OF_MEMORY : NS_ERROR_UNEXPECTED;
  if (NS_FAILED(rv) && aNames) {
    for (uint32_t i = 0; i < n && i < *aCount; i++) NS_Free(aNames[i]);
  }
  if (!aNames) *aCount = n;
  return rv;
}

NS_IMETHODIMP nsLDAPMessage::GetAttributes(uint32_t* aCount, char*** aAttributes) {
  if (!aCount || !aAttributes) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aAttributes = nullptr;
  if (!mMsgHandle || ldap_msgtype(mMsgHandle) != LDAP_RES_SEARCH_ENTRY) return NS_ERROR_UNEXPECTED;
  uint32_t count = 0;
  nsresult rv = IterateAttributes(&count, nullptr);
  if (NS_FAILED(rv)) return rv;
  auto** names = static_cast<char**>(NS_Alloc(count * sizeof(char*)));
  if (!names) return NS_ERROR_OUT_OF_MEMORY;
  rv = IterateAttributes(&count, names);
  if (NS_FAILED(rv)) {
    NS_Free(names);
    return rv;
  }
  *aCount = count;
  *aAttributes = names;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetValues(const char* aAttr, uint32_t* aCount, PRUnichar*** aValues) {
  if (!aAttr || !aCount || !aValues) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aValues = nullptr;
  if (!mMsgHandle) return NS_ERROR_UNEXPECTED;
  struct berval** values = ldap_get_values_len(mConnectionHandle, mMsgHandle, aAttr);
  if (!values) {
    if (LDAPHandleError(mConnectionHandle) == 84) {
      LDAP_LOG(PR_LOG_WARNING, ("nsLDAPMessage::GetValues(): ldap_get_values returned LDAP_DECODING_ERROR"));
      return NS_ERROR_LDAP_DECODING_ERROR;
    }
    return NS_ERROR_UNEXPECTED;
  }
  uint32_t count = uint32_t(ldap_count_values_len(values));
  auto** out = static_cast<PRUnichar**>(NS_Alloc((count ? count : 1) * sizeof(PRUnichar*)));
  if (!out) {
    ldap_value_free_len(values);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  for (uint32_t i = 0; i < count; i++) {
    const char* bytes = values[i]->bv_val;
    size_t length = values[i]->bv_len;
    nsString wide;
    if (IsUTF8(bytes, length)) {
      AppendUTF8toUTF16(bytes, length, wide);
    } else {
      for (size_t j = 0; j < length; j++) wide.push_back(PRUnichar(static_cast<unsigned char>(bytes[j])));
    }
    out[i] = static_cast<PRUnichar*>(nsMemory::Clone(wide.c_str(), (wide.size() + 1) * sizeof(PRUnichar)));
    if (!out[i]) {
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, out);
      ldap_value_free_len(values);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  ldap_value_free_len(values);
  *aCount = count;
  *aValues = out;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetBinaryValues(const char* aAttr, uint32_t* aCount, nsILDAPBERValue*** aValues) {
  if (!aAttr || !aCount || !aValues) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aValues = nullptr;
  if (!mMsgHandle) return NS_ERROR_UNEXPECTED;
  struct berval** values = ldap_get_values_len(mConnectionHandle, mMsgHandle, aAttr);
  if (!values) {
    if (LDAPHandleError(mConnectionHandle) == 84) {
      LDAP_LOG(PR_LOG_WARNING, ("nsLDAPMessage::GetBinaryValues(): ldap_get_values returned LDAP_DECODING_ERROR"));
      return NS_ERROR_LDAP_DECODING_ERROR;
    }
    return NS_ERROR_UNEXPECTED;
  }
  uint32_t count = uint32_t(ldap_count_values_len(values));
  auto** out = static_cast<nsILDAPBERValue**>(NS_Alloc((count ? count : 1) * sizeof(nsILDAPBERValue*)));
  nsresult rv = out ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  uint32_t made = 0;
  for (; NS_SUCCEEDED(rv) && made < count; made++) {
    nsCOMPtr<nsILDAPBERValue> value = new nsLDAPBERValue();
    rv = value->Set(uint32_t(values[made]->bv_len), reinterpret_cast<const uint8_t*>(values[made]->bv_val));
    if (NS_FAILED(rv)) break;
    value.forget(&out[made]);
  }
  ldap_value_free_len(values);
  if (NS_FAILED(rv)) {
    for (uint32_t i = 0; out && i < made; i++) NS_RELEASE(out[i]);
    NS_Free(out);
    return rv == NS_ERROR_OUT_OF_MEMORY ? rv : NS_ERROR_UNEXPECTED;
  }
  *aCount = count;
  *aValues = out;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetOperation(nsILDAPOperation** aOperation) {
  if (!aOperation) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aOperation = mOperation);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetErrorCode(int32_t* aErrorCode) {
  if (!aErrorCode) return NS_ERROR_INVALID_ARG;
  *aErrorCode = mErrorCode;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetType(int32_t* aType) {
  if (!aType) return NS_ERROR_INVALID_ARG;
  if (!mMsgHandle) {
    if (mSyntheticType < 0) return NS_ERROR_UNEXPECTED;
    *aType = mSyntheticType;
    return NS_OK;
  }
  int type = ldap_msgtype(mMsgHandle);
  if (type == -1) return NS_ERROR_UNEXPECTED;
  *aType = type;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::UnimplementedA() { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsLDAPMessage::GetErrorMessage(nsACString& aErrorMessage) {
  aErrorMessage.assign(mErrorMessage ? mErrorMessage : "");
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetMatchedDn(nsACString& aMatchedDn) {
  aMatchedDn.assign(mMatchedDn ? mMatchedDn : "");
  return NS_OK;
}
