// The generic address-book import driver: configured through keyed data,
// it imports each selected source book on a worker thread through a
// main-thread proxy of the destination database.
#pragma once

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIImportAddressBooks.h"
#include "nsIImportFieldMap.h"
#include "nsIImportModule.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIThread.h"
#include "nsImportThreadRecord.h"

class nsIAddrDatabase;

// The address-book run shared by the driver and its worker.
class ImportAddressThreadData final : public ImportThreadRecord {
 public:
  nsCOMPtr<nsISupportsArray> books;
  nsCOMPtr<nsIImportAddressBooks> addressImport;
  nsCOMPtr<nsIImportFieldMap> fieldMap;
  nsCString destinationURI;
  bool addrLocHome = false;

  // Stops the worker before its next book; nothing written is deleted.
  void DriverAbort();
};

class nsImportGenericAddressBooks final : public nsIImportGeneric {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImportGenericAddressBooks();

  NS_IMETHOD GetData(const char* aDataId, nsISupports** aResult) override;
  NS_IMETHOD SetData(const char* aDataId, nsISupports* aData) override;
  NS_IMETHOD GetStatus(const char* aStatusKind, int32_t* aResult) override;
  NS_IMETHOD WantsProgress(PRBool* aResult) override;
  NS_IMETHOD BeginImport(nsISupportsString* aSuccessLog, nsISupportsString* aErrorLog, PRBool aIsAddrLocHome,
                         PRBool* aResult) override;
  NS_IMETHOD ContinueImport(PRBool* aResult) override;
  NS_IMETHOD GetProgress(int32_t* aResult) override;
  NS_IMETHOD CancelImport() override;

 private:
  ~nsImportGenericAddressBooks();
  void GetDefaultLocation();
  void GetDefaultBooks();
  void GetDefaultFieldMap();
  void GiveUpRecord();

  nsCOMPtr<nsIImportAddressBooks> mImporter;
  nsCOMPtr<nsISupportsArray> mBooks;
  nsCOMPtr<nsIFile> mLocation;
  nsCOMPtr<nsIImportFieldMap> mFieldMap;
  bool mAutoFind = false;
  nsString mDescription;
  bool mLocationAsked = false;
  bool mFound = false;
  bool mUserVerify = false;
  nsCOMPtr<nsISupportsString> mSuccessLog;
  nsCOMPtr<nsISupportsString> mErrorLog;
  uint64_t mTotalSize = 0;
  bool mImportWanted = false;
  nsRefPtr<ImportAddressThreadData> mThreadData;
  nsCString mDestinationURI;
  bool mHaveDestination = false;
  nsCOMPtr<nsIStringBundle> mBundle;
};
