/*
 * Finds the articles a group's summary holds but its server no longer lists, and removes them from
 * the folder. Initialize loads and sorts the summary's keys, each AddArticleKey moves one cursor
 * through them in step with the server's ascending numbers, and FinishAddingArticleKeys removes
 * what was passed over. Nothing is removed before that last call, so an abandoned or misordered
 * list leaves the folder as it was.
 */
#include "nsNNTPArticleList.h"

#include <algorithm>

#include "nsIMsgFolder.h"

NS_IMPL_ISUPPORTS(nsNNTPArticleList, nsINNTPArticleList)

nsNNTPArticleList::~nsNNTPArticleList() {
  if (mDatabase) {
    mDatabase->Commit(nsMsgDBCommitType::kSessionCommit);
    mDatabase->Close(PR_TRUE);
  }
}

NS_IMETHODIMP nsNNTPArticleList::Initialize(nsIMsgNewsFolder* aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  mPosition = 0;
  mGone.clear();
  mHaveLast = false;
  mMalformed = false;
  mFolder = aFolder;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aFolder);
  if (!folder) return NS_ERROR_UNEXPECTED;
  nsresult rv = folder->GetMsgDatabase(nullptr, getter_AddRefs(mDatabase));
  if (NS_FAILED(rv) || !mDatabase) return NS_ERROR_UNEXPECTED;
  mKeys.clear();
  rv = mDatabase->ListAllKeys(&mKeys);
  if (NS_FAILED(rv)) return rv;
  // Merged as signed numbers, as the summary orders them.
  std::sort(mKeys.begin(), mKeys.end(), [](nsMsgKey a, nsMsgKey b) { return int32_t(a) < int32_t(b); });
  return NS_OK;
}

NS_IMETHODIMP nsNNTPArticleList::AddArticleKey(nsMsgKey aKey) {
  if (mMalformed) return NS_ERROR_FAILURE;
  if (mHaveLast && int32_t(aKey) <= int32_t(mLast)) {
    mMalformed = true;
    return NS_ERROR_FAILURE;
  }
  mHaveLast = true;
  mLast = aKey;
  // With 3, 5 and 8 in the summary, a listed 5 sends 3 to mGone and steps past 5; a listed 9 then
  // sends 8.
  while (mPosition < mKeys.size() && int32_t(mKeys[mPosition]) < int32_t(aKey)) {
    mGone.push_back(mKeys[mPosition]);
    ++mPosition;
  }
  if (mPosition < mKeys.size() && mKeys[mPosition] == aKey) ++mPosition;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPArticleList::FinishAddingArticleKeys() {
  if (mMalformed) return NS_ERROR_FAILURE;
  for (; mPosition < mKeys.size(); ++mPosition) mGone.push_back(mKeys[mPosition]);
  // Only now is the list known whole and in order.
  std::vector<nsMsgKey> gone;
  // The swap empties mGone, so a second call finds nothing to remove.
  gone.swap(mGone);
  for (nsMsgKey key : gone)
    if (mFolder) mFolder->RemoveMessage(key);
  return NS_OK;
}
