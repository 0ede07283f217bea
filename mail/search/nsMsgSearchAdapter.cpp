// The scope term, the adapter base, the offline adapters and the
// expression tree.
#include "nsMsgSearchAdapter.h"

#include "nsIMsgSearchServerAdapter.h"
#include "nsIMsgSearchValidity.h"

#include <cstdlib>

#include "nsMsgSearchUtils.h"

#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIFileStreams.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgWindow.h"
#include "nsIUrlListener.h"
#include "nsIMimeConverter.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// Header cache.

static thread_local nsMsgSearchHdrCache* sCurrentHdrCache = nullptr;

// A cache registers itself for its header on construction and stays findable through For until
// Detach. It must live on the thread that made it, since the chain of current caches is kept per
// thread.
nsMsgSearchHdrCache::nsMsgSearchHdrCache(nsIMsgDBHdr* aHdr, nsIMsgHeaderParser* aParser,
                                         nsIMimeConverter* aConverter)
    : mParser(aParser), mConverter(aConverter) {
  Attach(aHdr);
}

nsMsgSearchHdrCache::~nsMsgSearchHdrCache() { Detach(); }

// Points the cache at a header and pushes it on the thread's chain. Only the flags are cleared;
// the property slots keep their names and storage, so the next header fills them without building
// the list again. Folded properties are not reset at all, because FoldedProperty compares the
// source text itself.
void nsMsgSearchHdrCache::Attach(nsIMsgDBHdr* aHdr) {
  Detach();
  mHdr = aHdr;
  mHaveCharset = mHaveSubject = mHaveKeywords = mHaveNow = false;
  mHaveFlags = mHaveDate = mHaveSize = mHaveLabel = mHaveOffset = mHaveLines = false;
  // The folder's charset is asked again too: it may have changed since.
  mHaveFolderCharset = false;
  mFolder = nullptr;
  mAuthor.done = mRecipients.done = mCc.done = false;
  for (auto& p : mProperties) p.valid = false;
  mPrevious = sCurrentHdrCache;
  sCurrentHdrCache = this;
  mAttached = true;
}

// Takes the cache off the chain; a second call does nothing. Only the innermost cache may leave,
// because the chain head is simply set to mPrevious: detaching an outer one first would drop the
// inner ones from the chain too.
void nsMsgSearchHdrCache::Detach() {
  if (!mAttached) return;
  TW_ASSERT(sCurrentHdrCache == this, "header caches detach in nesting order");
  sCurrentHdrCache = mPrevious;
  mPrevious = nullptr;
  mHdr = nullptr;
  mAttached = false;
}

// Walks from the innermost cache outwards, so that with nested caches on the same header the
// newest one answers. A null header never matches, and the result is null when no cache on this
// thread reads the header.
nsMsgSearchHdrCache* nsMsgSearchHdrCache::For(nsIMsgDBHdr* aHdr) {
  for (nsMsgSearchHdrCache* c = sCurrentHdrCache; c; c = c->mPrevious)
    if (c->mHdr == aHdr && aHdr) return c;
  return nullptr;
}

nsIMimeConverter* nsMsgSearchHdrCache::Converter() {
  if (!mConverter) {
    // Asked for only at the first text that needs it. mOwnConverter holds the reference, while
    // mConverter may also be one that the creator passed in.
    mOwnConverter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
    mConverter = mOwnConverter;
  }
  return mConverter;
}

void nsMsgSearchHdrCache::ReadFolderCharset(nsIMsgFolder* aFolder) {
  mHaveFolderCharset = true;
  mFolder = aFolder;
  mFolderCharset.Truncate();
  if (aFolder) aFolder->GetCharset(mFolderCharset);
}

// Reads a stored property at most once per header. The valid flag, not the text, tells whether it
// was read, so an absent property that reads as empty is remembered as well. The returned
// reference is to the slot's own string, which a read after PropertiesChanged or Attach
// overwrites.
const nsCString& nsMsgSearchHdrCache::Property(const char* aName) {
  Property_* slot = nullptr;
  for (auto& p : mProperties) {
    if (p.name.Equals(aName)) {
      if (p.valid) return p.value;
      slot = &p;
      break;
    }
  }
  if (!slot) {
    slot = &mProperties.emplace_back();
    slot->name.Assign(aName);
  }
  slot->value.Truncate();
  mHdr->GetStringProperty(aName, getter_Copies(slot->value));
  slot->valid = true;
  return slot->value;
}

// Folds are kept per name and charset, since the same bytes decode differently under another
// charset; a null charset shares the slot of an empty one.
nsMsgSearchFolded& nsMsgSearchHdrCache::FoldedProperty(const nsCString& aName, const char* aCharset) {
  const char* charset = aCharset ? aCharset : "";
  FoldedProperty_* slot = nullptr;
  for (auto& p : mFoldedProperties) {
    if (p.name == aName && p.charset.Equals(charset)) {
      slot = &p;
      break;
    }
  }
  if (!slot) {
    slot = &mFoldedProperties.emplace_back();
    slot->name = aName;
    slot->charset.Assign(charset);
  }
  const nsCString& value = Property(aName.get());
  // The fold depends on the text and charset only: a value read again (after
  // a hit, or on the next header) is folded again only when it differs.
  if (!slot->hasFold || slot->source != value) {
    slot->source = value;
    MsgSearchFoldHeader(Converter(), value.get(), aCharset, PR_FALSE, slot->folded);
    slot->hasFold = true;
  }
  return slot->folded;
}

// Joins the stored keywords with the one that stands for the label, separated by a blank. With
// keywords "a b" and label 3 the result is "a b " followed by the keyword of label 3; label 0 or
// one above 9 adds nothing. MatchOneTermIn builds the same text for headers without a cache, so
// the two must change together.
const nsCString& nsMsgSearchHdrCache::Keywords() {
  if (!mHaveKeywords) {
    mHaveKeywords = true;
    mKeywords = Property("keywords");
    const uint32_t label = Label();
    if (label >= 1 && label <= 9) {
      if (!mKeywords.IsEmpty()) mKeywords.Append(' ');
      AppendLabelKeyword(int32_t(label), mKeywords);
    }
  }
  return mKeywords;
}

