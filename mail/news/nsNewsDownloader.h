// Articles moved into a group's offline store one fetch after the other:
// given keys, the marked ones, or those a search finds; and the walk over
// every news server's offline groups that fetches new headers, then the
// articles the group's download settings select.
#pragma once

#include "nsCOMPtr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsMsgSearchCore.h"
#include "nsStringAPI.h"

class nsIArray;

class nsNewsArticleDownloader : public nsIUrlListener, public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  nsNewsArticleDownloader(nsIMsgWindow* aWindow, nsIMsgDatabase* aDatabase, nsIUrlListener* aListener);

  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) override;
  NS_IMETHOD OnSearchDone(nsresult aStatus) override;
  NS_IMETHOD OnNewSearch() override;

  // Fetches aKeys (all of them, in order) or, without keys, what
  // PickNextArticle chooses, into aFolder's offline store.
  virtual nsresult FetchArticles(nsIMsgWindow* aWindow, nsIMsgFolder* aFolder, const nsMsgKeyArray* aKeys);
  // Runs aSession over aFolder's offline summary; its hits are fetched.
  nsresult SearchForArticles(nsIMsgFolder* aFolder, nsIMsgDatabase* aDatabase, nsIMsgSearchSession* aSession);
  // Where a whole run ended (told to the listener once).
  nsresult Status() const { return mStatus; }

 protected:
  virtual ~nsNewsArticleDownloader();
  virtual bool PickNextArticle(nsresult* aRv);
  virtual nsresult PrepareFetch() { return NS_OK; }
  virtual void ArticleFetched(nsresult) {}
  nsresult FetchNextArticle(bool aFirstTime);
  bool PickFromKeys(nsresult* aRv);
  nsresult ReportProgress(const nsAString& aText, int32_t aPercent);
  // The listener hears the end once, whatever ends the run.
  void Finish(nsresult aStatus);

  nsMsgKeyArray mKeys;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgDatabase> mDatabase;
  nsCOMPtr<nsIUrlListener> mListener;
  bool mFromKeys = false;
  uint32_t mKeyIndex = 0;
  nsMsgKey mCurrentKey = nsMsgKey_None;
  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIMsgStatusFeedback> mFeedback;
  nsCOMPtr<nsIMsgSearchSession> mSearch;
  int32_t mLastPercent = -1;
  int64_t mLastProgressTime = 0;  // milliseconds
  nsresult mStatus = NS_OK;
  bool mFinished = false;
};

// The given keys, or every marked article of the group; an article stored
// whole loses its marked flag.
class nsOfflineStoreNewsDownloader : public nsNewsArticleDownloader {
 public:
  using nsNewsArticleDownloader::nsNewsArticleDownloader;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

 protected:
  ~nsOfflineStoreNewsDownloader() override = default;
  bool PickNextArticle(nsresult* aRv) override;
  nsresult PrepareFetch() override;

  nsCOMPtr<nsISimpleEnumerator> mHeaders;
  nsCOMPtr<nsIMsgDBHdr> mCurrentHeader;
};

// What a search of the offline summary matched.
class nsMatchingNewsDownloader final : public nsOfflineStoreNewsDownloader {
 public:
  nsMatchingNewsDownloader(nsIMsgWindow* aWindow, nsIMsgDatabase* aDatabase, nsIUrlListener* aListener)
      : nsOfflineStoreNewsDownloader(aWindow, aDatabase, aListener) {
    mFromKeys = true;
  }

 private:
  ~nsMatchingNewsDownloader() override = default;
};

// Every news server's groups flagged for offline use: new headers, then
// the matching articles, group after group.
class nsMsgDownloadAllNewsgroups final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  nsMsgDownloadAllNewsgroups(nsIMsgWindow* aWindow, nsIUrlListener* aListener);
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
  nsresult ProcessNextGroup();

 private:
  ~nsMsgDownloadAllNewsgroups() override;
  nsresult ContinueWithNextGroup();
  nsresult MoveToNextGroup(bool* aDone);
  nsresult MoveToNextServer(bool* aDone);
  nsresult FetchArticlesForCurrentGroup();
  void Done(nsresult aStatus);

  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIUrlListener> mListener;
  nsCOMPtr<nsIArray> mServers;
  int32_t mServerIndex = -1;
  nsCOMPtr<nsIMsgIncomingServer> mCurrentServer;
  nsCOMPtr<nsISupportsArray> mFolders;
  uint32_t mFolderIndex = 0;
  nsCOMPtr<nsIMsgFolder> mCurrentFolder;
  nsRefPtr<nsMatchingNewsDownloader> mDownloader;
  bool mDownloadingHeaders = false;
  bool mDone = false;
};
