/*
 * Keeps the counts of a virtual folder in step with the folder it watches, without running the
 * whole search again. Init rebuilds the search from the string saved with the virtual folder and
 * must succeed before events can match. Each header event is tested with Matches and turned into
 * differences, which Apply adds to the stored counts and commits.
 */
#include "nsVirtualFolderChangeListener.h"

#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsMsgFilterCore.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsVirtualFolderChangeListener, nsIDBChangeListener)

nsresult nsVirtualFolderChangeListener::Init() {
  // mVirtualFolder must already be set, since the search string is read from its database info.
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = mVirtualFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!info) return NS_ERROR_FAILURE;
  char* terms = nullptr;
  info->GetCharPtrProperty("searchStr", &terms);
  nsCString searchStr(terms ? terms : "");
  NS_Free(terms);

  nsCOMPtr<nsIMsgFilterService> filterService = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFilterList> filterList;
  // The temporary filter list serves as a parser: it turns the saved condition string into search
  // terms, which are then moved to a search session.
  rv = filterService->GetTempFilterList(mVirtualFolder, getter_AddRefs(filterList));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFilter> filter;
  rv = filterList->CreateFilter(NS_LITERAL_STRING("temp"), getter_AddRefs(filter));
  if (NS_FAILED(rv)) return rv;
  rv = filterList->ParseCondition(filter, searchStr.get());
  if (NS_FAILED(rv)) return rv;
  // Created only after the condition has parsed. If an earlier step fails, the session stays null
  // and Matches answers false.
  mSearchSession = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupportsArray> searchTerms;
  rv = filter->GetSearchTerms(getter_AddRefs(searchTerms));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  if (searchTerms) searchTerms->Count(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    searchTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (!term) continue;
    nsMsgSearchAttribValue attrib = 0;
    term->GetAttrib(&attrib);
    // A search on the message status can change its verdict when flags change, so OnHdrChange has
    // to test such headers twice.
    if (attrib == nsMsgSearchAttrib::MsgStatus) mSearchOnMsgStatus = true;
    mSearchSession->AppendTerm(term);
  }
  return NS_OK;
}

bool nsVirtualFolderChangeListener::Matches(nsIMsgDBHdr* aHdr) {
  if (!mSearchSession) return false;
  nsCOMPtr<nsIMsgDatabase> db;
  mFolderWatching->GetMsgDatabase(nullptr, getter_AddRefs(db));
  PRBool match = PR_FALSE;
  // The scope is added for this one test and cleared right after it; otherwise scopes would pile
  // up in the shared session with each header.
  mSearchSession->AddScopeTerm(nsMsgSearchScope::offlineMail, mFolderWatching);
  nsresult rv = mSearchSession->MatchHdr(aHdr, db, &match);
  mSearchSession->ClearScopes();
  return NS_SUCCEEDED(rv) && match;
}

// Applies signed differences, not absolute counts; a zero skips its counter. The summary is
// refreshed after the counters have changed, and the commit comes last so that it covers them.
nsresult nsVirtualFolderChangeListener::Apply(nsIMsgDBHdr* aHdr, int32_t aTotalDelta, int32_t aUnreadDelta,
                                              int32_t aNewDelta, bool aCacheChange, bool aCacheAdd) {
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> virtualDb;
  nsresult rv = mVirtualFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(virtualDb));
  if (NS_FAILED(rv)) return rv;
  if (!info || !virtualDb) return NS_ERROR_FAILURE;
  if (aUnreadDelta) info->ChangeNumUnreadMessages(aUnreadDelta);
  if (aNewDelta) {
    int32_t numNew = 0;
    mVirtualFolder->GetNumNewMessages(PR_FALSE, &numNew);
    // Uses the count before the change: with 1 new message and a delta of -1 none is left, so the
    // marker goes.
    if (aNewDelta < 0 && numNew == 1) mVirtualFolder->SetHasNewMessages(PR_FALSE);
    numNew += aNewDelta;
    // The count is floored at 0: with 0 new messages, a delta of -1 leaves 0.
    mVirtualFolder->SetNumNewMessages(numNew < 0 ? 0 : numNew);
    if (aNewDelta > 0) mVirtualFolder->SetHasNewMessages(PR_TRUE);
  }
  if (aCacheChange) {
    // The cached hits are kept in the watched folder's database under the virtual folder's URI,
    // hence the second database here.
    nsCOMPtr<nsIMsgDatabase> watchedDb;
    mFolderWatching->GetMsgDatabase(nullptr, getter_AddRefs(watchedDb));
    nsCString uri;
    mVirtualFolder->GetURI(uri);
    if (watchedDb) watchedDb->UpdateHdrInCache(uri.get(), aHdr, aCacheAdd ? PR_TRUE : PR_FALSE);
  }
  if (aTotalDelta) info->ChangeNumMessages(aTotalDelta);
  mVirtualFolder->UpdateSummaryTotals(PR_TRUE);
  return virtualDb->Commit(nsMsgDBCommitType::kLargeCommit);
}

