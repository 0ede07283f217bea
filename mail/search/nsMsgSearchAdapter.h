// Search scopes, the adapter base, the offline adapters and the boolean
// expression tree over a term list.
#pragma once

#include <memory>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsIWeakReference.h"
#include "nsMsgSearchCore.h"

#include "nsMsgSearchTerm.h"

// The fields of one header, read (and decoded and folded) once while many
// terms test it: the filters of a list over a new message, or the terms of
// a search over one header. Lives on the stack of the caller, or with an
// owner that attaches it to one header after another (keeping its buffers);
// matching code finds it through For() and reads through the header when
// there is none.
class nsMsgSearchHdrCache {
 public:
  // aParser and aConverter, when given, spare a service lookup per header;
  // they must outlive the cache.
  explicit nsMsgSearchHdrCache(nsIMsgDBHdr* aHdr, nsIMsgHeaderParser* aParser = nullptr,
                               nsIMimeConverter* aConverter = nullptr);
  ~nsMsgSearchHdrCache();
  nsMsgSearchHdrCache(const nsMsgSearchHdrCache&) = delete;
  nsMsgSearchHdrCache& operator=(const nsMsgSearchHdrCache&) = delete;

  // Starts over on aHdr (nothing of the last header is kept but buffers)
  // and makes this the innermost cache; Detach undoes that. Attached and
  // detached in nesting order.
  void Attach(nsIMsgDBHdr* aHdr);
  void Detach();

  // The cache of the header being tested, if it is aHdr's.
  static nsMsgSearchHdrCache* For(nsIMsgDBHdr* aHdr);
  nsIMsgDBHdr* Hdr() const { return mHdr; }

  const nsCString& Charset() {
    if (!mHaveCharset) {
      mHaveCharset = true;
      mCharset.Truncate();
      mHdr->GetCharset(getter_Copies(mCharset));
    }
    return mCharset;
  }
  const nsCString& FolderCharset(nsIMsgFolder* aFolder) {
    if (!mHaveFolderCharset || mFolder != aFolder) ReadFolderCharset(aFolder);
    return mFolderCharset;
  }
  const nsCString& Property(const char* aName);
  // A stored header value, decoded and folded.
  nsMsgSearchFolded& FoldedProperty(const nsCString& aName, const char* aCharset);
  // The keywords and the label's keyword, blank-separated.
  const nsCString& Keywords();
  uint32_t Flags() { return ReadOnce(mHaveFlags, mFlags, &nsIMsgDBHdr::GetFlags); }
  PRTime Date() { return ReadOnce(mHaveDate, mDate, &nsIMsgDBHdr::GetDate); }
  uint32_t Size() { return ReadOnce(mHaveSize, mSize, &nsIMsgDBHdr::GetMessageSize); }
  uint32_t Label() { return ReadOnce(mHaveLabel, mLabel, &nsIMsgDBHdr::GetLabel); }
  uint32_t MessageOffset() { return ReadOnce(mHaveOffset, mOffset, &nsIMsgDBHdr::GetMessageOffset); }
  uint32_t LineCount() { return ReadOnce(mHaveLines, mLines, &nsIMsgDBHdr::GetLineCount); }
  // The clock, read once per header: every age term of it sees one "now".
  PRTime Now() {
    if (!mHaveNow) {
      mHaveNow = true;
      mNow = PR_Now();
    }
    return mNow;
  }
  // A filter's actions may have changed keywords, scores, flags or labels.
  void PropertiesChanged();
  nsMsgSearchFolded& Subject(const char* aCharset) {
    if (!mHaveSubject) ReadSubject(aCharset);
    return mSubject;
  }
  std::vector<nsMsgSearchFoldedAddress>* Addresses(nsMsgSearchAttribValue aField, const char* aCharset) {
    Addresses_& slot = aField == nsMsgSearchAttrib::Sender ? mAuthor
                       : aField == nsMsgSearchAttrib::To   ? mRecipients
                                                           : mCc;
    if (!slot.done) ReadAddresses(slot, aCharset);
    return slot.ok ? &slot.list : nullptr;
  }

