/*
 * Runs the header download of one newsgroup and keeps its known and read article numbers up to
 * date. GetRangeOfArtsToDownload comes first, as it opens the database and loads the known set.
 * InitXOVER then starts a chunk, ProcessXOVERLINE turns its lines into headers, and
 * FinishXOVERLINE closes it and records what is now known. mLastProcessed ties these steps
 * together: numbers between it and the next listed one count as gone from the server and are
 * marked read. The read set is handed back and the database committed when the object is
 * destroyed.
 */
#include "nsNNTPNewsgroupList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "nsClock.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIStringBundle.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsINewsDatabase.h"
#include "nsINntpIncomingServer.h"
#include "nsIMsgIncomingServer.h"
#include "nsIArray.h"
#include "nsISupportsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsIDOMWindow.h"
#include "nsINewsDownloadDialogArgs.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsMailDate.h"
#include "nsServiceManagerUtils.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"

NS_IMPL_ISUPPORTS(nsNNTPNewsgroupList, nsINNTPNewsgroupList, nsIMsgFilterHitNotify)

namespace {

// Returned when no database is open, and also when a key set operation gives a negative result.
const nsresult kNotInitialized = nsresult(0xc1f30001);
const uint32_t kFlagHasRe = 0x10;
const uint32_t kFlagRead = 0x1;
const uint32_t kFlagNew = 0x10000;

// The leading decimal digits of [aText, aEnd): -1 for none, INT32_MAX + 1
// clamps to -2 (no article number can be that large).
int64_t LeadingNumber(const char* aText, const char* aEnd) {
  if (aText >= aEnd || *aText < '0' || *aText > '9') return -1;
  int64_t value = 0;
  for (; aText < aEnd && *aText >= '0' && *aText <= '9'; ++aText) {
    value = value * 10 + (*aText - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the digits run.
    // "2147483648" gives -2, while "12ab" stops at the letter and gives 12.
    if (value > INT32_MAX) return -2;
  }
  return value;
}

}  // namespace

// The last Release is what triggers the final saving and the folder's notice; no other method
// calls WindUp.
nsNNTPNewsgroupList::~nsNNTPNewsgroupList() { WindUp(); }

// The newsrc is written again only when a read set changed.
void nsNNTPNewsgroupList::MarkRead(nsMsgKeySet* aSet, int32_t aFirst, int32_t aLast) {
  // A result of zero or less leaves the flag alone. WindUp reads it to decide whether the folder
  // hears of a change.
  if (aSet->AddRange(aFirst, aLast) > 0) mReadSetChanged = true;
}

NS_IMETHODIMP nsNNTPNewsgroupList::Initialize(nsINntpUrl* aUrl, nsIMsgNewsFolder* aFolder) {
  mUrl = aUrl;
  mFolder = aFolder;
  mKnown.reset(nsMsgKeySet::Create());
  return mKnown ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

nsresult nsNNTPNewsgroupList::EnsureDatabase() {
  // The database is fetched once and kept until WindUp. The folder call is given mWindow, so the
  // caller sets that field first.
  if (mDatabase) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(mFolder);
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetMsgDatabase(mWindow, getter_AddRefs(mDatabase));
}

nsresult nsNNTPNewsgroupList::ReadSet(nsMsgKeySet** aSet) {
  *aSet = nullptr;
  // A null mDatabase also ends here, because do_QueryInterface passes null through. Callers get a
  // null set along with the failure and must not use it.
  nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(mDatabase);
  if (!news) return NS_ERROR_FAILURE;
  return news->GetReadSet(aSet);
}

NS_IMETHODIMP nsNNTPNewsgroupList::GetRangeOfArtsToDownload(nsIMsgWindow* aWindow, int32_t aFirstServer,
                                                            int32_t aLastServer, int32_t aMaxToDownload,
                                                            int32_t* aFirst, int32_t* aLast, int32_t* aStatus) {
  NS_ENSURE_ARG_POINTER(aFirst);
  NS_ENSURE_ARG_POINTER(aLast);
  NS_ENSURE_ARG_POINTER(aStatus);
  *aFirst = *aLast = 0;
  *aStatus = 0;
  mWindow = aWindow;
  nsresult rv = EnsureDatabase();
  if (NS_FAILED(rv)) return rv;
  nsMsgKeySet* readSet = nullptr;
  rv = ReadSet(&readSet);
  if (NS_FAILED(rv)) return rv;
  if (!readSet) return NS_ERROR_FAILURE;
  // A group the server calls empty or whose numbers make no sense keeps
  // its read state: only a real last number cuts what is above it.
  if (aLastServer >= 1 && aLastServer >= aFirstServer) readSet->SetLastMember(aLastServer);

  nsCOMPtr<nsIDBFolderInfo> info;
  mDatabase->GetDBFolderInfo(getter_AddRefs(info));
  if (info) {
    char* known = nullptr;
    info->GetKnownArtsSet(&known);
    mKnown.reset(nsMsgKeySet::CreateFromString(known ? known : ""));
    NS_Free(known);
    if (!mKnown) return NS_ERROR_OUT_OF_MEMORY;
    nsMsgKey high = 0;
    info->GetHighWater(&high);
    // The high water mark comes down when the server's last number is below it: 500 becomes 420 if
    // the server ends at 420. The sign is tested first, since a negative number cast to the
    // unsigned key type would look huge.
    if (aLastServer >= 0 && nsMsgKey(aLastServer) < high) info->SetHighWaterForced(nsMsgKey(aLastServer));
  } else {
    // Without folder info there is no stored known set, so everything between the summary's lowest
    // and highest number is taken as known. An inverted pair, or a high mark that does not fit the
    // set's signed numbers, adds nothing.
    nsMsgKey low = 0, high = 0;
    mDatabase->GetLowWaterArticleNum(&low);
    mDatabase->GetHighWaterArticleNum(&high);
    mKnown.reset(nsMsgKeySet::Create());
    if (!mKnown) return NS_ERROR_OUT_OF_MEMORY;
    if (high >= low && high <= nsMsgKey(INT32_MAX)) mKnown->AddRange(int32_t(low), int32_t(high));
  }
  // Judged by the server's last number alone. Gaps further down matter only when old messages are
  // being fetched.
  bool nothingNew = aLastServer >= 1 && mKnown->IsMember(aLastServer);
  if (nothingNew) ShowStatus(u"noNewMessages", {});
  // Success with the range left at 0 to 0 tells the caller there is nothing to fetch.
  if (aMaxToDownload < 1 || aLastServer < aFirstServer || aLastServer < 1) return NS_OK;
  if (!mGetOld && nothingNew) return NS_OK;

  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(mFolder);
  nsCOMPtr<nsIMsgIncomingServer> incoming;
  if (folder) folder->GetServer(getter_AddRefs(incoming));
  nsCOMPtr<nsINntpIncomingServer> server = do_QueryInterface(incoming);
  if (!server) return NS_ERROR_FAILURE;
  PRBool notify = PR_TRUE;
  if (NS_FAILED(server->GetNotifyOn(&notify))) notify = PR_TRUE;
  int32_t maxExtra = aMaxToDownload;
  // With notification off, new headers have no limit: last minus first can never reach INT32_MAX
  // when first is at least 1, so the cutting below is skipped.
  if (!mGetOld && !notify) maxExtra = INT32_MAX;
  int32_t first = 0, last = 0;
  // Asks for the highest run of numbers not yet known. With 1 to 80 known and 1 to 100 on the
  // server, that is 81 to 100.
  if (mKnown->LastMissingRange(aFirstServer < 1 ? 1 : aFirstServer, aLastServer, &first, &last) < 0) {
    *aStatus = -1;
    return kNotInitialized;
  }
  // The run holds last - first + 1 articles, so this is true only when it exceeds the limit: 81 to
  // 100 passes uncut with a limit of 20, but not with 19.
  if (first > 0 && last - first >= maxExtra) {
    if (!mGetOld && !mPromptedAlready && notify) {
      mDownloadAll = false;
      PRBool hitOK = PR_FALSE;
      // The count shown to the user is that of the whole missing run, before any cut.
      rv = AskDownloadDialog(folder, incoming, last - first + 1, &hitOK);
      if (NS_FAILED(rv)) return rv;
      if (hitOK) {
        server->GetMaxArticles(&mMaxArticles);
        if (!mDownloadAll) {
          PRBool markOld = PR_FALSE;
          if (NS_FAILED(server->GetMarkOldRead(&markOld))) markOld = PR_FALSE;
          // With a run of 1 to 1000 and mMaxArticles at 500, 1 to 500 are marked read and first
          // moves to 501. This must come before first is changed, as it needs the old lower end.
          if (markOld && last - mMaxArticles >= first) MarkRead(readSet, first, last - mMaxArticles);
          first = last - mMaxArticles + 1;
        }
      } else {
        // A refused dialog yields the empty range, not an error.
        first = last = 0;
      }
      // Set whatever the answer was, so one object asks at most once. If the user chose to
      // download everything, later calls match none of the branches and keep the whole run.
      mPromptedAlready = true;
    } else if (mPromptedAlready && !mDownloadAll) {
      first = last - mMaxArticles + 1;
    } else if (!mDownloadAll) {
      // Reached when old messages are fetched before any dialog: the highest aMaxToDownload
      // numbers are kept. A run of 1 to 1000 with a limit of 100 becomes 901 to 1000.
      first = last - maxExtra + 1;
    }
  }
  *aFirst = mFirstToDownload = first;
  *aLast = mLastToDownload = last;
  return NS_OK;
}

nsresult nsNNTPNewsgroupList::ShowStatus(const PRUnichar* aName, std::initializer_list<int32_t> aNumbers,
                                         int32_t aPercent) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(mUrl);
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  if (url) url->GetStatusFeedback(getter_AddRefs(feedback));
  // Having nowhere to show the text is no error. This is also the way out once FinishXOVERLINE has
  // dropped mUrl.
  if (!feedback) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_SUCCEEDED(rv)) rv = bundles->CreateBundle("chrome://messenger/locale/news.properties", getter_AddRefs(bundle));
  if (NS_FAILED(rv) || !bundle) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::vector<nsString> numbers;
  for (int32_t n : aNumbers) {
    numbers.emplace_back();
    numbers.back().AppendInt(n);
  }
  // The pointers are collected only after every string is in place, because a growing vector may
  // move its strings and leave earlier pointers stale.
  std::vector<const PRUnichar*> params;
  for (const nsString& n : numbers) params.push_back(n.get());
  PRUnichar* text = nullptr;
  rv = params.empty() ? bundle->GetStringFromName(aName, &text)
                      : bundle->FormatStringFromName(aName, params.data(), uint32_t(params.size()), &text);
  if (NS_SUCCEEDED(rv) && text) feedback->ShowStatusString(nsDependentString(text));
  NS_Free(text);
  if (NS_FAILED(rv)) return rv;
  // The meter is touched only when the percentage differs from the last one shown; the default of
  // -1 leaves it alone.
  if (aPercent >= 0 && aPercent != mLastPercent) {
    feedback->ShowProgress(aPercent);
    mLastPercent = aPercent;
  }
  return NS_OK;
}

