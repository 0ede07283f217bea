// The small components of the LDAP layer: byte values, controls, the DER
// encoder, modifications and the protocol handler.
#pragma once
#include <ldap.h>

#include <mutex>

#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIIOService.h"
#include "nsILDAPBERElement.h"
#include "nsILDAPBERValue.h"
#include "nsILDAPControl.h"
#include "nsILDAPModification.h"

// Owns a private copy of its bytes. mValue is null exactly when mSize is 0, and Set and Get both
// rely on that pairing.
class nsLDAPBERValue final : public nsILDAPBERValue {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Set(uint32_t aLength, const uint8_t* aBytes) override;
  // Goes through Set, so it replaces the value under the same rules.
  NS_IMETHOD SetFromUTF8(const nsACString& aValue) override;
  NS_IMETHOD Get(uint32_t* aLength, uint8_t** aBytes) override;

 private:
  ~nsLDAPBERValue() override;
  uint8_t* mValue = nullptr;
  uint32_t mSize = 0;
};

// Plain storage until ToLDAPControl builds the library struct, so later changes to this object do
// not reach a struct already built.
class nsLDAPControl final : public nsILDAPControl {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetOid(nsACString& aOid) override;
  NS_IMETHOD SetOid(const nsACString& aOid) override;
  NS_IMETHOD GetValue(nsILDAPBERValue** aValue) override;
  NS_IMETHOD SetValue(nsILDAPBERValue* aValue) override;
  NS_IMETHOD GetIsCritical(PRBool* aIsCritical) override;
  NS_IMETHOD SetIsCritical(PRBool aIsCritical) override;

  // A library control (free with ldap_control_free); a value must not be empty.
  nsresult ToLDAPControl(LDAPControl** aControl);

 private:
  ~nsLDAPControl() override = default;
  // Shared with whoever set it, and null when the control has no value. Its bytes are read only at
  // conversion time.
  nsCOMPtr<nsILDAPBERValue> mValue;
  PRBool mIsCritical = PR_FALSE;
  nsCString mOid;
};

// Wraps one library encoder that grows with each Put call.
class nsLDAPBERElement final : public nsILDAPBERElement {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsILDAPBERValue* aValue) override;
  NS_IMETHOD PutString(const nsACString& aString, uint32_t aTag, uint32_t* aBytesWritten) override;
  NS_IMETHOD StartSet(uint32_t aTag) override;
  NS_IMETHOD PutSet(uint32_t* aBytesWritten) override;
  NS_IMETHOD GetAsValue(nsILDAPBERValue** aValue) override;

 private:
  ~nsLDAPBERElement() override;
  // Owned here; null until Init succeeds, and each other method checks for that.
  BerElement* mElement = nullptr;
};

// Its accessors may be called from several threads, as each takes mLock before touching a field.
class nsLDAPModification final : public nsILDAPModification {
 public:
  NS_DECL_ISUPPORTS
  nsresult Init() { return NS_OK; }
  NS_IMETHOD GetOperation(int32_t* aOperation) override;
  NS_IMETHOD SetOperation(int32_t aOperation) override;
  NS_IMETHOD GetType(nsACString& aType) override;
  NS_IMETHOD SetType(const nsACString& aType) override;
  NS_IMETHOD GetValues(nsIArray** aValues) override;
  NS_IMETHOD SetValues(nsIArray* aValues) override;
  NS_IMETHOD SetUpModification(int32_t aOperation, const nsACString& aType, nsIArray* aValues) override;
  NS_IMETHOD SetUpModificationOneValue(int32_t aOperation, const nsACString& aType,
                                       nsILDAPBERValue* aValue) override;

  // The values as a NULL-terminated list for the library (ber_bvecfree).
  static nsresult ToBervals(nsILDAPModification* aModification, struct berval*** aList);

 private:
  ~nsLDAPModification() override = default;
  nsresult ResetValues();  // under mLock
  int32_t mOperation = MOD_ADD;
  nsCString mType;
  // Null until values are first set, which GetValues reports as an error. After that the same
  // array is reused.
  nsCOMPtr<nsIMutableArray> mValues;
  // Not recursive: a method holding it must not call another public method of the same object.
  std::mutex mLock;
};

// Keeps no state, so one instance can serve every caller.
class nsLDAPProtocolHandler final : public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER

 private:
  ~nsLDAPProtocolHandler() override = default;
};
