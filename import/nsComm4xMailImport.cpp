/*
 * Lists the mailbox files under a chosen folder and copies them one at a time into local
 * mailboxes. The module object wraps the mail importer in a generic import object for the import
 * service. FindMailboxes turns the directory tree into a flat list of descriptors carrying name,
 * depth, size and file, and ImportMailbox later takes one of them as its source. Result texts come
 * from a string bundle, and the byte count kept during a copy is what the progress call returns.
 */
#include "nsComm4xMailImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIImportDescriptors.h"
#include "nsIImportService.h"
#include "nsILocalFile.h"
#include "nsIOutputStream.h"
#include "nsISafeOutputStream.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsImportLog.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "prio.h"

namespace {

// These are keys into the bundle at COMM4X_MSGS_URL, so a number may change only together with its
// entry there.
enum {
  COMM4XMAILIMPORT_NAME = 2000,
  COMM4XMAILIMPORT_DESCRIPTION = 2001,
  COMM4XMAILIMPORT_MAILBOX_SUCCESS = 2002,
  COMM4XMAILIMPORT_MAILBOX_BADPARAM = 2003,
  COMM4XMAILIMPORT_MAILBOX_CONVERTERROR = 2004,
};

// The local store keeps 32-bit offsets.
const uint64_t kLargestMailbox = (uint64_t(1) << 32) - 1;
const size_t kCopyBlock = 65536;

bool EndsWith(const nsCString& aText, const char* aSuffix) {
  size_t n = strlen(aSuffix);
  // The length is tested first: for a 2-character name and a 4-character suffix the unsigned start
  // position would wrap around.
  return aText.Length() >= n && aText.compare(aText.Length() - n, n, aSuffix) == 0;
}

void SetText(PRUnichar** aOut, const nsString& aText) {
  // Callers may pass null for a log they do not want. An empty text becomes a null pointer;
  // otherwise the caller gets a copy and has to free it.
  if (aOut) *aOut = aText.IsEmpty() ? nullptr : NS_strdup(aText.get());
}

}  // namespace

NS_IMPL_ISUPPORTS(nsComm4xMailImport, nsIImportModule)

nsComm4xMailImport::nsComm4xMailImport() {
  IMPORT_LOG0("nsComm4xMailImport Module Created\n");
  // The result is not checked here; GetName and the others test mBundle before each use.
  nsImportStringBundle::GetStringBundle(COMM4X_MSGS_URL, getter_AddRefs(mBundle));
}

nsComm4xMailImport::~nsComm4xMailImport() { IMPORT_LOG0("nsComm4xMailImport Module Deleted\n"); }

