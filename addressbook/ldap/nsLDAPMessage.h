// One result message of a pending operation.
#pragma once
#include <ldap.h>

#include <string>
#include <utility>
#include <vector>

#include "nsCOMPtr.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"

class nsLDAPConnection;

class nsLDAPMessage final : public nsILDAPMessage {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDn(nsACString& aDn) override;
  NS_IMETHOD GetAttributes(uint32_t* aCount, char*** aAttributes) override;
  NS_IMETHOD GetValues(const char* aAttr, uint32_t* aCount, PRUnichar*** aValues) override;
  NS_IMETHOD GetOperation(nsILDAPOperation** aOperation) override;
  NS_IMETHOD GetErrorCode(int32_t* aErrorCode) override;
  NS_IMETHOD GetType(int32_t* aType) override;
  NS_IMETHOD UnimplementedA() override;
  NS_IMETHOD GetErrorMessage(nsACString& aErrorMessage) override;
  NS_IMETHOD GetMatchedDn(nsACString& aMatchedDn) override;
  NS_IMETHOD GetBinaryValues(const char* aAttr, uint32_t* aCount, nsILDAPBERValue*** aValues) override;

  nsLDAPMessage() = default;
  // Takes aMsgHandle (freed with the message) and parses its result part.
  nsresult Init(nsLDAPConnection* aConnection, LDAPMessage* aMsgHandle);
  // A final result the layer makes itself when the connection is lost or
  // garbled: no library message behind it.
  void InitFinal(nsLDAPConnection* aConnection, int32_t aMsgId, int32_t aType, int32_t aCode);
  int32_t SyntheticId() const { return mSyntheticId; }
  void SetOperation(nsILDAPOperation* aOperation) { mOperation = aOperation; }

 private:
  ~nsLDAPMessage() override;
  // An entry is read whole on the connection's thread, so the listener's
  // thread never uses the library handle the connection thread works on.
  nsresult DecodeEntry();
  const std::vector<std::string>* Values(const char* aAttr) const;

  LDAPMessage* mMsgHandle = nullptr;
  nsCOMPtr<nsILDAPOperation> mOperation;
  LDAP* mConnectionHandle = nullptr;
  nsCOMPtr<nsILDAPConnection> mConnection;
  nsLDAPConnection* mCounted = nullptr;  // told when this message goes
  int32_t mErrorCode = 0;
  char* mMatchedDn = nullptr;
  char* mErrorMessage = nullptr;
  char** mReferrals = nullptr;
  LDAPControl** mServerControls = nullptr;
  int32_t mSyntheticType = -1;
  int32_t mSyntheticId = -1;
  bool mDecoded = false;
  int32_t mDecodeError = 0;  // 84 or 90 when the entry could not be read
  std::string mDn;
  std::vector<std::pair<std::string, std::vector<std::string>>> mAttributes;
};
