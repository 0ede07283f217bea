/*
 * Implements the value objects that carry bytes between XPCOM callers and the LDAP C library. A
 * control's value typically starts in the DER encoder, leaves it through GetAsValue as a byte
 * value, is set on a control, and ToLDAPControl copies it into a library struct. Modifications
 * hold arrays of byte values, which ToBervals copies into a library list. Two allocators meet
 * here: buffers exchanged between components use NS_Free, while those given to the library come
 * from the ber_ functions. The modification guards its fields with a mutex; the other classes have
 * no locking. The protocol handler turns a spec into a URL object.
 */
#include "nsLDAPValues.h"

#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsILDAPURL.h"
#include "nsMemory.h"

// ---- byte values

NS_IMPL_ISUPPORTS(nsLDAPBERValue, nsILDAPBERValue)

nsLDAPBERValue::~nsLDAPBERValue() { NS_Free(mValue); }

// The old bytes go first, so after any failure the value is empty rather than unchanged. A length
// of 0 succeeds without looking at aBytes; a length of 3 with null aBytes fails, and the old value
// is gone.
NS_IMETHODIMP nsLDAPBERValue::Set(uint32_t aLength, const uint8_t* aBytes) {
  NS_Free(mValue);
  mValue = nullptr;
  mSize = 0;
  if (!aLength) return NS_OK;
  if (!aBytes) return NS_ERROR_NULL_POINTER;
  mValue = static_cast<uint8_t*>(nsMemory::Clone(aBytes, aLength));
  if (!mValue) return NS_ERROR_OUT_OF_MEMORY;
  mSize = aLength;
  return NS_OK;
}

// Stores the encoded bytes without a terminator, so a two-byte character such as U+00E9 gives a
// length of 2.
NS_IMETHODIMP nsLDAPBERValue::SetFromUTF8(const nsACString& aValue) {
  return Set(uint32_t(aValue.size()), reinterpret_cast<const uint8_t*>(aValue.data()));
}

// An empty value is a success with null and 0, so callers must test the length before using the
// pointer. The length is written last and is nonzero only when a buffer was really returned.
NS_IMETHODIMP nsLDAPBERValue::Get(uint32_t* aLength, uint8_t** aBytes) {
  if (!aLength || !aBytes) return NS_ERROR_NULL_POINTER;
  *aLength = 0;
  *aBytes = nullptr;
  if (!mSize) return NS_OK;
  *aBytes = static_cast<uint8_t*>(nsMemory::Clone(mValue, mSize));
  if (!*aBytes) return NS_ERROR_OUT_OF_MEMORY;
  *aLength = mSize;
  return NS_OK;
}

// ---- controls

NS_IMPL_ISUPPORTS(nsLDAPControl, nsILDAPControl)

