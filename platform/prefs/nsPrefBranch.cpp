#include "nsPrefBranch.h"

#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsIDirectoryService.h"
#include "nsIPrefLocalizedString.h"
#include "nsIRelativeFilePref.h"
#include "nsIStringBundle.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsPrefBranch, nsIPrefBranch2, nsIPrefBranch)

template <class F>
bool nsPrefBranch::ReadValue(const char* aPrefName, F&& aRead) const {
  size_t length = strlen(aPrefName);
  char buffer[256];
  if (mRoot.size() + length > sizeof buffer) return mTree->Read(FullName(aPrefName), IsDefault(), aRead);
  memcpy(buffer, mRoot.data(), mRoot.size());
  memcpy(buffer + mRoot.size(), aPrefName, length);
  return mTree->Read(std::string_view(buffer, mRoot.size() + length), IsDefault(), aRead);
}

nsPrefBranch::nsPrefBranch(std::shared_ptr<nsPrefTree> aTree, const char* aRoot, Kind aKind)
    : mTree(std::move(aTree)), mRoot(aRoot ? aRoot : ""), mKind(aKind) {}

NS_IMETHODIMP nsPrefBranch::GetRoot(char** aRoot) {
  NS_ENSURE_ARG_POINTER(aRoot);
  *aRoot = NS_strdup(mRoot.c_str());
  return *aRoot ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsPrefBranch::GetPrefType(const char* aPrefName, PRInt32* aType) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aType);
  *aType = mTree->Type(FullName(aPrefName), IsDefault());
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::GetBoolPref(const char* aPrefName, PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aValue);
  bool found = false;
  ReadValue(aPrefName, [&](const nsPrefValue& aFound) {
    if (aFound.mType != PREF_BOOL) return;
    *aValue = aFound.mBool;
    found = true;
  });
  return found ? NS_OK : NS_ERROR_UNEXPECTED;
}

NS_IMETHODIMP nsPrefBranch::SetBoolPref(const char* aPrefName, PRBool aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  nsPrefValue value;
  value.mType = PREF_BOOL;
  value.mBool = aValue != 0;
  return mTree->Set(FullName(aPrefName), IsDefault(), value);
}

nsresult nsPrefBranch::GetString(const char* aPrefName, nsCString& aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  bool found = false;
  ReadValue(aPrefName, [&](const nsPrefValue& aFound) {
    if (aFound.mType != PREF_STRING) return;
    aValue.assign(aFound.mString);
    found = true;
  });
  return found ? NS_OK : NS_ERROR_UNEXPECTED;
}

nsresult nsPrefBranch::SetString(const char* aPrefName, const nsACString& aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  nsPrefValue value;
  value.mType = PREF_STRING;
  value.mString = aValue;
  return mTree->Set(FullName(aPrefName), IsDefault(), value);
}

NS_IMETHODIMP nsPrefBranch::GetCharPref(const char* aPrefName, char** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = nullptr;
  nsCString value;
  nsresult rv = GetString(aPrefName, value);
  NS_ENSURE_SUCCESS(rv, rv);
  *aValue = ToNewCString(value);
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsPrefBranch::SetCharPref(const char* aPrefName, const char* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  return SetString(aPrefName, nsCString(aValue));
}

NS_IMETHODIMP nsPrefBranch::GetIntPref(const char* aPrefName, PRInt32* aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aValue);
  bool found = false;
  ReadValue(aPrefName, [&](const nsPrefValue& aFound) {
    if (aFound.mType != PREF_INT) return;
    *aValue = aFound.mInt;
    found = true;
  });
  return found ? NS_OK : NS_ERROR_UNEXPECTED;
}

NS_IMETHODIMP nsPrefBranch::SetIntPref(const char* aPrefName, PRInt32 aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  nsPrefValue value;
  value.mType = PREF_INT;
  value.mInt = aValue;
  return mTree->Set(FullName(aPrefName), IsDefault(), value);
}

