// What the IMAP test drivers wait on: a listener that hears a URL's end,
// a copy's end or a search's end (keeping the search's hits), and the
// event loop run until it has; a folder's headers for a list of keys; and a
// search session's terms from a rules file condition.
#pragma once
#include <chrono>
#include <vector>
#include "nsIMsgCopyServiceListener.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchCore.h"
#include "nsThreadUtils.h"

class DriverStop final : public nsIUrlListener, public nsIMsgCopyServiceListener, public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  bool stopped = false;
  nsresult status = NS_OK;
  std::vector<nsMsgKey> hits;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override { return End(aStatus); }
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString& aId) override {
    aId.Truncate();
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override { return End(aStatus); }
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHdr, nsIMsgFolder*) override {
    nsMsgKey key = nsMsgKey_None;
    aHdr->GetMessageKey(&key);
    hits.push_back(key);
    return NS_OK;
  }
  NS_IMETHOD OnSearchDone(nsresult aStatus) override { return End(aStatus); }
  NS_IMETHOD OnNewSearch() override { return NS_OK; }

 private:
  nsresult End(nsresult aStatus) {
    if (!stopped) status = aStatus;
    stopped = true;
    return NS_OK;
  }
  ~DriverStop() = default;
};

// Defined here: each driver includes this header from its one source file.
NS_IMPL_ISUPPORTS(DriverStop, nsIUrlListener, nsIMsgCopyServiceListener, nsIMsgSearchNotify)

// The event loop until aStop has heard the end, or aSeconds passed.
inline nsresult WaitForStop(DriverStop* aStop, int aSeconds = 120) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  while (!aStop->stopped && std::chrono::steady_clock::now() < deadline) {
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  }
  return aStop->stopped ? aStop->status : NS_ERROR_NET_TIMEOUT;
}

// aCondition's terms ("AND (subject,contains,foo)"), parsed as the
// server's filter list reads a rules file, appended to aSession.
inline nsresult AppendConditionTerms(nsIMsgIncomingServer* aServer, nsIMsgWindow* aWindow, const char* aCondition,
                                     nsIMsgSearchSession* aSession) {
  nsCOMPtr<nsIMsgFilterList> list;
  nsresult rv = aServer->GetFilterList(aWindow, getter_AddRefs(list));
  nsCOMPtr<nsIMsgFilter> filter;
  if (NS_SUCCEEDED(rv)) rv = list->CreateFilter(NS_LITERAL_STRING("driver"), getter_AddRefs(filter));
  if (NS_SUCCEEDED(rv)) rv = list->ParseCondition(filter, aCondition);
  nsCOMPtr<nsISupportsArray> terms;
  if (NS_SUCCEEDED(rv)) rv = filter->GetSearchTerms(getter_AddRefs(terms));
  uint32_t count = 0;
  if (terms) terms->Count(&count);
  for (uint32_t i = 0; NS_SUCCEEDED(rv) && i < count; ++i) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    terms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (term) rv = aSession->AppendTerm(term);
  }
  return rv;
}

// The headers of aKeys in aFolder's summary, in that order; fails when one
// is missing.
inline nsresult HeadersForKeys(nsIMsgFolder* aFolder, const std::vector<nsMsgKey>& aKeys, nsIArray** aArray) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  for (nsMsgKey key : aKeys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (!hdr) return NS_MSG_MESSAGE_NOT_FOUND;
    array->AppendElement(hdr, PR_FALSE);
  }
  NS_ADDREF(*aArray = array);
  return NS_OK;
}
