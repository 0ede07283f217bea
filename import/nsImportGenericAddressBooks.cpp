#include "nsImportGenericAddressBooks.h"

#include "nsComponentManagerUtils.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIImportDescriptors.h"
#include "nsIImportService.h"
#include "nsILocalFile.h"
#include "nsIProxyObjectManager.h"
#include "nsProxyObject.h"
#include "nsIRDFService.h"
#include "nsImportLog.h"
#include "nsImportProxies.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

enum {
  IMPORT_NO_ADDRBOOKS = 2000,
  IMPORT_ERROR_AB_NOTINITIALIZED = 2001,
  IMPORT_ERROR_AB_NOTHREAD = 2002,
  IMPORT_ERROR_GETABOOK = 2003,
};

// A new book "impab.mab" (a unique name, 0600) registered under aName.
already_AddRefed<nsIAddrDatabase> CreateImportAddressBook(const nsString& aName) {
  nsCOMPtr<nsIAddrDatabase> db;
  NS_ImportOnMainThread([&] {
    nsresult rv;
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return;
    nsCOMPtr<nsILocalFile> dir;
    if (NS_FAILED(manager->GetUserProfileDirectory(getter_AddRefs(dir))) || !dir) return;
    nsCOMPtr<nsIFile> file;
    if (NS_FAILED(dir->Clone(getter_AddRefs(file)))) return;
    file->AppendNative(nsCString("impab.mab"));
    if (NS_FAILED(file->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600))) return;
    nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return;
    service->Open(file, PR_TRUE, PR_TRUE, getter_AddRefs(db));
    if (!db) return;
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    nsCOMPtr<nsIRDFResource> resource;
    if (rdf) rdf->GetResource(nsCString("divo-abdirectory://"), getter_AddRefs(resource));
    nsCOMPtr<nsIAbDirectory> root = do_QueryInterface(resource);
    nsCString leaf;
    file->GetNativeLeafName(leaf);
    // Unregistered on failure, but the cards are still written.
    if (root) root->CreateDirectoryByURI(aName, nsCString("divo-abmdbdirectory://") + leaf);
  });
  return db.forget();
}

already_AddRefed<nsIAddrDatabase> OpenAddressBookByURI(const nsCString& aURI) {
  nsCOMPtr<nsIAddrDatabase> db;
  if (aURI.IsEmpty()) return db.forget();
  NS_ImportOnMainThread([&] {
    nsresult rv;
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return;
    nsCOMPtr<nsIRDFResource> resource;
    rdf->GetResource(aURI, getter_AddRefs(resource));
    nsCOMPtr<nsIAbMDBDirectory> dir = do_QueryInterface(resource);
    if (dir) dir->GetDatabase(getter_AddRefs(db));
  });
  return db.forget();
}

void CloseNS_ImportOnMainThread(nsIAddrDatabase* aDb) {
  NS_ImportOnMainThread([&] { aDb->Close(PR_TRUE); });
}

void ImportAddressThread(ImportAddressThreadData* aData) {
  IMPORT_LOG0("In Begin ImportAddressThread\n");
  uint32_t count = 0;
  aData->books->Count(&count);
  nsString success, error;
  nsCOMPtr<nsIAddrDatabase> destination = OpenAddressBookByURI(aData->destinationURI);
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_FAILED(nsImportStringBundle::GetStringBundleProxy(aData->bundle, getter_AddRefs(bundle)))) aData->abort = true;
  for (uint32_t i = 0; i < count && !aData->abort; i++) {
    nsCOMPtr<nsIImportABDescriptor> book;
    aData->books->QueryElementAt(i, NS_GET_IID(nsIImportABDescriptor), getter_AddRefs(book));
    if (!book) continue;
    PRBool import = PR_FALSE;
    uint64_t size = 0;
    book->GetImport(&import);
    if (import) book->GetSize(&size);
    if (import && size) {
      PRUnichar* rawName = nullptr;
      book->GetPreferredName(&rawName);
      nsString name(rawName ? rawName : u"");
      if (rawName) NS_Free(rawName);
      nsCOMPtr<nsIAddrDatabase> db =
          destination ? destination : nsCOMPtr<nsIAddrDatabase>(CreateImportAddressBook(name));
      nsCOMPtr<nsIAddrDatabase> proxy;
      if (db) {
        NS_RegisterImportProxies();
        if (NS_FAILED(NS_GetProxyForObject(nullptr, NS_GET_IID(nsIAddrDatabase), db, PROXY_SYNC | PROXY_ALWAYS,
                                           getter_AddRefs(proxy)))) {
          aData->fatalError = true;
          break;
        }
      }
      aData->currentSize = size;
      if (!proxy) {
        nsString text;
        nsImportStringBundle::FormatWithName(IMPORT_ERROR_GETABOOK, bundle, name, text);
        error.Append(text);
      } else {
        PRUnichar* pError = nullptr;
        PRUnichar* pSuccess = nullptr;
        PRBool fatal = PR_FALSE;
        aData->addressImport->ImportAddressBook(book, proxy, aData->fieldMap, aData->addrLocHome, &pError, &pSuccess,
                                                &fatal);
        if (pError) {
          error.Append(pError);
          NS_Free(pError);
        }
        if (pSuccess) {
          success.Append(pSuccess);
          NS_Free(pSuccess);
        }
        if (fatal) aData->fatalError = true;
      }
      aData->currentSize = 0;
      aData->currentTotal += size;
      if (proxy) proxy->Close(PR_TRUE);
      if (aData->fatalError) break;
    }
    if (destination) CloseNS_ImportOnMainThread(destination);
  }
  aData->WorkerDone(success, error);
}

}  // namespace

