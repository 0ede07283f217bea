// Registers the import service, the MIME encoder and the text importer,
// and the importer's "mailnewsimport" entry. Calling it again is harmless.
#pragma once

#include "nscore.h"

nsresult NS_RegisterImportModule();
