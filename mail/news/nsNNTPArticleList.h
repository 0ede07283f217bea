// A group's summary brought in line with the article numbers its server
// lists: what the summary holds and the server no longer lists goes.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgNewsFolder.h"
#include "nsINNTPArticleList.h"

#define NS_NNTPARTICLELIST_CID {0x3e8a5c71, 0x0f2d, 0x4b96, {0xa4, 0x1c, 0x7d, 0x62, 0x95, 0x0e, 0xb8, 0x13}}

class nsNNTPArticleList final : public nsINNTPArticleList {
 public:
  NS_DECL_ISUPPORTS
  nsNNTPArticleList() = default;

  NS_IMETHOD Initialize(nsIMsgNewsFolder* aFolder) override;
  // Numbers come ascending; one not above the last fails, and the list
  // then removes nothing at all.
  NS_IMETHOD AddArticleKey(nsMsgKey aKey) override;
  // The list ended with its final ".": the unlisted articles go.
  NS_IMETHOD FinishAddingArticleKeys() override;

 private:
  ~nsNNTPArticleList();

  nsCOMPtr<nsIMsgNewsFolder> mFolder;
  nsCOMPtr<nsIMsgDatabase> mDatabase;
  std::vector<nsMsgKey> mKeys;  // the summary's, ascending
  std::vector<nsMsgKey> mGone;  // not listed, removed when the list ends whole
  size_t mPosition = 0;
  bool mHaveLast = false;
  bool mMalformed = false;
  nsMsgKey mLast = 0;
};
