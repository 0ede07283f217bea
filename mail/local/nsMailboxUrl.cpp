/*
 * Holds one "mailbox:" URL and answers what its text means: which mbox file, which message key and
 * which action. Setting the spec or the query first updates the base class and then runs ParseUrl,
 * which derives those fields again from the new text. The header, folder, URI and charset getters
 * build on the resulting file and key; without a file, a header lookup turns to a mail window's
 * open folder. A caller that wants a copy or move therefore sets the action and the keys after the
 * spec, since a parse overwrites the action.
 */
#include "nsMailboxUrl.h"

#include <cstdlib>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgWindow.h"
#include "nsLocalUtils.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// The value of aKey (e.g. "number=") found anywhere in aQuery without
// regard to case, up to the next "&", unescaped. False when absent.
bool QueryValue(std::string_view aQuery, std::string_view aKey, nsCString& aValue) {
  // With "number=12&part=1.3" and the key "part=", start lands just after the "=" and, as no "&"
  // follows, the value is the rest, "1.3". For "number=" it ends at the "&", giving "12".
  size_t start = nsMsgMailNewsUrl::FindKey(aQuery, aKey);
  if (start == std::string_view::npos) return false;
  start += aKey.size();
  size_t end = aQuery.find('&', start);
  std::string_view raw = aQuery.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // NS_UnescapeURL appends to its result, so a value left from an earlier key has to go first.
  // esu_AlwaysCopy makes it write the text even when it holds no escapes; otherwise aValue would
  // stay empty.
  aValue.clear();
  NS_UnescapeURL(raw.data(), int32_t(raw.size()), esu_AlwaysCopy, aValue);
  return true;
}

}  // namespace

nsMailboxUrl::nsMailboxUrl() = default;
nsMailboxUrl::~nsMailboxUrl() = default;

NS_IMPL_ADDREF_INHERITED(nsMailboxUrl, nsMsgMailNewsUrl)
NS_IMPL_RELEASE_INHERITED(nsMailboxUrl, nsMsgMailNewsUrl)
NS_IMETHODIMP nsMailboxUrl::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  NS_ENSURE_ARG_POINTER(aInstancePtr);
  // Answering to the class's own IID lets FromURI get from an nsIURI back to this concrete class
  // without a blind cast.
  if (aIID.Equals(NS_GET_IID(nsMailboxUrl))) {
    AddRef();
    *aInstancePtr = this;
    return NS_OK;
  }
  // The interfaces added here are tried first; whatever they don't match goes to the base class,
  // which shares the same reference count.
  if (tw::QueryInterfaceList<nsMailboxUrl, nsIMailboxUrl, nsIMsgMessageUrl, nsIMsgI18NUrl>(this, aIID,
                                                                                          aInstancePtr) == NS_OK)
    return NS_OK;
  return nsMsgMailNewsUrl::QueryInterface(aIID, aInstancePtr);
}

// Gives null for a null URI or one that is not an nsMailboxUrl. The reference QueryInterface added
// passes to the caller, so there is no second AddRef here.
already_AddRefed<nsMailboxUrl> nsMailboxUrl::FromURI(nsIURI* aURL) {
  void* found = nullptr;
  if (!aURL || NS_FAILED(aURL->QueryInterface(NS_GET_IID(nsMailboxUrl), &found))) found = nullptr;
  return already_AddRefed<nsMailboxUrl>(static_cast<nsMailboxUrl*>(found));
}

// The base class must take the spec first, because ParseUrl reads the path and query back from it.
// If the base refuses the spec, the fields of the last parse stay as they were.
NS_IMETHODIMP nsMailboxUrl::SetSpec(const nsACString& aSpec) {
  nsresult rv = nsMsgMailNewsUrl::SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  return ParseUrl();
}

// A new query can change the key and the action, so the whole URL is parsed again, file included.
NS_IMETHODIMP nsMailboxUrl::SetQuery(const nsACString& aQuery) {
  nsresult rv = nsMsgMailNewsUrl::SetQuery(aQuery);
  if (NS_FAILED(rv)) return rv;
  return ParseUrl();
}

