/*
 * Implements an index-based list of strong references on top of a vector; null is accepted as an
 * element. Searches compare raw pointers, and the removing and replacing calls end up in
 * RemoveElementAt or ReplaceElementAt, which do the bounds check. Where a reference is dropped, it
 * is first moved or copied to a local, because the release may run a destructor that calls back
 * into this array.
 */
#include "nsSupportsArray.h"

NS_IMPL_ISUPPORTS(nsSupportsArray, nsISupportsArray, nsICollection)

NS_IMETHODIMP nsSupportsArray::Count(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = uint32_t(mElements.size());
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::GetElementAt(uint32_t aIndex, nsISupports** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aIndex >= mElements.size()) return NS_ERROR_ILLEGAL_VALUE;
  // A null element is returned as null with NS_OK, so success alone does not mean there is an
  // object.
  NS_IF_ADDREF(*aResult = mElements[aIndex]);
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::QueryElementAt(uint32_t aIndex, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aIndex >= mElements.size()) return NS_ERROR_ILLEGAL_VALUE;
  // Unlike GetElementAt, a null element is an error here, since there is nothing to query.
  if (!mElements[aIndex]) return NS_ERROR_NULL_POINTER;
  return mElements[aIndex]->QueryInterface(aIID, aResult);
}

NS_IMETHODIMP nsSupportsArray::SetElementAt(uint32_t aIndex, nsISupports* aElement) {
  return ReplaceElementAt(aElement, aIndex);
}

NS_IMETHODIMP nsSupportsArray::AppendElement(nsISupports* aElement) {
  mElements.emplace_back(aElement);
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::RemoveElement(nsISupports* aElement) {
  // Finds the first match; later duplicates stay in the list.
  int32_t index = IndexOf(aElement);
  if (index < 0) return NS_ERROR_FAILURE;
  return RemoveElementAt(uint32_t(index));
}

NS_IMETHODIMP nsSupportsArray::Enumerate(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  return NS_NewArrayEnumerator(aResult, mElements);
}

NS_IMETHODIMP nsSupportsArray::Clear() {
  std::vector<nsCOMPtr<nsISupports>> old;
  // The array is already empty when old goes out of scope and releases the elements.
  old.swap(mElements);
  return NS_OK;
}

NS_IMETHODIMP_(int32_t) nsSupportsArray::IndexOf(nsISupports* aElement) {
  // Pointer identity, without QueryInterface: another interface pointer of the same object may not
  // match.
  for (size_t i = 0; i < mElements.size(); i++)
    if (mElements[i] == aElement) return int32_t(i);
  return -1;
}

NS_IMETHODIMP nsSupportsArray::GetIndexOf(nsISupports* aElement, int32_t* aResult) {
  // A missing element is not an error here: the result is -1 with NS_OK.
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = IndexOf(aElement);
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::InsertElementAt(nsISupports* aElement, uint32_t aIndex) {
  // An index equal to the size is allowed and appends: with 3 elements, 3 is accepted and 4 is
  // refused.
  if (aIndex > mElements.size()) return NS_ERROR_ILLEGAL_VALUE;
  mElements.insert(mElements.begin() + aIndex, nsCOMPtr<nsISupports>(aElement));
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::ReplaceElementAt(nsISupports* aElement, uint32_t aIndex) {
  if (aIndex >= mElements.size()) return NS_ERROR_ILLEGAL_VALUE;
  // Keeps the replaced element alive until the slot holds the new one.
  nsCOMPtr<nsISupports> old = mElements[aIndex];
  mElements[aIndex] = aElement;
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::RemoveElementAt(uint32_t aIndex) {
  if (aIndex >= mElements.size()) return NS_ERROR_ILLEGAL_VALUE;
  // Delays the last release until erase has closed the gap.
  nsCOMPtr<nsISupports> old = mElements[aIndex];
  mElements.erase(mElements.begin() + aIndex);
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::RemoveLastElement(nsISupports* aElement) {
  // Testing before decrementing lets an unsigned index stop at zero: size 3 visits 2, 1, 0 and
  // size 0 visits nothing.
  for (size_t i = mElements.size(); i-- > 0;)
    if (mElements[i] == aElement) return RemoveElementAt(uint32_t(i));
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsSupportsArray::AppendElements(nsISupportsArray* aElements) {
  NS_ENSURE_ARG_POINTER(aElements);
  uint32_t count = 0;
  aElements->Count(&count);
  // Read all first: aElements may be this array.
  std::vector<nsCOMPtr<nsISupports>> add;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> element;
    aElements->GetElementAt(i, getter_AddRefs(element));
    add.push_back(element);
  }
  // Appending [a, b] to itself gives [a, b, a, b], as the count was taken before the insertion.
  mElements.insert(mElements.end(), add.begin(), add.end());
  return NS_OK;
}

NS_IMETHODIMP nsSupportsArray::Clone(nsISupportsArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsSupportsArray* copy = new (std::nothrow) nsSupportsArray();
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  // A shallow copy: the new list takes its own references to the same objects.
  copy->mElements = mElements;
  NS_ADDREF(*aResult = copy);
  return NS_OK;
}

nsresult NS_NewISupportsArray(nsISupportsArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsSupportsArray* array = new (std::nothrow) nsSupportsArray();
  if (!array) return NS_ERROR_OUT_OF_MEMORY;
  NS_ADDREF(*aResult = array);
  return NS_OK;
}