NS_IMETHODIMP nsComm4xMailImport::GetName(PRUnichar** aName) {
  if (!aName) return NS_ERROR_NULL_POINTER;
  *aName = nullptr;
  return mBundle ? mBundle->GetStringFromID(COMM4XMAILIMPORT_NAME, aName) : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsComm4xMailImport::GetDescription(PRUnichar** aDescription) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  *aDescription = nullptr;
  return mBundle ? mBundle->GetStringFromID(COMM4XMAILIMPORT_DESCRIPTION, aDescription) : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsComm4xMailImport::GetSupports(char** aSupports) {
  if (!aSupports) return NS_ERROR_NULL_POINTER;
  *aSupports = NS_strdup("mail");
  return NS_OK;
}

NS_IMETHODIMP nsComm4xMailImport::GetSupportsUpgrade(PRBool* aUpgrade) {
  if (!aUpgrade) return NS_ERROR_NULL_POINTER;
  *aUpgrade = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsComm4xMailImport::GetImportInterface(const char* aImportType, nsISupports** aInterface) {
  if (!aImportType || !aInterface) return NS_ERROR_NULL_POINTER;
  *aInterface = nullptr;
  if (strcmp(aImportType, "mail") != 0) return NS_ERROR_NOT_AVAILABLE;
  nsresult rv;
  nsCOMPtr<nsIImportMail> importer = do_CreateInstance(NS_COMM4XMAILIMPL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImportGeneric> generic;
  rv = service->CreateNewGenericMail(getter_AddRefs(generic));
  if (NS_FAILED(rv)) return rv;
  generic->SetData("mailInterface", importer);
  nsCOMPtr<nsISupportsString> name = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // If the bundle has no text, the importer is still returned, with its name left empty.
  PRUnichar* text = nullptr;
  if (mBundle && NS_SUCCEEDED(mBundle->GetStringFromID(COMM4XMAILIMPORT_NAME, &text)) && text) {
    name->SetData(nsString(text));
    NS_Free(text);
  }
  generic->SetData("name", name);
  // QueryInterface adds the reference that the caller receives, so the object survives when the
  // local pointer lets go of its own.
  return generic->QueryInterface(NS_GET_IID(nsISupports), reinterpret_cast<void**>(aInterface));
}

bool nsComm4xMailboxFinder::IsMailboxName(const nsCString& aLeaf) {
  // The empty test comes first because the first and last characters are read right after it.
  // "Inbox" passes, while ".hidden", "#draft" and "Inbox~" do not.
  if (aLeaf.IsEmpty() || aLeaf[0] == '.' || aLeaf[0] == '#' || aLeaf.back() == '~') return false;
  for (const char* skip : {"rules.dat", "rulesbackup.dat", "popstate.dat", "sort.dat", "mailfilt.log", "filters.js"})
    if (aLeaf.EqualsIgnoreCase(skip)) return false;
  return !EndsWith(aLeaf, ".snm") && !EndsWith(aLeaf, ".toc") && !EndsWith(aLeaf, ".sbd");
}

nsresult nsComm4xMailboxFinder::FindMailboxes(nsIFile* aRoot, nsISupportsArray** aResult) {
  *aResult = nullptr;
  nsCOMPtr<nsISupportsArray> list;
  nsresult rv = NS_NewISupportsArray(getter_AddRefs(list));
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  aRoot->GetNativePath(path);
  // Entries directly in the root have depth 1.
  rv = ScanDirectory(path, 1, list);
  if (NS_FAILED(rv)) return rv;
  list.forget(aResult);
  return NS_OK;
}

// Adds each mailbox before the ones nested under it, so list order and depth together describe the
// tree: "Inbox" at depth 1 is followed by "Inbox.sbd/Work" at depth 2.
nsresult nsComm4xMailboxFinder::ScanDirectory(const nsCString& aPath, uint32_t aDepth, nsISupportsArray* aList) {
  // Returning success skips just this branch and lets the rest of the search go on.
  if (aDepth > kMaxDepth) {
    IMPORT_LOG1("*** Comm4x import: '%s' is nested too deeply, skipped\n", EscapeForLog(aPath).get());
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = NS_NewNativeLocalFile(aPath, PR_FALSE, getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> entries;
  rv = dir->GetDirectoryEntries(getter_AddRefs(entries));
  if (NS_FAILED(rv)) return rv;
  nsresult serviceRv;
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID, &serviceRv);
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIFile> entry = do_QueryInterface(item);
    if (!entry) continue;
    nsCString leaf, path;
    entry->GetNativeLeafName(leaf);
    entry->GetNativePath(path);
    if (!IsMailboxName(leaf)) continue;
    // Only real files: a link, a pipe or a device is never read.
    struct stat st {};
    // lstat looks at the link itself and not at its target. The second call separates directories,
    // which are passed over without a word, from links and devices, which are logged.
    if (lstat(path.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (lstat(path.get(), &st) == 0 && !S_ISDIR(st.st_mode))
        IMPORT_LOG1("*** Comm4x import: '%s' is not a plain file, skipped\n", EscapeForLog(path).get());
      continue;
    }
    nsCOMPtr<nsIImportMailboxDescriptor> box;
    if (service && NS_SUCCEEDED(service->CreateNewMailboxDescriptor(getter_AddRefs(box)))) {
      nsString name;
      CopyUTF8toUTF16(leaf, name);  // invalid UTF-8 shows as U+FFFD
      box->SetDisplayName(name.get());
      box->SetDepth(aDepth);
      box->SetSize(uint64_t(st.st_size));
      nsCOMPtr<nsIFile> file;
      // The path is set through the descriptor's own file object; ImportMailbox asks for it again
      // with GetFile.
      box->GetFile(getter_AddRefs(file));
      nsCOMPtr<nsILocalFile> local = do_QueryInterface(file);
      if (local) local->InitWithNativePath(path);
      aList->AppendElement(box);
    }
    // Nested folders are reached through their parent mailbox: the file "Work" leads to the
    // directory "Work.sbd". lstat also refuses a linked directory here, so a link cannot send the
    // scan round in a loop.
    nsCString sbd = path + ".sbd";
    if (lstat(sbd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
      rv = ScanDirectory(sbd, aDepth + 1, aList);
      // Unlike a branch that is too deep, a subdirectory that cannot be listed ends the whole
      // search with its error.
      if (NS_FAILED(rv)) return rv;
    }
  }
  return NS_OK;
}

NS_IMPL_THREADSAFE_ISUPPORTS(ImportComm4xMailImpl, nsIImportMail)

nsresult ImportComm4xMailImpl::Initialize() {
  // If this fails, mBundleProxy stays unset and Report adds no text.
  nsCOMPtr<nsIStringBundle> bundle;
  nsresult rv = nsImportStringBundle::GetStringBundle(COMM4X_MSGS_URL, getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  return nsImportStringBundle::GetStringBundleProxy(bundle, getter_AddRefs(mBundleProxy));
}

// No location is looked for: the call succeeds, reports nothing found and leaves the choice to the
// user.
NS_IMETHODIMP ImportComm4xMailImpl::GetDefaultLocation(nsIFile** aLocation, PRBool* aFound, PRBool* aUserVerify) {
  if (!aLocation || !aFound || !aUserVerify) return NS_ERROR_NULL_POINTER;
  *aLocation = nullptr;
  *aFound = PR_FALSE;
  *aUserVerify = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP ImportComm4xMailImpl::FindMailboxes(nsIFile* aLocation, nsISupportsArray** aMailboxes) {
  if (!aLocation || !aMailboxes) return NS_ERROR_NULL_POINTER;
  *aMailboxes = nullptr;
  PRBool exists = PR_FALSE;
  if (NS_FAILED(aLocation->Exists(&exists)) || !exists) return NS_ERROR_FAILURE;
  return mFinder.FindMailboxes(aLocation, aMailboxes);
}

// Appends one line to aText, or nothing if the bundle or the message is missing, so an import can
// succeed or fail without any text.
void ImportComm4xMailImpl::Report(int32_t aID, const nsString& aName, nsString& aText) {
  PRUnichar* text = nullptr;
  const PRUnichar* params[1] = {aName.get()};
  if (mBundleProxy && NS_SUCCEEDED(mBundleProxy->FormatStringFromID(aID, params, 1, &text)) && text) {
    aText.Append(text);
    aText.Append(PRUnichar('\n'));
    NS_Free(text);
  }
}

NS_IMETHODIMP ImportComm4xMailImpl::ImportMailbox(nsIImportMailboxDescriptor* aSource, nsIFile* aDestination,
                                                  PRUnichar** aErrorLog, PRUnichar** aSuccessLog, PRBool* aFatalError) {
  nsString error, success;
  if (!aSource || !aDestination || !aFatalError) {
    nsImportStringBundle::GetStringByID(COMM4XMAILIMPORT_MAILBOX_BADPARAM, mBundleProxy, error);
    SetText(aErrorLog, error);
    if (aFatalError) *aFatalError = PR_TRUE;
    return NS_ERROR_NULL_POINTER;
  }
  PRUnichar* rawName = nullptr;
  aSource->GetDisplayName(&rawName);
  nsString name(rawName ? rawName : u"");
  if (rawName) NS_Free(rawName);
  uint64_t size = 0;
  aSource->GetSize(&size);
  // An empty mailbox counts as imported straight away, and the destination is not touched.
  if (!size) {
    Report(COMM4XMAILIMPORT_MAILBOX_SUCCESS, name, success);
    SetText(aSuccessLog, success);
    return NS_OK;
  }
  mBytesDone = 0;
  nsCOMPtr<nsIFile> source;
  nsCString sourcePath, destPath;
  if (NS_FAILED(aSource->GetFile(getter_AddRefs(source))) || !source || size > kLargestMailbox) {
    Report(COMM4XMAILIMPORT_MAILBOX_CONVERTERROR, name, error);
    SetText(aErrorLog, error);
    return NS_ERROR_FAILURE;
  }
  source->GetNativePath(sourcePath);
  aDestination->GetNativePath(destPath);
  IMPORT_LOG1("ImportComm4xMailImpl::ImportMailbox: Copying folder to '%s'.", EscapeForLog(destPath).get());

  // Into a temporary beside the mailbox, renamed over it when whole: a
  // short read or a full disk leaves the folder empty, never half full.
  nsresult rv = NS_ERROR_FAILURE;
  // O_NOFOLLOW makes the open fail if the path has become a link since the scan.
  int fd = open(sourcePath.get(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  // Type and size are checked again on the open descriptor, so the answer holds for the very file
  // about to be read, even if the path was replaced after the scan.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kLargestMailbox) {
    nsCOMPtr<nsIOutputStream> out;
    // The mode 0600 keeps the copied mail readable by its owner only.
    rv = NS_NewSafeLocalFileOutputStream(getter_AddRefs(out), aDestination, -1, 0600);
    std::vector<char> block(kCopyBlock);
    uint64_t copied = 0;
    while (NS_SUCCEEDED(rv)) {
      ssize_t got = read(fd, block.data(), block.size());
      // A read interrupted by a signal has delivered nothing and is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        rv = NS_ERROR_FAILURE;
        break;
      }
      if (got == 0) break;
      copied += uint64_t(got);
      // The file can grow while it is being copied, so the running total is checked as well.
      // 4,294,967,295 bytes still pass; one more stops the copy before that block is written.
      if (copied > kLargestMailbox) {
        rv = NS_ERROR_FILE_TOO_BIG;
        break;
      }
      uint32_t written = 0;
      rv = out->Write(block.data(), uint32_t(got), &written);
      // A short write is treated as an error, because the bytes left over would otherwise be
      // missing from the middle of the mailbox.
      if (NS_SUCCEEDED(rv) && written != uint32_t(got)) rv = NS_ERROR_FAILURE;
      mBytesDone = copied;
    }
    // Finish moves the temporary file over the destination. After an error Close is called without
    // Finish, which discards the temporary and leaves the destination as it was.
    nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
    if (NS_SUCCEEDED(rv) && safe)
      rv = safe->Finish();
    else if (out)
      out->Close();
  }
  if (fd >= 0) close(fd);
  if (NS_SUCCEEDED(rv)) {
    // Progress ends at the size recorded by the scan, so it matches the expected total even if the
    // file has changed length since.
    mBytesDone = size;
    Report(COMM4XMAILIMPORT_MAILBOX_SUCCESS, name, success);
  } else {
    Report(COMM4XMAILIMPORT_MAILBOX_CONVERTERROR, name, error);
  }
  SetText(aErrorLog, error);
  SetText(aSuccessLog, success);
  return rv;
}

NS_IMETHODIMP ImportComm4xMailImpl::GetImportProgress(uint64_t* aProgress) {
  if (!aProgress) return NS_ERROR_NULL_POINTER;
  *aProgress = mBytesDone;
  return NS_OK;
}

NS_IMETHODIMP ImportComm4xMailImpl::TranslateFolderName(const nsAString& aFolderName, nsAString& aResult) {
  aResult = aFolderName;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsComm4xProfile, nsIComm4xProfile)

NS_IMETHODIMP nsComm4xProfile::GetProfileList(uint32_t*, PRUnichar***) { return NS_ERROR_FAILURE; }

NS_IMETHODIMP nsComm4xProfile::GetMailDir(const PRUnichar*, PRUnichar** aMailDir) {
  // An allocated empty string is handed out although the call fails, so the caller has to free it
  // in that case too.
  if (aMailDir) *aMailDir = NS_strdup(u"");
  return NS_ERROR_FAILURE;
}
