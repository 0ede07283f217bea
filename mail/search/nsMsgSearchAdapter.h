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
// a search over one header. Lives on the stack of the caller; matching code
// finds it through For() and reads through the header when there is none.
class nsMsgSearchHdrCache {
 public:
  // aParser and aConverter, when given, spare a service lookup per header;
  // they must outlive the cache.
  explicit nsMsgSearchHdrCache(nsIMsgDBHdr* aHdr, nsIMsgHeaderParser* aParser = nullptr,
                               nsIMimeConverter* aConverter = nullptr);
  ~nsMsgSearchHdrCache();
  nsMsgSearchHdrCache(const nsMsgSearchHdrCache&) = delete;
  nsMsgSearchHdrCache& operator=(const nsMsgSearchHdrCache&) = delete;

  // The cache of the header being tested, if it is aHdr's.
  static nsMsgSearchHdrCache* For(nsIMsgDBHdr* aHdr);
  nsIMsgDBHdr* Hdr() const { return mHdr; }

  const nsCString& Charset();
  const nsCString& FolderCharset(nsIMsgFolder* aFolder);
  const nsCString& Property(const char* aName);
  // A stored header value, decoded and folded.
  nsMsgSearchFolded& FoldedProperty(const nsCString& aName, const char* aCharset);
  // The keywords and the label's keyword, blank-separated.
  const nsCString& Keywords();
  uint32_t Flags() { return ReadOnce(mHaveFlags, mFlags, &nsIMsgDBHdr::GetFlags); }
  PRTime Date() { return ReadOnce(mHaveDate, mDate, &nsIMsgDBHdr::GetDate); }
  uint32_t Size() { return ReadOnce(mHaveSize, mSize, &nsIMsgDBHdr::GetMessageSize); }
  uint32_t Label() { return ReadOnce(mHaveLabel, mLabel, &nsIMsgDBHdr::GetLabel); }
  // A filter's actions may have changed keywords, scores, flags or labels.
  void PropertiesChanged();
  nsMsgSearchFolded& Subject(const char* aCharset);
  std::vector<nsMsgSearchFoldedAddress>* Addresses(nsMsgSearchAttribValue aField, const char* aCharset);

 private:
  struct Addresses_ {
    bool done = false, ok = false;
    std::vector<nsMsgSearchFoldedAddress> list;
  };
  struct FoldedProperty_ {
    nsCString name, charset;
    nsMsgSearchFolded folded;
  };
  nsIMimeConverter* Converter();
  template <class T>
  T ReadOnce(bool& aHave, T& aValue, nsresult (nsIMsgDBHdr::*aGet)(T*)) {
    if (!aHave) {
      aHave = true;
      aValue = 0;
      (mHdr->*aGet)(&aValue);
    }
    return aValue;
  }
  nsIMsgDBHdr* mHdr;
  nsMsgSearchHdrCache* mPrevious;
  nsIMsgHeaderParser* mParser;
  nsIMimeConverter* mConverter;
  nsCOMPtr<nsIMsgHeaderParser> mOwnParser;
  nsCOMPtr<nsIMimeConverter> mOwnConverter;
  bool mHaveCharset = false, mHaveSubject = false, mHaveKeywords = false;
  bool mHaveFlags = false, mHaveDate = false, mHaveSize = false, mHaveLabel = false;
  uint32_t mFlags = 0, mSize = 0, mLabel = 0;
  PRTime mDate = 0;
  nsCString mCharset;
  nsIMsgFolder* mFolder = nullptr;
  nsCString mFolderCharset;
  nsCString mKeywords;
  nsMsgSearchFolded mSubject;
  Addresses_ mAuthor, mRecipients, mCc;
  std::vector<std::pair<nsCString, nsCString>> mProperties;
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
  // MatchOneTerm with the header's cache (or null) already looked up.
  static nsresult MatchOneTermIn(nsMsgSearchHdrCache* aCache, nsIMsgDBHdr* aMsg, nsIMsgSearchTerm* aTerm,
                                 const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb,
                                 const char* aHeaders, uint32_t aHeaderSize, bool aFiltering, PRBool* aResult,
                                 nsMsgSearchTerm* aOwnTerm);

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
