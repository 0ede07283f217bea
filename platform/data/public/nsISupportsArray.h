// The older list of objects ("@zoduvid.ezu/supports-array;1"), always
// holding strong references. Indexes are 32-bit; out-of-range indexes
// give NS_ERROR_ILLEGAL_VALUE and never touch memory. Not thread-safe.
#pragma once
#include "nsCOMPtr.h"
#include "nsISimpleEnumerator.h"

#define NS_ICOLLECTION_IID {0xfef888b2, 0x84d9, 0x47b7, {0xb9, 0x3c, 0x59, 0xd1, 0x23, 0xb3, 0xcf, 0xae}}
#define NS_ISUPPORTSARRAY_IID {0x7e58c8e6, 0x3773, 0x4348, {0x9b, 0xd1, 0x14, 0x0e, 0x69, 0xf4, 0x29, 0x74}}
#define NS_SUPPORTSARRAY_CID {0xe13a90b5, 0xd5f1, 0x40a0, {0xa8, 0x79, 0x6b, 0xa2, 0x88, 0x23, 0xcd, 0xcb}}
#define NS_SUPPORTSARRAY_CONTRACTID "@zoduvid.ezu/supports-array;1"

class nsICollection : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOLLECTION_IID)
  NS_IMETHOD Count(uint32_t* aResult) = 0;
  NS_IMETHOD GetElementAt(uint32_t aIndex, nsISupports** aResult) = 0;
  NS_IMETHOD QueryElementAt(uint32_t aIndex, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD SetElementAt(uint32_t aIndex, nsISupports* aElement) = 0;
  NS_IMETHOD AppendElement(nsISupports* aElement) = 0;
  // Removes the first occurrence; NS_ERROR_FAILURE when absent.
  NS_IMETHOD RemoveElement(nsISupports* aElement) = 0;
  // Enumerates a snapshot of the elements.
  NS_IMETHOD Enumerate(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD Clear() = 0;
};

class nsISupportsArray : public nsICollection {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUPPORTSARRAY_IID)
  // -1 when absent.
  NS_IMETHOD_(int32_t) IndexOf(nsISupports* aElement) = 0;
  NS_IMETHOD GetIndexOf(nsISupports* aElement, int32_t* aResult) = 0;
  // aIndex may equal the count (append).
  NS_IMETHOD InsertElementAt(nsISupports* aElement, uint32_t aIndex) = 0;
  NS_IMETHOD ReplaceElementAt(nsISupports* aElement, uint32_t aIndex) = 0;
  NS_IMETHOD RemoveElementAt(uint32_t aIndex) = 0;
  NS_IMETHOD RemoveLastElement(nsISupports* aElement) = 0;
  NS_IMETHOD AppendElements(nsISupportsArray* aElements) = 0;
  NS_IMETHOD Clone(nsISupportsArray** aResult) = 0;
};

nsresult NS_NewISupportsArray(nsISupportsArray** aResult);
