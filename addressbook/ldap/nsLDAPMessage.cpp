/*
 * Wraps one result of an LDAP request for its listener. Init takes over a library message and
 * either copies a search entry's name and attributes into the object or parses the code, texts,
 * referrals and controls of a final answer; InitFinal instead builds a result that has no library
 * message. The attribute and value getters answer from the copies and fail for a message that is
 * not a search entry. Arrays they return belong to the caller, together with their elements.
 */
#include "nsLDAPMessage.h"

#include <strings.h>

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
// Extended responses are treated as having no result part, so Init accepts them without parsing a
// code, texts or controls.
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
  // Init sets mCounted where it raises the count and InitFinal does neither, so the two calls stay
  // balanced.
  if (mCounted) mCounted->MessageGone();
}

nsresult nsLDAPMessage::Init(nsLDAPConnection* aConnection, LDAPMessage* aMsgHandle) {
  if (!aConnection || !aMsgHandle) return NS_ERROR_INVALID_ARG;
  mConnection = aConnection;
  mCounted = aConnection;
  // Counting and taking the handle come before the checks on the message, so the destructor undoes
  // both even for a message that Init rejects.
  aConnection->MessageMade();
  mMsgHandle = aMsgHandle;
  mConnectionHandle = aConnection->Handle();
  int type = ldap_msgtype(aMsgHandle);
  if (type == -1 || !IsKnownType(type)) return NS_ERROR_UNEXPECTED;
  if (type == LDAP_RES_SEARCH_ENTRY) return DecodeEntry();
  if (!HasResultPart(type)) return NS_OK;
  int code = 0;
  // The final 0 tells the library not to free the message, which stays with this object. rc tells
  // whether the parsing worked, code what the server answered: a refused request still gives NS_OK
  // here, with the refusal in mErrorCode.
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
  // The id lets InvokeMessageCallback find the operation, and the type is what GetType returns in
  // place of the library's.
  mSyntheticId = aMsgId;
  mSyntheticType = aType;
  mErrorCode = aCode;
}

nsresult nsLDAPMessage::DecodeEntry() {
  // The library's per-call results are used rather than the handle's error
  // code, which other calls on the handle may change meanwhile.
  BerElement* ber = nullptr;
  struct berval dn = {0, nullptr};
  int rc = ldap_get_dn_ber(mConnectionHandle, mMsgHandle, &ber, &dn);
  if (rc == LDAP_SUCCESS && dn.bv_val) mDn.assign(dn.bv_val, dn.bv_len);
  while (rc == LDAP_SUCCESS) {
    struct berval attr = {0, nullptr};
    BerVarray values = nullptr;
    rc = ldap_get_attribute_ber(mConnectionHandle, mMsgHandle, ber, &attr, &values);
    // The library signals the end of the attributes with success and a null name.
    if (rc != LDAP_SUCCESS || !attr.bv_val) {
      if (values) ber_memfree(values);
      break;
    }
    std::vector<std::string> list;
    // The values point into the message's own buffer, so they are copied and only the array is
    // freed.
    for (BerVarray v = values; v && v->bv_val; v++) list.emplace_back(v->bv_val, v->bv_len);
    if (values) ber_memfree(values);
    mAttributes.emplace_back(std::string(attr.bv_val, attr.bv_len), std::move(list));
  }
  // The 0 leaves the buffer alone, since it belongs to the message.
  if (ber) ber_free(ber, 0);
  int code = LDAPResultCode(rc);
  mDecoded = true;
  // An entry without attributes counts as undecodable, and GetAttributes then reports the decoding
  // error; running out of memory is kept apart as 90.
  if (code != 0 || mAttributes.empty()) mDecodeError = code == 90 ? 90 : 84;
  // An entry without a DN or attributes still reaches its listener, which
  // learns of the fault from the getters.
  return code == 90 ? NS_ERROR_OUT_OF_MEMORY : NS_OK;
}

const std::vector<std::string>* nsLDAPMessage::Values(const char* aAttr) const {
  // Names compare without regard to case, so "Mail" finds "mail". The returned pointer is good
  // only as long as this message.
  for (const auto& [name, values] : mAttributes)
    if (!strcasecmp(name.c_str(), aAttr)) return &values;
  return nullptr;
}

