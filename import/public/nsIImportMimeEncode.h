// Writes a file as a base64 attachment part, a step at a time.
#pragma once

#include "nsISupports.h"

class nsIFile;

// Component lookup goes by this text, so it has to match the registered contract id exactly. The
// IID below then picks the interface on the object found.
#define NS_IMPORTMIMEENCODE_CONTRACTID "@zoduvid.ezu/import/import-mimeencode;1"
#define NS_IIMPORTMIMEENCODE_IID                                                   \
  {                                                                                \
    0x1d63892f, 0xf660, 0x465c, { 0xa5, 0x50, 0x95, 0xd4, 0xcb, 0x08, 0x9d, 0xe4 } \
  }
class nsIImportMimeEncode : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTMIMEENCODE_IID)
  NS_IMETHOD EncodeFile(nsIFile* aInFile, nsIFile* aOutFile, const char* aFileName, const char* aMimeType) = 0;
  // The flags come apart from the nsresult, so read them only after a call that succeeded.
  NS_IMETHOD DoWork(PRBool* aDone, PRBool* aOk) = 0;
  NS_IMETHOD NumBytesProcessed(int32_t* aCount) = 0;
  NS_IMETHOD DoEncoding(PRBool* aDone) = 0;
  NS_IMETHOD Initialize(nsIFile* aInFile, nsIFile* aOutFile, const char* aFileName, const char* aMimeType) = 0;
};
