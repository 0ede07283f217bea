/*
 * Converts between the URIs of local folders and messages and the things they stand for: a message
 * key, a path on disk, a server. Building and parsing a message URI is pure string work, joined by
 * a '#' between folder part and key. Turning a folder URI into a path also needs the account
 * manager, because the directory belongs to whichever server matches the URI. The remaining
 * helpers find or create a default mail directory and copy an interface ID onto the heap.
 */
#include "nsLocalUtils.h"

#include <string_view>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsMemory.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// The server types whose folders live in mbox files under the local
// directory, in the order their servers are looked for.
const char* const kLocalServerTypes[] = {"none", "rss", "movemail", "pop3", "imap", "blog"};

// Retries one URL under each scheme in kLocalServerTypes until the account manager knows a server
// for it, so an earlier type wins when several match. On failure *aServer is null.
nsresult FindLocalServer(const nsACString& aFolderURI, nsIMsgIncomingServer** aServer) {
  *aServer = nullptr;
  nsresult rv;
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(aFolderURI);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  for (const char* type : kLocalServerTypes) {
    rv = url->SetScheme(nsCString(type));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgIncomingServer> server;
    // The returned status is ignored; only a non-null server counts as a match, and otherwise the
    // next type is tried.
    accounts->FindServerByURI(url, PR_FALSE, getter_AddRefs(server));
    if (server) {
      server.forget(aServer);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

}  // namespace

nsresult MsgCreateLocalMessageBaseUri(const nsACString& aFolderURI, nsACString& aBaseURI) {
  nsCString tail(aFolderURI);
  static const char kRoot[] = LOCAL_MESSAGE_ROOT_URI;
  // sizeof counts the terminating NUL, hence the minus one. A URI without this root is kept whole
  // behind the message root.
  if (StringBeginsWith(tail, nsCString(kRoot))) tail.Cut(0, sizeof kRoot - 1);
  aBaseURI.Assign(LOCAL_MESSAGE_MESSAGE_ROOT_URI);
  aBaseURI.Append(tail);
  return NS_OK;
}

// Appends to aURI without clearing it, so text already there stays in front. Key 42 adds the base
// followed by "#42".
nsresult MsgBuildLocalMessageUri(const nsACString& aBaseURI, nsMsgKey aKey, nsACString& aURI) {
  aURI.Append(aBaseURI);
  aURI.Append('#');
  aURI.AppendInt(uint32_t(aKey));
  return NS_OK;
}

// Splits at the first '#' and ignores what follows a '?' or '&' in the key part: "#42?x=1" yields
// key 42. Both outputs are written only after every check has passed.
nsresult MsgParseLocalMessageUri(const nsACString& aMessageURI, nsACString& aFolderURI, nsMsgKey* aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  std::string_view uri(aMessageURI);
  size_t hash = uri.find('#');
  if (hash == std::string_view::npos) return NS_ERROR_FAILURE;
  std::string_view folder = uri.substr(0, hash), keyText = uri.substr(hash + 1);
  for (size_t i = 0; i < keyText.size(); i++) {
    if (keyText[i] == '?' || keyText[i] == '&') {
      keyText = keyText.substr(0, i);
      break;
    }
  }
  // Only a whole decimal number is a key: "12ab" names no message.
  if (keyText.empty() || keyText.size() > 10) return NS_ERROR_ILLEGAL_VALUE;
  // Ten digits at most fit easily in 64 bits, so the sum cannot wrap; 4294967295 passes the range
  // check below and 4294967296 is refused.
  uint64_t value = 0;
  for (char c : keyText) {
    if (c < '0' || c > '9') return NS_ERROR_ILLEGAL_VALUE;
    value = value * 10 + uint64_t(c - '0');
  }
  if (value > 0xFFFFFFFFu) return NS_ERROR_ILLEGAL_VALUE;
  // "mailbox-message:" -> "mailbox:": the "-message" of the scheme goes.
  // Built apart: the URI may be the very string the folder goes into.
  static constexpr std::string_view kMessageScheme = "mailbox-message:";
  nsCString folderURI;
  if (folder.starts_with(kMessageScheme)) {
    folderURI.reserve(folder.size() - 8);
    folderURI.append("mailbox:");
    folderURI.append(folder.substr(kMessageScheme.size()));
  } else {
    folderURI.assign(folder);
  }
  aFolderURI.swap(folderURI);
  *aKey = nsMsgKey(value);
  return NS_OK;
}

// The root must equal one of the two local roots and also begin the folder URI. aPath is assigned
// last, so a failure leaves it unchanged.
nsresult MsgLocalUriToPath(const nsACString& aRootURI, const nsACString& aFolderURI, nsACString& aPath) {
  nsCString root(aRootURI), folderURI(aFolderURI);
  if (!root.EqualsLiteral(LOCAL_MESSAGE_ROOT_URI) && !root.EqualsLiteral(LOCAL_MESSAGE_MESSAGE_ROOT_URI))
    return NS_ERROR_FAILURE;
  if (!StringBeginsWith(folderURI, root)) return NS_ERROR_FAILURE;

  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = FindLocalServer(folderURI, getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> localPath;
  rv = server->GetLocalPath(getter_AddRefs(localPath));
  if (NS_FAILED(rv)) return rv;
  if (!localPath) return NS_ERROR_FAILURE;
  nsCString path;
  rv = localPath->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;

  nsCString folderPath;
  rv = MsgCreatePathStringFromFolderURI(folderURI.get(), folderPath, nsCString("mailbox"));
  if (NS_FAILED(rv)) return rv;
  path.Append('/');
  path.Append(folderPath);
  aPath = path;
  return NS_OK;
}

nsresult MsgGetLocalDefaultRoot(const char* aRelPref, const char* aAbsPref, uint32_t aMode, nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  bool gotRelative = false;
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = GetPersistentFilePref(aRelPref, aAbsPref, "MailD", gotRelative, getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  if (!dir) return NS_ERROR_FAILURE;
  PRBool exists = PR_FALSE;
  dir->Exists(&exists);
  // exists starts out false, so creation is also attempted if Exists fails without setting it.
  if (!exists) {
    rv = dir->Create(nsIFile::DIRECTORY_TYPE, aMode);
    if (NS_FAILED(rv)) return rv;
  }
  // Skipped only when gotRelative is set and the directory was already there. The outcome of
  // saving does not affect the result.
  if (!gotRelative || !exists) SetPersistentFilePref(aRelPref, aAbsPref, dir);
  dir.forget(aPath);
  return NS_OK;
}

// The copy comes from NS_Alloc, so the caller owns it and must release it with NS_Free.
nsresult MsgCloneIID(const nsIID& aIID, nsIID** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = static_cast<nsIID*>(NS_Alloc(sizeof(nsIID)));
  if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  **aResult = aIID;
  return NS_OK;
}