// At most one text a second while headers come, and the range's last.
void nsNNTPNewsgroupList::ShowProgress() {
  if (mLastNumber <= mFirstNumber) return;
  int32_t done = mLastProcessed - mFirstNumber + 1;
  int32_t total = mLastToDownload - mFirstToDownload + 1;
  // Keeps the division below from meeting zero or a negative total if the download range is
  // inverted.
  if (total < 1) total = 1;
  int32_t percent = int32_t(double(done) * 100.0 / double(total));
  int64_t now = TW_Now();
  // The chunk's last number passes even within the same second, so the final count is not
  // swallowed by the time limit.
  if (now - mLastStatusTime <= 1000000 && mLastProcessed < mLastNumber) return;
  mLastStatusTime = now;
  ShowStatus(u"downloadingHeaders", {done, total}, percent);
}

// The download-headers dialog, modal over the message window's own; without
// a window nobody answers, which counts as not OK.
nsresult nsNNTPNewsgroupList::AskDownloadDialog(nsIMsgFolder* aFolder, nsIMsgIncomingServer* aServer, int32_t aCount,
                                               PRBool* aHitOK) {
  *aHitOK = PR_FALSE;
  nsresult rv;
  nsCOMPtr<nsINewsDownloadDialogArgs> args = do_CreateInstance(NS_NEWSDOWNLOADDIALOGARGS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  args->SetArticleCount(aCount);
  nsString name;
  if (aFolder) aFolder->GetName(name);
  args->SetGroupName(name);
  nsCString key;
  if (aServer) aServer->GetKey(key);
  args->SetServerKey(key.get());
  // aHitOK is still false here, so GetRangeOfArtsToDownload treats a missing window as a refusal
  // and downloads nothing.
  if (!mWindow) return NS_OK;
  nsCOMPtr<nsIDOMWindow> parent;
  rv = mWindow->GetDomWindow(getter_AddRefs(parent));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupportsInterfacePointer> holder = do_CreateInstance(NS_SUPPORTS_INTERFACE_POINTER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The window watcher takes a single argument object, so args travels inside a holder. The dialog
  // and this method share the same args, which is how the answer comes back.
  holder->SetData(args);
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMWindow> dialog;
  // Because the window is modal, the call returns only after it is closed; the answers read from
  // args below depend on that.
  rv = watcher->OpenWindow(parent, "chrome://messenger/content/downloadheaders.xul", "_blank",
                           "centerscreen,chrome,modal,titlebar", holder, getter_AddRefs(dialog));
  if (NS_FAILED(rv)) return rv;
  args->GetHitOK(aHitOK);
  if (*aHitOK) {
    PRBool all = PR_FALSE;
    args->GetDownloadAll(&all);
    mDownloadAll = all;
  }
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupList::AddToKnownArticles(int32_t aFirst, int32_t aLast) {
  if (!mKnown) {
    mKnown.reset(nsMsgKeySet::Create());
    if (!mKnown) return NS_ERROR_OUT_OF_MEMORY;
  }
  if (mKnown->AddRange(aFirst, aLast) < 0) return NS_ERROR_OUT_OF_MEMORY;
  // The range just added spans the overlong articles too, so they are taken out again after every
  // addition. With 100 to 200 added and 150 too long, the set holds 100 to 149 and 151 to 200, and
  // 150 can be asked for again.
  for (int32_t number : mTooLong) mKnown->Remove(number);
  // Without a database only the set in memory changes; with one, the whole set is written to the
  // folder info each time.
  if (!mDatabase) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  mDatabase->GetDBFolderInfo(getter_AddRefs(info));
  if (!info) return NS_OK;
  char* text = nullptr;
  nsresult rv = mKnown->Output(&text);
  if (NS_FAILED(rv)) return rv;
  rv = info->SetKnownArtsSet(text);
  NS_Free(text);
  return rv;
}

NS_IMETHODIMP nsNNTPNewsgroupList::InitXOVER(int32_t aFirst, int32_t aLast) {
  nsMsgKeySet* readSet = nullptr;
  if (mDatabase) ReadSet(&readSet);
  // These fields still describe the previous chunk, so its tail must be handled before they are
  // overwritten. On the first call both are zero and nothing is marked.
  if (readSet && mLastProcessed < mLastNumber) MarkRead(readSet, mLastProcessed + 1, mLastNumber);
  mFirstNumber = aFirst;
  mLastNumber = aLast;
  mChunkFirst = aFirst;
  mChunkLast = aLast;
  mLastProcessed = aFirst - 1 > 1 ? aFirst - 1 : 1;
  // Unlike mLastProcessed this has no floor of 1. For a chunk that starts at 1 it is 0, so article
  // 1 is still accepted by the test in ProcessXOVERLINE.
  mLastTaken = aFirst - 1;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupList::ProcessXOVERLINE(const char* aLine, uint32_t* aStatus) {
  NS_ENSURE_ARG_POINTER(aLine);
  if (aStatus) *aStatus = 0;
  if (!mDatabase) return kNotInitialized;
  size_t length = strlen(aLine);
  const char* end = aLine + length;
  const char* tab = static_cast<const char*>(memchr(aLine, '\t', length));
  // Only the text before the first TAB is searched for the article number.
  int64_t number = LeadingNumber(aLine, tab ? tab : end);
  if (number == 0 || number == -1) return NS_ERROR_UNEXPECTED;
  // Outside the chunk asked for, or not after the last one taken: what the
  // server says of that number is not trusted to mark anything read.
  if (number < 0 || number < mChunkFirst || number > mChunkLast || number <= mLastTaken) {
    ++mSkipped;
    return NS_OK;
  }
  int32_t key = int32_t(number);
  nsMsgKeySet* readSet = nullptr;
  ReadSet(&readSet);
  // The server listed nothing between the previous number and this one: after 104, a line for 108
  // marks 105 to 107 read. This needs the old mLastProcessed, so it runs before the update below.
  if (readSet && key > mLastProcessed + 1) MarkRead(readSet, mLastProcessed + 1, key - 1);
  mLastProcessed = key;
  mLastTaken = key;
  if (mKnown && mKnown->Add(key) < 0) return kNotInitialized;
  if (key > mLastNumber) mLastNumber = key;
  if (key < mFirstNumber) mFirstNumber = key;
  ShowProgress();
  // Too long to be a sound overview: the article stays unread, unlisted.
  if (length > kMaxLine) {
    ++mSkipped;
    mTooLong.push_back(key);
    return NS_OK;
  }
  PRBool contains = PR_FALSE;
  // An article already in the summary gets no second header, though its number has by now been
  // counted as known and processed. If the lookup fails, the header is made anyway.
  if (NS_SUCCEEDED(mDatabase->ContainsKey(nsMsgKey(key), &contains)) && contains) return NS_OK;
  return AddHeader(aLine, length, key);
}

nsresult nsNNTPNewsgroupList::AddHeader(const char* aLine, size_t aLength, int32_t aNumber) {
  nsCOMPtr<nsIMsgDBHdr> header;
  // The new header joins the summary only at the end of this method, so an error return in between
  // adds nothing.
  nsresult rv = mDatabase->CreateNewHdr(nsMsgKey(aNumber), getter_AddRefs(header));
  if (NS_FAILED(rv)) return rv;
  if (!header) return NS_ERROR_NULL_POINTER;
  // The fields, TAB-separated; a short line leaves the rest unset.
  std::string fields[8];
  int found = 0;
  const char* p = aLine;
  const char* end = aLine + aLength;
  // Field 0 is the article number, then come subject, author, date, message id, references, size
  // and line count. A line with three fields leaves found at 3, and anything past the eighth field
  // is dropped.
  while (found < 8) {
    const char* tab = static_cast<const char*>(memchr(p, '\t', size_t(end - p)));
    fields[found++].assign(p, tab ? size_t(tab - p) : size_t(end - p));
    if (!tab) break;
    p = tab + 1;
  }
  uint32_t flags = 0;
  if (found > 1) {
    const char* subject = fields[1].c_str();
    uint32_t subjectLength = uint32_t(fields[1].size());
    char* modified = nullptr;
    bool stripped = MsgStripRE(&subject, &subjectLength, &modified);
    if (stripped) header->OrFlags(kFlagHasRe, &flags);
    header->GetFlags(&flags);
    // A header is marked new unless its subject had a reply prefix and it already carries the read
    // flag.
    if (!(stripped && (flags & kFlagRead))) header->OrFlags(kFlagNew, &flags);
    // Copied before modified is freed, and bounded by subjectLength, since the stripping may have
    // moved the start and changed the length.
    std::string text = modified ? std::string(modified) : std::string(subject, subjectLength);
    NS_Free(modified);
    rv = header->SetSubject(stripped ? text.c_str() : fields[1].c_str());
    if (NS_FAILED(rv)) return rv;
  } else {
    header->OrFlags(kFlagNew, &flags);
  }
  if (found > 2) {
    rv = header->SetAuthor(fields[2].c_str());
    if (NS_FAILED(rv)) return rv;
  }
  if (found > 3) {
    PRTime date = 0;
    // A date that cannot be parsed leaves the header's date unset and does not reject the article.
    if (TW_ParseDateTime(fields[3], PR_FALSE, &date) == PR_SUCCESS) {
      rv = header->SetDate(date);
      if (NS_FAILED(rv)) return rv;
    }
  }
  if (found > 4) {
    std::string id = fields[4];
    // The id is stored without its angle brackets: "<x1>" becomes "x1". Each bracket is tested
    // alone, so a lone one is removed too.
    if (!id.empty() && id.front() == '<') id.erase(0, 1);
    if (!id.empty() && id.back() == '>') id.pop_back();
    rv = header->SetMessageId(id.c_str());
    if (NS_FAILED(rv)) return rv;
  }
  if (found > 5) {
    rv = header->SetReferences(fields[5].c_str());
    if (NS_FAILED(rv)) return rv;
  }
  if (found > 6) {
    int64_t bytes = LeadingNumber(fields[6].data(), fields[6].data() + fields[6].size());
    // Both failure values of LeadingNumber, no digits and too large, are stored as 0.
    rv = header->SetMessageSize(bytes > 0 ? uint32_t(bytes) : 0);
    if (NS_FAILED(rv)) return rv;
  }
  if (found > 7) {
    int64_t lines = LeadingNumber(fields[7].data(), fields[7].data() + fields[7].size());
    rv = header->SetLineCount(lines > 0 ? uint32_t(lines) : 0);
    if (NS_FAILED(rv)) return rv;
  }
  // Filters run before the header is added, so a delete action can keep it out by clearing
  // mAddHeaderToDB.
  rv = RunFilters(header, fields, found);
  if (NS_FAILED(rv)) return rv;
  if (!mAddHeaderToDB) return NS_OK;
  return mDatabase->AddNewHdrToDB(header, PR_TRUE);
}

// The folder's news filters, then the server's, over the header's From,
// Subject and Date lines.
nsresult nsNNTPNewsgroupList::RunFilters(nsIMsgDBHdr* aHeader, const std::string* aFields, int aFound) {
  // Reset for each header; otherwise one deleted by a filter would keep all later ones out as
  // well.
  mAddHeaderToDB = true;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(mFolder);
  if (!folder) return NS_OK;
  nsresult rv;
  if (!mHaveFilterLists) {
    rv = folder->GetFilterList(mWindow, getter_AddRefs(mFolderFilters));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgIncomingServer> server;
    rv = folder->GetServer(getter_AddRefs(server));
    if (NS_FAILED(rv)) return rv;
    if (server) {
      rv = server->GetFilterList(mWindow, getter_AddRefs(mServerFilters));
      if (NS_FAILED(rv)) return rv;
    }
    // A group without its own list runs the server's once.
    if (mServerFilters == mFolderFilters) mServerFilters = nullptr;
    // Set only after both lists were fetched, so a failure is tried again with the next header.
    mHaveFilterLists = true;
  }
  uint32_t folderCount = 0, serverCount = 0;
  if (mFolderFilters) mFolderFilters->GetFilterCount(&folderCount);
  if (mServerFilters) mServerFilters->GetFilterCount(&serverCount);
  if (!folderCount && !serverCount) return NS_OK;
  std::string block;
  // Each header line ends in a NUL byte, so the block has NULs inside it and is passed on with an
  // explicit length.
  if (aFound > 2) block.append("From: ").append(aFields[2]).push_back('\0');
  char* subject = nullptr;
  // Filters see the subject as stored, already without its reply prefix, while From and Date come
  // straight from the overview line.
  aHeader->GetSubject(&subject);
  if (subject && *subject) block.append("Subject: ").append(subject).push_back('\0');
  NS_Free(subject);
  if (aFound > 3) block.append("Date: ").append(aFields[3]).push_back('\0');
  // The filter list calls back into ApplyFilterHit, which works on mNewHeader. It is set only
  // around these calls, and a callback at any other time is refused.
  mNewHeader = aHeader;
  for (nsIMsgFilterList* list : {mFolderFilters.get(), mServerFilters.get()}) {
    if (!list) continue;
    rv = list->ApplyFiltersToHdr(nsMsgFilterType::NewsRule, aHeader, folder, mDatabase, block.data(),
                                 uint32_t(block.size()), this, mWindow, nullptr);
    if (NS_FAILED(rv)) break;
  }
  mNewHeader = nullptr;
  return rv;
}

NS_IMETHODIMP nsNNTPNewsgroupList::ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow*, PRBool* aApplyMore) {
  NS_ENSURE_ARG_POINTER(aFilter);
  NS_ENSURE_ARG_POINTER(aApplyMore);
  if (!mNewHeader || !mDatabase) return NS_ERROR_UNEXPECTED;
  *aApplyMore = PR_TRUE;
  PRBool logging = PR_FALSE;
  nsCOMPtr<nsIMsgFilterList> list;
  if (NS_SUCCEEDED(aFilter->GetFilterList(getter_AddRefs(list))) && list) list->GetLoggingEnabled(&logging);
  nsCOMPtr<nsISupportsArray> actions;
  nsresult rv = NS_NewISupportsArray(getter_AddRefs(actions));
  if (NS_FAILED(rv)) return rv;
  rv = aFilter->GetSortedActionList(actions);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  actions->Count(&count);
  nsMsgKey key = nsMsgKey_None;
  mNewHeader->GetMessageKey(&key);
  // An action that cannot be fetched or gives no type is passed over, and the rest still run.
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgRuleAction> action;
    if (NS_FAILED(actions->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(action))) || !action)
      continue;
    nsMsgRuleActionType type = nsMsgFilterAction::None;
    if (NS_FAILED(action->GetType(&type))) continue;
    uint32_t flags = 0;
    switch (type) {
      case nsMsgFilterAction::ChangePriority: {
        nsMsgPriorityValue priority = 0;
        action->GetPriority(&priority);
        mNewHeader->SetPriority(priority);
        break;
      }
      case nsMsgFilterAction::Delete:
        // Only the flag changes here. Later actions still act on the header, and AddHeader then
        // leaves it out of the summary.
        mAddHeaderToDB = false;
        break;
      case nsMsgFilterAction::MarkRead:
        mDatabase->MarkHdrRead(mNewHeader, PR_TRUE, nullptr);
        break;
      case nsMsgFilterAction::KillThread:
        mNewHeader->SetUint32Property("ProtoThreadFlags", 0x40000);
        break;
      case nsMsgFilterAction::WatchThread:
        mNewHeader->OrFlags(0x100, &flags);
        break;
      case nsMsgFilterAction::MarkFlagged:
        mNewHeader->MarkFlagged(PR_TRUE);
        break;
      case nsMsgFilterAction::Label: {
        uint32_t label = 0;
        action->GetLabel(&label);
        mDatabase->SetLabel(key, label);
        break;
      }
      // The break leaves only the switch, so the remaining actions of this filter still run; the
      // caller learns through aApplyMore to stop there.
      case nsMsgFilterAction::StopExecution:
        *aApplyMore = PR_FALSE;
        break;
      case nsMsgFilterAction::AddTag: {
        nsCString keyword;
        action->GetStrValue(keyword);
        // The folder takes its messages as an array, so the one header is wrapped in one.
        nsCOMPtr<nsIMutableArray> one;
        nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(mFolder);
        if (folder && NS_SUCCEEDED(NS_NewArray(getter_AddRefs(one)))) {
          one->AppendElement(mNewHeader, PR_FALSE);
          folder->AddKeywordsToMessages(one, keyword);
        }
        break;
      }
      case nsMsgFilterAction::KillSubthread:
        mNewHeader->OrFlags(0x40000, &flags);
        break;
      default:
        break;
    }
    if (logging) aFilter->LogRuleHit(action, mNewHeader);
  }
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupList::ProcessNonXOVER(const char*) {
  // Makes the chunk look like one finished article, so FinishXOVERLINE finds no tail to mark read
  // and records just that number as known.
  mLastProcessed = mLastNumber = mFirstNumber;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupList::FinishXOVERLINE(int32_t aStatus, int32_t* aNewStatus) {
  nsMsgKeySet* readSet = nullptr;
  if (mDatabase) ReadSet(&readSet);
  // A range cut short says nothing of the numbers it did not reach.
  if (aStatus >= 0 && readSet && mLastProcessed < mLastNumber) MarkRead(readSet, mLastProcessed + 1, mLastNumber);
  // Known reaches only to the last number processed, so what a broken-off answer did not reach can
  // be asked for again.
  if (mLastProcessed) AddToKnownArticles(mFirstNumber, mLastProcessed);
  if (!mFinishing) {
    // Never cleared again, so the closing text appears once. Dropping mUrl afterwards silences
    // later status calls.
    mFinishing = true;
    if (mLastNumber)
      ShowStatus(u"downloadingArticles", {mLastProcessed - mFirstNumber + 1, mLastNumber - mFirstNumber + 1});
    mUrl = nullptr;
  }
  if (aNewStatus) *aNewStatus = aStatus < 0 ? aStatus : 0;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPNewsgroupList::SetGetOldMessages(PRBool aGetOld) {
  // Read by GetRangeOfArtsToDownload, so it has to be set before that call to have an effect.
  mGetOld = aGetOld;
  return NS_OK;
}

void nsNNTPNewsgroupList::WindUp() {
  if (mDatabase && mKnown) {
    int32_t first = mKnown->GetFirstMember(), last = mKnown->GetLastMember();
    nsCOMPtr<nsIDBFolderInfo> info;
    mDatabase->GetDBFolderInfo(getter_AddRefs(info));
    uint32_t checked = 0;
    if (info) info->GetUint32Property("lastMissingCheck", 0, &checked);
    // Numbers up to the last check were dealt with in an earlier run: a stored 500 makes this one
    // start at 501.
    if (checked) first = int32_t(checked) + 1;
    nsMsgKeySet* readSet = nullptr;
    ReadSet(&readSet);
    if (readSet && first >= 1 && last >= first) {
      // Numbers known on the server but in no summary were taken away
      // there: read. Walked by the summary's keys, not number by number.
      nsMsgKeyArray keys;
      mDatabase->ListAllKeys(&keys);
      std::sort(keys.begin(), keys.end());
      int32_t from = first;
      while (from <= last) {
        int32_t gapFirst = 0, gapLast = 0;
        // Each pass takes the next run of unread numbers; a failure or an empty result ends the
        // walk.
        if (readSet->FirstMissingRange(from, last, &gapFirst, &gapLast) < 0 || gapFirst <= 0) break;
        int32_t start = gapFirst;
        auto it = std::lower_bound(keys.begin(), keys.end(), nsMsgKey(gapFirst));
        std::vector<nsMsgKey> kept;  // in the summary, or never listed whole
        for (; it != keys.end() && *it <= nsMsgKey(gapLast); ++it) kept.push_back(*it);
        for (int32_t number : mTooLong)
          if (number >= gapFirst && number <= gapLast) kept.push_back(nsMsgKey(number));
        std::sort(kept.begin(), kept.end());
        // With 10 to 20 unread and 12 and 15 kept, this marks 10 to 11 and 13 to 14, and the line
        // after the loop marks 16 to 20.
        for (nsMsgKey key : kept) {
          if (int32_t(key) > start) MarkRead(readSet, start, int32_t(key) - 1);
          // A number may be kept twice, from the summary and from mTooLong; the test stops start
          // from moving back.
          if (int32_t(key) + 1 > start) start = int32_t(key) + 1;
        }
        if (start <= gapLast) MarkRead(readSet, start, gapLast);
        // Kept numbers stay unread, so the search must go on above the whole run or it would find
        // the same one forever.
        from = gapLast + 1;
      }
    }
    if (info && last > 0) info->SetUint32Property("lastMissingCheck", uint32_t(last));
    nsCOMPtr<nsINewsDatabase> news = do_QueryInterface(mDatabase);
    if (news && readSet) news->SetReadSet(readSet);
  }
  if (mDatabase) {
    // The commit follows the property and the read set, so that both are stored before the
    // database is let go.
    mDatabase->Commit(nsMsgDBCommitType::kSessionCommit);
  }
  mDatabase = nullptr;
  mKnown.reset();
  if (mFolder && mReadSetChanged) mFolder->SetNewsrcHasChanged(PR_TRUE);
  // Sent whether or not anything changed, and only after the database has been committed and
  // released.
  if (mFolder) mFolder->NotifyFinishedDownloadinghdrs();
  mFolder = nullptr;
  mUrl = nullptr;
}