 private:
  struct Addresses_ {
    bool done = false, ok = false;
    std::vector<nsMsgSearchFoldedAddress> list;
  };
  struct Property_ {
    nsCString name, value;
    bool valid = false;
  };
  // The fold of a property's value in a charset.
  struct FoldedProperty_ {
    nsCString name, charset, source;
    bool hasFold = false;
    nsMsgSearchFolded folded;
  };
  nsIMimeConverter* Converter();
  void ReadFolderCharset(nsIMsgFolder* aFolder);
  void ReadSubject(const char* aCharset);
  void ReadAddresses(Addresses_& aSlot, const char* aCharset);
  template <class T>
  T ReadOnce(bool& aHave, T& aValue, nsresult (nsIMsgDBHdr::*aGet)(T*)) {
    if (!aHave) {
      aHave = true;
      aValue = 0;
      (mHdr->*aGet)(&aValue);
    }
    return aValue;
  }
  nsIMsgDBHdr* mHdr = nullptr;
  nsMsgSearchHdrCache* mPrevious = nullptr;
  bool mAttached = false;
  nsIMsgHeaderParser* mParser;
  nsIMimeConverter* mConverter;
  nsCOMPtr<nsIMsgHeaderParser> mOwnParser;
  nsCOMPtr<nsIMimeConverter> mOwnConverter;
  bool mHaveCharset = false, mHaveSubject = false, mHaveKeywords = false, mHaveNow = false;
  bool mHaveFlags = false, mHaveDate = false, mHaveSize = false, mHaveLabel = false;
  bool mHaveOffset = false, mHaveLines = false;
  uint32_t mFlags = 0, mSize = 0, mLabel = 0, mOffset = 0, mLines = 0;
  PRTime mDate = 0, mNow = 0;
  nsCString mCharset;
  bool mHaveFolderCharset = false;
  nsIMsgFolder* mFolder = nullptr;
  nsCString mFolderCharset;
  nsCString mKeywords;
  nsCString mText;  // the raw field being folded
  nsMsgSearchFolded mSubject;
  Addresses_ mAuthor, mRecipients, mCc;
  std::vector<Property_> mProperties;
  std::vector<FoldedProperty_> mFoldedProperties;
};

class nsMsgSearchScopeTerm final : public nsIMsgSearchScopeTerm {
 public:
  NS_DECL_ISUPPORTS
  nsMsgSearchScopeTerm(nsIMsgSearchSession* aSession, nsMsgSearchScopeValue aType, nsIMsgFolder* aFolder);

  NS_IMETHOD GetMailFile(nsILocalFile** aFile) override;
  NS_IMETHOD GetInputStream(nsIInputStream** aStream) override;
  NS_IMETHOD SetInputStream(nsIInputStream* aStream) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) override;

  // Lets go of the stream without closing it (it is the caller's).
  void DropInputStream() { mInputStream = nullptr; }
  // Serves another folder's matches: nothing of the last one is kept.
  void Reuse(nsIMsgFolder* aFolder) {
    mFolder = aFolder;
    mLocalFile = nullptr;
  }
  // Makes the adapter of this scope's type once, over aTerms.
  nsresult InitializeAdapter(nsISupportsArray* aTerms);

  nsMsgSearchScopeValue mAttribute;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgSearchAdapter> mAdapter;
  nsCOMPtr<nsIWeakReference> mSearchSession;
  bool mSearchServer = true;

 private:
  ~nsMsgSearchScopeTerm() override;
  nsCOMPtr<nsILocalFile> mLocalFile;
  nsCOMPtr<nsIInputStream> mInputStream;
};

// One node of the tree; a leaf holds a term (not counted), an inner node
// its two children.
class nsMsgSearchExprNode {
 public:
  nsMsgSearchExprNode() = default;
  explicit nsMsgSearchExprNode(nsIMsgSearchTerm* aTerm) { SetTerm(aTerm); }
  // Also notes whether the term is this module's (read directly).
  void SetTerm(nsIMsgSearchTerm* aTerm);
  bool IsEmpty() const { return !mTerm && !mLeft && !mRight; }

  std::unique_ptr<nsMsgSearchExprNode> mLeft, mRight;
  int32_t mBoolOp = nsMsgSearchBooleanOp::BooleanAND;
  nsIMsgSearchTerm* mTerm = nullptr;
  nsMsgSearchTerm* mOwnTerm = nullptr;
  nsCString mEncoding;

  // Joins the tree and a new node; answers the new root.
  static std::unique_ptr<nsMsgSearchExprNode> Append(std::unique_ptr<nsMsgSearchExprNode> aTree,
                                                    std::unique_ptr<nsMsgSearchExprNode> aNode, bool aAnd);
  // Without recursion: deep group nesting must not exhaust the stack.
  nsresult Evaluate(nsIMsgDBHdr* aMsg, const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope,
                    nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize, bool aFiltering,
                    PRBool* aResult, nsMsgSearchHdrCache* aCache = nullptr);
  void AppendEncoding(nsACString& aEncoding);
  int32_t EncodingLength();
  ~nsMsgSearchExprNode();
};

