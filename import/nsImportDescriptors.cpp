#include "nsImportDescriptors.h"

#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsMemory.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsImportMailboxDescriptor, nsIImportMailboxDescriptor)

nsresult nsImportMailboxDescriptor::Init() {
  nsresult rv;
  nsCOMPtr<nsILocalFile> file = do_CreateInstance(NS_LOCAL_FILE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  mFile = do_QueryInterface(file);
  return mFile ? NS_OK : NS_ERROR_FAILURE;
}

#define TW_DESC_GETTER(_class, _name, _type, _member) \
  NS_IMETHODIMP _class::Get##_name(_type* aValue) {   \
    if (!aValue) return NS_ERROR_NULL_POINTER;        \
    *aValue = _member;                                \
    return NS_OK;                                     \
  }                                                   \
  NS_IMETHODIMP _class::Set##_name(_type aValue) {    \
    _member = aValue;                                 \
    return NS_OK;                                     \
  }

TW_DESC_GETTER(nsImportMailboxDescriptor, Identifier, uint32_t, mId)
TW_DESC_GETTER(nsImportMailboxDescriptor, Depth, uint32_t, mDepth)
TW_DESC_GETTER(nsImportMailboxDescriptor, Size, uint64_t, mSize)
TW_DESC_GETTER(nsImportMailboxDescriptor, Import, PRBool, mImport)
TW_DESC_GETTER(nsImportABDescriptor, Identifier, uint32_t, mId)
TW_DESC_GETTER(nsImportABDescriptor, Ref, uint32_t, mRef)
TW_DESC_GETTER(nsImportABDescriptor, Size, uint64_t, mSize)
TW_DESC_GETTER(nsImportABDescriptor, Import, PRBool, mImport)
#undef TW_DESC_GETTER

NS_IMETHODIMP nsImportMailboxDescriptor::GetDisplayName(PRUnichar** aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  *aName = NS_strdup(mDisplayName.get());
  return NS_OK;
}

NS_IMETHODIMP
nsImportMailboxDescriptor::SetDisplayName(const PRUnichar* aName) {
  mDisplayName.Assign(aName);
  return NS_OK;
}

NS_IMETHODIMP nsImportMailboxDescriptor::GetFile(nsIFile** aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  *aFile = nullptr;
  if (!mFile) return NS_ERROR_FAILURE;
  NS_ADDREF(*aFile = mFile);
  return NS_OK;
}

NS_IMPL_THREADSAFE_ISUPPORTS(nsImportABDescriptor, nsIImportABDescriptor)

NS_IMETHODIMP nsImportABDescriptor::GetPreferredName(PRUnichar** aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  *aName = NS_strdup(mPreferredName.get());
  return NS_OK;
}

NS_IMETHODIMP nsImportABDescriptor::SetPreferredName(const PRUnichar* aName) {
  mPreferredName.Assign(aName);
  return NS_OK;
}

NS_IMETHODIMP nsImportABDescriptor::GetFileSpec(nsIFile** aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  *aFile = nullptr;
  if (!mFile) return NS_ERROR_NULL_POINTER;
  return mFile->Clone(aFile);
}

NS_IMETHODIMP nsImportABDescriptor::SetFileSpec(nsIFile* aFile) {
  mFile = nullptr;
  if (!aFile) return NS_OK;
  return aFile->Clone(getter_AddRefs(mFile));
}
