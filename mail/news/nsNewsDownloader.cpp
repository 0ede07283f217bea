#include "nsNewsDownloader.h"

#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgNewsFolder.h"
#include "nsINntpIncomingServer.h"
#include "nsINntpService.h"
#include "nsIMsgRetentionSettings.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsNNTPProtocol.h"
#include "nsServiceManagerUtils.h"

namespace {

const char kNewsProperties[] = "chrome://messenger/locale/news.properties";
// Progress texts come at most this often; the last one always shows.
const int64_t kProgressIntervalMs = 750;

}  // namespace

NS_IMPL_ISUPPORTS(nsNewsArticleDownloader, nsIUrlListener, nsIMsgSearchNotify)

nsNewsArticleDownloader::nsNewsArticleDownloader(nsIMsgWindow* aWindow, nsIMsgDatabase* aDatabase,
                                                 nsIUrlListener* aListener)
    : mDatabase(aDatabase), mListener(aListener), mWindow(aWindow) {
  if (mWindow) mWindow->SetStopped(PR_FALSE);
}

nsNewsArticleDownloader::~nsNewsArticleDownloader() {
  Finish(mStatus);
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
}

void nsNewsArticleDownloader::Finish(nsresult aStatus) {
  if (mFinished) return;
  mFinished = true;
  mStatus = aStatus;
  nsCOMPtr<nsIUrlListener> listener = mListener;
  if (listener) listener->OnStopRunningUrl(nullptr, aStatus);
}

nsresult nsNewsArticleDownloader::FetchArticles(nsIMsgWindow* aWindow, nsIMsgFolder* aFolder,
                                                const nsMsgKeyArray* aKeys) {
  NS_ENSURE_ARG_POINTER(aFolder);
  if (aKeys && !aKeys->empty()) {
    mKeys.insert(mKeys.end(), aKeys->begin(), aKeys->end());
    mFromKeys = true;
  }
  mFolder = aFolder;
  mWindow = aWindow;
  mKeyIndex = 0;
  mFinished = false;
  mStatus = NS_OK;
  if (!mDatabase) aFolder->GetMsgDatabase(aWindow, getter_AddRefs(mDatabase));
  nsresult rv = NS_OK;
  if (!PickNextArticle(&rv)) {
    // Nothing to fetch ends the run as done; only a failure is one.
    Finish(rv);
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  return FetchNextArticle(true);
}

nsresult nsNewsArticleDownloader::FetchNextArticle(bool aFirstTime) {
  nsresult rv = NS_OK;
  if (!aFirstTime && !PickNextArticle(&rv)) {
    Finish(rv);
    return rv;
  }
  rv = PrepareFetch();
  nsCOMPtr<nsINntpService> service;
  if (NS_SUCCEEDED(rv)) service = do_GetService(NS_NNTPSERVICE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = service->FetchMessage(mFolder, mCurrentKey, mWindow, nullptr, this, nullptr);
  if (NS_FAILED(rv)) Finish(rv);
  return rv;
}

bool nsNewsArticleDownloader::PickNextArticle(nsresult* aRv) { return PickFromKeys(aRv); }

bool nsNewsArticleDownloader::PickFromKeys(nsresult* aRv) {
  *aRv = NS_OK;
  if (mKeyIndex >= mKeys.size()) return false;
  mCurrentKey = mKeys[mKeyIndex++];
  int32_t percent = int32_t(uint64_t(mKeyIndex) * 100 / mKeys.size());
  int64_t now = TW_Now() / 1000;
  if (percent < 100 && now - mLastProgressTime < kProgressIntervalMs) return true;
  mLastProgressTime = now;
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_SUCCEEDED(rv)) rv = bundles->CreateBundle(kNewsProperties, getter_AddRefs(bundle));
  if (NS_FAILED(rv) || !bundle) {
    *aRv = NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    return true;
  }
  nsString index, count, name;
  index.AppendInt(int32_t(mKeyIndex));
  count.AppendInt(int32_t(mKeys.size()));
  if (mFolder) mFolder->GetPrettiestName(name);
  const PRUnichar* params[] = {index.get(), count.get(), name.get()};
  PRUnichar* text = nullptr;
  rv = bundle->FormatStringFromName(u"downloadingArticlesForOffline", params, 3, &text);
  if (NS_SUCCEEDED(rv) && text) ReportProgress(nsDependentString(text), percent);
  else *aRv = NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  NS_Free(text);
  return true;
}

nsresult nsNewsArticleDownloader::ReportProgress(const nsAString& aText, int32_t aPercent) {
  if (!mFeedback && mWindow) mWindow->GetStatusFeedback(getter_AddRefs(mFeedback));
  if (!mFeedback) return NS_OK;
  mFeedback->ShowStatusString(aText);
  if (aPercent != mLastPercent) {
    mFeedback->ShowProgress(aPercent);
    mLastPercent = aPercent;
  }
  return NS_OK;
}

NS_IMETHODIMP nsNewsArticleDownloader::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsNewsArticleDownloader::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  // The fetch that just ended holds a reference through the URL only.
  nsRefPtr<nsNewsArticleDownloader> kungFuDeathGrip = this;
  PRBool stopped = PR_FALSE;
  if (mWindow) mWindow->GetStopped(&stopped);
  if (stopped) {
    Finish(NS_BINDING_ABORTED);
    return NS_BINDING_ABORTED;
  }
  // An article the server no longer has does not end the run.
  if (NS_FAILED(aExitCode) && aExitCode != NS_ERROR_NNTP_ARTICLE_NOT_FOUND) {
    Finish(aExitCode);
    return aExitCode;
  }
  return FetchNextArticle(false);
}