// Forgets what a change to the message's stored properties can alter, so the next term reads it
// afresh. Date, size and the address lists stay. The folded properties need no reset, as their
// source is compared with the value read again.
void nsMsgSearchHdrCache::PropertiesChanged() {
  for (auto& p : mProperties) p.valid = false;
  mHaveKeywords = mHaveFlags = mHaveLabel = mHaveOffset = mHaveLines = false;
}

void nsMsgSearchHdrCache::ReadSubject(const char* aCharset) {
  mHaveSubject = true;
  mText.Truncate();
  mHdr->GetSubject(getter_Copies(mText));
  // The flag stands for a reply prefix that is not in the stored subject; it is put back so that a
  // term can match on it.
  if (Flags() & nsMsgMessageFlags::HasRe) mText.Insert("Re: ", 0);
  MsgSearchFoldHeader(Converter(), mText.get(), aCharset, PR_FALSE, mSubject);
}

// The slot's identity selects the header field: mAuthor, mRecipients, or otherwise the Cc list.
// aSlot.ok records whether the addresses could be parsed and folded.
void nsMsgSearchHdrCache::ReadAddresses(Addresses_& aSlot, const char* aCharset) {
  aSlot.done = true;
  mText.Truncate();
  if (&aSlot == &mAuthor) mHdr->GetAuthor(getter_Copies(mText));
  else if (&aSlot == &mRecipients) mHdr->GetRecipients(getter_Copies(mText));
  else mHdr->GetCcList(getter_Copies(mText));
  if (!mParser) {
    mOwnParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
    mParser = mOwnParser;
  }
  aSlot.ok = MsgSearchFoldAddresses(mParser, Converter(), mText.get(), aCharset, aSlot.list);
}

// Scope term.

NS_IMPL_ISUPPORTS(nsMsgSearchScopeTerm, nsIMsgSearchScopeTerm)

nsMsgSearchScopeTerm::nsMsgSearchScopeTerm(nsIMsgSearchSession* aSession, nsMsgSearchScopeValue aType,
                                           nsIMsgFolder* aFolder)
    : mAttribute(aType), mFolder(aFolder) {
  // Only a weak reference is kept, so a scope does not keep its session alive. GetSearchSession
  // can therefore give null while still returning success, and callers must check the pointer.
  nsCOMPtr<nsISupportsWeakReference> weak = do_QueryInterface(aSession);
  if (weak) weak->GetWeakReference(getter_AddRefs(mSearchSession));
}

nsMsgSearchScopeTerm::~nsMsgSearchScopeTerm() {
  if (mInputStream) mInputStream->Close();
}

// The folder is asked for its path once, and later calls hand out the same file object, each with
// its own reference.
NS_IMETHODIMP nsMsgSearchScopeTerm::GetMailFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  if (!mLocalFile) {
    if (!mFolder) return NS_ERROR_NULL_POINTER;
    mFolder->GetFilePath(getter_AddRefs(mLocalFile));
  }
  if (!mLocalFile) return NS_ERROR_FAILURE;
  NS_ADDREF(*aFile = mLocalFile);
  return NS_OK;
}

