/*
 * Converts between the folder and message forms of news URIs, and finds and writes the files that
 * news keeps on disk. For a "news:/" URI, SplitNewsMessageURI undoes MakeNewsMessageURI once a "#"
 * and a key have been appended, and it relies on ParseNewsKey to reject a bad key.
 */
#include "nsNewsUtils.h"

#include <string>

#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsMsgUtils.h"
#include "nsAtomicFileWriter.h"

bool ParseNewsKey(std::string_view aText, nsMsgKey& aKey) {
  // Ten digits reach at most 9999999999, so the 64-bit sum cannot overflow before the range check
  // below. Leading zeros count towards the ten, and aKey is left alone on failure.
  if (aText.empty() || aText.size() > 10) return false;
  uint64_t key = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    key = key * 10 + uint64_t(c - '0');
  }
  if (key >= nsMsgKey_None) return false;
  aKey = nsMsgKey(key);
  return true;
}

nsresult MakeNewsMessageURI(const nsACString& aNewsUri, nsACString& aMessageUri) {
  std::string_view uri(aNewsUri.BeginReading(), aNewsUri.Length());
  if (uri.rfind("news:/", 0) == 0) uri.remove_prefix(6);
  aMessageUri.AssignLiteral("news-message:/");
  aMessageUri.Append(uri.data(), uint32_t(uri.size()));
  return NS_OK;
}

nsresult SplitNewsMessageURI(const char* aMessageUri, nsACString& aBaseUri, nsMsgKey* aKey) {
  if (!aMessageUri || !aKey) return NS_ERROR_NULL_POINTER;
  std::string_view uri(aMessageUri);
  size_t hash = uri.find('#');
  // At least twelve characters must precede the "#", so the erase below always finds its eight to
  // remove.
  if (hash == std::string_view::npos || hash < 12) return NS_ERROR_FAILURE;
  std::string base(uri.substr(0, hash));
  base.erase(4, 8);  // "news-message:/" to "news:/"
  std::string_view keyText = uri.substr(hash + 1);
  nsMsgKey key = nsMsgKey_None;
  // For "#42?part=1" only "42" is parsed. Both outputs are set after this check, so a bad key
  // changes neither.
  if (!ParseNewsKey(keyText.substr(0, keyText.find_first_of("?&")), key)) return NS_ERROR_FAILURE;
  aBaseUri.Assign(base.data(), uint32_t(base.size()));
  *aKey = key;
  return NS_OK;
}

nsresult GetNewsDirectoryPref(const char* aRelPref, const char* aAbsPref, const char* aDirKey, nsILocalFile** aDir) {
  if (!aDir) return NS_ERROR_NULL_POINTER;
  *aDir = nullptr;
  bool gotRelative = false;
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = GetPersistentFilePref(aRelPref, aAbsPref, aDirKey, gotRelative, getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  if (!dir) return NS_ERROR_FAILURE;
  PRBool exists = PR_FALSE;
  dir->Exists(&exists);
  if (!exists) {
    // It holds the user's news and years of read state.
    rv = dir->Create(nsIFile::DIRECTORY_TYPE, 0700);
    if (NS_FAILED(rv)) return rv;
  }
  if (!gotRelative || !exists) SetPersistentFilePref(aRelPref, aAbsPref, dir);
  dir.forget(aDir);
  return NS_OK;
}

nsresult WriteNewsFileWhole(nsIFile* aFile, const nsACString& aText) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  return tw::WriteFileAtomically(std::string_view(path.BeginReading(), path.Length()),
                                 std::string_view(aText.BeginReading(), aText.Length()), 0600, 0600);
}
