// Ordered lists of XPCOM objects ("@zoduvid.ezu/array;1"). Elements may be
// held strongly or, when appended with aWeak = true, through a weak
// reference (the element must then support nsISupportsWeakReference);
// a weak element that has gone away reads back as NS_ERROR_FAILURE from
// QueryElementAt and is skipped by Enumerate. Not thread-safe: use one
// array on one thread at a time.
#pragma once
#include "nsCOMPtr.h"
#include "nsISimpleEnumerator.h"

#define NS_IARRAY_IID {0x93c1d67c, 0xa42b, 0x4ce7, {0xb5, 0x12, 0x9d, 0x90, 0x8c, 0xb0, 0x4d, 0x0a}}
#define NS_IMUTABLEARRAY_IID {0x6b9d6b82, 0x0d38, 0x44f2, {0xa2, 0x01, 0x27, 0x8f, 0x74, 0x5d, 0xab, 0xf2}}
#define NS_ARRAY_CID {0x62c7c51c, 0x8637, 0x4b80, {0xb4, 0xba, 0x9b, 0xd9, 0xf7, 0x59, 0x42, 0x52}}
#define NS_ARRAY_CONTRACTID "@zoduvid.ezu/array;1"

class nsIArray : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IARRAY_IID)
  NS_IMETHOD GetLength(uint32_t* aLength) = 0;
  // NS_ERROR_ILLEGAL_VALUE for an index past the end, NS_NOINTERFACE when
  // the element does not answer aIID.
  NS_IMETHOD QueryElementAt(uint32_t aIndex, REFNSIID aIID, void** aResult) = 0;
  // First index at or after aStartIndex holding aElement (pointer
  // identity of the nsISupports); NS_ERROR_FAILURE when absent.
  NS_IMETHOD IndexOf(uint32_t aStartIndex, nsISupports* aElement, uint32_t* aResult) = 0;
  // Enumerates a snapshot, so changing the array during a walk is safe.
  NS_IMETHOD Enumerate(nsISimpleEnumerator** aResult) = 0;
};

class nsIMutableArray : public nsIArray {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMUTABLEARRAY_IID)
  NS_IMETHOD AppendElement(nsISupports* aElement, PRBool aWeak) = 0;
  NS_IMETHOD RemoveElementAt(uint32_t aIndex) = 0;
  // aIndex may equal the length (append).
  NS_IMETHOD InsertElementAt(nsISupports* aElement, uint32_t aIndex, PRBool aWeak) = 0;
  // aIndex past the end grows the array with null elements.
  NS_IMETHOD ReplaceElementAt(nsISupports* aElement, uint32_t aIndex, PRBool aWeak) = 0;
  NS_IMETHOD Clear() = 0;
};

nsresult NS_NewArray(nsIMutableArray** aResult);
// A new array holding the given elements strongly, in order.
nsresult NS_NewArray(nsIMutableArray** aResult, const std::vector<nsCOMPtr<nsISupports>>& aElements);