NS_IMETHODIMP nsVirtualFolderChangeListener::OnHdrAdded(nsIMsgDBHdr* aHdr, nsMsgKey, int32_t,
                                                        nsIDBChangeListener*) {
  NS_ENSURE_ARG_POINTER(aHdr);
  if (!Matches(aHdr)) return NS_OK;
  PRBool isRead = PR_FALSE;
  aHdr->GetIsRead(&isRead);
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  // An unread message flagged New gives +1 total, +1 unread and +1 new; one that is read and not
  // New gives just +1 total.
  return Apply(aHdr, 1, isRead ? 0 : 1, (flags & nsMsgMessageFlags::New) ? 1 : 0, true, true);
}

NS_IMETHODIMP nsVirtualFolderChangeListener::OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey, int32_t,
                                                          nsIDBChangeListener*) {
  NS_ENSURE_ARG_POINTER(aHdr);
  if (!Matches(aHdr)) return NS_OK;
  PRBool isRead = PR_FALSE;
  aHdr->GetIsRead(&isRead);
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  // Mirrors OnHdrAdded with negative differences and takes the header out of the cached hits.
  return Apply(aHdr, -1, isRead ? 0 : -1, (flags & nsMsgMessageFlags::New) ? -1 : 0, true, false);
}

NS_IMETHODIMP nsVirtualFolderChangeListener::OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                                         nsIDBChangeListener*) {
  NS_ENSURE_ARG_POINTER(aHdr);
  const bool matches = Matches(aHdr);
  bool matched = matches;
  if (mSearchOnMsgStatus) {
    // The search looks at the flags: the header as it was decides whether
    // it was in the result before.
    aHdr->SetFlags(aOldFlags);
    matched = Matches(aHdr);
    // Puts the new flags back on the header itself, since the old ones were set only for the test.
    aHdr->SetFlags(aNewFlags);
  }
  const bool readChanged = ((aOldFlags ^ aNewFlags) & nsMsgMessageFlags::Read) != 0;
  // Membership is unchanged and the counts are unaffected, because the header is outside the
  // result or its read state stayed the same.
  if (matched == matches && !(matches && readChanged)) return NS_OK;
  const bool wasUnread = !(aOldFlags & nsMsgMessageFlags::Read);
  const bool isUnread = !(aNewFlags & nsMsgMessageFlags::Read);
  int32_t total = 0, unread = 0, news = 0;
  // Example for a search on unread messages: one is read, so it matched before and no longer does.
  // The total and the unread count both drop by 1.
  if (matched && !matches) {
    total = -1;
    if (wasUnread) unread = -1;
    if (wasUnread && (aOldFlags & nsMsgMessageFlags::New)) news = -1;
  } else if (!matched && matches) {
    total = 1;
    if (isUnread) unread = 1;
  } else if (readChanged) {
    unread = isUnread ? 1 : -1;
  }
  // The cache is touched only when the header enters or leaves the result; a mere change of the
  // read state alters the unread count alone.
  return Apply(aHdr, total, unread, news, total != 0, total > 0);
}

NS_IMETHODIMP nsVirtualFolderChangeListener::OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aAnnouncer) {
  // Deregisters, so that the departing announcer no longer refers to this listener.
  if (aAnnouncer) aAnnouncer->RemoveListener(this);
  return NS_OK;
}
