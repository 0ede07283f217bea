// Opening, saving and backing up rules files.
#include "nsMsgFilterService.h"

#include "nsAtomicFileWriter.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgFilter.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

// Reads a rules file whole into memory, parses it into an nsMsgFilterList, and writes lists back
// through a safe stream that replaces the old file only on Finish. Opening can write too: a
// missing file is created, one with an older version number is saved again, and one that does not
// parse is backed up, emptied and reopened if there is a window to tell the user. The service
// itself keeps no state between calls; what was read lives in the list, which is handed out with a
// reference for the caller.
TW_LAZY_LOG_MODULE(FilterLog, "Filters")

NS_IMPL_ISUPPORTS(nsMsgFilterService, nsIMsgFilterService)

void ThrowFilterAlert(nsIMsgWindow* aMsgWindow, const char* aName) {
  // Without a window (a filter run in the background) there is no one to tell.
  if (!aMsgWindow) return;
  nsCOMPtr<nsIPrompt> prompt;
  if (NS_FAILED(aMsgWindow->GetPromptDialog(getter_AddRefs(prompt))) || !prompt) return;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(NS_FILTER_STRINGBUNDLE_URL, getter_AddRefs(bundle));
  if (!bundle) return;
  PRUnichar* text = nullptr;
  NS_ConvertASCIItoUTF16 name(aName);
  if (NS_SUCCEEDED(bundle->GetStringFromName(name.get(), &text)) && text) {
    prompt->Alert(nullptr, text);
    // The bundle allocates the text for its caller, so it is freed here once the alert returns.
    NS_Free(text);
  }
}

// Replaces aText with the file's bytes, read in blocks of up to 64 KiB until a read gives zero:
// 100,000 bytes may come as 65,536, 34,464 and 0. After a read error aText holds only the part
// read so far, so callers must check the result before using it.
static nsresult ReadWholeFile(nsILocalFile* aFile, nsCString& aText) {
  nsCOMPtr<nsIInputStream> stream;
  nsresult rv = NS_NewLocalFileInputStream(getter_AddRefs(stream), aFile);
  if (NS_FAILED(rv)) return rv;
  aText.Truncate();
  char buf[65536];
  while (true) {
    uint32_t read = 0;
    rv = stream->Read(buf, sizeof(buf), &read);
    if (NS_FAILED(rv)) break;
    if (read == 0) break;
    aText.Append(buf, read);
  }
  stream->Close();
  return rv;
}

nsresult nsMsgFilterService::BackUpFilterFile(nsILocalFile* aFile) {
  nsCString path, text;
  aFile->GetNativePath(path);
  nsresult rv = ReadWholeFile(aFile, text);
  if (NS_FAILED(rv)) return rv;
  size_t slash = path.rfind('/');
  // Keeps the directory with its slash, so /p/a/rules.dat is backed up as /p/a/rulesbackup.dat. A
  // path without a slash gives the bare name. There is one backup per directory.
  nsCString backup(path.substr(0, slash == nsCString::npos ? 0 : slash + 1));
  backup.Append("rulesbackup.dat");
  // Replaces an older backup in one step: there is always one whole copy.
  return tw::WriteFileAtomically(backup, text, 0600, 0600);
}