NS_IMETHODIMP nsNewsArticleDownloader::OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder*) {
  NS_ENSURE_ARG_POINTER(aHeader);
  uint32_t flags = 0;
  aHeader->GetFlags(&flags);
  if (flags & 0x80) return NS_OK;  // already offline
  nsMsgKey key = nsMsgKey_None;
  aHeader->GetMessageKey(&key);
  mKeys.push_back(key);
  return NS_OK;
}

NS_IMETHODIMP nsNewsArticleDownloader::OnSearchDone(nsresult) {
  nsRefPtr<nsNewsArticleDownloader> kungFuDeathGrip = this;
  if (mSearch) {
    mSearch->UnregisterListener(this);
    mSearch = nullptr;
  }
  if (mKeys.empty()) {
    Finish(NS_OK);
    return NS_OK;
  }
  nsresult rv = FetchArticles(mWindow, mFolder, nullptr);
  if (NS_FAILED(rv)) Finish(rv);
  return rv;
}

NS_IMETHODIMP nsNewsArticleDownloader::OnNewSearch() { return NS_OK; }

nsresult nsNewsArticleDownloader::SearchForArticles(nsIMsgFolder* aFolder, nsIMsgDatabase* aDatabase,
                                                    nsIMsgSearchSession* aSession) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_ENSURE_ARG_POINTER(aSession);
  mFolder = aFolder;
  mDatabase = aDatabase;
  mSearch = aSession;
  mKeys.clear();
  mKeyIndex = 0;
  mFinished = false;
  mStatus = NS_OK;
  nsresult rv = aSession->RegisterListener(this);
  if (NS_SUCCEEDED(rv)) rv = aSession->AddScopeTerm(nsMsgSearchScope::localNews, aFolder);
  if (NS_SUCCEEDED(rv)) rv = aSession->Search(mWindow);
  if (NS_FAILED(rv)) {
    aSession->UnregisterListener(this);
    mSearch = nullptr;
  }
  return rv;
}

// ------------------------------------------------ the offline store's

