/*
 * Turns command-line arguments into windows. Handle tries the options flag first, then the mail
 * flag or a bare first argument, and sends the text it finds to one of three openers: message URI,
 * ".eml" file or main window. A message URI is looked up as a header first, and its folder URI and
 * key then go through OpenMessengerWindowWithUri, the same entry the window service offers. Every
 * opener ends in the local OpenWindow helper. No state is kept between calls. The registration
 * function at the end puts this handler and three others into the command-line category.
 */
#include "nsMessengerBootstrap.h"

#include <sys/stat.h>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIDOMWindow.h"
#include "nsIIOService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIURI.h"
#include "nsIWindowWatcher.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(BootstrapLog, "MessengerBootstrap")

NS_IMPL_ISUPPORTS(nsMessengerBootstrap, nsICommandLineHandler, nsIMessengerWindowService)

namespace {

const char kMainWindow[] = "chrome://vidudu/content/";
const char kMessengerWindow[] = "chrome://messenger/content/";
const char kMessageWindow[] = "chrome://messenger/content/messageWindow.xul";
const char kOptionsWindow[] = "chrome://messenger/content/preferences/preferences.xul";
const char kBrowserFeatures[] = "chrome,extrachrome,menubar,resizable,scrollbars,status,toolbar,dialog=no";

bool StartsWith(const nsCString& aText, const char* aHead) { return aText.rfind(aHead, 0) == 0; }

bool IsMessageURI(const nsCString& aText) {
  return StartsWith(aText, "mailbox-message://") || StartsWith(aText, "imap-message://") ||
         StartsWith(aText, "news-message://");
}

bool HasControlBytes(const nsCString& aText) {
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count
  // as below 0x20.
  for (unsigned char c : aText)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// aArguments may be null, for a window that takes none. The new window itself is not handed back;
// callers learn just whether the open succeeded.
nsresult OpenWindow(const char* aURL, const char* aFeatures, nsISupports* aArguments) {
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIDOMWindow> window;
  return watcher->OpenWindow(nullptr, aURL, "_blank", aFeatures, aArguments, getter_AddRefs(window));
}

}  // namespace

NS_IMETHODIMP nsMessengerBootstrap::GetHelpInfo(nsACString& aHelp) {
  aHelp.assign("  -mail                Open the mail folder view.\n  -options             Open the options dialog.\n");
  return NS_OK;
}

// A null or unknown window type opens the three-pane URL; "mail:messageWindow" alone selects the
// single message window. A null folder URI is passed on as an empty string.
NS_IMETHODIMP nsMessengerBootstrap::OpenMessengerWindowWithUri(const char* aWindowType, const char* aFolderURI,
                                                               nsMsgKey aMessageKey) {
  const char* url = aWindowType && !strcmp(aWindowType, "mail:messageWindow") ? kMessageWindow : kMessengerWindow;
  nsCOMPtr<nsISupportsArray> args;
  nsresult rv = NS_NewISupportsArray(getter_AddRefs(args));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsISupportsCString> folder = do_CreateInstance(NS_SUPPORTS_CSTRING_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  folder->SetData(nsCString(aFolderURI ? aFolderURI : ""));
  nsCOMPtr<nsISupportsPRUint32> key = do_CreateInstance(NS_SUPPORTS_PRUINT32_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  key->SetData(aMessageKey);
  // The window reads its arguments by position, so the folder URI must stay at index 0 and the
  // message key at index 1.
  args->AppendElement(folder);
  args->AppendElement(key);
  return OpenWindow(url, "chrome,all,dialog=no", args);
}

// Finds the header in one of two ways, by message id inside a folder or by the URI as a whole,
// then opens it by its folder's URI and key. Both ways share the check and the log line below.
nsresult nsMessengerBootstrap::OpenMessageURI(const nsCString& aURI) {
  size_t idPos = aURI.find("?messageId=");
  nsCOMPtr<nsIMsgDBHdr> header;
  nsresult rv;
  if (idPos != nsCString::npos) {
    // The text splits at the first "?messageId=": "F?messageId=a@b" gives folder "F" and id "a@b".
    // The id is used as written, with no unescaping.
    nsCString folderURI(aURI.substr(0, idPos));
    nsCString messageId(aURI.substr(idPos + strlen("?messageId=")));
    nsCOMPtr<nsIMsgFolder> folder;
    rv = GetExistingFolder(folderURI, getter_AddRefs(folder));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsIMsgDatabase> db;
    rv = folder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    NS_ENSURE_SUCCESS(rv, rv);
    rv = db->GetMsgHdrForMessageID(messageId.c_str(), getter_AddRefs(header));
  } else {
    rv = GetMsgDBHdrFromURI(aURI.c_str(), getter_AddRefs(header));
  }
  // A lookup can succeed and still find nothing, so a null header is made a failure before it is
  // dereferenced.
  if (NS_SUCCEEDED(rv) && !header) rv = NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) {
    PR_LOG(BootstrapLog(), PR_LOG_ERROR, ("no message for %s: 0x%08x", EscapeForLog(aURI).get(), unsigned(rv)));
    return rv;
  }
  nsCOMPtr<nsIMsgFolder> folder;
  rv = header->GetFolder(getter_AddRefs(folder));
  if (NS_SUCCEEDED(rv) && !folder) rv = NS_ERROR_FAILURE;
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString folderURI;
  rv = folder->GetURI(folderURI);
  NS_ENSURE_SUCCESS(rv, rv);
  nsMsgKey key = nsMsgKey_None;
  header->GetMessageKey(&key);
  return OpenMessengerWindowWithUri("mail:messageWindow", folderURI.c_str(), key);
}

// Relative names are resolved through the command line object, not directly against this process.
// The window gets a file URL with a type query rather than a folder and key, since the message
// belongs to no folder here.
nsresult nsMessengerBootstrap::OpenMessageFile(nsICommandLine* aCommandLine, const nsString& aArgument) {
  nsCOMPtr<nsIFile> file;
  nsresult rv = aCommandLine->ResolveFile(aArgument, getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString path;
  rv = file->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  // Only a file that is there and can be read through: not a FIFO, a
  // device or a folder named like a message.
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes and a link to a folder does
  // not.
  if (stat(path.c_str(), &st) != 0) return NS_ERROR_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  nsCOMPtr<nsIURI> uri;
  rv = io->NewFileURI(file, getter_AddRefs(uri));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString spec;
  rv = uri->GetSpec(spec);
  NS_ENSURE_SUCCESS(rv, rv);
  // The file URL escapes '?', '#' and '%' of the name, so what follows is
  // the only query.
  spec.append("?type=application/x-message-display");
  nsCOMPtr<nsISupportsString> arg = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  arg->SetData(NS_ConvertUTF8toUTF16(spec));
  return OpenWindow(kMessageWindow, kBrowserFeatures, arg);
}

// With an empty argument, as from a lone "-mail", args stays null and the window opens without
// arguments. Otherwise the argument is the single element of the array.
nsresult nsMessengerBootstrap::OpenMainWindow(const nsString& aArgument) {
  nsCOMPtr<nsISupportsArray> args;
  if (!aArgument.empty()) {
    nsresult rv = NS_NewISupportsArray(getter_AddRefs(args));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCOMPtr<nsISupportsString> arg = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID, &rv);
    NS_ENSURE_SUCCESS(rv, rv);
    arg->SetData(aArgument);
    args->AppendElement(arg);
  }
  return OpenWindow(kMainWindow, kBrowserFeatures, args);
}

// Options take precedence: when that flag is found, the method returns before looking at mail
// arguments. Arguments that are used get removed from the command line, even if opening them then
// fails.
NS_IMETHODIMP nsMessengerBootstrap::Handle(nsICommandLine* aCommandLine) {
  NS_ENSURE_ARG_POINTER(aCommandLine);
  PRBool found = PR_FALSE;
  nsresult rv = aCommandLine->HandleFlag(NS_ConvertUTF8toUTF16("options"), PR_FALSE, &found);
  if (NS_SUCCEEDED(rv) && found) {
    rv = OpenWindow(kOptionsWindow, "chrome,dialog=no,all", nullptr);
    if (NS_SUCCEEDED(rv)) aCommandLine->SetPreventDefault(PR_TRUE);
    return rv;
  }

  // "-mail" with or without its argument, else a bare first argument.
  nsString argument;
  bool asked = false;
  PRInt32 index = -1;
  aCommandLine->FindFlag(NS_ConvertUTF8toUTF16("mail"), PR_FALSE, &index);
  if (index >= 0) {
    asked = true;
    PRInt32 length = 0;
    aCommandLine->GetLength(&length);
    nsString next;
    // Another flag is not taken as the argument of "-mail". For "-mail foo", index is 0 and length
    // 2, so "foo" is taken and positions 0 to 1 are removed; for "-mail -x" just position 0 goes.
    // The empty test must come before next[0].
    if (index + 1 < length && NS_SUCCEEDED(aCommandLine->GetArgument(index + 1, next)) && !next.empty() &&
        next[0] != '-') {
      argument = next;
      aCommandLine->RemoveArguments(index, index + 1);
    } else {
      aCommandLine->RemoveArguments(index, index);
    }
  } else {
    PRInt32 length = 0;
    aCommandLine->GetLength(&length);
    nsString first;
    if (length > 0 && NS_SUCCEEDED(aCommandLine->GetArgument(0, first)) && !first.empty() && first[0] != '-') {
      asked = true;
      argument = first;
      aCommandLine->RemoveArguments(0, 0);
    }
  }
  // Nothing was meant for this handler, so it reports success without preventing the default
  // action.
  if (!asked) return NS_OK;

  nsCString text = NS_ConvertUTF16toUTF8(argument);
  // The limit counts UTF-8 bytes, not UTF-16 units, so 40,000 two-byte characters are 80,000 bytes
  // and exceed the 65,536 allowed.
  if (text.size() > kMaxArgumentBytes) {
    fprintf(stderr, "Error: the argument is too long (%zu bytes)\n", text.size());
    return NS_ERROR_INVALID_ARG;
  }
  // The URI test comes before the suffix test, so a message URI that ends in ".eml" is still
  // opened as a message. A bare ".eml" has no name before the suffix, fails the size test and goes
  // to the main window.
  if (IsMessageURI(text)) {
    if (HasControlBytes(text)) {
      fprintf(stderr, "Error: the message URI holds control characters\n");
      return NS_ERROR_MALFORMED_URI;
    }
    rv = OpenMessageURI(text);
    if (NS_FAILED(rv)) fprintf(stderr, "Error: no message for %s\n", EscapeForLog(text).get());
  } else if (text.size() > 4 && text.compare(text.size() - 4, 4, ".eml") == 0) {
    rv = OpenMessageFile(aCommandLine, argument);
    if (NS_FAILED(rv)) fprintf(stderr, "Error: %s is no message file that can be read\n", EscapeForLog(text).get());
  } else {
    rv = OpenMainWindow(argument);
  }
  // The default action is suppressed only once a window has opened; after a failure the error goes
  // back to the caller instead.
  if (NS_SUCCEEDED(rv)) aCommandLine->SetPreventDefault(PR_TRUE);
  return rv;
}

// One failing entry does not stop the others from being added, but the result is then
// NS_ERROR_FAILURE for the whole call.
nsresult NS_RegisterMailCommandLineHandlers() {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  static const char* const kEntries[][2] = {{"m-mail", NS_MESSENGERBOOTSTRAP_CONTRACTID},
                                           {"m-addressbook", "@zoduvid.ezu/abmanager;1"},
                                           {"m-compose", "@zoduvid.ezu/messengercompose;1"},
                                           {"m-news", "@zoduvid.ezu/messenger/nntpservice;1"}};
  nsresult result = NS_OK;
  for (const auto& entry : kEntries) {
    char* old = nullptr;
    // The two PR_TRUE values ask for a persistent entry and for replacing an existing one. A
    // replaced value comes back in old, which the caller must free.
    if (NS_FAILED(categories->AddCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, entry[0], entry[1], PR_TRUE, PR_TRUE,
                                               &old)))
      result = NS_ERROR_FAILURE;
    if (old) NS_Free(old);
  }
  return result;
}
