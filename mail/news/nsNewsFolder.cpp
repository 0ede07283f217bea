#include "nsNewsFolder.h"

#include "nsComponentManagerUtils.h"
#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsILineInputStream.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsINewsDatabase.h"
#include "nsINntpIncomingServer.h"
#include "nsINntpService.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsEscape.h"
#include "nsIArray.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsNetUtil.h"
#include "nsNewsDownloader.h"
#include "nsNewsUtils.h"
#include "nsMboxFormat.h"
#include "nsISeekableStream.h"
#include <algorithm>
#include "nsIObserverService.h"
#include "nsIURI.h"
#include "nsIIOService.h"
#include "nsIPasswordManager.h"
#include "nsIPasswordManagerInternal.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ADDREF_INHERITED(nsNewsFolder, nsMsgDBFolder)
NS_IMPL_RELEASE_INHERITED(nsNewsFolder, nsMsgDBFolder)
NS_INTERFACE_MAP_BEGIN(nsNewsFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgNewsFolder)
NS_INTERFACE_MAP_END_INHERITING(nsMsgDBFolder)

nsresult nsNewsFolder::GetIncomingServerType(nsACString& aType) {
  aType.AssignLiteral("nntp");
  return NS_OK;
}

nsresult nsNewsFolder::GetDatabase(nsIMsgWindow*) {
  if (mDatabase) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = service->OpenFolderDB(this, PR_TRUE, PR_FALSE, getter_AddRefs(mDatabase));
  if (NS_FAILED(rv) && rv != NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
    mDatabase = nullptr;
    rv = service->OpenFolderDB(this, PR_TRUE, PR_TRUE, getter_AddRefs(mDatabase));
  }
  if (NS_FAILED(rv) && rv != NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
    mDatabase = nullptr;
    return rv;
  }
  if (!mDatabase) return NS_ERROR_FAILURE;
  if (mAddListener) mDatabase->AddListener(this);
  nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(mDatabase);
  if (news) news->SetReadSet(mReadSet.get());
  UpdateSummaryTotals(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetAsciiName(nsACString& aName) {
  nsString name;
  nsresult rv = GetName(name);
  if (NS_FAILED(rv)) return rv;
  CopyUTF16toUTF8(name, aName);
  return NS_OK;
}

nsresult nsNewsFolder::SignonUrlForGroup(const nsACString& aUri, const char* aKind, nsACString& aSpec) {
  nsresult rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_FAILURE;
  PRBool single = PR_TRUE;
  if (NS_FAILED(server->GetBoolValue("singleSignon", &single))) single = PR_TRUE;
  nsCString spec(aUri);
  if (single) server->GetServerURI(spec);
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  int32_t port = 0;
  url->GetPort(&port);
  if (port < 1) {
    PRBool secure = PR_FALSE;
    server->GetIsSecure(&secure);
    url->SetPort(secure ? 563 : 119);
  }
  url->SetRef(nsDependentCString(aKind));
  return url->GetSpec(aSpec);
}

namespace {

nsresult FindStored(const nsACString& aKey, nsACString& aValue) {
  aValue.Truncate();
  nsresult rv;
  nsCOMPtr<nsIPasswordManagerInternal> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString host;
  nsString user, password;
  rv = store->FindPasswordEntry(aKey, nsString(), nsString(), host, user, password);
  if (NS_SUCCEEDED(rv)) CopyUTF16toUTF8(password, aValue);
  return rv;
}

}  // namespace

nsresult nsNewsFolder::StoreCredential(const char* aKind, const nsACString& aValue) {
  nsCString key;
  nsresult rv = SignonUrlForGroup(mURI, aKind, key);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPasswordManager> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsString value;
  CopyUTF8toUTF16(aValue, value);
  return store->AddUser(key, nsString(), value);
}

nsresult nsNewsFolder::Credential(const char* aKind, nsCString& aStored, nsACString& aValue) {
  if (!aStored.IsEmpty()) {
    aValue = aStored;
    return NS_OK;
  }
  // What the store keeps under the group's key is handed out without a
  // prompt; asking the user is the front end's, which is not here yet.
  nsCString key;
  nsresult rv = SignonUrlForGroup(mURI, aKind, key);
  if (NS_FAILED(rv)) return rv;
  nsCString found;
  if (NS_SUCCEEDED(FindStored(key, found)) && !found.IsEmpty()) {
    aStored = found;
    aValue = found;
    return NS_OK;
  }
  aValue.Truncate();
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsNewsFolder::GetGroupUsername(nsACString& aUsername) {
  aUsername = mGroupUsername;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetGroupPassword(nsACString& aPassword) {
  aPassword = mGroupPassword;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetGroupUsernameWithUI(const nsAString&, const nsAString&, nsIMsgWindow*,
                                                   nsACString& aUsername) {
  return Credential("username", mGroupUsername, aUsername);
}

NS_IMETHODIMP nsNewsFolder::GetGroupPasswordWithUI(const nsAString&, const nsAString&, nsIMsgWindow*,
                                                   nsACString& aPassword) {
  return Credential("password", mGroupPassword, aPassword);
}

nsresult nsNewsFolder::Forget(const char* aKind, nsCString& aStored) {
  aStored.Truncate();
  nsCString key;
  nsresult rv = SignonUrlForGroup(mURI, aKind, key);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPasswordManager> store = do_GetService(NS_PASSWORDMANAGER_CONTRACTID);
  if (store) store->RemoveUser(key, nsString());
  nsCOMPtr<nsIObserverService> observers = do_GetService("@zoduvid.ezu/observer-service;1");
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  if (observers && io && NS_SUCCEEDED(io->NewURI(key, nullptr, nullptr, getter_AddRefs(uri))))
    observers->NotifyObservers(uri, "login-failed", nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::ForgetGroupUsername() { return Forget("username", mGroupUsername); }
NS_IMETHODIMP nsNewsFolder::ForgetGroupPassword() { return Forget("password", mGroupPassword); }

NS_IMETHODIMP nsNewsFolder::GetMessageIdForKey(nsMsgKey aKey, nsACString& aMessageId) {
  aMessageId.Truncate();
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> header;
  rv = mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(header));
  if (NS_FAILED(rv) || !header) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  char* id = nullptr;
  rv = header->GetMessageId(&id);
  if (NS_SUCCEEDED(rv) && id) aMessageId.Assign(id);
  NS_Free(id);
  return rv;
}

NS_IMETHODIMP nsNewsFolder::RemoveMessage(nsMsgKey aKey) {
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv)) return rv;
  return mDatabase->DeleteMessage(aKey, nullptr, PR_FALSE);
}

// ------------------------------------------------------ offline store

nsresult nsNewsFolder::StartOfflineArticle(nsMsgKey aKey) {
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> header;
  rv = mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(header));
  if (NS_FAILED(rv) || !header) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIOutputStream> out;
  rv = GetOfflineStoreOutputStream(getter_AddRefs(out));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(out);
  int64_t start = -1;
  if (!seekable || NS_FAILED(seekable->Tell(&start)) || start < 0 || uint64_t(start) >= kMboxMaxFileSize) {
    out->Close();
    return NS_MSG_ERROR_MBOX_TOO_LARGE;
  }
  nsCString envelope;
  MboxEnvelopeLine(MboxDateForm::kCtime, "\n", envelope);
  rv = MboxWriteEscaped(out, envelope.BeginReading(), envelope.Length(), true);
  if (NS_FAILED(rv)) {
    seekable->Seek(nsISeekableStream::NS_SEEK_SET, start);
    seekable->SetEOF();
    out->Close();
    return rv;
  }
  mOfflineStream = out;
  mOfflineKey = aKey;
  mOfflineStart = start;
  mOfflineLines = 0;
  return NS_OK;
}

void nsNewsFolder::EndOfflineArticle(bool aWhole) {
  if (!mOfflineStream) return;
  nsCOMPtr<nsIOutputStream> out = mOfflineStream.forget();
  nsMsgKey key = mOfflineKey;
  mOfflineKey = nsMsgKey_None;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(out);
  int64_t end = -1;
  nsCOMPtr<nsIMsgDBHdr> header;
  if (aWhole && mDatabase) mDatabase->GetMsgHdrForKey(key, getter_AddRefs(header));
  bool kept = header && seekable && NS_SUCCEEDED(out->Flush()) && NS_SUCCEEDED(seekable->Tell(&end)) &&
              end > mOfflineStart && uint64_t(end) <= kMboxMaxFileSize;
  if (kept) {
    header->SetMessageOffset(uint32_t(mOfflineStart));
    header->SetOfflineMessageSize(uint32_t(end - mOfflineStart));
    kept = NS_SUCCEEDED(mDatabase->MarkOffline(key, PR_TRUE, nullptr));
  }
  if (!kept && seekable) {
    // What was written of an article cut short goes again: the store
    // holds only whole articles.
    seekable->Seek(nsISeekableStream::NS_SEEK_SET, mOfflineStart);
    seekable->SetEOF();
  }
  out->Close();
}

NS_IMETHODIMP nsNewsFolder::NotifyDownloadedLine(const char* aData, uint32_t aLength, nsMsgKey aKey) {
  if (!mSaveArticleOffline || !aData) return NS_OK;
  if (mOfflineStream && mOfflineKey != aKey) EndOfflineArticle(false);
  // The article is still shown when it cannot be stored.
  if (!mOfflineStream && NS_FAILED(StartOfflineArticle(aKey))) return NS_OK;
  if (NS_FAILED(MboxWriteEscaped(mOfflineStream, aData, aLength, false))) {
    EndOfflineArticle(false);
    return NS_OK;
  }
  for (uint32_t i = 0; i < aLength; ++i)
    if (aData[i] == '\n') ++mOfflineLines;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::NotifyDownloadEnded(nsMsgKey aKey, nsresult aStatus) {
  if (mOfflineStream && mOfflineKey == aKey) EndOfflineArticle(NS_SUCCEEDED(aStatus));
  return NS_OK;
}

bool nsNewsFolder::FitsDownloadCriteria(nsIMsgDBHdr* aHeader) {
  uint32_t flags = 0;
  aHeader->GetFlags(&flags);
  if (flags & 0x80) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(GetServer(getter_AddRefs(server))) || !server) return true;
  PRBool limited = PR_FALSE;
  server->GetLimitOfflineMessageSize(&limited);
  if (!limited) return true;
  int32_t maxKB = 0;
  uint32_t size = 0;
  server->GetMaxMessageSize(&maxKB);
  aHeader->GetMessageSize(&size);
  return uint64_t(size) <= uint64_t(maxKB > 0 ? maxKB : 0) * 1024;
}

nsresult nsNewsFolder::DownloadKeys(const nsMsgKeyArray& aKeys, nsIMsgWindow* aWindow, nsIUrlListener* aListener) {
  SetSaveArticleOffline(PR_TRUE);
  nsRefPtr<nsOfflineStoreNewsDownloader> downloader =
      new nsOfflineStoreNewsDownloader(aWindow, mDatabase, aListener);
  if (aKeys.empty()) {
    // Nothing to fetch: the listener hears so at once.
    downloader = nullptr;
    return NS_OK;
  }
  return downloader->FetchArticles(aWindow, this, &aKeys);
}

NS_IMETHODIMP nsNewsFolder::DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) {
  NS_ENSURE_ARG_POINTER(aMessages);
  nsresult rv = GetDatabase(aWindow);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  rv = aMessages->GetLength(&count);
  if (NS_FAILED(rv)) return rv;
  nsMsgKeyArray keys;
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> header;
    rv = aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(header));
    if (NS_FAILED(rv) || !header) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    nsMsgKey key = nsMsgKey_None;
    header->GetMessageKey(&key);
    keys.push_back(key);
  }
  return DownloadKeys(keys, aWindow, nullptr);
}