NS_IMETHODIMP nsLDAPMessage::GetDn(nsACString& aDn) {
  if (!mMsgHandle) return NS_ERROR_UNEXPECTED;
  // Only search entries are decoded up front; for another type the library is asked.
  if (!mDecoded) {
    char* dn = ldap_get_dn(mConnectionHandle, mMsgHandle);
    if (!dn) return LDAPHandleError(mConnectionHandle) == 84 ? NS_ERROR_LDAP_DECODING_ERROR : NS_ERROR_UNEXPECTED;
    aDn.assign(dn);
    ldap_memfree(dn);
    return NS_OK;
  }
  // A name read before a later attribute failed is still returned; only an empty one together with
  // an error fails.
  if (mDn.empty() && mDecodeError) return mDecodeError == 90 ? NS_ERROR_OUT_OF_MEMORY : NS_ERROR_LDAP_DECODING_ERROR;
  LDAP_LOG(PR_LOG_DEBUG, ("nsLDAPMessage::GetDn(): dn = '%s'", EscapeForLog(nsCString(mDn.c_str())).c_str()));
  aDn.assign(mDn);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetAttributes(uint32_t* aCount, char*** aAttributes) {
  if (!aCount || !aAttributes) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aAttributes = nullptr;
  if (!mMsgHandle || !mDecoded) return NS_ERROR_UNEXPECTED;
  if (mDecodeError) return mDecodeError == 90 ? NS_ERROR_OUT_OF_MEMORY : NS_ERROR_LDAP_DECODING_ERROR;
  uint32_t count = uint32_t(mAttributes.size());
  // count is at least 1 here, because an entry without attributes has mDecodeError set and was
  // turned away above.
  auto** names = static_cast<char**>(NS_Alloc(count * sizeof(char*)));
  if (!names) return NS_ERROR_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < count; i++) {
    names[i] = NS_strndup(mAttributes[i].first.data(), mAttributes[i].first.size());
    if (!names[i]) {
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, names);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = count;
  *aAttributes = names;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetValues(const char* aAttr, uint32_t* aCount, PRUnichar*** aValues) {
  if (!aAttr || !aCount || !aValues) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aValues = nullptr;
  if (!mMsgHandle || !mDecoded) return NS_ERROR_UNEXPECTED;
  const std::vector<std::string>* values = Values(aAttr);
  // As the library answers for an attribute the entry lacks.
  if (!values) return NS_ERROR_LDAP_DECODING_ERROR;
  uint32_t count = uint32_t(values->size());
  // An attribute without values still gets an array of one slot, which avoids a zero-byte
  // allocation; the count returned is 0.
  auto** out = static_cast<PRUnichar**>(NS_Alloc((count ? count : 1) * sizeof(PRUnichar*)));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < count; i++) {
    const char* bytes = (*values)[i].data();
    size_t length = (*values)[i].size();
    nsString wide;
    // Text that is not valid UTF-8 is widened byte by byte as Latin-1, so 0xE9 becomes U+00E9.
    if (IsUTF8(bytes, length)) {
      AppendUTF8toUTF16(bytes, length, wide);
    } else {
      for (size_t j = 0; j < length; j++) wide.push_back(PRUnichar(static_cast<unsigned char>(bytes[j])));
    }
    // The copy includes the terminating zero: three characters take (3 + 1) * 2 = 8 bytes.
    out[i] = static_cast<PRUnichar*>(nsMemory::Clone(wide.c_str(), (wide.size() + 1) * sizeof(PRUnichar)));
    if (!out[i]) {
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, out);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = count;
  *aValues = out;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetBinaryValues(const char* aAttr, uint32_t* aCount, nsILDAPBERValue*** aValues) {
  if (!aAttr || !aCount || !aValues) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aValues = nullptr;
  if (!mMsgHandle || !mDecoded) return NS_ERROR_UNEXPECTED;
  const std::vector<std::string>* values = Values(aAttr);
  if (!values) return NS_ERROR_LDAP_DECODING_ERROR;
  uint32_t count = uint32_t(values->size());
  auto** out = static_cast<nsILDAPBERValue**>(NS_Alloc((count ? count : 1) * sizeof(nsILDAPBERValue*)));
  nsresult rv = out ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  uint32_t made = 0;
  for (; NS_SUCCEEDED(rv) && made < count; made++) {
    nsCOMPtr<nsILDAPBERValue> value = new nsLDAPBERValue();
    rv = value->Set(uint32_t((*values)[made].size()), reinterpret_cast<const uint8_t*>((*values)[made].data()));
    // made has not been raised yet, so the cleanup releases only the finished values; the failed
    // one goes with its nsCOMPtr.
    if (NS_FAILED(rv)) break;
    value.forget(&out[made]);
  }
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
  // InvokeMessageCallback attaches the operation before it calls the listener, so a listener can
  // ask for it here.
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
  // A missing text, as in a result from InitFinal, reads as an empty string and not as a failure.
  aErrorMessage.assign(mErrorMessage ? mErrorMessage : "");
  return NS_OK;
}

NS_IMETHODIMP nsLDAPMessage::GetMatchedDn(nsACString& aMatchedDn) {
  aMatchedDn.assign(mMatchedDn ? mMatchedDn : "");
  return NS_OK;
}
