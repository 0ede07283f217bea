/*
 * Holds a file with its key, or a piece of UTF-16 text, as reference-counted objects. The setters
 * only store what they are given, without checking that the file lies under the key's directory.
 */
#include "nsPrefValues.h"

#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsRelativeFilePref, nsIRelativeFilePref)

NS_IMETHODIMP nsRelativeFilePref::GetFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  // No file set is a success with a null result, so callers must test the pointer as well as the
  // return code.
  if (!mFile) return NS_OK;
  nsCOMPtr<nsIFile> copy;
  // The caller gets its own clone and can change its path without altering the stored file.
  // SetFile makes no such clone: it keeps the very object passed in.
  nsresult rv = mFile->Clone(getter_AddRefs(copy));
  NS_ENSURE_SUCCESS(rv, rv);
  return copy->QueryInterface(NS_GET_IID(nsILocalFile), reinterpret_cast<void**>(aFile));
}

NS_IMETHODIMP nsRelativeFilePref::SetFile(nsILocalFile* aFile) {
  mFile = aFile;
  return NS_OK;
}

NS_IMETHODIMP nsRelativeFilePref::GetRelativeToKey(nsACString& aKey) {
  aKey = mKey;
  return NS_OK;
}

NS_IMETHODIMP nsRelativeFilePref::SetRelativeToKey(const nsACString& aKey) {
  mKey = aKey;
  return NS_OK;
}

nsresult NS_NewRelativeFilePref(nsILocalFile* aFile, const nsACString& aRelativeToKey, nsIRelativeFilePref** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsRefPtr<nsRelativeFilePref> pref = new nsRelativeFilePref();
  pref->SetFile(aFile);
  pref->SetRelativeToKey(aRelativeToKey);
  // The extra reference belongs to the caller; the local one ends with this function.
  NS_ADDREF(*aResult = pref.get());
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsPrefLocalizedString, nsIPrefLocalizedString)

NS_IMETHODIMP nsPrefLocalizedString::GetData(PRUnichar** aData) {
  NS_ENSURE_ARG_POINTER(aData);
  *aData = ToNewUnicode(mData);
  return *aData ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsPrefLocalizedString::SetData(const PRUnichar* aData) {
  mData.Assign(aData);
  return NS_OK;
}

NS_IMETHODIMP nsPrefLocalizedString::SetDataWithLength(PRUint32 aLength, const PRUnichar* aData) {
  // Null is accepted only with length 0; a null pointer with a length would have nothing to copy
  // from.
  if (!aData && aLength) return NS_ERROR_NULL_POINTER;
  mData.Assign(aData, aLength);
  return NS_OK;
}

NS_IMETHODIMP nsPrefLocalizedString::ToString(PRUnichar** aResult) { return GetData(aResult); }