// A default that names a properties file is looked up there under the
// preference's own name; without the bundle service (or the key) the
// raw value stands.
nsresult nsPrefBranch::GetLocalizedString(const char* aPrefName, nsString& aValue) {
  std::string full = FullName(aPrefName);
  bool fromDefault = IsDefault() || !mTree->HasUser(full) || mTree->IsLocked(full);
  nsCString raw;
  nsresult rv = GetString(aPrefName, raw);
  NS_ENSURE_SUCCESS(rv, rv);
  if (fromDefault && raw.find("://") != std::string::npos && raw.ends_with(".properties")) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    nsCOMPtr<nsIStringBundle> bundle;
    if (bundles && NS_SUCCEEDED(bundles->CreateBundle(raw.get(), getter_AddRefs(bundle))) && bundle) {
      nsString text;
      NS_ConvertUTF8toUTF16 key(full.c_str());
      if (NS_SUCCEEDED(bundle->GetStringFromName(key.get(), getter_Copies(text)))) {
        aValue = text;
        return NS_OK;
      }
    }
  }
  aValue = NS_ConvertUTF8toUTF16(raw);
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::GetComplexValue(const char* aPrefName, REFNSIID aType, void** aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = nullptr;
  nsresult rv;

  if (aType.Equals(NS_GET_IID(nsIPrefLocalizedString))) {
    nsString text;
    rv = GetLocalizedString(aPrefName, text);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIPrefLocalizedString> result = do_CreateInstance(NS_PREFLOCALIZEDSTRING_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    result->SetData(text.get());
    return result->QueryInterface(aType, aValue);
  }

  nsCString value;
  rv = GetString(aPrefName, value);
  NS_ENSURE_SUCCESS(rv, rv);

  if (aType.Equals(NS_GET_IID(nsISupportsString))) {
    nsCOMPtr<nsISupportsString> result = NS_NewSupportsString(NS_ConvertUTF8toUTF16(value));
    NS_ENSURE_TRUE(result, NS_ERROR_OUT_OF_MEMORY);
    return result->QueryInterface(aType, aValue);
  }

  if (aType.Equals(NS_GET_IID(nsILocalFile)) || aType.Equals(NS_GET_IID(nsIFile))) {
    nsCOMPtr<nsILocalFile> file;
    rv = NS_NewNativeLocalFile(nsCString(), PR_TRUE, getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = file->SetPersistentDescriptor(value);
    NS_ENSURE_SUCCESS(rv, rv);
    return file->QueryInterface(aType, aValue);
  }

  if (aType.Equals(NS_GET_IID(nsIRelativeFilePref))) {
    // "[Key]relative/path"
    if (value.empty() || value[0] != '[') return NS_ERROR_FAILURE;
    size_t close = value.find(']');
    if (close == std::string::npos || close == 1) return NS_ERROR_FAILURE;
    nsCString key(value.substr(1, close - 1));
    nsCString relative(value.substr(close + 1));
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsILocalFile> base;
    rv = dirService->Get(key.get(), NS_GET_IID(nsILocalFile), getter_AddRefs(base));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsILocalFile> file;
    rv = NS_NewNativeLocalFile(nsCString(), PR_TRUE, getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = file->SetRelativeDescriptor(base, relative);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIRelativeFilePref> result;
    rv = NS_NewRelativeFilePref(file, key, getter_AddRefs(result));
    NS_ENSURE_SUCCESS(rv, rv);
    return result->QueryInterface(aType, aValue);
  }

  return NS_NOINTERFACE;
}

NS_IMETHODIMP nsPrefBranch::SetComplexValue(const char* aPrefName, REFNSIID aType, nsISupports* aValue) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aValue);
  nsresult rv;

  if (aType.Equals(NS_GET_IID(nsILocalFile)) || aType.Equals(NS_GET_IID(nsIFile))) {
    nsCOMPtr<nsILocalFile> file = do_QueryInterface(aValue);
    NS_ENSURE_TRUE(file, NS_NOINTERFACE);
    nsCString descriptor;
    rv = file->GetPersistentDescriptor(descriptor);
    NS_ENSURE_SUCCESS(rv, rv);
    return SetString(aPrefName, descriptor);
  }

  if (aType.Equals(NS_GET_IID(nsIRelativeFilePref))) {
    nsCOMPtr<nsIRelativeFilePref> relPref = do_QueryInterface(aValue);
    NS_ENSURE_TRUE(relPref, NS_NOINTERFACE);
    nsCOMPtr<nsILocalFile> file;
    rv = relPref->GetFile(getter_AddRefs(file));
    NS_ENSURE_SUCCESS(rv, rv);
    NS_ENSURE_TRUE(file, NS_ERROR_FAILURE);
    nsCString key;
    rv = relPref->GetRelativeToKey(key);
    NS_ENSURE_SUCCESS(rv, rv);
    if (key.empty() || key.find(']') != std::string::npos) return NS_ERROR_INVALID_ARG;
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsILocalFile> base;
    rv = dirService->Get(key.get(), NS_GET_IID(nsILocalFile), getter_AddRefs(base));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCString relative;
    rv = file->GetRelativeDescriptor(base, relative);
    NS_ENSURE_SUCCESS(rv, rv);
    return SetString(aPrefName, nsCString("[" + key + "]" + relative));
  }

  if (aType.Equals(NS_GET_IID(nsISupportsString))) {
    nsCOMPtr<nsISupportsString> str = do_QueryInterface(aValue);
    NS_ENSURE_TRUE(str, NS_NOINTERFACE);
    nsString data;
    rv = str->GetData(data);
    NS_ENSURE_SUCCESS(rv, rv);
    return SetString(aPrefName, NS_ConvertUTF16toUTF8(data));
  }

  if (aType.Equals(NS_GET_IID(nsIPrefLocalizedString))) {
    nsCOMPtr<nsIPrefLocalizedString> str = do_QueryInterface(aValue);
    NS_ENSURE_TRUE(str, NS_NOINTERFACE);
    nsString data;
    rv = str->GetData(getter_Copies(data));
    NS_ENSURE_SUCCESS(rv, rv);
    return SetString(aPrefName, NS_ConvertUTF16toUTF8(data));
  }

  return NS_NOINTERFACE;
}

NS_IMETHODIMP nsPrefBranch::ClearUserPref(const char* aPrefName) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  if (IsDefault()) return NS_ERROR_UNEXPECTED;
  return mTree->ClearUser(FullName(aPrefName));
}