// Opens the folder's file on first use and then shares that one stream, so its read position is
// shared by all users of the scope and each must seek before reading.
NS_IMETHODIMP nsMsgSearchScopeTerm::GetInputStream(nsIInputStream** aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  if (!mInputStream) {
    nsCOMPtr<nsILocalFile> file;
    nsresult rv = GetMailFile(getter_AddRefs(file));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIFileInputStream> stream = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
    if (!stream) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    rv = stream->Init(file, PR_RDONLY, 0664, 0);
    if (NS_FAILED(rv)) return rv;
    // Stored only after Init succeeded, so a failed open is tried again by the next call instead
    // of leaving an unusable stream behind.
    mInputStream = stream;
  }
  NS_ADDREF(*aStream = mInputStream);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchScopeTerm::SetInputStream(nsIInputStream* aStream) {
  // Null closes the stream before letting go of it, which is how CleanUp ends the reading of a
  // scope. The next GetInputStream then opens the file again.
  if (!aStream && mInputStream) mInputStream->Close();
  mInputStream = aStream;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchScopeTerm::GetFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_IF_ADDREF(*aFolder = mFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchScopeTerm::GetSearchSession(nsIMsgSearchSession** aSession) {
  NS_ENSURE_ARG_POINTER(aSession);
  *aSession = nullptr;
  if (mSearchSession) mSearchSession->QueryReferent(NS_GET_IID(nsIMsgSearchSession), (void**)aSession);
  return NS_OK;
}

// Creates the adapter that fits the scope's type and lets it check the terms. An adapter already
// there is kept.
nsresult nsMsgSearchScopeTerm::InitializeAdapter(nsISupportsArray* aTerms) {
  if (mAdapter) return NS_OK;
  switch (mAttribute) {
    case nsMsgSearchScope::offlineMail:
      mAdapter = new nsMsgSearchOfflineMail(this, aTerms);
      break;
    case nsMsgSearchScope::localNews:
      mAdapter = new nsMsgSearchOfflineMail(this, aTerms, true);
      break;
    case nsMsgSearchScope::newsEx:
    case nsMsgSearchScope::LDAP:
    case nsMsgSearchScope::allSearchableGroups:
      // These scopes succeed without an adapter, so a success from here does not promise that
      // mAdapter is set.
      return NS_OK;
    case nsMsgSearchScope::onlineMail:
    case nsMsgSearchScope::news: {
      // The server adapters are the IMAP and news code's.
      nsCString contract(NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX);
      // The scope's number is the end of the contract ID, so each server type registers its
      // adapter under the prefix plus that number.
      contract.AppendInt(mAttribute);
      nsCOMPtr<nsIMsgSearchServerAdapter> server = do_CreateInstance(contract.get());
      nsCOMPtr<nsIMsgSearchAdapter> adapter = do_QueryInterface(server);
      // The adapter is tested first because a failed creation leaves both pointers null, and Init
      // may only be called on a real object.
      if (!adapter || NS_FAILED(server->Init(this, aTerms))) return NS_ERROR_FAILURE;
      mAdapter = adapter;
      break;
    }
    default:
      return NS_ERROR_FAILURE;
  }
  return mAdapter->ValidateTerms();
}

// Expression tree.

void nsMsgSearchExprNode::SetTerm(nsIMsgSearchTerm* aTerm) {
  mTerm = aTerm;
  mOwnTerm = nullptr;
  void* impl = nullptr;
  // Asks for the concrete class by its own ID. For another implementation of the interface
  // mOwnTerm stays null, and evaluation goes through mTerm's virtual methods.
  if (aTerm && NS_SUCCEEDED(aTerm->QueryInterface(NS_GET_IID(nsMsgSearchTerm), &impl))) {
    mOwnTerm = static_cast<nsMsgSearchTerm*>(impl);
    mOwnTerm->Release();  // the term list holds it
  }
}

nsMsgSearchExprNode::~nsMsgSearchExprNode() {
  // Unlinks the children first so a chain of 100,000 terms is freed
  // without 100,000 nested destructor calls.
  std::vector<std::unique_ptr<nsMsgSearchExprNode>> pending;
  if (mLeft) pending.push_back(std::move(mLeft));
  if (mRight) pending.push_back(std::move(mRight));
  while (!pending.empty()) {
    // By the time n goes out of scope its children have been moved to pending, so its own
    // destructor finds nothing to unlink and the depth stays at one.
    std::unique_ptr<nsMsgSearchExprNode> n = std::move(pending.back());
    pending.pop_back();
    if (n->mLeft) pending.push_back(std::move(n->mLeft));
    if (n->mRight) pending.push_back(std::move(n->mRight));
  }
}

// Puts a new operator node above the tree, so a row of terms grows to the left: A, B, C become ((A
// op B) op C). Into an empty tree the node goes alone and aAnd is dropped, since there is nothing
// to join it to.
std::unique_ptr<nsMsgSearchExprNode> nsMsgSearchExprNode::Append(std::unique_ptr<nsMsgSearchExprNode> aTree,
                                                                std::unique_ptr<nsMsgSearchExprNode> aNode,
                                                                bool aAnd) {
  if (!aTree || aTree->IsEmpty()) return aNode;
  auto root = std::make_unique<nsMsgSearchExprNode>();
  root->mLeft = std::move(aTree);
  root->mRight = std::move(aNode);
  root->mBoolOp = aAnd ? nsMsgSearchBooleanOp::BooleanAND : nsMsgSearchBooleanOp::BooleanOR;
  return root;
}

// Evaluates the tree without recursion, left side first, and skips the right side once the left
// has decided. For (A OR B) AND C with A true and C false: A gives true, the OR node is dropped
// without looking at B, the AND node is replaced by C, and the result is false.
nsresult nsMsgSearchExprNode::Evaluate(nsIMsgDBHdr* aMsg, const char* aDefaultCharset,
                                       nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb, const char* aHeaders,
                                       uint32_t aHeaderSize, bool aFiltering, PRBool* aResult,
                                       nsMsgSearchHdrCache* aCache) {
  // A cache passed in counts only if it is reading this very message; otherwise the thread's chain
  // is searched. Values of another header would give wrong matches.
  nsMsgSearchHdrCache* cache = aCache && aMsg && aCache->Hdr() == aMsg ? aCache : nsMsgSearchHdrCache::For(aMsg);
  if (mTerm) {
    if (cache && mOwnTerm && nsMsgSearchOfflineMail::MatchCachedTerm(*cache, *mOwnTerm, aDefaultCharset, aResult))
      return NS_OK;
    // The last argument says that the cache has already been tried in vain, so MatchOneTermIn does
    // not repeat the attempt.
    return nsMsgSearchOfflineMail::MatchOneTermIn(cache, aMsg, mTerm, aDefaultCharset, aScope, aDb, aHeaders,
                                                  aHeaderSize, aFiltering, aResult, mOwnTerm, cache && mOwnTerm);
  }
  struct Item {
    nsMsgSearchExprNode* node;
    bool leftDone;
  };
  // One stack per thread, reused: evaluation runs per header and filter.
  static thread_local std::vector<Item> stack;
  // The stack may already hold items of an evaluation further up on this thread. Working only
  // above base leaves those alone, and the loop ends when this call's own items are gone.
  const size_t base = stack.size();
  stack.push_back({this, false});
  PRBool result = PR_TRUE;
  nsresult rv = NS_OK;
  while (stack.size() > base) {
    Item& it = stack.back();
    nsMsgSearchExprNode* n = it.node;
    if (n->mTerm) {
      if (!cache || !n->mOwnTerm || !nsMsgSearchOfflineMail::MatchCachedTerm(*cache, *n->mOwnTerm, aDefaultCharset, &result))
        rv = nsMsgSearchOfflineMail::MatchOneTermIn(cache, aMsg, n->mTerm, aDefaultCharset, aScope, aDb, aHeaders,
                                                    aHeaderSize, aFiltering, &result, n->mOwnTerm,
                                                    cache && n->mOwnTerm);
      else
        rv = NS_OK;
      stack.pop_back();
      continue;
    }
    if (!it.leftDone) {
      // Set before the push below, because growing the vector can move its items and leave the
      // reference dangling. For the same reason the node pointer was copied out.
      it.leftDone = true;
      if (n->mLeft) {
        stack.push_back({n->mLeft.get(), false});
        continue;
      }
      // A missing left side counts as true and does not decide the node: the right side, if there
      // is one, still gives the result.
      result = PR_TRUE;
    } else {
      const bool isAnd = n->mBoolOp == nsMsgSearchBooleanOp::BooleanAND;
      // A false left side settles an AND and a true one settles an OR; result already holds the
      // node's value.
      if ((isAnd && !result) || (!isAnd && result)) {
        stack.pop_back();
        continue;
      }
    }
    if (n->mRight) {
      // Replacing the node instead of pushing keeps the stack as deep as the left branches alone,
      // however long a chain to the right is.
      it = {n->mRight.get(), false};  // the right child's result is the node's
      continue;
    }
    stack.pop_back();
  }
  *aResult = result;
  return rv;
}

// Writes the terms' encodings from left to right. AND adds nothing, as side by side already means
// both; OR is written in front of its two sides. Terms encoded as " A" and " B" give " (OR A B)"
// under an OR node and " A B" under an AND node.
void nsMsgSearchExprNode::AppendEncoding(nsACString& aEncoding) {
  // Right children continue in place; only OR nodes need their closing
  // parenthesis written after both sides.
  struct Item {
    nsMsgSearchExprNode* node;
    // 0 means nothing done, 1 that the left side is written, 2 that the right side is too. It is
    // advanced before each push, since the push may move the items.
    int stage;
  };
  std::vector<Item> stack{{this, 0}};
  while (!stack.empty()) {
    Item& it = stack.back();
    nsMsgSearchExprNode* n = it.node;
    if (n->mTerm) {
      aEncoding.Append(n->mEncoding);
      stack.pop_back();
      continue;
    }
    const bool isOr = n->mBoolOp == nsMsgSearchBooleanOp::BooleanOR && n->mLeft && n->mRight;
    const bool isAnd = n->mBoolOp == nsMsgSearchBooleanOp::BooleanAND;
    if (!isOr && !isAnd) {
      stack.pop_back();
      continue;
    }
    if (it.stage == 0) {
      it.stage = 1;
      if (isOr) aEncoding.Append(" (OR");
      if (n->mLeft) {
        stack.push_back({n->mLeft.get(), 0});
        continue;
      }
    }
    if (it.stage == 1) {
      it.stage = 2;
      if (n->mRight) {
        stack.push_back({n->mRight.get(), 0});
        continue;
      }
    }
    if (isOr) {
      // A term's encoding may end in a blank, which must not stand before the closing parenthesis.
      if (!aEncoding.IsEmpty() && aEncoding.Last() == ' ') aEncoding.SetLength(aEncoding.Length() - 1);
      aEncoding.Append(')');
    }
    stack.pop_back();
  }
}

// Gives an upper bound for what AppendEncoding adds, without a terminator. An OR node counts 7
// although it writes 5 characters, and an AND node counts 2 although it writes none. For " A" OR "
// B" that is 7 + 2 + 2 = 11, while the text has 9 characters. The order of the walk does not
// matter to a sum.
int32_t nsMsgSearchExprNode::EncodingLength() {
  int32_t length = 0;
  std::vector<nsMsgSearchExprNode*> stack{this};
  while (!stack.empty()) {
    nsMsgSearchExprNode* n = stack.back();
    stack.pop_back();
    if (n->mTerm) {
      length += int32_t(n->mEncoding.Length());
      continue;
    }
    length += n->mBoolOp == nsMsgSearchBooleanOp::BooleanAND ? 2 : 7;
    if (n->mLeft) stack.push_back(n->mLeft.get());
    if (n->mRight) stack.push_back(n->mRight.get());
  }
  return length;
}

// Adapter base.

NS_IMPL_ISUPPORTS(nsMsgSearchAdapter, nsIMsgSearchAdapter)

nsMsgSearchAdapter::nsMsgSearchAdapter(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms)
    : mScope(aScope), mSearchTerms(aTerms) {}

// The preferences are read once per adapter, but the folder's charset is asked for on every call.
// The source is the default charset, or ISO-8859-1 when none is set; the destination is the
// folder's charset where there is a folder.
NS_IMETHODIMP nsMsgSearchAdapter::GetSearchCharsets(nsAString& aSrcCharset, nsAString& aDstCharset) {
  if (!mCharsetsRead) {
    mCharsetsRead = true;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) {
      GetLocalizedUnicharPrefWithDefault(prefs, "mailnews.view_default_charset", nsString(), mDefaultCharset);
      PRBool force = PR_FALSE;
      if (NS_SUCCEEDED(prefs->GetBoolPref("mailnews.force_ascii_search", &force))) mForceAsciiSearch = force;
    }
  }
  aSrcCharset = mDefaultCharset.IsEmpty() ? NS_LITERAL_STRING("ISO-8859-1") : mDefaultCharset;
  aDstCharset = aSrcCharset;
  nsCOMPtr<nsIMsgFolder> folder;
  if (mScope) mScope->GetFolder(getter_AddRefs(folder));
  if (folder) {
    nsCString charset;
    folder->GetCharset(charset);
    CopyASCIItoUTF16(charset, aDstCharset);
  }
  // This matters when the preference and the folder's charset are both empty: the destination then
  // becomes ISO-8859-1 too. With equal names that are not empty it changes nothing.
  if (aDstCharset == mDefaultCharset) aDstCharset = aSrcCharset;
  // Comes last so that the preference overrides the folder's charset as well.
  if (mForceAsciiSearch) aDstCharset.AssignLiteral("us-ascii");
  return NS_OK;
}

// Offline adapters.

std::unique_ptr<nsMsgSearchExprNode> nsMsgSearchOfflineMail::BuildExpression(nsISupportsArray* aTerms) {
  uint32_t count = 0;
  aTerms->Count(&count);
  struct Frame {
    std::unique_ptr<nsMsgSearchExprNode> tree;
    bool isAnd;
  };
  std::vector<Frame> frames;
  frames.push_back({std::make_unique<nsMsgSearchExprNode>(), true});
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    aTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (!term) continue;
    PRBool isAnd = PR_FALSE, begins = PR_FALSE, ends = PR_FALSE;
    term->GetBooleanAnd(&isAnd);
    term->GetBeginsGrouping(&begins);
    term->GetEndsGrouping(&ends);
    // The operator of a group's first term joins the whole group to what stands before it, so it
    // is saved in the frame. For A, OR (B, AND C): B opens a frame marked OR, C is joined to B
    // with AND, and closing gives A OR (B AND C).
    if (begins) frames.push_back({std::make_unique<nsMsgSearchExprNode>(), bool(isAnd)});
    Frame& top = frames.back();
    // The first term of a frame has nothing on its left, so its operator is not used here. For the
    // first term of the whole list it has no effect at all.
    if (top.tree->IsEmpty()) {
      top.tree->SetTerm(term);
    } else {
      top.tree = nsMsgSearchExprNode::Append(std::move(top.tree), std::make_unique<nsMsgSearchExprNode>(term),
                                             isAnd);
    }
    if (ends) {
      if (frames.size() == 1) break;  // a closing term outside any group ends the expression
      // The group is moved out before the pop, which would otherwise destroy its tree. After the
      // pop the back frame is the enclosing one.
      Frame group = std::move(frames.back());
      frames.pop_back();
      frames.back().tree = nsMsgSearchExprNode::Append(std::move(frames.back().tree), std::move(group.tree),
                                                       group.isAnd);
    }
  }
  // Groups still open at the end of the list are closed here from the inside out, each with its
  // saved operator, so none of their terms are lost.
  while (frames.size() > 1) {
    Frame group = std::move(frames.back());
    frames.pop_back();
    frames.back().tree =
        nsMsgSearchExprNode::Append(std::move(frames.back().tree), std::move(group.tree), group.isAnd);
  }
  return std::move(frames.back().tree);
}

nsresult nsMsgSearchOfflineMail::MatchHdrTerms(nsIMsgDBHdr* aMsg, nsISupportsArray* aTerms,
                                               const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope,
                                               nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                                               bool aFiltering, std::unique_ptr<nsMsgSearchExprNode>* aTree,
                                               PRBool* aResult, nsMsgSearchHdrCache* aCache) {
  NS_ENSURE_ARG(aTree);
  NS_ENSURE_ARG_POINTER(aResult);
  // The tree is built at the first call and then reused through aTree, without another look at
  // aTerms. A caller that changes its terms must reset its tree first.
  if (!*aTree && aTerms) *aTree = BuildExpression(aTerms);
  // No terms at all, or only an empty tree, matches every message.
  if (!*aTree || (*aTree)->IsEmpty()) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  return (*aTree)->Evaluate(aMsg, aDefaultCharset, aScope, aDb, aHeaders, aHeaderSize, aFiltering, aResult,
                            aCache);
}

nsresult nsMsgSearchOfflineMail::MatchHdrForSearch(nsIMsgDBHdr* aMsg, nsISupportsArray* aTerms,
                                                   const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope,
                                                   nsIMsgDatabase* aDb, std::unique_ptr<nsMsgSearchExprNode>* aTree,
                                                   PRBool* aResult) {
  // A search has no header block at hand, so custom headers are matched with null headers. No
  // cache is passed either; Evaluate finds the one attached to the message.
  return MatchHdrTerms(aMsg, aTerms, aDefaultCharset, aScope, aDb, nullptr, 0, false, aTree, aResult);
}

nsresult nsMsgSearchOfflineMail::MatchHdrForFilter(nsIMsgDBHdr* aMsg, nsISupportsArray* aTerms,
                                                   const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope,
                                                   nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                                                   std::unique_ptr<nsMsgSearchExprNode>* aTree, PRBool* aResult,
                                                   nsMsgSearchHdrCache* aCache) {
  return MatchHdrTerms(aMsg, aTerms, aDefaultCharset, aScope, aDb, aHeaders, aHeaderSize, true, aTree, aResult,
                       aCache);
}

// Tries to answer a term from cached values alone. The return value tells whether it could, and
// the match itself goes to aResult. On false aResult is left unwritten and the caller must go on
// to MatchOneTermIn, as happens for body, priority and junk terms.
bool nsMsgSearchOfflineMail::MatchCachedTerm(nsMsgSearchHdrCache& aCache, nsMsgSearchTerm& aTerm,
                                             const char* aDefaultCharset, PRBool* aResult) {
  if (aTerm.mMatchAll) {
    *aResult = PR_TRUE;
    return true;
  }
  PRBool result = PR_FALSE;
  // Non-virtual calls (the class is final) on values read once.
  switch (aTerm.mAttribute) {
    case nsMsgSearchAttrib::Date:
      aTerm.MatchDate(aCache.Date(), &result);
      *aResult = result;
      return true;
    case nsMsgSearchAttrib::AgeInDays:
      *aResult = aTerm.MatchAgeAt(aCache.Date(), aCache.Now());
      return true;
    case nsMsgSearchAttrib::MsgStatus:
    case nsMsgSearchAttrib::HasAttachmentStatus:
      aTerm.MatchStatus(aCache.Flags(), &result);
      *aResult = result;
      return true;
    case nsMsgSearchAttrib::Size:
      aTerm.MatchSize(aCache.Size(), &result);
      *aResult = result;
      return true;
    case nsMsgSearchAttrib::Label:
      aTerm.MatchLabel(aCache.Label(), &result);
      *aResult = result;
      return true;
    case nsMsgSearchAttrib::Keywords:
      aTerm.MatchKeyword(aCache.Keywords().get(), &result);
      *aResult = result;
      return true;
    default:
      break;
  }
  // Terms that consult the address book are left to the term's own matching methods, which get the
  // unfolded text.
  if (aTerm.UsesAddressBook()) return false;
  const nsMsgSearchAttribValue attrib = aTerm.mAttribute;
  const bool custom = attrib >= nsMsgSearchAttrib::OtherHeader && attrib < nsMsgSearchAttrib::kNumMsgSearchAttributes;
  if (attrib != nsMsgSearchAttrib::Subject && attrib != nsMsgSearchAttrib::Sender && attrib != nsMsgSearchAttrib::To &&
      attrib != nsMsgSearchAttrib::CC && attrib != nsMsgSearchAttrib::ToOrCC && !custom)
    return false;
  const nsCString& cs = aCache.Charset();
  // The message's own charset goes first; the caller's default only stands in when that is empty.
  const char* charset = cs.IsEmpty() && aDefaultCharset ? aDefaultCharset : cs.get();
  switch (attrib) {
    case nsMsgSearchAttrib::Subject:
      *aResult = aTerm.MatchFolded(aCache.Subject(charset));
      return true;
    case nsMsgSearchAttrib::Sender:
    case nsMsgSearchAttrib::To:
    case nsMsgSearchAttrib::CC: {
      auto* list = aCache.Addresses(attrib, charset);
      if (!list) return false;
      aTerm.MatchFoldedAddresses(*list, aResult);
      return true;
    }
    case nsMsgSearchAttrib::ToOrCC: {
      // The Cc list is parsed only when the recipients leave it open.
      auto* to = aCache.Addresses(nsMsgSearchAttrib::To, charset);
      if (!to) return false;
      aTerm.MatchFoldedAddresses(*to, &result);
      // The start value is the answer that leaves the question open. If it is false, one hit among
      // the recipients is enough and Cc is read only after a miss. If it is true, both lists must
      // pass, so Cc is read only after the recipients did.
      if (result == PRBool(aTerm.MatchAllBeforeDeciding())) {
        auto* cc = aCache.Addresses(nsMsgSearchAttrib::CC, charset);
        if (!cc) return false;
        aTerm.MatchFoldedAddresses(*cc, &result);
      }
      *aResult = result;
      return true;
    }
    default:
      // A stored custom header; one not stored is looked for in the
      // message's header block.
      if (aCache.Property(aTerm.mArbitraryHeader.get()).IsEmpty()) return false;
      *aResult = aTerm.MatchFolded(aCache.FoldedProperty(aTerm.mArbitraryHeader, charset));
      return true;
  }
}

nsresult nsMsgSearchOfflineMail::MatchOneTerm(nsIMsgDBHdr* aMsg, nsIMsgSearchTerm* aTerm,
                                              const char* aDefaultCharset, nsIMsgSearchScopeTerm* aScope,
                                              nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                                              bool aFiltering, PRBool* aResult, nsMsgSearchTerm* aOwnTerm) {
  return MatchOneTermIn(nsMsgSearchHdrCache::For(aMsg), aMsg, aTerm, aDefaultCharset, aScope, aDb, aHeaders,
                        aHeaderSize, aFiltering, aResult, aOwnTerm);
}

// Where the message's text is in its folder, and its length in lines.
static void MessagePlace(nsMsgSearchHdrCache* aCache, nsIMsgDBHdr* aMsg, uint32_t& aOffset, uint32_t& aLines) {
  if (aCache) {
    aOffset = aCache->MessageOffset();
    aLines = aCache->LineCount();
  } else {
    aMsg->GetMessageOffset(&aOffset);
    aMsg->GetLineCount(&aLines);
  }
}

// Matches one term, by way of the cache where that works and otherwise by reading the fields from
// the message and calling the term's methods. A null cache is allowed.
nsresult nsMsgSearchOfflineMail::MatchOneTermIn(nsMsgSearchHdrCache* aCache, nsIMsgDBHdr* aMsg,
                                                nsIMsgSearchTerm* aTerm, const char* aDefaultCharset,
                                                nsIMsgSearchScopeTerm* aScope, nsIMsgDatabase* aDb,
                                                const char* aHeaders, uint32_t aHeaderSize, bool aFiltering,
                                                PRBool* aResult, nsMsgSearchTerm* aOwnTerm, bool aCacheTried) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsMsgSearchHdrCache* cache = aCache;
  // Our own terms are read directly and match against the cached, folded
  // fields.
  nsMsgSearchTerm* own = aOwnTerm;
  void* impl = nullptr;
  // Needed only when the caller did not know the concrete class. Without a cache the query is
  // skipped, since going through the interface gives the same answer.
  if (!own && cache && NS_SUCCEEDED(aTerm->QueryInterface(NS_GET_IID(nsMsgSearchTerm), &impl))) {
    own = static_cast<nsMsgSearchTerm*>(impl);
    own->Release();  // the caller holds the term
  }
  if (own && cache && !aCacheTried && MatchCachedTerm(*cache, *own, aDefaultCharset, aResult)) return NS_OK;
  PRBool matchAll = PR_FALSE;
  if (own) matchAll = own->mMatchAll;
  else aTerm->GetMatchAll(&matchAll);
  if (matchAll) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  *aResult = PR_FALSE;
  PRBool result = PR_FALSE;
  nsMsgSearchAttribValue attrib = nsMsgSearchAttrib::Default;
  if (own) attrib = own->mAttribute;
  else aTerm->GetAttrib(&attrib);
  // The charset only matters to text; numbers skip reading it.
  nsCString charsetStore;
  const char* charset = "";
  const bool numeric = IsNumericSearchAttrib(attrib) || attrib == nsMsgSearchAttrib::Keywords;
  if (!numeric) {
    const nsCString* cs = &charsetStore;
    if (cache) cs = &cache->Charset();
    else aMsg->GetCharset(getter_Copies(charsetStore));
    charset = cs->get();
    if (cs->IsEmpty() && aDefaultCharset) charset = aDefaultCharset;
  }
  uint32_t flags = 0;
  // Subjects need the flags for the reply prefix, and status terms are matched on them directly;
  // other terms skip the read.
  if (attrib == nsMsgSearchAttrib::Subject || attrib == nsMsgSearchAttrib::MsgStatus ||
      attrib == nsMsgSearchAttrib::HasAttachmentStatus) {
    if (cache) flags = cache->Flags();
    else aMsg->GetFlags(&flags);
  }
  nsCString text;
  uint32_t n = 0;
  PRTime date = 0;
  switch (attrib) {
    case nsMsgSearchAttrib::Subject: {
      nsCString subject;
      aMsg->GetSubject(getter_Copies(subject));
      if (flags & nsMsgMessageFlags::HasRe) subject.Insert("Re: ", 0);
      aTerm->MatchRfc2047String(subject.get(), charset, PR_FALSE, &result);
      break;
    }
    case nsMsgSearchAttrib::Sender:
      aMsg->GetAuthor(getter_Copies(text));
      aTerm->MatchRfc822String(text.get(), charset, PR_FALSE, &result);
      break;
    case nsMsgSearchAttrib::To:
      aMsg->GetRecipients(getter_Copies(text));
      aTerm->MatchRfc822String(text.get(), charset, PR_FALSE, &result);
      break;
    case nsMsgSearchAttrib::CC:
      aMsg->GetCcList(getter_Copies(text));
      aTerm->MatchRfc822String(text.get(), charset, PR_FALSE, &result);
      break;
    case nsMsgSearchAttrib::ToOrCC: {
      PRBool start = PR_FALSE;
      aTerm->GetMatchAllBeforeDeciding(&start);
      aMsg->GetRecipients(getter_Copies(text));
      aTerm->MatchRfc822String(text.get(), charset, PR_FALSE, &result);
      // Same rule as in MatchCachedTerm: the Cc list is read only while the result still equals
      // the start value.
      if (result == start) {
        aMsg->GetCcList(getter_Copies(text));
        aTerm->MatchRfc822String(text.get(), charset, PR_FALSE, &result);
      }
      break;
    }
    case nsMsgSearchAttrib::Body: {
      uint32_t offset = 0, lines = 0;
      MessagePlace(cache, aMsg, offset, lines);
      aTerm->MatchBody(aScope, offset, lines, charset, aMsg, aDb, &result);
      break;
    }
    case nsMsgSearchAttrib::Date:
      aMsg->GetDate(&date);
      aTerm->MatchDate(date, &result);
      break;
    case nsMsgSearchAttrib::AgeInDays:
      aMsg->GetDate(&date);
      aTerm->MatchAge(date, &result);
      break;
    case nsMsgSearchAttrib::Priority: {
      nsMsgPriorityValue p = 0;
      aMsg->GetPriority(&p);
      aTerm->MatchPriority(p, &result);
      break;
    }
    case nsMsgSearchAttrib::MsgStatus:
    case nsMsgSearchAttrib::HasAttachmentStatus:
      aTerm->MatchStatus(flags, &result);
      break;
    case nsMsgSearchAttrib::Size:
      aMsg->GetMessageSize(&n);
      aTerm->MatchSize(n, &result);
      break;
    case nsMsgSearchAttrib::Keywords: {
      aMsg->GetStringProperty("keywords", getter_Copies(text));
      aMsg->GetLabel(&n);
      // Labels 1 to 9 count as keywords too, joined just as in the cache's Keywords.
      if (n >= 1 && n <= 9) {
        if (!text.IsEmpty()) text.Append(' ');
        AppendLabelKeyword(int32_t(n), text);
      }
      aTerm->MatchKeyword(text.get(), &result);
      break;
    }
    case nsMsgSearchAttrib::JunkScoreOrigin:
      aMsg->GetStringProperty("junkscoreorigin", getter_Copies(text));
      aTerm->MatchJunkScoreOrigin(text.get(), &result);
      break;
    case nsMsgSearchAttrib::JunkPercent: {
      nsCString origin, percent;
      aMsg->GetStringProperty("junkscoreorigin", getter_Copies(origin));
      aMsg->GetStringProperty("junkpercent", getter_Copies(percent));
      // The percentage counts only when the origin is "plugin" and a percentage is stored;
      // otherwise the score takes its place. Origin "plugin" with "63" gives 63, while origin
      // "user" with a score of "100" gives 100. With neither stored the value is 0, and text that
      // is not a number ends in an error.
      if (!origin.Equals("plugin") || percent.IsEmpty()) aMsg->GetStringProperty("junkscore", getter_Copies(percent));
      uint32_t value = 0;
      if (!percent.IsEmpty()) {
        nsresult rv;
        value = uint32_t(percent.ToInteger(&rv));
        if (NS_FAILED(rv)) return rv;
      }
      aTerm->MatchJunkPercent(value, &result);
      break;
    }
    case nsMsgSearchAttrib::JunkStatus:
      aMsg->GetStringProperty("junkscore", getter_Copies(text));
      aTerm->MatchJunkStatus(text.get(), &result);
      break;
    case nsMsgSearchAttrib::Label:
      aMsg->GetLabel(&n);
      aTerm->MatchLabel(n, &result);
      break;
    default:
      // Attributes from OtherHeader up to the limit are custom headers. One that is neither listed
      // above nor in this range matches nothing.
      if (attrib >= nsMsgSearchAttrib::OtherHeader && attrib < nsMsgSearchAttrib::kNumMsgSearchAttributes) {
        uint32_t offset = 0, lines = 0;
        MessagePlace(cache, aMsg, offset, lines);
        aTerm->MatchArbitraryHeader(aScope, offset, lines, charset, PR_FALSE, aMsg, aDb, aHeaders,
                                    aHeaderSize, aFiltering, &result);
      }
  }
  *aResult = result;
  return NS_OK;
}

