#include "nsImportGenericMail.h"

#include "nsComponentManagerUtils.h"
#include "nsIImportDescriptors.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsISimpleEnumerator.h"
#include "nsImportLog.h"
#include "nsImportProxies.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

enum {
  IMPORT_NO_MAILBOXES = 2004,
  IMPORT_MAILBOX_BADPARAM = 2005,
  IMPORT_MAILBOX_BADSOURCEFILE = 2006,
  IMPORT_MAILBOX_CONVERTERROR = 2007,
  IMPORT_ERROR_MB_FINDCHILD = 2008,
  IMPORT_ERROR_MB_CREATE = 2009,
  IMPORT_ERROR_MB_NODESTFOLDER = 2010,
};

std::string Narrow(const nsString& aText) { return std::string(NS_ConvertUTF16toUTF8(aText)); }

bool IsRootFolder(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgFolder> parent;
  aFolder->GetParent(getter_AddRefs(parent));
  return !parent;
}

int64_t MailboxSize(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsILocalFile> path;
  PRInt64 size = 0;
  PRBool exists = PR_FALSE;
  if (NS_FAILED(aFolder->GetFilePath(getter_AddRefs(path))) || !path) return 0;
  if (NS_FAILED(path->Exists(&exists)) || !exists) return 0;
  if (NS_FAILED(path->GetFileSize(&size))) return 0;
  return size;
}

