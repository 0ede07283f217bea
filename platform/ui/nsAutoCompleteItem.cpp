/*
 * Stores one suggestion's fields and hands them back through getters and setters. Comment and
 * class name are optional: a null passed to the setter clears the field, and the getter then gives
 * null with NS_OK.
 */
#include "nsAutoCompleteItem.h"

#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsAutoCompleteItem, nsIAutoCompleteItem)

NS_IMETHODIMP nsAutoCompleteItem::GetValue(nsAString& aValue) {
  aValue = mValue;
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteItem::SetValue(const nsAString& aValue) {
  mValue = aValue;
  return NS_OK;
}

// The caller receives its own copy and must free it. Null with NS_OK means no comment is set; null
// with an error means the copy failed. An empty comment comes back as an empty string, not null.
NS_IMETHODIMP nsAutoCompleteItem::GetComment(PRUnichar** aComment) {
  NS_ENSURE_ARG_POINTER(aComment);
  *aComment = nullptr;
  if (!mComment) return NS_OK;
  *aComment = NS_strdup(mComment->get());
  return *aComment ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsAutoCompleteItem::SetComment(const PRUnichar* aComment) {
  if (aComment) mComment = nsString(aComment);
  else mComment.reset();
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteItem::GetClassName(char** aClassName) {
  NS_ENSURE_ARG_POINTER(aClassName);
  *aClassName = nullptr;
  if (!mClassName) return NS_OK;
  *aClassName = NS_strdup(mClassName->get());
  return *aClassName ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsAutoCompleteItem::SetClassName(const char* aClassName) {
  if (aClassName) mClassName = nsCString(aClassName);
  else mClassName.reset();
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteItem::GetParam(nsISupports** aParam) {
  NS_ENSURE_ARG_POINTER(aParam);
  // Adds a reference for the caller; a null parameter is passed on as null.
  NS_IF_ADDREF(*aParam = mParam);
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteItem::SetParam(nsISupports* aParam) {
  mParam = aParam;
  return NS_OK;
}
