// Keeping a profile file that could not be read: it moves aside under a
// name of its own ("<leaf>.bak", else "<leaf>-1.bak", "<leaf>-2.bak" ...)
// so that the next save writes a new file and nothing the user had is
// written over, an older backup included.
#pragma once

#include <string_view>

#include "nsError.h"
#include "nsStringAPI.h"

namespace tw {

// Reserves a free backup name beside aPath by creating it empty, 0600, so
// that nothing else takes it; aBackupPath gets it.
nsresult ReserveBackupName(std::string_view aPath, nsCString& aBackupPath);

// Renames aPath to a newly reserved backup name and flushes the directory.
// On failure the file stays where it is and no reserved name is left.
nsresult MoveAsideAsBackup(std::string_view aPath, nsCString& aBackupPath);

}  // namespace tw