void ImportMailThread(ImportMailThreadData* aData) {
  IMPORT_LOG0("ImportMailThread: Starting...");
  nsCOMPtr<nsIMsgFolder> current = aData->destRoot;
  uint32_t count = 0;
  aData->boxes->Count(&count);
  uint32_t depth = 1;
  nsString lastName, success, error;
  aData->madePaths.assign(count, nsString());
  std::vector<nsString> pathStack;  // folder names from the destination down
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_FAILED(nsImportStringBundle::GetStringBundleProxy(aData->bundle, getter_AddRefs(bundle)))) {
    IMPORT_LOG0("*** ImportMailThread: Unable to obtain proxy string service for the import.");
    aData->abort = true;
  }
  auto fail = [&](int32_t aID, const nsString& aName) {
    nsString text;
    nsImportStringBundle::FormatWithName(aID, bundle, aName, text);
    error.Append(text);
    aData->fatalError = true;
  };
  NS_ImportOnMainThread([&] {
    nsCOMPtr<nsISimpleEnumerator> subFolders;
    current->GetSubFolders(getter_AddRefs(subFolders));
  });
  IMPORT_LOG1("ImportMailThread: Total number of folders to import = %d.", int(count));

  for (uint32_t i = 0; i < count && !aData->abort; i++) {
    nsCOMPtr<nsIImportMailboxDescriptor> box;
    aData->boxes->QueryElementAt(i, NS_GET_IID(nsIImportMailboxDescriptor), getter_AddRefs(box));
    if (!box) continue;
    aData->currentMailbox = i;
    PRBool import = PR_FALSE;
    uint64_t size = 0;
    uint32_t newDepth = 0;
    box->GetImport(&import);
    if (import) box->GetSize(&size);
    box->GetDepth(&newDepth);

    if (newDepth > depth) {
      // One level down, however deep the descriptor says.
      IMPORT_LOG1("ImportMailThread: Processing child folder '%s'.", Narrow(lastName).c_str());
      nsCOMPtr<nsIMsgFolder> child;
      NS_ImportOnMainThread([&] {
        current->GetChildNamed(lastName, getter_AddRefs(child));
        if (child) {
          nsCOMPtr<nsISimpleEnumerator> subFolders;
          child->GetSubFolders(getter_AddRefs(subFolders));
        }
      });
      if (!child) {
        IMPORT_LOG1("*** ImportMailThread: Failed to get the interface for child folder '%s'.",
                    Narrow(lastName).c_str());
        fail(IMPORT_ERROR_MB_FINDCHILD, lastName);
        break;
      }
      current = child;
      pathStack.push_back(lastName);
    }
    bool lost = false;
    while (depth > newDepth) {
      nsCOMPtr<nsIMsgFolder> parent;
      NS_ImportOnMainThread([&] { current->GetParent(getter_AddRefs(parent)); });
      if (!parent) {
        IMPORT_LOG1("*** ImportMailThread: Failed to get the interface for parent folder '%s'.",
                    Narrow(lastName).c_str());
        fail(IMPORT_ERROR_MB_FINDCHILD, lastName);
        lost = true;
        break;
      }
      current = parent;
      depth--;
      if (!pathStack.empty()) pathStack.pop_back();
    }
    if (lost) break;
    depth = newDepth;

    PRUnichar* rawName = nullptr;
    box->GetDisplayName(&rawName);
    nsString name(rawName && *rawName ? rawName : u"Unknown!");
    if (rawName) NS_Free(rawName);
    if (aData->performingMigration) {
      nsString translated;
      if (NS_SUCCEEDED(aData->mailImport->TranslateFolderName(name, translated))) name = translated;
    }

    nsCOMPtr<nsIMsgFolder> newFolder;
    nsCOMPtr<nsILocalFile> file;
    NS_ImportOnMainThread([&] {
      PRBool exists = PR_FALSE;
      current->ContainsChildNamed(name, &exists);
      if (exists) {
        nsCOMPtr<nsIMsgFolder> existing;
        current->GetChildNamed(name, getter_AddRefs(existing));
        // Migration fills an existing empty folder of the name; a folder
        // that holds mail is never written over: the import takes a new name.
        if (!aData->performingMigration || (existing && MailboxSize(existing) > 0)) {
          nsString unique;
          current->GenerateUniqueSubfolderName(name, nullptr, unique);
          if (!unique.IsEmpty()) name = unique;
        }
      }
      IMPORT_LOG1("ImportMailThread: Creating new import folder '%s'.", Narrow(name).c_str());
      current->CreateSubfolder(name, nullptr);
      current->GetChildNamed(name, getter_AddRefs(newFolder));
      if (newFolder) newFolder->GetFilePath(getter_AddRefs(file));
    });
    lastName = name;
    if (newFolder) {
      nsString made;
      for (const nsString& part : pathStack) {
        made.Append(part);
        made.Append(PRUnichar('/'));
      }
      made.Append(name);
      aData->madePaths[i] = made;
    }
    if (!newFolder) {
      IMPORT_LOG1("*** ImportMailThread: Failed to locate subfolder '%s' after it's been created.",
                  Narrow(name).c_str());
      nsString text;
      nsImportStringBundle::FormatWithName(IMPORT_ERROR_MB_CREATE, bundle, name, text);
      error.Append(text);
      continue;
    }
    if (!import || !size || !file) continue;
    bool holdsMail = false;
    NS_ImportOnMainThread([&] { holdsMail = MailboxSize(newFolder) > 0; });
    if (holdsMail) {
      // Never import into a mailbox that already holds mail.
      nsString text;
      nsImportStringBundle::FormatWithName(IMPORT_ERROR_MB_CREATE, bundle, name, text);
      error.Append(text);
      continue;
    }
    aData->currentSize = size;
    PRUnichar* pError = nullptr;
    PRUnichar* pSuccess = nullptr;
    PRBool fatal = PR_FALSE;
    aData->mailImport->ImportMailbox(box, file, &pError, &pSuccess, &fatal);
    if (pError) {
      error.Append(pError);
      NS_Free(pError);
    }
    if (pSuccess) {
      success.Append(pSuccess);
      NS_Free(pSuccess);
    }
    aData->currentSize = 0;
    aData->currentTotal += size;
    // Its summary no longer matches the file.
    NS_ImportOnMainThread([&] { newFolder->ForceDBClosed(); });
    if (fatal) {
      IMPORT_LOG1("*** ImportMailThread: ImportMailbox returned fatalError, mailbox #%d\n", int(i));
      aData->fatalError = true;
      break;
    }
  }

  NS_ImportOnMainThread([&] {
    nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    if (accounts) accounts->SaveAccountInfo();
  });
  if (aData->abort || aData->fatalError) {
    IMPORT_LOG0("*** ImportMailThread: Abort or fatalError flag was set\n");
    NS_ImportOnMainThread([&] { aData->DeleteOwnedDestination(); });
  }
  IMPORT_LOG1("Import mailbox thread done: %d\n", int(aData->currentTotal));
  aData->WorkerDone(success, error);
}

}  // namespace

