#include "nsArray.h"
#include "nsIWeakReference.h"

NS_IMPL_ISUPPORTS(nsArray, nsIMutableArray, nsIArray)

nsresult nsArray::MakeSlot(nsISupports* aElement, PRBool aWeak, Slot& aSlot) {
  if (aWeak && aElement) {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIWeakReference> weak = do_GetWeakReference(aElement, &rv);
    if (NS_FAILED(rv) || !weak) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    aSlot.mWeak = weak;
  } else {
    aSlot.mStrong = aElement;
  }
  return NS_OK;
}

already_AddRefed<nsISupports> nsArray::Resolve(const Slot& aSlot) const {
  nsCOMPtr<nsISupports> element;
  if (aSlot.mWeak) element = do_QueryReferent(aSlot.mWeak);
  else element = aSlot.mStrong;
  return element.forget();
}

NS_IMETHODIMP nsArray::GetLength(uint32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = uint32_t(mSlots.size());
  return NS_OK;
}

NS_IMETHODIMP nsArray::QueryElementAt(uint32_t aIndex, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aIndex >= mSlots.size()) return NS_ERROR_ILLEGAL_VALUE;
  nsCOMPtr<nsISupports> element = Resolve(mSlots[aIndex]);
  if (!element) return mSlots[aIndex].mWeak ? NS_ERROR_FAILURE : NS_ERROR_NULL_POINTER;
  return element->QueryInterface(aIID, aResult);
}

NS_IMETHODIMP nsArray::IndexOf(uint32_t aStartIndex, nsISupports* aElement, uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // Compare canonical nsISupports pointers so any interface of the same
  // object matches.
  nsCOMPtr<nsISupports> wanted = do_QueryInterface(aElement);
  for (size_t i = aStartIndex; i < mSlots.size(); i++) {
    nsCOMPtr<nsISupports> element = Resolve(mSlots[i]);
    nsCOMPtr<nsISupports> canonical = do_QueryInterface(element);
    if (canonical == wanted) {
      *aResult = uint32_t(i);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsArray::Enumerate(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::vector<nsCOMPtr<nsISupports>> items;
  items.reserve(mSlots.size());
  for (const Slot& slot : mSlots) {
    nsCOMPtr<nsISupports> element = Resolve(slot);
    if (element || !slot.mWeak) items.push_back(element);
  }
  return NS_NewArrayEnumerator(aResult, items);
}

NS_IMETHODIMP nsArray::AppendElement(nsISupports* aElement, PRBool aWeak) {
  Slot slot;
  nsresult rv = MakeSlot(aElement, aWeak, slot);
  if (NS_FAILED(rv)) return rv;
  mSlots.push_back(std::move(slot));
  return NS_OK;
}

NS_IMETHODIMP nsArray::RemoveElementAt(uint32_t aIndex) {
  if (aIndex >= mSlots.size()) return NS_ERROR_ILLEGAL_VALUE;
  mSlots.erase(mSlots.begin() + aIndex);
  return NS_OK;
}

NS_IMETHODIMP nsArray::InsertElementAt(nsISupports* aElement, uint32_t aIndex, PRBool aWeak) {
  if (aIndex > mSlots.size()) return NS_ERROR_ILLEGAL_VALUE;
  Slot slot;
  nsresult rv = MakeSlot(aElement, aWeak, slot);
  if (NS_FAILED(rv)) return rv;
  mSlots.insert(mSlots.begin() + aIndex, std::move(slot));
  return NS_OK;
}

NS_IMETHODIMP nsArray::ReplaceElementAt(nsISupports* aElement, uint32_t aIndex, PRBool aWeak) {
  Slot slot;
  nsresult rv = MakeSlot(aElement, aWeak, slot);
  if (NS_FAILED(rv)) return rv;
  if (aIndex >= mSlots.size()) mSlots.resize(size_t(aIndex) + 1);
  mSlots[aIndex] = std::move(slot);
  return NS_OK;
}

NS_IMETHODIMP nsArray::Clear() {
  // Move out first: releasing an element may call back into the array.
  std::vector<Slot> old;
  old.swap(mSlots);
  return NS_OK;
}

nsresult NS_NewArray(nsIMutableArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsArray* array = new (std::nothrow) nsArray();
  if (!array) return NS_ERROR_OUT_OF_MEMORY;
  NS_ADDREF(*aResult = array);
  return NS_OK;
}

nsresult NS_NewArray(nsIMutableArray** aResult, const std::vector<nsCOMPtr<nsISupports>>& aElements) {
  nsresult rv = NS_NewArray(aResult);
  if (NS_FAILED(rv)) return rv;
  for (const auto& element : aElements) (*aResult)->AppendElement(element, PR_FALSE);
  return NS_OK;
}
