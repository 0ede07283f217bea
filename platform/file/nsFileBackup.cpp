/*
 * Moves a file aside under an unused ".bak" name by first creating an empty file to claim the
 * name, then renaming the original over it.
 */
#include "nsFileBackup.h"

#include <cerrno>
#include <unistd.h>

#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsPosixFile.h"

namespace tw {

nsresult ReserveBackupName(std::string_view aPath, nsCString& aBackupPath) {
  aBackupPath.clear();
  nsCOMPtr<nsILocalFile> backup;
  nsresult rv = NS_NewNativeLocalFile(nsCString(std::string(aPath)), PR_FALSE, getter_AddRefs(backup));
  nsCString leaf;
  if (NS_SUCCEEDED(rv)) rv = backup->GetNativeLeafName(leaf);
  if (NS_SUCCEEDED(rv)) rv = backup->SetNativeLeafName(leaf + ".bak");
  // Creation is exclusive, so two callers cannot claim one name. If "prefs.js.bak" is taken,
  // "prefs.js-1.bak" is tried.
  if (NS_SUCCEEDED(rv)) rv = backup->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600);
  if (NS_SUCCEEDED(rv)) rv = backup->GetNativePath(aBackupPath);
  return rv;
}

nsresult MoveAsideAsBackup(std::string_view aPath, nsCString& aBackupPath) {
  nsresult rv = ReserveBackupName(aPath, aBackupPath);
  const std::string path(aPath);
  if (NS_SUCCEEDED(rv)) {
    int err = RenamePath(path.c_str(), aBackupPath.get());
    if (err) rv = ResultForErrno(err);
  }
  if (NS_FAILED(rv)) {
    if (!aBackupPath.empty()) unlink(aBackupPath.get());  // the empty name reserved above
    aBackupPath.clear();
    return rv;
  }
  // The move has already happened, so a failed flush is not reported.
  SyncParentDirectory(path);
  return NS_OK;
}

}  // namespace tw