NS_IMETHODIMP nsNewsFolder::DownloadAllForOffline(nsIUrlListener* aListener, nsIMsgWindow* aWindow) {
  nsresult rv = GetDatabase(aWindow);
  if (NS_FAILED(rv)) return rv;
  nsMsgKeyArray all, keys;
  rv = mDatabase->ListAllKeys(&all);
  if (NS_FAILED(rv)) return rv;
  std::sort(all.begin(), all.end());
  for (nsMsgKey key : all) {
    nsCOMPtr<nsIMsgDBHdr> header;
    if (NS_SUCCEEDED(mDatabase->GetMsgHdrForKey(key, getter_AddRefs(header))) && header &&
        FitsDownloadCriteria(header))
      keys.push_back(key);
  }
  return DownloadKeys(keys, aWindow, aListener);
}

NS_IMETHODIMP nsNewsFolder::UpdateSummaryFromNNTPInfo(int32_t aOldest, int32_t aYoungest, int32_t aTotal) {
  if (!mReadSet) {
    mReadSet.reset(nsMsgKeySet::Create());
    if (!mReadSet) return NS_ERROR_OUT_OF_MEMORY;
  }
  // Numbers the server no longer has are read, and the newsrc says so.
  if (aOldest > 1 && mReadSet->AddRange(1, aOldest - 1) > 0) SetNewsrcHasChanged(PR_TRUE);
  if (aYoungest == 0) aYoungest = 1;
  int32_t unread = mReadSet->CountMissingInRange(aOldest, aYoungest);
  if (unread < 0) unread = 0;
  int32_t total = aTotal < 0 ? 0 : aTotal;
  // The summary's own counts, -1 while unknown, so that with the pending
  // ones they give the server's.
  int32_t knownTotal = mNumTotalMessages;
  int32_t knownUnread = mNumUnreadMessages;
  if (unread > total) {
    int32_t knownRead = knownTotal - knownUnread;
    unread = total - knownRead > 0 ? total - knownRead : total;
  }
  ChangeNumPendingUnread(unread - knownUnread - mNumPendingUnreadMessages);
  ChangeNumPendingTotalMessages(total - knownTotal - mNumPendingTotalMessages);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::GetSaveArticleOffline(PRBool* aSave) {
  NS_ENSURE_ARG_POINTER(aSave);
  *aSave = mSaveArticleOffline;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::SetSaveArticleOffline(PRBool aSave) {
  mSaveArticleOffline = aSave;
  return NS_OK;
}

// A newsrc that could not be read whole is not written over: the lines
// not read would be lost.
NS_IMETHODIMP nsNewsFolder::GetOptionLines(nsACString& aLines) {
  aLines = mOptionLines;
  return mNewsrcReadStatus;
}

NS_IMETHODIMP nsNewsFolder::GetUnsubscribedNewsgroupLines(nsACString& aLines) {
  aLines = mUnsubscribedLines;
  return mNewsrcReadStatus;
}

NS_IMETHODIMP nsNewsFolder::GetNewsrcLine(nsACString& aLine) {
  aLine.Truncate();
  nsString name;
  nsresult rv = GetName(name);
  if (NS_FAILED(rv)) return rv;
  CopyUTF16toUTF8(name, aLine);
  aLine.Append(':');
  if (mReadSet) {
    char* text = nullptr;
    rv = mReadSet->Output(&text);
    if (NS_FAILED(rv)) return rv;
    if (text && *text) {
      aLine.Append(' ');
      aLine.Append(text);
    }
    NS_Free(text);
  }
  aLine.Append('\n');
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::CancelComplete() { return NotifyFolderEvent(nsCOMPtr<nsIAtom>(dont_AddRef(NS_NewAtom("DeleteOrMoveMsgCompleted")))); }
NS_IMETHODIMP nsNewsFolder::CancelFailed() { return NotifyFolderEvent(nsCOMPtr<nsIAtom>(dont_AddRef(NS_NewAtom("DeleteOrMoveMsgFailed")))); }

// ------------------------------------------------------------ newsrc

NS_IMETHODIMP nsNewsFolder::GetSubFolders(nsISimpleEnumerator** aSubFolders) {
  NS_ENSURE_ARG_POINTER(aSubFolders);
  if (!mInitialized) {
    mInitialized = true;
    nsCOMPtr<nsILocalFile> path;
    nsresult rv = GetFilePath(getter_AddRefs(path));
    if (NS_FAILED(rv)) return rv;
    rv = LoadNewsrcGroups();
    if (NS_FAILED(rv)) mNewsrcReadStatus = rv;
    UpdateSummaryTotals(PR_FALSE);
  }
  return nsMsgDBFolder::GetSubFolders(aSubFolders);
}

nsresult nsNewsFolder::LoadNewsrcGroups() {
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (!isServer) return NS_OK;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> file;
  rv = news->GetNewsrcFilePath(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  if (!file) return NS_ERROR_FAILURE;
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (!exists) return NS_OK;
  nsCOMPtr<nsIInputStream> in;
  rv = NS_NewLocalFileInputStream(getter_AddRefs(in), file);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool more = PR_TRUE;
  nsresult status = NS_OK;
  while (more) {
    nsCString line;
    rv = lines->ReadLine(line, &more);
    if (NS_FAILED(rv)) {
      status = rv;
      break;
    }
    if (!line.IsEmpty() && !ReadNewsrcLine(line)) status = NS_ERROR_FAILURE;
  }
  in->Close();
  return status;
}

namespace {

// A group name the folder tree can hold: no control byte, not empty.
bool IsPlainName(const nsACString& aName) {
  if (aName.IsEmpty()) return false;
  for (const char* p = aName.BeginReading(); p < aName.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < ' ' || c == 0x7F) return false;
  }
  return true;
}

bool HasNul(const nsACString& aText) {
  for (const char* p = aText.BeginReading(); p < aText.EndReading(); ++p)
    if (!*p) return true;
  return false;
}

}  // namespace

bool nsNewsFolder::ReadNewsrcLine(const nsACString& aLine) {
  nsCString line(aLine);
  char first = line.IsEmpty() ? '\n' : line.First();
  if (first == '#' || first == '\r' || first == '\n') return true;
  if ((first == 'o' || first == 'O') && line.Length() >= 7 &&
      nsCString(Substring(line, 0, 7)).EqualsIgnoreCase("options")) {
    KeepOptionLine(line);
    return true;
  }
  int32_t separator = -1;
  for (uint32_t i = 0; i < line.Length(); ++i) {
    if (line.CharAt(i) == ':' || line.CharAt(i) == '!') {
      separator = int32_t(i);
      break;
    }
  }
  if (separator < 0) {
    KeepOptionLine(line);
    return true;
  }
  nsCString name(Substring(line, 0, uint32_t(separator)));
  nsCString readSet(Substring(line, uint32_t(separator) + 1));
  // What no group can be is kept as it came, bytes and all.
  if (!IsPlainName(name) || !IsUTF8(name) || HasNul(readSet)) {
    KeepOptionLine(line);
    return true;
  }
  if (line.CharAt(uint32_t(separator)) == '!' || line.Find("@") >= 0 || line.Find("%40") >= 0) {
    KeepUnsubscribedLine(name, readSet);
    return true;
  }
  nsCOMPtr<nsIMsgNewsFolder> folder;
  nsresult rv = AddNewsgroup(name, readSet, getter_AddRefs(folder));
  // A group named twice keeps its first line; the other stays as it was.
  if (rv == NS_MSG_FOLDER_EXISTS) {
    KeepOptionLine(line);
    return true;
  }
  return NS_SUCCEEDED(rv);
}

void nsNewsFolder::KeepOptionLine(const nsACString& aLine) {
  mOptionLines.Append(aLine);
  mOptionLines.Append('\n');
}

// The text after "!" keeps no blanks of its own: "! " is written before it.
void nsNewsFolder::KeepUnsubscribedLine(const nsACString& aName, const nsACString& aReadSet) {
  uint32_t start = 0;
  while (start < aReadSet.Length() && (aReadSet.CharAt(start) == ' ' || aReadSet.CharAt(start) == '\t')) ++start;
  mUnsubscribedLines.Append(aName);
  mUnsubscribedLines.AppendLiteral("! ");
  mUnsubscribedLines.Append(Substring(aReadSet, start));
  mUnsubscribedLines.Append('\n');
}

NS_IMETHODIMP nsNewsFolder::AddNewsgroup(const nsACString& aName, const nsACString& aReadSet,
                                         nsIMsgNewsFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (aName.IsEmpty()) return NS_ERROR_INVALID_ARG;
  NS_ConvertUTF8toUTF16 name(aName);
  nsCString escaped;
  nsresult rv = MsgEscapeEncodeURLPath(name, escaped);
  if (NS_FAILED(rv)) return rv;
  nsCString uri(mURI);
  uri.Append('/');
  uri.Append(escaped);
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  // One resource per URI: a group already here is the same object, found
  // without comparing every child's URI (a newsrc may hold thousands).
  for (const auto& child : mSubFolders)
    if (child == folder) return NS_MSG_FOLDER_EXISTS;
  nsCOMPtr<nsIMsgNewsFolder> group = do_QueryInterface(folder, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = group->SetReadSetFromStr(aReadSet);
  if (NS_FAILED(rv)) return rv;
  rv = news->AddNewsgroup(name);
  if (NS_FAILED(rv)) return rv;
  folder->SetParent(this);
  folder->SetName(name);
  folder->SetFlag(nsMsgFolderFlags::Newsgroup);
  folder->SetSortOrder(9000 + int32_t(mSubFolders.size()));
  mSubFolders.push_back(folder);
  group.forget(aFolder);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::SetReadSetFromStr(const nsACString& aReadSet) {
  nsCString text(aReadSet);
  std::unique_ptr<nsMsgKeySet> made(nsMsgKeySet::CreateFromString(text.get()));
  if (!made) return NS_ERROR_OUT_OF_MEMORY;
  // The summary takes the new set before the old one goes.
  nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(mDatabase);
  if (news) news->SetReadSet(made.get());
  mReadSet = std::move(made);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::SetNewsrcHasChanged(PRBool aChanged) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server, &rv);
  if (NS_FAILED(rv)) return rv;
  return news->SetNewsrcHasChanged(aChanged);
}

NS_IMETHODIMP nsNewsFolder::OnReadChanged(nsIDBChangeListener*) { return SetNewsrcHasChanged(PR_TRUE); }

NS_IMETHODIMP nsNewsFolder::MoveFolder(nsIMsgFolder* aFolder, nsIMsgFolder* aReference, int32_t aOrientation) {
  if (aFolder == aReference) return NS_OK;
  auto at = [this](nsIMsgFolder* aWanted) {
    for (size_t i = 0; i < mSubFolders.size(); ++i)
      if (mSubFolders[i].get() == aWanted) return int32_t(i);
    return int32_t(-1);
  };
  int32_t from = at(aFolder), reference = at(aReference);
  if (!aFolder || !aReference || from < 0 || reference < 0) return NS_ERROR_INVALID_ARG;
  int32_t to, low, high;
  if (from < reference) {
    to = aOrientation < 0 ? reference - 1 : reference;
    low = from;
    high = to;
  } else {
    to = aOrientation > 0 ? reference + 1 : reference;
    low = to;
    high = from;
  }
  nsCOMPtr<nsIMsgFolder> moved = mSubFolders[size_t(from)];
  NotifyItemRemoved(moved);
  mSubFolders.erase(mSubFolders.begin() + from);
  mSubFolders.insert(mSubFolders.begin() + to, moved);
  for (int32_t i = low; i <= high; ++i) mSubFolders[size_t(i)]->SetSortOrder(9000 + i);
  NotifyItemAdded(moved);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  if (NS_FAILED(rv) || !news) return NS_ERROR_FAILURE;
  news->SetNewsrcHasChanged(PR_TRUE);
  return news->WriteNewsrcFile();
}

// ------------------------------------------------- folder answers

NS_IMETHODIMP nsNewsFolder::GetMessages(nsIMsgWindow* aMsgWindow, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv = GetDatabase(aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  return mDatabase->EnumerateMessages(aResult);
}

NS_IMETHODIMP nsNewsFolder::GetCanSubscribe(PRBool* aResult) { return GetIsServer(aResult); }

#define TW_NEWS_FOLDER_FALSE(_name)                        \
  NS_IMETHODIMP nsNewsFolder::Get##_name(PRBool* aResult) { \
    NS_ENSURE_ARG_POINTER(aResult);                        \
    *aResult = PR_FALSE;                                   \
    return NS_OK;                                          \
  }
TW_NEWS_FOLDER_FALSE(CanFileMessages)
TW_NEWS_FOLDER_FALSE(CanDeleteMessages)
TW_NEWS_FOLDER_FALSE(CanCreateSubfolders)
TW_NEWS_FOLDER_FALSE(CanRename)
TW_NEWS_FOLDER_FALSE(CanCompact)
#undef TW_NEWS_FOLDER_FALSE

NS_IMETHODIMP nsNewsFolder::Rename(const nsAString&, nsIMsgWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNewsFolder::GetDeletable(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNewsFolder::GetRequiresCleanup(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNewsFolder::GetSizeOnDisk(uint32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsNewsFolder::CreateSubfolder(const nsAString& aName, nsIMsgWindow*) {
  if (aName.IsEmpty()) return NS_ERROR_INVALID_ARG;
  // The newsrc's groups come first, so a new one follows them.
  nsCOMPtr<nsISimpleEnumerator> existing;
  nsresult rv = GetSubFolders(getter_AddRefs(existing));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgNewsFolder> group;
  rv = AddNewsgroup(NS_ConvertUTF16toUTF8(aName), nsCString(), getter_AddRefs(group));
  if (NS_FAILED(rv)) return rv;
  SetNewsrcHasChanged(PR_TRUE);
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(group);
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  if (news && folder) {
    nsCString charset;
    news->GetCharset(charset);
    folder->SetCharset(charset);
  }
  return NotifyItemAdded(folder);
}

NS_IMETHODIMP nsNewsFolder::Delete() {
  if (mDatabase) {
    mDatabase->ForceClosed();
    mDatabase = nullptr;
  }
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  if (NS_SUCCEEDED(path->Exists(&exists)) && exists) path->Remove(PR_FALSE);
  nsCOMPtr<nsILocalFile> summary;
  if (NS_SUCCEEDED(GetSummaryFileLocation(path, getter_AddRefs(summary))) && summary && 
      NS_SUCCEEDED(summary->Exists(&exists)) && exists)
    summary->Remove(PR_FALSE);
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  if (NS_FAILED(rv) || !news) return NS_ERROR_FAILURE;
  nsString name;
  GetName(name);
  news->RemoveNewsgroup(name);
  return news->SetNewsrcHasChanged(PR_TRUE);
}

NS_IMETHODIMP nsNewsFolder::GetDBFolderInfoAndDB(nsIDBFolderInfo** aFolderInfo, nsIMsgDatabase** aDatabase) {
  NS_ENSURE_ARG_POINTER(aFolderInfo);
  NS_ENSURE_ARG_POINTER(aDatabase);
  *aFolderInfo = nullptr;
  *aDatabase = nullptr;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv)) return rv;
  NS_ADDREF(*aDatabase = mDatabase);
  return mDatabase->GetDBFolderInfo(aFolderInfo);
}

NS_IMETHODIMP nsNewsFolder::GetSortOrder(int32_t* aOrder) {
  NS_ENSURE_ARG_POINTER(aOrder);
  *aOrder = mSortOrder;
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::SetSortOrder(int32_t aOrder) {
  int32_t old = mSortOrder;
  mSortOrder = aOrder;
  return NotifyIntPropertyChanged(nsCOMPtr<nsIAtom>(dont_AddRef(NS_NewAtom("SortOrder"))), old, aOrder);
}

void nsNewsFolder::ShortenGroupName(const nsAString& aName, int32_t aFullWords, nsAString& aShort) {
  nsString name(aName);
  int32_t dots = 0;
  for (uint32_t i = 0; i < name.Length(); ++i)
    if (name.CharAt(i) == '.') ++dots;
  int32_t toShorten = dots - aFullWords + 1;
  if (toShorten <= 0 || name.IsEmpty()) {
    aShort = name;
    return;
  }
  enum { kSkip, kFirstLetter, kCopyAll } state = kSkip;
  nsString out;
  out.Append(name.CharAt(0));
  int32_t counted = 0;
  for (uint32_t i = 1; i < name.Length(); ++i) {
    PRUnichar c = name.CharAt(i);
    if (state == kCopyAll) {
      out.Append(c);
    } else if (c == '-') {
      out.Append(c);
      state = kFirstLetter;
    } else if (c == '.') {
      out.Append(c);
      state = ++counted == toShorten ? kCopyAll : kFirstLetter;
    } else if (state == kFirstLetter) {
      out.Append(c);
      state = kSkip;
    }
  }
  aShort = out;
}

NS_IMETHODIMP nsNewsFolder::GetAbbreviatedName(nsAString& aName) {
  nsresult rv = GetPrettiestName(aName);
  if (NS_FAILED(rv)) return rv;
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) return NS_OK;
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  PRBool abbreviate = PR_FALSE;
  if (news) news->GetAbbreviate(&abbreviate);
  if (!abbreviate) return NS_OK;
  nsString full(aName);
  ShortenGroupName(full, 1, aName);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::Shutdown(PRBool aShutdownChildren) {
  if (mFilterList) mFilterList->SetLogStream(nullptr);
  mFilterList = nullptr;
  mInitialized = false;
  // An article whose end never came is no stored article.
  EndOfflineArticle(false);
  nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(mDatabase);
  if (news) news->SetReadSet(nullptr);
  mReadSet.reset();
  return nsMsgDBFolder::Shutdown(aShutdownChildren);
}

// ------------------------------------------------- header downloads

namespace {

// The folder hears a header download's end, then the caller's listener:
// both are on the URL from the start, so neither misses an end that comes
// before the URL is handed back.
class HeaderStopRelay final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  HeaderStopRelay(nsIUrlListener* aFolder, nsIUrlListener* aListener) : mFolder(aFolder), mListener(aListener) {}
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override {
    mFolder->OnStartRunningUrl(aUrl);
    return mListener->OnStartRunningUrl(aUrl);
  }
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override {
    mFolder->OnStopRunningUrl(aUrl, aExitCode);
    return mListener->OnStopRunningUrl(aUrl, aExitCode);
  }

 private:
  ~HeaderStopRelay() override = default;
  nsCOMPtr<nsIUrlListener> mFolder;
  nsCOMPtr<nsIUrlListener> mListener;
};
NS_IMPL_ISUPPORTS(HeaderStopRelay, nsIUrlListener)

}  // namespace

nsresult nsNewsFolder::FetchNewHeaders(nsIMsgWindow* aWindow, bool aGetOld, nsIUrlListener* aListener) {
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsINntpService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  if (NS_FAILED(rv) || !news) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIUrlListener> listener = this;
  if (aListener) listener = new HeaderStopRelay(this, aListener);
  nsCOMPtr<nsIURI> url;
  return service->GetNewNews(news, mURI.get(), aGetOld, listener, aWindow, getter_AddRefs(url));
}

NS_IMETHODIMP nsNewsFolder::GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) {
  return FetchNewHeaders(aWindow, false, aListener);
}

NS_IMETHODIMP nsNewsFolder::GetNewsMessages(nsIMsgWindow* aWindow) { return FetchNewHeaders(aWindow, true, nullptr); }

NS_IMETHODIMP nsNewsFolder::NotifyFinishedDownloadinghdrs() {
  ChangeNumPendingTotalMessages(-mNumPendingTotalMessages);
  ChangeNumPendingUnread(-mNumPendingUnreadMessages);
  return NS_OK;
}

// ------------------------------------------------ cancel and display

nsresult nsNewsFolder::CreateBaseMessageURI(const nsACString& aURI) {
  return MakeNewsMessageURI(aURI, mBaseMessageURI);
}

NS_IMETHODIMP nsNewsFolder::GetFolderURL(nsACString& aURL) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  PRBool secure = PR_FALSE;
  server->GetIsSecure(&secure);
  int32_t port = 0;
  server->GetPort(&port);
  nsCString host;
  server->GetHostName(host);
  nsString name;
  GetName(name);
  nsCString escaped;
  rv = MsgEscapeEncodeURLPath(name, escaped);
  if (NS_FAILED(rv)) return rv;
  aURL.Assign(secure ? "snews:" : "news:");
  aURL.AppendLiteral("//");
  aURL.Append(host);
  aURL.Append(':');
  aURL.AppendInt(port);
  aURL.Append('/');
  aURL.Append(escaped);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::UpdateFolder(nsIMsgWindow* aWindow) {
  PRBool onSelect = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetBoolPref("news.get_messages_on_select", &onSelect))) onSelect = PR_TRUE;
  nsCOMPtr<nsIAtom> loaded = dont_AddRef(NS_NewAtom("FolderLoaded"));
  if (!onSelect) return NotifyFolderEvent(loaded);
  if (NS_SUCCEEDED(GetDatabase(aWindow)) && mDatabase) ApplyRetentionSettings();
  AutoCompact(aWindow);
  nsresult rv = GetNewMessages(aWindow, nullptr);
  if (rv == nsresult(0x80550014)) {
    NotifyFolderEvent(loaded);
    return NS_OK;
  }
  return rv;
}

// One article at a time: the cancel names it by its message id.
NS_IMETHODIMP nsNewsFolder::DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool, PRBool,
                                           nsIMsgCopyServiceListener*, PRBool) {
  NS_ENSURE_ARG_POINTER(aMessages);
  NS_ENSURE_ARG_POINTER(aMsgWindow);
  uint32_t count = 0;
  nsresult rv = aMessages->GetLength(&count);
  if (NS_FAILED(rv)) return rv;
  if (count != 1) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    nsCOMPtr<nsIStringBundle> bundle;
    if (bundles) bundles->CreateBundle("chrome://messenger/locale/news.properties", getter_AddRefs(bundle));
    PRUnichar* text = nullptr;
    if (bundle) bundle->GetStringFromName(u"onlyCancelOneMessage", &text);
    nsCOMPtr<nsIPrompt> prompt;
    aMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
    if (prompt && text) prompt->Alert(nullptr, text);
    NS_Free(text);
    return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgDBHdr> header;
  rv = aMessages->QueryElementAt(0, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(header));
  if (NS_FAILED(rv) || !header) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  char* id = nullptr;
  rv = header->GetMessageId(&id);
  nsCString messageId(id ? id : "");
  NS_Free(id);
  if (NS_FAILED(rv) || messageId.IsEmpty()) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString cancelUrl;
  server->GetServerURI(cancelUrl);
  nsCString escaped;
  NS_EscapeURL(messageId.BeginReading(), int32_t(messageId.Length()), esc_FilePath | esc_AlwaysCopy, escaped);
  cancelUrl.Append('/');
  cancelUrl.Append(escaped);
  cancelUrl.AppendLiteral("?cancel");
  nsCString messageUri;
  rv = GetUriForMsg(header, messageUri);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsINntpService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> url;
  return service->CancelMessage(cancelUrl.get(), messageUri.get(), nullptr, nullptr, aMsgWindow, getter_AddRefs(url));
}

// ------------------------------------------------------------ filters

NS_IMETHODIMP nsNewsFolder::GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) return nsMsgDBFolder::GetFilterList(aMsgWindow, aResult);
  if (!mFilterList) {
    nsCOMPtr<nsILocalFile> path;
    nsresult rv = GetFilePath(getter_AddRefs(path));
    if (NS_FAILED(rv)) return rv;
    nsCString leaf;
    path->GetNativeLeafName(leaf);
    leaf.AppendLiteral(".dat");
    rv = path->SetNativeLeafName(leaf);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgFilterService> filters = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = filters->OpenFilterList(path, this, aMsgWindow, getter_AddRefs(mFilterList));
    if (NS_FAILED(rv)) return rv;
  }
  NS_IF_ADDREF(*aResult = mFilterList);
  return NS_OK;
}

NS_IMETHODIMP nsNewsFolder::SetFilterList(nsIMsgFilterList* aFilterList) {
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) return nsMsgDBFolder::SetFilterList(aFilterList);
  mFilterList = aFilterList;
  return NS_OK;
}