NS_IMETHODIMP nsLDAPControl::GetOid(nsACString& aOid) {
  aOid = mOid;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPControl::SetOid(const nsACString& aOid) {
  mOid = aOid;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPControl::GetValue(nsILDAPBERValue** aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  // The control may have no value, in which case the caller gets null and NS_OK. Otherwise it gets
  // a reference to the same object, not a copy.
  NS_IF_ADDREF(*aValue = mValue);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPControl::SetValue(nsILDAPBERValue* aValue) {
  mValue = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPControl::GetIsCritical(PRBool* aIsCritical) {
  if (!aIsCritical) return NS_ERROR_NULL_POINTER;
  *aIsCritical = mIsCritical;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPControl::SetIsCritical(PRBool aIsCritical) {
  mIsCritical = aIsCritical;
  return NS_OK;
}

// The caller owns the result, which shares no memory with this object. aControl must not be null,
// as it is written before anything else.
nsresult nsLDAPControl::ToLDAPControl(LDAPControl** aControl) {
  *aControl = nullptr;
  // Zeroed memory lets ldap_control_free work on a half-built control, and leaves the value
  // pointer null when mValue is not set.
  auto* ctl = static_cast<LDAPControl*>(ber_memcalloc(1, sizeof(LDAPControl)));
  if (!ctl) return NS_ERROR_OUT_OF_MEMORY;
  ctl->ldctl_oid = ber_strdup(mOid.c_str());
  if (!ctl->ldctl_oid) {
    ldap_control_free(ctl);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  ctl->ldctl_iscritical = mIsCritical ? 1 : 0;
  if (mValue) {
    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    nsresult rv = mValue->Get(&length, &bytes);
    // A value object that is present but empty is refused; a control without a value leaves mValue
    // null instead.
    if (NS_SUCCEEDED(rv) && !length) rv = NS_ERROR_NOT_IMPLEMENTED;
    if (NS_SUCCEEDED(rv)) {
      // The library will free this buffer, so it needs the library's allocator; the NS_ buffer
      // from Get cannot be handed over directly.
      ctl->ldctl_value.bv_val = static_cast<char*>(ber_memalloc(length));
      if (!ctl->ldctl_value.bv_val) rv = NS_ERROR_OUT_OF_MEMORY;
    }
    if (NS_FAILED(rv)) {
      NS_Free(bytes);
      ldap_control_free(ctl);
      return rv;
    }
    std::memcpy(ctl->ldctl_value.bv_val, bytes, length);
    ctl->ldctl_value.bv_len = length;
    NS_Free(bytes);
  }
  *aControl = ctl;
  return NS_OK;
}

// ---- the DER encoder

NS_IMPL_ISUPPORTS(nsLDAPBERElement, nsILDAPBERElement)

nsLDAPBERElement::~nsLDAPBERElement() {
  if (mElement) ber_free(mElement, 1);
}

// Must succeed before any other call, as the rest return NS_ERROR_NOT_INITIALIZED without an
// encoder. Calling it again discards what was encoded so far. Decoding an existing value is not
// supported, and asking for it leaves the current encoder alone.
NS_IMETHODIMP nsLDAPBERElement::Init(nsILDAPBERValue* aValue) {
  if (aValue) return NS_ERROR_NOT_IMPLEMENTED;
  if (mElement) ber_free(mElement, 1);
  mElement = ber_alloc_t(LBER_USE_DER);
  return mElement ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Appends tag, length and contents. With tag 0x04 the string "abc" becomes 04 03 61 62 63, and
// aBytesWritten is 5. On failure aBytesWritten is left untouched.
NS_IMETHODIMP nsLDAPBERElement::PutString(const nsACString& aString, uint32_t aTag, uint32_t* aBytesWritten) {
  if (!mElement) return NS_ERROR_NOT_INITIALIZED;
  if (!aBytesWritten) return NS_ERROR_NULL_POINTER;
  int i = ber_put_ostring(mElement, aString.data(), ber_len_t(aString.size()), ber_tag_t(aTag));
  if (i < 0) return NS_ERROR_FAILURE;
  *aBytesWritten = uint32_t(i);
  return NS_OK;
}

// Opens a set that later PutString calls fill; PutSet must close it, since its length is known
// only then.
NS_IMETHODIMP nsLDAPBERElement::StartSet(uint32_t aTag) {
  if (!mElement) return NS_ERROR_NOT_INITIALIZED;
  return ber_start_set(mElement, ber_tag_t(aTag)) < 0 ? NS_ERROR_FAILURE : NS_OK;
}

NS_IMETHODIMP nsLDAPBERElement::PutSet(uint32_t* aBytesWritten) {
  if (!mElement) return NS_ERROR_NOT_INITIALIZED;
  if (!aBytesWritten) return NS_ERROR_NULL_POINTER;
  int i = ber_put_set(mElement);
  if (i < 0) return NS_ERROR_FAILURE;
  *aBytesWritten = uint32_t(i);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPBERElement::GetAsValue(nsILDAPBERValue** aValue) {
  if (!mElement) return NS_ERROR_NOT_INITIALIZED;
  if (!aValue) return NS_ERROR_NULL_POINTER;
  *aValue = nullptr;
  struct berval* bv = nullptr;
  // ber_flatten makes a copy, so the encoder keeps its contents. It also fails while a set is
  // still open, and that too comes back as NS_ERROR_OUT_OF_MEMORY.
  if (ber_flatten(mElement, &bv) < 0 || !bv) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsILDAPBERValue> value = new nsLDAPBERValue();
  nsresult rv = value->Set(uint32_t(bv->bv_len), reinterpret_cast<const uint8_t*>(bv->bv_val));
  ber_bvfree(bv);
  if (NS_FAILED(rv)) return rv;
  value.forget(aValue);
  return NS_OK;
}

// ---- modifications

NS_IMPL_ISUPPORTS(nsLDAPModification, nsILDAPModification)

NS_IMETHODIMP nsLDAPModification::GetOperation(int32_t* aOperation) {
  if (!aOperation) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  *aOperation = mOperation;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPModification::SetOperation(int32_t aOperation) {
  std::lock_guard<std::mutex> lock(mLock);
  mOperation = aOperation;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPModification::GetType(nsACString& aType) {
  std::lock_guard<std::mutex> lock(mLock);
  aType = mType;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPModification::SetType(const nsACString& aType) {
  std::lock_guard<std::mutex> lock(mLock);
  mType = aType;
  return NS_OK;
}

// Returns the live array, not a snapshot: a later SetValues changes what the caller holds.
NS_IMETHODIMP nsLDAPModification::GetValues(nsIArray** aValues) {
  if (!aValues) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  *aValues = nullptr;
  if (!mValues) return NS_ERROR_NOT_INITIALIZED;
  NS_ADDREF(*aValues = mValues);
  return NS_OK;
}

// The caller must hold mLock. An existing array is emptied and reused, so mValues is non-null
// whenever this succeeds.
nsresult nsLDAPModification::ResetValues() {
  if (mValues) return mValues->Clear();
  return NS_NewArray(getter_AddRefs(mValues));
}

// Copies the list but shares its elements. If an element fails, those appended before it stay in
// place.
NS_IMETHODIMP nsLDAPModification::SetValues(nsIArray* aValues) {
  if (!aValues) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  nsresult rv = ResetValues();
  if (NS_FAILED(rv)) return rv;
  uint32_t n = 0;
  rv = aValues->GetLength(&n);
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsISupports> element;
    // Any nsISupports is accepted here; ToBervals is where an element that is not an
    // nsILDAPBERValue makes the call fail.
    rv = aValues->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(element));
    if (NS_FAILED(rv)) return rv;
    // PR_FALSE asks for a strong reference, so the elements live as long as the array holds them.
    rv = mValues->AppendElement(element, PR_FALSE);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsLDAPModification::SetUpModification(int32_t aOperation, const nsACString& aType,
                                                    nsIArray* aValues) {
  // Runs before the lock is taken because SetValues locks mLock itself and std::mutex is not
  // recursive; the reverse order would deadlock. The operation and type are stored even when this
  // fails, and rv still reports the failure.
  nsresult rv = SetValues(aValues);
  std::lock_guard<std::mutex> lock(mLock);
  mOperation = aOperation;
  mType = aType;
  return rv;
}

// Does all its work under one lock, so it uses ResetValues directly instead of SetValues, which
// would lock again.
NS_IMETHODIMP nsLDAPModification::SetUpModificationOneValue(int32_t aOperation, const nsACString& aType,
                                                            nsILDAPBERValue* aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  mOperation = aOperation;
  mType = aType;
  nsresult rv = ResetValues();
  if (NS_FAILED(rv)) return rv;
  return mValues->AppendElement(aValue, PR_FALSE);
}

// Goes through GetValues, so a modification whose values were never set fails with
// NS_ERROR_NOT_INITIALIZED, while an empty array gives a list holding just the terminator.
nsresult nsLDAPModification::ToBervals(nsILDAPModification* aModification, struct berval*** aList) {
  *aList = nullptr;
  nsCOMPtr<nsIArray> values;
  nsresult rv = aModification->GetValues(getter_AddRefs(values));
  if (NS_FAILED(rv)) return rv;
  uint32_t n = 0;
  rv = values->GetLength(&n);
  if (NS_FAILED(rv)) return rv;
  // The extra zeroed slot is the terminator: two values need three slots, the last one NULL.
  // Zeroing also lets ber_bvecfree stop at the first unfilled slot after an error.
  auto** list = static_cast<struct berval**>(ber_memcalloc(n + 1, sizeof(struct berval*)));
  if (!list) return NS_ERROR_OUT_OF_MEMORY;
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsILDAPBERValue> value;
    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    rv = values->QueryElementAt(i, NS_GET_IID(nsILDAPBERValue), getter_AddRefs(value));
    if (NS_SUCCEEDED(rv)) rv = value->Get(&length, &bytes);
    if (NS_SUCCEEDED(rv)) {
      list[i] = static_cast<struct berval*>(ber_memcalloc(1, sizeof(struct berval)));
      // An empty value keeps its entry, with a null bv_val and a bv_len of 0, so that list
      // positions match the array.
      if (list[i] && length) {
        list[i]->bv_val = static_cast<char*>(ber_memalloc(length));
        if (list[i]->bv_val) {
          std::memcpy(list[i]->bv_val, bytes, length);
          list[i]->bv_len = length;
        }
      }
      if (!list[i] || (length && !list[i]->bv_val)) rv = NS_ERROR_OUT_OF_MEMORY;
    }
    NS_Free(bytes);
    if (NS_FAILED(rv)) {
      ber_bvecfree(list);
      // Any failure inside the loop is reported with this code, including an element of the wrong
      // type.
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aList = list;
  return NS_OK;
}

// ---- the protocol handler

NS_IMPL_ISUPPORTS(nsLDAPProtocolHandler, nsIProtocolHandler)

NS_IMETHODIMP nsLDAPProtocolHandler::GetScheme(nsACString& aScheme) {
  aScheme.assign("ldap");
  return NS_OK;
}
NS_IMETHODIMP nsLDAPProtocolHandler::GetDefaultPort(int32_t* aPort) {
  if (!aPort) return NS_ERROR_NULL_POINTER;
  *aPort = 389;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPProtocolHandler::GetProtocolFlags(uint32_t* aFlags) {
  if (!aFlags) return NS_ERROR_NULL_POINTER;
  *aFlags = URI_NORELATIVE | URI_DANGEROUS_TO_LOAD;
  return NS_OK;
}
// The charset and base URI are ignored, so aSpec must be absolute. SetSpec does the parsing, and
// if it rejects the spec aResult stays null.
NS_IMETHODIMP nsLDAPProtocolHandler::NewURI(const nsACString& aSpec, const char*, nsIURI*, nsIURI** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  // Adds the caller's own reference; the one held by url is dropped on return.
  NS_ADDREF(*aResult = url);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPProtocolHandler::NewChannel(nsIURI*, nsIChannel**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsLDAPProtocolHandler::AllowPort(int32_t aPort, const char*, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = aPort == 389 || aPort == 636;
  return NS_OK;
}
