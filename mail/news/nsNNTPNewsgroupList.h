// One header download of a newsgroup: which articles to ask for, and each
// overview line made a header of the group's summary.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgNewsFolder.h"
#include "nsIMsgWindow.h"
#include "nsINNTPNewsgroupList.h"
#include "nsINntpUrl.h"
#include "nsMsgFilterCore.h"
#include "nsMsgKeySet.h"

#define NS_NNTPNEWSGROUPLIST_CID {0x8b52e0c4, 0x6d1a, 0x4f3e, {0x95, 0x27, 0x0c, 0x4e, 0x71, 0xa9, 0x3d, 0x58}}

class nsNNTPNewsgroupList final : public nsINNTPNewsgroupList, public nsIMsgFilterHitNotify {
 public:
  NS_DECL_ISUPPORTS
  nsNNTPNewsgroupList() = default;

  NS_IMETHOD Initialize(nsINntpUrl* aUrl, nsIMsgNewsFolder* aFolder) override;
  NS_IMETHOD GetRangeOfArtsToDownload(nsIMsgWindow* aWindow, int32_t aFirstServer, int32_t aLastServer,
                                      int32_t aMaxToDownload, int32_t* aFirst, int32_t* aLast,
                                      int32_t* aStatus) override;
  NS_IMETHOD AddToKnownArticles(int32_t aFirst, int32_t aLast) override;
  NS_IMETHOD InitXOVER(int32_t aFirst, int32_t aLast) override;
  // A line outside the chunk, not above the last one taken, already in
  // the summary or longer than kMaxLine is skipped; nothing is marked read
  // for it.
  NS_IMETHOD ProcessXOVERLINE(const char* aLine, uint32_t* aStatus) override;
  NS_IMETHOD ProcessNonXOVER(const char* aLine) override;
  // Only a range that ended whole marks its unlisted numbers read.
  NS_IMETHOD FinishXOVERLINE(int32_t aStatus, int32_t* aNewStatus) override;
  NS_IMETHOD SetGetOldMessages(PRBool aGetOld) override;
  // A news filter's actions on the header being taken in.
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow, PRBool* aApplyMore) override;

  // An overview line past this many bytes adds no header.
  static const size_t kMaxLine = 1u << 20;
  uint32_t SkippedLinesForTesting() const { return mSkipped; }

 private:
  ~nsNNTPNewsgroupList();
  nsresult EnsureDatabase();
  nsresult ReadSet(nsMsgKeySet** aSet);
  nsresult AddHeader(const char* aLine, size_t aLength, int32_t aNumber);
  nsresult AskDownloadDialog(nsIMsgFolder* aFolder, nsIMsgIncomingServer* aServer, int32_t aCount, PRBool* aHitOK);
  nsresult RunFilters(nsIMsgDBHdr* aHeader, const std::string* aFields, int aFound);
  void WindUp();
  void MarkRead(nsMsgKeySet* aSet, int32_t aFirst, int32_t aLast);
  // A news text with its numbers in the URL's status line; aPercent, when
  // not negative and new, in its progress meter.
  nsresult ShowStatus(const PRUnichar* aName, std::initializer_list<int32_t> aNumbers, int32_t aPercent = -1);
  void ShowProgress();

  nsCOMPtr<nsINntpUrl> mUrl;
  nsCOMPtr<nsIMsgNewsFolder> mFolder;
  nsCOMPtr<nsIMsgDatabase> mDatabase;
  nsCOMPtr<nsIMsgWindow> mWindow;
  std::unique_ptr<nsMsgKeySet> mKnown;
  bool mGetOld = false;
  bool mPromptedAlready = false;
  bool mDownloadAll = false;
  bool mFinishing = false;
  int32_t mMaxArticles = 0;
  int32_t mLastProcessed = 0;
  int32_t mLastTaken = 0;  // the last number a header was made for in this chunk
  int32_t mFirstNumber = 0;
  int32_t mLastNumber = 0;
  int32_t mChunkFirst = 0;
  int32_t mChunkLast = 0;
  int32_t mFirstToDownload = 0;
  int32_t mLastToDownload = 0;
  int32_t mLastPercent = -1;
  int64_t mLastStatusTime = 0;  // microseconds
  uint32_t mSkipped = 0;
  // Articles whose overview was too long: neither known nor read.
  std::vector<int32_t> mTooLong;
  bool mHaveFilterLists = false;
  nsCOMPtr<nsIMsgFilterList> mFolderFilters;
  nsCOMPtr<nsIMsgFilterList> mServerFilters;
  nsCOMPtr<nsIMsgDBHdr> mNewHeader;
  bool mAddHeaderToDB = true;
  bool mReadSetChanged = false;
};