void ImportAddressThreadData::DriverAbort() {
  if (!(abort && !threadAlive)) abort = true;
  driverAlive = false;
}

NS_IMPL_THREADSAFE_ISUPPORTS(nsImportGenericAddressBooks, nsIImportGeneric)

nsImportGenericAddressBooks::nsImportGenericAddressBooks() {
  nsImportStringBundle::GetStringBundle(IMPORT_MSGS_URL, getter_AddRefs(mBundle));
}

nsImportGenericAddressBooks::~nsImportGenericAddressBooks() { GiveUpRecord(); }

void nsImportGenericAddressBooks::GiveUpRecord() {
  if (!mThreadData) return;
  mThreadData->DriverAbort();
  mThreadData = nullptr;
}

void nsImportGenericAddressBooks::GetDefaultLocation() {
  if (!mImporter) return;
  if ((mLocation && mLocationAsked) || mAutoFind) return;
  mDescription.Truncate();
  PRUnichar* description = nullptr;
  PRBool autoFind = PR_FALSE;
  mImporter->GetAutoFind(&description, &autoFind);
  if (description) {
    mDescription.Assign(description);
    NS_Free(description);
  }
  mAutoFind = autoFind;
  mLocationAsked = true;
  if (mAutoFind) {
    mFound = true;
    mUserVerify = false;
    return;
  }
  nsCOMPtr<nsIFile> location;
  PRBool found = PR_FALSE, userVerify = PR_FALSE;
  mImporter->GetDefaultLocation(getter_AddRefs(location), &found, &userVerify);
  mFound = found;
  mUserVerify = userVerify;
  if (!mLocation) mLocation = location;
}

void nsImportGenericAddressBooks::GetDefaultBooks() {
  if (!mImporter || mBooks) return;
  if (!mLocation && !mAutoFind) return;
  mImporter->FindAddressBooks(mLocation, getter_AddRefs(mBooks));
}

void nsImportGenericAddressBooks::GetDefaultFieldMap() {
  if (!mImporter || !mLocation) return;
  mFieldMap = nullptr;
  nsresult rv;
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return;
  nsCOMPtr<nsIImportFieldMap> map;
  if (NS_FAILED(service->CreateNewFieldMap(getter_AddRefs(map)))) return;
  int32_t fields = 0;
  map->GetNumDivoFields(&fields);
  if (NS_FAILED(map->DefaultFieldMap(fields)) || NS_FAILED(mImporter->InitFieldMap(map))) return;
  mFieldMap = map;
}

