// A UTF-16 string preference whose default may name a string bundle.
#pragma once
#include "nsISupports.h"

#define NS_IPREFLOCALIZEDSTRING_IID {0x1ef18c67, 0x34c8, 0x49ba, {0x97, 0x8a, 0x05, 0xec, 0xea, 0xdf, 0x40, 0x46}}
#define NS_PREFLOCALIZEDSTRING_CID {0x4fb7bff9, 0x85f3, 0x4938, {0x91, 0xd7, 0x05, 0x72, 0xd9, 0x45, 0xde, 0x97}}
#define NS_PREFLOCALIZEDSTRING_CONTRACTID "@zoduvid.ezu/pref-localizedstring;1"

class nsIPrefLocalizedString : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPREFLOCALIZEDSTRING_IID)
  // The caller frees the copy with NS_Free.
  NS_IMETHOD GetData(PRUnichar** aData) = 0;
  NS_IMETHOD SetData(const PRUnichar* aData) = 0;
  NS_IMETHOD SetDataWithLength(PRUint32 aLength, const PRUnichar* aData) = 0;
  NS_IMETHOD ToString(PRUnichar** aResult) = 0;
};