void ImportMailThreadData::DeleteOwnedDestination() {
  if (!ownsDestRoot || !destRoot) return;
  // A root or a folder this run did not make is never deleted.
  if (IsRootFolder(destRoot)) return;
  IMPORT_LOG0("Calling destRoot->RecursiveDelete\n");
  destRoot->RecursiveDelete(PR_TRUE, nullptr);
  ownsDestRoot = false;
}

void ImportMailThreadData::DriverAbort() {
  if (abort && !threadAlive && destRoot) {
    DeleteOwnedDestination();
  } else {
    abort = true;
  }
  driverAlive = false;
}

NS_IMPL_THREADSAFE_ISUPPORTS(nsImportGenericMail, nsIImportGeneric)

nsImportGenericMail::nsImportGenericMail() {
  if (NS_FAILED(nsImportStringBundle::GetStringBundle(IMPORT_MSGS_URL, getter_AddRefs(mBundle))))
    IMPORT_LOG0("Failed to get string bundle for Importing Mail");
}

nsImportGenericMail::~nsImportGenericMail() { GiveUpRecord(); }

void nsImportGenericMail::GiveUpRecord() {
  if (!mThreadData) return;
  mThreadData->DriverAbort();
  mThreadData = nullptr;
}

void nsImportGenericMail::GetDefaultLocation() {
  if (!mImporter || (mLocation && mLocationAsked)) return;
  mLocationAsked = true;
  nsCOMPtr<nsIFile> location;
  PRBool found = PR_FALSE, userVerify = PR_FALSE;
  mImporter->GetDefaultLocation(getter_AddRefs(location), &found, &userVerify);
  mFound = found;
  mUserVerify = userVerify;
  if (!mLocation) mLocation = do_QueryInterface(location);
}

void nsImportGenericMail::GetDefaultMailboxes() {
  if (!mImporter || mBoxes || !mLocation) return;
  mImporter->FindMailboxes(mLocation, getter_AddRefs(mBoxes));
}

void nsImportGenericMail::GetDefaultDestination() {
  if (!mImporter || mDestination) return;
  mOwnsDestination = false;
  nsCOMPtr<nsIMsgFolder> folder;
  if (CreateImportFolder(getter_AddRefs(folder))) {
    mDestination = folder;
    // In migration the destination is the Local Folders root: never owned.
    mOwnsDestination = !mPerformingMigration;
  } else {
    IMPORT_LOG0("*** GetDefaultDestination: Failed to create a default import destination folder.");
  }
}

