// An ordered list of UTF-16 strings the compose window passes recipient
// lists around in ("@zoduvid.ezu/messengercompose/recipientarray;1").
#pragma once
#include "nsISupports.h"

#define NS_IMSGRECIPIENTARRAY_IID {0x9f8b6a14, 0x3c2d, 0x4e57, {0xb1, 0x0e, 0x6a, 0x7d, 0x24, 0xc9, 0x85, 0x13}}
#define NS_MSGRECIPIENTARRAY_CID {0x9f8b6a15, 0x3c2d, 0x4e57, {0xb1, 0x0e, 0x6a, 0x7d, 0x24, 0xc9, 0x85, 0x13}}
#define NS_MSGRECIPIENTARRAY_CONTRACTID "@zoduvid.ezu/messengercompose/recipientarray;1"

class nsIMsgRecipientArray : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGRECIPIENTARRAY_IID)
  // An NS_Alloc'ed copy; "" for an index outside the list.
  NS_IMETHOD StringAt(PRInt32 aIndex, PRUnichar** aResult) = 0;
  NS_IMETHOD AppendString(const PRUnichar* aString, PRBool* aResult) = 0;
  NS_IMETHOD RemoveStringAt(PRInt32 aIndex, PRBool* aResult) = 0;
  NS_IMETHOD Clear() = 0;
  NS_IMETHOD GetCount(PRInt32* aResult) = 0;
};
