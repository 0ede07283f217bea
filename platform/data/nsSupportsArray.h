// The strong list behind "@zoduvid.ezu/supports-array;1".
#pragma once
#include <vector>
#include "nsISupportsArray.h"

// Declares a reference-counted list that exposes its vector solely through nsISupportsArray calls.
// Positions are unsigned on input, while searches answer with a signed index so that -1 can mean
// not found.
class nsSupportsArray final : public nsISupportsArray {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Count(uint32_t* aResult) override;
  NS_IMETHOD GetElementAt(uint32_t aIndex, nsISupports** aResult) override;
  NS_IMETHOD QueryElementAt(uint32_t aIndex, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD SetElementAt(uint32_t aIndex, nsISupports* aElement) override;
  NS_IMETHOD AppendElement(nsISupports* aElement) override;
  NS_IMETHOD RemoveElement(nsISupports* aElement) override;
  NS_IMETHOD Enumerate(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD Clear() override;
  NS_IMETHOD_(int32_t) IndexOf(nsISupports* aElement) override;
  NS_IMETHOD GetIndexOf(nsISupports* aElement, int32_t* aResult) override;
  NS_IMETHOD InsertElementAt(nsISupports* aElement, uint32_t aIndex) override;
  NS_IMETHOD ReplaceElementAt(nsISupports* aElement, uint32_t aIndex) override;
  NS_IMETHOD RemoveElementAt(uint32_t aIndex) override;
  NS_IMETHOD RemoveLastElement(nsISupports* aElement) override;
  NS_IMETHOD AppendElements(nsISupportsArray* aElements) override;
  NS_IMETHOD Clone(nsISupportsArray** aResult) override;

 private:
  // Private, so instances must be created on the heap and end through Release.
  ~nsSupportsArray() override = default;
  // Each non-null slot owns one reference. Duplicates are allowed, and each copy holds a reference
  // of its own.
  std::vector<nsCOMPtr<nsISupports>> mElements;
};
