// Address completion from one LDAP directory: one connection, bound once,
// and a search per typed string whose entries the formatter turns into
// items. Runs on the main thread.
#pragma once

#include <vector>

#include "nsAbLDAPListenerBase.h"
#include "nsIAutoComplete.h"
#include "nsILDAPAutoComplete.h"
#include "nsISupportsArray.h"

// Instances are reference counted and live on the heap: the destructor is private, so code outside
// the class can neither delete one nor put one on the stack, and holds it through nsCOMPtr
// instead.
class nsLDAPAutoCompleteSession final : public nsAbLDAPListenerBase,
                                        public nsIAutoCompleteSession,
                                        public nsILDAPAutoCompleteSession {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override;
  NS_IMETHOD OnLDAPInit(nsILDAPConnection* aConn, nsresult aStatus) override;

  NS_IMETHOD OnStartLookup(const PRUnichar* aSearchString, nsIAutoCompleteResults* aPreviousResults,
                           nsIAutoCompleteListener* aListener) override;
  NS_IMETHOD OnStopLookup() override;
  NS_IMETHOD OnAutoComplete(const PRUnichar* aSearchString, nsIAutoCompleteResults* aPreviousResults,
                            nsIAutoCompleteListener* aListener) override;

  NS_IMETHOD GetFilterTemplate(nsACString& aTemplate) override;
  NS_IMETHOD SetFilterTemplate(const nsACString& aTemplate) override;
  NS_IMETHOD GetMaxHits(int32_t* aMaxHits) override;
  NS_IMETHOD SetMaxHits(int32_t aMaxHits) override;
  NS_IMETHOD GetMinStringLength(uint32_t* aLength) override;
  NS_IMETHOD SetMinStringLength(uint32_t aLength) override;
  NS_IMETHOD GetCjkMinStringLength(uint32_t* aLength) override;
  NS_IMETHOD SetCjkMinStringLength(uint32_t aLength) override;
  NS_IMETHOD GetServerURL(nsILDAPURL** aURL) override;
  NS_IMETHOD SetServerURL(nsILDAPURL* aURL) override;
  NS_IMETHOD GetFormatter(nsILDAPAutoCompFormatter** aFormatter) override;
  NS_IMETHOD SetFormatter(nsILDAPAutoCompFormatter* aFormatter) override;
  NS_IMETHOD GetLogin(nsACString& aLogin) override;
  NS_IMETHOD SetLogin(const nsACString& aLogin) override;
  NS_IMETHOD GetVersion(uint32_t* aVersion) override;
  NS_IMETHOD SetVersion(uint32_t aVersion) override;
  NS_IMETHOD GetServerControls(nsIArray** aControls) override;
  NS_IMETHOD SetServerControls(nsIArray* aControls) override;
  NS_IMETHOD GetClientControls(nsIArray** aControls) override;
  NS_IMETHOD SetClientControls(nsIArray* aControls) override;

  nsLDAPAutoCompleteSession();

  // The underlying type is fixed to int32_t and the enumerators convert to it without a cast,
  // which is how they fit mState and aNewState.
  enum State : int32_t { kUnbound = 0, kInitializing = 1, kBinding = 2, kBound = 3, kSearching = 4 };
  // Gives the bare number, so a test sees 3 for kBound; renumbering the enumerators changes what
  // such a test compares against.
  int32_t StateForTesting() const { return mState; }

 protected:
  void InitFailed(bool aCancelled) override;
  nsresult DoTask() override;

 private:
  ~nsLDAPAutoCompleteSession() override;
  nsresult InitConnection();
  nsresult StartLDAPSearch();
  nsresult CreateResultsArray();
  bool IsMessageCurrent(nsILDAPMessage* aMessage);
  // aNewState is a plain int32_t, so the compiler also accepts numbers that are no State; pass an
  // enumerator.
  void FinishAutoCompleteLookup(int32_t aStatus, nsresult aResult, int32_t aNewState);
  nsresult ProxyOfSelf(nsILDAPMessageListener** aProxy);

  int32_t mState = kUnbound;
  int32_t mEntriesReturned = 0;
  // These are owning pointers: the listener and the results stay alive while the session points to
  // them. A listener that also owns the session keeps both alive until one of the two pointers is
  // cleared.
  nsCOMPtr<nsIAutoCompleteListener> mListener;
  nsCOMPtr<nsIAutoCompleteResults> mResults;
  nsCOMPtr<nsISupportsArray> mResultsArray;
  nsString mSearchString;
  nsCString mFilterTemplate;
  // Signed, to match GetMaxHits and SetMaxHits, while the two string lengths below are unsigned.
  int32_t mMaxHits = 100;
  uint32_t mMinStringLength = 2;
  // Starts at 0 although the general minimum starts at 2, so the two defaults are independent.
  uint32_t mCjkMinStringLength = 0;
  std::vector<nsCString> mSearchAttributes;
  uint32_t mVersion = 3;
  nsCOMPtr<nsILDAPAutoCompFormatter> mFormatter;
  nsCOMPtr<nsIArray> mServerControls;
  nsCOMPtr<nsIArray> mClientControls;
};