NS_IMETHODIMP nsImportGenericAddressBooks::GetData(const char* aDataId, nsISupports** aResult) {
  if (!aDataId || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCString key(aDataId);
  nsCOMPtr<nsISupports> out;
  if (key.LowerCaseEqualsLiteral("addressinterface")) {
    out = mImporter;
  } else if (key.LowerCaseEqualsLiteral("addresslocation")) {
    if (!mLocation) GetDefaultLocation();
    out = mLocation;
  } else if (key.LowerCaseEqualsLiteral("addressbooks")) {
    if (!mLocation) GetDefaultLocation();
    GetDefaultBooks();
    out = mBooks;
  } else if (key.LowerCaseEqualsLiteral("addressdestination")) {
    if (mHaveDestination) {
      nsresult rv;
      nsCOMPtr<nsISupportsCString> text = do_CreateInstance(NS_SUPPORTS_CSTRING_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      text->SetData(mDestinationURI);
      out = text;
    }
  } else if (key.LowerCaseEqualsLiteral("fieldmap")) {
    if (!mFieldMap && mImporter && mLocation) {
      PRBool needs = PR_FALSE;
      if (NS_SUCCEEDED(mImporter->GetNeedsFieldMap(mLocation, &needs)) && needs) GetDefaultFieldMap();
    }
    out = mFieldMap;
  } else if (key.Length() >= 11 && nsCString(key.substr(0, 11)).LowerCaseEqualsLiteral("sampledata-")) {
    if (!mImporter) return NS_OK;
    nsCString digits(key.substr(11));
    nsresult err = NS_OK;
    int32_t record = digits.ToInteger(&err);
    if (NS_FAILED(err) || record < 0) return NS_OK;
    PRBool found = PR_FALSE;
    PRUnichar* text = nullptr;
    nsresult rv = mImporter->GetSampleData(record, &found, &text);
    if (NS_FAILED(rv)) return rv;
    if (found) {
      nsCOMPtr<nsISupportsString> data = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &rv);
      if (data) {
        data->SetData(nsString(text ? text : u""));
        out = data;
      }
    }
    if (text) NS_Free(text);
  }
  if (out) out.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::SetData(const char* aDataId, nsISupports* aData) {
  if (!aDataId) return NS_ERROR_NULL_POINTER;
  nsCString key(aDataId);
  if (key.LowerCaseEqualsLiteral("addressinterface")) {
    mImporter = do_QueryInterface(aData);
  } else if (key.LowerCaseEqualsLiteral("addressbooks")) {
    mBooks = do_QueryInterface(aData);
  } else if (key.LowerCaseEqualsLiteral("addresslocation")) {
    mLocation = nullptr;
    if (aData) {
      nsresult rv;
      mLocation = do_QueryInterface(aData, &rv);
      if (NS_FAILED(rv)) return rv;
    }
    if (mImporter) mImporter->SetSampleLocation(mLocation);
  } else if (key.LowerCaseEqualsLiteral("addressdestination")) {
    nsCOMPtr<nsISupportsCString> text = do_QueryInterface(aData);
    if (text) {
      text->GetData(mDestinationURI);
      mHaveDestination = true;
    }
  } else if (key.LowerCaseEqualsLiteral("fieldmap")) {
    mFieldMap = do_QueryInterface(aData);
  }
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::GetStatus(const char* aStatusKind, int32_t* aResult) {
  if (!aStatusKind || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = 0;
  nsCString key(aStatusKind);
  if (key.LowerCaseEqualsLiteral("isinstalled")) {
    GetDefaultLocation();
    *aResult = mFound;
  } else if (key.LowerCaseEqualsLiteral("canusersetlocation")) {
    GetDefaultLocation();
    *aResult = mUserVerify;
  } else if (key.LowerCaseEqualsLiteral("autofind")) {
    GetDefaultLocation();
    *aResult = mAutoFind;
  } else if (key.LowerCaseEqualsLiteral("supportsmultiple")) {
    PRBool multiple = PR_FALSE;
    if (mImporter) mImporter->GetSupportsMultiple(&multiple);
    *aResult = multiple;
  } else if (key.LowerCaseEqualsLiteral("needsfieldmap")) {
    PRBool needs = PR_FALSE;
    if (mImporter && mLocation) mImporter->GetNeedsFieldMap(mLocation, &needs);
    *aResult = needs;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::WantsProgress(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  GiveUpRecord();
  GetDefaultLocation();
  GetDefaultBooks();
  bool any = ImportSelectedSize<nsIImportABDescriptor>(mBooks, &mTotalSize);
  mImportWanted = any;
  *aResult = any;
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::BeginImport(nsISupportsString* aSuccessLog, nsISupportsString* aErrorLog,
                                                       PRBool aIsAddrLocHome, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_FALSE;
  nsString text;
  if (!mImportWanted) {
    nsImportStringBundle::GetStringByID(IMPORT_NO_ADDRBOOKS, mBundle, text);
    ImportAppendToLog(aSuccessLog, text);
    *aResult = PR_TRUE;
    return NS_OK;
  }
  bool ready = mImporter && mBooks;
  if (ready) {
    PRBool needs = PR_FALSE;
    if (NS_FAILED(mImporter->GetNeedsFieldMap(mLocation, &needs)) || (needs && !mFieldMap)) ready = false;
  }
  if (!ready) {
    nsImportStringBundle::GetStringByID(IMPORT_ERROR_AB_NOTINITIALIZED, mBundle, text);
    ImportAppendToLog(aErrorLog, text);
    return NS_OK;
  }
  GiveUpRecord();
  mSuccessLog = aSuccessLog;
  mErrorLog = aErrorLog;
  nsRefPtr<ImportAddressThreadData> data = new ImportAddressThreadData();
  data->books = mBooks;
  data->addressImport = mImporter;
  data->fieldMap = mFieldMap;
  data->successLog = aSuccessLog;
  data->errorLog = aErrorLog;
  data->bundle = mBundle;
  data->destinationURI = mDestinationURI;
  data->addrLocHome = aIsAddrLocHome != PR_FALSE;
  mThreadData = data;
  if (!data->StartWorker(
          [](ImportThreadRecord* aRecord) { ImportAddressThread(static_cast<ImportAddressThreadData*>(aRecord)); })) {
    mThreadData = nullptr;
    nsImportStringBundle::GetStringByID(IMPORT_ERROR_AB_NOTHREAD, mBundle, text);
    ImportAppendToLog(aErrorLog, text);
    return NS_OK;
  }
  *aResult = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::ContinueImport(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = !(mThreadData && mThreadData->fatalError);
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::GetProgress(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  bool running = false;
  int32_t percent = ImportProgress(mThreadData.get(), mImporter.get(), mTotalSize, &running);
  // A running import shows between 5 and 99.
  if (running) percent = percent < 5 ? 5 : percent > 99 ? 99 : percent;
  *aResult = percent;
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericAddressBooks::CancelImport() {
  GiveUpRecord();
  return NS_OK;
}