NS_IMETHODIMP nsPrefBranch::LockPref(const char* aPrefName) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  return mTree->SetLocked(FullName(aPrefName), true);
}

NS_IMETHODIMP nsPrefBranch::UnlockPref(const char* aPrefName) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  return mTree->SetLocked(FullName(aPrefName), false);
}

NS_IMETHODIMP nsPrefBranch::PrefHasUserValue(const char* aPrefName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mTree->HasUser(FullName(aPrefName));
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::PrefIsLocked(const char* aPrefName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aPrefName);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mTree->IsLocked(FullName(aPrefName));
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::DeleteBranch(const char* aStartingAt) {
  NS_ENSURE_ARG_POINTER(aStartingAt);
  mTree->DeleteBranch(FullName(aStartingAt));
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::ResetBranch(const char* aStartingAt) {
  NS_ENSURE_ARG_POINTER(aStartingAt);
  if (IsDefault()) return NS_ERROR_UNEXPECTED;
  mTree->ResetBranch(FullName(aStartingAt));
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::GetChildList(const char* aStartingAt, PRUint32* aCount, char*** aChildArray) {
  NS_ENSURE_ARG_POINTER(aStartingAt);
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aChildArray);
  *aCount = 0;
  *aChildArray = nullptr;
  auto names = mTree->Children(FullName(aStartingAt), IsDefault());
  if (names.empty()) return NS_OK;
  char** array = static_cast<char**>(NS_Alloc(names.size() * sizeof(char*)));
  NS_ENSURE_TRUE(array, NS_ERROR_OUT_OF_MEMORY);
  for (size_t i = 0; i < names.size(); i++) {
    array[i] = NS_strdup(names[i].c_str() + mRoot.size());
    if (!array[i]) {
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, array);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = PRUint32(names.size());
  *aChildArray = array;
  return NS_OK;
}

NS_IMETHODIMP nsPrefBranch::AddObserver(const char* aDomain, nsIObserver* aObserver, PRBool aHoldWeak) {
  NS_ENSURE_ARG_POINTER(aDomain);
  NS_ENSURE_ARG_POINTER(aObserver);
  return mTree->AddObserver(FullName(aDomain), aObserver, aHoldWeak, static_cast<nsIPrefBranch2*>(this));
}

NS_IMETHODIMP nsPrefBranch::RemoveObserver(const char* aDomain, nsIObserver* aObserver) {
  NS_ENSURE_ARG_POINTER(aDomain);
  NS_ENSURE_ARG_POINTER(aObserver);
  return mTree->RemoveObserver(FullName(aDomain), aObserver, static_cast<nsIPrefBranch2*>(this));
}
