// One search: terms over scopes, one scope after another. Offline scopes
// run in slices of about 200 ms on a repeating 0 ms timer, server scopes
// hand their request to the folder's message service and wait for the
// URL to stop. Listeners hear OnNewSearch, each hit, and OnSearchDone once
// per Search. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "nsCOMPtr.h"
#include "nsITimer.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchCore.h"

// A hit as a server adapter may report it: its adapter and its values.
class nsMsgResultElement {
 public:
  explicit nsMsgResultElement(nsIMsgSearchAdapter* aAdapter) : mAdapter(aAdapter) {}
  // Keeps its own copy of the value.
  nsresult AddValue(nsIMsgSearchValue* aValue);
  // Values are not looked up: always none.
  nsresult GetValue(nsMsgSearchAttribValue aAttrib, nsIMsgSearchValue** aValue) const;
  nsIMsgSearchAdapter* Adapter() const { return mAdapter; }
  uint32_t ValueCount() const { return uint32_t(mValues.size()); }

 private:
  nsCOMPtr<nsIMsgSearchAdapter> mAdapter;
  std::vector<nsCOMPtr<nsIMsgSearchValue>> mValues;
};

#define NS_MSGSEARCHSESSION_CID {0xe9a7cd70, 0x0303, 0x11d3, {0xa5, 0x0a, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}

class nsMsgSearchSession final : public nsIMsgSearchSession, public nsIUrlListener, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsMsgSearchSession();

  NS_IMETHOD AddSearchTerm(nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp, nsIMsgSearchValue* aValue,
                           PRBool aBooleanAnd, const char* aCustomString) override;
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) override;
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) override;
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) override;
  NS_IMETHOD RegisterListener(nsIMsgSearchNotify* aListener) override;
  NS_IMETHOD UnregisterListener(nsIMsgSearchNotify* aListener) override;
  NS_IMETHOD GetNumSearchTerms(uint32_t* aCount) override;
  NS_IMETHOD GetRunningAdapter(nsIMsgSearchAdapter** aAdapter) override;
  NS_IMETHOD UnimplementedA() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNumSearchScopes(int32_t* aCount) override;
  NS_IMETHOD GetNthSearchScope(int32_t aWhich, nsMsgSearchScopeValue* aScopeType, nsIMsgFolder** aFolder) override;
  NS_IMETHOD AddScopeTerm(nsMsgSearchScopeValue aScope, nsIMsgFolder* aFolder) override;
  NS_IMETHOD AddDirectoryScopeTerm(nsMsgSearchScopeValue aScope) override;
  NS_IMETHOD ClearScopes() override;
  NS_IMETHOD UnimplementedB() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD UnimplementedH(nsMsgSearchScopeValue aScope, nsIMsgFolder* aFolder, PRBool* aResult) override;
  NS_IMETHOD UnimplementedC() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Search(nsIMsgWindow* aWindow) override;
  NS_IMETHOD InterruptSearch() override;
  NS_IMETHOD PauseSearch() override;
  NS_IMETHOD ResumeSearch() override;
  NS_IMETHOD UnimplementedD() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD UnimplementedE() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD UnimplementedF() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD AddResultElement(nsMsgResultElement* aElement) override;
  NS_IMETHOD MatchHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgDatabase* aDatabase, PRBool* aResult) override;
  NS_IMETHOD AddSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) override;
  NS_IMETHOD UnimplementedG() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetWindow(nsIMsgWindow** aWindow) override;
  NS_IMETHOD SetWindow(nsIMsgWindow* aWindow) override;

  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

  uint32_t ResultElementCount() const { return uint32_t(mResults.size()); }

 private:
  ~nsMsgSearchSession() override;
  static bool IsServerScope(nsMsgSearchScopeValue aType) {
    return aType == nsMsgSearchScope::onlineMail || aType == nsMsgSearchScope::news;
  }
  nsMsgSearchScopeTerm* CurrentScope() const {
    return mScopeIndex < mScopes.size() ? mScopes[mScopeIndex].get() : nullptr;
  }
  nsresult Initialize();
  nsresult DoNextSearch();
  nsresult StartTimer();
  // One slice; *aDone when the timer must stop for a server scope.
  void TimeSlice(PRBool* aDone);
  static void TimerCallback(nsITimer* aTimer, void* aClosure);
  void Tick();
  nsresult BuildUrlQueue();
  nsresult SendNextRequest();
  void EnableFolderNotifications(nsMsgSearchScopeTerm* aScope, bool aEnable);
  void ReleaseFolderDB(nsIMsgFolder* aFolder);
  // Releases the summaries of the current and every later scope.
  void ReleaseRemaining();
  void StopTimer();
  // Tells the listeners once per Search.
  void NotifyDone(nsresult aStatus);
  nsCOMPtr<nsIMsgWindow> Window();
  bool WindowStopped();

  nsCOMPtr<nsISupportsArray> mTerms;
  std::vector<nsCOMPtr<nsMsgSearchScopeTerm>> mScopes;
  // Listeners, and the indexes of the loops walking them: a removal moves
  // the loops' positions so that no listener is skipped or told twice.
  std::vector<nsCOMPtr<nsIMsgSearchNotify>> mListeners;
  std::vector<size_t*> mListenerLoops;
  std::vector<std::unique_ptr<nsMsgResultElement>> mResults;
  std::vector<nsCString> mUrlQueue;
  size_t mUrlIndex = 0;
  size_t mScopeIndex = 0;
  nsCOMPtr<nsIWeakReference> mWindow;
  nsCOMPtr<nsITimer> mTimer;
  bool mPaused = false;
  bool mRunning = false;  // between Search and OnSearchDone
  bool mWaitingForUrl = false;
  // A listener that runs the event loop inside a hit must not start a
  // second slice inside the first.
  bool mInSlice = false;
  std::unique_ptr<nsMsgSearchExprNode> mExpressionTree;
};
