/*
 * Runs a search over a list of scopes, one at a time, and tells registered listeners of hits and
 * of the end. DoNextSearch picks the way for the scope at mScopeIndex: a local one is read in
 * slices that a repeating timer drives through Tick and TimeSlice, while neighbouring server
 * scopes are sent as requests, each started after OnStopRunningUrl reports the one before. Both
 * ways end in NotifyDone. Listeners and adapters may call back into the session, so the methods
 * driving the search hold a reference to it and check its state again after such calls.
 */
#include "nsMsgSearchSession.h"

#include <algorithm>

#include "nsComponentManagerUtils.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgWindow.h"
#include "nsISupportsArray.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgSearchUtils.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

PRLogModuleInfo* SearchLog() {
  static PRLogModuleInfo* const sModule = PR_NewLogModule("MsgSearch");
  return sModule;
}

}  // namespace

// Result element.

nsresult nsMsgResultElement::AddValue(nsIMsgSearchValue* aValue) {
  NS_ENSURE_ARG(aValue);
  nsMsgSearchValueRec rec;
  aValue->GetAttrib(&rec.attribute);
  nsString text;
  // Text is optional: a value without it is still stored, with an empty string.
  if (NS_SUCCEEDED(aValue->GetStr(text))) CopyUTF16toUTF8(text, rec.string);
  if (rec.attribute == nsMsgSearchAttrib::Date) {
    aValue->GetDate(&rec.u.date);
  } else {
    uint32_t n = 0;
    aValue->GetStatus(&n);
    rec.u.integer = int32_t(n);
  }
  aValue->GetObjectValue(getter_AddRefs(rec.object));
  mValues.emplace_back(new nsMsgSearchValueImpl(rec));
  return NS_OK;
}

nsresult nsMsgResultElement::GetValue(nsMsgSearchAttribValue, nsIMsgSearchValue** aValue) const {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = nullptr;
  return NS_OK;
}

// Session.

NS_IMPL_ADDREF(nsMsgSearchSession)
NS_IMPL_RELEASE(nsMsgSearchSession)
NS_INTERFACE_MAP_BEGIN(nsMsgSearchSession)
  NS_INTERFACE_MAP_ENTRY(nsIMsgSearchSession)
  NS_INTERFACE_MAP_ENTRY(nsIUrlListener)
  NS_INTERFACE_MAP_ENTRY(nsISupportsWeakReference)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgSearchSession)
NS_INTERFACE_MAP_END

nsMsgSearchSession::nsMsgSearchSession() { NS_NewISupportsArray(getter_AddRefs(mTerms)); }

nsMsgSearchSession::~nsMsgSearchSession() {
  // No listener is told here: nothing may reach a session being freed.
  StopTimer();
  // An index short of the end means scopes that are not finished. Notifications are restored
  // first, because ReleaseRemaining moves the index on and the current scope is lost.
  if (mScopeIndex < mScopes.size()) {
    nsCOMPtr<nsIMsgWindow> window = Window();
    if (window && mWaitingForUrl) window->StopUrls();
    EnableFolderNotifications(CurrentScope(), true);
    ReleaseRemaining();
  }
  mExpressionTree.reset();
  mResults.clear();
  while (!mScopes.empty()) mScopes.pop_back();
  if (mTerms) mTerms->Clear();
}

NS_IMETHODIMP nsMsgSearchSession::AddSearchTerm(nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp,
                                                nsIMsgSearchValue* aValue, PRBool aBooleanAnd,
                                                const char* aCustomString) {
  nsCOMPtr<nsIMsgSearchTerm> term = new nsMsgSearchTerm(aAttrib, aOp, aValue, aBooleanAnd, aCustomString);
  // MatchHdr keeps the tree between calls, and a tree built earlier would not know the new term.
  mExpressionTree.reset();
  return mTerms->AppendElement(term);
}