// Resumes a search paused for a folder's reparse when the reparse ends.
class nsMsgSearchReparseListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMsgSearchReparseListener(nsIMsgSearchSession* aSession) : mSession(aSession) {}
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult) override {
    // Resumes whatever the parse's status was, so a failed parse cannot leave the search paused.
    // Letting go of the session afterwards frees it and makes a second notice harmless.
    if (mSession) mSession->ResumeSearch();
    mSession = nullptr;
    return NS_OK;
  }

 private:
  ~nsMsgSearchReparseListener() = default;
  nsCOMPtr<nsIMsgSearchSession> mSession;
};
NS_IMPL_ISUPPORTS(nsMsgSearchReparseListener, nsIUrlListener)

nsresult nsMsgSearchOfflineMail::OpenSummaryFile() {
  nsCOMPtr<nsIMsgFolder> folder;
  if (mScope) mScope->GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_ERROR_NULL_POINTER;
  // News folders are opened as they are; the reparse below is only for mail folders.
  if (mNews) return folder->GetMsgDatabase(nullptr, getter_AddRefs(mDb));
  nsCOMPtr<nsIDBFolderInfo> info;
  nsresult rv = folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(mDb));
  if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) {
    // The folder must be parsed again first; this scope yields nothing, and
    // the search goes on once the summary is rebuilt.
    mDb = nullptr;
    nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
    if (!local) return rv;
    nsCOMPtr<nsIMsgSearchSession> session;
    mScope->GetSearchSession(getter_AddRefs(session));
    // The pause must come before ParseFolder: a parse that ended quickly would otherwise resume
    // the search first, and the later pause would hold it for good.
    if (session) session->PauseSearch();
    nsCOMPtr<nsIMsgWindow> window;
    if (session) session->GetWindow(getter_AddRefs(window));
    nsCOMPtr<nsIUrlListener> resume = new nsMsgSearchReparseListener(session);
    // If the parse does not start, no stop notice can be counted on, so the search is resumed
    // here.
    if (NS_FAILED(local->ParseFolder(window, resume)) && session) session->ResumeSearch();
  }
  return rv;
}

