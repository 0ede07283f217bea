// The article numbers a server lists for a group (listgroup), gathered so
// the summary can drop the articles the server no longer has.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"

class nsIMsgNewsFolder;

#define NS_INNTPARTICLELIST_IID {0x6c0e8d15, 0x2b7a, 0x4f93, {0x8e, 0x41, 0x5d, 0x19, 0xa2, 0x70, 0xc3, 0x8f}}
#define NS_NNTPARTICLELIST_CONTRACTID "@zoduvid.ezu/messenger/nntparticlelist;1"

class nsINNTPArticleList : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPARTICLELIST_IID)
  NS_IMETHOD Initialize(nsIMsgNewsFolder* aFolder) = 0;
  NS_IMETHOD AddArticleKey(nsMsgKey aKey) = 0;
  NS_IMETHOD FinishAddingArticleKeys() = 0;
};