NS_IMETHODIMP nsMsgSearchSession::GetSearchTerms(nsISupportsArray** aTerms) {
  NS_ENSURE_ARG_POINTER(aTerms);
  // The caller gets the session's own array, not a copy.
  NS_IF_ADDREF(*aTerms = mTerms);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::CreateTerm(nsIMsgSearchTerm** aTerm) {
  NS_ENSURE_ARG_POINTER(aTerm);
  NS_ADDREF(*aTerm = new nsMsgSearchTerm());
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::AppendTerm(nsIMsgSearchTerm* aTerm) {
  NS_ENSURE_ARG_POINTER(aTerm);
  if (!mTerms) return NS_MSG_ERROR_NOT_INITIALIZED_ARRAY;
  mExpressionTree.reset();
  return mTerms->AppendElement(aTerm);
}

NS_IMETHODIMP nsMsgSearchSession::RegisterListener(nsIMsgSearchNotify* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // Duplicates are not filtered: a listener registered twice is called twice, and one
  // UnregisterListener removes a single entry.
  mListeners.emplace_back(aListener);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::UnregisterListener(nsIMsgSearchNotify* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  for (size_t i = 0; i < mListeners.size(); i++) {
    if (mListeners[i] != aListener) continue;
    // Held until the loop that is telling it returns.
    nsCOMPtr<nsIMsgSearchNotify> kept = mListeners[i];
    mListeners.erase(mListeners.begin() + ptrdiff_t(i));
    // Each entry points to the next index of a notification loop still in progress. If listener 0
    // is removed while next is 2, the third listener moves to index 1 and next follows it there;
    // otherwise it would be skipped. Removing one at or past next needs no change.
    for (size_t* next : mListenerLoops)
      if (*next > i) (*next)--;
    break;
  }
  return NS_OK;
}

// Calls aCall on each listener, tolerating registrations and removals
// made by the listeners themselves.
#define FOR_EACH_LISTENER(aCall)                                                   \
  do {                                                                             \
    nsCOMPtr<nsIMsgSearchSession> grip_(this);                                     \
    size_t next_ = 0;                                                              \
    mListenerLoops.push_back(&next_);                                              \
    while (next_ < mListeners.size()) {                                            \
      nsCOMPtr<nsIMsgSearchNotify> listener_ = mListeners[next_++];                \
      listener_->aCall;                                                            \
    }                                                                              \
    mListenerLoops.erase(std::find(mListenerLoops.begin(), mListenerLoops.end(), &next_)); \
  } while (0)

NS_IMETHODIMP nsMsgSearchSession::GetNumSearchTerms(uint32_t* aCount) {
  NS_ENSURE_ARG(aCount);
  return mTerms->Count(aCount);
}

NS_IMETHODIMP nsMsgSearchSession::GetRunningAdapter(nsIMsgSearchAdapter** aAdapter) {
  NS_ENSURE_ARG(aAdapter);
  *aAdapter = nullptr;
  // Past the last scope, or without an adapter, the caller gets null together with NS_OK.
  if (nsMsgSearchScopeTerm* scope = CurrentScope()) NS_IF_ADDREF(*aAdapter = scope->mAdapter);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::GetNumSearchScopes(int32_t* aCount) {
  NS_ENSURE_ARG(aCount);
  *aCount = int32_t(mScopes.size());
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::GetNthSearchScope(int32_t aWhich, nsMsgSearchScopeValue* aScopeType,
                                                    nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG(aScopeType);
  NS_ENSURE_ARG(aFolder);
  if (aWhich < 0 || size_t(aWhich) >= mScopes.size()) return NS_ERROR_INVALID_ARG;
  *aScopeType = mScopes[size_t(aWhich)]->mAttribute;
  NS_IF_ADDREF(*aFolder = mScopes[size_t(aWhich)]->mFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::AddScopeTerm(nsMsgSearchScopeValue aScope, nsIMsgFolder* aFolder) {
  // Group searches may come without a folder, as directory scopes do, so code that uses mFolder
  // has to allow for null.
  if (aScope != nsMsgSearchScope::allSearchableGroups) NS_ENSURE_ARG_POINTER(aFolder);
  mScopes.emplace_back(new nsMsgSearchScopeTerm(this, aScope, aFolder));
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::AddDirectoryScopeTerm(nsMsgSearchScopeValue aScope) {
  mScopes.emplace_back(new nsMsgSearchScopeTerm(this, aScope, nullptr));
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::ClearScopes() {
  while (!mScopes.empty()) mScopes.pop_back();
  mScopeIndex = 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::UnimplementedH(nsMsgSearchScopeValue, nsIMsgFolder*, PRBool* aResult) {
  NS_ENSURE_ARG(aResult);
  return NS_ERROR_NOT_IMPLEMENTED;
}

nsresult nsMsgSearchSession::Initialize() {
  uint32_t terms = 0;
  mTerms->Count(&terms);
  if (!terms) return NS_MSG_SEARCH_NO_TERMS;
  if (mScopes.empty()) return NS_MSG_SEARCH_NO_SCOPES;
  mUrlQueue.clear();
  mUrlIndex = 0;
  mScopeIndex = 0;
  for (const nsCOMPtr<nsMsgSearchScopeTerm>& scope : mScopes) {
    // Scopes are prepared before the search starts, so a failure here is returned from Search
    // without listeners having heard OnNewSearch.
    nsresult rv = scope->InitializeAdapter(mTerms);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::Search(nsIMsgWindow* aWindow) {
  nsCOMPtr<nsIMsgSearchSession> grip(this);
  // A search still running is ended first; its listeners hear of it.
  if (mRunning) InterruptSearch();
  StopTimer();
  mPaused = false;
  mWaitingForUrl = false;
  nsresult rv = Initialize();
  if (NS_FAILED(rv)) {
    // Past the end, so the destructor finds no unfinished scopes to clean up.
    mScopeIndex = mScopes.size();
    return rv;
  }
  // Set before listeners are called, since Tick and NotifyDone do nothing while it is false.
  mRunning = true;
  FOR_EACH_LISTENER(OnNewSearch());
  if (!mRunning) return NS_OK;  // a listener interrupted it
  mWindow = nullptr;
  if (aWindow) mWindow = do_GetWeakReference(aWindow);
  // Clears a stop left over from earlier use of the window; Tick and SendNextRequest would
  // otherwise end this search at once.
  if (aWindow) aWindow->SetStopped(PR_FALSE);
  return DoNextSearch();
}

nsresult nsMsgSearchSession::DoNextSearch() {
  nsMsgSearchScopeTerm* scope = CurrentScope();
  if (!scope) {
    NotifyDone(NS_OK);
    return NS_OK;
  }
  if (IsServerScope(scope->mAttribute)) return BuildUrlQueue();
  // The folder stays quiet while it is read; TimeSlice turns its notifications on again when the
  // scope is finished.
  EnableFolderNotifications(scope, false);
  return StartTimer();
}

nsresult nsMsgSearchSession::StartTimer() {
  nsresult rv;
  mTimer = do_CreateInstance(NS_TIMER_CONTRACTID, &rv);
  if (!mTimer) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The timer holds a bare pointer to the session, which is why the destructor has to cancel it.
  mTimer->InitWithFuncCallback(TimerCallback, this, 0, nsITimer::TYPE_REPEATING_SLACK);
  // The first slice does not wait for the first tick.
  Tick();
  // A short search may already be over at this point, with the listeners told and mTimer null.
  return NS_OK;
}

void nsMsgSearchSession::TimerCallback(nsITimer*, void* aClosure) { static_cast<nsMsgSearchSession*>(aClosure)->Tick(); }

void nsMsgSearchSession::StopTimer() {
  if (!mTimer) return;
  mTimer->Cancel();
  // Other methods take a non-null mTimer as the sign of a local search, running or paused, so
  // cancelling alone is not enough.
  mTimer = nullptr;
}

// Sets aDone when the timer is of no more use: the scopes are used up or the next is a server
// scope. With two local scopes and then a server one, finishing the first moves on to the second,
// and finishing the second sets aDone.
void nsMsgSearchSession::TimeSlice(PRBool* aDone) {
  *aDone = PR_FALSE;
  nsCOMPtr<nsMsgSearchScopeTerm> scope = CurrentScope();
  if (!scope) {
    *aDone = PR_TRUE;
    return;
  }
  // A scope without an adapter has nothing to search and counts as finished.
  PRBool scopeDone = PR_TRUE;
  // The adapter may lose its scope's last other reference in a callback.
  nsCOMPtr<nsIMsgSearchAdapter> adapter = scope->mAdapter;
  if (adapter) {
    scopeDone = PR_FALSE;
    nsresult rv = adapter->Search(&scopeDone);
    if (NS_FAILED(rv)) {
      PR_LOG(SearchLog(), PR_LOG_DEBUG, ("scope %zu ends on 0x%08x", mScopeIndex, unsigned(rv)));
      // An error ends this scope only; the search goes on with the next.
      scopeDone = PR_TRUE;
    }
  }
  // A listener may have interrupted the search or cleared the scopes.
  if (!scopeDone || CurrentScope() != scope) return;
  EnableFolderNotifications(scope, true);
  ReleaseFolderDB(scope->mFolder);
  mScopeIndex++;
  nsMsgSearchScopeTerm* next = CurrentScope();
  if (next && IsServerScope(next->mAttribute)) {
    *aDone = PR_TRUE;
    return;
  }
  // After the last scope next is null and aDone stays false; the following slice finds no scope
  // and sets it.
  EnableFolderNotifications(next, false);
}

void nsMsgSearchSession::Tick() {
  nsCOMPtr<nsIMsgSearchSession> grip(this);
  // A listener that pauses and resumes during a slice gets here through StartTimer while the
  // adapter is still working; mInSlice keeps that from starting a nested slice.
  if (!mRunning || mPaused || mInSlice) return;
  PRBool done = PR_FALSE;
  mInSlice = true;
  TimeSlice(&done);
  mInSlice = false;
  // A pause asked for inside the slice keeps the timer for the resume.
  if (!mRunning || mPaused) return;
  const bool stopped = WindowStopped();
  if (!done && !stopped) return;
  // Stopped before the next step, so that no tick arrives while requests are out or after the
  // search has ended.
  StopTimer();
  if (stopped) {
    // Stop ends the whole search, not only the folder being read.
    EnableFolderNotifications(CurrentScope(), true);
    ReleaseRemaining();
    NotifyDone(NS_OK);
    return;
  }
  if (CurrentScope()) DoNextSearch();
  else NotifyDone(NS_OK);
}

nsresult nsMsgSearchSession::BuildUrlQueue() {
  mUrlQueue.clear();
  mUrlIndex = 0;
  // Queue entries run parallel to scopes: with local, server, server, local and the index at 1,
  // two entries are added and the loop stops at 3.
  for (size_t i = mScopeIndex; i < mScopes.size() && IsServerScope(mScopes[i]->mAttribute); i++) {
    char* encoding = nullptr;
    if (mScopes[i]->mAdapter) mScopes[i]->mAdapter->GetEncoding(&encoding);
    // An adapter without text still adds an empty entry; skipping it would pair later requests
    // with the wrong folders.
    mUrlQueue.emplace_back(encoding ? encoding : "");
    NS_Free(encoding);
  }
  return SendNextRequest();
}

nsresult nsMsgSearchSession::SendNextRequest() {
  nsCOMPtr<nsIMsgSearchSession> grip(this);
  nsCOMPtr<nsMsgSearchScopeTerm> scope = CurrentScope();
  nsCOMPtr<nsIMsgWindow> window = Window();
  nsresult rv = NS_ERROR_FAILURE;
  if (!scope || mUrlIndex >= mUrlQueue.size()) {
    rv = NS_ERROR_UNEXPECTED;
  } else if (window && !WindowStopped()) {
    EnableFolderNotifications(scope, false);
    nsCOMPtr<nsIMsgMessageService> service;
    nsCString uri;
    if (scope->mFolder) scope->mFolder->GetURI(uri);
    rv = GetMessageServiceFromURI(uri, getter_AddRefs(service));
    if (NS_SUCCEEDED(rv)) {
      // Set before the call, because OnStopRunningUrl ignores a stop that arrives while this is
      // false, even one that comes during the call.
      mWaitingForUrl = true;
      rv = service->Search(this, window, scope->mFolder, mUrlQueue[mUrlIndex].get());
      if (NS_FAILED(rv)) mWaitingForUrl = false;
    }
  }
  if (NS_SUCCEEDED(rv)) return NS_OK;
  // A request that cannot be sent would leave the search open forever.
  PR_LOG(SearchLog(), PR_LOG_DEBUG, ("server search not sent: 0x%08x", unsigned(rv)));
  EnableFolderNotifications(scope, true);
  ReleaseRemaining();
  NotifyDone(NS_ERROR_FAILURE);
  // The failure has gone to the listeners through OnSearchDone, so the caller sees success.
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsMsgSearchSession::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  nsCOMPtr<nsIMsgSearchSession> grip(this);
  // Ignores a stop the session is not waiting for, such as a second one for the same request.
  if (!mWaitingForUrl) return NS_OK;
  mWaitingForUrl = false;
  nsCOMPtr<nsMsgSearchScopeTerm> scope = CurrentScope();
  // After InterruptSearch has released the scopes of a server search, none is current; the
  // listeners learn of the end here, when the URL stops.
  if (!mRunning || !scope) {
    NotifyDone(aExitCode);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgSearchAdapter> adapter = scope->mAdapter;
  if (adapter) adapter->CurrentUrlDone(aExitCode);
  // If the callback ended the search or changed the scopes, the indexes no longer belong to this
  // request.
  if (!mRunning || CurrentScope() != scope) return NS_OK;
  EnableFolderNotifications(scope, true);
  ReleaseFolderDB(scope->mFolder);
  // Both indexes move together, which keeps each queue entry with its scope.
  mUrlIndex++;
  mScopeIndex++;
  if (mUrlIndex < mUrlQueue.size()) return SendNextRequest();
  if (CurrentScope()) return DoNextSearch();
  // Listeners get the exit code of the last request; an earlier failure does not stop the queue
  // and is not reported here.
  NotifyDone(aExitCode);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::InterruptSearch() {
  nsCOMPtr<nsIMsgSearchSession> grip(this);
  nsCOMPtr<nsIMsgWindow> window = Window();
  if (window) {
    EnableFolderNotifications(CurrentScope(), true);
    if (CurrentScope()) window->StopUrls();
    ReleaseRemaining();
  }
  // Only a local search, running or paused, has a timer, and it can be reported as done at once
  // because no URL has to stop first.
  if (mTimer) {
    StopTimer();
    mPaused = false;
    if (!window) ReleaseRemaining();
    NotifyDone(NS_OK);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::PauseSearch() {
  if (!mTimer) return NS_ERROR_FAILURE;
  // The timer is cancelled but kept, so that InterruptSearch can still end a paused search. A
  // server search has no timer and cannot be paused.
  mTimer->Cancel();
  mPaused = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::ResumeSearch() {
  if (!mPaused) return NS_ERROR_FAILURE;
  mPaused = false;
  // Replaces the cancelled timer and runs a slice at once.
  return StartTimer();
}

NS_IMETHODIMP nsMsgSearchSession::AddResultElement(nsMsgResultElement* aElement) {
  NS_ENSURE_ARG_POINTER(aElement);
  mResults.emplace_back(aElement);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::MatchHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgDatabase* aDatabase, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mScopes.empty()) return NS_OK;
  // Only the first scope is consulted, however many there are. Its adapter is made on demand,
  // because headers can be matched without Search having run.
  nsMsgSearchScopeTerm* scope = mScopes[0];
  if (!scope->mAdapter) scope->InitializeAdapter(mTerms);
  if (!scope->mAdapter) return NS_OK;
  nsString src, dst;
  scope->mAdapter->GetSearchCharsets(src, dst);
  NS_ConvertUTF16toUTF8 charset(dst);
  // The tree lives in the session, so it can serve further headers until a term is added.
  return nsMsgSearchOfflineMail::MatchHdrForSearch(aMsgHdr, mTerms, charset.get(), scope, aDatabase,
                                                   &mExpressionTree, aResult);
}

NS_IMETHODIMP nsMsgSearchSession::AddSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) {
  FOR_EACH_LISTENER(OnSearchHit(aHeader, aFolder));
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::GetWindow(nsIMsgWindow** aWindow) {
  NS_ENSURE_ARG(aWindow);
  Window().forget(aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchSession::SetWindow(nsIMsgWindow* aWindow) {
  mWindow = nullptr;
  if (aWindow) mWindow = do_GetWeakReference(aWindow);
  return NS_OK;
}

nsCOMPtr<nsIMsgWindow> nsMsgSearchSession::Window() {
  // The session stores a weak reference and so does not keep a closed window alive; callers must
  // allow for null.
  nsCOMPtr<nsIMsgWindow> window;
  if (mWindow) window = do_QueryReferent(mWindow);
  return window;
}

bool nsMsgSearchSession::WindowStopped() {
  nsCOMPtr<nsIMsgWindow> window = Window();
  // Having no window counts as not stopped, so a local search can run without one.
  PRBool stopped = PR_FALSE;
  if (window) window->GetStopped(&stopped);
  return stopped;
}

void nsMsgSearchSession::EnableFolderNotifications(nsMsgSearchScopeTerm* aScope, bool aEnable) {
  // Null scopes and folders are accepted, which lets callers pass CurrentScope() unchecked.
  if (aScope && aScope->mFolder) aScope->mFolder->EnableNotifications(0, aEnable ? PR_TRUE : PR_FALSE, PR_FALSE);
}

void nsMsgSearchSession::ReleaseFolderDB(nsIMsgFolder* aFolder) {
  if (!aFolder) return;
  uint32_t flags = 0;
  aFolder->GetFlags(&flags);
  // The inbox keeps its database, and so does a folder open in a window. Others let go of theirs,
  // so that a search over many folders does not leave them all open.
  if (flags & nsMsgFolderFlags::Inbox) return;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  PRBool open = PR_FALSE;
  if (session) session->IsFolderOpenInWindow(aFolder, &open);
  if (!open) aFolder->SetMsgDatabase(nullptr);
}

void nsMsgSearchSession::ReleaseRemaining() {
  // Afterwards no scope is current and the search cannot go on, so anything that needs the current
  // scope has to be done before this.
  for (; mScopeIndex < mScopes.size(); mScopeIndex++) ReleaseFolderDB(mScopes[mScopeIndex]->mFolder);
}

void nsMsgSearchSession::NotifyDone(nsresult aStatus) {
  if (!mRunning) return;
  // Cleared before the listeners are told, so the end is reported once at most, and a listener can
  // start a new search from OnSearchDone without Search trying to interrupt the old one.
  mRunning = false;
  mWaitingForUrl = false;
  FOR_EACH_LISTENER(OnSearchDone(aStatus));
}
