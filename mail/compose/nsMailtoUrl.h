// A mailto: URL: the URL text kept by an inner simple URI, and its parts.
#pragma once
#include "nsCOMPtr.h"
#include "nsIMailtoUrl.h"
#include "nsIURI.h"
#include "nsStringAPI.h"

// Holds no URL text of its own: getters and comparisons hand the call to mURI, and each setter
// runs the inner setter first and passes its result to Reparse(), which refreshes the parts. A new
// setter must take the same route, or the stored parts would still describe the former text.
class nsMailtoUrl final : public nsIMailtoUrl, public nsIURI {
 public:
  NS_DECL_ISUPPORTS
  nsMailtoUrl();

  NS_IMETHOD GetMessageContents(char** aToPart, char** aCcPart, char** aBccPart, char** aSubjectPart,
                                char** aBodyPart, char** aHtmlPart, char** aReferencePart, char** aNewsgroupPart,
                                PRInt32* aFormat) override;
  NS_IMETHOD GetFromPart(char** aResult) override;
  NS_IMETHOD GetFollowUpToPart(char** aResult) override;
  NS_IMETHOD GetOrganizationPart(char** aResult) override;
  NS_IMETHOD GetReplyToPart(char** aResult) override;
  NS_IMETHOD GetPriorityPart(char** aResult) override;
  NS_IMETHOD GetNewsHostPart(char** aResult) override;

  NS_IMETHOD GetSpec(nsACString& a) override { return mURI->GetSpec(a); }
  // The inner setter is an argument, so it has finished before Reparse() starts, and ParseUrl()
  // runs with the new text already in mURI.
  NS_IMETHOD SetSpec(const nsACString& a) override { return Reparse(mURI->SetSpec(a)); }
  NS_IMETHOD GetPrePath(nsACString& a) override { return mURI->GetPrePath(a); }
  NS_IMETHOD GetScheme(nsACString& a) override { return mURI->GetScheme(a); }
  NS_IMETHOD SetScheme(const nsACString& a) override { return Reparse(mURI->SetScheme(a)); }
  NS_IMETHOD GetUserPass(nsACString& a) override { return mURI->GetUserPass(a); }
  NS_IMETHOD SetUserPass(const nsACString& a) override { return Reparse(mURI->SetUserPass(a)); }
  NS_IMETHOD GetUsername(nsACString& a) override { return mURI->GetUsername(a); }
  NS_IMETHOD SetUsername(const nsACString& a) override { return Reparse(mURI->SetUsername(a)); }
  NS_IMETHOD GetPassword(nsACString& a) override { return mURI->GetPassword(a); }
  NS_IMETHOD SetPassword(const nsACString& a) override { return Reparse(mURI->SetPassword(a)); }
  NS_IMETHOD GetHostPort(nsACString& a) override { return mURI->GetHostPort(a); }
  NS_IMETHOD SetHostPort(const nsACString& a) override { return Reparse(mURI->SetHostPort(a)); }
  NS_IMETHOD GetHost(nsACString& a) override { return mURI->GetHost(a); }
  NS_IMETHOD SetHost(const nsACString& a) override { return Reparse(mURI->SetHost(a)); }
  NS_IMETHOD GetPort(int32_t* a) override { return mURI->GetPort(a); }
  NS_IMETHOD SetPort(int32_t a) override { return Reparse(mURI->SetPort(a)); }
  NS_IMETHOD GetPath(nsACString& a) override { return mURI->GetPath(a); }
  NS_IMETHOD SetPath(const nsACString& a) override { return Reparse(mURI->SetPath(a)); }
  NS_IMETHOD Equals(nsIURI* aOther, PRBool* aResult) override { return mURI->Equals(aOther, aResult); }
  NS_IMETHOD SchemeIs(const char* aScheme, PRBool* aResult) override { return mURI->SchemeIs(aScheme, aResult); }
  NS_IMETHOD Clone(nsIURI** aResult) override { return mURI->Clone(aResult); }
  NS_IMETHOD Resolve(const nsACString& aRel, nsACString& aResult) override { return mURI->Resolve(aRel, aResult); }
  NS_IMETHOD GetAsciiSpec(nsACString& a) override { return mURI->GetAsciiSpec(a); }
  NS_IMETHOD GetAsciiHost(nsACString& a) override { return mURI->GetAsciiHost(a); }
  NS_IMETHOD GetOriginCharset(nsACString& a) override { return mURI->GetOriginCharset(a); }

 private:
  // Private, so that an object ends through its reference count: a stack instance or a plain
  // delete from outside does not compile.
  ~nsMailtoUrl() = default;
  // A rejected change leaves the stored parts as they were, and the inner status goes back to the
  // caller untouched. ParseUrl() returns nothing, so trouble in parsing does not show here.
  nsresult Reparse(nsresult aRv) {
    if (NS_SUCCEEDED(aRv)) ParseUrl();
    return aRv;
  }
  void ParseUrl();
  void ClearParts();
  void ParseMailtoSearchPart(const nsCString& aSearch);

  // The forwarding methods above use this without a null check, so it must be set before the first
  // of them is called.
  nsCOMPtr<nsIURI> mURI;
  nsCString mTo, mCc, mSubject, mNewsgroups, mNewsHost, mReferences, mBody, mBcc, mFollowUpTo, mFrom, mHtml,
      mOrganization, mReplyTo, mPriority;
  // Needs the initializer: unlike the strings above, a plain integer has no constructor to give it
  // a start value.
  PRInt32 mFormat = 0;
};
