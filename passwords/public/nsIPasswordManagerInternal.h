// Looking a login up by its key.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IPASSWORDMANAGERINTERNAL_IID {0xa448531f, 0xdc92, 0x4dc1, {0x90, 0x12, 0xda, 0x84, 0x1f, 0xeb, 0xcb, 0xe0}}

class nsIPasswordManagerInternal : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPASSWORDMANAGERINTERNAL_IID)
  // The first login stored under exactly aHost whose user and password
  // equal the given ones (an empty one matches any). NS_ERROR_FAILURE when
  // none does, or for an empty host; the outs are then left alone.
  NS_IMETHOD FindPasswordEntry(const nsACString& aHost, const nsAString& aUser, const nsAString& aPassword,
                               nsACString& aHostFound, nsAString& aUserFound, nsAString& aPasswordFound) = 0;
  // Kept for the slots' sake; NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD ReservedOp4() = 0;
  NS_IMETHOD ReservedOp5() = 0;
  NS_IMETHOD ReservedOp6() = 0;
};