NS_IMETHODIMP nsMsgFilterService::OpenFilterList(nsILocalFile* aFile, nsIMsgFolder* aRootFolder,
                                                 nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  PRBool exists = PR_FALSE;
  aFile->Exists(&exists);
  if (!exists) {
    nsresult rv = aFile->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
    if (NS_FAILED(rv)) return rv;
  }
  nsCString text;
  nsresult rv = ReadWholeFile(aFile, text);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  list->SetFolder(aRootFolder);
  list->SetDefaultFile(aFile);
  // An empty file, such as one just created, is a valid list without filters: parsing is skipped
  // and rv keeps the success of the read.
  if (!text.IsEmpty()) rv = list->LoadTextFilters(text);

  if (NS_SUCCEEDED(rv)) {
    // Older files are brought up to date; a later version's file is left
    // as it was written.
    if (list->mFileVersion < 8) {
      nsresult saveRv = SaveFilterList(list, aFile);
      // A failed upgrade is only logged, because the list in memory is complete and is still
      // handed out.
      if (NS_FAILED(saveRv))
        PR_LOG(FilterLog(), PR_LOG_WARNING, ("(%p) could not write the upgraded rules file: 0x%08x", this, saveRv));
    }
    NS_ADDREF(*aResult = list);
    return NS_OK;
  }
  // Without a window the parse error is simply returned and the file stays untouched.
  if (rv == NS_MSG_FILTER_PARSE_ERROR && aMsgWindow) {
    ThrowFilterAlert(aMsgWindow, "filterListBackUpMsg");
    nsresult backupRv = BackUpFilterFile(aFile);
    if (NS_FAILED(backupRv)) {
      // Without a whole backup the user's filters stay where they are.
      PR_LOG(FilterLog(), PR_LOG_ERROR, ("(%p) no backup of an unreadable rules file: 0x%08x", this, backupRv));
      return rv;
    }
    nsCString path;
    aFile->GetNativePath(path);
    // The file is emptied only after the backup is complete; in the other order a failed backup
    // would lose the filters.
    rv = tw::WriteFileAtomically(path, std::string_view(), 0600);
    if (NS_FAILED(rv)) return rv;
    // This goes one level deep: the file is now empty, so LoadTextFilters is skipped and cannot
    // report a parse error again.
    return OpenFilterList(aFile, aRootFolder, aMsgWindow, aResult);
  }
  if (rv == NS_MSG_ERROR_CUSTOM_HEADERS_OVERFLOW) ThrowFilterAlert(aMsgWindow, "filterCustomHeaderOverflow");
  else if (rv == NS_MSG_INVALID_CUSTOM_HEADER) ThrowFilterAlert(aMsgWindow, "invalidCustomHeader");
  return rv;
}

NS_IMETHODIMP nsMsgFilterService::CloseFilterList(nsIMsgFilterList* aList) { return NS_OK; }

NS_IMETHODIMP nsMsgFilterService::SaveFilterList(nsIMsgFilterList* aList, nsILocalFile* aFile) {
  NS_ENSURE_ARG_POINTER(aList);
  NS_ENSURE_ARG_POINTER(aFile);
  nsCOMPtr<nsIOutputStream> safe;
  nsresult rv = NS_NewSafeLocalFileOutputStream(getter_AddRefs(safe), aFile, -1, 0600);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIOutputStream> buffered;
  rv = NS_NewBufferedOutputStream(getter_AddRefs(buffered), safe, 4096);
  if (NS_FAILED(rv)) return rv;
  rv = aList->SaveToFile(buffered);
  // The last bytes may still sit in the 4096-byte buffer. They must reach the safe stream before
  // Finish, or a cut-off file would replace the old one.
  if (NS_SUCCEEDED(rv)) rv = buffered->Flush();
  if (NS_FAILED(rv)) {
    safe->Close();  // without Finish the old file stays
    return rv;
  }
  nsCOMPtr<nsISafeOutputStream> commit = do_QueryInterface(safe);
  return commit ? commit->Finish() : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgFilterService::CancelFilterList(nsIMsgFilterList* aList) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgFilterService::GetTempFilterList(nsIMsgFolder* aFolder, nsIMsgFilterList** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsMsgFilterList* list = new (std::nothrow) nsMsgFilterList();
  if (!list) return NS_ERROR_OUT_OF_MEMORY;
  // A new object starts with no references, so the caller's is taken first; a reference taken and
  // dropped inside SetFolder would otherwise delete the list.
  NS_ADDREF(*aResult = list);
  list->SetFolder(aFolder);
  list->mTemporaryList = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilterService::ApplyFiltersToFolders(nsIMsgFilterList* aList, nsISupportsArray* aFolders,
                                                        nsIMsgWindow* aMsgWindow) {
  // Running filters over stored messages needs the search session, the
  // copy service and the folders' mark operations: another component's.
  return NS_ERROR_NOT_IMPLEMENTED;
}