bool nsOfflineStoreNewsDownloader::PickNextArticle(nsresult* aRv) {
  if (mFromKeys) return PickFromKeys(aRv);
  *aRv = NS_OK;
  if (!mDatabase) return false;
  if (!mHeaders && NS_FAILED(*aRv = mDatabase->EnumerateMessages(getter_AddRefs(mHeaders)))) return false;
  PRBool more = PR_FALSE;
  while (mHeaders && NS_SUCCEEDED(mHeaders->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(mHeaders->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgDBHdr> header = do_QueryInterface(item);
    uint32_t flags = 0;
    if (header) header->GetFlags(&flags);
    if (flags & 0x4) {  // marked
      header->GetMessageKey(&mCurrentKey);
      return true;
    }
  }
  return false;
}

nsresult nsOfflineStoreNewsDownloader::PrepareFetch() {
  mCurrentHeader = nullptr;
  if (mDatabase) mDatabase->GetMsgHdrForKey(mCurrentKey, getter_AddRefs(mCurrentHeader));
  return NS_OK;
}

NS_IMETHODIMP nsOfflineStoreNewsDownloader::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  // The user's flag goes only when the article is in the store: a fetch
  // that failed or was cut short leaves it to be tried again.
  uint32_t flags = 0;
  if (mCurrentHeader) mCurrentHeader->GetFlags(&flags);
  if (mCurrentHeader && mDatabase && (flags & 0x80)) mDatabase->MarkMarked(mCurrentKey, PR_FALSE, nullptr);
  mCurrentHeader = nullptr;
  return nsNewsArticleDownloader::OnStopRunningUrl(aUrl, aExitCode);
}

// ------------------------------------------------ all offline groups

NS_IMPL_ISUPPORTS(nsMsgDownloadAllNewsgroups, nsIUrlListener)

nsMsgDownloadAllNewsgroups::nsMsgDownloadAllNewsgroups(nsIMsgWindow* aWindow, nsIUrlListener* aListener)
    : mWindow(aWindow), mListener(aListener) {
  mDownloader = new nsMatchingNewsDownloader(aWindow, nullptr, this);
}

nsMsgDownloadAllNewsgroups::~nsMsgDownloadAllNewsgroups() = default;

void nsMsgDownloadAllNewsgroups::Done(nsresult aStatus) {
  if (mDone) return;
  mDone = true;
  // The downloader names this object as its listener: the cycle ends here.
  nsRefPtr<nsMsgDownloadAllNewsgroups> kungFuDeathGrip = this;
  mDownloader = nullptr;
  nsCOMPtr<nsIUrlListener> listener = mListener;
  mListener = nullptr;
  if (listener) listener->OnStopRunningUrl(nullptr, aStatus);
}

nsresult nsMsgDownloadAllNewsgroups::ProcessNextGroup() { return ContinueWithNextGroup(); }

nsresult nsMsgDownloadAllNewsgroups::ContinueWithNextGroup() {
  bool done = false;
  nsresult rv = NS_OK;
  while (true) {
    rv = MoveToNextGroup(&done);
    if (NS_FAILED(rv) || done) break;
    uint32_t flags = 0;
    if (mCurrentFolder) mCurrentFolder->GetFlags(&flags);
    if (flags & nsMsgFolderFlags::Offline) break;
  }
  if (NS_FAILED(rv) || done) {
    Done(NS_FAILED(rv) ? rv : NS_OK);
    return rv;
  }
  if (!mCurrentFolder) return NS_ERROR_NOT_INITIALIZED;
  mDownloadingHeaders = true;
  rv = mCurrentFolder->GetNewMessages(mWindow, this);
  if (NS_FAILED(rv)) Done(rv);
  return rv;
}

nsresult nsMsgDownloadAllNewsgroups::MoveToNextGroup(bool* aDone) {
  *aDone = false;
  if (mCurrentFolder) {
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(mCurrentFolder);
    if (news) news->SetSaveArticleOffline(PR_FALSE);
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    PRBool open = PR_FALSE;
    if (session) session->IsFolderOpenInWindow(mCurrentFolder, &open);
    uint32_t flags = 0;
    mCurrentFolder->GetFlags(&flags);
    // A summary no window shows is not kept open for the rest of the run.
    if (!open && !(flags & (nsMsgFolderFlags::Inbox | nsMsgFolderFlags::Trash)))
      mCurrentFolder->SetMsgDatabase(nullptr);
    mCurrentFolder = nullptr;
  }
  uint32_t count = 0;
  if (mFolders) mFolders->Count(&count);
  while (!mFolders || mFolderIndex >= count) {
    nsresult rv = MoveToNextServer(aDone);
    if (NS_FAILED(rv) || *aDone) return rv;
    count = 0;
    if (mFolders) mFolders->Count(&count);
  }
  nsCOMPtr<nsISupports> item;
  mFolders->GetElementAt(mFolderIndex++, getter_AddRefs(item));
  mCurrentFolder = do_QueryInterface(item);
  return NS_OK;
}

nsresult nsMsgDownloadAllNewsgroups::MoveToNextServer(bool* aDone) {
  *aDone = false;
  nsresult rv;
  if (!mServers) {
    nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = accounts->GetAllServers(getter_AddRefs(mServers));
    if (NS_FAILED(rv)) return rv;
  }
  uint32_t count = 0;
  if (mServers) mServers->GetLength(&count);
  mFolders = nullptr;
  mFolderIndex = 0;
  while (uint32_t(mServerIndex + 1) < count) {
    ++mServerIndex;
    nsCOMPtr<nsIMsgIncomingServer> server;
    mServers->QueryElementAt(uint32_t(mServerIndex), NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
    nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
    if (!news) continue;
    nsCOMPtr<nsIMsgFolder> root;
    if (NS_FAILED(server->GetRootFolder(getter_AddRefs(root))) || !root) continue;
    mCurrentServer = server;
    mFolders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = root->ListDescendants(mFolders);
    if (NS_FAILED(rv)) return rv;
    return NS_OK;
  }
  *aDone = true;
  return NS_OK;
}

nsresult nsMsgDownloadAllNewsgroups::FetchArticlesForCurrentGroup() {
  if (!mDownloader) return NS_ERROR_OUT_OF_MEMORY;
  if (!mCurrentFolder) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = mCurrentFolder->GetMsgDatabase(mWindow, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDownloadSettings> settings;
  mCurrentFolder->GetDownloadSettings(getter_AddRefs(settings));
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(mCurrentFolder);
  if (news) news->SetSaveArticleOffline(PR_TRUE);
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  auto addTerm = [&](nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp, uint32_t aStatus, int32_t aAge) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    nsCOMPtr<nsIMsgSearchValue> value;
    nsresult result = session->CreateTerm(getter_AddRefs(term));
    if (NS_SUCCEEDED(result)) result = term->GetValue(getter_AddRefs(value));
    if (NS_FAILED(result) || !value) return NS_FAILED(result) ? result : NS_ERROR_FAILURE;
    value->SetAttrib(aAttrib);
    if (aAttrib == nsMsgSearchAttrib::AgeInDays) value->SetAge(aAge);
    else value->SetStatus(aStatus);
    term->SetValue(value);
    term->SetAttrib(aAttrib);
    term->SetOp(aOp);
    term->SetBooleanAnd(PR_TRUE);
    return session->AppendTerm(term);
  };
  PRBool unreadOnly = PR_FALSE, byDate = PR_FALSE;
  uint32_t ageLimit = 0;
  if (settings) {
    settings->GetDownloadUnreadOnly(&unreadOnly);
    settings->GetDownloadByDate(&byDate);
    settings->GetAgeLimitOfMsgsToDownload(&ageLimit);
  }
  if (unreadOnly) rv = addTerm(nsMsgSearchAttrib::MsgStatus, nsMsgSearchOp::Isnt, 0x1, 0);
  if (NS_SUCCEEDED(rv) && byDate)
    rv = addTerm(nsMsgSearchAttrib::AgeInDays, nsMsgSearchOp::IsLessThan, 0, int32_t(ageLimit));
  if (NS_SUCCEEDED(rv)) rv = addTerm(nsMsgSearchAttrib::MsgStatus, nsMsgSearchOp::Isnt, 0x80, 0);
  if (NS_FAILED(rv)) return rv;
  return mDownloader->SearchForArticles(mCurrentFolder, db, session);
}

NS_IMETHODIMP nsMsgDownloadAllNewsgroups::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsMsgDownloadAllNewsgroups::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  nsRefPtr<nsMsgDownloadAllNewsgroups> kungFuDeathGrip = this;
  if (mDone) return NS_OK;
  if (NS_FAILED(aExitCode) && aExitCode != NS_ERROR_NNTP_ARTICLE_NOT_FOUND) {
    Done(aExitCode);
    return aExitCode;
  }
  if (!mDownloadingHeaders) return ContinueWithNextGroup();
  mDownloadingHeaders = false;
  PRBool saving = PR_FALSE;
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(mCurrentFolder);
  if (news) news->GetSaveArticleOffline(&saving);
  if (saving) return ContinueWithNextGroup();
  nsresult rv = FetchArticlesForCurrentGroup();
  if (NS_FAILED(rv)) Done(rv);
  return rv;
}
