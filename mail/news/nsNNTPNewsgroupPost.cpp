/*
 * Stores the header values and the message file of an article to be posted. Values sit in one
 * array of optional strings that GetValue and SetValue reach by index, while the file has its own
 * lock.
 */
#include "nsNNTPNewsgroupPost.h"

#include <new>

#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsNNTPNewsgroupPost, nsINNTPNewsgroupPost)

nsresult nsNNTPNewsgroupPost::GetValue(Header aWhich, char** aValue) {
  if (!aValue) return NS_ERROR_NULL_POINTER;
  const std::optional<std::string>& value = mValues[aWhich];
  *aValue = NS_strdup(value ? value->c_str() : "");
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

nsresult nsNNTPNewsgroupPost::SetValue(Header aWhich, const char* aValue) {
  try {
    // Null clears the value, which is distinct from storing a string.
    if (aValue)
      mValues[aWhich] = std::string(aValue);
    else
      mValues[aWhich].reset();
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupPost::AddNewsgroup(const char* aName) {
  std::optional<std::string>& groups = mValues[kNewsgroups];
  if (!aName) {
    groups.reset();
    return NS_OK;
  }
  try {
    // Adding "a" and then "b" gives "a, b"; a null name empties the list.
    if (groups)
      groups->append(", ").append(aName);
    else
      groups = std::string(aName);
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupPost::GetIsControl(PRBool* aIsControl) {
  if (!aIsControl) return NS_ERROR_NULL_POINTER;
  *aIsControl = mIsControl;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupPost::GetPostMessageFile(nsIFile** aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  // The lock covers the AddRef too, so a concurrent SetPostMessageFile cannot release the file
  // between the read and the new reference.
  std::lock_guard<std::mutex> guard(mFileLock);
  NS_IF_ADDREF(*aFile = mFile);
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupPost::SetPostMessageFile(nsIFile* aFile) {
  std::lock_guard<std::mutex> guard(mFileLock);
  mFile = aFile;
  return NS_OK;
}