nsresult nsMailboxUrl::FileFromPath(const nsACString& aFilePath, nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFile> file;
  rv = fileHandler->GetFileFromURLSpec(nsCString("file://") + nsCString(aFilePath), getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(file.get(), aFile);
}

nsresult nsMailboxUrl::FileForPath(const nsACString& aFilePath, nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  // The same path text as at the last parse means the same file, so the handler is not asked
  // again. The caller gets the URL's own file object, not a clone, and changing it would change
  // this URL.
  if (m_filePath && aFilePath == m_resolvedFilePath) {
    NS_ADDREF(*aFile = m_filePath);
    return NS_OK;
  }
  return FileFromPath(aFilePath, aFile);
}

// Sets the action, key, message ID and file from the current text. "?number=1234" gives key 1234
// and ActionDisplayMessage, "?number=1234&part=1.2" gives the same key with ActionFetchPart, and
// no query at all means parsing the whole folder. A key or message ID the query doesn't name keeps
// its earlier value.
nsresult nsMailboxUrl::ParseUrl() {
  nsCString filePath, query;
  nsresult rv = GetFilePath(filePath);
  if (NS_FAILED(rv)) return rv;
  GetQuery(query);

  if (query.IsEmpty()) {
    m_mailboxAction = ActionParseMailbox;
  } else {
    nsCString value;
    if (QueryValue(query, "number=", value)) m_messageKey = nsMsgKey(atol(value.get()));
    m_mailboxAction = QueryValue(query, "part=", value) ? ActionFetchPart : ActionDisplayMessage;
    if (QueryValue(query, "messageid=", value)) m_messageID = value;
  }

  // Both belong to the former path, and a header kept from another mbox could match the new key by
  // number alone.
  m_filePath = nullptr;
  m_keptHdr = nullptr;
  // A path that is no file (a NUL, another host) leaves the URL without one.
  if (filePath.Length() >= 2) {
    // An empty path or a lone "/" never gets here and yields no file. A file expected for exactly
    // this path saves resolving it; it is cloned so that the URL owns a separate object.
    nsCOMPtr<nsIFile> copy;
    if (m_expectedFile && filePath == m_expectedFilePath &&
        NS_SUCCEEDED(m_expectedFile->Clone(getter_AddRefs(copy))))
      m_filePath = do_QueryInterface(copy);
    // Also the way out when the expected file is for another path or can't be cloned. The result
    // is ignored on purpose: a failure just leaves m_filePath null, which the getters check.
    if (!m_filePath) FileFromPath(filePath, getter_AddRefs(m_filePath));
  }
  // The expected file serves a single parse; the next one resolves its path unless a new file has
  // been supplied.
  m_expectedFile = nullptr;
  m_expectedFilePath.clear();
  // Records the text m_filePath came from, for FileForPath to compare. After the swap filePath
  // holds the previous path, so it must not be used below.
  m_resolvedFilePath.swap(filePath);

  GetPath(m_file);
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::IsUrlType(uint32_t aType, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The mail URL types: 0 copy, 1 move, 2 display.
  switch (aType) {
    case 0:
      *aResult = m_mailboxAction == ActionCopyMessage;
      break;
    case 1:
      *aResult = m_mailboxAction == ActionMoveMessage;
      break;
    case 2:
      *aResult = m_mailboxAction == ActionDisplayMessage;
      break;
    // Folder parsing and part fetching match none of the three types.
    default:
      *aResult = PR_FALSE;
  }
  return NS_OK;
}

// Goes by the message URI, so a URI set through SetUri decides the folder even if the URL's own
// file is another. GetFolderOfMessage goes by the message key instead.
NS_IMETHODIMP nsMailboxUrl::GetFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCString uri;
  nsresult rv = GetUri(uri);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = GetMsgDBHdrFromURI(uri.get(), getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  if (!hdr) return NS_ERROR_FAILURE;
  return hdr->GetFolder(aFolder);
}

// nsIMailboxUrl

// A listener kept by the URL; setting null keeps the one there.
#define LISTENER_ATTRIBUTE(_get, _set, _member)                    \
  NS_IMETHODIMP nsMailboxUrl::_get(nsIStreamListener** aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                               \
    NS_IF_ADDREF(*aValue = _member);                             \
    return NS_OK;                                                \
  }                                                              \
  NS_IMETHODIMP nsMailboxUrl::_set(nsIStreamListener* aValue) {  \
    if (aValue) _member = aValue;                                \
    return NS_OK;                                                \
  }
LISTENER_ATTRIBUTE(GetMailboxParser, SetMailboxParser, m_mailboxParser)
LISTENER_ATTRIBUTE(GetMailboxCopyHandler, SetMailboxCopyHandler, m_mailboxCopyHandler)
#undef LISTENER_ATTRIBUTE

#define VALUE_ATTRIBUTE(_type, _get, _set, _member)    \
  NS_IMETHODIMP nsMailboxUrl::_get(_type* aValue) {    \
    NS_ENSURE_ARG_POINTER(aValue);                     \
    *aValue = _member;                                 \
    return NS_OK;                                      \
  }                                                    \
  NS_IMETHODIMP nsMailboxUrl::_set(_type aValue) {     \
    _member = aValue;                                  \
    return NS_OK;                                      \
  }
VALUE_ATTRIBUTE(uint32_t, GetCurMoveCopyMsgIndex, SetCurMoveCopyMsgIndex, m_curMsgIndex)
VALUE_ATTRIBUTE(uint32_t, GetMessageSize, SetMessageSize, m_messageSize)
VALUE_ATTRIBUTE(nsMailboxAction, GetMailboxAction, SetMailboxAction, m_mailboxAction)
#undef VALUE_ATTRIBUTE

#define BOOL_ATTRIBUTE(_get, _set, _member)             \
  NS_IMETHODIMP nsMailboxUrl::_get(PRBool* aValue) {    \
    NS_ENSURE_ARG_POINTER(aValue);                      \
    *aValue = _member;                                  \
    return NS_OK;                                       \
  }                                                     \
  NS_IMETHODIMP nsMailboxUrl::_set(PRBool aValue) {     \
    _member = aValue != PR_FALSE;                       \
    return NS_OK;                                       \
  }
BOOL_ATTRIBUTE(GetAddDummyEnvelope, SetAddDummyEnvelope, m_addDummyEnvelope)
BOOL_ATTRIBUTE(GetCanonicalLineEnding, SetCanonicalLineEnding, m_canonicalLineEnding)
#undef BOOL_ATTRIBUTE

NS_IMETHODIMP nsMailboxUrl::GetMessageKey(nsMsgKey* aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  *aKey = m_messageKey;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::SetMoveCopyMsgKeys(const nsMsgKey* aKeys, uint32_t aCount) {
  // A null array is accepted only with a count of zero.
  if (aCount && !aKeys) return NS_ERROR_INVALID_ARG;
  // Keys are added to those already there, not put in their place. On a URL with no key yet,
  // passing 7 and 9 makes 7 the message key too, so the single-message getters answer for the
  // first message; a key already set stays.
  m_keys.insert(m_keys.end(), aKeys, aKeys + aCount);
  if (!m_keys.empty() && m_messageKey == nsMsgKey_None) m_messageKey = m_keys[0];
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::GetMoveCopyMsgHdrForIndex(uint32_t aIndex, nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG(aHdr);
  *aHdr = nullptr;
  // With two keys, indexes 0 and 1 are valid and 2 gives this error.
  if (aIndex >= m_keys.size()) return NS_MSG_MESSAGE_NOT_FOUND;
  return GetMsgHdrForKey(m_keys[aIndex], aHdr);
}

NS_IMETHODIMP nsMailboxUrl::GetNumMoveCopyMsgs(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = uint32_t(m_keys.size());
  return NS_OK;
}

nsresult nsMailboxUrl::GetFolderFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  // A URL without a file still returns NS_OK, with null in aFile.
  NS_IF_ADDREF(*aFile = m_filePath);
  return NS_OK;
}

// Looks the key up in the database of the URL's own mbox if it has one, otherwise in a window's
// open folder, where the same key may name a different message.
nsresult nsMailboxUrl::GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  nsresult rv;
  if (m_filePath) {
    nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgDatabase> db;
    rv = dbService->OpenMailDBFromFile(m_filePath, PR_FALSE, PR_FALSE, getter_AddRefs(db));
    // The database decides, not rv: one handed out along with an error code is still used, and
    // success without one counts as failure.
    if (!db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    return db->GetMsgHdrForKey(aKey, aHdr);
  }
  // No file: the folder the URL's window (or the topmost one) shows.
  nsCOMPtr<nsIMsgWindow> window;
  GetMsgWindow(getter_AddRefs(window));
  if (!window) {
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    session->GetTopmostMsgWindow(getter_AddRefs(window));
    if (!window) return NS_ERROR_FAILURE;
    // Remembered so that later lookups use the same window even when another has become the
    // topmost.
    SetMsgWindow(window);
  }
  nsCOMPtr<nsIMsgFolder> folder;
  window->GetOpenFolder(getter_AddRefs(folder));
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetMessageHeader(aKey, aHdr);
}

// nsIMsgMessageUrl

NS_IMETHODIMP nsMailboxUrl::GetUri(nsACString& aUri) {
  // A URI set by a caller wins. Otherwise it is built from the mbox file's folder and the current
  // key, and not stored, so it follows later changes of either.
  if (!mURI.IsEmpty()) {
    aUri = mURI;
    return NS_OK;
  }
  aUri.Truncate();
  if (!m_filePath) return NS_ERROR_FAILURE;
  nsCString folderUri;
  nsresult rv = FolderUriFromDirInProfile(m_filePath, folderUri);
  if (NS_FAILED(rv)) return rv;
  if (folderUri.IsEmpty()) return NS_ERROR_FAILURE;
  nsCString baseUri;
  MsgCreateLocalMessageBaseUri(folderUri, baseUri);
  return MsgBuildLocalMessageUri(baseUri, m_messageKey, aUri);
}

NS_IMETHODIMP nsMailboxUrl::SetUri(const nsACString& aUri) {
  mURI = aUri;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::GetMessageFile(nsIFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_IF_ADDREF(*aFile = m_messageFile);
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::SetMessageFile(nsIFile* aFile) {
  m_messageFile = aFile;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::GetOriginalSpec(nsACString& aSpec) {
  // An unset original spec is an error and leaves aSpec untouched.
  if (mOriginalSpec.IsEmpty()) return NS_ERROR_NULL_POINTER;
  aSpec = mOriginalSpec;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::SetOriginalSpec(const nsACString& aSpec) {
  mOriginalSpec = aSpec;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::GetMessageHeader(nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  // No key is not an error: the caller gets NS_OK with a null header and has to test the pointer.
  if (m_messageKey == nsMsgKey_None) return NS_OK;
  // The key is compared because m_messageKey can change while a header is kept.
  if (m_keptHdr && m_keptHdrKey == m_messageKey) {
    NS_ADDREF(*aHdr = m_keptHdr);
    return NS_OK;
  }
  nsresult rv = GetMsgHdrForKey(m_messageKey, aHdr);
  // Only a header from the URL's own file: the window's open folder may
  // change between two questions.
  if (NS_SUCCEEDED(rv) && *aHdr && m_filePath) {
    m_keptHdr = *aHdr;
    m_keptHdrKey = m_messageKey;
  }
  return rv;
}

NS_IMETHODIMP nsMailboxUrl::SetUrlState(PRBool aRunning, nsresult aStatus) {
  // A stopped URL lets go of its database header; a later GetMessageHeader looks it up again.
  if (!aRunning) m_keptHdr = nullptr;
  return nsMsgMailNewsUrl::SetUrlState(aRunning, aStatus);
}

// nsIMsgI18NUrl

nsresult nsMailboxUrl::GetFolderOfMessage(nsIMsgFolder** aFolder) {
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // The result needs no check, since a failed lookup and a missing key both show as a null header.
  GetMessageHeader(getter_AddRefs(hdr));
  if (!hdr) return NS_ERROR_FAILURE;
  hdr->GetFolder(aFolder);
  return *aFolder ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMailboxUrl::GetFolderCharset(nsACString& aCharset) {
  // Emptied first, so a URL whose folder can't be found leaves no old charset in the caller's
  // string.
  aCharset.Truncate();
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = GetFolderOfMessage(getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  return folder->GetCharset(aCharset);
}

NS_IMETHODIMP nsMailboxUrl::GetFolderCharsetOverride(PRBool* aOverride) {
  NS_ENSURE_ARG_POINTER(aOverride);
  *aOverride = PR_FALSE;
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = GetFolderOfMessage(getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  return folder->GetCharsetOverride(aOverride);
}

NS_IMETHODIMP nsMailboxUrl::GetCharsetOverRide(nsACString& aCharset) {
  // This override belongs to the URL alone; the two folder getters above don't consult it.
  aCharset = mCharsetOverride;
  return NS_OK;
}

NS_IMETHODIMP nsMailboxUrl::SetCharsetOverRide(const nsACString& aCharset) {
  mCharsetOverride = aCharset;
  return NS_OK;
}