class nsMsgSearchAdapter : public nsIMsgSearchAdapter {
 public:
  NS_DECL_ISUPPORTS
  nsMsgSearchAdapter(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms);

  NS_IMETHOD ValidateTerms() override { return NS_OK; }
  NS_IMETHOD Search(PRBool* aDone) override { return NS_OK; }
  NS_IMETHOD SendUrl() override { return NS_OK; }
  NS_IMETHOD CurrentUrlDone(nsresult aExitCode) override { return NS_OK; }
  NS_IMETHOD AddHit(nsMsgKey aKey) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD AddResultElement(nsIMsgDBHdr* aHdr) override { return NS_ERROR_FAILURE; }
  NS_IMETHOD UnimplementedA() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD UnimplementedB() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetEncoding(char** aEncoding) override { return NS_OK; }
  NS_IMETHOD UnimplementedC() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD Abort() override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSearchCharsets(nsAString& aSrcCharset, nsAString& aDstCharset) override;

 protected:
  virtual ~nsMsgSearchAdapter() = default;
  nsIMsgSearchScopeTerm* mScope;  // owns this adapter
  nsCOMPtr<nsISupportsArray> mSearchTerms;
  nsString mDefaultCharset;
  bool mForceAsciiSearch = false;
  bool mCharsetsRead = false;
};

class nsMsgSearchOfflineMail : public nsMsgSearchAdapter {
 public:
  nsMsgSearchOfflineMail(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms, bool aNews = false)
      : nsMsgSearchAdapter(aScope, aTerms), mNews(aNews) {}

  // Against the validity table of local mail or offline news.
  NS_IMETHOD ValidateTerms() override;
  NS_IMETHOD Search(PRBool* aDone) override;
  NS_IMETHOD AddResultElement(nsIMsgDBHdr* aHdr) override;
  NS_IMETHOD Abort() override;

  static nsresult MatchHdrForSearch(nsIMsgDBHdr* aMsg, nsISupportsArray* aTerms, const char* aDefaultCharset,
                                    nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb,
                                    std::unique_ptr<nsMsgSearchExprNode>* aTree, PRBool* aResult);
  static nsresult MatchHdrForFilter(nsIMsgDBHdr* aMsg, nsISupportsArray* aTerms, const char* aDefaultCharset,
                                    nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb, const char* aHeaders,
                                    uint32_t aHeaderSize, std::unique_ptr<nsMsgSearchExprNode>* aTree,
                                    PRBool* aResult, nsMsgSearchHdrCache* aCache = nullptr);
  static nsresult MatchOneTerm(nsIMsgDBHdr* aMsg, nsIMsgSearchTerm* aTerm, const char* aDefaultCharset,
                               nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb, const char* aHeaders,
                               uint32_t aHeaderSize, bool aFiltering, PRBool* aResult,
                               nsMsgSearchTerm* aOwnTerm = nullptr);
  static std::unique_ptr<nsMsgSearchExprNode> BuildExpression(nsISupportsArray* aTerms);
  // Answers one of our own terms from the header's cache; false when the
  // term needs the general path (address books, the message's text, ...).
  static bool MatchCachedTerm(nsMsgSearchHdrCache& aCache, nsMsgSearchTerm& aTerm, const char* aDefaultCharset,
                              PRBool* aResult);
  // MatchOneTerm with the header's cache (or null) already looked up;
  // aCacheTried when MatchCachedTerm has already declined the term.
  static nsresult MatchOneTermIn(nsMsgSearchHdrCache* aCache, nsIMsgDBHdr* aMsg, nsIMsgSearchTerm* aTerm,
                                 const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb,
                                 const char* aHeaders, uint32_t aHeaderSize, bool aFiltering, PRBool* aResult,
                                 nsMsgSearchTerm* aOwnTerm, bool aCacheTried = false);

 protected:
  ~nsMsgSearchOfflineMail() override { CleanUp(); }
  static nsresult MatchHdrTerms(nsIMsgDBHdr* aMsg, nsISupportsArray* aTerms, const char* aDefaultCharset,
                                nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb, const char* aHeaders,
                                uint32_t aHeaderSize, bool aFiltering, std::unique_ptr<nsMsgSearchExprNode>* aTree,
                                PRBool* aResult, nsMsgSearchHdrCache* aCache = nullptr);
  nsresult OpenSummaryFile();
  void CleanUp();
  bool mNews;
  nsCOMPtr<nsIMsgDatabase> mDb;
  nsCOMPtr<nsISimpleEnumerator> mListContext;
};