NS_IMETHODIMP nsMsgSearchOfflineMail::ValidateTerms() {
  nsresult rv;
  nsCOMPtr<nsIMsgSearchValidityManager> manager = do_GetService(NS_MSGSEARCHVALIDITYMANAGER_CONTRACTID, &rv);
  if (!manager) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgSearchValidityTable> table;
  // News and mail folders allow different attributes and operators, so each has its own table. A
  // search without terms is valid.
  rv = manager->GetTable(mNews ? nsMsgSearchScope::localNews : nsMsgSearchScope::offlineMail, getter_AddRefs(table));
  if (NS_FAILED(rv)) return rv;
  return mSearchTerms ? table->ValidateTerms(mSearchTerms) : NS_OK;
}

// Does about 200 milliseconds of work per call. While aDone comes back false the caller must call
// again; mDb and mListContext keep the place in between. The expression tree is local and is built
// anew in each slice.
NS_IMETHODIMP nsMsgSearchOfflineMail::Search(PRBool* aDone) {
  NS_ENSURE_ARG(aDone);
  *aDone = PR_FALSE;
  nsresult rv = NS_OK;
  if (!mDb) rv = OpenSummaryFile();
  if (!mDb) return rv;
  // A database that opened with an error is not searched: the scope is marked done, so CleanUp
  // below closes it.
  if (NS_FAILED(rv)) *aDone = PR_TRUE;
  if (!*aDone && !mListContext) rv = mDb->EnumerateMessages(getter_AddRefs(mListContext));
  if (NS_FAILED(rv) || !mListContext) *aDone = PR_TRUE;
  std::unique_ptr<nsMsgSearchExprNode> tree;
  const PRIntervalTime start = PR_IntervalNow();
  const PRIntervalTime slice = PR_MillisecondsToInterval(200);
  while (!*aDone) {
    PRBool more = PR_FALSE;
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(mListContext->HasMoreElements(&more)) || !more ||
        NS_FAILED(mListContext->GetNext(getter_AddRefs(item)))) {
      *aDone = PR_TRUE;
      break;
    }
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    if (!hdr) continue;
    // Attached for this one round, which lets the matching code find it through For. It is
    // declared after hdr and so detaches before the header's reference is dropped.
    nsMsgSearchHdrCache cache(hdr);
    nsString src, dst;
    GetSearchCharsets(src, dst);
    NS_ConvertUTF16toUTF8 charset(dst);
    PRBool match = PR_FALSE;
    MatchHdrForSearch(hdr, mSearchTerms, charset.get(), mScope, mDb, &tree, &match);
    if (match) AddResultElement(hdr);
    // Tested after the match, so a slice with a message left to read gets at least one done. The
    // unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 0x20.
    if (PRIntervalTime(PR_IntervalNow() - start) > slice) break;
  }
  if (*aDone) CleanUp();
  return rv;
}

void nsMsgSearchOfflineMail::CleanUp() {
  // The enumerator reads from the database, so it is released before the database is closed.
  mListContext = nullptr;
  if (mDb) {
    mDb->Close(PR_FALSE);
    mDb = nullptr;
  }
  if (mScope) mScope->SetInputStream(nullptr);
}

NS_IMETHODIMP nsMsgSearchOfflineMail::AddResultElement(nsIMsgDBHdr* aHdr) {
  nsCOMPtr<nsIMsgSearchSession> session;
  nsCOMPtr<nsIMsgFolder> folder;
  if (mScope) {
    mScope->GetSearchSession(getter_AddRefs(session));
    mScope->GetFolder(getter_AddRefs(folder));
  }
  // Once the session is gone there is no one to take the hit; it is dropped and counts as success.
  return session ? session->AddSearchHit(aHdr, folder) : NS_OK;
}

NS_IMETHODIMP nsMsgSearchOfflineMail::Abort() {
  if (mDb) {
    mDb->Close(PR_TRUE);
    mDb = nullptr;
  }
  return NS_ERROR_NOT_IMPLEMENTED;
}