bool nsImportGenericMail::CreateImportFolder(nsIMsgFolder** aFolder) {
  *aFolder = nullptr;
  nsString folderName;
  PRUnichar* text = nullptr;
  nsresult rv = NS_ERROR_FAILURE;
  if (mBundle) {
    if (!mName.IsEmpty()) {
      const PRUnichar* params[1] = {mName.get()};
      rv = mBundle->FormatStringFromName(u"ImportModuleFolderName", params, 1, &text);
    } else {
      rv = mBundle->GetStringFromName(u"DefaultFolderName", &text);
    }
  }
  if (NS_FAILED(rv) || !text) {
    IMPORT_LOG0("*** Failed to get Folder Name!\n");
    return false;
  }
  folderName.Assign(text);
  NS_Free(text);
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    IMPORT_LOG0("*** Failed to create account manager!\n");
    return false;
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  accounts->GetLocalFoldersServer(getter_AddRefs(server));
  if (!server) {
    if (NS_FAILED(accounts->CreateLocalMailAccount())) {
      IMPORT_LOG0("*** Failed to create Local Folders!\n");
      return false;
    }
    accounts->GetLocalFoldersServer(getter_AddRefs(server));
  }
  nsCOMPtr<nsIMsgFolder> root;
  if (server) server->GetRootMsgFolder(getter_AddRefs(root));
  if (!root) {
    IMPORT_LOG0("****** FAILED TO CREATE FOLDER FOR IMPORT\n");
    return false;
  }
  nsCOMPtr<nsISimpleEnumerator> subFolders;
  root->GetSubFolders(getter_AddRefs(subFolders));
  PRBool exists = PR_FALSE;
  root->ContainsChildNamed(folderName, &exists);
  if (exists) {
    nsString unique;
    root->GenerateUniqueSubfolderName(folderName, nullptr, unique);
    if (unique.IsEmpty()) {
      IMPORT_LOG0("*** Failed to find a unique folder name!\n");
      return false;
    }
    folderName = unique;
  }
  IMPORT_LOG1("Creating folder for importing mail: '%s'\n", Narrow(folderName).c_str());
  if (mPerformingMigration) {
    root.forget(aFolder);
    return true;
  }
  nsCOMPtr<nsIMsgFolder> child;
  if (NS_SUCCEEDED(root->CreateSubfolder(folderName, nullptr))) root->GetChildNamed(folderName, getter_AddRefs(child));
  if (!child) {
    IMPORT_LOG0("****** FAILED TO CREATE FOLDER FOR IMPORT\n");
    return false;
  }
  IMPORT_LOG1("Folder '%s' created successfully\n", Narrow(folderName).c_str());
  child.forget(aFolder);
  return true;
}

