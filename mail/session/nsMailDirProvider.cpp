/*
 * Answers two directory-service keys: GetFile builds the folder cache file's path under the
 * profile directory, and GetFiles lists the isp directory under the application defaults. Another
 * key gets NS_ERROR_FAILURE, which lets the directory service go on to its next provider.
 */
#include "nsMailDirProvider.h"

#include <cstring>
#include <vector>
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsISimpleEnumerator.h"

NS_IMPL_ISUPPORTS(nsMailDirProvider, nsIDirectoryServiceProvider, nsIDirectoryServiceProvider2)

NS_IMETHODIMP nsMailDirProvider::GetFile(const char* aKey, PRBool* aPersistent, nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aKey);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (strcmp(aKey, NS_APP_MESSENGER_FOLDER_CACHE_50_FILE)) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIFile> file;
  nsresult rv = NS_GetSpecialDirectory(NS_APP_USER_PROFILE_50_DIR, getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  rv = file->AppendNative(NS_LITERAL_CSTRING("redudav.dat"));
  if (NS_FAILED(rv)) return rv;
  // A persistent answer may be cached by the directory service, so later lookups need not come
  // back here.
  if (aPersistent) *aPersistent = PR_TRUE;
  file.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsMailDirProvider::GetFiles(const char* aKey, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aKey);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (strcmp(aKey, ISP_DIRECTORY_LIST)) return NS_ERROR_FAILURE;
  std::vector<nsCOMPtr<nsISupports>> dirs;
  nsCOMPtr<nsIFile> dir;
  // A missing directory is no error: the caller then gets an empty enumerator.
  if (NS_SUCCEEDED(NS_GetSpecialDirectory(NS_APP_DEFAULTS_50_DIR, getter_AddRefs(dir))) &&
      NS_SUCCEEDED(dir->AppendNative(NS_LITERAL_CSTRING("isp")))) {
    PRBool exists = PR_FALSE;
    dir->Exists(&exists);
    if (exists) dirs.emplace_back(dir);
  }
  return NS_NewArrayEnumerator(aResult, dirs);
}
