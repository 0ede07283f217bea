// The generic mail import driver: makes a destination under Local Folders,
// recreates the source's folder tree there on a worker and lets the
// importer write each mailbox's file.
#pragma once

#include <atomic>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIImportMail.h"
#include "nsIImportModule.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIThread.h"
#include "nsImportThreadRecord.h"

// The mail run shared by the driver and its worker.
class ImportMailThreadData final : public ImportThreadRecord {
 public:
  std::atomic<uint32_t> currentMailbox{0};
  nsCOMPtr<nsIMsgFolder> destRoot;
  bool ownsDestRoot = false;
  nsCOMPtr<nsISupportsArray> boxes;
  nsCOMPtr<nsIImportMail> mailImport;
  bool performingMigration = false;
  // Per descriptor, the folder made for it below the destination ("A/B"),
  // empty when none; written by the worker, read once it is done.
  std::vector<nsString> madePaths;

  // Stops the worker, or deletes an owned destination it left behind.
  void DriverAbort();
  // Deletes the destination when this run made it; never a root.
  void DeleteOwnedDestination();
};

class nsImportGenericMail final : public nsIImportGeneric {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImportGenericMail();

  NS_IMETHOD GetData(const char* aDataId, nsISupports** aResult) override;
  NS_IMETHOD SetData(const char* aDataId, nsISupports* aData) override;
  NS_IMETHOD GetStatus(const char* aStatusKind, int32_t* aResult) override;
  NS_IMETHOD WantsProgress(PRBool* aResult) override;
  NS_IMETHOD BeginImport(nsISupportsString* aSuccessLog, nsISupportsString* aErrorLog, PRBool aIsAddrLocHome,
                         PRBool* aResult) override;
  NS_IMETHOD ContinueImport(PRBool* aResult) override;
  NS_IMETHOD GetProgress(int32_t* aResult) override;
  NS_IMETHOD CancelImport() override;

  // The folder the last run made for descriptor aIndex, below the
  // destination; empty when none (or the run is still going).
  nsString MadeFolderPath(uint32_t aIndex) const;

 private:
  ~nsImportGenericMail();
  void GetDefaultLocation();
  void GetDefaultMailboxes();
  void GetDefaultDestination();
  bool CreateImportFolder(nsIMsgFolder** aFolder);
  void GiveUpRecord();

  nsString mName;
  nsCOMPtr<nsIMsgFolder> mDestination;
  bool mOwnsDestination = false;
  nsCOMPtr<nsILocalFile> mLocation;
  bool mLocationAsked = false;
  bool mFound = false;
  bool mUserVerify = false;
  nsCOMPtr<nsIImportMail> mImporter;
  nsCOMPtr<nsISupportsArray> mBoxes;
  nsCOMPtr<nsISupportsString> mSuccessLog;
  nsCOMPtr<nsISupportsString> mErrorLog;
  uint64_t mTotalSize = 0;
  bool mImportWanted = false;
  bool mPerformingMigration = false;
  nsRefPtr<ImportMailThreadData> mThreadData;
  nsCOMPtr<nsIStringBundle> mBundle;
};