NS_IMETHODIMP nsImportGenericMail::GetData(const char* aDataId, nsISupports** aResult) {
  if (!aDataId || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCString key(aDataId);
  nsCOMPtr<nsISupports> out;
  nsresult rv = NS_OK;
  if (key.LowerCaseEqualsLiteral("mailinterface")) {
    out = mImporter;
  } else if (key.LowerCaseEqualsLiteral("mailboxes")) {
    if (!mBoxes) {
      GetDefaultLocation();
      GetDefaultMailboxes();
    }
    out = mBoxes;
  } else if (key.LowerCaseEqualsLiteral("maillocation")) {
    if (!mLocation) GetDefaultLocation();
    out = mLocation;
  } else if (key.LowerCaseEqualsLiteral("maildestination")) {
    if (!mDestination) GetDefaultDestination();
    out = mDestination;
  } else if (key.LowerCaseEqualsLiteral("migration")) {
    nsCOMPtr<nsISupportsPRBool> flag = do_CreateInstance(NS_SUPPORTS_PRBOOL_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    flag->SetData(mPerformingMigration);
    out = flag;
  } else if (key.LowerCaseEqualsLiteral("currentmailbox")) {
    nsCOMPtr<nsISupportsString> text = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    if (mThreadData && mBoxes) {
      nsCOMPtr<nsIImportMailboxDescriptor> box;
      mBoxes->QueryElementAt(mThreadData->currentMailbox, NS_GET_IID(nsIImportMailboxDescriptor), getter_AddRefs(box));
      PRUnichar* name = nullptr;
      if (box) box->GetDisplayName(&name);
      if (name) {
        text->SetData(nsString(name));
        NS_Free(name);
      }
    }
    out = text;
  }
  if (out) out.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericMail::SetData(const char* aDataId, nsISupports* aData) {
  if (!aDataId) return NS_ERROR_NULL_POINTER;
  nsCString key(aDataId);
  if (key.LowerCaseEqualsLiteral("mailinterface")) {
    mImporter = do_QueryInterface(aData);
  } else if (key.LowerCaseEqualsLiteral("mailboxes")) {
    mBoxes = do_QueryInterface(aData);
  } else if (key.LowerCaseEqualsLiteral("maillocation")) {
    mBoxes = nullptr;
    mLocation = do_QueryInterface(aData);
  } else if (key.LowerCaseEqualsLiteral("maildestination")) {
    mDestination = do_QueryInterface(aData);
    mOwnsDestination = false;
  } else if (key.LowerCaseEqualsLiteral("name")) {
    nsCOMPtr<nsISupportsString> text = do_QueryInterface(aData);
    if (text) text->GetData(mName);
  } else if (key.LowerCaseEqualsLiteral("migration")) {
    nsCOMPtr<nsISupportsPRBool> flag = do_QueryInterface(aData);
    PRBool value = PR_FALSE;
    if (flag) flag->GetData(&value);
    mPerformingMigration = value;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericMail::GetStatus(const char* aStatusKind, int32_t* aResult) {
  if (!aStatusKind || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = 0;
  nsCString key(aStatusKind);
  if (key.LowerCaseEqualsLiteral("isinstalled")) {
    GetDefaultLocation();
    *aResult = mFound;
  } else if (key.LowerCaseEqualsLiteral("canusersetlocation")) {
    GetDefaultLocation();
    *aResult = mUserVerify;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericMail::WantsProgress(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  GiveUpRecord();
  if (!mBoxes) {
    GetDefaultLocation();
    GetDefaultMailboxes();
  }
  if (!mDestination) GetDefaultDestination();
  bool any = ImportSelectedSize<nsIImportMailboxDescriptor>(mBoxes, &mTotalSize);
  mImportWanted = any;
  *aResult = any;
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericMail::BeginImport(nsISupportsString* aSuccessLog, nsISupportsString* aErrorLog, PRBool,
                                               PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_FALSE;
  nsString text;
  if (!mImportWanted) {
    nsImportStringBundle::GetStringByID(IMPORT_NO_MAILBOXES, mBundle, text);
    ImportAppendToLog(aSuccessLog, text);
    *aResult = PR_TRUE;
    return NS_OK;
  }
  if (!mImporter || !mBoxes) {
    IMPORT_LOG0("*** BeginImport: Either the interface or source mailbox is not set properly.");
    nsImportStringBundle::GetStringByID(IMPORT_MAILBOX_BADPARAM, mBundle, text);
    ImportAppendToLog(aErrorLog, text);
    return NS_OK;
  }
  if (!mDestination) {
    IMPORT_LOG0("*** BeginImport: The destination mailbox is not set properly.");
    nsImportStringBundle::GetStringByID(IMPORT_ERROR_MB_NODESTFOLDER, mBundle, text);
    ImportAppendToLog(aErrorLog, text);
    return NS_OK;
  }
  GiveUpRecord();
  mSuccessLog = aSuccessLog;
  mErrorLog = aErrorLog;
  nsRefPtr<ImportMailThreadData> data = new ImportMailThreadData();
  data->destRoot = mDestination;
  data->ownsDestRoot = mOwnsDestination;
  data->boxes = mBoxes;
  data->mailImport = mImporter;
  data->successLog = aSuccessLog;
  data->errorLog = aErrorLog;
  data->bundle = mBundle;
  data->performingMigration = mPerformingMigration;
  mThreadData = data;
  if (!data->StartWorker(
          [](ImportThreadRecord* aRecord) { ImportMailThread(static_cast<ImportMailThreadData*>(aRecord)); })) {
    data->abort = true;
    GiveUpRecord();
    nsImportStringBundle::GetStringByID(IMPORT_MAILBOX_BADSOURCEFILE, mBundle, text);
    ImportAppendToLog(aErrorLog, text);
    return NS_OK;
  }
  *aResult = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericMail::ContinueImport(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = !(mThreadData && mThreadData->fatalError);
  return NS_OK;
}

NS_IMETHODIMP nsImportGenericMail::GetProgress(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  bool running = false;
  int32_t percent = ImportProgress(mThreadData.get(), mImporter.get(), mTotalSize, &running);
  // A running import never shows 100.
  *aResult = running && percent >= 100 ? 99 : percent;
  return NS_OK;
}

nsString nsImportGenericMail::MadeFolderPath(uint32_t aIndex) const {
  if (!mThreadData || mThreadData->threadAlive || aIndex >= mThreadData->madePaths.size()) return nsString();
  return mThreadData->madePaths[aIndex];
}

NS_IMETHODIMP nsImportGenericMail::CancelImport() {
  if (mThreadData) {
    mThreadData->abort = true;
    GiveUpRecord();
  }
  return NS_OK;
}
