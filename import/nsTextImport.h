// The text address-book importer: LDIF handed to the LDIF service, comma-
// or tab-separated files through the record parser and a field map.
#pragma once

#include <atomic>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIImportAddressBooks.h"
#include "nsIImportModule.h"
#include "nsIStringBundle.h"
#include "nsTextRecordParser.h"

#define NS_TEXTIMPORT_CID                                                          \
  {                                                                                \
    0xa5991d01, 0xada7, 0x11d3, { 0xa9, 0xc1, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63 } \
  }
#define NS_TEXTIMPORT_CONTRACTID "@zoduvid.ezu/import/import-text;1"
#define TEXT_IMPORT_MSGS_URL "chrome://messenger/locale/textImportMsgs.properties"

// A thin front for the importer: it supplies names and builds the driver, but holds no state of a
// running import.
class nsTextImport final : public nsIImportModule {
 public:
  NS_DECL_ISUPPORTS
  nsTextImport();
  NS_IMETHOD GetName(PRUnichar** aName) override;
  NS_IMETHOD GetDescription(PRUnichar** aDescription) override;
  NS_IMETHOD GetSupports(char** aSupports) override;
  NS_IMETHOD GetSupportsUpgrade(PRBool* aUpgrade) override;
  NS_IMETHOD GetImportInterface(const char* aImportType, nsISupports** aInterface) override;

 private:
  ~nsTextImport();
  // May be null if loading failed. It is also passed to each importer.
  nsCOMPtr<nsIStringBundle> mBundle;
};

class nsTextAddressImporter final : public nsIImportAddressBooks {
 public:
  // The reference count must be thread-safe because the import runs on a worker while other
  // threads can hold the importer.
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsTextAddressImporter(nsIStringBundle* aBundle) : mBundle(aBundle) {}

  NS_IMETHOD GetSupportsMultiple(PRBool* aMultiple) override;
  NS_IMETHOD GetAutoFind(PRUnichar** aDescription, PRBool* aAutoFind) override;
  NS_IMETHOD GetNeedsFieldMap(nsIFile* aLocation, PRBool* aNeeds) override;
  NS_IMETHOD GetDefaultLocation(nsIFile** aLocation, PRBool* aFound, PRBool* aUserVerify) override;
  NS_IMETHOD FindAddressBooks(nsIFile* aLocation, nsISupportsArray** aBooks) override;
  NS_IMETHOD InitFieldMap(nsIImportFieldMap* aFieldMap) override;
  // The implementation doesn't use aIsAddrLocHome.
  NS_IMETHOD ImportAddressBook(nsIImportABDescriptor* aSource, nsIAddrDatabase* aDestination,
                               nsIImportFieldMap* aFieldMap, PRBool aIsAddrLocHome, PRUnichar** aErrorLog,
                               PRUnichar** aSuccessLog, PRBool* aFatalError) override;
  NS_IMETHOD GetImportProgress(uint64_t* aProgress) override;
  NS_IMETHOD SetSampleLocation(nsIFile* aLocation) override;
  // Needs a sample file from SetSampleLocation or FindAddressBooks, else it fails.
  NS_IMETHOD GetSampleData(int32_t aRecordNumber, PRBool* aFound, PRUnichar** aData) override;

  // "+0,+1,-5," for a map.
  static nsresult SaveFieldMap(nsIImportFieldMap* aMap);
  // The book name offered for a file's leaf name.
  static void BookNameFromLeaf(const nsString& aLeaf, nsString& aName);
  // Line breaks of a sample field as ", " and ",".
  static void FlattenLineBreaks(nsCString& aText);

 private:
  ~nsTextAddressImporter() = default;
  static nsresult IsPlainFile(nsIFile* aFile);

  // Not called directly; the methods wrap it in a proxy first, as they may run off the main
  // thread.
  nsCOMPtr<nsIStringBundle> mBundle;
  nsCOMPtr<nsIFile> mSampleFile;
  // True while mDelimiter was detected from mSampleFile. Code that changes the file must clear it,
  // or samples are split at the wrong character.
  bool mHaveDelimiter = false;
  char mDelimiter = ',';
  // Atomic because ImportAddressBook writes it on the worker while GetImportProgress can read it
  // from another thread.
  std::atomic<uint64_t> mBytesImported{0};
};
